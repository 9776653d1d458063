// Building materials from descriptions, their pass keys, clones, and the
// per-object render textures.
#include "render/Material.h"

#include "base/io/ResourceManager.h"
#include "base/log/Log.h"
#include "render/CustomShader.h"
#include "render/IRenderDevice.h"
#include "render/IShaderParameters.h"
#include "render/ITextureObject.h"
#include "render/MaterialDesc.h"
#include "render/MaterialManager.h"
#include "render/TextureDesc.h"
#include "render/TextureLimits.h"
#include "render/TextureResource.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

namespace {

// Null is accepted, so callers can pass empty map slots without a test. The reference goes back
// through the ResourceManager instead of being dropped directly on the texture.
void releaseTexture(Texture* texture)
{
    if (texture)
        ResourceManager::getInstance().release(texture);
}

void holdTexture(Texture* texture)
{
    if (texture)
        texture->addRef();
}

// The side a material's reflection or depth-blend map is made with: what
// the description asks for, within the device's limits and the memory
// budget. A 2D map is rendered into, with a depth buffer of 4 bytes a texel
// beside its own 4; a cube map is made with its six faces and never
// rendered into.
int mapSide(const std::string& materialName, IRenderDevice* device, const char* what, int requested, bool cube)
{
    // The last argument is the cost in bytes per texel of one side squared: 6 * 4 = 24 for the six
    // faces of a cube map, 4 + 4 = 8 for a 2D map with its depth buffer.
    int largest = TextureLimits::largestSide(device, TextureLimits::RENDER_TARGET_2D, cube ? 6 * 4 : 4 + 4);
    // A cube map has to satisfy the device's own cube side as well, so the smaller of the two
    // limits counts.
    if (cube)
        largest = std::min(largest, TextureLimits::deviceSide(device, TextureLimits::CUBE_MAP));
    return TextureLimits::clampSide("material '" + materialName + "'", what, requested, largest);
}

} // namespace

// Feature i becomes bit i, the constant bit is bit 20 and the define set fills bits 25 to 31.
// Albedo map, ambient and diffuse alone, with define set 0, give 0x4 + 0x2000 + 0x4000 + 0x100000
// = 0x106004.
uint32_t MaterialFeatures::pack() const
{
    // Because this bit is set in each packed word, a packed key is never 0, which leaves 0 free in
    // the pass-key table to mean that the material has no part in a pass.
    uint32_t word = CONSTANT_BIT;
    for (int i = 0; i < BIT_COUNT; ++i)
        if (bits[i])
            word |= 1u << i;
    // Only the low seven bits fit above bit 25. Define sets 0 to 127 stay distinct, while 128
    // would pack the same as 0.
    word |= static_cast<uint32_t>(customDefineSet & 0x7f) << 25;
    return word;
}

