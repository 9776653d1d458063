// The profiler statistics page.
#include "app/ProfilerStats.h"

#include "base/log/Profiler.h"
#include "render/ITextRenderer.h"

std::string ProfilerStats::buildNamesText()
{
    return "Profiler Stats\n\nLabels\n" + Profiler::getInstance().getNamesColumn();
}

std::string ProfilerStats::buildNumbersText()
{
    return "\n\nCount     Time     Self     %\n" + Profiler::getInstance().getNumbersColumn();
}

void ProfilerStats::draw(ITextRenderer& text)
{
    // The profiler builds its report columns at the end of each frame from now on.
    Profiler::getInstance().setEnabled(true);
    text.setBold(false);
    text.setTextColor(1.0f, 1.0f, 1.0f, 1.0f);
    text.drawText(LEFT_MARGIN, TOP, 0.02f, false, buildNamesText().c_str());
    text.drawText(0.27f, TOP, 0.02f, true, buildNumbersText().c_str());
}
