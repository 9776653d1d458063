// The one process-wide log. It has no levels and no buffering: every piece
// written goes at once, in registration order, to every sink.
#pragma once

#include <string>
#include <vector>

class ILogSink;

class Log {
public:
    static Log& getInstance();

    // Sinks are not owned; their owners add and remove them.
    void addSink(ILogSink* sink);
    void removeSink(ILogSink* sink);
    size_t getSinkCount() const { return sinks_.size(); }

    Log& operator<<(const char* text);
    Log& operator<<(const std::string& text);
    // Six significant digits, shorter of fixed and exponent form ("%g").
    Log& operator<<(float value);
    Log& operator<<(int value);
    Log& operator<<(unsigned int value);

private:
    Log() = default;
    std::vector<ILogSink*> sinks_;
};
