// The audio statistics page: the sound device's counters.
#pragma once

#include "base/log/StatsOverlay.h"

#include <string>

class ISoundDevice;

class AudioStats : public StatsOverlay {
public:
    void draw(ITextRenderer& text) override;
    // The page's text for a device (an empty page without one).
    static std::string buildText(ISoundDevice* device);
};
