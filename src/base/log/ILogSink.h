// A receiver of log text. Sinks get pieces of messages, not lines: a sink
// that wants whole lines assembles them itself.
#pragma once

class ILogSink {
public:
    virtual ~ILogSink() = default;
    virtual void write(const char* text) = 0;
};
