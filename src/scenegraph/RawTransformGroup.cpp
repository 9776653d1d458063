// Local and world matrices, the lazily rebuilt bounding channels and the
// invalidation walks that keep them consistent.
#include "scenegraph/RawTransformGroup.h"

#include "base/log/Log.h"
#include "base/math/MathUtil.h"
#include "scenegraph/WorldRange.h"

#include <vector>

PhysicsObject* (*RawTransformGroup::physicsObjectFactory)(RawTransformGroup*) = nullptr;
void (*RawTransformGroup::physicsObjectDeleter)(PhysicsObject*) = nullptr;
PhysicsObject* (*RawTransformGroup::physicsObjectCloner)(const PhysicsObject*,
                                                        RawTransformGroup*) = nullptr;
uint32_t (*RawTransformGroup::physicsObjectFlagsReader)(const PhysicsObject*) = nullptr;
void (*RawTransformGroup::characterSetReleaser)(CharacterSet*) = nullptr;

namespace {

// A node being destroyed is no transform group to its neighbours any more:
// its derived parts may be gone already (the kind bits stay), and its matrices
// and volumes are of no use to anybody.
bool isTransformNode(const Node* node)
{
    return (node->getKindBits() & EntityKind::RAW_TRANSFORM_GROUP) != 0 && !node->isBeingDestroyed();
}

bool validChannel(int channel)
{
    return channel >= 0 && channel < RawTransformGroup::NUM_BOUNDING_CHANNELS;
}

} // namespace

RawTransformGroup::RawTransformGroup(const std::string& name)
    : ScenegraphNode(name)
{
    addKindBits(EntityKind::RAW_TRANSFORM_GROUP);
    setNodeFlagBits(FLAG_WORLD_MATRIX_DIRTY | FLAG_BOUNDS_DIRTY_ALL | FLAG_WORLD_BOUNDS_DIRTY_ALL,
                    true);
    if (physicsObjectFactory != nullptr) {
        physicsObject_ = physicsObjectFactory(this);
    }
}

namespace {

// Live nodes whose transform flags hold TRANSFORM_FLAG_NO_INHERIT: while
// there are none, no local-matrix change needs to look for kept poses.
int noInheritNodeCount = 0;

} // namespace

RawTransformGroup::~RawTransformGroup()
{
    setTransformFlags(0);
    setPhysicsObject(nullptr);
    setCharacterSet(nullptr);
}

void RawTransformGroup::releaseEngineLinks()
{
    setPhysicsObject(nullptr);
}

const char* RawTransformGroup::getClassName() const
{
    return "RawTransformGroup";
}

void RawTransformGroup::removeChildAt(unsigned index, bool deleting)
{
    Node* child = getChildAt(index);
    if (child == nullptr) {
        return;
    }
    const bool livesOn = !deleting || !child->getOwnsChildren();
    if (isTransformNode(child) && livesOn) {
        static_cast<RawTransformGroup*>(child)->resolveKeptPoses(0);
    }
    Node::removeChildAt(index, deleting);
    // A child being destroyed is no longer a transform group by now: only a
    // child that lives on learns that its world pose changed.
    if (isTransformNode(child) && livesOn) {
        static_cast<RawTransformGroup*>(child)->invalidateWorldTransform(0);
    }
    invalidateBoundingVolumes();
}

int RawTransformGroup::addChild(Node* child)
{
    if (child != nullptr && isTransformNode(child)) {
        static_cast<RawTransformGroup*>(child)->resolveKeptPoses(0);
    }
    int index = Node::addChild(child);
    if (index < 0) {
        return index;
    }
    if (isTransformNode(child)) {
        static_cast<RawTransformGroup*>(child)->invalidateWorldTransform(0);
    }
    invalidateBoundingVolumes();
    return index;
}

void RawTransformGroup::setLocalMatrix(const Matrix4& matrix, uint32_t arg)
{
    resolveKeptPoses(arg);
    localMatrix_ = matrix;
    notifyLocalTransformChanged(arg);
    invalidateBoundingVolumes();
    invalidateWorldTransform(arg);
}

