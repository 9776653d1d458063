#include "audio/OpenALLibraryMessages.h"

#include "base/log/LibraryMessageLog.h"

#include <dlfcn.h>
#include <stdarg.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

namespace {

// ALSA's handler type, declared here so that no ALSA header or link is
// needed: the library is reached through the copy OpenAL Soft loads.
typedef void (*AlsaErrorHandler)(const char* file, int line, const char* function, int err, const char* fmt, ...);
typedef int (*AlsaSetErrorHandler)(AlsaErrorHandler handler);

// What ALSA said since the last flush. Never destroyed: the handler stays
// installed to the process's end, and the mixer thread may call it while
// statics are being destroyed.
struct AlsaPending {
    std::mutex mutex;
    std::unique_ptr<LibraryMessageLog> messages; // guarded by mutex
};
AlsaPending& alsaPending()
{
    static AlsaPending* pending = new AlsaPending;
    return *pending;
}

// OpenAL Soft's log: an anonymous in-memory file it opens by its
// /proc/self/fd path; read from readOffset on. -1 when not ours.
int openalLogFd = -1;
off_t readOffset = 0;
std::string partialLine;
// Whether ALSOFT_LOGFILE was set here and is still to be taken out again
// (a child process would not have the file descriptor it names).
bool environmentSet = false;

void alsaHandler(const char* file, int line, const char* function, int err, const char* fmt, ...)
{
    char message[1024];
    va_list arguments;
    va_start(arguments, fmt);
    vsnprintf(message, sizeof message, fmt ? fmt : "", arguments);
    va_end(arguments);
    std::string text = std::string(file ? file : "?") + ":" + std::to_string(line) + ":(" + (function ? function : "?")
                     + ") " + message;
    if (err != 0)
        text += std::string(": ") + std::strerror(err < 0 ? -err : err);
    AlsaPending& pending = alsaPending();
    std::lock_guard<std::mutex> lock(pending.mutex);
    if (!pending.messages)
        pending.messages = std::make_unique<LibraryMessageLog>("ALSA");
    pending.messages->add(text.c_str());
}

void installAlsaHandler()
{
    alsaPending();
    // Kept loaded for the process: the handler stays installed.
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!alsa)
        return;
    auto setHandler = reinterpret_cast<AlsaSetErrorHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
    if (setHandler)
        setHandler(&alsaHandler);
}

void installOpenALLog()
{
    const char* named = std::getenv("ALSOFT_LOGFILE");
    if (named && named[0])
        return;
    openalLogFd = memfd_create("openal-log", MFD_CLOEXEC);
    if (openalLogFd < 0)
        return;
    const std::string path = "/proc/self/fd/" + std::to_string(openalLogFd);
    environmentSet = setenv("ALSOFT_LOGFILE", path.c_str(), 1) == 0;
}

void flushOpenALLog()
{
    if (openalLogFd < 0)
        return;
    // OpenAL Soft never flushes its log file: its lines would sit in its
    // stdio buffer until the process ends. Flushing every output stream
    // reaches it without knowing it.
    std::fflush(nullptr);
    LibraryMessageLog messages("OpenAL");
    char buffer[4096];
    for (;;) {
        const ssize_t got = pread(openalLogFd, buffer, sizeof buffer, readOffset);
        if (got <= 0)
            break;
        readOffset += got;
        partialLine.append(buffer, size_t(got));
        size_t start = 0;
        for (size_t end; (end = partialLine.find('\n', start)) != std::string::npos; start = end + 1)
            messages.add(partialLine.substr(start, end - start).c_str());
        partialLine.erase(0, start);
        // A line longer than a page of log is written as it stands.
        if (partialLine.size() > sizeof buffer) {
            messages.add(partialLine.c_str());
            partialLine.clear();
        }
    }
}

} // namespace

void OpenALLibraryMessages::install()
{
    static std::once_flag once;
    std::call_once(once, [] {
        installAlsaHandler();
        installOpenALLog();
    });
}

void OpenALLibraryMessages::flush()
{
    // OpenAL Soft has read the variable by now (install() comes before the
    // first call, flush() after it).
    if (environmentSet) {
        unsetenv("ALSOFT_LOGFILE");
        environmentSet = false;
    }
    std::unique_ptr<LibraryMessageLog> alsa;
    {
        AlsaPending& pending = alsaPending();
        std::lock_guard<std::mutex> lock(pending.mutex);
        alsa = std::move(pending.messages);
    }
    // Its destructor writes the lines, outside the lock.
    alsa.reset();
    flushOpenALLog();
}
