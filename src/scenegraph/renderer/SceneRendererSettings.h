// The scene renderer's settings and per-frame state, shared by every render
// pass: what scripts, console variables and developer keys change, what the
// frame writes (viewport, eye matrix, counters) and the per-level render
// targets that shadow, reflection and depth-blend maps share.
#pragma once

#include "scenegraph/renderer/DebugDraw.h"

#include "base/math/Matrix4.h"
#include "base/math/Vector3.h"

#include <cstdint>
#include <string>
#include <unordered_set>

class IRenderDevice;
class IRenderTexture;
class ITextRenderer;

class SceneRendererSettings {
public:
    static constexpr int LEVEL_TARGET_COUNT = 12;
    // The light key holds log2 of the shadow-map size in four bits.
    static constexpr unsigned MAX_SHADOW_MAP_SIZE = 1u << 15;

    // Indices into stats_, in the order the statistics page shows them.
    enum Stat {
        STAT_OBJECTS = 0,
        STAT_MATERIALS,
        STAT_LIGHTS,
        STAT_VERTEX_BUFFERS,
        STAT_TRIANGLES,
        STAT_VERTICES,
        STAT_UPLOADED_DETAIL_CELLS,
        STAT_TOTAL_DETAIL_CELLS,
        STAT_UPLOADED_FOLIAGE_CELLS,
        STAT_TOTAL_FOLIAGE_CELLS,
        STAT_COUNT
    };

    // device, textFont: not owned; both outlive the settings.
    SceneRendererSettings(IRenderDevice* device, ITextRenderer* textFont);
    // Deletes the level render targets.
    ~SceneRendererSettings();
    SceneRendererSettings(const SceneRendererSettings&) = delete;
    SceneRendererSettings& operator=(const SceneRendererSettings&) = delete;

    // Zeroes every counter but the two cell totals, which count since
    // start-up.
    void resetFrameStats();

    // The engine's shadow quality, read through shadowQuality_ (0 when it
    // is not connected).
    float getShadowQuality() const { return shadowQuality_ ? *shadowQuality_ : 0.0f; }
    bool isShadowEnabled() const { return getShadowQuality() != 0.0f; }
    // The smallest power of two (at least 1) not below quality x base size,
    // the product truncated first.
    unsigned getShadowMapSize(unsigned baseSize) const;
    // The rule behind it: the smallest power of two at least quality x base,
    // at most the device's largest texture (0: unknown) and
    // MAX_SHADOW_MAP_SIZE.
    static unsigned shadowMapSize(float quality, unsigned baseSize, int deviceMaxTextureSize);

    // Sets the stereo flag; turning it off puts the device back on the
    // normal back buffer.
    void setStereo(bool stereo);
    // Inverted: the left eye draws into the back-right buffer and the right
    // eye into the back-left one.
    void setInvertStereo(bool inverted);

    // Logs, once per node, that the node with this entity id is left out
    // for a world transform or bound that is not finite or lies beyond the
    // world's range; after MAX_OUT_OF_RANGE_REPORTS nodes one last line
    // says that further ones go unreported.
    static constexpr size_t MAX_OUT_OF_RANGE_REPORTS = 100;
    void reportOutOfRange(int nodeId, const std::string& name, const Vector3& position);

    IRenderDevice* device_;
    ITextRenderer* textFont_;
    float backgroundColor_[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    Vector3 ambientColor_{0.2f, 0.2f, 0.2f}; // red, green, blue
    int32_t fogMode_ = 0; // 0 off, 1 linear, 2 exp, 3 exp2
    float fogStart_ = 0.0f;
    float fogEnd_ = 1.0f;
    float fogColor_[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    int32_t volumeFogMode_ = 0;
    float volumeFogStart_ = 0.0f;
    float volumeFogEnd_ = 0.0f;
    float volumeFogPlane_ = 0.0f;
    float volumeFogColor_[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    bool depthBlendRendering_ = false;
    float depthBlendRange_ = 5.0f;
    float depthBlendInvExtent_[3] = {1.0f / 1.5f, 1.0f / 1.5f, 1.0f / 1.5f};
    bool wireframe_ = false;
    // Kept for the console; render items are always sorted.
    bool sortGeometry_ = true;
    bool globalCullOverride_ = false;
    float globalClipDistance_ = 3.402823e38f;
    uint32_t viewportWidth_ = 800;
    uint32_t viewportHeight_ = 600;
    Matrix4 cameraMatrix_;
    Vector3 cameraPosition_;
    float viewDistanceCoeff_ = 1.0f;
    bool stereo_ = false;
    int32_t leftDrawBuffer_ = 1;
    int32_t rightDrawBuffer_ = 2;
    bool debugView_ = false;
    DebugDraw debugDraw_;
    uint32_t frameCounter_ = 0;
    IRenderTexture* levelTargets_[LEVEL_TARGET_COUNT] = {}; // owned
    uint32_t stats_[STAT_COUNT] = {};

    // The engine's shadow quality; not owned, null leaves shadows off.
    const float* shadowQuality_ = nullptr;
    // Milliseconds of the current frame, for the audible walk; not owned,
    // null reads the engine's frame clock.
    const float* frameTimeMs_ = nullptr;

private:
    // Entity ids are never reused, so a node made later is reported anew.
    std::unordered_set<int> outOfRangeReported_;
};
