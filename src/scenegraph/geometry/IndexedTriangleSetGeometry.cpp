// The triangle-set geometry: cache order, interleaved static vertex buffer,
// index buffer and the bound, built once from the mesh.
#include "scenegraph/geometry/IndexedTriangleSetGeometry.h"

#include "base/log/Log.h"
#include "base/math/BoundingSphere.h"
#include "base/math/MeshUtil.h"
#include "render/IIndexBuffer.h"
#include "render/IRenderDevice.h"
#include "render/IVertexBuffer.h"
#include "render/IVertexDeclaration.h"
#include "render/IndexBufferDesc.h"
#include "render/VertexBufferDesc.h"
#include "render/VertexDeclarationDesc.h"
#include "scenegraph/geometry/MeshData.h"
#include "scenegraph/geometry/RenderContext.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Takes over a mesh record, repairs it, reorders it and copies it into device buffers, all in the
// constructor. The order matters: indices, subsets and bones are corrected first, then the cache
// order is set, and only then are vertices and indices uploaded, so both buffers match the CPU
// copy that draw reads its subsets from. A buffer that can't be made is logged and stays null, and
// draw skips such a mesh. Afterwards the renderer binds the stream from prepare, and draw issues
// one subset per call.
const unsigned STATIC_USAGE = 5;

// Indices past the vertex list would make the device read outside the
// vertex buffer: they are pointed at vertex 0. Subsets reaching past the
// index array are cut back to it.
void sanitize(MeshData& mesh, const std::string& name)
{
    const uint32_t vertexCount = mesh.getVertexCount();
    uint32_t bad = 0;
    for (uint32_t i = 0; i < mesh.getIndexCount(); ++i) {
        // With no vertices every index counts as bad and becomes 0, which still names no vertex;
        // createBuffers then makes no vertex buffer, so nothing is drawn.
        if (mesh.getIndex(i) >= vertexCount) {
            mesh.setIndex(i, 0);
            ++bad;
        }
    }
    if (bad > 0)
        Log::getInstance() << "Error: Mesh " << name << " has " << bad << " indices past its "
                           << vertexCount << " vertices\n";
    for (unsigned s = 0; s < mesh.getNumOfSubsets(); ++s) {
        MeshSubset& subset = mesh.getSubset(s);
        if (subset.firstIndex > mesh.getIndexCount())
            subset.firstIndex = mesh.getIndexCount();
        // firstIndex is at most the index count by now, so the subtraction can't wrap, whereas
        // firstIndex + indexCount could. With 300 indices, a subset of 60 starting at 270 is cut
        // to 30.
        if (subset.indexCount > mesh.getIndexCount() - subset.firstIndex) {
            Log::getInstance() << "Error: Mesh " << name << " subset " << s << " lies outside its indices\n";
            subset.indexCount = mesh.getIndexCount() - subset.firstIndex;
        }
        // Done for unchanged subsets too: an index pointed at vertex 0 above can widen the vertex
        // range a subset spans, and draw hands that range to the device.
        mesh.updateSubsetRange(s);
    }
}

// The skinning shader reads a vertex's bones from a palette of
// MeshData::BONE_PALETTE_SIZE matrices: an index past it reads whatever lies
// behind the palette (and a weight of 0 times that need not be 0). Such an
// influence is dropped, the vertex's other weights scaled back up to their
// old sum; a vertex left without any follows bone 0.
void clampBoneIndices(MeshData& mesh, const std::string& name)
{
    float* weights = mesh.getBoneWeights();
    uint8_t* bones = mesh.getBoneIndices();
    // A mesh without skinning has nothing to clamp.
    if (!weights || !bones)
        return;
    uint32_t vertices = 0;
    unsigned largest = 0;
    for (uint32_t v = 0; v < mesh.getVertexCount(); ++v) {
        float* w = weights + size_t(v) * 4;
        uint8_t* b = bones + size_t(v) * 4;
        float sum = 0.0f, kept = 0.0f;
        bool clamped = false;
        for (int k = 0; k < 4; ++k) {
            sum += w[k];
            // The index alone decides, so a slot past the palette is reset even when its weight is
            // already 0.
            if (b[k] < MeshData::BONE_PALETTE_SIZE) {
                kept += w[k];
                continue;
            }
            largest = std::max<unsigned>(largest, b[k]);
            b[k] = 0;
            w[k] = 0.0f;
            clamped = true;
        }
        if (!clamped)
            continue;
        ++vertices;
        // Weights 0.5, 0.3 and 0.2 with the third bone dropped give sum 1 and kept 0.8, so the
        // others grow by 1.25 to 0.625 and 0.375. The finite test catches a kept weight so small
        // that the quotient overflows, as well as NaN weights.
        if (kept != 0.0f && std::isfinite(sum / kept)) {
            for (int k = 0; k < 4; ++k)
                w[k] *= sum / kept;
        } else if (sum != 0.0f) {
            // Nothing usable was kept, so the first slot carries the whole old sum.
            w[0] = sum;
        }
    }
    if (vertices > 0)
        Log::getInstance() << "Error: Mesh " << name << " has " << vertices << " vertices on bones past the "
                           << MeshData::BONE_PALETTE_SIZE << " of the bone palette (up to bone " << largest
                           << "); those bones are dropped\n";
}

}  // namespace

