// Receives contact events of actor pairs that asked for them (actor contact
// report flags or scene actor-pair flags); called on the caller's thread
// inside NxScene::fetchResults.
#pragma once

#include "platform/physx/NxVec3.h"

class NxActor;

// Actor-pair flags (NxScene::setActorPairFlags, NxActor::setContactReportFlags)
// and the event bits of a contact report.
enum NxContactPairFlag {
    NX_IGNORE_PAIR = 1 << 0,
    NX_NOTIFY_ON_START_TOUCH = 1 << 1,
    NX_NOTIFY_ON_END_TOUCH = 1 << 2,
    NX_NOTIFY_ON_TOUCH = 1 << 3,
    NX_NOTIFY_ON_IMPACT = 1 << 4,
    NX_NOTIFY_ON_ROLL = 1 << 5,
    NX_NOTIFY_ON_SLIDE = 1 << 6,
    NX_NOTIFY_FORCES = 1 << 7,
    NX_NOTIFY_ON_START_TOUCH_FORCE_THRESHOLD = 1 << 8,
    NX_NOTIFY_ON_END_TOUCH_FORCE_THRESHOLD = 1 << 9,
    NX_NOTIFY_ON_TOUCH_FORCE_THRESHOLD = 1 << 10,
    NX_NOTIFY_CONTACT_MODIFICATION = 1 << 16,
    NX_NOTIFY_ALL = NX_NOTIFY_ON_START_TOUCH | NX_NOTIFY_ON_END_TOUCH | NX_NOTIFY_ON_TOUCH
};

// One touching actor pair. Forces are in newtons, averaged over the
// simulated time of the step, and are those the contacts apply to
// actors[0]: a box (actors[0]) resting on the ground shows a sumNormalForce
// of about (0, m * g, 0).
class NxContactPair {
public:
    NxActor* actors[2] = {nullptr, nullptr};
    NxVec3 sumNormalForce;
    NxVec3 sumFrictionForce;
    // True when the actor was released before the report was delivered
    // (never, in this layer: released actors leave the reports silently).
    bool isDeletedActor[2] = {false, false};
    // Number of contact points in the last substep of the step.
    unsigned int pointCount = 0;
};

class NxUserContactReport {
public:
    // events holds the NxContactPairFlag event bits that fired for the pair.
    virtual void onContactNotify(NxContactPair& pair, unsigned int events) = 0;
    virtual ~NxUserContactReport() {}
};
