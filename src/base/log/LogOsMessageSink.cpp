// The platform messages' way into the log.
#include "base/log/LogOsMessageSink.h"

#include "base/log/Log.h"
#include "platform/os/OsMessages.h"

void LogOsMessageSink::write(const char* text)
{
    Log::getInstance() << text;
}

void LogOsMessageSink::install()
{
    // Built once and never destroyed: messages written while statics are
    // destroyed at exit still find it.
    static LogOsMessageSink* sink = new LogOsMessageSink;
    OsMessages::setSink(sink);
}
