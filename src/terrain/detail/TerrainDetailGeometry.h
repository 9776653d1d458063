// The geometry of one terrain detail cell: a copy of the terrain surface
// under the cell in its own vertex buffer, drawn with the group's shared
// strip indices, and the cell's density texture for the layer's shader.
#pragma once

#include "scenegraph/geometry/Geometry.h"

class IIndexBuffer;
class IVertexDeclaration;
class Texture;

class TerrainDetailGeometry : public Geometry {
public:
    // 28 bytes: position, normal (3 floats each), u, v (signed 16-bit,
    // 32767 = 1).
    static constexpr unsigned VERTEX_BYTES = 28;

    // Takes over vertexBuffer; the index buffer and declaration stay the
    // group's; densityTexture may be null, else one reference is taken.
    TerrainDetailGeometry(const std::string& name, IVertexBuffer* vertexBuffer, IIndexBuffer* indexBuffer,
                          IVertexDeclaration* declaration, Texture* densityTexture);
    // Deletes the vertex buffer and releases the texture.
    ~TerrainDetailGeometry() override;

    void draw(RenderContext& context) override;
    IVertexBuffer* prepare(RenderContext& context) override;

    IVertexBuffer* getVertexBuffer() const { return vertexBuffer_; }
    Texture* getDensityTexture() const { return densityTexture_; }
    int getIndexCount() const { return indexCount_; }
    void setIndexCount(int count) { indexCount_ = count; }
    void setBounds(const BoundingSphere& sphere);

private:
    IVertexBuffer* vertexBuffer_;             // owned
    IIndexBuffer* indexBuffer_;               // the group's
    IVertexDeclaration* vertexDeclaration_;   // the group's
    Texture* densityTexture_;                 // one reference held, or null
    int indexCount_ = 0;
};
