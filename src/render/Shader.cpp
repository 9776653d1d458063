// GPU programs with their engine parameter bindings, and the shader cache
// file format (XML holding the assembly text and the parameter and sampler
// names).
#include "render/Shader.h"

#include "platform/cg/CgCompilerVersion.h"

#include "base/io/File.h"
#include "base/io/XMLConfigFile.h"
#include "base/io/XmlDocument.h"
#include "base/log/Log.h"
#include "render/IRenderDevice.h"
#include "render/IShaderObject.h"
#include "render/IShaderParameters.h"
#include "render/ShaderDesc.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <strings.h>
#include <unordered_map>

namespace {

// Builds a GPU program from Cg source or from cached assembly and works out which of its
// parameters the engine has to feed. Both routes end the same way: the program's names are listed
// through an IShaderParameters block, matched against the fixed tables below and sorted into
// global, per-object, light and custom bindings, plus flags for the samplers in use. saveToCache
// writes the assembly with those names, which loadFromCache needs to bind without compiling the
// source. The shader owns its program and light bindings, and a rebuild deletes the old program
// before making the new one.
struct LightName {
    // The number in the name's brackets, 0 to 3. For positions, directions and matrices it counts
    // within one light type; for colours it is already the slot.
    int index;
    int attribute; // 0-3 by type, 4 diffuse colour, 5 specular colour
    // 0 to 4 match the positions in lightCounts; 5 marks the colour entries, whose type
    // bindParameters does not use.
    int type;
};

const std::unordered_map<std::string, int>& parameterTable()
{
    static const std::unordered_map<std::string, int> table = [] {
        // A name's position is its semantic number: In.viewMatrix is 0 and In.modelMatrix is 20.
        // bindParameters tells global from per-object parameters by that number, so a name
        // inserted in the middle shifts all those after it.
        static const char* const names[] = {
            "In.viewMatrix", "In.invViewMatrix", "In.projMatrix", "In.viewProjMatrix", "In.cameraPosition",
            "In.time", "In.time_0_1", "In.time_cos_0_1", "In.time_sin_0_1", "In.time_tan_0_1",
            "In.viewportWidth", "In.viewportHeight", "In.volumeFogStartOrDensityAndEndAndYPlane",
            "In.volumeFogColor", "In.fogStartOrDensityAndEnd", "In.fogColor", "In.depthBlendMapRenderingInfo",
            "In.mat.cosPower_EmissiveCoeff_ScaleBias", "In.mat.depthBias_Opacity",
            "In.mat.reflectionRefractionCoeffScale",
            // per object, semantics 20-24
            "In.modelMatrix", "In.modelViewMatrix", "In.modelViewProjMatrix", "In.modelCameraPosition",
            "In.lights.ambientColor",
        };
        std::unordered_map<std::string, int> t;
        // The bound has to equal the length of the list: a smaller one drops names, a larger one
        // reads past the array.
        for (int i = 0; i < 25; ++i)
            t[names[i]] = i;
        return t;
    }();
    return table;
}

const std::unordered_map<std::string, int>& samplerTable()
{
    // The numbers are positions in usesSampler_, which bindSamplers sets.
    static const std::unordered_map<std::string, int> table = {
        {"In.samplers.baseMap", 0},       {"In.samplers.normalMap", 1},     {"In.samplers.glossMap", 2},
        {"In.samplers.emissiveMap", 3},   {"In.samplers.reflectionMap", 4}, {"In.samplers.refractionMap", 5},
        {"In.samplers.depthBlendMap", 6}, {"In.samplers.depthShadowMap", 7},
    };
    return table;
}

const std::unordered_map<std::string, LightName>& lightTable()
{
    static const std::unordered_map<std::string, LightName> table = [] {
        struct Family {
            const char* name;
            int attribute;
            int type;
        };
        // Attribute numbers start again for each type, so 0 is the direction of a directional
        // light but the position of a spot light.
        static const Family families[] = {
            {"dirLightDirections", 0, 0},        {"dirLightMvps", 1, 0},
            {"dirLightPositions", 2, 0},         {"pointLightPositions", 0, 1},
            {"pointLightMvps", 1, 1},            {"spotLightPositions", 0, 2},
            {"spotLightDirections", 1, 2},       {"spotLightConeParams", 2, 2},
            {"spotLightMvps", 3, 2},             {"projectivePointLightPositions", 0, 3},
            {"projectivePointLightMvps", 1, 3},  {"projectiveSpotLightPositions", 0, 4},
            {"projectiveSpotLightMvps", 1, 4},   {"diffuseColors", 4, 5},
            {"specularColors", 5, 5},
        };
        std::unordered_map<std::string, LightName> t;
        // Fifteen families of four give 60 names. "In.lights.spotLightMvps[2]", for one, becomes
        // index 2, attribute 3, type 2.
        for (const Family& f : families)
            for (int i = 0; i < 4; ++i)
                t[std::string("In.lights.") + f.name + "[" + std::to_string(i) + "]"] = {i, f.attribute, f.type};
        return t;
    }();
    return table;
}

// A whole decimal integer, nothing else.
bool parseIndex(const char* text, long& out)
{
    if (!text || !*text)
        return false;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an older error would make
    // a good number fail.
    errno = 0;
    out = std::strtol(text, &end, 10);
    // "12x" stops at the x and is refused, as is a number too long for a long. "-3" passes here,
    // so the caller checks the range.
    return errno == 0 && end != text && *end == 0;
}

// The first entry of a cache file's list ("Parameters" of "Parameter"
// elements), as its keys "ShaderCache.Parameters.Parameter(0)" name it;
// null when there is none.
const XmlNode* listEntry(const XmlNode* root, const char* list, const char* entry)
{
    // A root of another name, compared without regard to case, gives null, and the caller then
    // sees an empty list.
    if (!root || strcasecmp(root->getValue().data(), "ShaderCache") != 0)
        return nullptr;
    const XmlNode* holder = root->firstChildElement(list);
    return holder ? holder->firstChildElement(entry) : nullptr;
}

} // namespace

