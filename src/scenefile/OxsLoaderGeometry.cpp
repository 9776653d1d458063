// The geometry definitions of the Shapes section: face sets, triangulated
// and welded into a mesh, and ready triangle sets. Each becomes a prototype
// shape that node elements instantiate.
#include "scenefile/OxsLoader.h"

#include "base/log/Log.h"
#include "base/util/StringUtil.h"
#include "base/util/XmlAttributes.h"
#include "render/Material.h"
#include "render/MaterialManager.h"
#include "scenegraph/Shape.h"
#include "scenegraph/geometry/IndexedTriangleSetGeometry.h"
#include "scenegraph/geometry/MeshData.h"
#include "scenegraph/geometry/MeshWeld.h"
#include "scenefile/OxsAttributeUtil.h"
#include "scenefile/OxsLoaderBuilders.h"

#include <cstdlib>
#include <cstring>

namespace {

// More vertices than any scene mesh has; a larger count is taken as a
// broken file rather than allocated.
const uint32_t MAX_TRIANGLE_SET_VERTICES = 1u << 24;
const uint32_t MAX_TRIANGLE_SET_INDICES = 3u << 24;

uint32_t readCount(const char* text)
{
    return static_cast<uint32_t>(std::strtoul(text, nullptr, 10));
}

void normalizeWeights(float* weights)
{
    float sum = weights[0] + weights[1] + weights[2] + weights[3];
    if (sum > 0.0f) {
        for (int i = 0; i < 4; ++i)
            weights[i] /= sum;
    }
}

void readBoneIndices(const char* text, uint8_t* out)
{
    unsigned int values[4] = {0, 0, 0, 0};
    if (text)
        StringUtil::parseUInts(text, values, 4);
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(values[i] & 0xff);
}

IRenderDevice* meshDevice()
{
    return MaterialManager::getInstance().getRenderDevice();
}

} // namespace

// --- IndexedFaceSet ---

void OxsLoader::startFaceSet(OxsLoader& loader, const char** attributes)
{
    loader.faceSet_.reset(new FaceSetBuilder());
    if (const char* name = XmlAttributes::find("name", attributes))
        loader.faceSet_->name = name;
}

void OxsLoader::startFaceSetVertex(OxsLoader& loader, const char** attributes)
{
    const char* text = XmlAttributes::find("c", attributes);
    if (!loader.faceSet_ || !text)
        return;
    std::array<float, 3> position = {0.0f, 0.0f, 0.0f};
    const char* p = text;
    for (int i = 0; i < 3; ++i) {
        p = StringUtil::parseFloat(p, position[i]);
        if (*p != '\0')
            ++p; // the one separator after each value
    }
    loader.faceSet_->positions.push_back(position);
}

void OxsLoader::startFaces(OxsLoader& loader, const char** attributes)
{
    if (!loader.faceSet_)
        return;
    if (const char* list = XmlAttributes::find("shaderlist", attributes))
        loader.faceSet_->shaderList = list;
}