// Copies the description's values into the groups of four that the shader parameters use. The pass
// keys stay 0 until initPasses is called. That call reaches virtual methods, and a call from this
// constructor would not reach a derived class's versions of them.
Material::Material(const MaterialDesc& desc, MaterialManager* manager)
    : Entity(desc.name, desc.registerEntity != 0), manager_(manager ? manager : &MaterialManager::getInstance())
{
    baseMap_ = desc.baseMap;
    normalMap_ = desc.normalMap;
    glossMap_ = desc.glossMap;
    emissiveMap_ = desc.emissiveMap;

    IRenderDevice* device = manager_->getRenderDevice();
    hasReflectionMap_ = desc.hasReflectionMap != 0;
    reflectionIsCube_ = desc.reflectionIsCube != 0;
    reflectionResolution_ = desc.reflectionResolution;
    // The side is limited only when the map is wanted; otherwise the description's number is kept
    // as it came, and getDesc hands it back unchanged.
    if (hasReflectionMap_)
        reflectionResolution_ =
            mapSide(getName(), device, "Reflectionmap resolution", desc.reflectionResolution, reflectionIsCube_);
    reflectionObjectMask_ = desc.reflectionObjectMask;
    refractiveIndex_ = desc.refractiveIndex;
    // Reflectance at head-on view from the refractive index n, as ((1 - n) / (1 + n)) squared. For
    // n = 1.5 this is (-0.5 / 2.5) squared = 0.04, and for n = 1 it is 0. An index of -1 would
    // divide by zero, so r stays 0 there.
    float n = desc.refractiveIndex;
    float r = 0.0f;
    if (1.0f + n != 0.0f) {
        r = (1.0f - n) / (1.0f + n);
        r *= r;
    }
    reflectionRefraction_[0] = r;
    reflectionRefraction_[1] = desc.reflectionBumpScale;
    hasRefractionMap_ = desc.hasRefractionMap != 0;
    reflectionRefraction_[2] = desc.refractionCoeff;
    reflectionRefraction_[3] = desc.refractionBumpScale;
    hasDepthBlendMap_ = desc.hasDepthBlendMap != 0;
    depthBlendResolution_ = desc.depthBlendResolution;
    if (hasDepthBlendMap_)
        depthBlendResolution_ = mapSide(getName(), device, "DepthBlendmap resolution", desc.depthBlendResolution, false);
    std::copy(desc.blendDistances, desc.blendDistances + 3, blendDistances_);

    std::copy(desc.ambientColor, desc.ambientColor + 3, ambientColor_);
    std::copy(desc.specularColor, desc.specularColor + 3, specularColor_);
    shading_[0] = desc.cosPower;
    shading_[1] = desc.emissiveCoeff;
    // Scale and bias are stored as a pair, so that a height h from 0 to 1 taken as h * scale +
    // bias runs from -bumpDepth to +bumpDepth. A depth of 0.035 gives 0.07 and -0.035. getDesc
    // relies on the factor 2 to get the depth back.
    shading_[2] = 2.0f * desc.bumpDepth;
    shading_[3] = -desc.bumpDepth;
    depthBiasOpacity_[0] = desc.depthBias;
    depthBiasOpacity_[1] = desc.opacity;
    depthBiasOpacity_[2] = 0.0f;
    depthBiasOpacity_[3] = 0.0f;
    alphaBlending_ = desc.alphaBlending != 0;
    allowVolumeFog_ = desc.allowVolumeFog != 0;
    allowFog_ = desc.allowFog != 0;
    allowSubsequentPasses_ = desc.allowSubsequentPasses != 0;
    // Tangents are asked for only when there is a normal map to use them.
    geometryFlags_ = normalMap_ ? GEOMETRY_NEEDS_TANGENTS : 0;

    customShader_ = desc.customShader;
    // Has to follow the assignment of customShader_, whose level tables decide how many entries
    // are made and what they are called.
    takeCustomEntries(desc);
}

// Matches the description's named textures and parameters against the names each LOD level of the
// custom shader declares. A name that a level does not declare is passed over for that level.
void Material::takeCustomEntries(const MaterialDesc& desc)
{
    if (!customShader_)
        return;
    const int levels = customShader_->getNumLodLevels();
    // Both tables run parallel to the shader's levels: entry i of a level belongs to
    // textureNames[i] or parameters[i]. The setters and getDesc find entries by that shared index,
    // so the sizes and order must stay as made here. Unmatched textures stay null and unmatched
    // parameters stay zero.
    levelCustomMaps_.resize(levels);
    levelParameters_.resize(levels);
    for (int l = 0; l < levels; ++l) {
        const CustomShader::LodLevel& level = *customShader_->getLodLevelAt(l);
        levelCustomMaps_[l].assign(level.textureNames.size(), nullptr);
        levelParameters_[l].assign(level.parameters.size(), LevelParameter());
    }

    // The description's reference of a texture goes to the first entry that
    // takes it; every further entry holds one more. A later description entry
    // of the same name displaces the earlier texture; the displaced
    // references are given back only at the end, so that a texture whose
    // last reference goes is never taken again by a later level.
    std::set<Texture*> taken;
    // Take a shader with two levels and a description listing one name twice, with textures A then
    // B. Level 0 takes A, then B displaces it; level 1 adds a reference to A, then one to B, and
    // displaces A again. The two releases at the end remove both references of A, and B is left
    // with one per level.
    std::vector<Texture*> displaced;
    // The counts are forced into the size of the description's fixed arrays, so a negative count
    // reads nothing and one that is too large stops at the last element.
    const int mapCount = std::min(std::max(desc.numCustomMaps, 0), MaterialDesc::MAX_CUSTOM_MAPS);
    const int parameterCount =
        std::min(std::max(desc.numCustomParameters, 0), MaterialDesc::MAX_CUSTOM_PARAMETERS);
    for (int l = 0; l < levels; ++l) {
        const CustomShader::LodLevel& level = *customShader_->getLodLevelAt(l);
        for (int k = 0; k < mapCount; ++k) {
            // The length is bounded because a name that fills all NAME_SIZE characters has no
            // terminating zero.
            const std::string name(desc.customMapNames[k], strnlen(desc.customMapNames[k], MaterialDesc::NAME_SIZE));
            auto it = std::find(level.textureNames.begin(), level.textureNames.end(), name);
            if (it == level.textureNames.end())
                continue;
            Texture*& entry = levelCustomMaps_[l][it - level.textureNames.begin()];
            Texture* texture = desc.customMaps[k];
            // The entry already has this texture, or both are null, so no reference changes hands.
            if (entry == texture)
                continue;
            if (entry)
                displaced.push_back(entry);
            entry = texture;
            // The insert fails for a texture that was taken before, and only then is a further
            // reference added.
            if (texture && !taken.insert(texture).second)
                texture->addRef();
        }
        for (int k = 0; k < parameterCount; ++k) {
            const std::string name(desc.customParameterNames[k],
                                   strnlen(desc.customParameterNames[k], MaterialDesc::NAME_SIZE));
            // Only the first shader parameter of that name in the level is written. A later
            // description entry with the same name overwrites the value, as with the textures.
            for (size_t j = 0; j < level.parameters.size(); ++j) {
                if (level.parameters[j].first == name) {
                    std::copy(desc.customParameterValues[k], desc.customParameterValues[k] + 4,
                              levelParameters_[l][j].value);
                    break;
                }
            }
        }
    }
    for (Texture* texture : displaced)
        releaseTexture(texture);
}