namespace {

uint64_t nextShaderSequence()
{
    // Atomic, so shaders made on several threads get different numbers; the first one is 1.
    static std::atomic<uint64_t> next{0};
    return ++next;
}

} // namespace

Shader::Shader(const ShaderKey& key) : key_(key), creationSequence_(nextShaderSequence()) {}

Shader::~Shader()
{
    delete program_;
    clearBindings();
}

void Shader::clearBindings()
{
    for (ShaderLightBinding*& light : lights_) {
        delete light;
        // The destructor is not the only caller: bindParameters clears before refilling, perhaps
        // with fewer lights, so an old pointer must not stay behind.
        light = nullptr;
    }
}

int Shader::findParameterSemantic(const std::string& name)
{
    auto it = parameterTable().find(name);
    return it == parameterTable().end() ? -1 : it->second;
}

int Shader::findSamplerSemantic(const std::string& name)
{
    auto it = samplerTable().find(name);
    return it == samplerTable().end() ? -1 : it->second;
}

bool Shader::findLightParameter(const std::string& name, int& index, int& attribute, int& type)
{
    // When the name is unknown the three outputs are left as they were, so callers read them only
    // after true.
    auto it = lightTable().find(name);
    if (it == lightTable().end())
        return false;
    index = it->second.index;
    attribute = it->second.attribute;
    type = it->second.type;
    return true;
}

void Shader::fillDesc(IRenderDevice& device, bool isVertex, ShaderDesc& desc)
{
    // Starts from defaults, so nothing from an earlier use of the record survives, and only the
    // level of the stage being built is set.
    desc = ShaderDesc();
    if (isVertex)
        desc.vertexLevel = device.getVertexShaderVersion();
    else
        desc.fragmentLevel = device.getFragmentShaderVersion();
}

void Shader::prepareCustomArrays(const std::vector<std::string>* textureNames, const ParameterMap* parameters)
{
    // assign overwrites the old entries as well as resizing, so no mark from an earlier build
    // remains. A null list gives an empty array.
    customMapUsed_.assign(textureNames ? textureNames->size() : 0, false);
    customParameterIndex_.assign(parameters ? parameters->size() : 0, NO_INDEX);
}

bool Shader::createFromSource(IRenderDevice& device, bool isVertex, const std::string& source,
                              const std::vector<std::string>* textureNames, const ParameterMap* parameters,
                              const int lightCounts[5])
{
    // Ticket 0 stands for no submitted job, so the program is created directly within this call.
    return finishFromSource(device, 0, isVertex, source, nullptr, textureNames, parameters, lightCounts);
}

