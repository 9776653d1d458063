// One pass of the render-pass tree: it culls the scene for its camera,
// queues the visible shapes, collects the lights, and walks the eight
// material pass types, building, sorting and drawing a list of render items
// for each. The root pass has a shadow-generation child and a reflection
// child; they are driven through the hooks.
#pragma once

#include "scenegraph/renderer/PassCamera.h"
#include "scenegraph/renderer/RenderPassHooks.h"

#include "base/math/Vector3.h"

#include <cstdint>
#include <vector>

class LightRenderRecord;
class Matrix4;
class Node;
class RawTransformGroup;
class RenderQueue;
class SceneRendererSettings;
class Shape;
struct PassTypePreset;
struct RenderItem;

class RenderPass {
public:
    enum Flags : uint32_t {
        FLAG_SHADOW_CHILD = 0x01,
        FLAG_LIGHT_QUEUE = 0x02,
        FLAG_REFLECTION_CHILD = 0x04,
        FLAG_SCREEN_GRAB = 0x08,
        FLAG_REFRACTIVE_INLINE = 0x10,
        FLAG_SHADOW_GENERATION = 0x20,
        FLAG_PROJECTIVE_DEPTH = 0x40,
        FLAG_PARENT_DISTANCES = 0x80
    };
    static constexpr uint32_t ROOT_FLAGS = 0x0F;
    static constexpr uint32_t SHADOW_CHILD_FLAGS = 0xB0;
    static constexpr uint32_t REFLECTION_CHILD_FLAGS = 0x12;

    // settings: not owned, outlives the pass. Children and the light queue
    // are built by the flag rules (no children from depth 2 on).
    RenderPass(SceneRendererSettings* settings, uint32_t flags, uint32_t depth, RenderPass* parent);
    ~RenderPass();
    RenderPass(const RenderPass&) = delete;
    RenderPass& operator=(const RenderPass&) = delete;

    // Draws the scene below root for this pass's camera (casters only in a
    // shadow-generation pass); the current pass depth is this pass's depth
    // meanwhile.
    void render(Node* root);

    // Walk the tree below node in pre-order without recursion, so any tree
    // the scene loader accepts is culled.
    void cullShapes(Node* node, bool casterMode, const Vector3& lodReference);
    void cullLights(Node* node);
    void queueShape(Shape* shape, const Matrix4* worldMatrix, float distance);
    // Appends the items of every listed shape for one pass type.
    void buildQueue(int passType, std::vector<RenderItem*>& items, const std::vector<Shape*>& shapes);
    // Asks the shader builder ahead for the programs of the items buildQueue
    // will take from shapes, for every drawn pass type (or only
    // onlyPassType) but exceptPassType, so that programs still to be
    // compiled compile side by side.
    void requestShadersAhead(const std::vector<Shape*>& shapes, int onlyPassType = -1, int exceptPassType = -1);
    void drawQueue(const std::vector<RenderItem*>& items);
    // Stable sort with RenderItemUtil's order at the current depth.
    static void sortItems(std::vector<RenderItem*>& items);

    void applyPassState(const PassTypePreset& row, bool skipClear);
    void resetPassState(const PassTypePreset& row);
    void applyCamera(uint32_t width, uint32_t height, bool viewIsSet);
    void restoreParentTarget();
    RenderPass* getRootPass();

    void grabScreen();
    void renderRefractiveShapes();

    // The pass depth being drawn, process-wide; per-object caches are kept
    // per depth so passes never overwrite each other's.
    static int getCurrentDepth() { return currentDepth_; }
    // For walks made on a pass from outside its render (the shadow pass's
    // caster culling) and to give a caller its depth back.
    static void setCurrentDepth(int depth) { currentDepth_ = depth; }
    static RenderPassHooks& hooks() { return hooks_; }

    uint32_t getFlags() const { return flags_; }
    bool hasFlags(uint32_t bits) const { return (flags_ & bits) != 0; }
    // Only FLAG_PROJECTIVE_DEPTH may change after construction.
    void setProjectiveDepth(bool on);
    uint32_t getDepth() const { return depth_; }
    RenderPass* getParent() const { return parent_; }
    RenderPass* getShadowChild() const { return shadowChild_; }
    RenderPass* getReflectionChild() const { return reflectionChild_; }
    RenderQueue* getLightQueue() const { return lightQueue_; }
    SceneRendererSettings* getSettings() const { return settings_; }
    Node* getRoot() const { return root_; }
    PassCamera& getCamera() { return camera_; }

    const std::vector<Shape*>& getMainList() const { return mainList_; }
    const std::vector<Shape*>& getRefractiveList() const { return refractiveList_; }
    const std::vector<Shape*>& getReflectiveList() const { return reflectiveList_; }
    const std::vector<RenderItem*>& getItems() const { return items_; }

    bool shadowsDone_ = false;
    Shape* excludedShape_ = nullptr; // never queued by this pass
    uint32_t objectMask_ = 0xffffffffu;
    // When set, what the shapes (not the lights) are culled against instead
    // of the camera's body: the part of the view a reflection map's mirror
    // shows. Not owned; null normally.
    const CullingBody* shapeCullingBody_ = nullptr;
    bool castersCollected_ = false;

private:
    // One node of each walk; true when its children are walked too.
    bool cullShape(RawTransformGroup* group, bool casterMode);
    bool cullLight(RawTransformGroup* group);

    void renderScenePass();
    void renderShadowGenPass();
    void drawPassType(int passType, const std::vector<Shape*>& shapes, int buildSection, int sortSection,
                      int drawSection, bool skipClear);
    void clearLists();
    // The camera distances and LOD choices are measured from.
    const Vector3& distanceOrigin() const;

    SceneRendererSettings* settings_;
    // The pass type being drawn adds further light sets to the window: its
    // items are scissored to their lights' regions (LightScissor).
    bool lightScissor_ = false;
    uint32_t flags_;
    uint32_t depth_;
    Node* root_ = nullptr;
    std::vector<Shape*> mainList_;
    std::vector<Shape*> refractiveList_;
    std::vector<Shape*> reflectiveList_;
    PassCamera camera_;
    std::vector<RenderItem*> items_;
    RenderPass* shadowChild_ = nullptr;     // owned
    RenderPass* reflectionChild_ = nullptr; // owned
    RenderPass* parent_;                    // not owned
    RenderQueue* lightQueue_ = nullptr;     // owned

    static int currentDepth_;
    static RenderPassHooks hooks_;
};
