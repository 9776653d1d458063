// The animation page: every character set with its active clip, its bound
// transforms and its clips.
#pragma once

#include "base/log/StatsOverlay.h"

#include <string>

class AnimationStats : public StatsOverlay {
public:
    void draw(ITextRenderer& text) override;
    static std::string buildText();
};
