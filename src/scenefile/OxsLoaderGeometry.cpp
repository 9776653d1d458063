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

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// More vertices than any scene mesh has; a larger count is taken as a
// broken file rather than allocated.
const uint32_t MAX_TRIANGLE_SET_VERTICES = 1u << 24;
const uint32_t MAX_TRIANGLE_SET_INDICES = 3u << 24;

// A count or offset attribute in 64 bits: blanks, digits and nothing else
// that counts. False for a sign, for no digits and for values above cap.
bool parseCount(const char* text, uint64_t cap, uint32_t& out)
{
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r')
        ++text;
    if (*text == '+')
        ++text;
    if (*text < '0' || *text > '9')
        return false;
    uint64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + static_cast<uint64_t>(*text - '0');
        if (value > cap)
            return false;
    }
    out = static_cast<uint32_t>(value);
    return true;
}

// Reads a count attribute of a triangle set element; a missing one and one
// that is no count within the cap are logged apart, the refused text and the
// cap named.
bool readCount(const char* text, uint64_t cap, const char* what, const std::string& name, int shapeId,
               uint32_t& out)
{
    if (!text) {
        Log::getInstance() << "Error: missing " << what << " count attribute in triangle set '" << name << "' ("
                           << shapeId << ").\n";
        return false;
    }
    if (!parseCount(text, cap, out)) {
        Log::getInstance() << "Error: " << what << " count \"" << text << "\" in triangle set '" << name << "' ("
                           << shapeId << ") is not a count from 0 to " << std::to_string(cap) << ".\n";
        return false;
    }
    return true;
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
    const std::string bad = OxsAttributeUtil::findBadIndex(vi, n);
    if (!bad.empty()) {
        // A sign or a value past 32 bits would wrap into some other corner.
        Log::getInstance() << "Error: vertex index \"" << bad << "\" out of range in face set '" << builder.name
                           << "', geometry dropped.\n";
        builder.broken = true;
        builder.weld = WeldData();
        return;
    }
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
    builder.listedSubsets = std::max<uint64_t>(builder.listedSubsets, uint64_t(subsetId) + 1);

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

    // A face's ci picks its entry: entries past the highest ci are never
    // drawn. A longer list is read only that far, or as far as the file
    // has materials (each may be named once, if no face uses it).
    std::vector<std::string> names;
    const size_t slots = size_t(
        std::min<uint64_t>(std::max<uint64_t>(builder->listedSubsets, loader.materialNames_.size() + loader.materialIds_.size()), SIZE_MAX));
    const size_t listed = OxsAttributeUtil::splitList(builder->shaderList.c_str(), ',', names, slots);
    if (listed > slots && loader.mayWarn(WARN_LIST_TOO_LONG))
        Log::getInstance() << "Warning: Face set " << builder->name << " lists " << std::to_string(listed) << " shaders, more than its faces and the file's materials use ("
                           << std::to_string(slots) << "); the rest are ignored.\n";
    uint32_t materialFlags = 0;
    for (const std::string& name : names) {
        auto found = loader.materialNames_.find(name);
        Material* material = found != loader.materialNames_.end() ? found->second : nullptr;
        if (!material) {
            if (loader.mayWarn(WARN_SHADER_NOT_FOUND))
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
    uint32_t count = 0;
    if (!readCount(XmlAttributes::find("count", attributes), MAX_TRIANGLE_SET_VERTICES, "vertices", set->name,
                   set->shapeId, count)) {
        set->mesh.reset();
        return;
    }
    static const char* const flagNames[] = {"normal", "uv0", "uv1", "uv2", "uv3", "color", "blendweights", "tangent"};
    uint32_t flags = 0;
    for (int i = 0; i < 8; ++i) {
        if (OxsAttributeUtil::isTrue(XmlAttributes::find(flagNames[i], attributes)))
            flags |= 1u << i;
    }
    // A later Vertices element starts the vertices over, as a fresh
    // allocation would.
    set->vertexFlags = flags;
    set->verticesDeclared = true;
    set->vertexCapacity = count;
    set->vertexCounter = 0;
    set->positions.clear();
    set->normals.clear();
    for (std::vector<float>& coords : set->texCoords)
        coords.clear();
    set->colors.clear();
    set->boneWeights.clear();
    set->boneIndices.clear();
}

void OxsLoader::startTriangleSetVertex(OxsLoader& loader, const char** attributes)
{
    TriangleSetBuilder* set = loader.triangleSet_.get();
    if (!set || !set->mesh || !set->verticesDeclared)
        return;
    if (set->vertexCounter >= set->vertexCapacity)
        return;
    const char* position = XmlAttributes::find("p", attributes);
    if (!position) {
        logTriangleSetError("missing position data in vertex", set->name, set->shapeId);
        set->mesh.reset();
        return;
    }
    // A flagged attribute the vertex lacks is zero.
    auto append = [&](const char* text, std::vector<float>& to, int count) {
        float values[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        if (text)
            StringUtil::parseFloats(text, values, count);
        to.insert(to.end(), values, values + count);
    };
    const uint32_t flags = set->vertexFlags;
    append(position, set->positions, 3);
    if (flags & MeshData::NORMALS)
        append(XmlAttributes::find("n", attributes), set->normals, 3);
    static const char* const texNames[] = {"t0", "t1", "t2", "t3"};
    for (int coords = 0; coords < 4; ++coords) {
        if (flags & (MeshData::TEXCOORD0 << coords))
            append(XmlAttributes::find(texNames[coords], attributes), set->texCoords[coords], 2);
    }
    if (flags & MeshData::COLORS)
        append(XmlAttributes::find("c", attributes), set->colors, 3);
    if (flags & MeshData::BONES) {
        append(XmlAttributes::find("bw", attributes), set->boneWeights, 4);
        normalizeWeights(set->boneWeights.data() + set->boneWeights.size() - 4);
        uint8_t bones[4];
        readBoneIndices(XmlAttributes::find("bi", attributes), bones);
        set->boneIndices.insert(set->boneIndices.end(), bones, bones + 4);
    }
    ++set->vertexCounter;
}

void OxsLoader::startTriangles(OxsLoader& loader, const char** attributes)
{
    TriangleSetBuilder* set = loader.triangleSet_.get();
    if (!set || !set->mesh)
        return;
    uint32_t count = 0;
    if (!readCount(XmlAttributes::find("count", attributes), MAX_TRIANGLE_SET_INDICES / 3, "indices", set->name,
                   set->shapeId, count)) {
        set->mesh.reset();
        return;
    }
    // Like MeshData::allocIndices, the first declaration keeps its size.
    if (!set->indicesDeclared) {
        set->indexCapacity = count * 3;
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
    const std::string bad = OxsAttributeUtil::findBadIndex(vi, 3);
    if (!bad.empty()) {
        // A sign or a value past 32 bits would wrap into some other vertex.
        Log::getInstance() << "Error: vertex index \"" << bad << "\" out of range in triangle set '" << set->name
                           << "' (" << set->shapeId << "), geometry dropped.\n";
        set->mesh.reset();
        return;
    }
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
    uint32_t count = 0;
    if (!readCount(XmlAttributes::find("count", attributes), UINT32_MAX, "subset", set->name, set->shapeId,
                   count)) {
        set->mesh.reset();
        return;
    }
    // The table grows with the Subset elements; the count only bounds it.
    if (!set->subsetsAllocated) {
        set->subsetCapacity = count;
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
    const char* texts[4] = {firstVertex, numVertices, firstIndex, numIndices};
    uint32_t* fields[4] = {&subset.firstVertex, &subset.vertexCount, &subset.firstIndex, &subset.indexCount};
    for (int i = 0; i < 4; ++i) {
        if (!parseCount(texts[i], UINT32_MAX, *fields[i])) {
            Log::getInstance() << "Error: subset value \"" << texts[i] << "\" in triangle set '" << set->name << "' ("
                               << set->shapeId << ") is not a count from 0 to " << std::to_string(UINT32_MAX)
                               << ", subset skipped.\n";
            return;
        }
    }
    // Runs outside the indices drop the set when it ends. A second
    // Subsets element refills the table from its first slot.
    if (set->subsetCounter < set->mesh->getNumOfSubsets())
        set->mesh->getSubset(set->subsetCounter) = subset;
    else
        set->mesh->addSubset(subset);
    ++set->subsetCounter;
}

namespace {

// A set may declare more vertices or triangles than it holds (the rest are
// zeros), but only this many more: beyond them a tiny file could make the
// loader allocate gigabytes for a declared count alone.
const uint32_t MAX_UNHELD_VERTICES = 1u << 18;
const uint32_t MAX_UNHELD_INDICES = 3u << 18;

// False, with the log line naming both counts, when the set declares far
// more than it holds.
bool checkHeld(const char* what, uint32_t declared, size_t held, uint32_t margin, const std::string& name,
               int shapeId)
{
    if (declared <= held || declared - held <= margin)
        return true;
    Log::getInstance() << "Error: triangle set '" << name << "' (" << shapeId << ") declares "
                       << std::to_string(declared) << " " << what << " and holds " << std::to_string(held)
                       << ", more than " << std::to_string(margin) << " missing, geometry dropped.\n";
    return false;
}

// Moves the waiting vertices into the mesh, the declared count of them:
// those the file did not give stay zero. (A template: the builder is the
// loader's own type.)
template <class Builder>
bool fillVertices(MeshData& mesh, const Builder& set)
{
    if (!set.verticesDeclared)
        return true;
    if (!checkHeld("vertices", set.vertexCapacity, set.vertexCounter, MAX_UNHELD_VERTICES, set.name, set.shapeId))
        return false;
    // The tangent switch asks the geometry to build tangents; it is not an
    // array of the mesh.
    mesh.alloc(set.vertexFlags & ~MeshData::TANGENTS_GENERATED, set.vertexCapacity);
    auto copy = [](const std::vector<float>& from, float* to) {
        if (to && !from.empty())
            std::memcpy(to, from.data(), from.size() * sizeof(float));
    };
    copy(set.positions, mesh.getPositions());
    copy(set.normals, mesh.getNormals());
    for (int coords = 0; coords < 4; ++coords)
        copy(set.texCoords[coords], mesh.getTexCoords(coords));
    copy(set.colors, mesh.getColors());
    copy(set.boneWeights, mesh.getBoneWeights());
    if (mesh.getBoneIndices() && !set.boneIndices.empty())
        std::memcpy(mesh.getBoneIndices(), set.boneIndices.data(), set.boneIndices.size());
    return true;
}

// Moves the waiting indices into the mesh, now that its vertex count and so
// the index width are known, and checks every index and subset against the
// mesh. False (with the log line naming the set) when one lies outside:
// such a set is not built rather than drawn with repaired triangles.
bool fillIndices(MeshData& mesh, const std::vector<uint32_t>& indices, uint32_t capacity, bool declared,
                 const std::string& name, int shapeId)
{
    if (declared) {
        if (!checkHeld("indices", capacity, indices.size(), MAX_UNHELD_INDICES, name, shapeId))
            return false;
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
    if (!fillVertices(*set->mesh, *set))
        return;
    if (!fillIndices(*set->mesh, set->indices, set->indexCapacity, set->indicesDeclared, set->name, set->shapeId))
        return;
    const uint32_t options = (set->vertexFlags & 0x80) ? IndexedTriangleSetGeometry::OPTION_TANGENTS : 0;
    Shape* prototype = new Shape(set->name, nullptr);
    prototype->setGeometry(new IndexedTriangleSetGeometry(meshDevice(), set->mesh.release(), set->name, options));
    loader.registerShape(prototype, set->shapeId, set->name);
}
