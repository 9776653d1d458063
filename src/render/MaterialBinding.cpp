// The draw-time side of a material: binding its textures to units, filling
// the programs' global, per-object, light and custom parameters, and
// releasing the units again.
#include "render/Material.h"

#include "base/log/FrameClock.h"
#include "render/CustomShader.h"
#include "render/IMaterialObject.h"
#include "render/IRenderDevice.h"
#include "render/IShaderObject.h"
#include "render/IShaderParameters.h"
#include "render/MaterialBindContext.h"
#include "render/MaterialManager.h"
#include "render/Shader.h"
#include "render/TextureResource.h"

namespace {

// Sampler numbers passed to Shader::usesSampler. The first four also index the maps array in bind,
// which loops from SAMPLER_BASE to SAMPLER_EMISSIVE, so those must stay consecutive and in the
// same order as that array.
enum SamplerSemantic {
    SAMPLER_BASE = 0,
    SAMPLER_NORMAL = 1,
    SAMPLER_GLOSS = 2,
    SAMPLER_EMISSIVE = 3,
    SAMPLER_REFLECTION = 4,
    SAMPLER_REFRACTION = 5,
    SAMPLER_DEPTH_BLEND = 6,
    SAMPLER_DEPTH_SHADOW = 7
};

// A missing texture becomes a null device object, so its unit is still set and cleared of whatever
// was there before.
ITextureObject* deviceTexture(const Texture* texture)
{
    return texture ? texture->getTextureObject() : nullptr;
}

bool hasProgram(const Shader* shader)
{
    return shader && shader->getProgram();
}

// Indices a program lacks are 0xffff; an entry past the shader's array is
// unused too (programs are shared by key between materials whose custom
// entries differ, and plain materials share set 0 with empty arrays).
int customIndex(const Shader* shader, size_t entry)
{
    const std::vector<int>& indices = shader->getCustomParameterIndices();
    if (entry >= indices.size())
        return Shader::NO_INDEX;
    return indices[entry];
}

// Stores the top three rows one after another, so row 1, column 3 lands in out[7]. The fourth row
// is dropped, which loses nothing for an affine matrix, whose last row is 0, 0, 0, 1.
void setRows(float out[12], const Matrix4& m)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            out[r * 4 + c] = m.at(r, c);
}

} // namespace

