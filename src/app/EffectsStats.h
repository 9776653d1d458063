// The effects page: how many particle systems exist.
#pragma once

#include "app/StatsOverlay.h"

#include <string>

class EffectsStats : public StatsOverlay {
public:
    void draw(ITextRenderer& text) override;
    static std::string buildText();
};
