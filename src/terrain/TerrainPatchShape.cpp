// Terrain patch shapes: construction, their events and the material built
// from the patch's layer choice.
#include "terrain/TerrainPatchShape.h"

#include "base/util/Entity.h"
#include "render/MaterialManager.h"
#include "render/TextureResource.h"
#include "scenegraph/ScenegraphNode.h"
#include "terrain/GeoMipMappingTerrain.h"
#include "terrain/GeoMipMappingTerrainPatch.h"
#include "terrain/TerrainLayer.h"
#include "terrain/TerrainMaterial.h"
#include "terrain/TerrainMaterialDesc.h"

namespace {

Texture* hold(Texture* texture)
{
    if (texture)
        texture->addRef();
    return texture;
}

}  // namespace

TerrainPatchShape::TerrainPatchShape(const std::string& name, GeoMipMappingTerrainPatch* patch)
    : Shape(name, patch), patch_(patch)
{
    addKindBits(EntityKind::TERRAIN_PATCH_SHAPE);
    addFlags(Shape::RECEIVES_SHADOWS);
    buildMaterial();
    // The shape ignores its own render events; the geometry took it into
    // the patch's user list, so it hears of changes and new layer choices.
    addRenderListener(this);
}

TerrainPatchShape::~TerrainPatchShape()
{
    // The Shape part drops the patch reference and leaves the patch's user
    // list, so a shape deleted on its own leaves no dangling user behind and
    // a patch outliving its terrain is freed by its last shape.
}

void TerrainPatchShape::onAction(Entity* sender, int eventId, void* arg1, void* arg2)
{
    if (eventId == ScenegraphNode::renderEventId)
        return;
    if (eventId == GeoMipMappingTerrainPatch::getMaterialChangedEventId()) {
        buildMaterial();
        return;
    }
    if (eventId == Geometry::getChangedEventId()) {
        invalidateBoundingVolumes();
        return;
    }
    // Anything else (a bone's deletion) the shape part handles.
    Shape::onAction(sender, eventId, arg1, arg2);
}

void TerrainPatchShape::buildMaterial()
{
    if (getNumOfMaterials() > 0)
        removeFirstMaterial();
    if (!patch_)
        return;
    GeoMipMappingTerrain* terrain = patch_->getTerrain();

    TerrainMaterialDesc desc;
    desc.setDefaults();
    const std::string materialName = std::string(getName()) + "_material";
    desc.name = materialName.c_str();
    desc.registerEntity = 0;
    desc.allowVolumeFog = 1;
    desc.cosPower = 0.0f;
    desc.specularColor[0] = desc.specularColor[1] = desc.specularColor[2] = 0.0f;

    int count = 0;
    while (count < TerrainMaterialDesc::MAX_LAYERS && patch_->getChosenLayer(count)) {
        const TerrainLayer* layer = patch_->getChosenLayer(count);
        desc.layerTextures[count] = hold(layer->detailTexture_);
        desc.layerRepeats[count] = layer->repeat_;
        desc.layerPlanes[count] = layer->plane_;
        ++count;
    }
    desc.weightsTexture = hold(patch_->getWeightsTexture());
    desc.colorTexture = hold(terrain->getColorTexture());

    // The switch the sets are built with follows the terrain's copy of the
    // engine's setting.
    TerrainMaterial::perVertexLighting() = terrain->usesPerVertexLighting();
    desc.defineSets[0] = TerrainMaterial::buildShaderCode(count, false);
    desc.defineSets[1] = TerrainMaterial::buildShaderCode(count, true);
    desc.defineSets[2] = TerrainMaterial::buildShaderCode(0, true);

    desc.lodBlendStart = terrain->getLodBlendStart();
    desc.lodBlendEnd = terrain->getLodBlendEnd();
    desc.terrainExtent = terrain->getUnitsPerPixel() * static_cast<float>(terrain->getSize() - 1);

    TerrainMaterial* material = new TerrainMaterial(desc);
    material->initPasses(desc);
    material->addRef();
    deleteRenderObject();
    addMaterial(material);
}
