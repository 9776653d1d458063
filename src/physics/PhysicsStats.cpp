// The physics statistics page.
#include "physics/PhysicsStats.h"

#include "render/ITextRenderer.h"

namespace {

const float TEXT_SIZE = 0.018f;
const float SUMMARY_TOP = 0.924f;
const float PROFILER_TOP = 0.69f;
const float FIGURES_LEFT = 0.38f;

}  // namespace

void PhysicsStats::draw(ITextRenderer& text)
{
    // Nothing shows until the context has filled the texts once; drawing
    // still asks it to fill them at its next step.
    if (filled_) {
        text.setBold(false);
        text.setTextColor(1.0f, 1.0f, 1.0f, 1.0f);
        text.drawText(LEFT_MARGIN, TOP, TEXT_SIZE, false, TITLE);
        text.drawText(LEFT_MARGIN, SUMMARY_TOP, TEXT_SIZE, false, summary_.c_str());
        text.drawText(LEFT_MARGIN, PROFILER_TOP, TEXT_SIZE, false, profilerNames_.c_str());
        text.drawText(FIGURES_LEFT, PROFILER_TOP, TEXT_SIZE, true, profilerFigures_.c_str());
    }
    drawn_ = true;
}
