// The terrain element of the Scene section: its attributes and layer
// descriptions are gathered while it is open, the terrain node is built at
// its end with its foliage and detail layers below it.
#include "scenefile/OxsLoader.h"

#include "base/io/File.h"
#include "base/io/FileSystem.h"
#include "base/util/StringUtil.h"
#include "base/util/XmlAttributes.h"
#include "scenegraph/TransformGroup.h"
#include "scenefile/OxsAttributeUtil.h"
#include "scenefile/OxsLoaderBuilders.h"
#include "terrain/TerrainTransformGroup.h"
#include "terrain/detail/TerrainDetailTransformGroup.h"
#include "terrain/foliage/FoliageTransformGroup.h"

#include <cstring>

namespace {

// Builds a terrain node from an element handled in several steps. startTerrain opens a
// TerrainBuilder in loader.terrain_, the layer handlers append to its descriptor, and endTerrain
// takes the builder over, creates the node and hangs the foliage and detail layers below it. Layer
// handlers do nothing while no builder is open, so the order start, layers, end matters. The
// terrain load directory is separate state shared by the whole program, and densityMapName uses it
// to redirect map paths.
void scanFloat(const char** attributes, const char* name, float& field)
{
    if (const char* text = XmlAttributes::find(name, attributes))
        field = OxsAttributeUtil::scanFloat(text, field);
}

void scanInt(const char** attributes, const char* name, int32_t& field)
{
    OxsAttributeUtil::scanInt(XmlAttributes::find(name, attributes), field);
}

uint8_t colorByte(float component)
{
    float value = component * 255.0f;
    // Written as a negated comparison so that NaN, which fails every ordering test, also ends up
    // as 0.
    if (!(value > 0.0f))
        return 0;
    if (value > 255.0f)
        return 255;
    return static_cast<uint8_t>(value);
}

// Points at the caller's string, so that string must outlive its use here. Null or an empty string
// turns the redirect off.
const std::string* terrainLoadDirectory = nullptr; // not owned

// Probes by really opening the file for reading, so a file that exists but cannot be opened counts
// as absent.
bool opens(const std::string& name)
{
    File* file = FileSystem::getInstance().open(name.c_str(), File::MODE_READ);
    if (!file)
        return false;
    delete file;
    return true;
}

} // namespace

void OxsLoader::setTerrainLoadDirectory(const std::string* folder)
{
    terrainLoadDirectory = folder;
}

// Prefers a density map in the terrain load directory to the path given. Only the file name of the
// path is kept: with the directory "maps/t" and the path "a/b/grass.png" it tries
// "maps/t/grass.png", then "maps/t/grass.vkdm", and returns "a/b/grass.png" unchanged if neither
// opens.
std::string OxsLoader::densityMapName(const std::string& path)
{
    if (!terrainLoadDirectory || terrainLoadDirectory->empty())
        return path;
    std::string candidate = *terrainLoadDirectory;
    if (candidate.back() != '/')
        candidate += '/';
    const size_t slash = path.rfind('/');
    candidate += slash == std::string::npos ? path : path.substr(slash + 1);
    if (opens(candidate))
        return candidate;
    const size_t dot = candidate.rfind('.');
    const size_t lastSlash = candidate.rfind('/');
    // The dot must come after the last slash. Otherwise "maps.v2/grass" would be cut inside its
    // folder name and give "maps.vkdm".
    if (dot != std::string::npos && (lastSlash == std::string::npos || dot > lastSlash)) {
        const std::string vkdm = candidate.substr(0, dot) + ".vkdm";
        if (opens(vkdm))
            return vkdm;
    }
    return path;
}

