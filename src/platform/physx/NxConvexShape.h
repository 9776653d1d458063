// A convex hull shape made from a cooked NxConvexMesh.
#pragma once

#include "platform/physx/NxShape.h"

class NxConvexMesh;

class NxConvexShapeDesc : public NxShapeDesc {
public:
    // Not owned; must outlive every shape made from it.
    NxConvexMesh* meshData = nullptr;
    NxU32 meshFlags = 0;

    NxConvexShapeDesc() : NxShapeDesc(NX_SHAPE_CONVEX) {}
    void setToDefault() override
    {
        NxShapeDesc::setToDefault();
        meshData = nullptr;
        meshFlags = 0;
    }
    bool isValid() const override { return NxShapeDesc::isValid() && meshData != nullptr; }
};

class NxConvexShape : public NxShape {
public:
    virtual NxConvexMesh& getConvexMesh() = 0;
    virtual const NxConvexMesh& getConvexMesh() const = 0;
};