// Gives back the references held on textures and the custom shader, and deletes the render
// textures and parameter blocks, which the material owns. The manager is used here, so it must
// still exist.
Material::~Material()
{
    releaseTexture(baseMap_);
    releaseTexture(normalMap_);
    releaseTexture(glossMap_);
    releaseTexture(emissiveMap_);
    // Each map gives its room in the scene's render-map budget back as it goes.
    for (auto& entry : reflectionTextures_)
        delete entry.second;
    for (auto& entry : depthBlendTextures_)
        delete entry.second;
    for (auto& level : levelCustomMaps_)
        for (Texture* texture : level)
            releaseTexture(texture);
    manager_->releaseCustomShader(customShader_);
    delete vertexParameters_;
    delete fragmentParameters_;
}

// Most switches come from the members set by the constructor, but blending and fog are read from
// the description, so desc must be the one that describes this material.
MaterialFeatures Material::getInitialFeatures(const MaterialDesc& desc) const
{
    MaterialFeatures f;
    // The emissive map's alpha counts only when there is no base map; a base map without alpha
    // leaves both alpha bits off. With alpha present exactly one of the two bits is set, and alpha
    // blending requested without an alpha texture does not set ALPHA_BLENDED.
    Texture* alphaTexture = baseMap_ ? baseMap_ : emissiveMap_;
    if (alphaTexture && alphaTexture->hasAlpha()) {
        if (desc.alphaBlending)
            f[MaterialFeatures::ALPHA_BLENDED] = true;
        else
            f[MaterialFeatures::ALPHA_TESTED] = true;
    }
    f[MaterialFeatures::ALBEDO_MAP] = baseMap_ != nullptr;
    f[MaterialFeatures::NORMAL_MAP] = normalMap_ != nullptr;
    f[MaterialFeatures::PARALLAX_MAP] = normalMap_ && normalMap_->hasAlpha();
    f[MaterialFeatures::GLOSS_MAP] = glossMap_ != nullptr;
    f[MaterialFeatures::EMISSIVE_MAP] = emissiveMap_ != nullptr;
    f[MaterialFeatures::PLANAR_REFLECTION] = hasReflectionMap_ && !reflectionIsCube_;
    f[MaterialFeatures::CUBE_REFLECTION] = hasReflectionMap_ && reflectionIsCube_;
    f[MaterialFeatures::REFRACTION] = hasRefractionMap_;
    f[MaterialFeatures::DEPTH_BLEND_MAP] = hasDepthBlendMap_;
    f[MaterialFeatures::VOLUME_FOG] = desc.allowVolumeFog != 0;
    f[MaterialFeatures::FOG] = desc.allowFog != 0;
    f[MaterialFeatures::AMBIENT] = true;
    f[MaterialFeatures::DIFFUSE] = true;
    bool specularColor = specularColor_[0] != 0.0f || specularColor_[1] != 0.0f || specularColor_[2] != 0.0f;
    // A gloss map is enough by itself. Without one, the specular colour needs a non-zero component
    // and cosPower must not be 0.
    f[MaterialFeatures::SPECULAR] = glossMap_ || (specularColor && shading_[0] != 0.0f);
    return f;
}

