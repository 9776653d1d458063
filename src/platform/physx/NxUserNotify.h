// Receives joint breaks and sleep/wake changes; called on the caller's
// thread inside NxScene::fetchResults.
#pragma once

#include "platform/physx/NxTypes.h"

class NxActor;
class NxJoint;

class NxUserNotify {
public:
    // breakingImpulse: the impulse (force times substep) that broke the joint.
    // Answer true to have the scene release the joint right after the call
    // (the reference is dead afterwards); false keeps it, in the broken state.
    virtual bool onJointBreak(NxReal breakingImpulse, NxJoint& brokenJoint) = 0;
    virtual void onWake(NxActor** actors, NxU32 count) = 0;
    virtual void onSleep(NxActor** actors, NxU32 count) = 0;
    virtual ~NxUserNotify() {}
};
