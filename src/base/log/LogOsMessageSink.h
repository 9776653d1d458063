// Forwards the platform layer's messages to the log.
#pragma once

#include "platform/os/IOsMessageSink.h"

class LogOsMessageSink : public IOsMessageSink {
public:
    void write(const char* text) override;

    // Makes one process-wide instance the platform's sink; done at start-up,
    // before anything that may report runs. Calling it again changes nothing.
    static void install();
};
