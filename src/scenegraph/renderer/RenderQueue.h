// The light lists of a render pass: the visible lights of the frame, sorted
// after culling, and those of them that cast shadow maps.
#pragma once

#include <cstdint>
#include <vector>

class LightRenderRecord;
class Matrix4;
class SceneRendererSettings;

class RenderQueue {
public:
    static constexpr uint32_t FIRST_STAMP = 0xd0324ab;

    explicit RenderQueue(SceneRendererSettings* settings) : settings_(settings) {}

    // Stores distance and world matrix in the record and appends it; a
    // shadow-casting light joins the shadow list too while shadows are on.
    void addLight(LightRenderRecord* record, const Matrix4* worldMatrix, float distance);
    // Stable sort by (distance - range), ascending; advances the stamp.
    void sortLights();
    void clear();

    const std::vector<LightRenderRecord*>& getLights() const { return lights_; }
    const std::vector<LightRenderRecord*>& getShadowLights() const { return shadowLights_; }
    uint32_t getStamp() const { return stamp_; }
    SceneRendererSettings* getSettings() const { return settings_; }

private:
    std::vector<LightRenderRecord*> lights_;
    std::vector<LightRenderRecord*> shadowLights_;
    uint32_t stamp_ = FIRST_STAMP;
    SceneRendererSettings* settings_;
};