const Matrix4& RawTransformGroup::getWorldMatrix()
{
    if (!hasNodeFlags(FLAG_WORLD_MATRIX_DIRTY)) {
        return worldMatrix_;
    }
    Node* parent = getParent();
    if (parent == nullptr || !isTransformNode(parent) ||
        !static_cast<RawTransformGroup*>(parent)->hasNodeFlags(FLAG_WORLD_MATRIX_DIRTY)) {
        updateWorldMatrixFromParent();
        return worldMatrix_;
    }
    // The dirty ancestors are brought up to date from the top down, without
    // recursion: a deep tree would otherwise nest one call per level.
    std::vector<RawTransformGroup*> chain(1, this);
    for (;;) {
        Node* parent = chain.back()->getParent();
        if (parent == nullptr || !isTransformNode(parent)) {
            break;
        }
        RawTransformGroup* group = static_cast<RawTransformGroup*>(parent);
        if (!group->hasNodeFlags(FLAG_WORLD_MATRIX_DIRTY)) {
            break;
        }
        chain.push_back(group);
    }
    for (size_t i = chain.size(); i-- > 0;) {
        chain[i]->updateWorldMatrixFromParent();
    }
    return worldMatrix_;
}

void RawTransformGroup::updateWorldMatrixFromParent()
{
    Node* parent = getParent();
    if (parent != nullptr && isTransformNode(parent)) {
        const Matrix4& parentWorld = static_cast<RawTransformGroup*>(parent)->worldMatrix_;
        Matrix4 result; // identity: the affine product keeps its bottom row
        MathUtil::multiplyAffine(result, parentWorld, localMatrix_);
        worldMatrix_ = result;
    } else {
        worldMatrix_ = localMatrix_;
    }
    setNodeFlagBits(FLAG_WORLD_MATRIX_DIRTY, false);
}

void RawTransformGroup::invalidateWorldTransform(uint32_t arg)
{
    // No early stop at a node that is already dirty: a dirty bit only says
    // the cached matrix is old, not that every listener below (a physics
    // body, a shape's volumes) heard of this change. Listeners recompute on
    // their own (the physics body reads the pose at once), so "dirty" and
    // "told" drift apart, and a stop here lost moves for good.
    //
    // The walk is depth first in child order, each node told before its
    // children, on a stack of its own instead of the call stack.
    struct Frame {
        RawTransformGroup* node;
        unsigned next;
        unsigned count;
        bool jointKeepsChildren;
    };
    std::vector<Frame> stack;
    const auto enter = [&stack, arg](RawTransformGroup* node) {
        node->notifyWorldTransformChanged(arg);
        node->setNodeFlagBits(FLAG_WORLD_MATRIX_DIRTY | FLAG_WORLD_BOUNDS_DIRTY_ALL, true);
        const unsigned count = node->getNumOfChildren();
        if (count == 0) {
            return;
        }
        const bool jointKeepsChildren = arg == physicsPoseUpdateArg &&
                                        (node->getPhysicsObjectFlags() & PHYSICS_FLAG_JOINT) != 0;
        stack.push_back(Frame{node, 0, count, jointKeepsChildren});
    };
    enter(this);
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next >= frame.count) {
            stack.pop_back();
            continue;
        }
        RawTransformGroup* self = frame.node;
        const bool jointKeepsChildren = frame.jointKeepsChildren;
        Node* node = self->getChildAt(frame.next++);
        if (node == nullptr || !isTransformNode(node)) {
            continue;
        }
        RawTransformGroup* child = static_cast<RawTransformGroup*>(node);
        bool keepsPose = !child->getInheritTransform() || jointKeepsChildren;
        if (!keepsPose) {
            enter(child);
            continue;
        }
        // The child's world matrix is still the one it last computed; make
        // its local matrix carry it relative to this node's new pose.
        Matrix4 inverse;
        if (!MathUtil::invertAffine(self->getWorldMatrix(), inverse)) {
            enter(child);
            continue;
        }
        Matrix4 local;
        MathUtil::multiplyAffine(local, inverse, child->getWorldMatrix());
        child->setLocalMatrix(local, arg);
    }
}

