// The node elements of the Scene section: transform groups (plain, level of
// detail, joints), shapes, cameras, lights and audio sources, the
// attributes they share, and the skin bindings resolved at the scene's end.
#include "scenefile/OxsLoader.h"

#include "base/log/Log.h"
#include "base/math/Vector3.h"
#include "base/util/StringUtil.h"
#include "base/util/XmlAttributes.h"
#include "render/Material.h"
#include "scenegraph/Camera.h"
#include "scenegraph/LODTransformGroup.h"
#include "scenegraph/LightSource.h"
#include "scenegraph/Shape.h"
#include "scenegraph/TransformGroup.h"
#include "scenegraph/effects/Precipitation.h"
#include "scenegraph/geometry/Geometry.h"
#include "scenegraph/geometry/MeshData.h"
#include "scenefile/OxsAttributeUtil.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// Missing text gives the whole fallback. The array is also seeded from the fallback, so a
// component that parseFloats does not write keeps its default, for example 1 for a scale.
Vector3 readVector(const char* text, const Vector3& fallback)
{
    Vector3 value = fallback;
    if (text) {
        float xyz[3] = {fallback.x, fallback.y, fallback.z};
        StringUtil::parseFloats(text, xyz, 3);
        value = Vector3(xyz[0], xyz[1], xyz[2]);
    }
    return value;
}

// The double constants make the arithmetic run in double before it is narrowed; 90 gives about
// 1.5708.
float degreesToRadians(float degrees)
{
    return static_cast<float>(degrees / 180.0 * 3.141592653589793);
}

// The fallback covers only a missing attribute. Parsing starts from 0, so text from which
// parseFloat writes nothing gives 0 and not the fallback.
float parseEngineFloat(const char* text, float fallback)
{
    if (!text)
        return fallback;
    float value = 0.0f;
    StringUtil::parseFloat(text, value);
    return value;
}

// A "%f" float attribute: present sets field, returns whether it was.
bool scanAttribute(const char** attributes, const char* name, float& field)
{
    // The result reports presence, not whether the text was a number, so callers set their mask
    // bit for whatever text is found. A missing attribute leaves the field alone, which lets
    // callers preload it with a default.
    const char* text = XmlAttributes::find(name, attributes);
    if (!text)
        return false;
    field = OxsAttributeUtil::scanFloat(text, 0.0f);
    return true;
}

// One row ties an attribute name to the descriptor member it fills and to the changedMask bit that
// records that the file gave a value.
struct MaskedFloat {
    const char* name;
    float OxsRigidBodyDesc::*field;
    uint32_t mask;
};

// Walked by readRigidBodyAttributes. A further float that needs no special handling takes only a
// new row here.
const MaskedFloat RIGID_BODY_FLOATS[] = {
    {"restitution", &OxsRigidBodyDesc::restitution, OxsRigidBodyDesc::MASK_RESTITUTION},
    {"staticFriction", &OxsRigidBodyDesc::staticFriction, OxsRigidBodyDesc::MASK_STATIC_FRICTION},
    {"dynamicFriction", &OxsRigidBodyDesc::dynamicFriction, OxsRigidBodyDesc::MASK_DYNAMIC_FRICTION},
    {"skinWidth", &OxsRigidBodyDesc::skinWidth, OxsRigidBodyDesc::MASK_SKIN_WIDTH},
};

// The same scheme as MaskedFloat, with member pointers into the joint descriptor.
struct JointFloat {
    const char* name;
    float OxsJointDesc::*field;
    uint32_t mask;
};

