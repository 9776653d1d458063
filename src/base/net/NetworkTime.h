// The network clock that message time stamps carry: milliseconds as a 32-bit
// count that wraps, measured on a monotonic clock from the first call.
#pragma once

#include <cstdint>

class NetworkTime {
public:
    static uint32_t getTime();
};
