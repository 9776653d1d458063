// Asked when a breakable joint exceeds its force or torque limit, during the
// fetch of a simulation step on the main thread.
#pragma once

class IJointBreakReport {
public:
    virtual ~IJointBreakReport() = default;

    // userData is the joint's user data, breakingImpulse the impulse that
    // broke it. Answer true to have the joint released, false to keep the
    // broken joint object.
    virtual bool onJointBreak(void* userData, float breakingImpulse) = 0;
};
