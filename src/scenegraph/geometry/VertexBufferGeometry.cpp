// Vertex-buffer geometry: unindexed draws of ready device buffers.
#include "scenegraph/geometry/VertexBufferGeometry.h"

#include "render/IRenderDevice.h"
#include "render/IVertexBuffer.h"
#include "render/IVertexDeclaration.h"
#include "scenegraph/geometry/RenderContext.h"

// Keeps sub-geometries in four parallel lists, where one index names the primitive type, vertex
// count, buffer and declaration of the same entry. addSubGeometry fills them and takes ownership,
// prepare and draw pick the entry by the context's subGeometry, and clearSubGeometries, also run
// by the destructor, releases everything.
VertexBufferGeometry::VertexBufferGeometry(const std::string& name) : Geometry(name, true) {}

VertexBufferGeometry::~VertexBufferGeometry()
{
    clearSubGeometries();
}

unsigned VertexBufferGeometry::verticesPerPrimitive(int primitiveType)
{
    switch (primitiveType) {
    case PRIM_TRIANGLE_LIST:
        return 3;
    case PRIM_LINE_LIST:
        return 2;
    default:
        // Strips land here too, so a 41-vertex line strip is counted as 41 primitives.
        return 1;
    }
}

void VertexBufferGeometry::draw(RenderContext& context)
{
    if (context.subGeometry < 0 || unsigned(context.subGeometry) >= vertexBuffers_.size() || !context.device)
        return;
    const unsigned i = unsigned(context.subGeometry);
    IRenderDevice& device = *context.device;
    // Clears any index buffer left by an earlier draw. The vertex buffer is not set here; prepare
    // returns it for the same index.
    device.setIndexBuffer(nullptr);
    device.setVertexDeclaration(declarations_[i]);
    device.drawPrimitives(vertexCounts_[i], 0, primitiveTypes_[i], 0, 0);
    context.countDraw(vertexCounts_[i] / verticesPerPrimitive(primitiveTypes_[i]), vertexCounts_[i]);
}

IVertexBuffer* VertexBufferGeometry::prepare(RenderContext& context)
{
    if (context.subGeometry < 0 || unsigned(context.subGeometry) >= vertexBuffers_.size())
        return nullptr;
    return vertexBuffers_[unsigned(context.subGeometry)];
}

void VertexBufferGeometry::addSubGeometry(int primitiveType, unsigned vertexCount, IVertexBuffer* buffer,
                                          IVertexDeclaration* declaration)
{
    // All four lists must grow together, or the shared index breaks.
    primitiveTypes_.push_back(primitiveType);
    vertexCounts_.push_back(vertexCount);
    vertexBuffers_.push_back(buffer);
    declarations_.push_back(declaration);
}

void VertexBufferGeometry::clearSubGeometries()
{
    // Each pointer is deleted once per entry, so no buffer or declaration may be added twice.
    for (IVertexBuffer* buffer : vertexBuffers_)
        delete buffer;
    for (IVertexDeclaration* declaration : declarations_)
        delete declaration;
    primitiveTypes_.clear();
    vertexCounts_.clear();
    vertexBuffers_.clear();
    declarations_.clear();
}
