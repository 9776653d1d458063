// The scene renderer's settings block.
#include "scenegraph/renderer/SceneRendererSettings.h"

#include "base/log/Log.h"
#include "render/IRenderDevice.h"
#include "scenegraph/WorldRange.h"
#include "render/IRenderTexture.h"

#include <algorithm>

// Keeps the renderer's shared state together with the few rules that go beyond plain storage:
// clearing the frame counters, limiting the log of out-of-range nodes, sizing shadow maps and
// switching stereo buffers. Passes read and write most fields directly, so these methods cover
// only values with a limit, a side effect or an owner. The level render targets belong to this
// object and go with it, while device and font are borrowed.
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

void SceneRendererSettings::reportOutOfRange(int nodeId, const std::string& name, const Vector3& position)
{
    // The set holds at most 101 ids. The 100th distinct node still gets its full line, the 101st
    // gets only the closing line, and from then on this test returns before anything is stored.
    if (outOfRangeReported_.size() > MAX_OUT_OF_RANGE_REPORTS)
        return;
    if (!outOfRangeReported_.insert(nodeId).second)
        return;
    if (outOfRangeReported_.size() > MAX_OUT_OF_RANGE_REPORTS) {
        Log::getInstance() << "Warning: further nodes beyond the world's range are not reported\n";
        return;
    }
    Log::getInstance() << "Warning: node '" << name << "' at (" << position.x << " " << position.y << " "
                       << position.z << ") has a transform or bound that is not finite or lies beyond "
                       << WorldRange::LIMIT << " from the origin; it is not drawn\n";
}

unsigned SceneRendererSettings::getShadowMapSize(unsigned baseSize) const
{
    return shadowMapSize(getShadowQuality(), baseSize, device_ ? device_->getMaxTextureSize() : 0);
}

unsigned SceneRendererSettings::shadowMapSize(float quality, unsigned baseSize, int deviceMaxTextureSize)
{
    // Never more than the light key's four bits of log2 can name.
    uint64_t limit = MAX_SHADOW_MAP_SIZE;
    if (deviceMaxTextureSize > 0 && uint64_t(deviceMaxTextureSize) < limit)
        limit = uint64_t(deviceMaxTextureSize);
    // In 64 bits and clamped first: the product of a large quality and base
    // must neither wrap nor keep the doubling loop going.
    const double product = double(quality) * double(baseSize);
    // Written as !(product > 0) so that a NaN also becomes 0, which ends as size 1. Quality 1.5
    // and base 1000 want 1500, and the loop then stops at 2048.
    const uint64_t wanted = !(product > 0.0) ? 0u : product >= double(limit) ? limit : uint64_t(product);
    uint64_t size = 1;
    while (size < wanted)
        size <<= 1;
    // The loop can pass a limit that is no power of two: with a limit of 3000 it reaches 4096, and
    // 3000 is returned.
    return unsigned(std::min(size, limit));
}

void SceneRendererSettings::setStereo(bool stereo)
{
    // Only switching off touches the device.
    if (!stereo && device_)
        device_->setDrawBuffer(0);
    stereo_ = stereo;
}

void SceneRendererSettings::setInvertStereo(bool inverted)
{
    leftDrawBuffer_ = inverted ? 2 : 1;
    rightDrawBuffer_ = inverted ? 1 : 2;
}
