// The Files and Materials sections: file entries with their paths, and the
// material descriptions that the material cache turns into shared
// materials.
#include "scenefile/OxsLoader.h"

#include "base/io/Resource.h"
#include "base/io/ResourceManager.h"
#include "base/log/Log.h"
#include "base/util/StringUtil.h"
#include "base/util/XmlAttributes.h"
#include "render/CustomShader.h"
#include "render/IRenderDevice.h"
#include "render/Material.h"
#include "render/MaterialManager.h"
#include "render/TextureResource.h"
#include "scenefile/OxsAttributeUtil.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Factor between the bumpDepth attribute of a Normalmap element and desc.bumpDepth: an attribute
// of "2" is stored as 0.07.
const float BUMP_DEPTH_SCALE = 0.035f;

// Callers test the attribute for null first, so an absent attribute keeps the value from
// setDefaults and only one that is present overwrites it. Starting from zero gives a defined
// result even if parseFloat stores nothing.
float parseMapFloat(const char* text)
{
    float value = 0.0f;
    StringUtil::parseFloat(text, value);
    return value;
}

// Gives back one reference. Null is accepted so that callers can pass empty slots without a test
// of their own.
void releaseTexture(Texture* texture)
{
    if (texture)
        ResourceManager::getInstance().release(texture);
}

// One level of detail that lists the name is enough. Without a shader the loop never runs and the
// answer is false, so a material with no custom shader loses all its custom maps in
// dropUnsampledCustomMaps.
bool isSampled(const CustomShader* shader, const char* slotName)
{
    // The length is bounded by NAME_SIZE, so the read stays inside the name array even if it holds
    // no terminator.
    const std::string name(slotName, strnlen(slotName, MaterialDesc::NAME_SIZE));
    for (int l = 0; shader && l < shader->getNumLodLevels(); ++l) {
        const std::vector<std::string>& names = shader->getLodLevelAt(l)->textureNames;
        if (std::find(names.begin(), names.end(), name) != names.end())
            return true;
    }
    return false;
}

// A custom map that no level of the custom shader samples would never be
// held by the material, yet its pointer would stay in the cache's key:
// such maps go back before the lookup, the others move up, and the freed
// slots are cleared as setDefaults leaves them, so equal materials still
// compare equal.
void dropUnsampledCustomMaps(MaterialDesc& desc)
{
    // The clamp keeps the loop inside the fixed arrays whatever the count field says.
    const int count = std::min(std::max(desc.numCustomMaps, 0), MaterialDesc::MAX_CUSTOM_MAPS);
    int kept = 0;
    for (int k = 0; k < count; ++k) {
        if (!desc.customMaps[k] || !isSampled(desc.customShader, desc.customMapNames[k])) {
            releaseTexture(desc.customMaps[k]);
            continue;
        }
        // With maps A, B and C where only B is unsampled, C moves from slot 2 to slot 1 and kept
        // ends at 2. The order of the kept maps is unchanged, and a map already in place is not
        // copied onto itself.
        if (kept != k) {
            std::memcpy(desc.customMapNames[kept], desc.customMapNames[k], MaterialDesc::NAME_SIZE);
            desc.customMaps[kept] = desc.customMaps[k];
        }
        ++kept;
    }
    // Runs to the end of the arrays, not just to count, so both the slots that were moved from and
    // the ones never used end up zeroed.
    for (int k = kept; k < MaterialDesc::MAX_CUSTOM_MAPS; ++k) {
        std::memset(desc.customMapNames[k], 0, MaterialDesc::NAME_SIZE);
        desc.customMaps[k] = nullptr;
    }
    desc.numCustomMaps = kept;
}

// A new material holds each sampled custom texture once from the
// description, however many slots name it: the further references go back.
void releaseRepeatedCustomMaps(const MaterialDesc& desc)
{
    const int count = std::min(std::max(desc.numCustomMaps, 0), MaterialDesc::MAX_CUSTOM_MAPS);
    for (int k = 0; k < count; ++k) {
        // Looks only at earlier slots and stops at the first match, so each repeat gives back
        // exactly one reference. For slots T, T, T the second and third release one each, and the
        // first slot's reference stays with the material.
        for (int j = 0; j < k; ++j) {
            if (desc.customMaps[j] == desc.customMaps[k]) {
                releaseTexture(desc.customMaps[k]);
                break;
            }
        }
    }
}

