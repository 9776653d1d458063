// The per-level shared render targets.
#include "scenegraph/renderer/RenderTargetLevelUtil.h"

#include "scenegraph/renderer/SceneRendererSettings.h"

#include "base/3d/PixelFormatUtil.h"
#include "base/log/Log.h"
#include "render/IRenderDevice.h"
#include "render/IRenderTexture.h"
#include "render/ITextureObject.h"
#include "render/RenderTextureDesc.h"

#include <algorithm>

// Sorts textures into size classes and keeps one shared render target per class in the settings.
// computeLevel turns width and format into a slot, and getLevelTarget fills that slot the first
// time it is asked for. For example, width 1024 halves three times to reach 128 and gives level 3,
// or 9 with a depth format.
unsigned RenderTargetLevelUtil::computeLevel(int width, int format)
{
    const int clamped = std::min(4096, std::max(128, width));
    unsigned level = 0;
    for (int w = clamped; w > 128; w >>= 1)
        ++level;
    return level + (PixelFormatUtil::isDepth(format) ? 6 : 0);
}

IRenderTexture* RenderTargetLevelUtil::getLevelTarget(SceneRendererSettings& settings, ITextureObject* texture)
{
    if (!texture || !settings.device_)
        return nullptr;
    const unsigned level = computeLevel(texture->getWidth(), texture->getFormat());
    // A reference to the slot, so that the assignment below stores the new target for later calls.
    IRenderTexture*& target = settings.levelTargets_[level];
    // The slot keeps the size and format of the first texture that reached it. Later textures of
    // the level get that same target back, without being attached here. A failed creation leaves
    // the slot null, so the next call tries again and logs again.
    if (!target) {
        RenderTextureDesc desc;
        desc.format = texture->getFormat();
        desc.width = texture->getWidth();
        desc.height = texture->getHeight();
        desc.hasDepth = PixelFormatUtil::isDepth(desc.format) ? 0 : 1;
        desc.colorTexture = texture;
        target = settings.device_->createRenderTexture(desc);
        if (!target)
            Log::getInstance() << "Error: Can't create the render target of level " << level << "\n";
    }
    return target;
}
