/*
 * Stores each log write as its own string between registration and removal; searches run on the
 * joined text, so a needle split across two writes is still found.
 */
#include "support/RecordingLogSink.h"

#include "base/log/Log.h"

RecordingLogSink::RecordingLogSink()
{
    Log::getInstance().addSink(this);
}

RecordingLogSink::~RecordingLogSink()
{
    Log::getInstance().removeSink(this);
}

void RecordingLogSink::write(const char* text)
{
    pieces_.emplace_back(text);
}

std::string RecordingLogSink::text() const
{
    std::string all;
    for (const std::string& p : pieces_)
        all += p;
    return all;
}

bool RecordingLogSink::contains(const std::string& needle) const
{
    return text().find(needle) != std::string::npos;
}
