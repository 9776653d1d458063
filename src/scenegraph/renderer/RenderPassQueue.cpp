// The render pass's item lists: building them from the queued shapes,
// drawing them with as few state changes as the order allows, and the
// screen grab that refracting shapes sample.
#include "scenegraph/renderer/RenderPass.h"

#include "scenegraph/Shape.h"
#include "scenegraph/geometry/Geometry.h"
#include "scenegraph/geometry/RenderContext.h"
#include "scenegraph/renderer/LightRenderRecord.h"
#include "scenegraph/renderer/LightScissor.h"
#include "scenegraph/renderer/RenderItem.h"
#include "scenegraph/renderer/RenderStatePresets.h"
#include "scenegraph/renderer/RenderTargetLevelUtil.h"
#include "scenegraph/renderer/SceneRendererSettings.h"
#include "scenegraph/renderer/ShapeRenderObject.h"

#include "base/log/Log.h"
#include "base/log/Profiler.h"
#include "render/CustomShader.h"
#include "render/IRenderDevice.h"
#include "render/IRenderTexture.h"
#include "render/ITextureObject.h"
#include "render/Material.h"
#include "render/MaterialBindContext.h"
#include "render/MaterialManager.h"
#include "render/Shader.h"
#include "render/ShaderBuilder.h"

#include <algorithm>
#include <map>

namespace {

// The light sets a shape's items use in a pass of this type: [firstSet,
// endSet), lit or not. False when the pass draws none of the shape's items.
bool lightSetRange(const PassTypePreset& row, const ShapeRenderObject& object, bool& lit, unsigned& firstSet,
                   unsigned& endSet)
{
    // Example with three light sets: a first pass takes [0, 1), a subsequent pass takes [1, 3),
    // and any other lit pass takes [0, 3). A range that stays [0, 1) with lit false still gives
    // each material one item, drawn without a light set.
    const unsigned setCount = static_cast<unsigned>(object.lightSets_.size());
    lit = false;
    firstSet = 0;
    endSet = 1;
    if (row.lightMode == PassTypePreset::LIGHT_NONE)
        return true;
    // Set 0 belongs to the first pass, so with fewer than two sets nothing is left to add. This
    // test comes before the one for zero sets, so a subsequent pass never falls back to an unlit
    // item, even where light is optional.
    if (row.passSequence == PassTypePreset::SEQUENCE_SUBSEQUENT && setCount < 2)
        return false;
    // A shape that no light reaches is still drawn, unlit, where light is optional. Where the pass
    // requires light it is left out.
    if (setCount == 0)
        return row.lightMode == PassTypePreset::LIGHT_OPTIONAL;
    lit = true;
    firstSet = row.passSequence == PassTypePreset::SEQUENCE_SUBSEQUENT ? 1 : 0;
    endSet = row.passSequence == PassTypePreset::SEQUENCE_FIRST ? 1 : setCount;
    return true;
}

enum ProfilerSectionId {
    SECTION_BUILD_REFRACTIVE = 35,
    SECTION_SORT_REFRACTIVE = 36,
    SECTION_DRAW_REFRACTIVE = 37
};

// The shape's flag bits that enter the shader key.
constexpr uint32_t SHAPE_KEY_BITS = 0x1f;

// Packs what selects a program besides the material into 64 bits: shape flags in bits 0 to 4, the
// light key from bit 5, fog mode in 41 and 42, volume fog mode in 43 and 44, depth blending in bit
// 45. The light key therefore has 36 bits before it would run into the fog mode. Flags 0x3, light
// key 2, fog mode 1 and depth blending on give a low word of 0x43 and a high word of 0x2200.
uint64_t lightConfiguration(const Shape& shape, uint64_t lightKey, const SceneRendererSettings& settings)
{
    return static_cast<uint64_t>(shape.getShapeFlags() & SHAPE_KEY_BITS) | (lightKey << 5) |
           (static_cast<uint64_t>(settings.fogMode_ & 3) << 41) |
           (static_cast<uint64_t>(settings.volumeFogMode_ & 3) << 43) |
           (static_cast<uint64_t>(settings.depthBlendRendering_ ? 1 : 0) << 45);
}

// The sampler names and parameter slots a material's programs resolve at
// a level of detail.
void shaderInputs(Material& material, int lodLevel, const std::vector<std::string>*& textureNames,
                  const std::map<std::string, int>*& parameters)
{
    // Both results point into data held elsewhere, so they are only for immediate use. A custom
    // shader without a level for lodLevel is treated like no custom shader: no texture names, and
    // the material's own parameter map.
    const CustomShader::LodLevel* level = nullptr;
    if (CustomShader* custom = material.getCustomShader())
        level = custom->getLodLevelAt(lodLevel);
    textureNames = level ? &level->textureNames : nullptr;
    // A material without a custom shader may still name parameters of its
    // own (the terrain's uniforms), which the programs must resolve.
    parameters = level ? &level->parameterSlots : material.getParameterNameMap(lodLevel);
}

// Reads the item's key and lodLevel, so both must be up to date before the call. Without a builder
// both programs become null, and buildQueue then leaves the item out.
void lookUpShaders(RenderItem& item, Material& material)
{
    ShaderBuilder* builder = MaterialManager::getInstance().getShaderBuilder();
    Shader* vertex = nullptr;
    Shader* fragment = nullptr;
    const std::vector<std::string>* textureNames = nullptr;
    const std::map<std::string, int>* parameters = nullptr;
    shaderInputs(material, item.lodLevel, textureNames, parameters);
    if (builder)
        builder->getShaders(item.key, textureNames, parameters, vertex, fragment);
    item.vertexShader = vertex;
    item.fragmentShader = fragment;
}

} // namespace

