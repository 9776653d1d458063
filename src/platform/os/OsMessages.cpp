// The platform message sink holder.
#include "platform/os/OsMessages.h"

#include "platform/os/IOsMessageSink.h"

#include <atomic>
#include <cstdio>

namespace {

// Physics worker threads report through it too.
std::atomic<IOsMessageSink*> gSink{nullptr};

} // namespace

void OsMessages::setSink(IOsMessageSink* sink)
{
    gSink.store(sink);
}

IOsMessageSink* OsMessages::getSink()
{
    return gSink.load();
}

void OsMessages::write(const std::string& text)
{
    if (IOsMessageSink* sink = gSink.load()) {
        sink->write(text.c_str());
        return;
    }
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}
