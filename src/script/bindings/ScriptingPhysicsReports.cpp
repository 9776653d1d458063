// Physics trigger and contact events to script functions.
#include "script/bindings/ScriptingPhysicsReports.h"

#include "physics/PhysicsHolder.h"
#include "physics/PhysicsObject.h"
#include "physics/ScenegraphPhysicsContext.h"

#include "base/log/Log.h"
#include "scenegraph/RawTransformGroup.h"
#include "script/IScriptSystem.h"
#include "script/ScriptCallFrame.h"
#include "script/bindings/ScriptingReportUtil.h"
#include "script/ScriptEntityUtil.h"

#include <cmath>

namespace {

// Keeps one script function per entity id for triggers and one for contacts, and turns physics
// events into script calls. Registering checks the node's physics object and stores the function
// name with its reference box; an event finds the entry by id, fills a call frame and calls the
// function. Contact registrations also queue a request at the physics context, and removing one
// queues the opposite request. The maps own the boxes, so clear has to run while the script system
// still exists for them to go back to it.
float length(const Vector3& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

}  // namespace

ScriptingPhysicsReports& ScriptingPhysicsReports::getInstance()
{
    // Built on the first call and kept until the process ends. The class has no destructor of its
    // own to release references, so clear must be called before that.
    static ScriptingPhysicsReports instance;
    return instance;
}

// Shared by both add methods, which have already turned away a null node. The result is true for a
// duplicate as well: if id 7 holds onA and onB is then added, onA stays, the box of onB is
// released and the caller still gets true. To change the function, remove the old registration
// first.
bool ScriptingPhysicsReports::insert(CallbackMap& map, RawTransformGroup* node, const char* functionName,
                                     int* reference)
{
    if (map.count(node->getId())) {
        // The first registration stays.
        ScriptingReportUtil::releaseReference(reference);
        return true;
    }
    Callback& callback = map[node->getId()];
    // A null name is stored as an empty string, since a std::string must not be assigned from a
    // null pointer.
    callback.functionName = functionName ? functionName : "";
    callback.reference = reference;
    return true;
}

void ScriptingPhysicsReports::erase(CallbackMap& map, int id)
{
    CallbackMap::iterator it = map.find(id);
    if (it == map.end())
        return;
    // Released before the erase, because the box pointer lives in the entry that the erase
    // destroys.
    ScriptingReportUtil::releaseReference(it->second.reference);
    map.erase(it);
}

bool ScriptingPhysicsReports::addTrigger(RawTransformGroup* node, const char* functionName, int* reference)
{
    if (!node)
        return false;
    PhysicsObject* object = node->getPhysicsObject();
    // Tested at registration only; onTrigger relies on the map entry and does not look at the flag
    // again.
    if (!object || !(object->flags_ & PhysicsObject::FLAG_TRIGGER)) {
        Log::getInstance() << "Physics: Add trigger callback failed, object " << node->getName()
                           << " is not a physics trigger" << "\n";
        ScriptingReportUtil::releaseReference(reference);
        return false;
    }
    return insert(triggers_, node, functionName, reference);
}

void ScriptingPhysicsReports::removeTrigger(RawTransformGroup* node)
{
    // No test for a registration is needed, as erase ignores an id it does not find.
    if (node)
        erase(triggers_, node->getId());
}

bool ScriptingPhysicsReports::addContactReport(RawTransformGroup* node, float threshold, const char* functionName,
                                               int* reference)
{
    if (!node)
        return false;
    PhysicsObject* object = node->getPhysicsObject();
    if (!object || !object->isRigidBody()) {
        Log::getInstance() << "Physics: Add contact report callback failed, object " << node->getName()
                           << " is not a physics object" << "\n";
        ScriptingReportUtil::releaseReference(reference);
        return false;
    }
    // Queued before the insert and also for a node that is already registered, so a second call
    // can send a new threshold while the first function stays.
    PhysicsHolder::getPhysicsContext()->enqueueContactReport(node, true, threshold);
    return insert(contacts_, node, functionName, reference);
}

void ScriptingPhysicsReports::removeContactReport(RawTransformGroup* node)
{
    // A node without an entry queues nothing, so the context is asked to stop only for contacts
    // registered here.
    if (!node || !contacts_.count(node->getId()))
        return;
    PhysicsHolder::getPhysicsContext()->enqueueContactReport(node, false, 0.0f);
    erase(contacts_, node->getId());
}

void ScriptingPhysicsReports::clear()
{
    // Starts again from begin each time, since erase invalidates the iterator to the removed
    // entry. Only the script side is dropped: no stop request is queued for contacts, and events
    // that still arrive find no entry and are ignored.
    while (!triggers_.empty())
        erase(triggers_, triggers_.begin()->first);
    while (!contacts_.empty())
        erase(contacts_, contacts_.begin()->first);
}

bool ScriptingPhysicsReports::hasTrigger(const RawTransformGroup* node) const
{
    return node && triggers_.count(node->getId()) != 0;
}

bool ScriptingPhysicsReports::hasContactReport(const RawTransformGroup* node) const
{
    return node && contacts_.count(node->getId()) != 0;
}

void ScriptingPhysicsReports::onTrigger(RawTransformGroup* triggerNode, RawTransformGroup* otherNode,
                                        RawTransformGroup* otherShapeNode, unsigned int status)
{
    if (!triggerNode)
        return;
    CallbackMap::iterator it = triggers_.find(triggerNode->getId());
    IScriptSystem* system = IScriptSystem::getInstance();
    if (it == triggers_.end() || !system)
        return;
    ScriptCallFrame frame;
    frame.clear();
    frame.arg(0).setInt(triggerNode->getId());
    frame.arg(1).setInt(ScriptingReportUtil::getNodeId(otherNode));
    // The three bits are tested independently, so the script gets one boolean for each instead of
    // the raw status value.
    frame.arg(2).setBool((status & TRIGGER_ENTER) != 0);
    frame.arg(3).setBool((status & TRIGGER_LEAVE) != 0);
    frame.arg(4).setBool((status & TRIGGER_STAY) != 0);
    frame.arg(5).setInt(ScriptingReportUtil::getNodeId(otherShapeNode));
    // Copied: the script may remove its own registration while called.
    const Callback callback = it->second;
    system->callFunction(callback.functionName.c_str(), frame, 6, 0, callback.reference);
}

void ScriptingPhysicsReports::callContact(int id, int otherId, unsigned int flags, float normalForce,
                                          float frictionForce)
{
    CallbackMap::iterator it = contacts_.find(id);
    IScriptSystem* system = IScriptSystem::getInstance();
    // A node deleted by an earlier function of the same event is skipped.
    if (id == 0 || it == contacts_.end() || !system || !ScriptEntityUtil::findEntity(id, nullptr))
        return;
    ScriptCallFrame frame;
    frame.clear();
    frame.arg(0).setInt(id);
    frame.arg(1).setInt(otherId);
    frame.arg(2).setBool((flags & CONTACT_START_TOUCH) != 0);
    frame.arg(3).setFloat(normalForce);
    frame.arg(4).setFloat(frictionForce);
    const Callback callback = it->second;
    system->callFunction(callback.functionName.c_str(), frame, 5, 0, callback.reference);
}

void ScriptingPhysicsReports::onContact(RawTransformGroup* node0, RawTransformGroup* node1, unsigned int flags,
                                        const Vector3& normalForce, const Vector3& frictionForce)
{
    // The first function may delete either node: only ids are used after it.
    const int id0 = ScriptingReportUtil::getNodeId(node0);
    const int id1 = ScriptingReportUtil::getNodeId(node1);
    // Scripts receive magnitudes, not directions: a force of (3, 0, 4) arrives as 5. Both
    // functions get the same two numbers.
    const float normal = length(normalForce);
    const float friction = length(frictionForce);
    callContact(id0, id1, flags, normal, friction);
    // The ids are swapped so that each function sees its own node first. For nodes 12 and 30 the
    // calls are (12, 30) and then (30, 12); if the first one deletes node 30, the second finds no
    // entity and returns.
    callContact(id1, id0, flags, normal, friction);
}
