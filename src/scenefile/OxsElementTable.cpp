// The element states of the oxs format.
#include "scenefile/OxsElementTable.h"

#include <cstring>

namespace {

using L = OxsLoader;

// The eight node elements a scene and every node element but the terrain
// group may contain.
#define OXS_NODE_CHILDREN 46, 47, 48, 49, 50, 51, 53, 52

// This table describes the scene format as a state machine: a row's position is its state id, and
// it holds the element name, the ids of the allowed child elements, and the handlers for the
// element's start and end. A lookup goes from the current state and a child's name to the child's
// id, whose row supplies the handlers. Ids are written by hand, so inserting or moving a row means
// renumbering every child list that refers to a shifted one. A null handler means the element has
// no step of its own at that point, as with "Files", which only groups its children.
const OxsElementState STATES[OxsElementTable::STATE_COUNT] = {
    /* 0 */ {"", {}, nullptr, nullptr},
    /* 1 */ {"", {2}, nullptr, nullptr},
    /* 2 */ {"oxS", {3, 5, 17, 41, 45, 61, 69}, &L::startRoot, nullptr},
    /* 3 */ {"Files", {4}, nullptr, nullptr},
    /* 4 */ {"File", {}, &L::startFile, nullptr},
    /* 5 */ {"Materials", {6}, nullptr, nullptr},
    /* 6 */ {"Material", {7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, &L::startMaterial, &L::endMaterial},
    /* 7 */ {"Texture", {}, &L::startTexture, nullptr},
    /* 8 */ {"Normalmap", {}, &L::startNormalmap, nullptr},
    /* 9 */ {"Envmap", {}, nullptr, nullptr},
    /* 10 */ {"Glossmap", {}, &L::startGlossmap, nullptr},
    /* 11 */ {"Emissivemap", {}, &L::startEmissivemap, nullptr},
    /* 12 */ {"Reflectionmap", {}, &L::startReflectionmap, nullptr},
    /* 13 */ {"Refractionmap", {}, &L::startRefractionmap, nullptr},
    /* 14 */ {"DepthBlendmap", {}, &L::startDepthBlendmap, nullptr},
    /* 15 */ {"Custommap", {}, &L::startCustommap, nullptr},
    /* 16 */ {"CustomParameter", {}, &L::startCustomParameter, nullptr},
    /* 17 */ {"Shapes", {18, 20, 27, 34, 35, 40}, nullptr, nullptr},
    /* 18 */ {"NurbsCurve", {19}, &L::startNurbsCurve, &L::endNurbsCurve},
    /* 19 */ {"cv", {}, &L::startCurvePoint, nullptr},
    /* 20 */ {"IndexedFaceSet", {21, 23, 25}, &L::startFaceSet, &L::endFaceSet},
    /* 21 */ {"Vertices", {22}, nullptr, nullptr},
    /* 22 */ {"v", {}, &L::startFaceSetVertex, nullptr},
    /* 23 */ {"Faces", {24}, &L::startFaces, nullptr},
    /* 24 */ {"f", {}, &L::startFace, nullptr},
    /* 25 */ {"SkinWeights", {26}, nullptr, nullptr},
    /* 26 */ {"cv", {}, &L::startSkinWeight, nullptr},
    /* 27 */ {"IndexedTriangleSet", {28, 30, 32}, &L::startTriangleSet, &L::endTriangleSet},
    /* 28 */ {"Vertices", {29}, &L::startTriangleSetVertices, nullptr},
    /* 29 */ {"v", {}, &L::startTriangleSetVertex, nullptr},
    /* 30 */ {"Triangles", {31}, &L::startTriangles, nullptr},
    /* 31 */ {"t", {}, &L::startTriangle, nullptr},
    /* 32 */ {"Subsets", {33}, &L::startSubsets, nullptr},
    /* 33 */ {"Subset", {}, &L::startSubset, nullptr},
    /* 34 */ {"Precipitation", {}, &L::startPrecipitation, nullptr},
    /* 35 */ {"NavigationMesh", {36, 38}, &L::startNavigationMesh, &L::endNavigationMesh},
    /* 36 */ {"Vertices", {37}, nullptr, nullptr},
    /* 37 */ {"v", {}, &L::startNavigationMeshVertex, nullptr},
    /* 38 */ {"Nodes", {39}, nullptr, nullptr},
    /* 39 */ {"Node", {}, &L::startNavigationMeshPolygon, nullptr},
    /* 40 */ {"EncryptedNavigationMesh", {}, &L::startEncryptedNavigationMesh, nullptr},
    /* 41 */ {"Dynamics", {42}, nullptr, nullptr},
    /* 42 */ {"ParticleSystem", {43, 44}, &L::startParticleSystem, &L::endParticleSystem},
    /* 43 */ {"Gravity", {}, &L::startGravity, nullptr},
    /* 44 */ {"Air", {}, &L::startAir, nullptr},
    /* 45 */ {"Scene", {OXS_NODE_CHILDREN}, &L::startScene, &L::endScene},
    /* 46 */ {"TransformGroup", {OXS_NODE_CHILDREN}, &L::startTransformGroup, &L::endNode},
    /* 47 */ {"Shape", {OXS_NODE_CHILDREN}, &L::startShape, &L::endNode},
    /* 48 */ {"Camera", {OXS_NODE_CHILDREN}, &L::startCamera, &L::endNode},
    /* 49 */ {"Light", {OXS_NODE_CHILDREN}, &L::startLight, &L::endNode},
    /* 50 */ {"Dynamic", {OXS_NODE_CHILDREN}, &L::startDynamic, &L::endNode},
    /* 51 */ {"AudioSource", {OXS_NODE_CHILDREN}, &L::startAudioSource, &L::endNode},
    /* 52 */ {"NavigationMesh", {OXS_NODE_CHILDREN}, &L::startNavigationMeshNode, &L::endNode},
    /* 53 */ {"TerrainTransformGroup", {54}, &L::startTerrain, &L::endTerrain},
    /* 54 */ {"Layers", {55, 56, 57, 59, 60}, nullptr, nullptr},
    /* 55 */ {"Layer", {}, &L::startTerrainLayer, nullptr},
    /* 56 */ {"FoliageLayer", {}, &L::startFoliageLayer, nullptr},
    /* 57 */ {"FoliageMultiLayer", {58}, &L::startFoliageMultiLayer, &L::endFoliageMultiLayer},
    /* 58 */ {"FoliageSubLayer", {}, &L::startFoliageSubLayer, nullptr},
    /* 59 */ {"DetailLayer", {}, &L::startDetailLayer, nullptr},
    /* 60 */ {"InfoLayer", {}, &L::startTerrainInfoLayer, nullptr},
    /* 61 */ {"Animation", {62, 63}, nullptr, nullptr},
    /* 62 */ {"CharacterSets", {64}, nullptr, nullptr},
    /* 63 */ {"AnimationSets", {65}, nullptr, nullptr},
    /* 64 */ {"CharacterSet", {66}, &L::startCharacterSet, &L::endCharacterSet},
    /* 65 */ {"AnimationSet", {66}, &L::startCharacterSet, &L::endCharacterSet},
    /* 66 */ {"Clip", {67}, &L::startClip, &L::endClip},
    /* 67 */ {"Keyframes", {68}, &L::startKeyframes, &L::endKeyframes},
    /* 68 */ {"Keyframe", {}, &L::startKeyframe, nullptr},
    /* 69 */ {"UserAttributes", {70}, nullptr, nullptr},
    /* 70 */ {"UserAttribute", {71}, &L::startUserAttribute, nullptr},
    /* 71 */ {"Attribute", {}, &L::startAttribute, nullptr},
};

#undef OXS_NODE_CHILDREN

} // namespace

// Returns a reference into the constant table, so the result stays valid for the whole run and
// needs no null check.
const OxsElementState& OxsElementTable::getState(int id)
{
    // An id outside the table is answered with the skip state's row, so a bad id cannot index past
    // either end.
    if (id < 0 || id >= STATE_COUNT)
        return STATES[SKIP_STATE];
    return STATES[id];
}

// The parent is part of the lookup because names repeat: "cv" is state 19 under "NurbsCurve" but
// 26 under "SkinWeights", and "NavigationMesh" is 35 under "Shapes" but 52 inside a scene or node.
// Searching the whole table by name alone would pick the wrong handlers.
int OxsElementTable::findChild(int parent, const char* elementName)
{
    const OxsElementState& state = getState(parent);
    // Child lists shorter than the array are filled up with zeros by the initialiser, so 0 marks
    // the end and state 0 can never be listed as a child. The bound on i is still needed, since a
    // completely filled list has no zero to stop at.
    for (int i = 0; i < OxsElementState::MAX_CHILDREN && state.children[i] != 0; ++i) {
        // The id is used as a direct index without the range check of getState, so each id written
        // in a child list must be a valid row. Node elements list one another and themselves,
        // which lets a "TransformGroup" (46) contain another to any depth with the same row.
        int child = state.children[i];
        // The comparison is exact, including case: the root must be spelled "oxS". The first match
        // in list order wins, so two children of one parent must not share a name.
        if (std::strcmp(STATES[child].name, elementName) == 0)
            return child;
    }
    // An unknown element is no error here; the caller receives the skip state as an ordinary id
    // and can pass it to getState like any other.
    return SKIP_STATE;
}
