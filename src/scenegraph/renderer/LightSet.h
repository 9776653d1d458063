// Up to four lights drawn together in one pass of a shape, with the 64-bit
// light configuration key that selects the generated shader.
#pragma once

#include <cstdint>

class LightRenderRecord;

struct LightSet {
    static constexpr int MAX_LIGHTS = 4;

    // In ascending light-type order (directional, point, spot); empty slots
    // null.
    LightRenderRecord* lights[MAX_LIGHTS] = {nullptr, nullptr, nullptr, nullptr};
    uint64_t key = 0;

    int getCount() const
    {
        int n = 0;
        while (n < MAX_LIGHTS && lights[n])
            ++n;
        return n;
    }
};