// Walked by readJoint. The attribute names are those of the file and differ in part from the
// members: projDistance fills projectionDistance, jointBreakForce fills breakForce.
const JointFloat JOINT_FLOATS[] = {
    {"projDistance", &OxsJointDesc::projectionDistance, OxsJointDesc::MASK_PROJECTION_DISTANCE},
    {"projAngle", &OxsJointDesc::projectionAngle, OxsJointDesc::MASK_PROJECTION_ANGLE},
    {"driveForceLimit", &OxsJointDesc::driveForceLimit, OxsJointDesc::MASK_DRIVE_FORCE_LIMIT},
    {"driveSpring", &OxsJointDesc::driveSpring, OxsJointDesc::MASK_DRIVE_SPRING},
    {"driveDamping", &OxsJointDesc::driveDamping, OxsJointDesc::MASK_DRIVE_DAMPING},
    {"jointBreakForce", &OxsJointDesc::breakForce, OxsJointDesc::MASK_BREAK_FORCE},
    {"jointBreakTorque", &OxsJointDesc::breakTorque, OxsJointDesc::MASK_BREAK_TORQUE},
};

// A switch only adds a bit to the joint's flags; unlike the float rows it leaves no trace in
// changedMask.
struct JointSwitch {
    const char* name;
    uint32_t flag;
};

const JointSwitch JOINT_SWITCHES[] = {
    {"projection", OxsJointDesc::FLAG_PROJECTION},
    {"xAxisDrive", OxsJointDesc::FLAG_X_AXIS_DRIVE},
    {"yAxisDrive", OxsJointDesc::FLAG_Y_AXIS_DRIVE},
    {"zAxisDrive", OxsJointDesc::FLAG_Z_AXIS_DRIVE},
    {"drivePos", OxsJointDesc::FLAG_POSITION_DRIVE},
};

// Reads up to twelve limits, each axis on its own. For example rotMinY="-30" writes
// rotationMin[1], sets rotationLimitSet[1] and adds both the rotation minimum and the rotation
// limit bits. Values are stored as scanned, with no conversion from degrees here.
void readJointLimits(const char** attributes, OxsJointDesc& joint)
{
    // The minimum and maximum rows of one kind share the same set array and limitMask. One bound
    // alone therefore marks the axis as limited, and the other bound keeps the descriptor's
    // initial value.
    struct Row {
        const char* names[3];
        bool (OxsJointDesc::*set)[3];
        float (OxsJointDesc::*values)[3];
        uint32_t mask;
        uint32_t limitMask;
    };
    static const Row rows[] = {
        {{"rotMinX", "rotMinY", "rotMinZ"}, &OxsJointDesc::rotationLimitSet, &OxsJointDesc::rotationMin,
         OxsJointDesc::MASK_ROTATION_MIN, OxsJointDesc::MASK_ROTATION_LIMIT},
        {{"rotMaxX", "rotMaxY", "rotMaxZ"}, &OxsJointDesc::rotationLimitSet, &OxsJointDesc::rotationMax,
         OxsJointDesc::MASK_ROTATION_MAX, OxsJointDesc::MASK_ROTATION_LIMIT},
        {{"transMinX", "transMinY", "transMinZ"}, &OxsJointDesc::translationLimitSet, &OxsJointDesc::translationMin,
         OxsJointDesc::MASK_TRANSLATION_MIN, OxsJointDesc::MASK_TRANSLATION_LIMIT},
        {{"transMaxX", "transMaxY", "transMaxZ"}, &OxsJointDesc::translationLimitSet, &OxsJointDesc::translationMax,
         OxsJointDesc::MASK_TRANSLATION_MAX, OxsJointDesc::MASK_TRANSLATION_LIMIT},
    };
    for (const Row& row : rows) {
        for (int axis = 0; axis < 3; ++axis) {
            const char* text = XmlAttributes::find(row.names[axis], attributes);
            if (!text)
                continue;
            (joint.*row.values)[axis] = OxsAttributeUtil::scanFloat(text, 0.0f);
            (joint.*row.set)[axis] = true;
            // Or-ed in, since several attributes add to the same mask and readJoint has already
            // put the float bits there.
            joint.changedMask |= row.mask | row.limitMask;
        }
    }
}