// Items live in the material slots and are reused from one build to the next, which is why the key
// of the last build can be compared with the new one and programs are looked up again only on a
// change. The slots are those of the current depth, so that must be the depth the shapes were
// queued at. New items are appended; what the list already holds stays.
void RenderPass::buildQueue(int passType, std::vector<RenderItem*>& items, const std::vector<Shape*>& shapes)
{
    const PassTypePreset& row = RenderStatePresets::row(passType);
    const int depth = currentDepth_;
    for (Shape* shape : shapes) {
        ShapeRenderObject* object = dynamic_cast<ShapeRenderObject*>(shape->getRenderObject());
        Geometry* geometry = shape->getGeometry();
        if (!object || !geometry)
            continue;
        bool lit = false;
        unsigned firstSet = 0;
        unsigned endSet = 1;
        if (!lightSetRange(row, *object, lit, firstSet, endSet))
            continue;
        // Material, slot and sub-geometry share the index i, so only indexes that both the shape
        // and its render object have are used.
        const unsigned materialCount = std::min(shape->getNumOfMaterials(), object->getNumOfSlots());
        for (unsigned i = 0; i < materialCount; ++i) {
            Material* material = shape->getMaterial(i);
            MaterialRenderSlot* slot = object->getSlot(depth, i);
            if (!material || !slot)
                continue;
            for (unsigned k = firstSet; k < endSet; ++k) {
                RenderItem* item = slot->getItem(passType, k);
                if (!item)
                    break;
                // Preparing comes before the key tests, so the geometry is prepared even for an
                // item that is then left out. The buffer it returns is what drawQueue compares to
                // avoid setting the same stream twice.
                RenderContext context;
                context.cameraDistance = object->distance_[depth < 3 ? depth : 2];
                context.subGeometry = static_cast<int>(i);
                context.camera = &camera_;
                context.device = settings_->device_;
                context.stats = settings_->stats_;
                item->vertexBuffer = geometry->prepare(context);

                bool changed = false;
                // An item that lacks a program is marked changed even if its key stays the same.
                // The lookup is thus repeated at each build until both programs exist, and the
                // shape appears once they do.
                if (!item->vertexShader || !item->fragmentShader) {
                    const uint64_t shapeBits = shape->getShapeFlags() & SHAPE_KEY_BITS;
                    item->key.words[2] = static_cast<uint32_t>(shapeBits);
                    item->key.words[3] = 0;
                    changed = true;
                }
                // Set before the lookup below, which picks the custom shader's level from it;
                // drawQueue also hands it to the material.
                item->lodLevel = static_cast<uint8_t>(slot->lodLevel_);
                const uint32_t word0 = material->getPassKey(passType, slot->lodLevel_);
                if (word0 == 0)
                    continue; // the material takes no part at this level
                if (word0 != item->key.words[0]) {
                    item->key.words[0] = word0;
                    changed = true;
                }
                item->key.words[1] = 0;
                // The light key belongs to set k, so the items of one material may need different
                // programs for different sets. Unlit items use 0.
                const uint64_t lightKey = lit ? object->lightSets_[k].key : 0;
                const uint64_t configuration = lightConfiguration(*shape, lightKey, *settings_);
                const uint32_t low = static_cast<uint32_t>(configuration);
                const uint32_t high = static_cast<uint32_t>(configuration >> 32);
                if (low != item->key.words[2] || high != item->key.words[3]) {
                    item->key.words[2] = low;
                    item->key.words[3] = high;
                    changed = true;
                }
                if (changed)
                    lookUpShaders(*item, *material);
                if (!item->vertexShader || !item->fragmentShader)
                    continue; // no program for this key: nothing to draw with
                // The set's index is kept in eight bits, and drawQueue uses it to find the lights
                // again in the object's list.
                item->lightIndex = lit ? static_cast<uint8_t>(k) : RenderItem::NO_LIGHT_SET;
                items.push_back(item);
            }
        }
    }
}

