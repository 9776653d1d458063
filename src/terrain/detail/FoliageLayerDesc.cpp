// Layer descriptions: defaults, copies and the references they hold.
#include "terrain/detail/FoliageLayerDesc.h"

#include "base/io/ResourceManager.h"
#include "render/Material.h"
#include "render/MaterialManager.h"
#include "terrain/DensityMap.h"
#include "terrain/foliage/VertexBufferPool.h"

#include <cstring>

// Keeps a layer's values together with counted references to three shared objects. Copying,
// assigning, resetting and destroying all go through the three pointer setters, so the counts are
// kept in one place. The pointers start out null from their member initialisers, which lets the
// copy constructor call the setters on a new object without releasing anything.
FoliageLayerDesc::FoliageLayerDesc(const FoliageLayerDesc& other)
{
    copyValues(other);
}

FoliageLayerDesc& FoliageLayerDesc::operator=(const FoliageLayerDesc& other)
{
    if (this != &other)
        copyValues(other);
    return *this;
}

FoliageLayerDesc::~FoliageLayerDesc()
{
    releaseReferences();
}

// The pointers go through the setters and the rest is copied field by field, so a field added to
// the struct has to be added here too, or copies and setDefaults will miss it.
void FoliageLayerDesc::copyValues(const FoliageLayerDesc& other)
{
    setMaterial(other.material);
    setDensityMap(other.densityMap);
    setVertexBufferPool(other.vertexBufferPool);
    cellSize = other.cellSize;
    objectMask = other.objectMask;
    viewDistance = other.viewDistance;
    terrainOffset = other.terrainOffset;
    densityMapFileName = other.densityMapFileName;
    densityMapChannelOffset = other.densityMapChannelOffset;
    numDensityMapChannels = other.numDensityMapChannels;
    densityMapTypeIndex = other.densityMapTypeIndex;
    densityMapShaderName = other.densityMapShaderName;
    numDistanceColors = other.numDistanceColors;
    std::memcpy(distanceColorValid, other.distanceColorValid, sizeof distanceColorValid);
    std::memcpy(distanceColors, other.distanceColors, sizeof distanceColors);
    separateAvailabilityChannel = other.separateAvailabilityChannel;
    atlasSize = other.atlasSize;
    plantThreshold = other.plantThreshold;
    numBlocksPerUnit = other.numBlocksPerUnit;
    width = other.width;
    height = other.height;
    heightVariance = other.heightVariance;
    horizontalPositionVariance = other.horizontalPositionVariance;
    growthNumStates = other.growthNumStates;
    growthStateTime = other.growthStateTime;
}

// Can be run twice: a setter given null when its pointer is already null returns at once.
void FoliageLayerDesc::releaseReferences()
{
    setMaterial(nullptr);
    setDensityMap(nullptr);
    setVertexBufferPool(nullptr);
}

void FoliageLayerDesc::setDefaults()
{
    releaseReferences();
    const FoliageLayerDesc defaults;
    // copyValues overwrites the colour arrays with the zeros of the default object, so they are
    // saved here and put back after it.
    uint8_t valid[MAX_DISTANCE_COLORS];
    uint8_t colors[MAX_DISTANCE_COLORS][3];
    std::memcpy(valid, distanceColorValid, sizeof valid);
    std::memcpy(colors, distanceColors, sizeof colors);
    copyValues(defaults);
    std::memcpy(distanceColorValid, valid, sizeof valid);
    std::memcpy(distanceColors, colors, sizeof colors);
    numDistanceColors = 0;
}

void FoliageLayerDesc::setMaterial(Material* newMaterial)
{
    if (newMaterial == material)
        return;
    // The new reference is taken before the old one is dropped, so the new object stays alive even
    // if the old one was what kept it.
    if (newMaterial != nullptr)
        newMaterial->addRef();
    if (material != nullptr)
        MaterialManager::getInstance().releaseMaterial(material);
    material = newMaterial;
}

void FoliageLayerDesc::setDensityMap(DensityMap* map)
{
    if (map == densityMap)
        return;
    if (map != nullptr)
        map->addRef();
    if (densityMap != nullptr)
        ResourceManager::getInstance().release(densityMap);
    densityMap = map;
}

void FoliageLayerDesc::setVertexBufferPool(VertexBufferPool* pool)
{
    if (pool == vertexBufferPool)
        return;
    if (pool != nullptr)
        pool->addRef();
    if (vertexBufferPool != nullptr)
        vertexBufferPool->release();
    vertexBufferPool = pool;
}

void FoliageLayerDesc::setDensityMapFileName(const std::string& name)
{
    // A name of 300 characters keeps its first 255; a shorter one is kept whole.
    densityMapFileName = name.substr(0, MAX_NAME_LENGTH);
}

void FoliageLayerDesc::setDensityMapShaderName(const std::string& name)
{
    densityMapShaderName = name.substr(0, MAX_NAME_LENGTH);
}
