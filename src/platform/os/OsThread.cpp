// Thread handles over std::thread.
#include "platform/os/OsThread.h"

#include "platform/os/OsClock.h"
#include "platform/os/OsMessages.h"

#include <string>
#include <system_error>

OsThread::~OsThread()
{
    // A thread that drops its own handle cannot wait for itself; it is let
    // go instead, since a joinable std::thread would end the process.
    if (thread_.joinable() && thread_.get_id() == std::this_thread::get_id())
        thread_.detach();
    join();
}

bool OsThread::start(std::function<void()> body)
{
    if (thread_.joinable()) {
        OsMessages::write("Error: Thread already running\n");
        return false;
    }
    // std::thread reports a refused thread by exception; the engine reports
    // failures by result, so the exception ends here.
    try {
        thread_ = std::thread(std::move(body));
    } catch (const std::system_error& error) {
        OsMessages::write(std::string("Error: Can't start thread: ") + error.what() + "\n");
        return false;
    }
    return true;
}

void OsThread::join()
{
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

void OsThread::sleepMs(unsigned int ms)
{
    OsClock::sleepMs(ms);
}