// Every reference the description holds, for a description that no new
// material took over (a cache hit, or a load that stopped inside it).
void releaseDescReferences(MaterialDesc& desc)
{
    // Each filled slot owns a reference of its own. A texture named by two slots is therefore
    // released twice here, with no check for repeats as in releaseRepeatedCustomMaps.
    releaseTexture(desc.baseMap);
    releaseTexture(desc.normalMap);
    releaseTexture(desc.glossMap);
    releaseTexture(desc.emissiveMap);
    const int count = std::min(std::max(desc.numCustomMaps, 0), MaterialDesc::MAX_CUSTOM_MAPS);
    for (int k = 0; k < count; ++k)
        releaseTexture(desc.customMaps[k]);
    MaterialManager::getInstance().releaseCustomShader(desc.customShader);
    // Has to come after the releases, which still need the pointers. The description must not keep
    // pointers to references it has given back.
    desc.setDefaults();
}

// Without repeat: clamp to edge in every direction, set on the device
// texture through unit 0, which is left empty again.
void applyWrapRule(const char* wrap, Texture* texture)
{
    // Wrapping is changed only for a value that isFalse accepts; otherwise the texture is left as
    // it was loaded.
    if (!texture || !OxsAttributeUtil::isFalse(wrap))
        return;
    if (IRenderDevice* device = MaterialManager::getInstance().getRenderDevice()) {
        if (texture->getTextureObject()) {
            device->setTexture(0, texture->getTextureObject());
            device->setTextureWrap(0, WRAP_CLAMP_TO_EDGE, WRAP_CLAMP_TO_EDGE, WRAP_CLAMP_TO_EDGE);
            device->setTexture(0, nullptr);
        }
    }
    // Reached without a device or a texture object too, so the texture's own flag is set in either
    // case.
    texture->setRepeat(false);
}

const char* fileIdOf(const char** attributes)
{
    return XmlAttributes::find("fileId", attributes);
}

// A slot takes the first texture given for it; a later one goes back.
void fillSlot(Texture*& slot, Texture* texture)
{
    // The caller's reference is handed over in both cases, stored or released, so the caller must
    // not use the texture afterwards. A null texture leaves the slot open for a later element.
    if (!texture)
        return;
    if (slot)
        releaseTexture(texture);
    else
        slot = texture;
}

} // namespace

// Each leading "../" removes one directory from the end of the base: with base "data/scenes/", the
// name "../tex/a.png" becomes "data/tex/a.png". A "../" further inside the name is left alone. The
// parts are joined without adding a separator, so baseDirectory_ must be empty or end in '/'.
std::string OxsLoader::resolvePath(const std::string& fileName) const
{
    std::string base = baseDirectory_;
    size_t skip = 0;
    // skip grows only after three characters have matched, so it never passes the end of fileName
    // and compare cannot throw.
    while (fileName.compare(skip, 3, "../") == 0) {
        skip += 3;
        size_t end = base.size();
        if (end > 0 && base[end - 1] == '/')
            --end;
        // The search starts before the trailing slash, otherwise it would find that one and remove
        // nothing. For "data/scenes/" it finds the slash at 4 and keeps "data/". The test on end
        // prevents end - 1 from wrapping for an empty base.
        size_t slash = end > 0 ? base.rfind('/', end - 1) : std::string::npos;
        base = slash == std::string::npos ? std::string() : base.substr(0, slash + 1);
    }
    return base + fileName.substr(skip);
}

// A texture returned from here carries a reference that the caller must put in a slot or release.
// Null means that no path is known or that the load gave nothing.
Texture* OxsLoader::loadTexture(const char* element, const char* name, const char* idText)
{
    const std::string* path = getFileName(name, idText);
    if (!path) {
        // A typo, or Files written after the Materials that use them: the
        // image would be lost in silence.
        if ((idText || name) && mayWarn(WARN_FILE_NOT_FOUND)) {
            Log::getInstance() << "Warning: <" << element << "> names " << (idText ? "file id " : "file ")
                               << (idText ? idText : name) << ", which no <File> before it defines.\n";
        }
        return nullptr;
    }
    Resource* resource = ResourceManager::getInstance().load(*path, Resource::TYPE_TEXTURE, nullptr, true);
    // The cast relies on TYPE_TEXTURE having been requested above; a null resource stays null.
    return static_cast<Texture*>(resource);
}

