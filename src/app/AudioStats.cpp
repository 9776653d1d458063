// The audio statistics page.
#include "app/AudioStats.h"

#include "app/EngineManager.h"
#include "audio/ISoundDevice.h"
#include "render/ITextRenderer.h"

#include <cstdio>

// Formats the sound device's counters as text and draws them in plain white. draw takes the device
// pointer from the EngineManager on each call; buildText accepts null and then returns the heading
// alone.
std::string AudioStats::buildText(ISoundDevice* device)
{
    std::string text = "Audio Stats\n\n";
    if (!device)
        return text;
    char line[160];
    std::snprintf(line, sizeof line, "Sources %d Max %d\n", device->getNumSources(), device->getMaxNumSources());
    text += line;
    std::snprintf(line, sizeof line, "Buffers %d Max %d\n", device->getNumStaticBuffers(),
                  device->getMaxNumStaticBuffers());
    text += line;
    std::snprintf(line, sizeof line, "Streamed Buffers %d Max %d\n", device->getNumStreamedBuffers(),
                  device->getMaxNumStreamedBuffers());
    text += line;
    // 1048576 is 1024 * 1024, so 3145728 bytes print as 3.00, padded to seven characters.
    std::snprintf(line, sizeof line, "Buffer memory %7.2f MB max: %7.2f MB\n",
                  static_cast<double>(device->getBufferMemory()) / 1048576.0,
                  static_cast<double>(device->getMaxBufferMemory()) / 1048576.0);
    text += line;
    std::snprintf(line, sizeof line, "SFX slots %d\n\n", device->getNumEffectSlots());
    text += line;
    return text;
}

void AudioStats::draw(ITextRenderer& text)
{
    // Weight and colour persist in the text renderer, so they are set before drawing.
    text.setBold(false);
    text.setTextColor(1.0f, 1.0f, 1.0f, 1.0f);
    text.drawText(LEFT_MARGIN, TOP, 0.018f, false, buildText(EngineManager::getInstance().soundDevice_).c_str());
}