void OxsLoader::startFace(OxsLoader& loader, const char** attributes)
{
    if (!loader.faceSet_)
        return;
    FaceSetBuilder& builder = *loader.faceSet_;

    unsigned int corners[4] = {0, 0, 0, 0};
    const char* vi = XmlAttributes::find("vi", attributes);
    const int n = vi ? StringUtil::parseUInts(vi, corners, 4) : 0;

    // Each per-corner list applies only when it has a value for every corner.
    float t0[9], t1[9], colors[12], normals[12];
    const char* text;
    const bool hasT0 = (text = XmlAttributes::find("t0", attributes)) && StringUtil::parseFloats(text, t0, 9) == 2 * n;
    const bool hasT1 = (text = XmlAttributes::find("t1", attributes)) && StringUtil::parseFloats(text, t1, 9) == 2 * n;
    const bool hasColors =
        (text = XmlAttributes::find("c", attributes)) && StringUtil::parseFloats(text, colors, 12) == 3 * n;
    const bool hasNormals =
        (text = XmlAttributes::find("n", attributes)) && StringUtil::parseFloats(text, normals, 12) == 3 * n;
    const bool skinned = !builder.skinWeights.empty();
    if (hasT0)
        builder.weld.flags |= MeshData::texCoordFlag(0);
    if (hasT1)
        builder.weld.flags |= MeshData::texCoordFlag(1);
    if (hasColors)
        builder.weld.flags |= MeshData::COLORS;
    if (hasNormals)
        builder.weld.flags |= MeshData::NORMALS;
    if (skinned)
        builder.weld.flags |= MeshData::BONES;
    if (n < 3)
        return;

    if (builder.broken)
        return;
    for (int i = 0; i < n; ++i) {
        if (corners[i] >= builder.positions.size()) {
            // Drawing the other faces would show a mesh with a hole, and
            // pointing the corner elsewhere a wrong one: the set is dropped.
            Log::getInstance() << "Error: vertex index " << corners[i] << " out of range in face set '" << builder.name
                               << "', geometry dropped.\n";
            builder.broken = true;
            builder.weld = WeldData();
            return;
        }
    }
    const char* ciText = XmlAttributes::find("ci", attributes);
    const uint32_t subsetId = ciText ? static_cast<uint32_t>(std::strtoul(ciText, nullptr, 10)) : 0;

    for (int k = 0; k + 2 < n; ++k) {
        const int fan[3] = {0, k + 1, k + 2};
        WeldTriangle triangle;
        triangle.subsetId = subsetId;
        for (int j = 0; j < 3; ++j) {
            const int c = fan[j];
            const unsigned int index = corners[c];
            WeldVertex vertex;
            std::copy(builder.positions[index].begin(), builder.positions[index].end(), vertex.position);
            if (hasT0)
                std::copy(t0 + 2 * c, t0 + 2 * c + 2, vertex.texCoords[0]);
            if (hasT1)
                std::copy(t1 + 2 * c, t1 + 2 * c + 2, vertex.texCoords[1]);
            if (hasColors)
                std::copy(colors + 3 * c, colors + 3 * c + 3, vertex.color);
            if (hasNormals)
                std::copy(normals + 3 * c, normals + 3 * c + 3, vertex.normal);
            if (skinned && index < builder.skinWeights.size()) {
                std::copy(builder.skinWeights[index].begin(), builder.skinWeights[index].end(), vertex.boneWeights);
                std::copy(builder.boneIndices[index].begin(), builder.boneIndices[index].end(), vertex.boneIndices);
            }
            triangle.vertices[j] = static_cast<uint32_t>(builder.weld.vertices.size());
            builder.weld.vertices.push_back(vertex);
        }
        builder.weld.triangles.push_back(triangle);
    }
}

void OxsLoader::startSkinWeight(OxsLoader& loader, const char** attributes)
{
    const char* w = XmlAttributes::find("w", attributes);
    const char* bi = XmlAttributes::find("bi", attributes);
    if (!loader.faceSet_ || !w || !bi)
        return;
    std::vector<float> values;
    StringUtil::parseFloatList(w, values);
    std::array<float, 4> weights = {0.0f, 0.0f, 0.0f, 0.0f};
    for (size_t i = 0; i < 4 && i < values.size(); ++i)
        weights[i] = values[i];
    normalizeWeights(weights.data());
    std::array<uint8_t, 4> bones;
    readBoneIndices(bi, bones.data());
    loader.faceSet_->skinWeights.push_back(weights);
    loader.faceSet_->boneIndices.push_back(bones);
}

void OxsLoader::endFaceSet(OxsLoader& loader)
{
    if (!loader.faceSet_)
        return;
    std::unique_ptr<FaceSetBuilder> builder = std::move(loader.faceSet_);
    // Shape elements naming a dropped set stay plain transform groups.
    if (builder->broken)
        return;
    Shape* prototype = new Shape(builder->name, nullptr);

    std::vector<std::string> names;
    OxsAttributeUtil::splitList(builder->shaderList.c_str(), ',', names);
    uint32_t materialFlags = 0;
    for (const std::string& name : names) {
        auto found = loader.materialNames_.find(name);
        Material* material = found != loader.materialNames_.end() ? found->second : nullptr;
        if (!material) {
            Log::getInstance() << "Warning: Shader " << name << " not found.\n";
            continue;
        }
        material->addRef();
        prototype->addMaterial(material);
        materialFlags |= static_cast<uint32_t>(material->getGeometryFlags());
    }

    WeldData& weld = builder->weld;
    if (materialFlags & Material::GEOMETRY_NEEDS_TANGENTS) {
        weld.flags |= MeshData::TANGENTS_GENERATED;
        MeshWeld::expandTriangles(weld);
        MeshWeld::computeTangents(weld);
    }
    MeshWeld::weldVertices(weld);
    MeshData* mesh = MeshWeld::buildMeshData(weld);
    prototype->setGeometry(new IndexedTriangleSetGeometry(meshDevice(), mesh, builder->name, materialFlags));
    loader.registerShape(prototype, 0, builder->name);
}

// --- IndexedTriangleSet ---

