// Reads an oxs scene file (XML, root element "oxS", versions 1.5 and 1.6) in
// one streamed pass and builds a detached subtree from it. One loader object
// lives for one load; the element handlers are its static members, spread
// over one source file per group of elements.
#pragma once

#include "render/MaterialDesc.h"
#include "scenefile/OxsPhysicsDesc.h"

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class File;
class INavigationMesh;
class Material;
class NavigationMesh;
class Node;
class ParticleSystem;
class Precipitation;
class Shape;
class TransformGroup;
class Texture;

class OxsLoader {
public:
    using StartHandler = void (*)(OxsLoader& loader, const char** attributes);
    using EndHandler = void (*)(OxsLoader& loader);

    // Code above this library's layer fills in what the loader cannot build
    // itself: the script bindings install every hook at start-up. Each hook
    // may be null: then that part is skipped.
    struct Hooks {
        // Adds a loaded subtree to the physics scene (the physics context's
        // addNode), called once after a successful load and before any
        // onCreate callback.
        void (*addToPhysics)(TransformGroup* root) = nullptr;
        // Replaces the node's physics object by a rigid-body object set up
        // from the description.
        void (*applyRigidBody)(TransformGroup* node, const OxsRigidBodyDesc& desc) = nullptr;
        // Replaces the node's physics object by a joint object.
        void (*applyJoint)(TransformGroup* node, const OxsJointDesc& desc) = nullptr;
        // Builds an audio-source node with its sample file loaded
        // positionally; null when it cannot.
        TransformGroup* (*createAudioSource)(const char* name, const std::string& file, float range,
                                             float innerRange, float volume, int loops) = nullptr;
    };
    static Hooks& hooks();

    // Told, on the thread that installed it, the element state (an
    // OxsElementTable id) whose start handler is about to run, and
    // OxsElementTable::SKIP_STATE once it has returned: with
    // XmlAttributes' lookup observer a tool sees which attributes each
    // element's handler reads. Null stops it.
    using ElementObserver = void (*)(void* context, int state);
    static void setElementObserver(ElementObserver observer, void* context);

    // Of each kind of warning a load writes this many lines; the rest are
    // counted and summed up in one line at the end of the load.
    static constexpr unsigned MAX_REPEATED_WARNINGS = 8;

    // The particles and drops all effects of one file may hold together
    // (particle-system definitions and Dynamic instances, precipitation
    // definitions): beyond it an effect gets what is left, with a line.
    static constexpr long long EFFECT_BUDGET = 500000;

    // Elements may nest this deep (the root element counts as one); a
    // deeper one fails the load with a line.
    static constexpr int MAX_NESTING_DEPTH = 200000;

    // The root of the new subtree, not linked anywhere, or null. With
    // addToPhysics the subtree goes to physics before the onCreate
    // callbacks run.
    static TransformGroup* loadSceneFile(const char* fileName, bool addToPhysics);

    // The engine's terrain load folder (not owned; null or empty: none),
    // where density maps named by scene files are looked for first.
    static void setTerrainLoadDirectory(const std::string* folder);
    // The resource name of a density map the scene names by path: the
    // file-name part inside the terrain load folder when it opens there,
    // else that name with the extension ".vkdm" when that opens, else the
    // path itself.
    static std::string densityMapName(const std::string& path);

    OxsLoader();
    ~OxsLoader();
    OxsLoader(const OxsLoader&) = delete;
    OxsLoader& operator=(const OxsLoader&) = delete;

    // Opens and parses the file; true when it was read without an error.
    bool load(const char* fileName);
    bool parse(File* file);

    // The expat callbacks; userData is the loader.
    static void onStartElement(void* userData, const char* name, const char** attributes);
    static void onEndElement(void* userData, const char* name);

    // Reference resolvers: the id text wins when present (converted as
    // atoi does), else the name; null when nothing is found. None adds a
    // reference.
    const std::string* getFileName(const char* name, const char* idText) const;
    Material* getMaterial(const char* name, const char* idText) const;
    Shape* getShape(const char* name, const char* idText) const;
    Shape* getDynamic(const char* name, const char* idText) const;