// Collects the joint attributes into a descriptor and passes it to the applyJoint hook; without a
// hook the result is dropped. The descriptor is a local, so a hook must not keep a pointer to it
// after returning.
void readJoint(TransformGroup* node, const char** attributes)
{
    OxsJointDesc joint;
    for (const JointSwitch& row : JOINT_SWITCHES) {
        if (OxsAttributeUtil::isPresentNotFalse(XmlAttributes::find(row.name, attributes)))
            joint.flags |= row.flag;
    }
    // Stricter than the switches above: only the exact, case-sensitive text "true" makes the joint
    // breakable.
    if (const char* text = XmlAttributes::find("breakableJoint", attributes)) {
        if (std::strcmp(text, "true") == 0)
            joint.flags |= OxsJointDesc::FLAG_BREAKABLE;
    }
    for (const JointFloat& row : JOINT_FLOATS) {
        if (scanAttribute(attributes, row.name, joint.*row.field))
            joint.changedMask |= row.mask;
    }
    readJointLimits(attributes, joint);
    if (OxsLoader::hooks().applyJoint)
        OxsLoader::hooks().applyJoint(node, joint);
}

// Maps the type text to a number, ignoring case. The position in names is the result, so "Spot"
// gives 2, and the order of the entries has to agree with the LightSource type constants.
int lightType(const char* text)
{
    static const char* const names[] = {"directional", "point", "spot", "ambient"};
    // The loop condition tests text as well, so a missing attribute never reaches strcasecmp and
    // falls through to ambient, as an unknown word does.
    for (int i = 0; i < 4 && text; ++i) {
        if (strcasecmp(text, names[i]) == 0)
            return i;
    }
    return LightSource::TYPE_AMBIENT;
}

} // namespace

// Applies the attributes that the node kinds share. The handlers call it on a new node before
// attachNode. physicsAllowed decides whether rigid body attributes are looked at, and
// levelOfDetail is only passed on to that step, where it makes the body a compound.
void OxsLoader::readNodeAttributes(TransformGroup* node, const char** attributes, bool physicsAllowed,
                                   bool levelOfDetail, bool registerIds)
{
    Vector3 translation = readVector(XmlAttributes::find("translation", attributes), Vector3(0.0f, 0.0f, 0.0f));
    Vector3 rotation = readVector(XmlAttributes::find("rotation", attributes), Vector3(0.0f, 0.0f, 0.0f));
    // The file gives angles in degrees, while setTRS is handed radians.
    for (int i = 0; i < 3; ++i)
        rotation[i] = degreesToRadians(rotation[i]);
    // Scale falls back to 1 per axis; the zero used for translation and rotation would collapse
    // the node to a point.
    Vector3 scale = readVector(XmlAttributes::find("scale", attributes), Vector3(1.0f, 1.0f, 1.0f));
    node->setTRS(translation, rotation, scale);

    node->setVisible(!OxsAttributeUtil::isFalse(XmlAttributes::find("visibility", attributes)));
    if (OxsAttributeUtil::isPresentNotFalse(XmlAttributes::find("oc", attributes)))
        node->setTransformFlags(node->getTransformFlags() | RawTransformGroup::TRANSFORM_FLAG_OC);
    if (const char* text = XmlAttributes::find("userAttrId", attributes))
        userAttributeNodes_.emplace(OxsAttributeUtil::toInt(text), node);
    if (const char* text = XmlAttributes::find("clipDistance", attributes)) {
        // atof gives 0 for text that is no number. Negative distances, and NaN, for which the
        // comparison is false, also end up as 0.
        float distance = static_cast<float>(std::atof(text));
        node->setViewDistance(distance > 0.0f ? distance : 0.0f);
    }
    if (const char* text = XmlAttributes::find("objectMask", attributes))
        node->setObjectMask(OxsAttributeUtil::toUIntCNotation(text));
    // nodeId takes precedence and refId is read only in its absence. The entries made here are
    // what endScene searches when a skin lists its bones by id.
    if (registerIds) {
        const char* id = XmlAttributes::find("nodeId", attributes);
        if (!id)
            id = XmlAttributes::find("refId", attributes);
        if (id)
            nodeIds_.emplace(OxsAttributeUtil::toInt(id), node);
    }

    if (!physicsAllowed)
        return;
    // The hook runs only when the attributes describe a rigid body. The descriptor lives on this
    // stack frame, so a hook has to take what it needs during the call.
    OxsRigidBodyDesc body;
    if (readRigidBodyAttributes(attributes, levelOfDetail, body) && hooks().applyRigidBody)
        hooks().applyRigidBody(node, body);
}

