// The material of one terrain patch: up to four detail layers blended by
// the patch's weights texture near the camera, the terrain's colour map far
// away, both in between. It has no shader file of its own: each of its three
// levels hands the shader builder a define set of code injections made from
// the layer count, and bind adds the terrain textures and uniforms.
#pragma once

#include "render/Material.h"

#include <cstdint>
#include <map>
#include <string>

class TerrainMaterialDesc;
class Texture;
struct DefineSet;

class TerrainMaterial : public Material {
public:
    static constexpr int MAX_LAYERS = 4;
    static constexpr int LEVEL_COUNT = 3;
    // Entries of the parameter-name map.
    static constexpr int PARAMETER_LAYER_REPEAT = 0;
    static constexpr int PARAMETER_LAYER_PLANES = 1;
    static constexpr int PARAMETER_LOD_BLEND = 2;

    // Takes over one reference of each texture of the description.
    explicit TerrainMaterial(const TerrainMaterialDesc& desc);
    ~TerrainMaterial() override;

    // The define-set index of the injections for a layer count (0..4) with
    // or without the colour map; 0 for no layers without it. Built on the
    // process-wide shader builder on first request, then reused.
    static int buildShaderCode(int layerCount, bool lodMap);
    // The injections themselves, in registration order.
    static DefineSet makeDefineSet(int layerCount, bool lodMap, bool perVertexLighting);
    // The texture-coordinate sets a vertex program may write (TEXCOORD0 to
    // TEXCOORD7 of the arbvp1 profile; the driver refuses a ninth).
    static constexpr int TEXCOORD_SETS = 8;
    // The sets every terrain program fills besides its texture-coordinate
    // slots: world position, world normal, clip position and the distance
    // weight.
    static constexpr int FIXED_VARYINGS = 4;
    // The lines that claim the per-vertex light slots when a program still
    // fits the device's texture-coordinate sets with them, and define
    // TERRAIN_VERTEX_LIGHTING then; otherwise the program lights per pixel.
    static std::string vertexLightingSlots();
    // Read when a define set is first built; the terrain copies the
    // engine's setting into it when it builds its patches.
    static bool& perVertexLighting();

    static void initStatic();
    static void destroyParameterNames();

    bool bind(MaterialBindContext& context, bool apply) override;
    // The shape's patch classifies the distance: 0 near, 1 blend, 2 far.
    int getLodLevel(float distance, const IMaterialObject* object = nullptr) override;
    const std::map<std::string, int>* getParameterNameMap(int lodLevel) override;
    bool isPassEnabled(int lodLevel, const MaterialPassType& passType, MaterialFeatures& features) override;

    int getDefineSet(int level) const { return defineSets_[level]; }
    const float* getBlendInfo() const { return blendInfo_; }
    Texture* getLayerTexture(int slot) const { return layerTextures_[slot]; }
    Texture* getWeightsTexture() const { return weightsTexture_; }
    Texture* getColorTexture() const { return colorTexture_; }

private:
    int defineSets_[LEVEL_COUNT];
    // lodBlendStart, lodBlendEnd, extent / 2, 1 / extent.
    float blendInfo_[4];
    Texture* layerTextures_[MAX_LAYERS];  // one reference each
    float layerRepeats_[MAX_LAYERS];
    float layerPlanes_[MAX_LAYERS];
    Texture* weightsTexture_;  // one reference
    Texture* colorTexture_;    // one reference
    Texture* spareTexture_;    // one reference
};