    // The result of the load so far: null until a Scene element started.
    TransformGroup* getRoot() const { return root_; }
    TransformGroup* getCurrentParent() const { return currentParent_; }
    const std::string& getBaseDirectory() const { return baseDirectory_; }
    const std::string& getSceneName() const { return sceneName_; }
    bool hasError() const { return error_; }
    bool isAborted() const { return abort_; }
    int getDepth() const { return depth_; }

    // Node lookups for handlers of later sections.
    TransformGroup* findNodeById(int id) const;
    TransformGroup* findNodeByName(const std::string& name) const;
    TransformGroup* findUserAttributeNode(int id) const;

    // The nodes whose onCreate attribute names a function to run after the
    // load, in the order the attributes were found. The function name is
    // read from the attribute at call time, so a later attribute of the
    // same name replaces (or, empty, cancels) the call.
    void addOnCreate(TransformGroup* node);
    const std::vector<TransformGroup*>& getOnCreateNodes() const { return onCreate_; }

    // --- element handlers (the element table names them) ---
    static void startRoot(OxsLoader& loader, const char** attributes);
    static void startScene(OxsLoader& loader, const char** attributes);
    static void endScene(OxsLoader& loader);
    static void endNode(OxsLoader& loader);

    static void startFile(OxsLoader& loader, const char** attributes);
    static void startMaterial(OxsLoader& loader, const char** attributes);
    static void endMaterial(OxsLoader& loader);
    static void startTexture(OxsLoader& loader, const char** attributes);
    static void startNormalmap(OxsLoader& loader, const char** attributes);
    static void startGlossmap(OxsLoader& loader, const char** attributes);
    static void startEmissivemap(OxsLoader& loader, const char** attributes);
    static void startReflectionmap(OxsLoader& loader, const char** attributes);
    static void startRefractionmap(OxsLoader& loader, const char** attributes);
    static void startDepthBlendmap(OxsLoader& loader, const char** attributes);
    static void startCustommap(OxsLoader& loader, const char** attributes);
    static void startCustomParameter(OxsLoader& loader, const char** attributes);

    static void startFaceSet(OxsLoader& loader, const char** attributes);
    static void endFaceSet(OxsLoader& loader);
    static void startFaceSetVertex(OxsLoader& loader, const char** attributes);
    static void startFaces(OxsLoader& loader, const char** attributes);
    static void startFace(OxsLoader& loader, const char** attributes);
    static void startSkinWeight(OxsLoader& loader, const char** attributes);
    static void startTriangleSet(OxsLoader& loader, const char** attributes);
    static void endTriangleSet(OxsLoader& loader);
    static void startTriangleSetVertices(OxsLoader& loader, const char** attributes);
    static void startTriangleSetVertex(OxsLoader& loader, const char** attributes);
    static void startTriangles(OxsLoader& loader, const char** attributes);
    static void startTriangle(OxsLoader& loader, const char** attributes);
    static void startSubsets(OxsLoader& loader, const char** attributes);
    static void startSubset(OxsLoader& loader, const char** attributes);

    static void startTransformGroup(OxsLoader& loader, const char** attributes);
    static void startShape(OxsLoader& loader, const char** attributes);
    static void startCamera(OxsLoader& loader, const char** attributes);
    static void startLight(OxsLoader& loader, const char** attributes);
    static void startAudioSource(OxsLoader& loader, const char** attributes);

    static void startCharacterSet(OxsLoader& loader, const char** attributes);
    static void endCharacterSet(OxsLoader& loader);
    static void startClip(OxsLoader& loader, const char** attributes);
    static void endClip(OxsLoader& loader);
    static void startKeyframes(OxsLoader& loader, const char** attributes);
    static void endKeyframes(OxsLoader& loader);
    static void startKeyframe(OxsLoader& loader, const char** attributes);

    static void startParticleSystem(OxsLoader& loader, const char** attributes);
    static void endParticleSystem(OxsLoader& loader);
    static void startGravity(OxsLoader& loader, const char** attributes);
    static void startAir(OxsLoader& loader, const char** attributes);
    static void startDynamic(OxsLoader& loader, const char** attributes);