void RawTransformGroup::resolveKeptPoses(uint32_t arg)
{
    // Depth first in child order, on a stack of its own. A group is walked
    // when one of its children may keep its pose: some node does not
    // inherit, or the group is a joint under a physics write.
    struct Frame {
        RawTransformGroup* node;
        unsigned next;
        unsigned count;
        bool jointKeepsChildren;
    };
    std::vector<Frame> stack;
    const auto enter = [&stack, arg](RawTransformGroup* node) {
        const bool jointKeepsChildren = arg == physicsPoseUpdateArg &&
                                        (node->getPhysicsObjectFlags() & PHYSICS_FLAG_JOINT) != 0;
        if (!jointKeepsChildren && noInheritNodeCount == 0) {
            return;
        }
        stack.push_back(Frame{node, 0, node->getNumOfChildren(), jointKeepsChildren});
    };
    enter(this);
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next >= frame.count) {
            stack.pop_back();
            continue;
        }
        const bool jointKeepsChildren = frame.jointKeepsChildren;
        Node* node = frame.node->getChildAt(frame.next++);
        if (node == nullptr || !isTransformNode(node)) {
            continue;
        }
        RawTransformGroup* child = static_cast<RawTransformGroup*>(node);
        if (!child->getInheritTransform() || jointKeepsChildren) {
            // Its subtree follows it, and it stays where it is.
            child->getWorldMatrix();
        } else {
            enter(child);
        }
    }
}

namespace {

// While invalidateBoundingVolumes walks up, the node it is calling now and
// where that call leaves its parent instead of calling it.
const RawTransformGroup* volumeWalkCallee = nullptr;
RawTransformGroup** volumeWalkNext = nullptr;

} // namespace

void RawTransformGroup::invalidateBoundingVolumes()
{
    setNodeFlagBits(FLAG_WORLD_BOUNDS_DIRTY_ALL, true);
    if (hasNodeFlags(FLAG_BOUNDS_DIRTY)) {
        return;
    }
    setNodeFlagBits(FLAG_BOUNDS_DIRTY_ALL, true);
    Node* node = getParent();
    if (node == nullptr || !isTransformNode(node)) {
        return;
    }
    RawTransformGroup* parent = static_cast<RawTransformGroup*>(node);
    if (volumeWalkCallee == this) {
        // Called by the walk below (through any override): the walk calls
        // the parent next, so that a deep tree nests no calls.
        volumeWalkCallee = nullptr;
        *volumeWalkNext = parent;
        return;
    }
    const RawTransformGroup* const savedCallee = volumeWalkCallee;
    RawTransformGroup** const savedNext = volumeWalkNext;
    RawTransformGroup* next = parent;
    while (next != nullptr) {
        RawTransformGroup* current = next;
        next = nullptr;
        volumeWalkCallee = current;
        volumeWalkNext = &next;
        current->invalidateBoundingVolumes();
    }
    volumeWalkCallee = savedCallee;
    volumeWalkNext = savedNext;
}

void RawTransformGroup::addOwnBoundingVolume(int /*channel*/, BoundingSphere& /*volume*/)
{
}

