// The compiled, shareable form of a material description: its textures and
// shading values, its feature word per pass type and LOD level (word 0 of
// the shader key), and the draw-time binding of textures and shader
// parameters. Shared and counted through the MaterialManager.
#pragma once

#include "base/util/Entity.h"
#include "base/util/RefCounted.h"
#include "render/MaterialPassTable.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CustomShader;
class IMaterialObject;
class IShaderParameters;
class ITextureObject;
class MaterialManager;
class MaterialDesc;
class Shader;
class Texture;
struct MaterialBindContext;

// The switches a feature word is packed from.
struct MaterialFeatures {
    enum Bit {
        ALPHA_BLENDED = 0,
        ALPHA_TESTED = 1,
        ALBEDO_MAP = 2,
        NORMAL_MAP = 3,
        PARALLAX_MAP = 4,
        GLOSS_MAP = 5,
        EMISSIVE_MAP = 6,
        PLANAR_REFLECTION = 7,
        CUBE_REFLECTION = 8,
        REFRACTION = 9,
        DEPTH_BLEND_MAP = 10,
        VOLUME_FOG = 11,
        FOG = 12,
        AMBIENT = 13,
        DIFFUSE = 14,
        SPECULAR = 15,
        DEPTH_VISUALISATION = 16,
        PROJECTED_DEPTH_VISUALISATION = 17,
        REFRACTION_PASS = 18,
        SUBSEQUENT_PASS = 19,
        BIT_COUNT = 20
    };
    static const uint32_t CONSTANT_BIT = 1u << 20;

    bool bits[BIT_COUNT] = {};
    int customDefineSet = 0;

    bool& operator[](Bit b) { return bits[b]; }
    bool operator[](Bit b) const { return bits[b]; }
    uint32_t pack() const;
};

class Material : public Entity, public RefCounted {
public:
    static constexpr int GEOMETRY_NEEDS_TANGENTS = 2;

    struct LevelParameter {
        float value[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        bool applied = false;
    };

    // Takes over the description's references of its textures and custom
    // shader. manager: the cache custom shaders go back to; null means the
    // process-wide one. The new material has no references yet.
    explicit Material(const MaterialDesc& desc, MaterialManager* manager = nullptr);
    ~Material() override;

    // Fills the pass keys; whoever constructs a material calls it once.
    void initPasses(const MaterialDesc& desc);

    // A new, uncached material with one reference and its own references
    // of every texture and the custom shader.
    Material* clone();
    // The description that rebuilds this material (adds no references).
    void getDesc(MaterialDesc& out) const;
    // In every LOD level, the first parameter of that name takes the value.
    void setShaderParameter(const std::string& parameterName, const float value[4]);
    // In every LOD level, the first texture of that name is replaced.
    void setCustomTexture(const std::string& textureName, Texture* texture);

    // --- draw time ---
    virtual bool bind(MaterialBindContext& context, bool apply);
    virtual void unbind(MaterialBindContext& context);
    virtual void setParameters(const IMaterialObject* object, MaterialBindContext& context);
    // The custom shader's level for a distance, kept inside the pass-key
    // table (0 without a custom shader). object: the drawn object, which a
    // derived material may classify; may be null.
    virtual int getLodLevel(float distance, const IMaterialObject* object = nullptr);
    // Null here; a derived material may name its parameters per level.
    virtual const std::map<std::string, int>* getParameterNameMap(int lodLevel);
    virtual bool isPassEnabled(int lodLevel, const MaterialPassType& passType, MaterialFeatures& features);
    virtual bool acceptsVariant(int variant, int lodLevel, const MaterialPassType& passType,
                                MaterialFeatures& features);

    // Per-object render textures, made on first request and kept until the
    // material dies; null when the material has no such map. The key is the
    // IMaterialObject pointer that setParameters is later given for the
    // object, which binds the texture found under it.
    ITextureObject* getReflectionTexture(const void* objectKey);
    ITextureObject* getDepthBlendTexture(const void* objectKey, bool& existedBefore);

