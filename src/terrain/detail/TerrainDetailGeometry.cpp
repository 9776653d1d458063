// Drawing a detail cell as one indexed triangle strip.
#include "terrain/detail/TerrainDetailGeometry.h"

#include "base/io/ResourceManager.h"
#include "base/math/BoundingSphere.h"
#include "render/IRenderDevice.h"
#include "render/IVertexBuffer.h"
#include "render/RenderTypes.h"
#include "render/TextureResource.h"
#include "scenegraph/geometry/RenderContext.h"

// Holds one cell's vertices and density texture and issues its strip draw call. The index count
// starts at zero, so draw() returns at once until the owning group has filled the vertex buffer
// and set a count. When the group reuses a cell for another place it rewrites the same buffer and
// replaces the initial unit sphere through setBounds().
TerrainDetailGeometry::TerrainDetailGeometry(const std::string& name, IVertexBuffer* vertexBuffer,
                                             IIndexBuffer* indexBuffer, IVertexDeclaration* declaration,
                                             Texture* densityTexture)
    : Geometry(name, false), vertexBuffer_(vertexBuffer), indexBuffer_(indexBuffer), vertexDeclaration_(declaration),
      densityTexture_(densityTexture)
{
    addGeometryKind(GeometryKind::LOCAL_CELL);
    if (densityTexture_ != nullptr)
        densityTexture_->addRef();
    setBoundingSphere(new BoundingSphere(Vector3(0.0f, 0.0f, 0.0f), 1.0f));
}

TerrainDetailGeometry::~TerrainDetailGeometry()
{
    // The index buffer and the declaration are borrowed from the group and shared between its
    // cells, so deleting them here would break the others.
    delete vertexBuffer_;
    if (densityTexture_ != nullptr)
        ResourceManager::getInstance().release(densityTexture_);
}

void TerrainDetailGeometry::setBounds(const BoundingSphere& sphere)
{
    setBoundingSphere(new BoundingSphere(sphere));
}

IVertexBuffer* TerrainDetailGeometry::prepare(RenderContext&)
{
    return vertexBuffer_;
}

void TerrainDetailGeometry::draw(RenderContext& context)
{
    if (indexCount_ <= 0 || vertexBuffer_ == nullptr || context.device == nullptr)
        return;
    IRenderDevice& device = *context.device;
    device.setVertexStream(vertexBuffer_);
    device.setIndexBuffer(indexBuffer_);
    device.setVertexDeclaration(vertexDeclaration_);
    device.drawPrimitives(static_cast<unsigned>(indexCount_), 0, PRIM_TRIANGLE_STRIP, 0, 0);
    device.unsetVertexDeclaration();
    if (context.stats != nullptr) {
        context.stats[RenderStatIndex::VERTEX_BUFFERS] += 1;
        // A strip of n indices makes n - 2 triangles, degenerate ones included: 10 indices count
        // as 8.
        context.stats[RenderStatIndex::TRIANGLES] += static_cast<uint32_t>(indexCount_ - 2);
        context.stats[RenderStatIndex::VERTICES] += static_cast<uint32_t>(indexCount_);
    }
}