// First decides whether the material takes part, then trims the features for a colour pass or for
// the remaining kinds of pass. The features may already be changed when it returns false, so the
// caller must hand in a copy and drop it on refusal.
bool Material::adjustForPassType(const MaterialPassType& pass, MaterialFeatures& f) const
{
    typedef MaterialFeatures F;
    const bool subsequent = pass.mode == 1;
    if (subsequent) {
        if (!allowSubsequentPasses_)
            return false;
        f[F::SUBSEQUENT_PASS] = true;
    }
    // The two must agree exactly: a pass for blended surfaces refuses opaque materials, and the
    // other passes refuse blended ones.
    if (f[F::ALPHA_BLENDED] != pass.drawsBlended)
        return false;
    if (f[F::ALPHA_TESTED] && !pass.acceptsAlphaTested)
        return false;
    if (pass.refractionOnly && !hasRefractionMap_)
        return false;

    // In a full colour pass a feature survives only if both the material and the pass want it.
    // Ambient and diffuse are taken from the pass alone, since getInitialFeatures turns them on
    // for every material.
    if (pass.writesAllColors() && !pass.depthVisualisation && !pass.refractionOnly) {
        f[F::DEPTH_VISUALISATION] = false;
        f[F::PROJECTED_DEPTH_VISUALISATION] = false;
        f[F::VOLUME_FOG] = f[F::VOLUME_FOG] && pass.volumeFog;
        f[F::FOG] = f[F::FOG] && pass.fog;
        f[F::SPECULAR] = f[F::SPECULAR] && pass.specular;
        f[F::NORMAL_MAP] = f[F::NORMAL_MAP] && pass.normalMapping;
        f[F::PARALLAX_MAP] = f[F::PARALLAX_MAP] && pass.normalMapping;
        f[F::AMBIENT] = pass.ambient;
        f[F::DIFFUSE] = pass.diffuse;
        // Depends on SPECULAR as settled a few lines above: once the pass has switched specular
        // off, the gloss map has nothing to modulate and is left out of the key.
        f[F::GLOSS_MAP] = f[F::GLOSS_MAP] && f[F::SPECULAR];
        // These terms belong to the first pass over a surface; a subsequent pass leaves them out
        // so that they are not counted again.
        if (subsequent) {
            f[F::EMISSIVE_MAP] = false;
            f[F::PLANAR_REFLECTION] = false;
            f[F::CUBE_REFLECTION] = false;
            f[F::REFRACTION] = false;
        }
        return true;
    }

    // Reached by depth visualisation, refraction-only passes and passes that do not write all
    // colours. Depth visualisation wins when a pass asks for both it and refraction only.
    if (pass.depthVisualisation) {
        f[F::DEPTH_VISUALISATION] = true;
        f[F::PROJECTED_DEPTH_VISUALISATION] = pass.projectedDepthVisualisation;
    } else {
        f[F::DEPTH_VISUALISATION] = false;
        f[F::PROJECTED_DEPTH_VISUALISATION] = false;
        if (pass.refractionOnly)
            f[F::REFRACTION_PASS] = true;
    }
    // Without alpha testing these passes need no colour texture. With it exactly one map stays,
    // chosen in the same order as in getInitialFeatures: the base map, or the emissive map when
    // there is no base map.
    if (!f[F::ALPHA_TESTED]) {
        f[F::ALBEDO_MAP] = false;
        f[F::EMISSIVE_MAP] = false;
    } else if (f[F::ALBEDO_MAP]) {
        // The alpha comes from the albedo map.
        f[F::EMISSIVE_MAP] = false;
    }
    // The alpha bits, DEPTH_BLEND_MAP and SUBSEQUENT_PASS are not in this list and keep their
    // values.
    const F::Bit cleared[] = {F::NORMAL_MAP, F::PARALLAX_MAP, F::GLOSS_MAP, F::PLANAR_REFLECTION,
                              F::CUBE_REFLECTION, F::REFRACTION, F::VOLUME_FOG, F::FOG,
                              F::AMBIENT, F::DIFFUSE, F::SPECULAR};
    for (F::Bit b : cleared)
        f[b] = false;
    return true;
}

