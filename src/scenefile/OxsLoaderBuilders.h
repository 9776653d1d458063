// The loader's scratch records for the definitions and the terrain being
// read: private to the loader's source files.
#pragma once

#include "base/math/Vector3.h"
#include "scenegraph/TransformGroup.h"
#include "scenegraph/anim/CharacterSet.h"
#include "scenegraph/anim/Clip.h"
#include "scenegraph/anim/Keyframes.h"
#include "scenegraph/effects/ParticleSystemDesc.h"
#include "scenegraph/geometry/MeshData.h"
#include "scenegraph/geometry/WeldData.h"
#include "scenefile/OxsLoader.h"
#include "scenegraph/nav/NavigationMesh.h"
#include "terrain/TerrainDesc.h"
#include "terrain/detail/FoliageLayerDesc.h"

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct OxsLoader::FaceSetBuilder {
    std::string name;
    std::vector<std::array<float, 3>> positions;
    std::vector<std::array<float, 4>> skinWeights;
    std::vector<std::array<uint8_t, 4>> boneIndices;
    std::string shaderList;
    WeldData weld; // its flags collect the faces' attribute flags
    bool broken = false; // a face named a missing vertex: nothing is built
    uint64_t listedSubsets = 0; // the highest ci of a face plus one
};

struct OxsLoader::TriangleSetBuilder {
    std::string name;
    int shapeId = 0;
    std::unique_ptr<MeshData> mesh; // null once dropped after an error
    uint32_t vertexFlags = 0;       // the Vertices element's flags, 0x80 tangents
    uint32_t vertexCounter = 0;
    // The vertices wait here, growing with each v element, until the set
    // ends: a declared count is only an upper bound, never allocated.
    bool verticesDeclared = false;
    uint32_t vertexCapacity = 0;
    std::vector<float> positions, normals, texCoords[4], colors, boneWeights;
    std::vector<uint8_t> boneIndices;
    // The indices wait here until the set ends: their width depends on the
    // vertex count, which a Vertices element after Triangles still changes.
    std::vector<uint32_t> indices;
    uint32_t indexCapacity = 0;
    bool indicesDeclared = false;
    uint32_t indexCounter = 0;
    uint32_t subsetCounter = 0;
    uint32_t subsetCapacity = 0;
    bool subsetsAllocated = false;
};

// The character set being read with its open clip and track. The set is
// owned here until it binds its nodes; then the nodes hold it.
struct OxsLoader::AnimationBuilder {
    std::unique_ptr<CharacterSet> set;
    std::unique_ptr<Clip> clip;
    std::unique_ptr<Keyframes> track;
    bool trackById = false;
    int trackNodeId = 0;
    std::string trackNodeName;
    // The nodes the tracks name, in order of first use.
    std::vector<int> nodeIds;
    std::map<int, int> nodeIdIndex;
    std::vector<std::string> nodeNames;
    std::map<std::string, int> nodeNameIndex;
};

// The particle-system definition being read.
struct OxsLoader::ParticleSystemBuilder {
    ParticleSystemDesc desc;
    int dynamicId = 0;
    Shape* emitterDefinition = nullptr; // a prototype of the shapes maps
    Material* material = nullptr;       // the materials maps' reference
};

// The curve definition being read: its control points in order.
struct OxsLoader::CurveBuilder {
    std::string name = "NurbsCurve";
    int shapeId = 0;
    bool closed = true;
    std::vector<Vector3> points;
};

// The plain navigation-mesh definition being read.
struct OxsLoader::NavigationMeshBuilder {
    std::string name;
    int shapeId = 0;
    std::unique_ptr<NavigationMesh> mesh;
};

// The terrain element being read: the placeholder holding its common node
// attributes, its rigid-body settings and the description of the node the
// element's end builds.
struct OxsLoader::TerrainBuilder {
    std::unique_ptr<TransformGroup> placeholder;
    std::string name;
    int nodeId = 0;
    bool hasUserAttrId = false;
    int userAttrId = 0;
    bool hasBody = false;
    OxsRigidBodyDesc body;
    TerrainDesc desc;
    // (name, description) of the foliage and detail layers, in document
    // order; built below the terrain node at the element's end.
    std::vector<std::pair<std::string, FoliageLayerDesc>> foliageLayers;
    std::vector<std::pair<std::string, FoliageLayerDesc>> detailLayers;
    // The open multi-layer's shared map and pool (one reference each; the
    // holder below releases them), null outside one.
    struct MultiLayer {
        DensityMap* densityMap = nullptr;
        VertexBufferPool* pool = nullptr;
        ~MultiLayer();
    };
    std::unique_ptr<MultiLayer> multiLayer;
};
