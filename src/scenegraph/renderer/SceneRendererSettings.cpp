// The scene renderer's settings block.
#include "scenegraph/renderer/SceneRendererSettings.h"

#include "render/IRenderDevice.h"
#include "render/IRenderTexture.h"

SceneRendererSettings::SceneRendererSettings(IRenderDevice* device, ITextRenderer* textFont)
    : device_(device), textFont_(textFont), debugDraw_(device)
{
}

SceneRendererSettings::~SceneRendererSettings()
{
    for (IRenderTexture*& target : levelTargets_) {
        delete target;
        target = nullptr;
    }
}

void SceneRendererSettings::resetFrameStats()
{
    for (int i = 0; i < STAT_COUNT; ++i) {
        if (i != STAT_TOTAL_DETAIL_CELLS && i != STAT_TOTAL_FOLIAGE_CELLS)
            stats_[i] = 0;
    }
}

unsigned SceneRendererSettings::getShadowMapSize(unsigned baseSize) const
{
    const float product = getShadowQuality() * static_cast<float>(baseSize);
    // Truncated first; a product beyond the largest power of two an
    // unsigned holds stays at that power rather than wrapping to 0.
    const unsigned wanted = product <= 0.0f ? 0u : product >= 2147483648.0f ? 0x80000000u : static_cast<unsigned>(product);
    unsigned size = 1;
    while (size < wanted && size < 0x80000000u)
        size <<= 1;
    return size;
}

void SceneRendererSettings::setStereo(bool stereo)
{
    if (!stereo && device_)
        device_->setDrawBuffer(0);
    stereo_ = stereo;
}

void SceneRendererSettings::setInvertStereo(bool inverted)
{
    leftDrawBuffer_ = inverted ? 2 : 1;
    rightDrawBuffer_ = inverted ? 1 : 2;
}
