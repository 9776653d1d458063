// The process-wide log fan-out.
#include "base/log/Log.h"

#include "base/log/ILogSink.h"

#include <algorithm>
#include <cstring>
#include <sstream>

Log& Log::getInstance()
{
    static Log instance;
    return instance;
}

void Log::addSink(ILogSink* sink)
{
    // Registered before the replay, so anything logged while the sink handles the held text
    // reaches it too.
    sinks_.push_back(sink);
    if (holding_ && !held_.empty())
        sink->write(held_.c_str());
    if (holding_ && heldDropped_ > 0) {
        const std::string note = "(" + std::to_string(heldDropped_) + " bytes of start-up text not kept)\n";
        sink->write(note.c_str());
    }
}

void Log::holdStartupText()
{
    holding_ = true;
}

void Log::releaseStartupText()
{
    // Sinks added from now on get no replay.
    holding_ = false;
    held_.clear();
    // clear() alone may keep the capacity, which can be around a megabyte.
    held_.shrink_to_fit();
    heldDropped_ = 0;
}

void Log::removeSink(ILogSink* sink)
{
    // A sink that was never added is ignored; one added twice loses its first entry only.
    auto it = std::find(sinks_.begin(), sinks_.end(), sink);
    if (it != sinks_.end())
        sinks_.erase(it);
}

Log& Log::operator<<(const char* text)
{
    if (!text)
        text = "(null)";
    if (holding_) {
        const size_t length = std::strlen(text);
        // A piece is kept whole or dropped whole. With 10 bytes left, a 20-byte piece is only
        // counted, yet a later 5-byte one is still kept.
        if (held_.size() + length <= kHeldLimit)
            held_.append(text, length);
        else
            heldDropped_ += length;
    }
    // The size is read again each step: a sink added during a write is
    // served in the same pass.
    for (size_t i = 0; i < sinks_.size(); ++i)
        sinks_[i]->write(text);
    return *this;
}

Log& Log::operator<<(const std::string& text)
{
    return *this << text.c_str();
}

template <typename T>
static std::string formatNumber(T value)
{
    // A fresh stream for each number, so no formatting state carries over.
    std::ostringstream out;
    out << value;
    return out.str();
}

Log& Log::operator<<(float value)
{
    return *this << formatNumber(value);
}

Log& Log::operator<<(int value)
{
    return *this << formatNumber(value);
}

Log& Log::operator<<(unsigned int value)
{
    return *this << formatNumber(value);
}