// meshData must not be null, and this object owns it from here on. A null device skips the buffers
// but still yields the repaired mesh, the bound and the format flags; draw then does nothing.
IndexedTriangleSetGeometry::IndexedTriangleSetGeometry(IRenderDevice* device, MeshData* meshData,
                                                       const std::string& name, uint32_t options)
    : Geometry(name, false)
{
    addGeometryKind(GeometryKind::INDEXED_TRIANGLE_SET);
    // Must precede createBuffers, which reads the mesh through getMeshData().
    setMeshData(meshData);
    MeshData& mesh = *meshData;

    // Only logged: construction goes on, and the empty cases are handled where the buffers are
    // made.
    if (mesh.getVertexCount() == 0 || mesh.getIndexCount() == 0)
        Log::getInstance() << "Error: Mesh with zero triangles\n";
    sanitize(mesh, name);
    clampBoneIndices(mesh, name);
    mesh.optimizeVertexCache();

    if (device) {
        createBuffers(device, options);
        if (mesh.getIndexCount() > 0) {
            IndexBufferDesc desc;
            desc.data = mesh.getIndexData();
            desc.size = mesh.getIndexCount() * (mesh.uses32BitIndices() ? 4u : 2u);
            desc.usage = STATIC_USAGE;
            desc.use32BitIndices = mesh.uses32BitIndices() ? 1 : 0;
            indexBuffer_ = device->createIndexBuffer(desc);
            if (!indexBuffer_)
                Log::getInstance() << "Error: Can't create the index buffer of mesh " << name << "\n";
        }
    }

    std::vector<Vector3> points(mesh.getVertexCount());
    const float* positions = mesh.getPositions();
    for (uint32_t v = 0; v < mesh.getVertexCount(); ++v)
        points[v] = Vector3(positions[v * 3], positions[v * 3 + 1], positions[v * 3 + 2]);
    // Built from the whole vertex list, so vertices that no index uses also enlarge the bound.
    setBoundingSphere(BoundingSphere::fromPoints(points.data(), int(points.size())));

    uint32_t format = 0;
    if (mesh.hasFlags(MeshData::COLORS))
        format |= GeometryFormat::COLORS;
    if (mesh.hasFlags(MeshData::BONES))
        format |= GeometryFormat::SKINNED;
    setVertexFormatFlags(format);
}

// Frees the device objects only; the base destructor, which runs afterwards, deletes the mesh
// record and the bound.
IndexedTriangleSetGeometry::~IndexedTriangleSetGeometry()
{
    delete indexBuffer_;
    delete vertexBuffer_;
    delete declaration_;
}