namespace {

void fillSourceDesc(IRenderDevice& device, bool isVertex, const std::string& source, const char* sourceName,
                    ShaderDesc& desc)
{
    // The record only points at the string's characters, so the source has to outlive it.
    desc.source = source.c_str();
    desc.kind = ShaderDesc::KIND_CG_SOURCE;
    std::strcpy(desc.entry, isVertex ? "main_vp" : "main_fp");
    desc.vertexLevel = isVertex ? device.getVertexShaderVersion() : 0;
    desc.fragmentLevel = isVertex ? 0 : device.getFragmentShaderVersion();
    desc.profileOption = 0;
    desc.keepProgramString = 1; // the builder saves the assembly afterwards
    desc.sourceName = sourceName;
}

} // namespace

uint64_t Shader::submitSource(IRenderDevice& device, bool isVertex, const std::string& source,
                              const char* sourceName)
{
    ShaderDesc desc;
    fillSourceDesc(device, isVertex, source, sourceName, desc);
    // The ticket is redeemed in finishFromSource, which fills its record with the same helper; the
    // same arguments there give the same record.
    return device.submitShader(desc);
}

bool Shader::finishFromSource(IRenderDevice& device, uint64_t ticket, bool isVertex, const std::string& source,
                              const char* sourceName, const std::vector<std::string>* textureNames,
                              const ParameterMap* parameters, const int lightCounts[5])
{
    // The old program goes first, so a failed build leaves the shader with none rather than with
    // the previous one.
    delete program_;
    program_ = nullptr;
    isVertexProgram_ = isVertex;
    ShaderDesc desc;
    fillSourceDesc(device, isVertex, source, sourceName, desc);
    program_ = ticket ? device.finishShader(ticket, desc) : device.createShader(desc);
    if (!program_)
        return false;
    // Has to come before the binding, which checks its positions against the sizes set here.
    prepareCustomArrays(textureNames, parameters);
    // The block serves only to list the program's names and is freed on return.
    std::unique_ptr<IShaderParameters> block(program_->createShaderParameters());
    if (block) {
        bindParameters(*block, parameters, lightCounts);
        bindSamplers(*block, textureNames);
    }
    return true;
}

bool Shader::loadFromCache(IRenderDevice& device, File* file, const std::string& fileName, bool isVertex,
                           const std::vector<std::string>* textureNames, const ParameterMap* parameters,
                           const int lightCounts[5])
{
    delete program_;
    program_ = nullptr;
    isVertexProgram_ = isVertex;
    // Assumed until proved otherwise: each early return below reports a broken file unless that
    // step sets a more exact reason.
    loadProblem_ = LOAD_BROKEN;
    cacheSource_.clear();
    if (!file)
        return false;
    if (!file->isOpen()) {
        // A file that did not open is deleted here, so the caller must not use the pointer after
        // the call.
        delete file;
        return false;
    }
    XMLConfigFile config(file, fileName);
    if (!config.isLoaded())
        return false;
    const char* type = config.getValue("ShaderCache.ShaderCode#type");
    if (!type || std::strcmp(type, "asm") != 0) {
        Log::getInstance() << "Error: invalid shader code type\n";
        return false;
    }
    const char* code = config.getValue("ShaderCache.ShaderCode");
    if (!code)
        return false;
    // A program another compiler wrote may carry faults this one has
    // mended (or the other way round): compiled again, not loaded.
    const char* compiler = config.getValue("ShaderCache#compiler");
    if (!compiler || std::strcmp(compiler, CgCompilerVersion::get()) != 0) {
        loadProblem_ = LOAD_STALE;
        return false;
    }
    // Stored before the lists and the program are checked, so it is available even when a later
    // step refuses the file. It stays empty for a file from another compiler.
    if (const char* source = config.getValue("ShaderCache#source"))
        cacheSource_ = source;

    // Indices name slots of the device's parameter table; anything outside
    // it would make the binding write out of bounds, so such a file is
    // refused and gets rebuilt. The lists are walked element by element
    // rather than looked up by key for each entry, which splits the key and
    // walks from the root every time.
    unsigned int limit = isVertex ? device.getMaxVertexShaderLocalParams() : device.getMaxFragmentShaderLocalParams();
    std::vector<std::pair<std::string, int>> names;
    std::vector<std::string> samplers;
    const XmlNode* root = config.getDocument() ? config.getDocument()->getRootElement() : nullptr;
    for (const XmlNode* p = listEntry(root, "Parameters", "Parameter"); p; p = p->nextSiblingElement("Parameter")) {
        const char* name = p->getAttribute("name");
        const char* indexText = name ? p->getAttribute("index") : nullptr;
        // An entry without a name or an index ends the list quietly; those read before it are
        // kept.
        if (!indexText)
            break;
        long index = 0;
        // With a limit of 96, index 95 is accepted and 96 refuses the whole file. NO_INDEX is shut
        // out too, because it marks a parameter with no slot.
        if (!parseIndex(indexText, index) || index < 0 || static_cast<unsigned long>(index) >= limit ||
            index >= NO_INDEX) {
            Log::getInstance() << "Error: invalid parameter index in shader cache file " << fileName << "\n";
            return false;
        }
        names.emplace_back(name, static_cast<int>(index));
    }
    for (const XmlNode* p = listEntry(root, "Samplers", "Sampler"); p; p = p->nextSiblingElement("Sampler")) {
        const char* name = p->getAttribute("name");
        if (!name)
            break;
        samplers.emplace_back(name);
    }

    // The device is asked for a program only once the whole file has passed, so a refused file
    // leaves nothing to undo.
    ShaderDesc desc;
    fillDesc(device, isVertex, desc);
    desc.source = code;
    desc.kind = ShaderDesc::KIND_ARB_ASSEMBLY;
    program_ = device.createShader(desc);
    // No program at all keeps LOAD_BROKEN, while one that exists but is not valid becomes
    // LOAD_REFUSED below.
    if (!program_)
        return false;
    if (!program_->isValid()) {
        // The driver logged why; the program is built again from source.
        delete program_;
        program_ = nullptr;
        loadProblem_ = LOAD_REFUSED;
        return false;
    }
    loadProblem_ = LOAD_OK;
    // The names come from the file, since this program is made from assembly rather than Cg
    // source. They are set before the block is created because the binding asks the block for
    // them.
    program_->setParameterNames(names);
    program_->setTextureNames(samplers);
    prepareCustomArrays(textureNames, parameters);
    std::unique_ptr<IShaderParameters> block(program_->createShaderParameters());
    if (block) {
        bindParameters(*block, parameters, lightCounts);
        bindSamplers(*block, textureNames);
    }
    return true;
}

