// The process-wide sink of the platform layer's messages. Until a sink is
// set, and after it is taken away, messages go to stderr, so none is lost.
#pragma once

#include <string>

class IOsMessageSink;

class OsMessages {
public:
    // Not owned: the sink must stay alive until it is replaced or cleared
    // (null), and is set before threads that report start.
    static void setSink(IOsMessageSink* sink);
    static IOsMessageSink* getSink();

    // To the sink, or to stderr while there is none.
    static void write(const std::string& text);
};
