// The physics SDK's messages in the log.
#include "physics/PhysicsErrorStream.h"

#include "base/log/Log.h"

namespace {

// Turns the SDK's callbacks into log lines, replacing null texts with empty ones before they are
// streamed. reportError asks getLabel first, and a null label drops the message, which is how
// switched-off info and warning messages are silenced. Assert violations and prints go to the log
// without consulting those switches.
const char* orEmpty(const char* text)
{
    return text ? text : "";
}

}  // namespace

const char* PhysicsErrorStream::getLabel(int code) const
{
    switch (code) {
    case NXE_INVALID_PARAMETER:
        return "Invalid parameter";
    case NXE_INVALID_OPERATION:
        return "Invalid operation";
    case NXE_OUT_OF_MEMORY:
        return "Out of memory";
    case NXE_DB_INFO:
        return reportInfoMessages_ ? "Info" : nullptr;
    case NXE_DB_WARNING:
        return reportWarnings_ ? "Warning" : nullptr;
    default:
        // Unlisted codes still get a label, so reportError logs them whatever the switches say.
        return "Unknown error";
    }
}

void PhysicsErrorStream::reportError(NxErrorCode code, const char* message, const char* file, int line)
{
    const char* label = getLabel(code);
    if (!label)
        return;
    Log::getInstance() << label << ": " << orEmpty(message) << "\n(" << orEmpty(file) << ":" << line << "\n";
}

NxAssertResponse PhysicsErrorStream::reportAssertViolation(const char* message, const char* file, int line)
{
    Log::getInstance() << "Physics assert violation: " << orEmpty(message) << "(" << orEmpty(file) << ":" << line
                       << "\n";
    return NX_AR_CONTINUE;
}

void PhysicsErrorStream::print(const char* message)
{
    Log::getInstance() << orEmpty(message) << "\n";
}
