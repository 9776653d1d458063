// The script functions registered for physics triggers and contact reports:
// the physics context tells this receiver of every trigger and contact
// event, and it calls the function registered for the node.
#pragma once

#include "physics/IContactReport.h"
#include "physics/ITriggerReport.h"

#include <map>
#include <string>

class RawTransformGroup;

class ScriptingPhysicsReports : public ITriggerReport, public IContactReport {
public:
    static ScriptingPhysicsReports& getInstance();

    // reference: a script table reference box taken over (released on
    // removal, refusal or when the node already has a registration). A
    // refusal is logged and gives false.
    bool addTrigger(RawTransformGroup* node, const char* functionName, int* reference);
    void removeTrigger(RawTransformGroup* node);
    // Asks the physics context to report the node's contacts above the
    // force threshold.
    bool addContactReport(RawTransformGroup* node, float threshold, const char* functionName, int* reference);
    void removeContactReport(RawTransformGroup* node);
    // Releases every registration (before the script system goes).
    void clear();

    // Calls the trigger node's function with (trigger id, other id, enter,
    // leave, stay, other shape id).
    void onTrigger(RawTransformGroup* triggerNode, RawTransformGroup* otherNode, RawTransformGroup* otherShapeNode,
                   unsigned int status) override;
    // Calls each registered node's function with (its id, the other id,
    // touch started, |normal force|, |friction force|).
    void onContact(RawTransformGroup* node0, RawTransformGroup* node1, unsigned int flags,
                   const Vector3& normalForce, const Vector3& frictionForce) override;

    bool hasTrigger(const RawTransformGroup* node) const;
    bool hasContactReport(const RawTransformGroup* node) const;

private:
    struct Callback {
        std::string functionName;
        int* reference = nullptr;
    };
    // Keyed by entity id: ids are never reused, so a deleted node's entry can
    // never be taken for a new node at the same address.
    using CallbackMap = std::map<int, Callback>;

    static bool insert(CallbackMap& map, RawTransformGroup* node, const char* functionName, int* reference);
    static void erase(CallbackMap& map, int id);
    void callContact(int id, int otherId, unsigned int flags, float normalForce, float frictionForce);

    CallbackMap triggers_;
    CallbackMap contacts_;
};
