// The scene file's triangle mesh: a MeshData reordered for the vertex cache
// and uploaded once into a static vertex and index buffer, one draw per
// material subset. The CPU copy stays for skinning and emitter meshes.
#pragma once

#include "scenegraph/geometry/Geometry.h"

class IIndexBuffer;
class IRenderDevice;
class IVertexDeclaration;

class IndexedTriangleSetGeometry : public Geometry {
public:
    // Construction option: build per-vertex tangents (materials with normal maps).
    static constexpr uint32_t OPTION_TANGENTS = 0x2;

    // Takes ownership of meshData (never null). Not registered in the entity
    // registry. Indices past the vertex count are pointed at vertex 0 and
    // subsets past the index array cut back, each with a log line. The
    // texture sets present take consecutive device slots from 0 (the device
    // reads a set only when every lower slot is filled). The mesh is reordered for the vertex cache whatever the
    // device; without a device (null) no device buffers are made and draw
    // draws nothing, which leaves a CPU-only geometry.
    IndexedTriangleSetGeometry(IRenderDevice* device, MeshData* meshData, const std::string& name,
                               uint32_t options);
    ~IndexedTriangleSetGeometry() override;

    void draw(RenderContext& context) override;
    // The one vertex buffer, whatever the sub-geometry.
    IVertexBuffer* prepare(RenderContext& context) override;

    IVertexBuffer* getVertexBuffer() const { return vertexBuffer_; }
    IIndexBuffer* getIndexBuffer() const { return indexBuffer_; }
    IVertexDeclaration* getVertexDeclaration() const { return declaration_; }
    // Whether the vertex buffer carries four floats of tangent per vertex.
    bool hasTangents() const { return hasTangents_; }
    // The texture-coordinate set the tangents were built from, -1 without tangents.
    int getTangentTexCoordSet() const { return tangentSet_; }

private:
    void createBuffers(IRenderDevice* device, uint32_t options);

    IVertexBuffer* vertexBuffer_ = nullptr;    // owned
    IVertexDeclaration* declaration_ = nullptr; // owned
    IIndexBuffer* indexBuffer_ = nullptr;      // owned
    bool hasTangents_ = false;
    int tangentSet_ = -1;
};
