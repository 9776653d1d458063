// The process-wide material cache: equal descriptions yield one shared
// material; custom shaders are shared by file name. It also makes the
// one-pixel single-colour textures, and owns the default material, the
// shared screen texture refractive materials sample and the shader builder.
#pragma once

#include "render/MaterialDesc.h"

#include <map>
#include <memory>
#include <string>

class CustomShader;
class IRenderDevice;
class ITextureObject;
class Material;
class ShaderBuilder;
class Texture;

class MaterialManager {
public:
    static MaterialManager& getInstance();

    MaterialManager();
    // Deletes the screen texture and the shader builder; the materials and
    // custom shaders still held are left to their holders.
    ~MaterialManager();
    MaterialManager(const MaterialManager&) = delete;
    MaterialManager& operator=(const MaterialManager&) = delete;

    // device: not owned; set before the first texture, material or builder
    // is made. profileFolder ends with "/" (the builder's user cache lives
    // below it).
    void setRenderDevice(IRenderDevice* device, const std::string& profileFolder);
    IRenderDevice* getRenderDevice() const { return device_; }
    // Deletes the device objects the manager owns (the screen texture and
    // the shader builder with its programs) while the device still lives.
    void releaseDeviceObjects();

    // The shared material equal to the description (everything but its name
    // and registry switch), built when new; one reference added either way.
    Material* getMaterial(const MaterialDesc& desc);
    // Drops one reference; the last one removes the material from the cache
    // and deletes it. Null does nothing.
    void releaseMaterial(Material* material);
    Material* getDefaultMaterial();

    // A 1 x 1 texture of one colour with one reference for the caller.
    // Each component becomes the low 8 bits of component x 255 truncated.
    Texture* getSingleColorTexture(float r, float g, float b, float a, bool keepAlpha);
    // The name under which that texture is shared.
    static std::string singleColorTextureName(float r, float g, float b, float a);
    static uint8_t colorByte(float component);

    // Shared by exact file name; cached even when the file could not be read.
    CustomShader* getCustomShader(const std::string& fileName);
    void releaseCustomShader(CustomShader* shader);

    // The 512 x 512 texture the renderer copies the frame into; made on
    // first request.
    ITextureObject* getReflectionTexture();
    // Made on first request.
    ShaderBuilder* getShaderBuilder();
    // The builder when it exists, else null; never makes one.
    ShaderBuilder* findShaderBuilder() const { return shaderBuilder_.get(); }
    // Whether shadow maps hold depth in a colour format: handed to the
    // builder now and to every builder made later (the programs' shadow
    // lookups follow it).
    void setUseColorShadowMaps(bool on);

    size_t getMaterialCount() const { return materials_.size(); }
    size_t getCustomShaderCount() const { return customShaders_.size(); }

private:
    IRenderDevice* device_ = nullptr; // not owned
    std::string profileFolder_;
    std::unique_ptr<ShaderBuilder> shaderBuilder_;
    bool useColorShadowMaps_ = false;
    Material* defaultMaterial_ = nullptr; // not in materials_; cleared by its last release
    // The cache holds no reference: an entry lives as long as its material
    // has holders. A key keeps its description's name pointer, which no
    // comparison reads.
    std::map<MaterialDesc, Material*, MaterialDescLess> materials_;
    std::map<std::string, CustomShader*> customShaders_;
    ITextureObject* reflectionTexture_ = nullptr; // owned
};
