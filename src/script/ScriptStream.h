// A network message as scripts see it (script class "Stream"): an outgoing
// bit stream that the write methods append to and an incoming one that the
// read methods consume.
#pragma once

#include "base/util/Entity.h"

class BitStream;

class ScriptStream : public Entity {
public:
    // Neither stream is owned; both must outlive the object.
    ScriptStream(const std::string& name, BitStream* incoming, BitStream* outgoing, bool registerEntity = true);

    const char* getClassName() const override;

    BitStream* getIncoming() const { return incoming_; }
    BitStream* getOutgoing() const { return outgoing_; }

private:
    BitStream* incoming_;
    BitStream* outgoing_;
};