namespace {

void logTriangleSetError(const char* what, const std::string& name, int shapeId)
{
    Log::getInstance() << "Error: " << what << " in triangle set '" << name << "' (" << shapeId << ").\n";
}

} // namespace

void OxsLoader::startTriangleSet(OxsLoader& loader, const char** attributes)
{
    loader.triangleSet_.reset();
    const char* name = XmlAttributes::find("name", attributes);
    if (!name)
        return;
    loader.triangleSet_.reset(new TriangleSetBuilder());
    loader.triangleSet_->name = name;
    loader.triangleSet_->shapeId = OxsAttributeUtil::toInt(XmlAttributes::find("shapeId", attributes));
    loader.triangleSet_->mesh.reset(new MeshData());
}

void OxsLoader::startTriangleSetVertices(OxsLoader& loader, const char** attributes)
{
    TriangleSetBuilder* set = loader.triangleSet_.get();
    if (!set || !set->mesh)
        return;
    const char* count = XmlAttributes::find("count", attributes);
    if (!count || readCount(count) > MAX_TRIANGLE_SET_VERTICES) {
        logTriangleSetError("missing vertices count attribute", set->name, set->shapeId);
        set->mesh.reset();
        return;
    }
    static const char* const flagNames[] = {"normal", "uv0", "uv1", "uv2", "uv3", "color", "blendweights", "tangent"};
    uint32_t flags = 0;
    for (int i = 0; i < 8; ++i) {
        if (OxsAttributeUtil::isTrue(XmlAttributes::find(flagNames[i], attributes)))
            flags |= 1u << i;
    }
    set->vertexFlags = flags;
    // The tangent switch asks the geometry to build tangents; it is not an
    // array of the mesh.
    set->mesh->alloc(flags & ~MeshData::TANGENTS_GENERATED, readCount(count));
    set->vertexCounter = 0;
}

void OxsLoader::startTriangleSetVertex(OxsLoader& loader, const char** attributes)
{
    TriangleSetBuilder* set = loader.triangleSet_.get();
    if (!set || !set->mesh)
        return;
    MeshData& mesh = *set->mesh;
    if (set->vertexCounter >= mesh.getVertexCount())
        return;
    const char* position = XmlAttributes::find("p", attributes);
    if (!position) {
        logTriangleSetError("missing position data in vertex", set->name, set->shapeId);
        set->mesh.reset();
        return;
    }
    const uint32_t v = set->vertexCounter;
    StringUtil::parseFloats(position, mesh.getPositions() + 3 * v, 3);

    // A flagged attribute the vertex lacks stays zero (the arrays start zeroed).
    auto read = [&](const char* name, float* out, int count) {
        if (const char* text = XmlAttributes::find(name, attributes))
            StringUtil::parseFloats(text, out, count);
    };
    if (float* normals = mesh.getNormals())
        read("n", normals + 3 * v, 3);
    static const char* const texNames[] = {"t0", "t1", "t2", "t3"};
    for (int set2 = 0; set2 < 4; ++set2) {
        if (float* coords = mesh.getTexCoords(set2))
            read(texNames[set2], coords + 2 * v, 2);
    }
    if (float* colors = mesh.getColors())
        read("c", colors + 3 * v, 3);
    if (float* weights = mesh.getBoneWeights()) {
        read("bw", weights + 4 * v, 4);
        normalizeWeights(weights + 4 * v);
        readBoneIndices(XmlAttributes::find("bi", attributes), mesh.getBoneIndices() + 4 * v);
    }
    ++set->vertexCounter;
}

void OxsLoader::startTriangles(OxsLoader& loader, const char** attributes)
{
    TriangleSetBuilder* set = loader.triangleSet_.get();
    if (!set || !set->mesh)
        return;
    const char* count = XmlAttributes::find("count", attributes);
    if (!count || readCount(count) > MAX_TRIANGLE_SET_INDICES / 3) {
        logTriangleSetError("missing indices count attribute", set->name, set->shapeId);
        set->mesh.reset();
        return;
    }
    // Like MeshData::allocIndices, the first declaration keeps its size.
    if (!set->indicesDeclared) {
        set->indexCapacity = readCount(count) * 3;
        set->indicesDeclared = true;
    }
    set->indexCounter = 0;
}

void OxsLoader::startTriangle(OxsLoader& loader, const char** attributes)
{
    TriangleSetBuilder* set = loader.triangleSet_.get();
    const char* vi = XmlAttributes::find("vi", attributes);
    if (!set || !set->mesh || !vi)
        return;
    if (!set->indicesDeclared || set->indexCounter + 3 > set->indexCapacity)
        return;
    unsigned int values[4];
    if (StringUtil::parseUInts(vi, values, 4) != 3)
        return;
    // A later Triangles element refills from the first slot.
    if (set->indices.size() < set->indexCounter + 3)
        set->indices.resize(set->indexCounter + 3, 0);
    for (int i = 0; i < 3; ++i)
        set->indices[set->indexCounter++] = values[i];
}

