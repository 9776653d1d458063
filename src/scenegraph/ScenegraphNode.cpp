// Node flags, listener lists and the scene-graph event ids.
#include "scenegraph/ScenegraphNode.h"

#include "base/util/ActionListener.h"
#include "base/util/EventIdUtil.h"

#include <algorithm>

// Keeps three listener lists per node, for rendering, local and world transform changes, and tells
// each list through one shared loop. Every kind of event has its own id, drawn once at static
// initialisation and shared by all nodes. Listeners are told in the order they were added.
const int ScenegraphNode::renderEventId = ScenegraphNode::initRenderEventId();
const int ScenegraphNode::localTransformEventId = ScenegraphNode::initLocalTransformEventId();
const int ScenegraphNode::worldTransformEventId = ScenegraphNode::initWorldTransformEventId();

int ScenegraphNode::initRenderEventId()
{
    return EventIdUtil::newEventId();
}

int ScenegraphNode::initLocalTransformEventId()
{
    return EventIdUtil::newEventId();
}

int ScenegraphNode::initWorldTransformEventId()
{
    return EventIdUtil::newEventId();
}

namespace {

// Removes one entry at most: a listener added twice needs two removals, and an unknown one is
// ignored. The others keep their order.
void eraseFirst(std::vector<ActionListener*>& list, ActionListener* listener)
{
    auto it = std::find(list.begin(), list.end(), listener);
    if (it != list.end()) {
        list.erase(it);
    }
}

// The pointer only carries the number and must not be dereferenced; widening to uintptr_t first
// makes the integer pointer-sized before the cast.
void* argPointer(uint32_t arg)
{
    return reinterpret_cast<void*>(static_cast<uintptr_t>(arg));
}

} // namespace

ScenegraphNode::ScenegraphNode(const std::string& name)
    : Node(name)
{
    addKindBits(EntityKind::SCENEGRAPH_NODE);
    setOwnsChildren(true);
}

// Only the user attributes are deleted here; the listeners are left to whoever registered them.
ScenegraphNode::~ScenegraphNode()
{
    userAttributes_.deleteAll();
}

const char* ScenegraphNode::getClassName() const
{
    return "ScenegraphNode";
}

void ScenegraphNode::addRenderListener(ActionListener* listener)
{
    renderListeners_.push_back(listener);
}

void ScenegraphNode::removeRenderListener(ActionListener* listener)
{
    eraseFirst(renderListeners_, listener);
}

void ScenegraphNode::addLocalTransformListener(ActionListener* listener)
{
    localTransformListeners_.push_back(listener);
}

void ScenegraphNode::removeLocalTransformListener(ActionListener* listener)
{
    eraseFirst(localTransformListeners_, listener);
}

void ScenegraphNode::addWorldTransformListener(ActionListener* listener)
{
    worldTransformListeners_.push_back(listener);
}

void ScenegraphNode::removeWorldTransformListener(ActionListener* listener)
{
    eraseFirst(worldTransformListeners_, listener);
}

// The camera travels as the second argument and the first is null; the transform events do it the
// other way round.
void ScenegraphNode::notifyRendered(PassCamera* camera)
{
    notifyList(renderListeners_, renderEventId, nullptr, camera);
}

void ScenegraphNode::notifyLocalTransformChanged(uint32_t arg)
{
    notifyList(localTransformListeners_, localTransformEventId, argPointer(arg), nullptr);
}

void ScenegraphNode::notifyWorldTransformChanged(uint32_t arg)
{
    notifyList(worldTransformListeners_, worldTransformEventId, argPointer(arg), nullptr);
}

void ScenegraphNode::notifyList(const std::vector<ActionListener*>& list, int eventId, void* arg1,
                                void* arg2)
{
    // By index with the length re-read each step: a listener may add to the
    // list (or remove itself) while it is being told.
    for (size_t i = 0; i < list.size(); ++i) {
        // The node and event id go along, so one listener can serve several nodes and lists. The
        // loop reads the list again after each call, so a listener must not delete the node.
        list[i]->onAction(this, eventId, arg1, arg2);
    }
}
