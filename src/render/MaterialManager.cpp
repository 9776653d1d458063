// The material cache, single-colour textures, the default material and the
// shared screen texture.
#include "render/MaterialManager.h"

#include "base/io/ResourceManager.h"
#include "base/log/Log.h"
#include "render/CustomShader.h"
#include "render/IRenderDevice.h"
#include "render/ITextureObject.h"
#include "render/Material.h"
#include "render/ShaderBuilder.h"
#include "render/TextureDesc.h"
#include "render/TextureResource.h"

#include <cmath>

// Hands out shared materials, shaders and textures, looking each request up before building
// anything. The two maps store bare pointers without a reference of their own, so getMaterial and
// getCustomShader add one for the caller, and the matching release call erases the entry when the
// count stands at one. Single-colour textures are shared through ResourceManager instead, under a
// name computed from their colour bytes. Device objects are made through device_, so
// setRenderDevice has to run before the first request for one.
MaterialManager& MaterialManager::getInstance()
{
    static MaterialManager instance;
    return instance;
}

MaterialManager::MaterialManager() = default;

MaterialManager::~MaterialManager()
{
    releaseDeviceObjects();
}

void MaterialManager::setRenderDevice(IRenderDevice* device, const std::string& profileFolder)
{
    device_ = device;
    profileFolder_ = profileFolder;
    if (device_)
        ShaderBuilder::startCompilersForFirstStart(*device_, profileFolder_);
}

void MaterialManager::releaseDeviceObjects()
{
    // Both members are null afterwards, so the destructor can run this again after an explicit
    // call, and a later request builds the objects anew.
    delete reflectionTexture_;
    reflectionTexture_ = nullptr;
    shaderBuilder_.reset();
}

Material* MaterialManager::getMaterial(const MaterialDesc& desc)
{
    auto found = materials_.find(desc);
    if (found != materials_.end()) {
        found->second->addRef();
        return found->second;
    }
    Material* material = new Material(desc, this);
    material->initPasses(desc);
    materials_.emplace(desc, material);
    material->addRef();
    return material;
}

void MaterialManager::releaseMaterial(Material* material)
{
    if (!material || material->getRefCount() <= 0)
        return;
    // A count of one means the caller holds the last reference. The entry is searched by pointer;
    // the default material is not in the map, so for it the loop matches nothing and only
    // defaultMaterial_ is cleared.
    if (material->getRefCount() == 1) {
        for (auto it = materials_.begin(); it != materials_.end(); ++it) {
            if (it->second == material) {
                materials_.erase(it);
                break;
            }
        }
        if (material == defaultMaterial_)
            defaultMaterial_ = nullptr;
        // Out of the cache before its listeners run: one that asks for an
        // equal material gets a new one, never this dying one. The last
        // release tells them while the material is whole (Entity::destroy)
        // and then deletes it; the cache is not touched afterwards.
        material->release();
        return;
    }
    material->release();
}

Material* MaterialManager::getDefaultMaterial()
{
    // Null at the start and again after the last release, so the next request builds a fresh
    // default material.
    if (!defaultMaterial_) {
        MaterialDesc desc;
        desc.setDefaults();
        desc.baseMap = getSingleColorTexture(1.0f, 1.0f, 1.0f, 1.0f, false);
        defaultMaterial_ = new Material(desc, this);
        defaultMaterial_->initPasses(desc);
    }
    defaultMaterial_->addRef();
    return defaultMaterial_;
}

// Wraps instead of clamping: 0.5 gives 127, 2.0 gives 510 and so 254, and -1.0 gives -255 and so
// 1.
uint8_t MaterialManager::colorByte(float component)
{
    // The low 8 bits of the truncated product, without the undefined
    // conversion of an out-of-range float to an integer.
    double t = std::trunc(static_cast<double>(component * 255.0f));
    // Catches NaN as well as a product that overflowed to infinity.
    if (!std::isfinite(t))
        return 0;
    double low = std::fmod(t, 256.0);
    // fmod keeps the sign of its first operand, so a negative remainder is moved up into 1 to 255.
    if (low < 0.0)
        low += 256.0;
    return static_cast<uint8_t>(low);
}