// Fills the table one pass type at a time, walking the LOD levels from the nearest. Each key
// starts from the same initial features, goes through the virtual checks and adjustForPassType,
// and is packed only if all of them accept.
void Material::initPasses(const MaterialDesc& desc)
{
    const MaterialPassType* rows = MaterialPassTable::get();
    const MaterialFeatures initial = getInitialFeatures(desc);
    for (int p = 0; p < MaterialPassTable::PASS_TYPE_COUNT; ++p) {
        // The whole row is cleared first because the loop below may break early, and levels it
        // does not reach must read as 0 instead of keeping an older key.
        for (int l = 0; l < MaterialPassTable::LOD_LEVEL_COUNT; ++l) {
            passKeys_[p][l] = 0;
        }
        for (int l = 0; l < MaterialPassTable::LOD_LEVEL_COUNT; ++l) {
            // A fresh copy for each level, since the checks write into it and one level's define
            // set or cleared bits must not carry over to the next.
            MaterialFeatures features = initial;
            // The first refused level ends the row, so the levels beyond it stay 0. A material
            // without a custom shader therefore gets keys at level 0 only.
            if (!isPassEnabled(l, rows[p], features))
                break;
            if (acceptsVariant(0, l, rows[p], features) && adjustForPassType(rows[p], features))
                passKeys_[p][l] = features.pack();
        }
    }
}

// Also writes the level's define set into the features, which is how two levels of one custom
// shader come to have different keys. A level the shader does not have is refused, and that ends
// the walk in initPasses.
bool Material::isPassEnabled(int lodLevel, const MaterialPassType& passType, MaterialFeatures& features)
{
    if (!customShader_)
        return lodLevel == 0;
    const CustomShader::LodLevel* level = customShader_->getLodLevelAt(lodLevel);
    if (!level)
        return false;
    if (passType.mode == 1 && !level->allowSubsequentPasses)
        return false;
    features.customDefineSet = level->customDefineSet;
    return true;
}

// Only variant 0 exists here, the one initPasses asks about; a derived class can use the arguments
// to refuse a level or change its features.
bool Material::acceptsVariant(int variant, int, const MaterialPassType&, MaterialFeatures&)
{
    return variant == 0;
}

uint32_t Material::getPassKey(int passType, int lodLevel) const
{
    // Outside the table the answer is 0, the same as for a pass the material takes no part in, so
    // callers need only one test.
    if (passType < 0 || passType >= MaterialPassTable::PASS_TYPE_COUNT || lodLevel < 0 ||
        lodLevel >= MaterialPassTable::LOD_LEVEL_COUNT)
        return 0;
    return passKeys_[passType][lodLevel];
}

void Material::setPassKey(int passType, int lodLevel, uint32_t key)
{
    if (passType < 0 || passType >= MaterialPassTable::PASS_TYPE_COUNT || lodLevel < 0 ||
        lodLevel >= MaterialPassTable::LOD_LEVEL_COUNT)
        return;
    passKeys_[passType][lodLevel] = key;
}

int Material::getLodLevel(float distance, const IMaterialObject*)
{
    // initPasses gives a material without a custom shader keys at level 0 alone, so a different
    // level would find no pass at all.
    if (!customShader_)
        return 0;
    // A custom shader may declare more levels than the pass-key table has:
    // the far ones all use the table's last level.
    int level = customShader_->getLodLevel(distance);
    return std::max(0, std::min(level, MaterialPassTable::LOD_LEVEL_COUNT - 1));
}

const std::map<std::string, int>* Material::getParameterNameMap(int)
{
    return nullptr;
}

