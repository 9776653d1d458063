// The entity behind the Stream script class.
#include "script/ScriptStream.h"

ScriptStream::ScriptStream(const std::string& name, BitStream* incoming, BitStream* outgoing, bool registerEntity)
    : Entity(name, registerEntity), incoming_(incoming), outgoing_(outgoing)
{
}

const char* ScriptStream::getClassName() const
{
    return "Stream";
}