// Repeats the choices of buildQueue (light set range, material count, pass key, existing items)
// without changing any item. A change to the choices or the key there must be made here too, or
// programs are requested that no item uses while the needed ones are not asked for ahead.
// buildQueue does its own lookup in either case.
void RenderPass::requestShadersAhead(const std::vector<Shape*>& shapes, int onlyPassType, int exceptPassType)
{
    // The keys of the items buildQueue will take, asked for before the first
    // pass type is built: on a first start their programs compile side by
    // side, and each pass type then waits only for its own.
    // The builder is made on the first key asked for, as buildQueue does.
    ShaderBuilder* builder = nullptr;
    const int depth = currentDepth_;
    for (int passType = 0; passType < RenderStatePresets::PASS_TYPE_COUNT; ++passType) {
        const PassTypePreset& row = RenderStatePresets::row(passType);
        // A given onlyPassType replaces the test for drawn pass types, so a pass type of another
        // kind can be asked for by number.
        if (onlyPassType >= 0 ? passType != onlyPassType : row.kind != PassTypePreset::KIND_DRAW)
            continue;
        // The default of -1 matches no pass type, so nothing is excepted.
        if (passType == exceptPassType)
            continue;
        for (Shape* shape : shapes) {
            ShapeRenderObject* object = dynamic_cast<ShapeRenderObject*>(shape->getRenderObject());
            if (!object || !shape->getGeometry())
                continue;
            bool lit = false;
            unsigned firstSet = 0;
            unsigned endSet = 1;
            if (!lightSetRange(row, *object, lit, firstSet, endSet))
                continue;
            const unsigned materialCount = std::min(shape->getNumOfMaterials(), object->getNumOfSlots());
            for (unsigned i = 0; i < materialCount; ++i) {
                Material* material = shape->getMaterial(i);
                MaterialRenderSlot* slot = object->getSlot(depth, i);
                if (!material || !slot)
                    continue;
                const uint32_t word0 = material->getPassKey(passType, slot->lodLevel_);
                if (word0 == 0)
                    continue;
                for (unsigned k = firstSet; k < endSet; ++k) {
                    RenderItem* item = slot->getItem(passType, k);
                    if (!item)
                        break;
                    const uint64_t lightKey = lit ? object->lightSets_[k].key : 0;
                    const uint64_t configuration = lightConfiguration(*shape, lightKey, *settings_);
                    const ShaderKey key(word0, 0, static_cast<uint32_t>(configuration),
                                        static_cast<uint32_t>(configuration >> 32));
                    // The whole key is compared, because an item whose material level, lights or
                    // fog have changed still holds the programs of its old key.
                    if (item->vertexShader && item->fragmentShader && item->key == key)
                        continue; // buildQueue keeps the programs it has
                    const std::vector<std::string>* textureNames = nullptr;
                    const std::map<std::string, int>* parameters = nullptr;
                    shaderInputs(*material, slot->lodLevel_, textureNames, parameters);
                    if (!builder)
                        builder = MaterialManager::getInstance().getShaderBuilder();
                    if (!builder)
                        return;
                    builder->requestShaders(key, textureNames, parameters);
                }
            }
        }
    }
}

