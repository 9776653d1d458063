// An infinite plane (normal . p = d in the actor's frame), solid below;
// static actors only.
#pragma once

#include "platform/physx/NxPlane.h"
#include "platform/physx/NxShape.h"

class NxPlaneShapeDesc : public NxShapeDesc {
public:
    NxVec3 normal;
    NxReal d = 0.0f;

    NxPlaneShapeDesc() : NxShapeDesc(NX_SHAPE_PLANE), normal(0.0f, 1.0f, 0.0f) {}
    void setToDefault() override
    {
        NxShapeDesc::setToDefault();
        normal.set(0.0f, 1.0f, 0.0f);
        d = 0.0f;
    }
    bool isValid() const override { return NxShapeDesc::isValid() && normal.magnitudeSquared() > 0.0f; }
};

class NxPlaneShape : public NxShape {
public:
    virtual void setPlane(const NxVec3& normal, NxReal d) = 0;
    virtual NxPlane getPlane() const = 0;
};
