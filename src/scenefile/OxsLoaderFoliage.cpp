// The terrain's detail and foliage layer elements: their attributes into
// layer descriptions and the multi-layer's shared density map and
// vertex-buffer pool.
#include "scenefile/OxsLoader.h"

#include "base/io/File.h"
#include "base/io/FileSystem.h"
#include "base/io/ResourceManager.h"
#include "base/log/Log.h"
#include "base/util/StringUtil.h"
#include "base/util/XmlAttributes.h"
#include "render/MaterialManager.h"
#include "scenefile/OxsAttributeUtil.h"
#include "scenefile/OxsLoaderBuilders.h"
#include "terrain/DensityMap.h"
#include "terrain/DensityMapDesc.h"
#include "terrain/foliage/VertexBufferPool.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A number that is not finite ("nan", "inf", or past the float range) keeps
// the field's value, with a line naming the attribute.
void readFloat(const char** attributes, const char* name, float& field)
{
    // An absent attribute leaves the field alone, so the caller's value serves as the default.
    if (const char* text = XmlAttributes::find(name, attributes)) {
        const float value = OxsAttributeUtil::scanFloat(text, field);
        if (std::isfinite(value)) {
            field = value;
        } else {
            Log::getInstance() << "Error: layer attribute " << name << "=\"" << text
                               << "\" is not a finite number, " << field << " is kept\n";
        }
    }
}

void readInt(const char** attributes, const char* name, int& field)
{
    OxsAttributeUtil::scanInt(XmlAttributes::find(name, attributes), field);
}

uint8_t colorByte(float component)
{
    // The product is truncated, not rounded: 0.5 gives 127.5 and so 127, while 1.0 gives exactly
    // 255.
    const float value = component * 255.0f;
    // The negated comparison also catches NaN, for which every ordered comparison is false.
    // Converting NaN or an out-of-range number to uint8_t is undefined, so both ends are handled
    // before the cast.
    if (!(value > 0.0f))
        return 0;
    return value > 255.0f ? 255 : static_cast<uint8_t>(value);
}

// "r g b;r g b;...": up to 32 entries; one that is not three numbers is
// kept as an invalid entry.
void readDistanceColors(const char* text, FoliageLayerDesc& desc)
{
    // The count starts again from 0, so the list replaces the entries the description had.
    desc.numDistanceColors = 0;
    const char* piece = text;
    while (piece != nullptr && desc.numDistanceColors < FoliageLayerDesc::MAX_DISTANCE_COLORS) {
        const char* end = std::strchr(piece, ';');
        const std::string entry = end ? std::string(piece, end) : std::string(piece);
        float rgb[3] = {0.0f, 0.0f, 0.0f};
        // The slot is taken before the entry is parsed, so a bad entry keeps its place and later
        // ones keep their index. "1 0 0;x;0 0 1" gives three entries: (255, 0, 0), an invalid one
        // of zeros, and (0, 0, 255).
        const int i = desc.numDistanceColors++;
        const bool valid = std::sscanf(entry.c_str(), "%f %f %f", &rgb[0], &rgb[1], &rgb[2]) == 3 &&
                           std::isfinite(rgb[0]) && std::isfinite(rgb[1]) && std::isfinite(rgb[2]);
        desc.distanceColorValid[i] = valid ? 1 : 0;
        for (int c = 0; c < 3; ++c)
            desc.distanceColors[i][c] = valid ? colorByte(rgb[c]) : 0;
        // A semicolon at the very end leaves an empty last piece, which still counts as an invalid
        // entry: "1 1 1;" gives two entries. Only a piece without a semicolon ends the list.
        piece = end ? end + 1 : nullptr;
    }
}