// Fills body and returns whether it is a rigid body at all. On false only flags may have been
// touched, and the caller discards the descriptor.
bool OxsLoader::readRigidBodyAttributes(const char** attributes, bool levelOfDetail, OxsRigidBodyDesc& body)
{
    // The first match wins: static="true" together with dynamic="true" gives a static body. Static
    // must pass isTrue, while the other two only have to be present and not false.
    if (OxsAttributeUtil::isTrue(XmlAttributes::find("static", attributes)))
        body.flags = OxsRigidBodyDesc::FLAG_RIGID_BODY | OxsRigidBodyDesc::FLAG_STATIC;
    else if (OxsAttributeUtil::isPresentNotFalse(XmlAttributes::find("dynamic", attributes)))
        body.flags = OxsRigidBodyDesc::FLAG_RIGID_BODY | OxsRigidBodyDesc::FLAG_DYNAMIC;
    else if (OxsAttributeUtil::isPresentNotFalse(XmlAttributes::find("kinematic", attributes)))
        body.flags = OxsRigidBodyDesc::FLAG_RIGID_BODY | OxsRigidBodyDesc::FLAG_KINEMATIC;
    // A compound, or a level of detail group, does not add FLAG_RIGID_BODY itself, whereas
    // compoundChild="true" does and so needs no static, dynamic or kinematic beside it. When the
    // first branch is taken, compoundChild is not looked at.
    if (OxsAttributeUtil::isPresentNotFalse(XmlAttributes::find("compound", attributes)) || levelOfDetail)
        body.flags |= OxsRigidBodyDesc::FLAG_COMPOUND;
    else if (const char* text = XmlAttributes::find("compoundChild", attributes)) {
        if (std::strcmp(text, "true") == 0)
            body.flags |= OxsRigidBodyDesc::FLAG_RIGID_BODY | OxsRigidBodyDesc::FLAG_COMPOUND_CHILD;
    }
    // Without the rigid body flag the remaining attributes are not read, so a collisionMask on a
    // plain group has no effect.
    if (!(body.flags & OxsRigidBodyDesc::FLAG_RIGID_BODY))
        return false;

    // Switching collision off is recorded as a cleared flag plus a change bit, since a zero bit in
    // flags alone could not be told from an attribute that was never given.
    if (OxsAttributeUtil::isFalse(XmlAttributes::find("collision", attributes))) {
        body.clearedFlags |= OxsRigidBodyDesc::FLAG_COLLIDES;
        body.changedMask |= OxsRigidBodyDesc::FLAG_COLLIDES;
    }
    if (OxsAttributeUtil::isPresentNotFalse(XmlAttributes::find("trigger", attributes)))
        body.flags |= OxsRigidBodyDesc::FLAG_TRIGGER;
    if (const char* text = XmlAttributes::find("collisionMask", attributes)) {
        // Read as a signed number and then cast, so -1 turns into a mask with all 32 bits set.
        body.collisionMask = static_cast<uint32_t>(OxsAttributeUtil::toInt(text));
        body.changedMask |= OxsRigidBodyDesc::MASK_COLLISION_GROUP;
    }
    for (const MaskedFloat& row : RIGID_BODY_FLOATS) {
        if (scanAttribute(attributes, row.name, body.*row.field))
            body.changedMask |= row.mask;
    }
    // Density reports its presence through a field of its own and not through changedMask, which
    // is why it is not a row of the table.
    body.hasDensity = scanAttribute(attributes, "density", body.density);
    if (const char* text = XmlAttributes::find("solverIterationCount", attributes)) {
        body.solverIterationCount = OxsAttributeUtil::toInt(text);
        body.changedMask |= OxsRigidBodyDesc::MASK_SOLVER_ITERATIONS;
    }
    return true;
}

