// A height-field shape: sample (row r, column c) of its NxHeightField lies
// at (r * rowScale, height * heightScale, c * columnScale) in the shape's
// frame. Static actors only.
#pragma once

#include "platform/physx/NxShape.h"

class NxHeightField;

class NxHeightFieldShapeDesc : public NxShapeDesc {
public:
    // Not owned; must outlive every shape made from it.
    NxHeightField* heightField = nullptr;
    NxReal heightScale = 1.0f;
    NxReal rowScale = 1.0f;
    NxReal columnScale = 1.0f;
    NxMaterialIndex materialIndexHighBits = 0;
    NxMaterialIndex holeMaterial = 0;
    NxU32 meshFlags = 0;

    NxHeightFieldShapeDesc() : NxShapeDesc(NX_SHAPE_HEIGHTFIELD) {}
    void setToDefault() override
    {
        NxShapeDesc::setToDefault();
        heightField = nullptr;
        heightScale = 1.0f;
        rowScale = 1.0f;
        columnScale = 1.0f;
        materialIndexHighBits = 0;
        holeMaterial = 0;
        meshFlags = 0;
    }
    bool isValid() const override
    {
        return NxShapeDesc::isValid() && heightField != nullptr && heightScale > 0.0f
            && rowScale != 0.0f && columnScale != 0.0f;
    }
};

class NxHeightFieldShape : public NxShape {
public:
    virtual NxHeightField& getHeightField() const = 0;
    virtual NxReal getHeightScale() const = 0;
    virtual NxReal getRowScale() const = 0;
    virtual NxReal getColumnScale() const = 0;
    // The surface height (shape frame, y) above the point (x, z) of the
    // shape frame, on the same triangles the collision uses; 0 outside.
    virtual NxReal getHeightAtShapePoint(NxReal x, NxReal z) const = 0;
};