void OxsLoader::startTerrain(OxsLoader& loader, const char** attributes)
{
    // Only one terrain is open at a time: the reset discards a builder that is still there, with
    // everything it gathered.
    loader.terrain_.reset(new TerrainBuilder());
    TerrainBuilder& terrain = *loader.terrain_;
    if (const char* name = XmlAttributes::find("name", attributes))
        terrain.name = name;

    // The placeholder collects the common attributes; the terrain node gets
    // them at the end. Its user-attribute entry is made for that node then.
    terrain.placeholder.reset(new TransformGroup(terrain.name));
    TransformGroup* placeholder = terrain.placeholder.get();
    const char* userAttrId = XmlAttributes::find("userAttrId", attributes);
    // Must be asked before readNodeAttributes, which can enter the placeholder under this id. The
    // answer tells an entry made by that call from one that an earlier node already held.
    const bool userIdTaken =
        userAttrId && loader.userAttributeNodes_.count(OxsAttributeUtil::toInt(userAttrId)) != 0;
    loader.readNodeAttributes(placeholder, attributes, false, false, false);
    if (userAttrId) {
        terrain.hasUserAttrId = true;
        terrain.userAttrId = OxsAttributeUtil::toInt(userAttrId);
        // The placeholder dies with the builder, so an entry pointing at it must not stay behind.
        // An entry that was there before belongs to another node and is kept.
        if (!userIdTaken)
            loader.userAttributeNodes_.erase(terrain.userAttrId);
    }
    // The body is only recorded here, since the node it applies to does not exist until
    // endTerrain.
    terrain.hasBody = readRigidBodyAttributes(attributes, false, terrain.body);
    terrain.nodeId = OxsAttributeUtil::toInt(XmlAttributes::find("nodeId", attributes));

    TerrainDesc& desc = terrain.desc;
    if (const std::string* path = loader.getFileName(XmlAttributes::find("heightMap", attributes),
                                                     XmlAttributes::find("heightMapId", attributes)))
        desc.heightMap = *path;
    if (const std::string* path = loader.getFileName(XmlAttributes::find("globalLayerMap", attributes),
                                                     XmlAttributes::find("globalLayerMapId", attributes)))
        desc.globalLayerMap = *path;
    scanFloat(attributes, "globalLayerWeight", desc.globalLayerWeight);
    scanInt(attributes, "patchSize", desc.patchSize);
    scanFloat(attributes, "maxLODDistance", desc.maxLODDistance);
    scanFloat(attributes, "heightScale", desc.heightScale);
    scanFloat(attributes, "unitsPerPixel", desc.unitsPerPixel);
    scanFloat(attributes, "lodBlendStart", desc.lodBlendStart);
    scanFloat(attributes, "lodBlendEnd", desc.lodBlendEnd);
    scanInt(attributes, "lodTextureSize", desc.lodTextureSize);
    const char* dynamicLod = XmlAttributes::find("dynamicLodTexture", attributes);
    // Only the exact text "true" turns this on; "TRUE", "1" or a missing attribute turns it off,
    // whatever the descriptor's default.
    desc.dynamicLodTexture = dynamicLod && std::strcmp(dynamicLod, "true") == 0;
}

void OxsLoader::startTerrainLayer(OxsLoader& loader, const char** attributes)
{
    if (!loader.terrain_)
        return;
    const char* detailMapText = XmlAttributes::find("detailMap", attributes);
    const std::string* detailMap = loader.getFileName(detailMapText, XmlAttributes::find("detailMapId", attributes));
    const std::string* weightMap = loader.getFileName(XmlAttributes::find("weightMap", attributes),
                                                      XmlAttributes::find("weightMapId", attributes));
    const char* unitSize = XmlAttributes::find("unitSize", attributes);
    // A layer lacking either map or its unit size is dropped whole. If that leaves the descriptor
    // without layers, endTerrain builds no terrain.
    if (!detailMap || !weightMap || !unitSize)
        return;

    TerrainLayerDesc layer;
    // Without a name the layer takes the detailMap text, and "UnnamedLayer" when the map was given
    // by id alone.
    if (const char* name = XmlAttributes::find("name", attributes))
        layer.name = name;
    else
        layer.name = detailMapText ? detailMapText : "UnnamedLayer";
    layer.detailMap = *detailMap;
    layer.weightMap = *weightMap;
    layer.unitSize = OxsAttributeUtil::scanFloat(unitSize, 0.0f);
    if (const char* plane = XmlAttributes::find("plane", attributes)) {
        if (std::strcmp(plane, "xy") == 0)
            layer.plane = 0.5f;
        else if (std::strcmp(plane, "zy") == 0)
            layer.plane = 1.0f;
    }
    // The presence of the attribute alone sets hasColor. A text of "1 0.5 0" is stored as the
    // bytes 255, 127 and 0.
    if (const char* text = XmlAttributes::find("distanceColor", attributes)) {
        float color[3] = {0.0f, 0.0f, 0.0f};
        StringUtil::parseFloats(text, color, 3);
        layer.hasColor = true;
        for (int i = 0; i < 3; ++i)
            layer.color[i] = colorByte(color[i]);
    }
    loader.terrain_->desc.layers.push_back(layer);
}

