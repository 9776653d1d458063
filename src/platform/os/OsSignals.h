// The process's answer to SIGINT and SIGTERM (Ctrl-C, `timeout`, a logout, a
// service manager): the first one asks the game to end after its frame, so
// the shut-down runs; a second one of the same kind ends the process at once.
#pragma once

#include <csignal>

class OsSignals {
public:
    // Called from the signal handler, on whatever thread the signal hit:
    // it may only do what is safe there (plain stores, lua_sethook).
    using InterruptFunction = void (*)();

    // Installs the handlers for SIGINT and SIGTERM. Must run before SDL
    // starts its event loop: SDL takes over only a signal that still has its
    // default action, and would turn it into a quit event nobody reads.
    // False when the system refused a handler.
    static bool installQuitHandlers();

    // The first quit signal received (SIGINT or SIGTERM), 0 while none came.
    static int getQuitSignal();
    static bool isQuitRequested() { return getQuitSignal() != 0; }
    // "SIGINT", "SIGTERM", else "another signal".
    static const char* getSignalName(int number);

    // Where the handler breaks into a running script; null for none.
    static void setInterruptFunction(InterruptFunction function);

    // Runs the handler's work as if the signal had arrived: for the frame
    // loop's tests, which must not signal their own test runner.
    static void simulateQuitSignal(int number);
    // Forgets a received signal; the handlers stay as they are.
    static void clearQuitRequest();
};