// Fills the material's two parameter blocks and sets the textures that do not depend on the
// object. It also records the unit numbers that setParameters and unbind rely on, so it must
// succeed before either of them runs. Returns false when a program, the state, the device or a
// parameter block is missing.
bool Material::bind(MaterialBindContext& context, bool apply)
{
    Shader* vs = context.vertexShader;
    Shader* fs = context.fragmentShader;
    if (!hasProgram(vs) || !hasProgram(fs) || !context.state || !context.state->device)
        return false;
    IRenderDevice& device = *context.state->device;

    // A block is created from one program and is replaced when the item brings another shader. A
    // null block is retried even for the same shader.
    if (vs != currentVertexShader_ || !vertexParameters_) {
        delete vertexParameters_;
        vertexParameters_ = vs->getProgram()->createShaderParameters();
        currentVertexShader_ = vs;
        // Both flags cover the two blocks together. A change of one shader therefore makes the
        // constants and the custom values go into both again.
        blocksHoldConstants_ = false;
        blocksCustomLevel_ = -1;
    }
    if (fs != currentFragmentShader_ || !fragmentParameters_) {
        delete fragmentParameters_;
        fragmentParameters_ = fs->getProgram()->createShaderParameters();
        currentFragmentShader_ = fs;
        blocksHoldConstants_ = false;
        blocksCustomLevel_ = -1;
    }
    // A null block means its branch above has just run and cleared the flags, so a later bind that
    // succeeds starts with a full write.
    if (!vertexParameters_ || !fragmentParameters_)
        return false;
    // Only this material writes its blocks: its own constant values stay in
    // them from one bind to the next and are written when a block is new.
    const bool writeConstants = !blocksHoldConstants_;
    // Set only after both blocks are known to exist. writeConstants keeps the old answer for the
    // loop below.
    blocksHoldConstants_ = true;

    const MaterialRenderState& state = *context.state;
    const float time = static_cast<float>(FrameClock::getInstance().getTotal());
    const float cameraPosition[4] = {state.cameraPosition.x, state.cameraPosition.y, state.cameraPosition.z, state.depthScale};
    // A total of 2500 gives 2500, 2.5, 0, 0.
    const float timeValue[4] = {time, time * 0.001f, 0.0f, 0.0f};
    Shader* shaders[2] = {vs, fs};
    IShaderParameters* blocks[2] = {vertexParameters_, fragmentParameters_};
    for (int s = 0; s < 2; ++s) {
        // Each entry pairs a semantic with the program's index for it. Semantics 4, 5 and 12 to 16
        // come from the frame and are written on every bind; 14, for example, reads
        // fogParameters[2]. The writeConstants test must stay between them and 17 to 19, since
        // whatever follows it in the chain is skipped once the blocks hold the constants.
        for (const auto& parameter : shaders[s]->getGlobalParameters()) {
            const int semantic = parameter.first;
            const float* value = nullptr;
            if (semantic == 4)
                value = cameraPosition;
            else if (semantic == 5)
                value = timeValue;
            else if (semantic >= 12 && semantic <= 16)
                value = state.fogParameters[semantic - 12];
            else if (!writeConstants)
                continue;
            else if (semantic == 17)
                value = shading_;
            else if (semantic == 18)
                value = depthBiasOpacity_;
            else if (semantic == 19)
                value = reflectionRefraction_;
            if (value)
                blocks[s]->setFloat4(parameter.second, value);
        }
    }

    // Units are handed out without gaps, only to samplers the fragment shader uses. With base and
    // gloss but no normal map, base gets unit 0 and gloss unit 1. Reordering these steps moves
    // every later texture to another unit.
    unsigned unit = 0;
    const Texture* maps[4] = {baseMap_, normalMap_, glossMap_, emissiveMap_};
    for (int sampler = SAMPLER_BASE; sampler <= SAMPLER_EMISSIVE; ++sampler)
        if (fs->usesSampler(sampler))
            device.setTexture(unit++, deviceTexture(maps[sampler]));
    // The unit is only reserved here, because the texture depends on the object. setParameters
    // fills it, and does the same for the depth-blend unit below.
    if (fs->usesSampler(SAMPLER_REFLECTION))
        reflectionUnit_ = static_cast<int>(unit++);
    // This texture comes from the manager and is the same for all objects of the material, so it
    // can be set right here.
    if (fs->usesSampler(SAMPLER_REFRACTION))
        device.setTexture(unit++, manager().getReflectionTexture());
    if (fs->usesSampler(SAMPLER_DEPTH_BLEND))
        depthBlendUnit_ = static_cast<int>(unit++);

    // A negative level, or one past the material's list, gets no custom maps or values.
    const int level = context.lodLevel;
    if (customShader_ && level >= 0 && level < static_cast<int>(levelCustomMaps_.size())) {
        const std::vector<bool>& used = fs->getCustomMapUsed();
        const std::vector<Texture*>& customMaps = levelCustomMaps_[level];
        // Both lengths bound the loop because the shader may be shared with a material that has a
        // different number of maps. An unused map takes no unit.
        for (size_t i = 0; i < customMaps.size() && i < used.size(); ++i)
            if (used[i])
                device.setTexture(unit++, deviceTexture(customMaps[i]));
        // Only the length of levelCustomMaps_ was tested above, so levelParameters_ must have at
        // least as many levels.
        std::vector<LevelParameter>& parameters = levelParameters_[level];
        // The level's values are written again only when the blocks hold
        // another level's (or none): setShaderParameter forgets the level.
        const bool writeValues = blocksCustomLevel_ != level;
        blocksCustomLevel_ = level;
        for (size_t j = 0; j < parameters.size(); ++j) {
            if (writeValues) {
                int vi = customIndex(vs, j);
                if (vi != Shader::NO_INDEX)
                    vertexParameters_->setFloat4(vi, parameters[j].value);
                int fi = customIndex(fs, j);
                if (fi != Shader::NO_INDEX)
                    fragmentParameters_->setFloat4(fi, parameters[j].value);
            }
            // Set even when nothing was written, since the blocks already hold this level's
            // values. setParameters clears it when an object overrides the value.
            parameters[j].applied = true;
        }
    }

    // This is both the number of units taken and the number of the next free one. With three
    // textures they are 0 to 2, and setParameters puts the shadow map on unit 3.
    textureUnitsUsed_ = static_cast<int>(unit);
    // The bool selects the stage: false for vertex, true for fragment. Without apply the blocks
    // are filled but not handed to the device.
    if (apply) {
        device.applyShaderParameters(false, vertexParameters_);
        device.applyShaderParameters(true, fragmentParameters_);
    }
    return true;
}

// Works from the count the latest bind left, so it has to run before this material is bound again
// with other shaders. After a bind that used three units it clears 0 to 3, including the reserved
// reflection and depth-blend units.
void Material::unbind(MaterialBindContext& context)
{
    if (!context.state || !context.state->device)
        return;
    // The unit after the last one bind used holds the shadow map.
    for (int unit = 0; unit <= textureUnitsUsed_; ++unit)
        context.state->device->setTexture(static_cast<unsigned>(unit), nullptr);
}

