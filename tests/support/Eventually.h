// Waits for a condition that another thread (the OpenAL mixer, a server, a
// child process) makes true, instead of sleeping a fixed time and hoping:
// on a quiet machine it returns a few milliseconds after the condition
// holds, on a loaded one it waits as long as the deadline allows.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

// True as soon as condition() holds, false when it still does not after
// `timeout`. The condition is checked every couple of milliseconds and may
// do work of its own (an update of the device under test, say).
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds timeout = std::chrono::seconds(5))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}
