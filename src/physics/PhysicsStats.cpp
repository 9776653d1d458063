// The physics statistics page.
#include "physics/PhysicsStats.h"

#include "render/ITextRenderer.h"

void PhysicsStats::draw(ITextRenderer& text)
{
    drawn_ = true;
    text.setBold(false);
    text.setTextColor(1.0f, 1.0f, 1.0f, 1.0f);
    std::string left = std::string(TITLE) + "\n\n";
    if (filled_)
        left += summary_ + profilerNames_;
    text.drawText(LEFT_MARGIN, TOP, 0.02f, false, left.c_str());
    if (filled_) {
        // The figures line up with the profiler names below the summary.
        std::string right = "\n\n";
        for (char c : summary_) {
            if (c == '\n')
                right += '\n';
        }
        right += profilerFigures_;
        text.drawText(0.35f, TOP, 0.02f, true, right.c_str());
    }
}
