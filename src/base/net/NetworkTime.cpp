// Monotonic, so a wall-clock change never makes stamps run backwards.
#include "base/net/NetworkTime.h"

#include <chrono>

uint32_t NetworkTime::getTime()
{
    using Clock = std::chrono::steady_clock;
    static const Clock::time_point origin = Clock::now();
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - origin);
    return static_cast<uint32_t>(elapsed.count());
}