// The pointers written here are borrowed: the name, textures and shader stay this material's and
// are valid only while it holds them. The Fresnel value is not written, because the constructor
// derives it again from the refractive index. The map sides are the limited ones, not those first
// asked for.
void Material::getDesc(MaterialDesc& d) const
{
    d.setDefaults();
    d.name = getName();
    d.baseMap = baseMap_;
    d.normalMap = normalMap_;
    d.glossMap = glossMap_;
    d.emissiveMap = emissiveMap_;
    d.hasReflectionMap = hasReflectionMap_;
    d.reflectionResolution = reflectionResolution_;
    d.reflectionIsCube = reflectionIsCube_;
    d.reflectionObjectMask = reflectionObjectMask_;
    d.refractiveIndex = refractiveIndex_;
    d.reflectionBumpScale = reflectionRefraction_[1];
    d.hasRefractionMap = hasRefractionMap_;
    d.refractionCoeff = reflectionRefraction_[2];
    d.refractionBumpScale = reflectionRefraction_[3];
    d.hasDepthBlendMap = hasDepthBlendMap_;
    d.depthBlendResolution = depthBlendResolution_;
    std::copy(blendDistances_, blendDistances_ + 3, d.blendDistances);
    d.emissiveCoeff = shading_[1];
    std::copy(ambientColor_, ambientColor_ + 3, d.ambientColor);
    d.cosPower = shading_[0];
    std::copy(specularColor_, specularColor_ + 3, d.specularColor);
    // Undoes the doubling in the constructor: a stored scale of 0.07 gives back a depth of 0.035.
    d.bumpDepth = shading_[2] * 0.5f;
    d.depthBias = depthBiasOpacity_[0];
    d.opacity = depthBiasOpacity_[1];
    d.allowVolumeFog = allowVolumeFog_;
    d.allowFog = allowFog_;
    d.allowSubsequentPasses = allowSubsequentPasses_;
    d.alphaBlending = alphaBlending_;
    d.customShader = customShader_;

    if (!customShader_)
        return;
    // First entry met per name, written in byte order of the names; the
    // description's arrays take at most 6 textures and 10 parameters.
    std::map<std::string, Texture*> maps;
    std::map<std::string, const float*> parameters;
    for (size_t l = 0; l < levelCustomMaps_.size(); ++l) {
        const CustomShader::LodLevel* level = customShader_->getLodLevelAt(static_cast<int>(l));
        if (!level)
            continue;
        // Null entries are skipped, so a texture set only in a farther level can still supply the
        // name. Parameters have no such test: the nearest level that declares the name supplies
        // the value, even when it is all zeros.
        for (size_t i = 0; i < levelCustomMaps_[l].size() && i < level->textureNames.size(); ++i)
            if (levelCustomMaps_[l][i])
                maps.emplace(level->textureNames[i], levelCustomMaps_[l][i]);
        for (size_t j = 0; j < levelParameters_[l].size() && j < level->parameters.size(); ++j)
            parameters.emplace(level->parameters[j].first, levelParameters_[l][j].value);
    }
    // When there are more names than the description can hold, the ones last in byte order are
    // dropped.
    for (const auto& entry : maps) {
        if (d.numCustomMaps >= MaterialDesc::MAX_CUSTOM_MAPS)
            break;
        d.addCustomMap(entry.first.c_str(), entry.second);
    }
    for (const auto& entry : parameters) {
        if (d.numCustomParameters >= MaterialDesc::MAX_CUSTOM_PARAMETERS)
            break;
        d.addCustomParameter(entry.first.c_str(), entry.second);
    }
}

// Goes through a description, so keys replaced with setPassKey and the per-object render textures
// are not carried over; the copy computes its own keys and makes its own maps on request.
Material* Material::clone()
{
    MaterialDesc d;
    getDesc(d);
    const std::string name = getName(); // the description points at this material's name
    d.name = name.c_str();
    // The constructor takes over the description's references, while getDesc adds none. They must
    // be added before the copy is made, or both materials would later release the same ones.
    holdTexture(d.baseMap);
    holdTexture(d.normalMap);
    holdTexture(d.glossMap);
    holdTexture(d.emissiveMap);
    for (int k = 0; k < d.numCustomMaps; ++k)
        holdTexture(d.customMaps[k]);
    if (d.customShader)
        d.customShader->addRef();
    Material* copy = new Material(d, manager_);
    copy->initPasses(d);
    // A new material starts without references; this one belongs to the caller.
    copy->RefCounted::addRef();
    return copy;
}

