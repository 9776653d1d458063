// The physics statistics page: the physics context fills its texts while the
// page is shown (it only does the work after the page was drawn).
#pragma once

#include "base/log/StatsOverlay.h"

#include <string>

class PhysicsStats : public StatsOverlay {
public:
    static constexpr const char* TITLE = "Physics stats";

    // Sets the drawn flag; once filled, shows the title, the summary and
    // the profiler columns.
    void draw(ITextRenderer& text) override;

    bool drawn_ = false;   // drawn since the context last looked
    bool filled_ = false;  // the context has written the texts
    std::string summary_;
    std::string profilerNames_;
    std::string profilerFigures_;
};