// Draws the items in the order given and remembers the last buffer, programs and material, so
// neighbours that share them cost no state change. It relies on buildQueue having admitted only
// items with both programs and a material, and uses them unchecked; the shapes' material lists
// must not change between building and drawing.
void RenderPass::drawQueue(const std::vector<RenderItem*>& items)
{
    IRenderDevice* device = settings_->device_;
    if (!device || items.empty())
        return;
    const int depth = currentDepth_ < 3 ? currentDepth_ : 2;
    MaterialBindContext context;
    context.state = &camera_.syncState();
    const MaterialLight* lights[LightSet::MAX_LIGHTS] = {nullptr, nullptr, nullptr, nullptr};
    const LightSet* currentSet = nullptr;
    Material* boundMaterial = nullptr;
    Shader* vertexShader = nullptr;
    Shader* fragmentShader = nullptr;
    IVertexBuffer* vertexBuffer = nullptr;
    bool first = true;
    bool scissored = false;

    for (RenderItem* item : items) {
        MaterialRenderSlot* slot = item->owner;
        ShapeRenderObject* object = slot->owner_;
        Shape* shape = object->getShape();
        Material* material = shape->getMaterial(slot->materialIndex_);

        if (item->lightIndex != RenderItem::NO_LIGHT_SET && item->lightIndex < object->lightSets_.size())
            currentSet = &object->lightSets_[item->lightIndex];
        // The first item sets everything, since the remembered pointers start as null and say
        // nothing about what the device holds.
        if (first || item->vertexBuffer != vertexBuffer) {
            if (!first)
                device->unsetVertexDeclaration();
            device->setVertexStream(item->vertexBuffer);
            vertexBuffer = item->vertexBuffer;
        }
        const bool newVertexShader = first || item->vertexShader != vertexShader;
        const bool newFragmentShader = first || item->fragmentShader != fragmentShader;
        if (newVertexShader) {
            device->setVertexShader(item->vertexShader->getProgram());
            vertexShader = item->vertexShader;
        }
        if (newFragmentShader) {
            device->setFragmentShader(item->fragmentShader->getProgram());
            fragmentShader = item->fragmentShader;
        }
        first = false;

        // Gathered anew for each item, because the lights are fetched for the object's world
        // matrix: two objects sharing a light still need separate values. The first null entry
        // ends the set.
        unsigned lightCount = 0;
        if (currentSet) {
            for (int l = 0; l < LightSet::MAX_LIGHTS && currentSet->lights[l]; ++l)
                lights[lightCount++] = currentSet->lights[l]->getMaterialLight(object->worldMatrix_);
        }
        context.lights = lightCount ? lights : nullptr;
        context.lightCount = lightCount;
        context.lodLevel = item->lodLevel;
        context.vertexShader = vertexShader;
        context.fragmentShader = fragmentShader;

        // A change of either program also binds the same material again; only an item with the
        // same programs and material skips this step.
        if (newVertexShader || newFragmentShader || material != boundMaterial) {
            if (boundMaterial)
                boundMaterial->unbind(context);
            boundMaterial = material;
            material->bind(context, true);
        }

        // An item without a partial region must switch off the rectangle left by the item before
        // it, or it would be clipped to another item's lights.
        if (lightScissor_) {
            ViewRegion region;
            if (currentSet && item->lightIndex != RenderItem::NO_LIGHT_SET && LightScissor::addsOnlyLight(*material))
                region = LightScissor::ofLightSet(*currentSet, camera_.viewProjectionMatrix_,
                                                  int(camera_.viewportWidth_), int(camera_.viewportHeight_));
            if (region.part) {
                // The region's y is counted from the opposite edge to the device's. With a
                // viewport 600 high, a region at y 100 and 50 high is set at 600 - 100 - 50 = 450.
                device->setScissorRect(region.x, int(camera_.viewportHeight_) - region.y - region.height, region.width,
                                       region.height);
                scissored = true;
            } else if (scissored) {
                device->disableScissor();
                scissored = false;
            }
        }

        // The object matrix is set before the state is synced, so the material's parameters are
        // computed for this object and not the previous one.
        camera_.setObjectMatrix(object->worldMatrix_);
        context.state = &camera_.syncState();
        shape->uploadBoneMatrices(device);
        material->setParameters(shape, context);
        RenderContext draw;
        draw.cameraDistance = object->distance_[depth];
        draw.subGeometry = static_cast<int>(slot->materialIndex_);
        draw.camera = &camera_;
        draw.device = device;
        draw.stats = settings_->stats_;
        if (Geometry* geometry = shape->getGeometry())
            geometry->draw(draw);
    }

    // Clears what the last item may have left set, so that later drawing is not clipped.
    if (scissored)
        device->disableScissor();
    device->unsetVertexDeclaration();
    device->setVertexStream(nullptr);
    device->unsetVertexShader();
    device->unsetFragmentShader();
    if (boundMaterial)
        boundMaterial->unbind(context);
}