// Creates a plain group, or a level of detail group when lodDistance is present, even if that list
// is empty. The same test passes levelOfDetail on, so a rigid body on such a group becomes a
// compound.
void OxsLoader::startTransformGroup(OxsLoader& loader, const char** attributes)
{
    const char* name = XmlAttributes::find("name", attributes);
    if (!name) {
        loader.attachNode(nullptr, false);
        return;
    }
    TransformGroup* node;
    const char* lodText = XmlAttributes::find("lodDistance", attributes);
    if (lodText) {
        // The list goes out of scope right after the constructor call, so the pointer handed over
        // is valid only during construction.
        std::vector<float> distances;
        StringUtil::parseFloatList(lodText, distances);
        node = new LODTransformGroup(name, distances.data(), static_cast<unsigned>(distances.size()));
    } else {
        node = new TransformGroup(name);
    }
    loader.readNodeAttributes(node, attributes, true, lodText != nullptr, true);
    // Comes after readNodeAttributes, so for one node the applyRigidBody hook, if it runs, has run
    // before applyJoint.
    if (OxsAttributeUtil::isPresentNotFalse(XmlAttributes::find("joint", attributes)))
        readJoint(node, attributes);
    loader.attachNode(node, true);
}

// Creates a scene shape from a prototype looked up by ref or shapeId, then adds flags, skin
// binding, materials and the shared attributes before attaching it. Materials are added at once,
// while bones are only noted for endScene.
void OxsLoader::startShape(OxsLoader& loader, const char** attributes)
{
    const char* name = XmlAttributes::find("name", attributes);
    if (!name) {
        loader.attachNode(nullptr, false);
        return;
    }
    Shape* prototype =
        loader.getShape(XmlAttributes::find("ref", attributes), XmlAttributes::find("shapeId", attributes));
    if (!prototype) {
        TransformGroup* node = new TransformGroup(name);
        loader.readNodeAttributes(node, attributes, true, false, true);
        loader.attachNode(node, true);
        if (loader.mayWarn(WARN_SHAPE_NOT_FOUND))
            Log::getInstance() << "Warning: Shape " << name << " not found. Replaced with transform group.\n";
        return;
    }

    Shape* shape = prototype->createFromGeometryNode(name);
    Geometry* geometry = shape->getGeometry();
    if (geometry && geometry->hasGeometryKind(GeometryKind::PRECIPITATION)) {
        // The listener that belongs to the geometry has to be on the new shape too. The search
        // keeps it from being added twice when the shape already has it.
        ActionListener* listener = geometry->getShapeRenderListener();
        const std::vector<ActionListener*>& listeners = shape->getRenderListeners();
        if (listener && std::find(listeners.begin(), listeners.end(), listener) == listeners.end())
            shape->addRenderListener(listener);
        // The static_cast relies on the geometry kind test above; it must not be moved out of this
        // block.
        loader.chargePrecipitationShape(static_cast<Precipitation*>(geometry), name);
    }

    uint32_t flags = 0;
    if (OxsAttributeUtil::isTrue(XmlAttributes::find("castsShadows", attributes)))
        flags |= Shape::CASTS_SHADOWS;
    if (OxsAttributeUtil::isTrue(XmlAttributes::find("receiveShadows", attributes)))
        flags |= Shape::RECEIVES_SHADOWS;
    if (OxsAttributeUtil::isTrue(XmlAttributes::find("nonRenderable", attributes)))
        flags |= Shape::NOT_RENDERABLE;
    if (OxsAttributeUtil::isTrue(XmlAttributes::find("buildNavMesh", attributes)))
        flags |= Shape::BUILD_NAV_MESH;
    shape->addFlags(flags);

    // Bones may be defined further down in the scene, so only the list is stored here and endScene
    // resolves it. Ids win when both attributes are present. The binding holds a plain pointer, so
    // the shape must stay alive until the scene ends.
    const char* boneIds = XmlAttributes::find("skinBindNodeIds", attributes);
    const char* boneNames = XmlAttributes::find("skinBindNodes", attributes);
    if (boneIds || boneNames)
        loader.skinBindings_.push_back(SkinBinding{shape, boneIds != nullptr, boneIds ? boneIds : boneNames});

    // Splines and precipitation draw without the file's materials.
    if (!geometry || !geometry->hasGeometryKind(GeometryKind::SPLINE | GeometryKind::PRECIPITATION)) {
        // Ids win over names here too; the materials attribute is not even looked up when
        // materialIds exists. A shape without geometry also takes this path.
        const char* ids = XmlAttributes::find("materialIds", attributes);
        const char* names = ids ? nullptr : XmlAttributes::find("materials", attributes);
        if (ids || names)
            loader.addListedMaterials(shape, ids ? ids : names, ids != nullptr);
    }

    loader.readNodeAttributes(shape, attributes, true, false, true);
    loader.attachNode(shape, true);
}