BoundingVolume* RawTransformGroup::getBoundingVolume(int channel)
{
    if (!validChannel(channel)) {
        return nullptr;
    }
    const uint32_t bit = FLAG_BOUNDS_DIRTY << channel;
    if (!hasNodeFlags(bit)) {
        return &bounds_[channel];
    }
    // Post-order over the dirty part of the subtree, on a stack of its own:
    // a node's own contribution first, then its children's volumes merged
    // in child order, each child's finished before it is merged.
    struct Frame {
        RawTransformGroup* node;
        unsigned next;
    };
    const auto enter = [channel](RawTransformGroup* node) {
        BoundingSphere& volume = node->bounds_[channel];
        volume.clear();
        node->addOwnBoundingVolume(channel, volume);
    };
    std::vector<Frame> stack(1, Frame{this, 0});
    enter(this);
    while (!stack.empty()) {
        Frame& frame = stack.back();
        RawTransformGroup* self = frame.node;
        if (frame.next >= self->getNumOfChildren()) {
            self->setNodeFlagBits(bit, false);
            stack.pop_back();
            if (!stack.empty()) {
                // A child beyond the world's range (or not finite) would
                // stretch this bound over it and spoil the culling of every
                // sibling; the renderer leaves such a child out anyway.
                RawTransformGroup* parent = stack.back().node;
                if (WorldRange::contains(self->bounds_[channel]))
                    parent->bounds_[channel].merge(self->bounds_[channel], &parent->localMatrix_);
            }
            continue;
        }
        Node* node = self->getChildAt(frame.next++);
        if (node == nullptr || !isTransformNode(node)) {
            continue;
        }
        RawTransformGroup* child = static_cast<RawTransformGroup*>(node);
        if (child->hasNodeFlags(bit)) {
            enter(child);
            stack.push_back(Frame{child, 0});
        } else if (WorldRange::contains(child->bounds_[channel])) {
            self->bounds_[channel].merge(child->bounds_[channel], &self->localMatrix_);
        }
    }
    return &bounds_[channel];
}

BoundingVolume* RawTransformGroup::getWorldBoundingVolume(int channel)
{
    if (!validChannel(channel)) {
        return nullptr;
    }
    const uint32_t bit = FLAG_WORLD_BOUNDS_DIRTY << channel;
    BoundingSphere& world = worldBounds_[channel];
    if (!hasNodeFlags(bit)) {
        return &world;
    }
    // The node's own world matrix is brought up to date with its volume: a
    // clean world volume under a dirty world matrix would be missed by the
    // next world invalidation's walk.
    getWorldMatrix();
    BoundingVolume* local = getBoundingVolume(channel);
    if (local != nullptr) {
        world.copyFrom(*local);
    } else {
        world.clear();
    }
    Node* parent = getParent();
    if (parent != nullptr && isTransformNode(parent)) {
        world.transform(static_cast<RawTransformGroup*>(parent)->getWorldMatrix());
    }
    setNodeFlagBits(bit, false);
    return &world;
}

void RawTransformGroup::setInheritTransform(bool inherit)
{
    if (inherit) {
        setTransformFlags(transformFlags_ & ~TRANSFORM_FLAG_NO_INHERIT);
    } else {
        setTransformFlags(transformFlags_ | TRANSFORM_FLAG_NO_INHERIT);
    }
}

void RawTransformGroup::setTransformFlags(uint32_t flags)
{
    const bool wasKeeping = (transformFlags_ & TRANSFORM_FLAG_NO_INHERIT) != 0;
    const bool keeps = (flags & TRANSFORM_FLAG_NO_INHERIT) != 0;
    noInheritNodeCount += int(keeps) - int(wasKeeping);
    transformFlags_ = flags;
}

void RawTransformGroup::setPhysicsObject(PhysicsObject* object)
{
    if (object == physicsObject_) {
        return;
    }
    PhysicsObject* previous = physicsObject_;
    physicsObject_ = object;
    if (previous != nullptr) {
        if (physicsObjectDeleter != nullptr) {
            physicsObjectDeleter(previous);
        } else {
            Log::getInstance() << "Error: No physics object deleter; physics object of "
                               << getName() << " leaked\n";
        }
    }
}

uint32_t RawTransformGroup::getPhysicsObjectFlags() const
{
    if (physicsObject_ == nullptr || physicsObjectFlagsReader == nullptr) {
        return 0;
    }
    return physicsObjectFlagsReader(physicsObject_);
}

void RawTransformGroup::setCharacterSet(CharacterSet* set)
{
    if (set == characterSet_) {
        // The caller's extra reference is not needed twice.
        if (set != nullptr && characterSetReleaser != nullptr) {
            characterSetReleaser(set);
        }
        return;
    }
    CharacterSet* previous = characterSet_;
    characterSet_ = set;
    if (previous != nullptr && characterSetReleaser != nullptr) {
        characterSetReleaser(previous);
    }
}