void OxsLoader::startFile(OxsLoader& loader, const char** attributes)
{
    const char* fileName = XmlAttributes::find("filename", attributes);
    if (!fileName)
        return;
    const char* relative = XmlAttributes::find("relativePath", attributes);
    // Only an explicit false in relativePath keeps the name as written; otherwise it is resolved
    // against the base directory.
    const std::string path = OxsAttributeUtil::isFalse(relative) ? std::string(fileName) : loader.resolvePath(fileName);

    // An id takes precedence over a name, and an entry with neither is not recorded. emplace keeps
    // the first entry, so a repeated id or name does not replace the earlier path.
    if (const char* id = XmlAttributes::find("fileId", attributes))
        loader.fileIds_.emplace(OxsAttributeUtil::toInt(id), path);
    else if (const char* name = XmlAttributes::find("name", attributes))
        loader.fileNames_.emplace(name, path);
}

// Opens the record that the child element handlers fill in through loader.material_ until
// endMaterial turns it into a material. Those handlers return early while no record is open.
void OxsLoader::startMaterial(OxsLoader& loader, const char** attributes)
{
    // A record left open by a broken document gives its references back.
    loader.releaseMaterialRecordReferences();
    loader.material_.reset(new MaterialRecord());
    MaterialRecord& record = *loader.material_;
    record.desc.setDefaults();

    if (const char* name = XmlAttributes::find("name", attributes))
        record.name = name;
    // Must follow the assignment to record.name, since changing the string can invalidate a
    // pointer taken from c_str() earlier.
    record.desc.name = record.name.c_str();
    // An id of 0 makes endMaterial store the material by name.
    record.materialId = OxsAttributeUtil::toInt(XmlAttributes::find("materialId", attributes));

    if (const char* text = XmlAttributes::find("diffuseColor", attributes)) {
        // Alpha starts at 1, so a color of three values such as "1 0 0" is opaque.
        float color[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        StringUtil::parseFloats(text, color, 4);
        std::copy(color, color + 4, record.diffuseColor);
        // The color is only noted here. Child elements are still to come, and a texture from one
        // of them takes precedence when endMaterial looks at the slot.
        record.hasDiffuseColor = true;
    }
    if (const char* text = XmlAttributes::find("ambientColor", attributes)) {
        // Cleared first so that a short list is not mixed with default components: "0.5" gives
        // 0.5, 0, 0.
        std::fill(record.desc.ambientColor, record.desc.ambientColor + 3, 0.0f);
        StringUtil::parseFloats(text, record.desc.ambientColor, 3);
    }
    if (const char* text = XmlAttributes::find("emissiveColor", attributes)) {
        float color[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        StringUtil::parseFloats(text, color, 4);
        std::copy(color, color + 4, record.emissiveColor);
        record.hasEmissiveColor = true;
    }
    if (const char* text = XmlAttributes::find("cosPower", attributes))
        record.desc.cosPower = static_cast<float>(std::atof(text));
    if (const char* text = XmlAttributes::find("specularColor", attributes)) {
        std::fill(record.desc.specularColor, record.desc.specularColor + 3, 0.0f);
        StringUtil::parseFloats(text, record.desc.specularColor, 3);
    }
    // The switches work in one direction: alphaBlending and allowVolumeFog can only be turned on,
    // allowFog and allowSubsequentPasses only off. Other text leaves the value from setDefaults.
    if (OxsAttributeUtil::isTrue(XmlAttributes::find("alphaBlending", attributes)))
        record.desc.alphaBlending = 1;
    if (const char* text = XmlAttributes::find("emissiveCoeff", attributes))
        record.desc.emissiveCoeff = static_cast<float>(std::atof(text));
    if (OxsAttributeUtil::isFalse(XmlAttributes::find("allowFog", attributes)))
        record.desc.allowFog = 0;
    if (OxsAttributeUtil::isTrue(XmlAttributes::find("allowVolumeFog", attributes)))
        record.desc.allowVolumeFog = 1;
    if (OxsAttributeUtil::isFalse(XmlAttributes::find("allowSubsequentPasses", attributes)))
        record.desc.allowSubsequentPasses = 0;

    const std::string* shaderPath = nullptr;
    // When customShaderId is present, customShader is not consulted, even if the id has no file
    // entry.
    if (const char* id = XmlAttributes::find("customShaderId", attributes))
        shaderPath = loader.getFileName(nullptr, id);
    else if (const char* name = XmlAttributes::find("customShader", attributes))
        shaderPath = loader.getFileName(name, nullptr);
    if (shaderPath)
        record.desc.customShader = MaterialManager::getInstance().getCustomShader(*shaderPath);
}

void OxsLoader::endMaterial(OxsLoader& loader)
{
    if (!loader.material_)
        return;
    // Taking the record out of the loader first leaves material_ empty on every path below.
    std::unique_ptr<MaterialRecord> record = std::move(loader.material_);
    MaterialDesc& desc = record->desc;
    MaterialManager& manager = MaterialManager::getInstance();

    // A single-color texture fills the slot only if no map did, which includes a map that failed
    // to load. The last argument is true when alpha differs from 1.
    if (!desc.emissiveMap && record->hasEmissiveColor) {
        const float* c = record->emissiveColor;
        desc.emissiveMap = manager.getSingleColorTexture(c[0], c[1], c[2], c[3], c[3] != 1.0f);
    }
    if (!desc.baseMap && record->hasDiffuseColor) {
        const float* c = record->diffuseColor;
        desc.baseMap = manager.getSingleColorTexture(c[0], c[1], c[2], c[3], c[3] != 1.0f);
    }

    // A new material takes over the description's references; an equal
    // material already in the cache does not, so they go back here.
    dropUnsampledCustomMaps(desc);
    // getMaterial does not tell a new material from a cached one, so the count does: 5 growing to
    // 6 means it was created, while 5 staying 5 means a cache hit. The count must be read right
    // before the call, with nothing in between that could add a material.
    const size_t cachedBefore = manager.getMaterialCount();
    Material* material = manager.getMaterial(desc);
    if (material && manager.getMaterialCount() != cachedBefore)
        releaseRepeatedCustomMaps(desc);
    else
        releaseDescReferences(desc);
    if (!material)
        return;

    // The map entry keeps the reference obtained from getMaterial. For a repeated id or name the
    // first material stays, emplace reports false, and the new reference is given back below.
    const bool stored = record->materialId != 0 ? loader.materialIds_.emplace(record->materialId, material).second
                                                : loader.materialNames_.emplace(record->name, material).second;
    if (!stored)
        manager.releaseMaterial(material);
}

void OxsLoader::releaseMaterialRecordReferences()
{
    // Does nothing without an open record, so it can be called at any time. The release comes
    // before reset, which destroys the description holding the pointers.
    if (material_) {
        releaseDescReferences(material_->desc);
        material_.reset();
    }
}

void OxsLoader::startTexture(OxsLoader& loader, const char** attributes)
{
    if (!loader.material_)
        return;
    Texture* texture = loader.loadTexture("Texture", XmlAttributes::find("name", attributes), fileIdOf(attributes));
    fillSlot(loader.material_->desc.baseMap, texture);
}

void OxsLoader::startNormalmap(OxsLoader& loader, const char** attributes)
{
    if (!loader.material_)
        return;
    MaterialDesc& desc = loader.material_->desc;
    Texture* texture = loader.loadTexture("Normalmap", XmlAttributes::find("name", attributes), fileIdOf(attributes));
    fillSlot(desc.normalMap, texture);
    // Read independently of the texture, so the depth applies even when the map did not load.
    if (const char* depth = XmlAttributes::find("bumpDepth", attributes))
        desc.bumpDepth = parseMapFloat(depth) * BUMP_DEPTH_SCALE;
}

void OxsLoader::startGlossmap(OxsLoader& loader, const char** attributes)
{
    if (!loader.material_)
        return;
    Texture* texture = loader.loadTexture("Glossmap", XmlAttributes::find("name", attributes), fileIdOf(attributes));
    fillSlot(loader.material_->desc.glossMap, texture);
}

void OxsLoader::startEmissivemap(OxsLoader& loader, const char** attributes)
{
    if (!loader.material_)
        return;
    Texture* texture = loader.loadTexture("Emissivemap", XmlAttributes::find("name", attributes), fileIdOf(attributes));
    if (!texture)
        return;
    // Must come before fillSlot, which may release the texture if the slot is already taken.
    applyWrapRule(XmlAttributes::find("wrap", attributes), texture);
    fillSlot(loader.material_->desc.emissiveMap, texture);
}

void OxsLoader::startReflectionmap(OxsLoader& loader, const char** attributes)
{
    // The type is required: without it the whole element is ignored and hasReflectionMap stays as
    // it was.
    const char* type = XmlAttributes::find("type", attributes);
    if (!loader.material_ || !type)
        return;
    MaterialDesc& desc = loader.material_->desc;
    desc.hasReflectionMap = 1;
    // The comparison is exact and case-sensitive; any type other than "cube" counts as not a cube.
    desc.reflectionIsCube = std::strcmp(type, "cube") == 0 ? 1 : 0;
    if (const char* text = XmlAttributes::find("resolution", attributes))
        desc.reflectionResolution = OxsAttributeUtil::toInt(text);
    if (const char* text = XmlAttributes::find("refractiveIndex", attributes))
        desc.refractiveIndex = parseMapFloat(text);
    if (const char* text = XmlAttributes::find("bumpScale", attributes))
        desc.reflectionBumpScale = parseMapFloat(text);
    // Read as the node's objectMask is ("0x1" is 1), so the two match.
    if (const char* text = XmlAttributes::find("objectMask", attributes))
        desc.reflectionObjectMask = OxsAttributeUtil::toUIntCNotation(text);
}

void OxsLoader::startRefractionmap(OxsLoader& loader, const char** attributes)
{
    if (!loader.material_)
        return;
    MaterialDesc& desc = loader.material_->desc;
    // The element alone switches the refraction map on; attributes it lacks leave the current
    // values in place.
    desc.hasRefractionMap = 1;
    if (const char* text = XmlAttributes::find("coeff", attributes))
        desc.refractionCoeff = parseMapFloat(text);
    if (const char* text = XmlAttributes::find("bumpScale", attributes))
        desc.refractionBumpScale = parseMapFloat(text);
}

void OxsLoader::startDepthBlendmap(OxsLoader& loader, const char** attributes)
{
    if (!loader.material_)
        return;
    MaterialDesc& desc = loader.material_->desc;
    desc.hasDepthBlendMap = 1;
    if (const char* text = XmlAttributes::find("resolution", attributes))
        desc.depthBlendResolution = OxsAttributeUtil::toInt(text);
    // Scanned straight into the description without clearing it first, unlike the colors in
    // startMaterial.
    if (const char* text = XmlAttributes::find("blendDistances", attributes))
        OxsAttributeUtil::scanFloats(text, desc.blendDistances, 3);
}

void OxsLoader::startCustommap(OxsLoader& loader, const char** attributes)
{
    const char* name = XmlAttributes::find("name", attributes);
    if (!loader.material_ || !name)
        return;
    MaterialDesc& desc = loader.material_->desc;
    // From here the texture reference is held locally, so each refusal below has to release it
    // before returning.
    Texture* texture =
        loader.loadTexture("Custommap", XmlAttributes::find("texture", attributes),
                           XmlAttributes::find("fileId", attributes));
    if (!texture)
        return;
    // The terminator needs a byte too, so the longest name accepted has NAME_SIZE - 1 characters.
    if (std::strlen(name) >= static_cast<size_t>(MaterialDesc::NAME_SIZE)) {
        Log::getInstance() << "Error: too long custom texture name '" << name << "'! Maximal "
                           << MaterialDesc::NAME_SIZE << "allowed.\n";
        releaseTexture(texture);
        return;
    }
    if (desc.numCustomMaps >= MaterialDesc::MAX_CUSTOM_MAPS) {
        Log::getInstance() << "Error: too many custom textures! Maximal " << MaterialDesc::MAX_CUSTOM_MAPS
                           << "allowed.\n";
        releaseTexture(texture);
        return;
    }
    // The description now owns the reference. Whether the custom shader samples this name is
    // decided later, in endMaterial.
    desc.addCustomMap(name, texture);
    applyWrapRule(XmlAttributes::find("wrap", attributes), texture);
}

void OxsLoader::startCustomParameter(OxsLoader& loader, const char** attributes)
{
    const char* name = XmlAttributes::find("name", attributes);
    const char* value = XmlAttributes::find("value", attributes);
    if (!loader.material_ || !name || !value)
        return;
    MaterialDesc& desc = loader.material_->desc;
    if (std::strlen(name) >= static_cast<size_t>(MaterialDesc::NAME_SIZE)) {
        Log::getInstance() << "Error: too long custom parameter name '" << name << "'! Maximal "
                           << MaterialDesc::NAME_SIZE << "allowed.\n";
        return;
    }
    // Checked before adding, so the count cannot pass the size of the parameter array. Parameters
    // hold no references, so a refused one needs no cleanup.
    if (desc.numCustomParameters >= MaterialDesc::MAX_CUSTOM_PARAMETERS) {
        Log::getInstance() << "Error: too many custom parameters! Maximal " << MaterialDesc::MAX_CUSTOM_PARAMETERS
                           << "allowed.\n";
        return;
    }
    // Components not given are zero: "1 2" is stored as 1, 2, 0, 0.
    float values[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    OxsAttributeUtil::scanFloats(value, values, 4);
    desc.addCustomParameter(name, values);
}
