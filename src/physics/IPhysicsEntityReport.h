// Receives the shapes found by one overlap query of the physics context.
#pragma once

class RawTransformGroup;

class IPhysicsEntityReport {
public:
    virtual ~IPhysicsEntityReport() = default;

    // Called once per overlapping shape with its actor's node (null when the
    // actor names none); a body with several shapes is reported once per shape.
    virtual void onEvent(RawTransformGroup* node) = 0;
};
