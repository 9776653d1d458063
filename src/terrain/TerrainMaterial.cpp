// The terrain material's code injections, their cache, its levels and the
// binding of the terrain textures and uniforms.
#include "terrain/TerrainMaterial.h"

#include "base/io/ResourceManager.h"
#include "render/IRenderDevice.h"
#include "render/IShaderParameters.h"
#include "render/MaterialBindContext.h"
#include "render/MaterialManager.h"
#include "render/Shader.h"
#include "render/ShaderBuilder.h"
#include "render/TextureResource.h"
#include "scenegraph/Shape.h"
#include "terrain/GeoMipMappingTerrainPatch.h"
#include "terrain/TerrainMaterialDesc.h"
#include "terrain/TerrainPatchShape.h"

namespace {

// Indexed by lodMap + 2 x layer count; 0 = not built yet.
int defineSetCache[2 * (TerrainMaterial::MAX_LAYERS + 1)] = {};
// The builder the cached indices were registered on.
const ShaderBuilder* cacheBuilder = nullptr;

std::map<std::string, int>* parameterNames = nullptr;

void releaseTexture(Texture* texture)
{
    if (texture)
        ResourceManager::getInstance().release(texture);
}

ITextureObject* deviceTexture(const Texture* texture)
{
    return texture ? texture->getTextureObject() : nullptr;
}

void addSnippet(DefineSet& set, const char* position, const std::string& code)
{
    ShaderCodeSnippet snippet;
    snippet.name = position;
    snippet.code = code;
    set.snippets.push_back(snippet);
}

const std::string* snippetCode(const DefineSet& set, const char* position)
{
    for (const ShaderCodeSnippet& snippet : set.snippets) {
        if (snippet.name == position)
            return &snippet.code;
    }
    return nullptr;
}

// Whether a registered set is the terrain's for that layer count and colour
// map. A builder made anew can sit where the old one was, and the index the
// cache holds may then name another component's set: its samplers and
// albedo code tell (neither depends on the lighting switch).
bool isTerrainSet(const DefineSet* registered, int count, bool lodMap)
{
    if (registered == nullptr)
        return false;
    const DefineSet expected = TerrainMaterial::makeDefineSet(count, lodMap, false);
    for (const char* position : {"SAMPLERS", "POST_ALBEDO_FS"}) {
        const std::string* have = snippetCode(*registered, position);
        const std::string* want = snippetCode(expected, position);
        if (have == nullptr || want == nullptr || *have != *want)
            return false;
    }
    return true;
}

}  // namespace

bool& TerrainMaterial::perVertexLighting()
{
    static bool perVertex = false;
    return perVertex;
}

void TerrainMaterial::initStatic()
{
    if (parameterNames)
        return;
    parameterNames = new std::map<std::string, int>();
    (*parameterNames)["In.terrainLayerRepeat"] = PARAMETER_LAYER_REPEAT;
    (*parameterNames)["In.terrainLayerPlanes"] = PARAMETER_LAYER_PLANES;
    (*parameterNames)["In.terrainLodBlendInfosWorldOffsetInvScale"] = PARAMETER_LOD_BLEND;
}

void TerrainMaterial::destroyParameterNames()
{
    delete parameterNames;
    parameterNames = nullptr;
}

std::string TerrainMaterial::vertexLightingSlots()
{
    // Each light term takes a slot of its own, and the slots go two to a
    // texture-coordinate set beside the other varyings: the position, the
    // normal and the clip position of the shared programs, this set's
    // distance weight, and the shadow coordinate and tangent when a key has
    // them (a light map takes one more slot). The light count comes with
    // the key, so the count is made where the key's defines are known: in
    // the program's own preprocessing. A program that would need more sets
    // than a vertex program may write is lit per pixel instead, which needs
    // no slots.
    return "#ifdef DEPTH_SHADOW_MAP\n#define TERRAIN_SHADOW_VARYINGS 1\n#else\n#define TERRAIN_SHADOW_VARYINGS 0\n#endif\n"
           "#ifdef NORMAL_MAP\n#define TERRAIN_TANGENT_VARYINGS 1\n#else\n#define TERRAIN_TANGENT_VARYINGS 0\n#endif\n"
           "#ifdef LIGHT_MAP\n#define TERRAIN_LIGHTMAP_SLOTS 1\n#else\n#define TERRAIN_LIGHTMAP_SLOTS 0\n#endif\n"
           "#if (((NUM_TEXCOORDS + NUM_DIRECTIONAL_LIGHTS + TERRAIN_LIGHTMAP_SLOTS + 1) / 2 + " +
           std::to_string(FIXED_VARYINGS) +
           " + TERRAIN_SHADOW_VARYINGS + TERRAIN_TANGENT_VARYINGS) <= " + std::to_string(TEXCOORD_SETS) +
           ")\n"
           "#define TERRAIN_VERTEX_LIGHTING\n"
           "#defeval VERTEXLIGHTING_TEXCOORD NEXT_I_TEXCOORD(NUM_DIRECTIONAL_LIGHTS)\n"
           "#endif\n";
}