// All four attributes are required, and without one of them no camera is made. The field of view
// is passed on as scanned, with no angle conversion here.
void OxsLoader::startCamera(OxsLoader& loader, const char** attributes)
{
    const char* name = XmlAttributes::find("name", attributes);
    const char* fov = XmlAttributes::find("fov", attributes);
    const char* nearClip = XmlAttributes::find("nearClip", attributes);
    const char* farClip = XmlAttributes::find("farClip", attributes);
    if (!name || !fov || !nearClip || !farClip) {
        loader.attachNode(nullptr, false);
        return;
    }
    Camera* camera = new Camera(name, OxsAttributeUtil::scanFloat(fov, 0.0f),
                                OxsAttributeUtil::scanFloat(nearClip, 0.0f),
                                OxsAttributeUtil::scanFloat(farClip, 0.0f));
    loader.readNodeAttributes(camera, attributes, false, false, true);
    loader.attachNode(camera, true);
}

// Only the name is required. Every other value starts from a default that an attribute may
// replace, and all of them go to the constructor together.
void OxsLoader::startLight(OxsLoader& loader, const char** attributes)
{
    const char* name = XmlAttributes::find("name", attributes);
    if (!name) {
        loader.attachNode(nullptr, false);
        return;
    }
    const int type = lightType(XmlAttributes::find("type", attributes));

    float diffuse[3] = {1.0f, 1.0f, 1.0f};
    float specular[3] = {1.0f, 1.0f, 1.0f};
    OxsAttributeUtil::scanFloats(XmlAttributes::find("diffuseColor", attributes), diffuse, 3);
    OxsAttributeUtil::scanFloats(XmlAttributes::find("specularColor", attributes), specular, 3);
    // Kept as text because a missing attribute means on: absent gives true, while text that is
    // present must pass isTrue.
    const char* emitDiffuse = XmlAttributes::find("emitDiffuse", attributes);
    const char* emitSpecular = XmlAttributes::find("emitSpecular", attributes);
    const bool castShadowMap = OxsAttributeUtil::isTrue(XmlAttributes::find("castShadowMap", attributes));

    // These defaults reach the constructor even when the light casts no shadow map. In that case
    // the shadow attributes are not read, whatever the file says.
    float depthMapBias = 0.005f;
    float depthMapSlopeScaleBias = 0.005f;
    float depthMapSlopeClamp = 0.02f;
    int depthMapResolution = 512;
    bool shadowPerspective = false;
    float shadowPerspectiveParameter = 5.0f;
    float shadowFarDistance = 80.0f;
    float shadowTextureOffset = 0.45f;
    float shadowExtrusionDistance = 200.0f;
    if (castShadowMap) {
        // Each value is passed as its own fallback, so a missing attribute leaves the default
        // above in force.
        depthMapBias = parseEngineFloat(XmlAttributes::find("depthMapBias", attributes), depthMapBias);
        depthMapSlopeScaleBias =
            parseEngineFloat(XmlAttributes::find("depthMapSlopeScaleBias", attributes), depthMapSlopeScaleBias);
        depthMapSlopeClamp =
            parseEngineFloat(XmlAttributes::find("depthMapSlopeClamp", attributes), depthMapSlopeClamp);
        if (const char* text = XmlAttributes::find("depthMapResolution", attributes))
            depthMapResolution = OxsAttributeUtil::toInt(text);
        shadowPerspective = OxsAttributeUtil::isTrue(XmlAttributes::find("shadowPerspective", attributes));
        shadowPerspectiveParameter = parseEngineFloat(XmlAttributes::find("shadowPerspectiveParameter", attributes),
                                                      shadowPerspectiveParameter);
        shadowFarDistance = parseEngineFloat(XmlAttributes::find("shadowFarDistance", attributes), shadowFarDistance);
        shadowTextureOffset =
            parseEngineFloat(XmlAttributes::find("shadowTextureOffset", attributes), shadowTextureOffset);
        shadowExtrusionDistance =
            parseEngineFloat(XmlAttributes::find("shadowExtrusionDistance", attributes), shadowExtrusionDistance);
    }

    float range = 1.0f;
    scanAttribute(attributes, "range", range);
    int decayRate = 2;
    if (const char* text = XmlAttributes::find("decayRate", attributes))
        OxsAttributeUtil::scanInt(text, decayRate);
    // Cone values are read for spot lights only; another type with a coneAngle attribute still
    // gets 60 and 4.
    float coneAngle = 60.0f;
    float dropOff = 4.0f;
    if (type == LightSource::TYPE_SPOT) {
        scanAttribute(attributes, "coneAngle", coneAngle);
        scanAttribute(attributes, "dropOff", dropOff);
    }

    // The argument order differs from the order of the locals: range, decay and cone come before
    // the far distance, and shadowPerspectiveParameter comes after the extrusion distance. Many
    // neighbours are floats, so the compiler would not notice two of them swapped.
    LightSource* light = new LightSource(
        name, type, !emitDiffuse || OxsAttributeUtil::isTrue(emitDiffuse),
        !emitSpecular || OxsAttributeUtil::isTrue(emitSpecular), castShadowMap, depthMapBias, depthMapSlopeScaleBias,
        depthMapSlopeClamp, depthMapResolution, shadowPerspective, range, decayRate, coneAngle, dropOff,
        shadowFarDistance, shadowTextureOffset, shadowExtrusionDistance, shadowPerspectiveParameter,
        Vector3(diffuse[0], diffuse[1], diffuse[2]), Vector3(specular[0], specular[1], specular[2]));
    loader.readNodeAttributes(light, attributes, false, false, true);
    loader.attachNode(light, true);
}

