// The one process-wide log. It has no levels and no buffering: every piece
// written goes at once, in registration order, to every sink.
#pragma once

#include <string>
#include <vector>

class ILogSink;

class Log {
public:
    static Log& getInstance();

    // Sinks are not owned; their owners add and remove them. While start-up
    // text is held, a new sink first receives all of it.
    void addSink(ILogSink* sink);
    void removeSink(ILogSink* sink);
    size_t getSinkCount() const { return sinks_.size(); }

    // Lines said before the log file opens (the profile question, an early
    // error) would reach no sink: from holdStartupText() until
    // releaseStartupText() the log keeps what it is given, up to
    // kHeldLimit bytes, for the sinks added in between.
    void holdStartupText();
    void releaseStartupText();
    bool isHoldingStartupText() const { return holding_; }
    static const size_t kHeldLimit = 1 << 20;

    Log& operator<<(const char* text);
    Log& operator<<(const std::string& text);
    // Six significant digits, shorter of fixed and exponent form ("%g").
    Log& operator<<(float value);
    Log& operator<<(int value);
    Log& operator<<(unsigned int value);

private:
    Log() = default;
    std::vector<ILogSink*> sinks_;
    bool holding_ = false;
    std::string held_;
    size_t heldDropped_ = 0;
};