// The attributes every detail and foliage layer shares; false when the
// layer lacks its name or material. The density map is the caller's.
bool readLayerAttributes(const OxsLoader& loader, const char** attributes, std::string& name,
                         FoliageLayerDesc& desc)
{
    const char* nameText = XmlAttributes::find("name", attributes);
    Material* material = loader.getMaterial(XmlAttributes::find("material", attributes),
                                            XmlAttributes::find("materialId", attributes));
    // Both requirements are checked before anything is written, so a false return leaves the
    // caller's name and description as they were.
    if (nameText == nullptr || material == nullptr)
        return false;
    name = nameText;
    desc.setMaterial(material);
    readInt(attributes, "numDensityMapChannels", desc.numDensityMapChannels);
    readInt(attributes, "densityMapChannelOffset", desc.densityMapChannelOffset);
    readInt(attributes, "densityMapTypeIndex", desc.densityMapTypeIndex);
    if (const char* shaderName = XmlAttributes::find("densityMapShaderName", attributes))
        desc.setDensityMapShaderName(shaderName);
    // The cell size is a float in the description but is read as a whole number, so it passes
    // through an int that starts from the current value.
    int cellSize = static_cast<int>(desc.cellSize);
    readInt(attributes, "cellSize", cellSize);
    desc.cellSize = static_cast<float>(cellSize);
    readFloat(attributes, "viewDistance", desc.viewDistance);
    readFloat(attributes, "terrainOffset", desc.terrainOffset);
    // The mask is parsed as unsigned and then stored in an int; with the top bit set it becomes
    // negative but keeps its bits.
    if (const char* mask = XmlAttributes::find("objectMask", attributes))
        desc.objectMask = static_cast<int>(OxsAttributeUtil::toUIntCNotation(mask));
    if (const char* colors = XmlAttributes::find("distanceColors", attributes))
        readDistanceColors(colors, desc);
    return true;
}

void readFoliageAttributes(const char** attributes, FoliageLayerDesc& desc)
{
    // When the attribute is present it decides either way, and text that isTrue does not accept
    // switches the channel off. Only an absent attribute keeps the default.
    if (const char* separate = XmlAttributes::find("separateAvailabilityChannel", attributes))
        desc.separateAvailabilityChannel = OxsAttributeUtil::isTrue(separate);
    readInt(attributes, "atlasSize", desc.atlasSize);
    readFloat(attributes, "plantThreshold", desc.plantThreshold);
    readFloat(attributes, "numBlocksPerUnit", desc.numBlocksPerUnit);
    readFloat(attributes, "width", desc.width);
    readFloat(attributes, "height", desc.height);
    readFloat(attributes, "heightVariance", desc.heightVariance);
    readFloat(attributes, "horizontalPositionVariance", desc.horizontalPositionVariance);
    readInt(attributes, "growthNumStates", desc.growthNumStates);
    // Folding 1 into 0 here leaves the layer with a single value for a plant without separate
    // growth states.
    if (desc.growthNumStates == 1) {
        Log::getInstance() << "Warning: growthNumStates 1 is equal to 0\n";
        desc.growthNumStates = 0;
    }
    readFloat(attributes, "growthStateTime", desc.growthStateTime);
}

} // namespace

// Gives back the two references the holder owns, each the way it was obtained: the map through the
// ResourceManager that loaded it, the pool through its own count. Either can be null, since
// startFoliageMultiLayer creates the holder before it checks the attributes.
OxsLoader::TerrainBuilder::MultiLayer::~MultiLayer()
{
    if (densityMap != nullptr)
        ResourceManager::getInstance().release(densityMap);
    if (pool != nullptr)
        pool->release();
}

void OxsLoader::startFoliageLayer(OxsLoader& loader, const char** attributes)
{
    if (!loader.terrain_)
        return;
    // The layer is assembled in a local pair and moved into the terrain only once its name,
    // material and density map are all found, so a refused layer leaves no partial entry behind.
    std::pair<std::string, FoliageLayerDesc> layer;
    if (!readLayerAttributes(loader, attributes, layer.first, layer.second))
        return;
    const std::string* path = loader.getFileName(XmlAttributes::find("densityMap", attributes),
                                                 XmlAttributes::find("densityMapId", attributes));
    if (path == nullptr)
        return;
    // Only the map's name is recorded here, whereas a multi-layer loads its map at once and shares
    // it among its sub-layers.
    layer.second.setDensityMapFileName(densityMapName(*path));
    readFoliageAttributes(attributes, layer.second);
    loader.terrain_->foliageLayers.push_back(std::move(layer));
}