// Sends what differs from object to object. It must follow a successful bind with the same shaders
// and level, as it reuses the recorded units. Values go straight to the device and not into the
// blocks, which keep the material's own values for the next bind.
void Material::setParameters(const IMaterialObject* object, MaterialBindContext& context)
{
    Shader* vs = context.vertexShader;
    Shader* fs = context.fragmentShader;
    if (!hasProgram(vs) || !hasProgram(fs) || !context.state || !context.state->device)
        return;
    MaterialRenderState& state = *context.state;
    IRenderDevice& device = *state.device;

    // An object without an entry gets null, otherwise it would show the texture of the object
    // drawn before it.
    if (fs->usesSampler(SAMPLER_REFLECTION)) {
        auto found = reflectionTextures_.find(object);
        device.setTexture(static_cast<unsigned>(reflectionUnit_),
                          found != reflectionTextures_.end() ? found->second : nullptr);
    }
    if (fs->usesSampler(SAMPLER_DEPTH_BLEND)) {
        auto found = depthBlendTextures_.find(object);
        device.setTexture(static_cast<unsigned>(depthBlendUnit_),
                          found != depthBlendTextures_.end() ? found->second : nullptr);
    }

    Shader* shaders[2] = {vs, fs};
    for (int s = 0; s < 2; ++s) {
        const bool fragment = s == 1;
        // The matrix products come from the state's cache, so asking for the same one in both
        // stages multiplies only once per object.
        for (const auto& parameter : shaders[s]->getObjectParameters()) {
            const int index = parameter.second;
            switch (parameter.first) {
            case 20: {
                float rows[12];
                setRows(rows, state.getObjectMatrix());
                device.setShaderParameterArray(fragment, index, rows, 3);
                break;
            }
            case 21: {
                float rows[12];
                setRows(rows, state.getViewObjectMatrix());
                device.setShaderParameterArray(fragment, index, rows, 3);
                break;
            }
            // This one goes over as a whole matrix, because a projection needs its fourth row.
            case 22:
                device.setShaderMatrix(fragment, index, state.getViewProjectionObjectMatrix());
                break;
            case 23: {
                // The camera position in object space. For an object moved by 10 along x and a
                // camera at x = 12, local.x is 2. When the object matrix cannot be inverted, the
                // world position is sent instead.
                Vector3 local = state.cameraPosition;
                if (const Matrix4* inverse = state.getInverseObjectMatrix())
                    MathUtil::transformPoint(*inverse, state.cameraPosition, local);
                const float value[4] = {local.x, local.y, local.z, 1.0f};
                device.setShaderParameter(fragment, index, value);
                break;
            }
            case 24: {
                // Scene and material ambient are multiplied per channel: 0.5 and 0.4 give 0.2.
                const float value[4] = {state.ambientColor[0] * ambientColor_[0],
                                        state.ambientColor[1] * ambientColor_[1],
                                        state.ambientColor[2] * ambientColor_[2], 1.0f};
                device.setShaderParameter(fragment, index, value);
                break;
            }
            default:
                break;
            }
        }
    }

    // Without a light list, neither the light parameters nor the shadow unit are touched.
    if (context.lights) {
        for (int s = 0; s < 2; ++s) {
            const bool fragment = s == 1;
            const Shader& shader = *shaders[s];
            // Starts at zero for each stage. If several lights with shadow maps pass the tests
            // below, the last one's bias is sent.
            float shadowBias[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            for (int i = 0; i < Shader::MAX_LIGHTS; ++i) {
                const ShaderLightBinding* binding = shader.getLight(i);
                // The shader's bindings are packed from the front, so the first null ends the
                // list.
                if (!binding)
                    break;
                // The renderer passes one entry per light slot of the key; a
                // slot past the list is skipped rather than read.
                if (binding->slot >= context.lightCount || !context.lights[binding->slot])
                    continue;
                const MaterialLight& light = *context.lights[binding->slot];
                // The light in the slot must be of the type the program was built for; a
                // COLORS_ONLY binding takes any type.
                if (binding->type != ShaderLightBinding::COLORS_ONLY && binding->type != light.type)
                    continue;
                if (light.shadowMap && light.castsShadowMap) {
                    shadowBias[0] = light.depthBias[0];
                    shadowBias[1] = light.depthBias[1];
                    shadowBias[2] = light.depthBias[2];
                    shadowBias[3] = 0.0f;
                }
                // Elements 12 to 14 are the translation and 8 to 10 the third axis, which is
                // negated: an unrotated light gives 0, 0, -1. The last component is 1 for a point
                // and 0 for a direction.
                const Matrix4& w = light.worldMatrix;
                const float position[4] = {w[12], w[13], w[14], 1.0f};
                const float direction[4] = {-w[8], -w[9], -w[10], 0.0f};
                // What each attribute index stands for depends on the binding type, so a[1] is a
                // matrix for a point light but a direction for a spot. NO_INDEX marks a value the
                // program does not read.
                const uint16_t* a = binding->attributes;
                switch (binding->type) {
                case ShaderLightBinding::DIRECTIONAL: {
                    if (a[0] != Shader::NO_INDEX) {
                        const float value[4] = {direction[0], direction[1], direction[2],
                                                1.0f / light.shadowDepthScale};
                        device.setShaderParameter(fragment, a[0], value);
                    }
                    if (a[1] != Shader::NO_INDEX)
                        device.setShaderMatrix(fragment, a[1], light.lightMatrix);
                    if (a[2] != Shader::NO_INDEX)
                        device.setShaderParameter(fragment, a[2], position);
                    break;
                }
                case ShaderLightBinding::POINT: {
                    if (a[0] != Shader::NO_INDEX) {
                        // The reciprocal lets a program turn a distance into a fraction of the
                        // range by multiplying: a range of 20 gives 0.05.
                        const float value[4] = {position[0], position[1], position[2], 1.0f / light.range};
                        device.setShaderParameter(fragment, a[0], value);
                    }
                    if (a[1] != Shader::NO_INDEX)
                        device.setShaderMatrix(fragment, a[1], light.lightMatrix);
                    break;
                }
                case ShaderLightBinding::SPOT: {
                    if (a[0] != Shader::NO_INDEX) {
                        const float value[4] = {position[0], position[1], position[2], 1.0f / light.range};
                        device.setShaderParameter(fragment, a[0], value);
                    }
                    if (a[1] != Shader::NO_INDEX)
                        device.setShaderParameter(fragment, a[1], direction);
                    if (a[2] != Shader::NO_INDEX) {
                        // The two cone values go over in swapped order: coneParams 0.9, 0.7 arrive
                        // as 0.7, 0.9.
                        const float value[4] = {light.coneParams[1], light.coneParams[0], 0.0f, 0.0f};
                        device.setShaderParameter(fragment, a[2], value);
                    }
                    if (a[3] != Shader::NO_INDEX)
                        device.setShaderMatrix(fragment, a[3], light.lightMatrix);
                    break;
                }
                // COLORS_ONLY ends up here and has just its colours sent below.
                default:
                    break;
                }
                if (binding->diffuseColorIndex != Shader::NO_INDEX)
                    device.setShaderParameter(fragment, binding->diffuseColorIndex, light.diffuseColor);
                if (binding->specularColorIndex != Shader::NO_INDEX) {
                    // Only the specular colour is multiplied by the material's own; the diffuse
                    // colour above is passed on unchanged.
                    const float value[4] = {light.specularColor[0] * specularColor_[0],
                                            light.specularColor[1] * specularColor_[1],
                                            light.specularColor[2] * specularColor_[2], 1.0f};
                    device.setShaderParameter(fragment, binding->specularColorIndex, value);
                }
            }
            // Sent even when it is all zero, so that a bias from an earlier object does not
            // linger.
            if (shader.getShadowDepthBiasIndex() != Shader::NO_INDEX)
                device.setShaderParameter(fragment, shader.getShadowDepthBiasIndex(), shadowBias);
        }
        // Only the light in slot 0 supplies the shadow texture. The unit is set in any case, so
        // null replaces the map of the previous object.
        ITextureObject* shadowMap = nullptr;
        if (context.lightCount > 0 && context.lights[0] && fs->usesSampler(SAMPLER_DEPTH_SHADOW))
            shadowMap = context.lights[0]->shadowMap;
        device.setTexture(static_cast<unsigned>(textureUnitsUsed_), shadowMap);
    }

    const int level = context.lodLevel;
    if (customShader_ && level >= 0 && level < static_cast<int>(levelParameters_.size())) {
        const CustomShader::LodLevel* lod = customShader_->getLodLevelAt(level);
        std::vector<LevelParameter>& parameters = levelParameters_[level];
        // Names come from the custom shader's level and values from the material's, matched by
        // position, so the shorter list ends the loop. A null level skips it.
        for (size_t j = 0; lod && j < parameters.size() && j < lod->parameters.size(); ++j) {
            // An object's own value wins and clears applied, because the device no longer holds
            // the material's value. If object A overrides a parameter and B does not, B finds
            // applied false and the material's value is sent again. The flag stays false until the
            // next bind, so later objects without an override also get it sent.
            const float* value = object ? object->getShaderParameter(lod->parameters[j].first) : nullptr;
            if (value)
                parameters[j].applied = false;
            else if (!parameters[j].applied)
                value = parameters[j].value;
            // No override and applied still true: the device has the right value already.
            if (!value)
                continue;
            int vi = customIndex(vs, j);
            if (vi != Shader::NO_INDEX)
                device.setShaderParameter(false, vi, value);
            int fi = customIndex(fs, j);
            if (fi != Shader::NO_INDEX)
                device.setShaderParameter(true, fi, value);
        }
    }
}