    // --- read by the renderer ---
    uint32_t getPassKey(int passType, int lodLevel) const;
    // Replaces one key word (a detail layer picks a shader variant per cell
    // this way); a pass type or level outside the table is ignored.
    void setPassKey(int passType, int lodLevel, uint32_t key);
    int getGeometryFlags() const { return geometryFlags_; }
    CustomShader* getCustomShader() const { return customShader_; }
    bool hasRefractionMap() const { return hasRefractionMap_; }
    bool hasReflectionMap() const { return hasReflectionMap_; }
    bool hasDepthBlendMap() const { return hasDepthBlendMap_; }
    int getReflectionObjectMask() const { return reflectionObjectMask_; }
    // Objects whose object mask shares no bit with it stay out of the
    // reflection maps.
    void setReflectionObjectMask(int mask) { reflectionObjectMask_ = mask; }
    const float* getBlendDistances() const { return blendDistances_; }
    bool isAlphaBlending() const { return alphaBlending_; }
    int getTextureUnitsUsed() const { return textureUnitsUsed_; }
    int getReflectionUnit() const { return reflectionUnit_; }
    int getDepthBlendUnit() const { return depthBlendUnit_; }
    Texture* getBaseMap() const { return baseMap_; }
    Texture* getNormalMap() const { return normalMap_; }
    Texture* getGlossMap() const { return glossMap_; }
    Texture* getEmissiveMap() const { return emissiveMap_; }
    const std::vector<std::vector<Texture*>>& getLevelCustomMaps() const { return levelCustomMaps_; }
    const std::vector<std::vector<LevelParameter>>& getLevelParameters() const { return levelParameters_; }
    const float* getReflectionRefractionValues() const { return reflectionRefraction_; }
    const float* getShadingValues() const { return shading_; }
    float getFresnelR0() const { return reflectionRefraction_[0]; }
    const float* getDepthBiasOpacity() const { return depthBiasOpacity_; }
    // The features the pass set-up starts from, before a pass type adjusts them.
    MaterialFeatures getInitialFeatures(const MaterialDesc& desc) const;
    // Adjusts a copy of the initial features to a pass type; false when the
    // material takes no part in it.
    bool adjustForPassType(const MaterialPassType& passType, MaterialFeatures& features) const;

protected:
    MaterialManager& manager() const { return *manager_; }

    Texture* baseMap_ = nullptr; // each non-null one holds one reference
    Texture* normalMap_ = nullptr;
    Texture* glossMap_ = nullptr;
    Texture* emissiveMap_ = nullptr;
    std::map<const void*, ITextureObject*> reflectionTextures_; // owned
    bool hasReflectionMap_ = false;
    int reflectionResolution_ = 256;
    bool reflectionIsCube_ = false;
    int reflectionObjectMask_ = -1;
    int reflectionUnit_ = 0;
    bool hasRefractionMap_ = false;
    // The value of "In.mat.reflectionRefractionCoeffScale": fresnelR0,
    // reflectionBumpScale, refractionCoeff, refractionBumpScale.
    float reflectionRefraction_[4] = {0.0f, 0.5f, 1.0f, 0.5f};
    float refractiveIndex_ = 1.0f;
    bool hasDepthBlendMap_ = false;
    int depthBlendResolution_ = 512;
    float blendDistances_[3] = {0.5f, 0.5f, 0.5f};
    std::map<const void*, ITextureObject*> depthBlendTextures_; // owned
    int depthBlendUnit_ = 0;
    std::vector<std::vector<Texture*>> levelCustomMaps_; // non-null entries hold one reference each
    std::vector<std::vector<LevelParameter>> levelParameters_;
    CustomShader* customShader_ = nullptr; // holds one reference
    int geometryFlags_ = 0;
    bool alphaBlending_ = false;
    bool allowVolumeFog_ = false;
    bool allowFog_ = true;
    bool allowSubsequentPasses_ = true;
    float ambientColor_[3] = {1.0f, 1.0f, 1.0f};
    float specularColor_[3] = {0.0f, 0.0f, 0.0f};
    // The value of "In.mat.cosPower_EmissiveCoeff_ScaleBias": cosPower,
    // emissiveCoeff, bumpScale (2 x bump depth), bumpBias (- bump depth).
    float shading_[4] = {20.0f, 1.0f, 0.07f, -0.035f};
    float depthBiasOpacity_[4] = {0.005f, 1.0f, 0.0f, 0.0f};
    uint32_t passKeys_[MaterialPassTable::PASS_TYPE_COUNT][MaterialPassTable::LOD_LEVEL_COUNT] = {};
    Shader* currentVertexShader_ = nullptr;   // the builder's
    Shader* currentFragmentShader_ = nullptr; // the builder's
    IShaderParameters* vertexParameters_ = nullptr;   // owned; made from currentVertexShader_'s program
    IShaderParameters* fragmentParameters_ = nullptr; // owned
    // Whether the two blocks hold this material's constant values, and the
    // LOD level whose custom values they hold (-1: none); both are reset
    // when a block is made anew.
    bool blocksHoldConstants_ = false;
    int blocksCustomLevel_ = -1;
    int textureUnitsUsed_ = 0;

private:
    void takeCustomEntries(const MaterialDesc& desc);
    // A map of that side, or smaller when the scene's render maps leave less
    // room (one line per material says so), or null when they leave none.
    ITextureObject* makeRenderTexture(int resolution, bool cube, const char* what);

    MaterialManager* manager_; // not owned; outlives the material
};
