// Receives contact events between actors that asked for contact reports,
// during the fetch of a simulation step on the main thread.
#pragma once

#include "base/math/Vector3.h"

class RawTransformGroup;

class IContactReport {
public:
    // Touch flags, combinable.
    static constexpr unsigned int CONTACT_START_TOUCH = 1;
    static constexpr unsigned int CONTACT_END_TOUCH = 2;
    static constexpr unsigned int CONTACT_TOUCH = 4;
    // The pair's normal force crossed the reporting actor's threshold
    // upwards, stayed above it, or fell below it.
    static constexpr unsigned int CONTACT_START_TOUCH_FORCE_THRESHOLD = 8;
    static constexpr unsigned int CONTACT_TOUCH_FORCE_THRESHOLD = 16;
    static constexpr unsigned int CONTACT_END_TOUCH_FORCE_THRESHOLD = 32;

    virtual ~IContactReport() = default;

    // The two actors' nodes (never null: an actor whose node is gone reports
    // nothing), the touch flags and the
    // pair's summed normal and friction forces over the step.
    virtual void onContact(RawTransformGroup* node0, RawTransformGroup* node1, unsigned int flags,
                           const Vector3& normalForce, const Vector3& frictionForce) = 0;
};