std::string MaterialManager::singleColorTextureName(float r, float g, float b, float a)
{
    // Red is the lowest byte and alpha the highest, so opaque red yields 255 + 255 * 16777216 =
    // 4278190335.
    uint32_t value = static_cast<uint32_t>(colorByte(r)) | (static_cast<uint32_t>(colorByte(g)) << 8) |
                     (static_cast<uint32_t>(colorByte(b)) << 16) | (static_cast<uint32_t>(colorByte(a)) << 24);
    return "gen_singleColorTexture" + std::to_string(value);
}

Texture* MaterialManager::getSingleColorTexture(float r, float g, float b, float a, bool keepAlpha)
{
    // An opaque colour has no use for an alpha channel and takes the RGB format.
    if (a == 1.0f)
        keepAlpha = false;
    const std::string name = singleColorTextureName(r, g, b, a);
    if (Resource* found = ResourceManager::getInstance().load(name, Resource::TYPE_TEXTURE, nullptr, false))
        return static_cast<Texture*>(found);

    if (!device_) {
        Log::getInstance() << "Error: MaterialManager, no render device for " << name << "\n";
        return nullptr;
    }
    // The array lives on the stack, so createTexture has to be done with the bytes before this
    // method returns.
    const uint8_t bytes[4] = {colorByte(r), colorByte(g), colorByte(b), colorByte(a)};
    TextureDesc desc;
    desc.data = bytes;
    desc.width = 1;
    desc.height = 1;
    desc.format = keepAlpha ? PF_BYTE_RGBA32 : PF_BYTE_RGB24;
    desc.minFilter = FILTER_NONE;
    desc.mipFilter = FILTER_NONE;
    desc.magFilter = FILTER_NONE;
    ITextureObject* object = device_->createTexture(desc);
    if (!object) {
        Log::getInstance() << "Error: MaterialManager, can't create " << name << "\n";
        return nullptr;
    }
    Texture* texture = new Texture(name, object);
    texture->addRef();
    ResourceManager::getInstance().registerResource(name, texture);
    return texture;
}

CustomShader* MaterialManager::getCustomShader(const std::string& fileName)
{
    auto found = customShaders_.find(fileName);
    CustomShader* shader;
    if (found != customShaders_.end()) {
        shader = found->second;
    } else {
        shader = new CustomShader(fileName, *this);
        customShaders_.emplace(fileName, shader);
    }
    shader->addRef();
    return shader;
}

void MaterialManager::releaseCustomShader(CustomShader* shader)
{
    if (!shader || shader->getRefCount() <= 0)
        return;
    // The entry goes before the delete, so a later getCustomShader cannot return a dangling
    // pointer.
    if (shader->getRefCount() == 1) {
        for (auto it = customShaders_.begin(); it != customShaders_.end(); ++it) {
            if (it->second == shader) {
                customShaders_.erase(it);
                break;
            }
        }
        delete shader;
        return;
    }
    shader->release();
}

ITextureObject* MaterialManager::getReflectionTexture()
{
    // Without a device, or when creation fails, the pointer stays null and the next call tries
    // again.
    if (!reflectionTexture_ && device_) {
        TextureDesc desc;
        desc.data = nullptr;
        desc.width = 512;
        desc.height = 512;
        desc.type = TEX_2D;
        desc.format = PF_BYTE_RGBA32;
        desc.usage = TextureDesc::USAGE_RENDER_TARGET;
        desc.mipLevels = 0;
        desc.minFilter = FILTER_LINEAR;
        desc.magFilter = FILTER_LINEAR;
        desc.mipFilter = FILTER_NONE;
        desc.wrapS = WRAP_CLAMP_TO_EDGE;
        desc.wrapT = WRAP_CLAMP_TO_EDGE;
        reflectionTexture_ = device_->createTexture(desc);
    }
    return reflectionTexture_;
}

ShaderBuilder* MaterialManager::getShaderBuilder()
{
    if (!shaderBuilder_) {
        shaderBuilder_.reset(new ShaderBuilder(device_, profileFolder_));
        // The flag may have been set before any builder existed, so a new one receives the
        // remembered value here.
        shaderBuilder_->setUseColorShadowMaps(useColorShadowMaps_);
    }
    return shaderBuilder_.get();
}

void MaterialManager::setUseColorShadowMaps(bool on)
{
    useColorShadowMaps_ = on;
    if (shaderBuilder_)
        shaderBuilder_->setUseColorShadowMaps(on);
}