DefineSet TerrainMaterial::makeDefineSet(int count, bool lodMap, bool perVertex)
{
    DefineSet set;
    std::string code;
    for (int i = 0; i < count; ++i)
        code += "#defeval TERRAINLAYER" + std::to_string(i) + "_TEXCOORD NEXT_TEXCOORD\n";
    if (count > 0)
        code += "#defeval TERRAINBLENDWEIGHTS_TEXCOORD NEXT_TEXCOORD\n";
    if (perVertex)
        code += vertexLightingSlots();
    addSnippet(set, "NUM_TEXCOORDS", code);

    addSnippet(set, "VS_INPUT",
               "uniform float4 terrainLayerRepeat;\n"
               "uniform float4 terrainLayerPlanes;\n"
               "uniform float4 terrainLodBlendInfosWorldOffsetInvScale;\n");
    addSnippet(set, "VS_OUTPUT", "float terrainLodMapWeight;");

    code = "float3 albedoTexCoords = (float3(position.xz, In.normal.w)+In.terrainLodBlendInfosWorldOffsetInvScale.z)"
           "*In.terrainLodBlendInfosWorldOffsetInvScale.w;\n"
           "setTexCoords(Out.texCoords[ALBEDOMAP_TEXCOORD/2], ALBEDOMAP_TEXCOORD, albedoTexCoords.xy);\n";
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        code += "setTexCoords(Out.texCoords[TERRAINLAYER" + n + "_TEXCOORD/2], TERRAINLAYER" + n +
                "_TEXCOORD, albedoTexCoords.xy*In.terrainLayerRepeat[" + n + "]);\n";
    }
    if (count > 0) {
        code += "float2 blendWeightTexCoord = getTexCoords(In, ALBEDOMAP_INPUT_TEXCOORD)/32767.0;\n"
                "setTexCoords(Out.texCoords[TERRAINBLENDWEIGHTS_TEXCOORD/2], TERRAINBLENDWEIGHTS_TEXCOORD, "
                "blendWeightTexCoord);\n";
    }
    if (perVertex) {
        code += "#ifdef TERRAIN_VERTEX_LIGHTING\n"
                "#if (NUM_DIRECTIONAL_LIGHTS > 0)\n"
                "for (int i=0; i < NUM_DIRECTIONAL_LIGHTS; i++) {\n"
                "    float3 lightDir = normalize(-In.lights.dirLightDirections[i].xyz);\n"
                "    float lighting = saturate(dot(lightDir, worldNormal));\n"
                "    setTexCoords(Out.texCoords[(VERTEXLIGHTING_TEXCOORD+i)/2], (VERTEXLIGHTING_TEXCOORD+i), lighting);\n"
                "}\n"
                "#endif\n"
                "#endif\n";
    }
    addSnippet(set, "POST_SET_TEXCOORDS_VS", code);

    addSnippet(set, "GET_NORMAL_VS", "return In.blendIndices.xyz/127.5 - 1.0;");
    if (count > 0 && lodMap) {
        addSnippet(set, "VS_END",
                   "Out.terrainLodMapWeight = saturate((length(viewDir)-In.terrainLodBlendInfosWorldOffsetInvScale.x)/"
                   "(In.terrainLodBlendInfosWorldOffsetInvScale.y-In.terrainLodBlendInfosWorldOffsetInvScale.x));");
    } else {
        // An entry without position or code: the builder places nothing.
        addSnippet(set, "", "");
    }

    code.clear();
    for (int i = 0; i < count; ++i)
        code += "uniform sampler2D   layer" + std::to_string(i) + "Map    : TEXUNITN;\n";
    if (count > 0)
        code += "uniform sampler2D   weightsMap   : TEXUNITN;\n";
    if (lodMap)
        code += "uniform sampler2D   lodMap       : TEXUNITN;\n";
    addSnippet(set, "SAMPLERS", code);

    code.clear();
    if (count > 0) {
        code += "float4 terrainBlendWeights = tex2D(In.samplers.weightsMap, getTexCoords(In, globals, "
                "TERRAINBLENDWEIGHTS_TEXCOORD).xy);\n"
                "float3 layersColor = float3(0, 0, 0);\n";
        for (int i = 0; i < count; ++i) {
            const std::string n = std::to_string(i);
            code += "layersColor += tex2D(In.samplers.layer" + n + "Map, getTexCoords(In, globals, TERRAINLAYER" + n +
                    "_TEXCOORD).xy).xyz * terrainBlendWeights[" + n + "];\n";
        }
    }
    if (lodMap && count > 0)
        code += "albedo.xyz = lerp(layersColor, tex2D(In.samplers.lodMap, getTexCoords(In, globals, "
                "ALBEDOMAP_TEXCOORD)).xyz, In.vs.terrainLodMapWeight);\n";
    else if (lodMap)
        code += "albedo.xyz = tex2D(In.samplers.lodMap, getTexCoords(In, globals, ALBEDOMAP_TEXCOORD)).xyz;\n";
    else
        code += "albedo.xyz = layersColor;\n";
    addSnippet(set, "POST_ALBEDO_FS", code);

    addSnippet(set, "DIFFUSE_LIGHTING_DIR_FS",
               perVertex ? "#ifdef TERRAIN_VERTEX_LIGHTING\n"
                           "return (lightColor.xyz*getTexCoords(In, globals, (VERTEXLIGHTING_TEXCOORD+dirLightI)).x);\n"
                           "#endif\n"
                         : "");
    addSnippet(set, "HAS_TEXTURES", "#define _HAS_TEXTURES");
    return set;
}

