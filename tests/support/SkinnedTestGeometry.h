// A skinned mesh of three vertices that is never drawn: what the skinning
// bookkeeping of shapes (cloning, bone deletion) needs of a geometry.
#pragma once

#include "scenegraph/geometry/Geometry.h"
#include "scenegraph/geometry/MeshData.h"

#include "base/math/BoundingSphere.h"

class SkinnedTestGeometry : public Geometry {
public:
    SkinnedTestGeometry() : Geometry("skin", false)
    {
        setVertexFormatFlags(GeometryFormat::SKINNED);
        MeshData* mesh = new MeshData();
        mesh->alloc(MeshData::BONES, 3);
        setMeshData(mesh);
        setBoundingSphere(new BoundingSphere(Vector3(), 1.0f));
    }
    void draw(RenderContext&) override {}
};