// Each early return leaves vertexBuffer_ unset, which is what keeps draw from using a half-built
// mesh.
void IndexedTriangleSetGeometry::createBuffers(IRenderDevice* device, uint32_t options)
{
    const MeshData& mesh = *getMeshData();
    const uint32_t vertexCount = mesh.getVertexCount();
    if (vertexCount == 0)
        return;

    // The device reads a texture set only when every lower slot is filled,
    // so the sets present go to consecutive slots from 0 in their order.
    int sets[4];
    int setCount = 0;
    // A mesh with sets 0 and 2 gets sets[0] = 0 and sets[1] = 2, so its set 2 is read from slot 1.
    for (int set = 0; set < 4; ++set) {
        if (mesh.getTexCoords(set))
            sets[setCount++] = set;
    }

    // Tangents are derived from normals and texture coordinates, so the option is ignored when
    // either is absent.
    hasTangents_ = (options & OPTION_TANGENTS) && mesh.getNormals() && setCount > 0;
    std::vector<float> tangents;
    if (hasTangents_) {
        // This is the mesh's set number, not the device slot: if set 1 is the lowest present,
        // tangentSet_ is 1 although its data goes to slot 0.
        tangentSet_ = sets[0];
        tangents.assign(size_t(vertexCount) * 4, 0.0f);
        const int triangles = int(mesh.getTriangleCount());
        int skipped = mesh.uses32BitIndices()
                          ? MeshUtil::computeTangents32(int(vertexCount), mesh.getPositions(), mesh.getNormals(),
                                                        mesh.getTexCoords(tangentSet_), triangles,
                                                        mesh.getIndices32(), tangents.data())
                          : MeshUtil::computeTangents16(int(vertexCount), mesh.getPositions(), mesh.getNormals(),
                                                        mesh.getTexCoords(tangentSet_), triangles,
                                                        mesh.getIndices16(), tangents.data());
        if (skipped > 0)
            Log::getInstance() << "Error: " << skipped << " triangles of mesh " << getName()
                               << " skipped by the tangent generator\n";
    }

    const bool bones = mesh.getBoneWeights() != nullptr;
    VertexDeclarationDesc desc;
    desc.position.type = VET_FLOAT3;
    if (bones) {
        desc.blendWeights.type = VET_FLOAT4;
        desc.blendIndices.type = VET_UBYTE4;
    }
    if (mesh.getNormals())
        desc.normal.type = VET_FLOAT3;
    if (mesh.getColors())
        desc.color.type = VET_FLOAT3;
    for (int k = 0; k < setCount; ++k)
        desc.texCoord[k].type = VET_FLOAT2;
    if (hasTangents_)
        desc.tangent.type = VET_FLOAT4;
    declaration_ = device->createVertexDeclaration(desc);
    if (!declaration_) {
        Log::getInstance() << "Error: Can't create the vertex declaration of mesh " << getName() << "\n";
        return;
    }

    // Byte layout in the device's element order: position, weights, normal,
    // colour, bone indices, texture sets, tangent.
    const unsigned stride = unsigned(declaration_->getStride(0));
    // Position, normal, one texture set and tangent make 12 + 12 + 8 + 16 = 48 bytes; bones add
    // 20. If the device packs vertices differently, the copy below would put attributes at the
    // wrong offsets, so no buffer is made.
    const unsigned expected = 12 + (bones ? 16 + 4 : 0) + (mesh.getNormals() ? 12 : 0) +
                              (mesh.getColors() ? 12 : 0) + 8 * unsigned(setCount) + (hasTangents_ ? 16 : 0);
    if (stride != expected) {
        Log::getInstance() << "Error: Mesh " << getName() << " vertex layout of " << stride
                           << " bytes, expected " << expected << "\n";
        return;
    }
    std::vector<uint8_t> data(size_t(vertexCount) * stride);
    for (uint32_t v = 0; v < vertexCount; ++v) {
        uint8_t* out = &data[size_t(v) * stride];
        // put moves the write position on, so the order of the calls below is the vertex layout
        // and must agree with the device's element order.
        auto put = [&out](const void* source, size_t bytes) {
            std::memcpy(out, source, bytes);
            out += bytes;
        };
        put(mesh.getPositions() + size_t(v) * 3, 12);
        if (bones)
            put(mesh.getBoneWeights() + size_t(v) * 4, 16);
        if (mesh.getNormals())
            put(mesh.getNormals() + size_t(v) * 3, 12);
        if (mesh.getColors())
            put(mesh.getColors() + size_t(v) * 3, 12);
        // The bone indices follow the colour instead of sitting next to their weights.
        if (bones)
            put(mesh.getBoneIndices() + size_t(v) * 4, 4);
        for (int k = 0; k < setCount; ++k)
            put(mesh.getTexCoords(sets[k]) + size_t(v) * 2, 8);
        if (hasTangents_)
            put(&tangents[size_t(v) * 4], 16);
    }

    VertexBufferDesc bufferDesc;
    bufferDesc.data = data.data();
    bufferDesc.size = unsigned(data.size());
    bufferDesc.usage = STATIC_USAGE;
    vertexBuffer_ = device->createVertexBuffer(bufferDesc);
    if (!vertexBuffer_)
        Log::getInstance() << "Error: Can't create the vertex buffer of mesh " << getName() << "\n";
}

void IndexedTriangleSetGeometry::draw(RenderContext& context)
{
    const MeshData* mesh = getMeshData();
    // The sign is tested first, as the cast would turn a negative number into a large unsigned
    // one.
    if (context.subGeometry < 0 || unsigned(context.subGeometry) >= mesh->getNumOfSubsets())
        return;
    if (!context.device || !indexBuffer_ || !vertexBuffer_ || !declaration_)
        return;
    const MeshSubset& subset = mesh->getSubset(unsigned(context.subGeometry));
    IRenderDevice& device = *context.device;
    device.setIndexBuffer(indexBuffer_);
    device.setVertexDeclaration(declaration_);
    // The device is given the number of indices, not of triangles; countDraw gets both, so 36
    // indices are counted as 12 triangles.
    device.drawPrimitives(subset.indexCount, subset.firstIndex, PRIM_TRIANGLE_LIST, subset.firstVertex,
                          subset.vertexCount);
    context.countDraw(subset.indexCount / 3, subset.indexCount);
}

// draw sets only the index buffer and the declaration, so this stream has to be bound before it.
// Null when the buffer could not be made, in which case draw returns early.
IVertexBuffer* IndexedTriangleSetGeometry::prepare(RenderContext&)
{
    return vertexBuffer_;
}
