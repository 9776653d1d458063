// Error lines for input the format utilities cannot handle.
#include "base/log/ErrorUtil.h"

#include "base/log/Log.h"

void ErrorUtil::reportError(const char* file, const char* message, int line)
{
    Log& log = Log::getInstance();
    log << "Error" << ": " << message << "\n";
    if (file)
        log << file << "(" << line << ") : " << "Error" << "\n";
}