void OxsLoader::startSubsets(OxsLoader& loader, const char** attributes)
{
    TriangleSetBuilder* set = loader.triangleSet_.get();
    if (!set || !set->mesh)
        return;
    const char* count = XmlAttributes::find("count", attributes);
    if (!count) {
        logTriangleSetError("missing subset count attribute", set->name, set->shapeId);
        set->mesh.reset();
        return;
    }
    if (!set->subsetsAllocated) {
        set->subsetCapacity = readCount(count);
        set->subsetsAllocated = true;
    }
    set->subsetCounter = 0;
}

void OxsLoader::startSubset(OxsLoader& loader, const char** attributes)
{
    TriangleSetBuilder* set = loader.triangleSet_.get();
    if (!set || !set->mesh || set->subsetCounter >= set->subsetCapacity)
        return;
    const char* firstVertex = XmlAttributes::find("firstVertex", attributes);
    const char* numVertices = XmlAttributes::find("numVertices", attributes);
    const char* firstIndex = XmlAttributes::find("firstIndex", attributes);
    const char* numIndices = XmlAttributes::find("numIndices", attributes);
    if (!firstVertex || !numVertices || !firstIndex || !numIndices) {
        logTriangleSetError("missing attribute in subset", set->name, set->shapeId);
        return;
    }
    MeshSubset subset;
    subset.firstVertex = readCount(firstVertex);
    subset.vertexCount = readCount(numVertices);
    subset.firstIndex = readCount(firstIndex);
    subset.indexCount = readCount(numIndices);
    // Runs outside the indices drop the set when it ends. A second
    // Subsets element refills the table from its first slot.
    if (set->subsetCounter < set->mesh->getNumOfSubsets())
        set->mesh->getSubset(set->subsetCounter) = subset;
    else
        set->mesh->addSubset(subset);
    ++set->subsetCounter;
}

namespace {

// Moves the waiting indices into the mesh, now that its vertex count and so
// the index width are known, and checks every index and subset against the
// mesh. False (with the log line naming the set) when one lies outside:
// such a set is not built rather than drawn with repaired triangles.
bool fillIndices(MeshData& mesh, const std::vector<uint32_t>& indices, uint32_t capacity, bool declared,
                 const std::string& name, int shapeId)
{
    if (declared) {
        mesh.allocIndices(capacity);
        for (uint32_t i = 0; i < indices.size(); ++i)
            mesh.setIndex(i, indices[i]);
    }
    for (uint32_t i = 0; i < mesh.getIndexCount(); ++i) {
        const uint32_t index = i < indices.size() ? indices[i] : mesh.getIndex(i);
        if (index >= mesh.getVertexCount()) {
            Log::getInstance() << "Error: vertex index " << index << " out of range (" << mesh.getVertexCount()
                               << " vertices) in triangle set '" << name << "' (" << shapeId
                               << "), geometry dropped.\n";
            return false;
        }
    }
    for (unsigned s = 0; s < mesh.getNumOfSubsets(); ++s) {
        const MeshSubset& subset = mesh.getSubset(s);
        if (subset.firstIndex > mesh.getIndexCount() || subset.indexCount > mesh.getIndexCount() - subset.firstIndex) {
            Log::getInstance() << "Error: subset " << s << " outside the " << mesh.getIndexCount()
                               << " indices in triangle set '" << name << "' (" << shapeId
                               << "), geometry dropped.\n";
            return false;
        }
    }
    return true;
}

} // namespace

void OxsLoader::endTriangleSet(OxsLoader& loader)
{
    std::unique_ptr<TriangleSetBuilder> set = std::move(loader.triangleSet_);
    if (!set || !set->mesh)
        return;
    if (!fillIndices(*set->mesh, set->indices, set->indexCapacity, set->indicesDeclared, set->name, set->shapeId))
        return;
    const uint32_t options = (set->vertexFlags & 0x80) ? IndexedTriangleSetGeometry::OPTION_TANGENTS : 0;
    Shape* prototype = new Shape(set->name, nullptr);
    prototype->setGeometry(new IndexedTriangleSetGeometry(meshDevice(), set->mesh.release(), set->name, options));
    loader.registerShape(prototype, set->shapeId, set->name);
}
