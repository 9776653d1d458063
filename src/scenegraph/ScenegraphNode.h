// The scene-node layer: the node flags word, the render, local-transform and
// world-transform listener lists, the user attributes and the scene-graph
// event ids.
#pragma once

#include "scenegraph/Node.h"
#include "scenegraph/UserAttributeMap.h"

#include <cstdint>
#include <string>
#include <vector>

class ActionListener;
class BoundingVolume;
class PassCamera;

class ScenegraphNode : public Node {
public:
    // Bits of the node flags word, shared by every node layer.
    static constexpr uint32_t FLAG_VISIBLE = 0x1;
    static constexpr uint32_t FLAG_CULL_OVERRIDE = 0x2;
    static constexpr uint32_t FLAG_WORLD_MATRIX_DIRTY = 0x4;
    // Parent-space volume of channel c dirty: FLAG_BOUNDS_DIRTY << c.
    static constexpr uint32_t FLAG_BOUNDS_DIRTY = 0x8;
    static constexpr uint32_t FLAG_BOUNDS_DIRTY_ALL = 0x38;
    // World volume of channel c dirty: FLAG_WORLD_BOUNDS_DIRTY << c.
    static constexpr uint32_t FLAG_WORLD_BOUNDS_DIRTY = 0x40;
    static constexpr uint32_t FLAG_WORLD_BOUNDS_DIRTY_ALL = 0x1C0;
    // Translation, rotation and scale no longer describe the local matrix.
    static constexpr uint32_t FLAG_TRS_STALE = 0x400;

    // Event ids, drawn once at start from the shared counter. Delivered as
    // onAction(node, id, arg1, arg2):
    //  render: arg1 null, arg2 the PassCamera* of the pass being drawn;
    //  local / world transform: arg1 the 32-bit arg of the change (see
    //  eventArg), arg2 null.
    static const int renderEventId;
    static const int localTransformEventId;
    static const int worldTransformEventId;
    static int initRenderEventId();
    static int initLocalTransformEventId();
    static int initWorldTransformEventId();

    // The 32-bit arg a transform event carries in its arg1.
    static uint32_t eventArg(const void* arg1)
    {
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(arg1));
    }

    // Visible, owns its children, empty lists and map.
    explicit ScenegraphNode(const std::string& name);
    // Deletes the user attributes and drops the listener lists without
    // calling anyone.
    ~ScenegraphNode() override;

    const char* getClassName() const override;

    // Marks the world matrix and world volumes dirty and tells the subtree.
    virtual void invalidateWorldTransform(uint32_t arg) = 0;
    // The subtree's volume of a channel (0 render, 1 light influence, 2 audio
    // range) in the parent's space; owned by the node.
    virtual BoundingVolume* getBoundingVolume(int channel) = 0;

    uint32_t getNodeFlags() const { return nodeFlags_; }
    void setNodeFlags(uint32_t flags) { nodeFlags_ = flags; }
    bool hasNodeFlags(uint32_t bits) const { return (nodeFlags_ & bits) != 0; }
    void setNodeFlagBits(uint32_t bits, bool on)
    {
        nodeFlags_ = on ? (nodeFlags_ | bits) : (nodeFlags_ & ~bits);
    }
    bool isVisible() const { return hasNodeFlags(FLAG_VISIBLE); }
    void setVisible(bool visible) { setNodeFlagBits(FLAG_VISIBLE, visible); }
    bool getCullOverride() const { return hasNodeFlags(FLAG_CULL_OVERRIDE); }
    void setCullOverride(bool cullOverride) { setNodeFlagBits(FLAG_CULL_OVERRIDE, cullOverride); }

    // Listeners are not owned. Adding appends without a duplicate check (a
    // listener added twice is called twice); removing erases the first
    // occurrence and does nothing when it is absent. A listener that dies
    // before the node must remove itself.
    void addRenderListener(ActionListener* listener);
    void removeRenderListener(ActionListener* listener);
    void addLocalTransformListener(ActionListener* listener);
    void removeLocalTransformListener(ActionListener* listener);
    void addWorldTransformListener(ActionListener* listener);
    void removeWorldTransformListener(ActionListener* listener);
    const std::vector<ActionListener*>& getRenderListeners() const { return renderListeners_; }
    const std::vector<ActionListener*>& getLocalTransformListeners() const
    {
        return localTransformListeners_;
    }
    const std::vector<ActionListener*>& getWorldTransformListeners() const
    {
        return worldTransformListeners_;
    }

    // Call every listener of the list from the first, re-reading the length
    // on every step so listeners may add others while being told.
    void notifyRendered(PassCamera* camera);
    void notifyLocalTransformChanged(uint32_t arg);
    void notifyWorldTransformChanged(uint32_t arg);

    UserAttributeMap& getUserAttributes() { return userAttributes_; }
    const UserAttributeMap& getUserAttributes() const { return userAttributes_; }

private:
    void notifyList(const std::vector<ActionListener*>& list, int eventId, void* arg1, void* arg2);

    uint32_t nodeFlags_ = FLAG_VISIBLE;
    std::vector<ActionListener*> renderListeners_;
    std::vector<ActionListener*> localTransformListeners_;
    std::vector<ActionListener*> worldTransformListeners_;
    UserAttributeMap userAttributes_;
};