int TerrainMaterial::buildShaderCode(int count, bool lodMap)
{
    if (count < 0 || count > MAX_LAYERS)
        return 0;
    if (count == 0 && !lodMap)
        return 0;
    ShaderBuilder* builder = MaterialManager::getInstance().getShaderBuilder();
    if (builder != cacheBuilder) {
        // A new builder knows none of the sets the old one had.
        for (int& entry : defineSetCache)
            entry = 0;
        cacheBuilder = builder;
    }
    int& entry = defineSetCache[(lodMap ? 1 : 0) + 2 * count];
    if (entry != 0 && isTerrainSet(builder->getDefineSet(entry), count, lodMap))
        return entry;
    entry = builder->addCustomDefineSet(makeDefineSet(count, lodMap, perVertexLighting()));
    return entry;
}

TerrainMaterial::TerrainMaterial(const TerrainMaterialDesc& desc) : Material(desc)
{
    for (int i = 0; i < LEVEL_COUNT; ++i)
        defineSets_[i] = desc.defineSets[i];
    const float extent = desc.terrainExtent;
    blendInfo_[0] = desc.lodBlendStart;
    blendInfo_[1] = desc.lodBlendEnd;
    blendInfo_[2] = extent * 0.5f;
    blendInfo_[3] = 1.0f / extent;
    for (int i = 0; i < MAX_LAYERS; ++i) {
        layerTextures_[i] = desc.layerTextures[i];
        layerRepeats_[i] = desc.layerRepeats[i];
        layerPlanes_[i] = desc.layerPlanes[i];
    }
    weightsTexture_ = desc.weightsTexture;
    colorTexture_ = desc.colorTexture;
    spareTexture_ = desc.spareTexture;
}

TerrainMaterial::~TerrainMaterial()
{
    for (Texture* texture : layerTextures_)
        releaseTexture(texture);
    releaseTexture(weightsTexture_);
    releaseTexture(colorTexture_);
    releaseTexture(spareTexture_);
}

int TerrainMaterial::getLodLevel(float distance, const IMaterialObject* object)
{
    const TerrainPatchShape* shape = dynamic_cast<const TerrainPatchShape*>(object);
    if (!shape || !shape->getPatch())
        return 0;
    return shape->getPatch()->classifyDistance(distance);
}

const std::map<std::string, int>* TerrainMaterial::getParameterNameMap(int lodLevel)
{
    if (lodLevel < 0 || lodLevel >= LEVEL_COUNT)
        return nullptr;
    initStatic();
    return parameterNames;
}

bool TerrainMaterial::isPassEnabled(int lodLevel, const MaterialPassType& passType, MaterialFeatures& features)
{
    if (lodLevel < 0 || lodLevel >= LEVEL_COUNT)
        return false;
    features[MaterialFeatures::SPECULAR] = false;
    // Depth, shadow and refraction passes draw the bare material.
    const bool colorPass = passType.writesAllColors() && !passType.depthVisualisation && !passType.refractionOnly;
    features.customDefineSet = colorPass ? defineSets_[lodLevel] : 0;
    return true;
}

bool TerrainMaterial::bind(MaterialBindContext& context, bool apply)
{
    if (!Material::bind(context, false))
        return false;
    IRenderDevice& device = *context.state->device;
    unsigned unit = static_cast<unsigned>(textureUnitsUsed_);
    const int level = context.lodLevel;
    if (level == 0 || level == 1) {
        int bound = 0;
        for (int i = 0; i < MAX_LAYERS && layerTextures_[i]; ++i, ++bound)
            device.setTexture(unit++, deviceTexture(layerTextures_[i]));
        if (bound > 0)
            device.setTexture(unit++, deviceTexture(weightsTexture_));
    }

    const float* values[3] = {layerRepeats_, layerPlanes_, blendInfo_};
    const std::vector<int>& indices = context.vertexShader->getCustomParameterIndices();
    for (size_t p = 0; p < 3; ++p) {
        if (p < indices.size() && indices[p] != Shader::NO_INDEX)
            vertexParameters_->setFloat4(indices[p], values[p]);
    }

    if ((level == 1 || level == 2) && colorTexture_)
        device.setTexture(unit++, deviceTexture(colorTexture_));
    // Unbind clears these units, and the shadow map goes after them.
    textureUnitsUsed_ = static_cast<int>(unit);

    if (apply) {
        device.applyShaderParameters(false, vertexParameters_);
        device.applyShaderParameters(true, fragmentParameters_);
    }
    return true;
}