void RenderPass::grabScreen()
{
    IRenderDevice* device = settings_->device_;
    if (!device)
        return;
    ITextureObject* texture = MaterialManager::getInstance().getReflectionTexture();
    IRenderTexture* target = RenderTargetLevelUtil::getLevelTarget(*settings_, texture);
    if (!target)
        return;
    // The texture must be attached before the copy, which writes through the target. If that
    // fails, the grab is skipped and the texture is not updated.
    if (!target->attachTexture(0, texture, 0, 0)) {
        Log::getInstance() << "Error: Can't attach the screen texture to its render target\n";
        return;
    }
    // Copies the viewport's area of the current render target onto the whole texture; the two
    // sizes are passed separately and need not match.
    device->copyFramebufferRect(device->getRenderTarget(), 0, 0, static_cast<int>(camera_.viewportWidth_),
                                static_cast<int>(camera_.viewportHeight_), target, 0, 0, texture->getWidth(),
                                texture->getHeight());
}

void RenderPass::renderRefractiveShapes()
{
    // Runs the drawn pass types in rising order over the refractive list alone, starting at 1, so
    // pass type 0 is never drawn for these shapes. Clearing is skipped because the scene behind
    // them is already in the target.
    for (int i = 1; i < RenderStatePresets::PASS_TYPE_COUNT; ++i) {
        if (RenderStatePresets::row(i).kind != PassTypePreset::KIND_DRAW)
            continue;
        drawPassType(i, refractiveList_, SECTION_BUILD_REFRACTIVE, SECTION_SORT_REFRACTIVE, SECTION_DRAW_REFRACTIVE,
                     true);
    }
}
