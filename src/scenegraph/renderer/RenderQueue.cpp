// The light lists of a render pass.
#include "scenegraph/renderer/RenderQueue.h"

#include "scenegraph/renderer/LightRenderRecord.h"
#include "scenegraph/renderer/SceneRendererSettings.h"

#include <algorithm>

// Gathers the lights of a pass, then orders them. addLight writes distance and matrix into the
// record itself, so a record holds the values of its latest add. shadowLights_ keeps the order of
// adding, as sortLights reorders lights_ alone. clear drops the pointers without deleting records
// and leaves the stamp as it is.
void RenderQueue::addLight(LightRenderRecord* record, const Matrix4* worldMatrix, float distance)
{
    record->distance_ = distance;
    record->worldMatrix_ = worldMatrix;
    lights_.push_back(record);
    if (record->drawsShadowMap() && settings_ && settings_->isShadowEnabled())
        shadowLights_.push_back(record);
}

void RenderQueue::sortLights()
{
    // The key is the distance to the near edge of the light's range: distance 50 with range 45
    // gives 5 and sorts before distance 20 with range 10, which gives 10.
    std::stable_sort(lights_.begin(), lights_.end(), [](const LightRenderRecord* a, const LightRenderRecord* b) {
        return a->distance_ - a->range_ < b->distance_ - b->range_;
    });
    ++stamp_;
}

void RenderQueue::clear()
{
    lights_.clear();
    shadowLights_.clear();
}
