// The process-wide log fan-out.
#include "base/log/Log.h"

#include "base/log/ILogSink.h"

#include <algorithm>
#include <sstream>

Log& Log::getInstance()
{
    static Log instance;
    return instance;
}

void Log::addSink(ILogSink* sink)
{
    sinks_.push_back(sink);
}

void Log::removeSink(ILogSink* sink)
{
    auto it = std::find(sinks_.begin(), sinks_.end(), sink);
    if (it != sinks_.end())
        sinks_.erase(it);
}

Log& Log::operator<<(const char* text)
{
    if (!text)
        text = "(null)";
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
