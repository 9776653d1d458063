// Foliage cell buffers and drawing.
#include "terrain/foliage/FoliageCellGeometry.h"

#include "terrain/foliage/VertexBufferPool.h"

#include "base/math/BoundingSphere.h"
#include "render/IRenderDevice.h"
#include "render/IVertexBuffer.h"
#include "render/RenderTypes.h"
#include "render/VertexBufferDesc.h"
#include "scenegraph/geometry/RenderContext.h"

// Draws one foliage cell from a vertex buffer taken from a shared pool, or owned outright when
// there is no pool. The caller acquires the buffer before filling it, sets the index count to
// match, and releases the buffer when the cell is hidden; draw does nothing unless buffer, count
// and device are all there. The index buffer and declaration are borrowed and must stay alive for
// as long as the cell is drawn.
FoliageCellGeometry::FoliageCellGeometry(const std::string& name, VertexBufferPool* pool, unsigned vertexBytes,
                                         IIndexBuffer* indexBuffer, IVertexDeclaration* declaration)
    : Geometry(name, false), vertexBytes_(vertexBytes), pool_(pool), indexBuffer_(indexBuffer),
      declaration_(declaration)
{
    addGeometryKind(GeometryKind::LOCAL_CELL);
    if (pool_ != nullptr)
        pool_->addRef();
    setBoundingSphere(new BoundingSphere(Vector3(0.0f, 0.0f, 0.0f), 1.0f));
}

FoliageCellGeometry::~FoliageCellGeometry()
{
    if (pool_ != nullptr) {
        // The buffer goes back while this object's reference still keeps the pool alive; releasing
        // first could destroy the pool.
        pool_->giveBack(vertexBuffer_);
        pool_->release();
    } else {
        delete vertexBuffer_;
    }
}

void FoliageCellGeometry::setBounds(const BoundingSphere& sphere)
{
    setBoundingSphere(new BoundingSphere(sphere));
}

void FoliageCellGeometry::acquireVertexBuffer(IRenderDevice* device)
{
    if (vertexBuffer_ != nullptr)
        return;
    if (pool_ != nullptr) {
        vertexBuffer_ = pool_->acquire(vertexBytes_, device);
        return;
    }
    if (device == nullptr)
        return;
    VertexBufferDesc desc;
    desc.size = vertexBytes_;
    desc.usage = 5;
    vertexBuffer_ = device->createVertexBuffer(desc);
}

void FoliageCellGeometry::releaseVertexBuffer()
{
    // Without a pool the buffer is kept, so the next acquire finds it and creates nothing.
    if (vertexBuffer_ == nullptr || pool_ == nullptr)
        return;
    pool_->giveBack(vertexBuffer_);
    vertexBuffer_ = nullptr;
}

IVertexBuffer* FoliageCellGeometry::prepare(RenderContext&)
{
    return vertexBuffer_;
}

void FoliageCellGeometry::draw(RenderContext& context)
{
    if (vertexBuffer_ == nullptr || indexCount_ <= 0 || context.device == nullptr)
        return;
    IRenderDevice& device = *context.device;
    device.setVertexStream(vertexBuffer_);
    device.setIndexBuffer(indexBuffer_);
    device.setVertexDeclaration(declaration_);
    device.drawPrimitives(static_cast<unsigned>(indexCount_), 0, PRIM_TRIANGLE_LIST, 0, 0);
    device.unsetVertexDeclaration();
    if (context.stats != nullptr) {
        context.stats[RenderStatIndex::VERTEX_BUFFERS] += 1;
        // Each plant has 36 indices and counts as 12 triangles; the vertex figure counts indices,
        // not distinct vertices.
        context.stats[RenderStatIndex::TRIANGLES] += static_cast<uint32_t>(indexCount_ / 3);
        context.stats[RenderStatIndex::VERTICES] += static_cast<uint32_t>(indexCount_);
    }
}