// Needs a name and one of file or fileId, and a path that getFileName can resolve. The node itself
// comes from the createAudioSource hook, and each path ends in one attachNode call.
void OxsLoader::startAudioSource(OxsLoader& loader, const char** attributes)
{
    const char* name = XmlAttributes::find("name", attributes);
    const char* file = XmlAttributes::find("file", attributes);
    const char* fileId = XmlAttributes::find("fileId", attributes);
    if (!name || (!file && !fileId)) {
        loader.attachNode(nullptr, false);
        return;
    }
    const std::string* path = loader.getFileName(file, fileId);
    if (!path) {
        Log::getInstance() << "Warning: AudioSource " << name << " file not found.\n";
        loader.attachNode(nullptr, false);
        return;
    }
    float range = 10.0f;
    scanAttribute(attributes, "range", range);
    // Derived from the range just read, so the two scans must keep this order: range="30" gives an
    // inner range of about 9.9 unless innerRange is set, and the default range of 10 gives about
    // 3.3.
    float innerRange = range * 0.33f;
    scanAttribute(attributes, "innerRange", innerRange);
    float volume = 1.0f;
    scanAttribute(attributes, "volume", volume);
    const int loops = OxsAttributeUtil::toInt(XmlAttributes::find("loops", attributes));

    // Stays null when no hook is installed, and the hook may return null as well; then the
    // attributes are skipped and null is attached.
    TransformGroup* node = nullptr;
    if (hooks().createAudioSource)
        node = hooks().createAudioSource(name, *path, range, innerRange, volume, loops);
    if (node)
        loader.readNodeAttributes(node, attributes, false, false, true);
    loader.attachNode(node, node != nullptr);
}