    static void startPrecipitation(OxsLoader& loader, const char** attributes);
    static void startNurbsCurve(OxsLoader& loader, const char** attributes);
    static void endNurbsCurve(OxsLoader& loader);
    static void startCurvePoint(OxsLoader& loader, const char** attributes);

    static void startNavigationMesh(OxsLoader& loader, const char** attributes);
    static void endNavigationMesh(OxsLoader& loader);
    static void startNavigationMeshVertex(OxsLoader& loader, const char** attributes);
    static void startNavigationMeshPolygon(OxsLoader& loader, const char** attributes);
    static void startEncryptedNavigationMesh(OxsLoader& loader, const char** attributes);
    static void startNavigationMeshNode(OxsLoader& loader, const char** attributes);

    static void startTerrain(OxsLoader& loader, const char** attributes);
    static void endTerrain(OxsLoader& loader);
    static void startTerrainLayer(OxsLoader& loader, const char** attributes);
    static void startTerrainInfoLayer(OxsLoader& loader, const char** attributes);
    static void startFoliageLayer(OxsLoader& loader, const char** attributes);
    static void startFoliageMultiLayer(OxsLoader& loader, const char** attributes);
    static void endFoliageMultiLayer(OxsLoader& loader);
    static void startFoliageSubLayer(OxsLoader& loader, const char** attributes);
    static void startDetailLayer(OxsLoader& loader, const char** attributes);

    static void startUserAttribute(OxsLoader& loader, const char** attributes);
    static void startAttribute(OxsLoader& loader, const char** attributes);

    // The attributes every node element shares, and with physicsAllowed the
    // rigid-body ones (handed to the physics hook).
    void readNodeAttributes(TransformGroup* node, const char** attributes, bool physicsAllowed, bool levelOfDetail,
                            bool registerIds);
    // The rigid-body attributes alone; true when they make a rigid body
    // (the other settings are read only then).
    static bool readRigidBodyAttributes(const char** attributes, bool levelOfDetail, OxsRigidBodyDesc& body);

private:
    struct MaterialRecord {
        std::string name;
        int materialId = 0;
        bool hasDiffuseColor = false;
        float diffuseColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        bool hasEmissiveColor = false;
        float emissiveColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        MaterialDesc desc;
    };
    struct FaceSetBuilder;
    struct TriangleSetBuilder;
    struct AnimationBuilder;
    struct ParticleSystemBuilder;
    struct CurveBuilder;
    struct NavigationMeshBuilder;
    struct TerrainBuilder;
    // The list stays text until the end of the Scene, where it is split
    // no further than the file's nodes reach.
    struct SkinBinding {
        Shape* shape;
        bool byId;
        std::string list;
    };

    // The warnings whose repeats are summed up after the first few.
    enum WarningKind {
        WARN_MATERIAL_ID_NOT_FOUND,
        WARN_MATERIAL_NOT_FOUND,
        WARN_SHADER_NOT_FOUND,
        WARN_SHAPE_NOT_FOUND,
        WARN_DYNAMIC_NOT_FOUND,
        WARN_LIST_TOO_LONG,
        WARN_EFFECT_BUDGET,
        WARN_NOT_FINITE,
        WARN_FILE_NOT_FOUND,
        WARNING_KIND_COUNT
    };
    // True while the kind has written fewer than MAX_REPEATED_WARNINGS
    // lines in this load: the caller writes its line then.
    bool mayWarn(WarningKind kind);
    // One line per kind that was cut short, with the count not shown.
    void summariseWarnings();
    // The part of wanted (at least 0) that the file's effect budget still
    // holds, taken from it; less than wanted is logged with the effect's
    // name.
    int takeEffectBudget(int wanted, const std::string& name);
    // A shape node shows the precipitation: every shape draws its drops
    // again, so each one after the first takes them from the effect budget
    // too and adds what it got to the precipitation's draw budget; less is
    // logged with the shape's and the precipitation's names.
    void chargePrecipitationShape(Precipitation* precipitation, const std::string& shapeName);
    // How many materials the shape's geometry draws with.
    static unsigned materialSlots(const Shape* shape);
    // Adds the materials a comma-separated list names (ids or names), no
    // more than the geometry draws with; missing ones are skipped with a
    // warning.
    void addListedMaterials(Shape* shape, const char* list, bool byId);

