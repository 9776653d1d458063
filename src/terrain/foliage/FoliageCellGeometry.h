// The geometry of one foliage cell: three crossed quads per plant in a
// vertex buffer that the cell holds only while built (taken from and given
// back to the layer's pool), drawn with the group's shared indices.
#pragma once

#include "scenegraph/geometry/Geometry.h"

class IIndexBuffer;
class IRenderDevice;
class IVertexDeclaration;
class VertexBufferPool;

class FoliageCellGeometry : public Geometry {
public:
    // Position (3 floats), normal (3 signed bytes, 127 = 1.0, and one of
    // padding), u, v (2 floats: the shared templates sample a plain
    // material's base map with them as they come).
    static constexpr unsigned VERTEX_BYTES = 24;
    // Three quads of four vertices per plant spot.
    static constexpr unsigned BYTES_PER_SPOT = 12 * VERTEX_BYTES;

    // pool may be null (one reference taken otherwise); the index buffer
    // and declaration stay the group's.
    FoliageCellGeometry(const std::string& name, VertexBufferPool* pool, unsigned vertexBytes,
                        IIndexBuffer* indexBuffer, IVertexDeclaration* declaration);
    // Gives the buffer back (deleting it without a pool), drops the pool.
    ~FoliageCellGeometry() override;

    void draw(RenderContext& context) override;
    IVertexBuffer* prepare(RenderContext& context) override;

    // Nothing when the cell already holds a buffer; else one from the pool
    // or, without a pool, a new static buffer of vertexBytes.
    void acquireVertexBuffer(IRenderDevice* device);
    // With a pool the buffer goes back (a buffer smaller than the pool's
    // size is deleted); without one it stays with the cell.
    void releaseVertexBuffer();

    IVertexBuffer* getVertexBuffer() const { return vertexBuffer_; }
    VertexBufferPool* getPool() const { return pool_; }
    unsigned getVertexBytes() const { return vertexBytes_; }
    int getIndexCount() const { return indexCount_; }
    void setIndexCount(int count) { indexCount_ = count; }
    void setBounds(const BoundingSphere& sphere);

private:
    unsigned vertexBytes_;
    VertexBufferPool* pool_;                // one reference held, or null
    IVertexBuffer* vertexBuffer_ = nullptr; // owned while held
    IIndexBuffer* indexBuffer_;             // the group's
    IVertexDeclaration* declaration_;       // the group's
    int indexCount_ = 0;
};