bool Shader::saveToCache(const std::string& path, const char* assembly, const std::string& source) const
{
    if (!program_)
        return false;
    std::vector<std::pair<std::string, int>> names;
    std::vector<std::string> samplers;
    {
        std::unique_ptr<IShaderParameters> block(program_->createShaderParameters());
        if (block) {
            // Taken from the program rather than from the bindings, so names that matched nothing
            // in the engine are saved as well.
            block->getParameterNames(names);
            block->getTextureNames(samplers);
        }
    }
    std::string text = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n\n<ShaderCache compiler=\"";
    text += CgCompilerVersion::get();
    text += "\"";
    if (!source.empty())
        text += " source=\"" + source + "\"";
    text += ">\n  <ShaderCode type=\"asm\">\n";
    // Inside CDATA the assembly may hold characters such as < and & as they are.
    text += "<![CDATA[";
    text += assembly ? assembly : "";
    text += "]]>\n  </ShaderCode>\n\n  <Parameters>\n";
    // loadFromCache looks for exactly these element and attribute names, so a change here needs
    // the same change there.
    for (const auto& p : names)
        text += "    <Parameter name=\"" + p.first + "\" index=\"" + std::to_string(p.second) + "\"/>\n";
    text += "  </Parameters>\n\n  <Samplers>\n";
    for (const std::string& s : samplers)
        text += "    <Sampler name=\"" + s + "\"/>\n";
    text += "  </Samplers>\n\n</ShaderCache>\n";

    // A half-written cache file would be found and refused on every later
    // run; write beside it and rename over it only when complete.
    std::string temporary = path + ".tmp";
    std::FILE* f = std::fopen(temporary.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose comes first in the expression so that the file is closed even after a short write.
    // Its result counts because buffered data may fail only when flushed.
    ok = std::fclose(f) == 0 && ok;
    // Whichever step fails, the temporary file is removed and a cache file already at the path is
    // left alone.
    if (!ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

void Shader::bindParameters(IShaderParameters& block, const ParameterMap* parameters, const int lightCounts[5])
{
    std::vector<std::pair<std::string, int>> names;
    block.getParameterNames(names);

    // Slots run on across the light types. Counts of 1, 2, 0, 1, 0 give offsets 0, 1, 3, 3, 4, so
    // pointLightPositions[1] lands in slot 2. The last count is not needed.
    int offset[5];
    offset[0] = 0;
    for (int t = 1; t < 5; ++t)
        offset[t] = offset[t - 1] + lightCounts[t - 1];

    // One light's attributes arrive as separate names in any order, so they are gathered here
    // first. A record whose type is no longer COLORS_ONLY has received at least one.
    ShaderLightBinding scratch[5][MAX_LIGHTS];
    // 0xffff means the program does not use that colour.
    uint16_t diffuse[MAX_LIGHTS] = {0xffff, 0xffff, 0xffff, 0xffff};
    uint16_t specular[MAX_LIGHTS] = {0xffff, 0xffff, 0xffff, 0xffff};

    globalParameters_.clear();
    objectParameters_.clear();
    for (const auto& entry : names) {
        const std::string& name = entry.first;
        int index = entry.second;
        // Engine names are tried before the caller's own, so a custom parameter that shares an
        // engine name is not reached.
        int semantic = findParameterSemantic(name);
        int lightIndex, attribute, type;
        if (semantic >= 0 && semantic < GLOBAL_SEMANTIC_COUNT) {
            globalParameters_.emplace_back(semantic, index);
        } else if (semantic >= OBJECT_SEMANTIC_FIRST) {
            objectParameters_.emplace_back(semantic, index);
        } else if (findLightParameter(name, lightIndex, attribute, type)) {
            if (attribute == 4) {
                // No offset is added, because colours are numbered by slot and not within a type.
                diffuse[lightIndex] = static_cast<uint16_t>(index);
            } else if (attribute == 5) {
                specular[lightIndex] = static_cast<uint16_t>(index);
            } else {
                // With one directional light counted, pointLightMvps[3] would fall in slot 4 and
                // is skipped.
                int slot = offset[type] + lightIndex;
                if (slot < 0 || slot >= MAX_LIGHTS)
                    continue; // a slot past the four a shader serves
                ShaderLightBinding& record = scratch[type][slot];
                record.type = static_cast<uint8_t>(type);
                record.slot = static_cast<uint8_t>(slot);
                record.attributes[attribute] = static_cast<uint16_t>(index);
            }
        } else if (name == "In.lights.shadowDepthBias") {
            shadowDepthBiasIndex_ = index;
        } else if (parameters) {
            // The map gives the parameter's position in customParameterIndex_, and the program's
            // own index is stored there. A position outside the array is ignored.
            auto it = parameters->find(name);
            if (it != parameters->end() && it->second >= 0 &&
                it->second < static_cast<int>(customParameterIndex_.size()))
                customParameterIndex_[it->second] = index;
        }
    }

    clearBindings();
    int count = 0;
    // Packs the used records in order of type, then slot, and stops at MAX_LIGHTS.
    for (int type = 0; type < 5; ++type)
        for (int slot = 0; slot < MAX_LIGHTS; ++slot)
            if (scratch[type][slot].type != ShaderLightBinding::COLORS_ONLY && count < MAX_LIGHTS)
                lights_[count++] = new ShaderLightBinding(scratch[type][slot]);
    // Colours join the light already in their slot: with one directional and one point light,
    // diffuseColors[1] goes to the point light.
    for (int j = 0; j < MAX_LIGHTS; ++j) {
        if (diffuse[j] == 0xffff && specular[j] == 0xffff)
            continue;
        ShaderLightBinding* binding = nullptr;
        for (int k = 0; k < count; ++k)
            if (lights_[k]->slot == j) {
                binding = lights_[k];
                break;
            }
        if (!binding) {
            if (count >= MAX_LIGHTS)
                continue;
            // No light has this slot, so the colours get a record of their own, which keeps its
            // default type and has only its slot and colours filled in.
            binding = lights_[count++] = new ShaderLightBinding();
            binding->slot = static_cast<uint8_t>(j);
        }
        // Either of the two may still be 0xffff when the program uses just one colour.
        binding->diffuseColorIndex = diffuse[j];
        binding->specularColorIndex = specular[j];
    }
}

void Shader::bindSamplers(IShaderParameters& block, const std::vector<std::string>* textureNames)
{
    std::vector<std::string> names;
    block.getTextureNames(names);
    for (const std::string& name : names) {
        // Engine samplers are only flagged as used; names not in the table are then compared with
        // the caller's textures.
        int semantic = findSamplerSemantic(name);
        if (semantic >= 0) {
            usesSampler_[semantic] = true;
            continue;
        }
        if (!textureNames)
            continue;
        for (size_t i = 0; i < textureNames->size(); ++i) {
            // Custom textures are listed without the prefix, so it is added for the comparison.
            // The first match ends the search; a duplicate further on stays unmarked.
            if (name == "In.samplers." + (*textureNames)[i]) {
                if (i < customMapUsed_.size())
                    customMapUsed_[i] = true;
                break;
            }
        }
    }
}