void OxsLoader::startTerrainInfoLayer(OxsLoader& loader, const char** attributes)
{
    if (!loader.terrain_)
        return;
    const char* name = XmlAttributes::find("name", attributes);
    const char* fileId = XmlAttributes::find("fileId", attributes);
    const std::string* path = fileId ? loader.getFileName(nullptr, fileId) : nullptr;
    // Info layers refer to their file by id only, and one without a name or a resolved path is
    // left out.
    if (name && path)
        loader.terrain_->desc.infoLayers.emplace_back(name, *path);
}

void OxsLoader::endTerrain(OxsLoader& loader)
{
    // Moving the builder out closes the element: terrain_ is empty from here on, and the builder
    // is freed on every way out of this function.
    std::unique_ptr<TerrainBuilder> builder = std::move(loader.terrain_);
    if (!builder)
        return;
    TransformGroup& placeholder = *builder->placeholder;
    TerrainDesc& desc = builder->desc;
    // The flags have to be in the descriptor before the terrain is constructed from it below.
    desc.flags = placeholder.getTransformFlags();
    if (desc.layers.empty() || !loader.currentParent_)
        return; // the placeholder goes with the builder

    TerrainTransformGroup* terrain = new TerrainTransformGroup(builder->name, desc);
    // Id 0 counts as no id and gets no entry.
    if (builder->nodeId != 0)
        loader.nodeIds_.emplace(builder->nodeId, terrain);
    loader.nodeNames_.emplace(builder->name, terrain);
    // This is the entry that startTerrain kept away from the placeholder; it now leads to the real
    // node.
    if (builder->hasUserAttrId)
        loader.userAttributeNodes_.emplace(builder->userAttrId, terrain);

    // Translation and rotation carry over; the terrain keeps unit scale.
    terrain->setTRS(placeholder.getTranslation(), placeholder.getRotation(), Vector3(1.0f, 1.0f, 1.0f));
    terrain->setVisible(placeholder.isVisible());
    terrain->setObjectMask(placeholder.getObjectMask());
    loader.currentParent_->addChild(terrain);

    // Cell sizes are given in heightmap texels.
    const float unitsPerPixel = desc.unitsPerPixel;
    for (auto& [name, layer] : builder->foliageLayers) {
        // Scaled in place before the node is made from the layer: a cellSize of 16 with a
        // unitsPerPixel of 2 becomes 32 units. The builder is thrown away afterwards, so no layer
        // is scaled twice.
        layer.cellSize *= unitsPerPixel;
        terrain->addChild(new FoliageTransformGroup(name, terrain, layer));
        // Has to come after the construction above, which would otherwise be handed a layer
        // without its pool.
        layer.setVertexBufferPool(nullptr);
    }
    for (auto& [name, layer] : builder->detailLayers) {
        layer.cellSize *= unitsPerPixel;
        terrain->addChild(new TerrainDetailTransformGroup(name, terrain, layer, true));
    }

    // A static body on the element makes the terrain a static collider with
    // the element's surface values.
    const uint32_t staticBody = OxsRigidBodyDesc::FLAG_RIGID_BODY | OxsRigidBodyDesc::FLAG_STATIC;
    // Both bits must be set, so a body marked dynamic or kinematic but not static is ignored here.
    // The hook is optional, and without one the terrain gets no body.
    if (builder->hasBody && (builder->body.flags & staticBody) == staticBody && hooks().applyRigidBody) {
        OxsRigidBodyDesc body;
        body.flags = staticBody;
        // Keeps just the bits whose values are copied below. A mask of 0x1040000, solver
        // iterations and restitution, becomes 0x40000, so no setting is marked as changed while
        // its value is still a default.
        body.changedMask = builder->body.changedMask &
                           (OxsRigidBodyDesc::MASK_COLLISION_GROUP | OxsRigidBodyDesc::MASK_RESTITUTION |
                            OxsRigidBodyDesc::MASK_STATIC_FRICTION | OxsRigidBodyDesc::MASK_DYNAMIC_FRICTION |
                            OxsRigidBodyDesc::MASK_SKIN_WIDTH);
        body.collisionMask = builder->body.collisionMask;
        body.restitution = builder->body.restitution;
        body.staticFriction = builder->body.staticFriction;
        body.dynamicFriction = builder->body.dynamicFriction;
        body.skinWidth = builder->body.skinWidth;
        hooks().applyRigidBody(terrain, body);
    }
}
