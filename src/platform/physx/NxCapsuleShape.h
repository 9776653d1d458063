// A capsule shape along its local y axis: height is the distance between
// the centres of its two hemispheres.
#pragma once

#include "platform/physx/NxShape.h"

class NxCapsuleShapeDesc : public NxShapeDesc {
public:
    NxReal radius = 1.0f;
    NxReal height = 1.0f;
    NxU32 flags = 0;

    NxCapsuleShapeDesc() : NxShapeDesc(NX_SHAPE_CAPSULE) {}
    void setToDefault() override
    {
        NxShapeDesc::setToDefault();
        radius = 1.0f;
        height = 1.0f;
        flags = 0;
    }
    bool isValid() const override { return NxShapeDesc::isValid() && radius > 0.0f && height >= 0.0f; }
};

class NxCapsuleShape : public NxShape {
public:
    virtual void setDimensions(NxReal radius, NxReal height) = 0;
    virtual void setRadius(NxReal radius) = 0;
    virtual NxReal getRadius() const = 0;
    virtual void setHeight(NxReal height) = 0;
    virtual NxReal getHeight() const = 0;
};
