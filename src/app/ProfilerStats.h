// The profiler page: section names beside their counts and times.
#pragma once

#include "base/log/StatsOverlay.h"

#include <string>

class ProfilerStats : public StatsOverlay {
public:
    void draw(ITextRenderer& text) override;
    // The two columns as drawn.
    static std::string buildNamesText();
    static std::string buildNumbersText();
};
