// Defaults, setters and the field-by-field order of material descriptions.
#include "render/MaterialDesc.h"

#include <cstring>

namespace {

// The record holds padding and 8-byte pointers, so it is never compared as
// raw bytes: each field is compared as what it is.
template <class T>
int compareValue(T a, T b)
{
    // Needs only operator< from the type, and gives 0 when neither value is below the other.
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Compared as integers because < on pointers to unrelated objects has no guaranteed order. The
// resulting order depends on addresses, so it can differ from one run to the next.
int comparePointer(const void* a, const void* b)
{
    return compareValue(reinterpret_cast<uintptr_t>(a), reinterpret_cast<uintptr_t>(b));
}

// Copying the bytes is the well-defined way to read a float's bits; a pointer cast would break the
// aliasing rules.
uint32_t floatBits(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// The first differing element decides. Comparing bits keeps the order strict even with NaN, which
// would upset an ordinary < comparison. The order is not numeric, though: 0.0 and -0.0 differ, and
// -1.0 (0xBF800000) sorts after 1.0 (0x3F800000).
int compareFloats(const float* a, const float* b, int count)
{
    for (int i = 0; i < count; ++i)
        if (int c = compareValue(floatBits(a[i]), floatBits(b[i])))
            return c;
    return 0;
}

int compareBytes(const void* a, const void* b, size_t size)
{
    int c = std::memcmp(a, b, size);
    // memcmp promises only a sign, so the result is reduced to -1, 0 or 1 like that of the other
    // helpers.
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

} // namespace

// The constructor calls this by its qualified name. A new field needs a default here and, if it
// affects the material, a line in compare.
void MaterialDesc::setDefaults()
{
    // A string literal lives as long as the program, so the unowned pointer stays valid.
    name = "UnnamedMaterial";
    registerEntity = 1;
    baseMap = nullptr;
    normalMap = nullptr;
    glossMap = nullptr;
    emissiveMap = nullptr;
    hasReflectionMap = 0;
    reflectionResolution = 256;
    reflectionIsCube = 0;
    // All bits set.
    reflectionObjectMask = -1;
    refractiveIndex = 1.0f;
    reflectionBumpScale = 0.5f;
    hasRefractionMap = 0;
    refractionCoeff = 1.0f;
    refractionBumpScale = 0.5f;
    hasDepthBlendMap = 0;
    depthBlendResolution = 512;
    for (float& d : blendDistances)
        d = 0.5f;
    emissiveCoeff = 1.0f;
    for (float& c : ambientColor)
        c = 1.0f;
    cosPower = 20.0f;
    for (float& c : specularColor)
        c = 0.0f;
    bumpDepth = 0.035f;
    depthBias = 0.005f;
    opacity = 1.0f;
    allowVolumeFog = 0;
    allowFog = 1;
    allowSubsequentPasses = 1;
    alphaBlending = 0;
    customShader = nullptr;
    numCustomMaps = 0;
    // compare reads these arrays to their end, including slots that are not in use, so leftover
    // bytes would make equal descriptions differ.
    std::memset(customMapNames, 0, sizeof customMapNames);
    for (Texture*& t : customMaps)
        t = nullptr;
    numCustomParameters = 0;
    std::memset(customParameterNames, 0, sizeof customParameterNames);
    std::memset(customParameterValues, 0, sizeof customParameterValues);
}

// A null text leaves the slot empty. A text of 100 characters keeps its first 63, and byte 63
// stays zero from the memset, which strncpy alone would not ensure.
void MaterialDesc::copyName(char* slot, const char* text)
{
    std::memset(slot, 0, NAME_SIZE);
    if (text)
        std::strncpy(slot, text, NAME_SIZE - 1);
}

// Copies the name but keeps only the pointer to the texture. A name used twice takes two slots.
bool MaterialDesc::addCustomMap(const char* mapName, Texture* texture)
{
    // The count is a public field, so a negative value is refused as well before it is used as an
    // index.
    if (numCustomMaps < 0 || numCustomMaps >= MAX_CUSTOM_MAPS)
        return false;
    copyName(customMapNames[numCustomMaps], mapName);
    customMaps[numCustomMaps] = texture;
    ++numCustomMaps;
    return true;
}

// Works like addCustomMap, except that the four floats are copied, so the caller's array need not
// outlive the call.
bool MaterialDesc::addCustomParameter(const char* parameterName, const float value[4])
{
    if (numCustomParameters < 0 || numCustomParameters >= MAX_CUSTOM_PARAMETERS)
        return false;
    copyName(customParameterNames[numCustomParameters], parameterName);
    for (int i = 0; i < 4; ++i)
        customParameterValues[numCustomParameters][i] = value[i];
    ++numCustomParameters;
    return true;
}

// The first differing field decides, so earlier fields weigh more in the order. name and
// registerEntity are left out on purpose of sharing: descriptions that differ only there count as
// equal. A field missing here would let two different descriptions share one cache entry.
int MaterialDesc::compare(const MaterialDesc& a, const MaterialDesc& b)
{
    int c;
// Expands to a single if statement that returns at the first nonzero result, which is why it can
// also be the body of the unbraced loops below.
#define ORV_CMP(expr)                                                                                           \
    if ((c = (expr)) != 0)                                                                                      \
    return c
    ORV_CMP(comparePointer(a.baseMap, b.baseMap));
    ORV_CMP(comparePointer(a.normalMap, b.normalMap));
    ORV_CMP(comparePointer(a.glossMap, b.glossMap));
    ORV_CMP(comparePointer(a.emissiveMap, b.emissiveMap));
    ORV_CMP(compareValue(a.hasReflectionMap, b.hasReflectionMap));
    ORV_CMP(compareValue(a.reflectionResolution, b.reflectionResolution));
    ORV_CMP(compareValue(a.reflectionIsCube, b.reflectionIsCube));
    ORV_CMP(compareValue(a.reflectionObjectMask, b.reflectionObjectMask));
    ORV_CMP(compareFloats(&a.refractiveIndex, &b.refractiveIndex, 1));
    ORV_CMP(compareFloats(&a.reflectionBumpScale, &b.reflectionBumpScale, 1));
    ORV_CMP(compareValue(a.hasRefractionMap, b.hasRefractionMap));
    ORV_CMP(compareFloats(&a.refractionCoeff, &b.refractionCoeff, 1));
    ORV_CMP(compareFloats(&a.refractionBumpScale, &b.refractionBumpScale, 1));
    ORV_CMP(compareValue(a.hasDepthBlendMap, b.hasDepthBlendMap));
    ORV_CMP(compareValue(a.depthBlendResolution, b.depthBlendResolution));
    ORV_CMP(compareFloats(a.blendDistances, b.blendDistances, 3));
    ORV_CMP(compareFloats(&a.emissiveCoeff, &b.emissiveCoeff, 1));
    ORV_CMP(compareFloats(a.ambientColor, b.ambientColor, 3));
    ORV_CMP(compareFloats(&a.cosPower, &b.cosPower, 1));
    ORV_CMP(compareFloats(a.specularColor, b.specularColor, 3));
    ORV_CMP(compareFloats(&a.bumpDepth, &b.bumpDepth, 1));
    ORV_CMP(compareFloats(&a.depthBias, &b.depthBias, 1));
    ORV_CMP(compareFloats(&a.opacity, &b.opacity, 1));
    ORV_CMP(compareValue(a.allowVolumeFog, b.allowVolumeFog));
    ORV_CMP(compareValue(a.allowFog, b.allowFog));
    ORV_CMP(compareValue(a.allowSubsequentPasses, b.allowSubsequentPasses));
    ORV_CMP(compareValue(a.alphaBlending, b.alphaBlending));
    ORV_CMP(comparePointer(a.customShader, b.customShader));
    ORV_CMP(compareValue(a.numCustomMaps, b.numCustomMaps));
    ORV_CMP(compareBytes(a.customMapNames, b.customMapNames, sizeof a.customMapNames));
    // Goes over all slots and not just the first numCustomMaps, so a texture left in an unused
    // slot also makes descriptions differ. The parameter values below are treated the same way.
    for (int i = 0; i < MAX_CUSTOM_MAPS; ++i)
        ORV_CMP(comparePointer(a.customMaps[i], b.customMaps[i]));
    ORV_CMP(compareValue(a.numCustomParameters, b.numCustomParameters));
    ORV_CMP(compareBytes(a.customParameterNames, b.customParameterNames, sizeof a.customParameterNames));
    for (int i = 0; i < MAX_CUSTOM_PARAMETERS; ++i)
        ORV_CMP(compareFloats(a.customParameterValues[i], b.customParameterValues[i], 4));
#undef ORV_CMP
    return 0;
}