// Resolves the bindings stored by startShape, now that the nodes of the scene are registered.
// Binding is all or nothing: a shape gets its full bone list in file order or an empty one.
void OxsLoader::endScene(OxsLoader& loader)
{
    for (const SkinBinding& binding : loader.skinBindings_) {
        // A list naming more bones than the file has nodes of that kind of
        // key cannot resolve: it is not split at all.
        const size_t held = binding.byId ? loader.nodeIds_.size() : loader.nodeNames_.size();
        std::vector<std::string> keys;
        const size_t listed = OxsAttributeUtil::splitList(binding.list.c_str(), ' ', keys, held);
        std::vector<TransformGroup*> bones;
        // With 3 nodes held and 5 bones listed this is false at once, and no key is looked up.
        bool complete = listed <= held;
        if (!complete) {
            if (loader.mayWarn(WARN_LIST_TOO_LONG))
                Log::getInstance() << "Warning: Shape " << binding.shape->getName() << " binds " << std::to_string(listed)
                                   << " bones, more than the " << std::to_string(held) << " nodes of the file; no bones bound.\n";
        } else {
            for (const std::string& key : keys) {
                TransformGroup* bone = binding.byId ? loader.findNodeById(OxsAttributeUtil::toInt(key.c_str()))
                                                    : loader.findNodeByName(key);
                // The order of the tests matters: a bone that was not found is null and must not
                // reach isInResult. After the first failure the loop still runs on, but the result
                // stays false.
                complete = complete && bone && loader.isInResult(bone);
                bones.push_back(bone);
            }
        }
        // One unresolved bone discards the rest, so setSkinBindNodes is never given a list with
        // null entries.
        if (!complete)
            bones.clear();
        binding.shape->setSkinBindNodes(bones);
    }
    // The entries hold plain shape pointers, so they are dropped once used and cannot be resolved
    // a second time.
    loader.skinBindings_.clear();
}

// Never returns 0: a mesh with 0 subsets gives 1, one with 4 gives 4. addListedMaterials uses the
// number as part of its limit on the list.
unsigned OxsLoader::materialSlots(const Shape* shape)
{
    // One material per subset of a mesh; a mesh without subsets yet, a
    // geometry without mesh data (a particle system) or none at all keep
    // one.
    const Geometry* geometry = shape->getGeometry();
    const MeshData* mesh = geometry ? geometry->getMeshData() : nullptr;
    return mesh ? std::max(1u, mesh->getNumOfSubsets()) : 1u;
}

// Adds the listed materials to the shape in list order, looking each key up by id or by name. A
// key that is not found is skipped, so the shape can end up with fewer materials than the list has
// entries.
void OxsLoader::addListedMaterials(Shape* shape, const char* list, bool byId)
{
    // A list may give each subset of the geometry a material, or name each
    // material of the file once: a longer one is read only that far.
    const size_t slots = std::max<size_t>(materialSlots(shape), materialIds_.size() + materialNames_.size());
    // With 2 subsets and 3 entries in each of the two material maps the limit is 6, so a list of 8
    // gives 6 keys. The returned count is still 8, which is what triggers the warning.
    std::vector<std::string> keys;
    const size_t listed = OxsAttributeUtil::splitList(list, ',', keys, slots);
    if (listed > slots && mayWarn(WARN_LIST_TOO_LONG))
        Log::getInstance() << "Warning: Shape " << shape->getName() << " lists " << std::to_string(listed)
                           << " materials, more than its geometry's subsets and the file's materials ("
                           << std::to_string(slots) << "); the rest are ignored.\n";
    for (const std::string& key : keys) {
        Material* material = byId ? getMaterial(nullptr, key.c_str()) : getMaterial(key.c_str(), nullptr);
        if (!material) {
            // Ids and names have separate warning kinds, so mayWarn is asked about the one that
            // matches this list.
            if (mayWarn(byId ? WARN_MATERIAL_ID_NOT_FOUND : WARN_MATERIAL_NOT_FOUND))
                Log::getInstance() << (byId ? "Warning: Material id " : "Warning: Material ") << key
                                   << " not found.\n";
            continue;
        }
        // The reference for the shape is taken before the material is handed over, so the shape's
        // use is already counted when it stores the pointer.
        material->addRef();
        shape->addMaterial(material);
    }
}
