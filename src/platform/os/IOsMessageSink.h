// A receiver of the platform layer's own messages: its errors and the texts
// of its message boxes. The platform sits below the log, so it cannot write
// there itself; the engine sets a sink at start-up that forwards to the log.
#pragma once

class IOsMessageSink {
public:
    virtual ~IOsMessageSink() = default;
    // One whole message, ending with "\n".
    virtual void write(const char* text) = 0;
};
