// A box shape, given by its half extents.
#pragma once

#include "platform/physx/NxShape.h"

class NxBoxShapeDesc : public NxShapeDesc {
public:
    // Half extents along the shape's axes.
    NxVec3 dimensions;

    NxBoxShapeDesc() : NxShapeDesc(NX_SHAPE_BOX) {}
    void setToDefault() override
    {
        NxShapeDesc::setToDefault();
        dimensions.zero();
    }
    bool isValid() const override
    {
        return NxShapeDesc::isValid() && dimensions.x > 0.0f && dimensions.y > 0.0f && dimensions.z > 0.0f;
    }
};

class NxBoxShape : public NxShape {
public:
    virtual void setDimensions(const NxVec3& halfExtents) = 0;
    virtual NxVec3 getDimensions() const = 0;
};
