// Building the terrain node from its description, the colour-map refresh
// and the world-space height query.
#include "terrain/TerrainTransformGroup.h"

#include "base/log/Log.h"
#include "base/log/Profiler.h"
#include "base/math/MathUtil.h"
#include "render/IRenderDevice.h"
#include "render/MaterialManager.h"
#include "render/TextureLimits.h"
#include "scenegraph/renderer/PassCamera.h"
#include "scenegraph/renderer/SceneRendererSettings.h"
#include "terrain/GeoMipMappingTerrainPatch.h"
#include "terrain/TerrainDesc.h"
#include "terrain/TerrainPatchShape.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int SECTION_UPDATE_LOD_TEXTURES = 47;

}  // namespace

int TerrainTransformGroup::validLodTextureSize(const std::string& name, int requested, int deviceMax, bool dynamic,
                                               unsigned layers)
{
    // Every copy of a texel held at once while the map is built and after:
    // the colour image (3 bytes) with the layers' resampled weights (1 byte
    // each) while blending; then the image, its software mip chain (a third
    // more) and the driver's RGBA copy with its mips (4 x 4/3) while
    // uploading; a dynamic map has no mips but keeps the RGBA copy, the live
    // and unpainted RGB copies and the texel owners (4 + 3 + 3 + 4).
    const uint64_t blending = 3 + uint64_t(layers);
    const uint64_t held = dynamic ? 4 + 3 + 3 + 4 : 3 + 1 + 6;
    const uint64_t bytesPerTexel = std::max(blending, held);
    const int device = deviceMax > 0 ? deviceMax : TextureLimits::FALLBACK_MAX_SIZE;
    const int largest = std::min(device, TextureLimits::budgetSide(bytesPerTexel));
    return TextureLimits::clampSide("terrain '" + name + "'", "lodTextureSize", requested, largest);
}

TerrainTransformGroup::TerrainTransformGroup(const std::string& name, const TerrainDesc& desc) : TransformGroup(name)
{
    addKindBits(EntityKind::TERRAIN_TRANSFORM_GROUP);
    // A scale of 0 or NaN builds a terrain nobody sees, with no word why.
    if (!(desc.unitsPerPixel > 0.0f) || !std::isfinite(desc.unitsPerPixel) || !std::isfinite(desc.heightScale)) {
        Log::getInstance() << "Error: terrain '" << name << "': unitsPerPixel " << desc.unitsPerPixel
                           << " must be a finite number above 0 and heightScale " << desc.heightScale
                           << " a finite number; the terrain is not built\n";
        return;
    }
    if (desc.heightMap.empty() || !terrain_.loadHeightMap(desc.heightMap.c_str()))
        return;

    terrain_.setVerticalScale(desc.heightScale * (1.0f / 65535.0f));
    terrain_.setUnitsPerPixel(desc.unitsPerPixel);
    terrain_.setLodBlendStart(desc.lodBlendStart);
    terrain_.setLodBlendEnd(desc.lodBlendEnd);
    for (const TerrainLayerDesc& layer : desc.layers) {
        // A refused layer is skipped; the terrain is built with the others.
        terrain_.addLayer(layer.name.c_str(), layer.detailMap.c_str(), layer.unitSize, layer.weightMap.c_str(),
                          layer.plane, layer.hasColor, layer.color);
    }
    terrain_.loadGlobalLayerMap(desc.globalLayerMap.c_str());
    for (const auto& info : desc.infoLayers)
        terrain_.addInfoLayer(info.second.c_str(), info.first.c_str());
    IRenderDevice* device = MaterialManager::getInstance().getRenderDevice();
    const int lodTextureSize =
        validLodTextureSize(name, desc.lodTextureSize, device ? device->getMaxTextureSize() : 0, desc.dynamicLodTexture,
                            unsigned(desc.layers.size()));
    terrain_.createPatches(desc.patchSize, static_cast<unsigned>(lodTextureSize), desc.dynamicLodTexture,
                           desc.globalLayerWeight, desc.maxLODDistance);

    const unsigned n = terrain_.getPatchesPerSide();
    for (unsigned row = 0; row < n; ++row) {
        for (unsigned column = 0; column < n; ++column) {
            const std::string shapeName =
                name + "Patch" + std::to_string(row) + "x" + std::to_string(column);
            TerrainPatchShape* shape = new TerrainPatchShape(shapeName, terrain_.getPatch(column, row));
            shape->setTransformFlags(desc.flags);
            shape->setObjectMask(static_cast<uint32_t>(desc.patchObjectMask));
            addChild(shape);
        }
    }
    lastColorUploadFrame_ = 0;
    addRenderListener(this);
}

TerrainTransformGroup::~TerrainTransformGroup()
{
    removeRenderListener(this);
}

void TerrainTransformGroup::onAction(Entity*, int eventId, void*, void* arg2)
{
    if (eventId != ScenegraphNode::renderEventId || arg2 == nullptr)
        return;
    const PassCamera* camera = static_cast<const PassCamera*>(arg2);
    if (camera->shadowGeneration_ || camera->getSettings() == nullptr)
        return;
    Profiler::getInstance().startSection(SECTION_UPDATE_LOD_TEXTURES);
    const uint32_t frame = camera->getSettings()->frameCounter_;
    if (frame > lastColorUploadFrame_ + COLOR_UPLOAD_INTERVAL) {
        lastColorUploadFrame_ = frame;
        terrain_.updateColorTexture();
    }
    Profiler::getInstance().stopSection(SECTION_UPDATE_LOD_TEXTURES);
}

float TerrainTransformGroup::getHeightAtWorldPos(float x, float y, float z)
{
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) {
        Log::getInstance() << "Error: terrain '" << getName() << "': the height is asked at " << x << ", " << y << ", "
                           << z << ", which is no position\n";
        return 0.0f;
    }
    Matrix4 inverse;
    if (!MathUtil::invert(inverse, getWorldMatrix()))
        return 0.0f;
    Vector3 local;
    MathUtil::transformPoint(inverse, Vector3(x, y, z), local);
    const float units = terrain_.getUnitsPerPixel();
    const float half = terrain_.getHalfSize();
    return terrain_.getHeightAt(local.x / units + half, local.z / units + half);
}
