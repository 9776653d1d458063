// A triangle mesh shape made from a cooked NxTriangleMesh; static actors only.
#pragma once

#include "platform/physx/NxShape.h"

class NxTriangleMesh;

class NxTriangleMeshShapeDesc : public NxShapeDesc {
public:
    // Not owned; must outlive every shape made from it.
    NxTriangleMesh* meshData = nullptr;
    NxU32 meshFlags = 0;

    NxTriangleMeshShapeDesc() : NxShapeDesc(NX_SHAPE_MESH) {}
    void setToDefault() override
    {
        NxShapeDesc::setToDefault();
        meshData = nullptr;
        meshFlags = 0;
    }
    bool isValid() const override { return NxShapeDesc::isValid() && meshData != nullptr; }
};

class NxTriangleMeshShape : public NxShape {
public:
    virtual NxTriangleMesh& getTriangleMesh() = 0;
    virtual const NxTriangleMesh& getTriangleMesh() const = 0;
};