// Works like startFoliageLayer but does not read the plant attributes, and it collects into
// detailLayers.
void OxsLoader::startDetailLayer(OxsLoader& loader, const char** attributes)
{
    if (!loader.terrain_)
        return;
    std::pair<std::string, FoliageLayerDesc> layer;
    if (!readLayerAttributes(loader, attributes, layer.first, layer.second))
        return;
    const std::string* path = loader.getFileName(XmlAttributes::find("densityMap", attributes),
                                                 XmlAttributes::find("densityMapId", attributes));
    if (path == nullptr)
        return;
    layer.second.setDensityMapFileName(densityMapName(*path));
    loader.terrain_->detailLayers.push_back(std::move(layer));
}

void OxsLoader::startFoliageMultiLayer(OxsLoader& loader, const char** attributes)
{
    if (!loader.terrain_)
        return;
    TerrainBuilder& terrain = *loader.terrain_;
    // The holder exists even if the element is refused further down. Its map then stays null,
    // which makes startFoliageSubLayer skip the sub-layers. Resetting also releases what a
    // multi-layer that is still open was holding.
    terrain.multiLayer.reset(new TerrainBuilder::MultiLayer());
    const std::string* path = loader.getFileName(XmlAttributes::find("densityMap", attributes),
                                                 XmlAttributes::find("densityMapId", attributes));
    const char* channels = XmlAttributes::find("numChannels", attributes);
    const char* typeChannels = XmlAttributes::find("numTypeIndexChannels", attributes);
    if (path == nullptr || channels == nullptr || typeChannels == nullptr)
        return;
    DensityMapDesc mapDesc;
    mapDesc.numChannels = OxsAttributeUtil::toInt(channels);
    mapDesc.numTypeIndexChannels = OxsAttributeUtil::toInt(typeChannels);
    // The type index channels are part of the total, not extra: 4 channels with 2 of them for type
    // indices pass, as do 4 with 0, while 2 with 3 are refused.
    if (mapDesc.numChannels < 1 || mapDesc.numTypeIndexChannels < 0 ||
        mapDesc.numTypeIndexChannels > mapDesc.numChannels) {
        Log::getInstance() << "Error: FoliageMultiLayer " << path->c_str() << ": " << mapDesc.numChannels
                           << " channels with " << mapDesc.numTypeIndexChannels << " type index channels refused\n";
        return;
    }
    terrain.multiLayer->densityMap = static_cast<DensityMap*>(
        ResourceManager::getInstance().load(densityMapName(*path), DensityMap::RESOURCE_TYPE, &mapDesc, true));
    const char* usePool = XmlAttributes::find("useVertexBufferPool", attributes);
    // Only exactly "true" asks for a pool. Otherwise the pointer stays null and is handed to the
    // sub-layers that way.
    if (usePool != nullptr && std::strcmp(usePool, "true") == 0) {
        terrain.multiLayer->pool = new VertexBufferPool();
        // This is the holder's own reference, the one ~MultiLayer releases.
        terrain.multiLayer->pool->addRef();
    }
}

void OxsLoader::endFoliageMultiLayer(OxsLoader& loader)
{
    // Destroying the holder gives up its map and pool references. Sub-layers that appear after
    // this point find no multi-layer and are ignored.
    if (loader.terrain_)
        loader.terrain_->multiLayer.reset();
}

void OxsLoader::startFoliageSubLayer(OxsLoader& loader, const char** attributes)
{
    if (!loader.terrain_ || !loader.terrain_->multiLayer || loader.terrain_->multiLayer->densityMap == nullptr)
        return;
    std::pair<std::string, FoliageLayerDesc> layer;
    if (!readLayerAttributes(loader, attributes, layer.first, layer.second))
        return;
    // The sub-layers use the holder's map and pool directly instead of naming a file. This has to
    // happen while the multi-layer is open, because the holder drops its references when the
    // element ends.
    layer.second.setDensityMap(loader.terrain_->multiLayer->densityMap);
    layer.second.setVertexBufferPool(loader.terrain_->multiLayer->pool);
    readFoliageAttributes(attributes, layer.second);
    // Sub-layers join the same list as plain foliage layers, so document order holds across both
    // kinds.
    loader.terrain_->foliageLayers.push_back(std::move(layer));
}
