// The effects page: how many particle systems exist, and each one's
// statistics line.
#pragma once

#include "base/log/StatsOverlay.h"

#include <string>

class EffectsStats : public StatsOverlay {
public:
    void draw(ITextRenderer& text) override;
    static std::string buildText();
};