    // Every node element's start calls it once, with null when it built
    // nothing: the new node becomes the last child of the current parent and
    // the current parent itself, until endNode.
    void attachNode(TransformGroup* node, bool registerName);
    void registerShape(Shape* prototype, int shapeId, const std::string& name);
    // Takes ownership; the first mesh of an id is kept, a later one deleted.
    void registerNavigationMesh(int shapeId, NavigationMesh* mesh);
    // The texture of a File named by id (or by name); a reference that
    // names no File of the document is logged with the element and the id.
    Texture* loadTexture(const char* element, const char* name, const char* idText);
    static void unclampTexture(Texture* texture);
    void releaseMaps();
    void resolveEmitterBindings();
    void releaseMaterialRecordReferences();
    // True when node lies in the subtree of the current result.
    bool isInResult(const Node* node) const;

    // Files: a relative path resolved against the scene file's folder.
    std::string resolvePath(const std::string& fileName) const;

    std::vector<int> stateStack_;
    // expat's parser while it runs (its callbacks stop it).
    struct XML_ParserStruct* parser_ = nullptr;
    int depth_ = 0;
    bool error_ = false;
    bool abort_ = false;
    std::string baseDirectory_;
    // The file being loaded, for messages (empty when parse is called alone).
    std::string fileName_;
    std::string sceneName_;
    TransformGroup* root_ = nullptr;          // the result; owned until loadSceneFile hands it out
    TransformGroup* currentParent_ = nullptr; // inside root_'s subtree
    // (element depth, node or null) of the open node elements.
    std::vector<std::pair<int, TransformGroup*>> nodeStack_;
    // Roots of earlier Scene elements, which a later one replaced; deleted
    // with the loader.
    std::vector<TransformGroup*> abandonedRoots_;

    std::map<int, std::string> fileIds_;
    std::map<std::string, std::string> fileNames_;
    std::map<int, Material*> materialIds_;           // one reference each
    std::map<std::string, Material*> materialNames_; // one reference each
    std::map<int, Shape*> shapeIds_;                 // owned prototypes
    std::map<std::string, Shape*> shapeNames_;       // owned prototypes
    std::map<int, Shape*> dynamicIds_;               // owned prototypes
    std::map<std::string, Shape*> dynamicNames_;     // owned prototypes
    std::map<std::string, TransformGroup*> nodeNames_;
    std::map<int, TransformGroup*> nodeIds_;
    std::map<int, TransformGroup*> userAttributeNodes_;

    std::vector<SkinBinding> skinBindings_;
    std::vector<TransformGroup*> onCreate_;

    std::unique_ptr<MaterialRecord> material_;
    std::unique_ptr<FaceSetBuilder> faceSet_;
    std::unique_ptr<TriangleSetBuilder> triangleSet_;
    std::unique_ptr<AnimationBuilder> animation_;
    std::unique_ptr<ParticleSystemBuilder> particleSystem_;
    std::unique_ptr<CurveBuilder> curve_;
    std::unique_ptr<NavigationMeshBuilder> navigationMesh_;
    std::unique_ptr<TerrainBuilder> terrain_;
    // Shared with the nodes that place them; a mesh no node uses goes with
    // the loader.
    std::map<int, std::shared_ptr<INavigationMesh>> navigationMeshes_;
    // (particle system of a Dynamic node, emitter node id), resolved once
    // the whole document is read.
    std::vector<std::pair<ParticleSystem*, int>> emitterBindings_;
    TransformGroup* userAttributeTarget_ = nullptr;
    unsigned warningCounts_[WARNING_KIND_COUNT] = {};
    // Particles and drops the effects built so far may hold at once.
    long long effectBudgetUsed_ = 0;
    // The shape nodes showing each precipitation so far.
    std::map<const Precipitation*, unsigned> precipitationShapes_;
    // isInResult's answers, valid for that root and that many attached nodes.
    unsigned attachCount_ = 0;
    mutable std::unordered_map<const Node*, bool> resultCache_;
    mutable const TransformGroup* resultCacheRoot_ = nullptr;
    mutable unsigned resultCacheStamp_ = 0;
};
