// A sphere shape centred on its local pose.
#pragma once

#include "platform/physx/NxShape.h"

// Adds a radius to the shared descriptor and shape interface; a descriptor is valid only if the
// shared fields pass and the radius is above zero, which also refuses NaN.
class NxSphereShapeDesc : public NxShapeDesc {
public:
    NxReal radius = 1.0f;

    NxSphereShapeDesc() : NxShapeDesc(NX_SHAPE_SPHERE) {}
    void setToDefault() override
    {
        NxShapeDesc::setToDefault();
        radius = 1.0f;
    }
    bool isValid() const override { return NxShapeDesc::isValid() && radius > 0.0f; }
};

class NxSphereShape : public NxShape {
public:
    virtual void setRadius(NxReal radius) = 0;
    virtual NxReal getRadius() const = 0;
};