void Material::setShaderParameter(const std::string& parameterName, const float value[4])
{
    if (!customShader_)
        return;
    for (size_t l = 0; l < levelParameters_.size(); ++l) {
        const CustomShader::LodLevel* level = customShader_->getLodLevelAt(static_cast<int>(l));
        if (!level)
            continue;
        for (size_t j = 0; j < level->parameters.size() && j < levelParameters_[l].size(); ++j) {
            if (level->parameters[j].first == parameterName) {
                std::copy(value, value + 4, levelParameters_[l][j].value);
                // Marks the parameter blocks as holding no level's custom values. Otherwise they
                // would still count as up to date for their level while containing the old value.
                blocksCustomLevel_ = -1;
                break;
            }
        }
    }
}

// The material adds its own reference for each level that takes the texture, so the caller keeps
// the one it came with. Null empties the entry.
void Material::setCustomTexture(const std::string& textureName, Texture* texture)
{
    if (!customShader_)
        return;
    for (size_t l = 0; l < levelCustomMaps_.size(); ++l) {
        const CustomShader::LodLevel* level = customShader_->getLodLevelAt(static_cast<int>(l));
        if (!level)
            continue;
        for (size_t i = 0; i < level->textureNames.size() && i < levelCustomMaps_[l].size(); ++i) {
            if (level->textureNames[i] == textureName) {
                // Take the new reference first: the old and new may be one texture.
                holdTexture(texture);
                releaseTexture(levelCustomMaps_[l][i]);
                levelCustomMaps_[l][i] = texture;
                break;
            }
        }
    }
}

ITextureObject* Material::makeRenderTexture(int resolution, bool cube, const char* what)
{
    IRenderDevice* device = manager_->getRenderDevice();
    if (!device)
        return nullptr;
    // The device fits the map into the scene's render-map budget, with a
    // line naming this material when it has to make it smaller.
    const std::string owner = "material '" + std::string(getName()) + "'";
    TextureDesc desc;
    desc.owner = owner.c_str();
    desc.what = what;
    desc.data = nullptr;
    desc.width = resolution;
    desc.height = resolution;
    desc.type = cube ? TEX_CUBE : TEX_2D;
    desc.format = PF_BYTE_RGB24;
    desc.usage = TextureDesc::USAGE_RENDER_TARGET;
    desc.mipLevels = 0;
    desc.minFilter = FILTER_LINEAR;
    desc.magFilter = FILTER_LINEAR;
    desc.mipFilter = FILTER_NONE;
    // Clamping keeps linear filtering at the border from mixing in texels of the opposite edge.
    desc.wrapS = WRAP_CLAMP_TO_EDGE;
    desc.wrapT = WRAP_CLAMP_TO_EDGE;
    return device->createTexture(desc);
}

ITextureObject* Material::getReflectionTexture(const void* objectKey)
{
    if (!hasReflectionMap_)
        return nullptr;
    auto found = reflectionTextures_.find(objectKey);
    if (found != reflectionTextures_.end())
        return found->second;
    ITextureObject* texture = makeRenderTexture(reflectionResolution_, reflectionIsCube_, "Reflectionmap resolution");
    // A failed creation is not stored, so the next request for the object tries again and the map
    // never holds a null texture.
    if (texture)
        reflectionTextures_[objectKey] = texture;
    return texture;
}

// existedBefore is true only for a texture found in the map, which lets the caller tell a newly
// made one from one handed out earlier. It is false as well when null is returned.
ITextureObject* Material::getDepthBlendTexture(const void* objectKey, bool& existedBefore)
{
    existedBefore = false;
    if (!hasDepthBlendMap_)
        return nullptr;
    auto found = depthBlendTextures_.find(objectKey);
    if (found != depthBlendTextures_.end()) {
        existedBefore = true;
        return found->second;
    }
    // Always a 2D texture, matching the constructor, which limits this side as a 2D map with a
    // depth buffer.
    ITextureObject* texture = makeRenderTexture(depthBlendResolution_, false, "DepthBlendmap resolution");
    if (texture)
        depthBlendTextures_[objectKey] = texture;
    return texture;
}
