// The plain value description a material is built from, and the order the
// material cache keeps descriptions in. Equal descriptions (everything but
// the name and the registry switch) share one material.
#pragma once

#include <cstdint>

class Texture;
class CustomShader;

class MaterialDesc {
public:
    static constexpr int MAX_CUSTOM_MAPS = 6;
    static constexpr int MAX_CUSTOM_PARAMETERS = 10;
    static constexpr int NAME_SIZE = 64; // 63 characters and a terminating zero

    MaterialDesc() { MaterialDesc::setDefaults(); }
    MaterialDesc(const MaterialDesc& other) = default;
    MaterialDesc& operator=(const MaterialDesc& other) = default;
    virtual ~MaterialDesc() = default;

    // Every field to its default; the name and value arrays are cleared
    // whole, so that descriptions filled through the setters below compare
    // equal whenever their visible contents do.
    virtual void setDefaults();

    // Append a custom texture or parameter; false (nothing changed) when
    // all slots are in use. Longer names are cut to 63 characters.
    bool addCustomMap(const char* mapName, Texture* texture);
    bool addCustomParameter(const char* parameterName, const float value[4]);

    // Copies a name into a zero-filled slot of NAME_SIZE bytes.
    static void copyName(char* slot, const char* text);

    // -1, 0 or 1, field by field from baseMap to the end: pointers by
    // address, floats by their bit patterns, the name arrays whole
    // (including the bytes behind each terminating zero).
    static int compare(const MaterialDesc& a, const MaterialDesc& b);
    bool operator==(const MaterialDesc& o) const { return compare(*this, o) == 0; }
    bool operator!=(const MaterialDesc& o) const { return compare(*this, o) != 0; }

    const char* name;   // the caller's text, not owned
    int32_t registerEntity;

    Texture* baseMap;
    Texture* normalMap;
    Texture* glossMap;
    Texture* emissiveMap;

    int32_t hasReflectionMap;
    int32_t reflectionResolution;
    int32_t reflectionIsCube;
    int32_t reflectionObjectMask;
    float refractiveIndex;
    float reflectionBumpScale;

    int32_t hasRefractionMap;
    float refractionCoeff;
    float refractionBumpScale;

    int32_t hasDepthBlendMap;
    int32_t depthBlendResolution;
    float blendDistances[3];

    float emissiveCoeff;
    float ambientColor[3];
    float cosPower;
    float specularColor[3];
    float bumpDepth;
    float depthBias;
    float opacity;

    uint8_t allowVolumeFog;
    uint8_t allowFog;
    uint8_t allowSubsequentPasses;
    uint8_t alphaBlending;

    CustomShader* customShader;

    int32_t numCustomMaps;
    char customMapNames[MAX_CUSTOM_MAPS][NAME_SIZE];
    Texture* customMaps[MAX_CUSTOM_MAPS];

    int32_t numCustomParameters;
    char customParameterNames[MAX_CUSTOM_PARAMETERS][NAME_SIZE];
    float customParameterValues[MAX_CUSTOM_PARAMETERS][4];
};

// Strict order for the material cache's map.
struct MaterialDescLess {
    bool operator()(const MaterialDesc& a, const MaterialDesc& b) const { return MaterialDesc::compare(a, b) < 0; }
};
