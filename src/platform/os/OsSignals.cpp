// SIGINT and SIGTERM handlers. The handler only stores into lock-free
// atomics and calls the interrupt function: nothing in it allocates, locks
// or writes to the log.
#include "platform/os/OsSignals.h"

#include <atomic>
#include <cstdio>
#include <initializer_list>
#include <signal.h>

namespace {

volatile std::sig_atomic_t quitSignal = 0;
std::atomic<OsSignals::InterruptFunction> interruptFunction{nullptr};

static_assert(std::atomic<OsSignals::InterruptFunction>::is_always_lock_free,
              "the signal handler may only use lock-free atomics");

void onQuitSignal(int number)
{
    if (quitSignal == 0)
        quitSignal = number;
    // As the stock Lua interpreter does: the next signal of this kind, while
    // the shut-down or a script that caught the interruption still runs,
    // takes the system's default action and ends the process.
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(number, &action, nullptr);
    if (OsSignals::InterruptFunction function = interruptFunction.load())
        function();
}

} // namespace

bool OsSignals::installQuitHandlers()
{
    struct sigaction action = {};
    action.sa_handler = &onQuitSignal;
    sigemptyset(&action.sa_mask);
    // Blocking calls on other threads (sockets, pipes to the compile
    // workers) go on instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    bool installed = true;
    for (int number : {SIGINT, SIGTERM}) {
        if (sigaction(number, &action, nullptr) != 0) {
            std::fprintf(stderr, "Warning: no handler for %s: the game cannot end cleanly on it\n",
                         getSignalName(number));
            installed = false;
        }
    }
    return installed;
}

int OsSignals::getQuitSignal()
{
    return quitSignal;
}

const char* OsSignals::getSignalName(int number)
{
    switch (number) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    default:
        return "another signal";
    }
}

void OsSignals::setInterruptFunction(InterruptFunction function)
{
    interruptFunction.store(function);
}

void OsSignals::simulateQuitSignal(int number)
{
    if (quitSignal == 0)
        quitSignal = number;
    if (InterruptFunction function = interruptFunction.load())
        function();
}

void OsSignals::clearQuitRequest()
{
    quitSignal = 0;
}
