// Feature keys, custom define sets and source assembly of the shader builder.
#include "render/ShaderBuilder.h"

#include "base/io/File.h"
#include "base/io/FileSystem.h"
#include "base/io/FileUtil.h"
#include "base/log/Log.h"
#include "base/log/Profiler.h"
#include "base/util/MD5.h"
#include "render/IRenderDevice.h"
#include "render/IShaderObject.h"
#include "render/Preprocessor.h"
#include "render/Shader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char* const sharedSourceFiles[] = {
    "shared/shader/shared.cg",
    "shared/shader/functions_vs.cg",
    "shared/shader/functions_fs.cg",
    "shared/shader/shaderbuilder.cg",
};

// Lets the shared sources number texture units and coordinates as they go:
// each TEXUNITN yields TEXUNIT and the current unit, then advances it.
const char fixedMacros[] =
    "#define curUnit 0\n"
    "#define IncrementCurUnit #defeval curUnit #eval curUnit+1\n"
    "#define TEXUNITN_(number) TEXUNIT#1\n"
    "#define TEXUNITN TEXUNITN_(curUnit) IncrementCurUnit\n"
    "#define INCREMENT_NUM_TEXCOORDS(step) #defeval NUM_TEXCOORDS #eval NUM_TEXCOORDS+step\n"
    "#define NEXT_TEXCOORD NUM_TEXCOORDS INCREMENT_NUM_TEXCOORDS(1)\n"
    "#define NEXT_I_TEXCOORD(step) NUM_TEXCOORDS INCREMENT_NUM_TEXCOORDS(step)\n";

const char textureCoordinateDefaults[] =
    "#define ALBEDOMAP_INPUT_TEXCOORD 0\n"
    "#define NORMALMAP_INPUT_TEXCOORD 0\n"
    "#define GLOSSMAP_INPUT_TEXCOORD 0\n"
    "#define LIGHTMAP_INPUT_TEXCOORD 0\n"
    "#define ALBEDOMAP_TEXCOORD 0\n"
    "#define NORMALMAP_TEXCOORD 0\n"
    "#define GLOSSMAP_TEXCOORD 0\n"
    "#define LIGHTMAP_TEXCOORD 0\n"
    "#define NUM_TEXCOORDS 1\n";

bool bit(uint64_t value, int n) { return ((value >> n) & 1) != 0; }
unsigned int bits(uint64_t value, int first, int count)
{
    return static_cast<unsigned int>((value >> first) & ((1ull << count) - 1));
}

void defineLine(std::string& out, const char* name)
{
    out += "#define ";
    out += name;
    out += "\n";
}

void defineLine(std::string& out, const char* name, long long value)
{
    out += "#define ";
    out += name;
    out += " ";
    out += std::to_string(value);
    out += "\n";
}

} // namespace

ShaderBuilder::ShaderBuilder(IRenderDevice* device, const std::string& profileFolder)
    : device_(device), shippedCacheFolder_("shared/shader/cache/"), userCacheFolder_(profileFolder + "shader_cache/")
{
    if (device_) {
        deviceInfo_.vertexLevel = device_->getVertexShaderVersion();
        deviceInfo_.fragmentLevel = device_->getFragmentShaderVersion();
        deviceInfo_.vendor = device_->getVendor();
        deviceInfo_.maxVertexLocalParams = device_->getMaxVertexShaderLocalParams();
        deviceInfo_.maxFragmentLocalParams = device_->getMaxFragmentShaderLocalParams();
    }
    FileUtil::createDirectory(userCacheFolder_); // an existing folder is fine
    preludes_.push_back(textureCoordinateDefaults);
    if (!loadSharedSource(sharedSource_)) {
        // Every program is built from these sources; the engine cannot draw
        // anything without them.
        std::abort();
    }
    normalizeLineEnds(sharedSource_);
}

ShaderBuilder::~ShaderBuilder()
{
    for (auto& entry : vertexShaders_)
        delete entry.second;
    for (auto& entry : fragmentShaders_)
        delete entry.second;
}

void ShaderBuilder::startCompilersForFirstStart(IRenderDevice& device, const std::string& profileFolder)
{
    std::vector<FileUtil::DirectoryEntry> entries;
    FileUtil::listDirectory(profileFolder + "shader_cache/", entries);
    for (const FileUtil::DirectoryEntry& entry : entries) {
        const std::string& n = entry.name;
        if (n.size() > 7 && (n.compare(n.size() - 7, 7, "_vs.xml") == 0 || n.compare(n.size() - 7, 7, "_fs.xml") == 0))
            return;
    }
    device.startShaderCompilers(MAX_FIRST_START_COMPILERS);
}

bool ShaderBuilder::loadSharedSource(std::string& out)
{
    out.clear();
    for (const char* path : sharedSourceFiles) {
        File* file = FileSystem::getInstance().open(path, File::MODE_READ);
        if (!file || !file->isOpen()) {
            delete file;
            Log::getInstance() << "Error: Can't open shared shader source " << path << "\n";
            return false;
        }
        int size = file->size();
        std::string text(size > 0 ? static_cast<size_t>(size) : 0, '\0');
        int got = size > 0 ? file->read(&text[0], size) : 0;
        delete file;
        if (got < 0)
            got = 0;
        text.resize(static_cast<size_t>(got));
        size_t zero = text.find('\0');
        if (zero != std::string::npos)
            text.resize(zero);
        out += text;
    }
    return true;
}

void ShaderBuilder::normalizeLineEnds(std::string& text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r')
            continue;
        if (i > 0 && text[i - 1] == '\\') {
            text[i] = '\\';
            text[i - 1] = ' ';
        } else {
            text[i] = ' ';
        }
    }
}

// ---------------------------------------------------------------------------
// Define sets

DefineSet* ShaderBuilder::setAt(int setIndex)
{
    if (setIndex < 1 || setIndex > static_cast<int>(defineSets_.size()))
        return nullptr;
    return &defineSets_[setIndex - 1];
}

const DefineSet* ShaderBuilder::setAt(int setIndex) const
{
    if (setIndex < 1 || setIndex > static_cast<int>(defineSets_.size()))
        return nullptr;
    return &defineSets_[setIndex - 1];
}

const DefineSet* ShaderBuilder::getDefineSet(int setIndex) const { return setAt(setIndex); }

int ShaderBuilder::addCustomDefineSet(const DefineSet& set)
{
    if (!freeSets_.empty()) {
        int index = freeSets_.back();
        freeSets_.pop_back();
        defineSets_[index - 1] = set;
        return index;
    }
    if (static_cast<int>(defineSets_.size()) >= MAX_DEFINE_SETS) {
        // Index 128 would spill into the key's other bits.
        Log::getInstance() << "Error: too many custom defines\n";
        return 0;
    }
    defineSets_.push_back(set);
    return static_cast<int>(defineSets_.size());
}

int ShaderBuilder::addCustomDefine(const std::string& text, int setIndex)
{
    DefineSet* set = setAt(setIndex);
    if (!set)
        return 0;
    if (!set->freeDefines.empty()) {
        int index = set->freeDefines.back();
        set->freeDefines.pop_back();
        set->defines[index - 1].text = text;
        return index;
    }
    if (static_cast<int>(set->defines.size()) >= MAX_DEFINES) {
        // Index 16 would spill into the set index bits of the key.
        Log::getInstance() << "Error: too many custom defines\n";
        return 0;
    }
    CustomDefine define;
    define.text = text;
    set->defines.push_back(define);
    return static_cast<int>(set->defines.size());
}

void ShaderBuilder::dropShaders(std::vector<Shader*>& users)
{
    for (Shader* shader : users) {
        for (auto* map : {&vertexShaders_, &fragmentShaders_}) {
            auto it = map->find(shader->getKey());
            if (it != map->end() && it->second == shader)
                map->erase(it);
        }
        delete shader;
    }
    users.clear();
}

void ShaderBuilder::forgetFailures(int setIndex, int defineIndex)
{
    dropPending(setIndex, defineIndex);
    // The index may name other code next time.
    for (auto it = failedKeys_.begin(); it != failedKeys_.end();) {
        if (it->getDefineSetIndex() == setIndex && (defineIndex == 0 || it->getDefineIndex() == defineIndex))
            it = failedKeys_.erase(it);
        else
            ++it;
    }
}

void ShaderBuilder::removeCustomDefine(int setIndex, int defineIndex)
{
    DefineSet* set = setAt(setIndex);
    if (!set || defineIndex < 1 || defineIndex > static_cast<int>(set->defines.size()))
        return;
    forgetFailures(setIndex, defineIndex);
    CustomDefine& define = set->defines[defineIndex - 1];
    define.text.clear();
    dropShaders(define.users);
    set->freeDefines.push_back(defineIndex);
}

void ShaderBuilder::removeCustomDefineSet(int setIndex)
{
    DefineSet* set = setAt(setIndex);
    if (!set)
        return;
    forgetFailures(setIndex, 0);
    set->snippets.clear();
    for (CustomDefine& define : set->defines)
        dropShaders(define.users);
    dropShaders(set->users);
    set->defines.clear();
    set->freeDefines.clear();
    freeSets_.push_back(setIndex);
}

// ---------------------------------------------------------------------------
// Source assembly

std::string ShaderBuilder::generateFeatureLines(const ShaderKey& key, int lightCounts[5]) const
{
    uint32_t w = key.words[0];
    uint64_t light = key.getLightConfiguration();
    std::string out;
    // Both carry the vertex level, as the shipped caches were made that way.
    defineLine(out, "VERTEXSHADER_VERSION", deviceInfo_.vertexLevel);
    defineLine(out, "FRAGMENTSHADER_VERSION", deviceInfo_.vertexLevel);
    defineLine(out, deviceInfo_.vendor == 0 ? "VENDOR_ATI" : deviceInfo_.vendor == 1 ? "VENDOR_NVIDIA" : "VENDOR_UNKNOWN");

    struct LightField {
        const char* name;
        const char* specularName;
        int first;
        int specularFirst;
    };
    static const LightField lightFields[5] = {
        {"NUM_DIRECTIONAL_LIGHTS", "NUM_DIRECTIONAL_LIGHTS_SPECULAR_ONLY", 34, 19},
        {"NUM_POINT_LIGHTS", "NUM_POINT_LIGHTS_SPECULAR_ONLY", 31, 16},
        {"NUM_SPOT_LIGHTS", "NUM_SPOT_LIGHTS_SPECULAR_ONLY", 28, 13},
        {"NUM_PROJECTIVE_POINT_LIGHTS", "NUM_PROJECTIVE_POINT_LIGHTS_SPECULAR_ONLY", 25, 10},
        {"NUM_PROJECTIVE_SPOT_LIGHTS", "NUM_PROJECTIVE_SPOT_LIGHTS_SPECULAR_ONLY", 22, 7},
    };
    for (int i = 0; i < 5; ++i) {
        unsigned int count = bits(light, lightFields[i].first, 3);
        defineLine(out, lightFields[i].name, count);
        defineLine(out, lightFields[i].specularName, bits(light, lightFields[i].specularFirst, 3));
        lightCounts[i] = static_cast<int>(count);
    }
    defineLine(out, "PERPIXEL");
    if (bit(w, 13)) defineLine(out, "AMBIENT");
    if (bit(w, 14)) defineLine(out, "DIFFUSE");
    if (bit(w, 15)) defineLine(out, "SPECULAR");
    if (bit(w, 0)) defineLine(out, "ALPHA_BLENDED");
    else if (bit(w, 1)) defineLine(out, "ALPHA_TESTED");
    if (bit(w, 2)) defineLine(out, "ALBEDO_MAP");
    if (bit(w, 3)) defineLine(out, "NORMAL_MAP");
    if (bit(w, 4)) defineLine(out, "PARALLAX_MAP");
    if (bit(w, 5)) defineLine(out, "GLOSS_MAP");
    if (bit(light, 6)) {
        defineLine(out, "DEPTH_SHADOW_MAP");
        defineLine(out, "SHADOW_MAP_SIZE", static_cast<long long>(1u << bits(light, 37, 4)));
    }
    if (bit(w, 6)) defineLine(out, "EMISSIVE_MAP");
    if (bit(w, 7)) defineLine(out, "REFLECTION_MAP_2D");
    else if (bit(w, 8)) defineLine(out, "REFLECTION_MAP_CUBE");
    if (bit(w, 9)) defineLine(out, "REFRACTION_MAP");
    if (bit(w, 10)) defineLine(out, "DEPTH_BLEND_MAP");
    if (bit(light, 0)) defineLine(out, "LIGHT_MAP");
    if (bit(light, 4)) defineLine(out, "VERTEX_COLOR");
    if (useColorShadowMaps_) defineLine(out, "USE_COLOR_SHADOW_MAPS");
    if (bit(w, 16)) {
        defineLine(out, "DEPTH_VIS");
        if (bit(w, 17)) defineLine(out, "PROJ_DEPTH_VIS");
    }
    if (bit(light, 3)) {
        defineLine(out, "SKINNING");
        defineLine(out, "NUM_BONES", 40);
    } else {
        defineLine(out, "NUM_BONES", 2);
    }
    defineLine(out, "FOG_MODE", bit(w, 12) ? bits(light, 41, 2) : 0);
    defineLine(out, "VOLUME_FOG_MODE", bit(w, 11) ? bits(light, 43, 2) : 0);
    if (bit(w, 19)) defineLine(out, "SUBSEQUENT_PASS");
    if (bit(light, 45)) defineLine(out, "DEPTH_BLEND_MAP_RENDERING");
    return out;
}

std::string ShaderBuilder::assembleSource(const ShaderKey& key, int lightCounts[5]) const
{
    // Indices past what is registered name nothing.
    const DefineSet* set = setAt(key.getDefineSetIndex());
    int defineIndex = key.getDefineIndex();
    const CustomDefine* define = nullptr;
    if (set && defineIndex >= 1 && defineIndex <= static_cast<int>(set->defines.size()))
        define = &set->defines[defineIndex - 1];

    std::string source;
    source.reserve(sharedSource_.size() + 4096);
    source += "\n"; // the preprocessor's look-behind character
    if (!preludes_.empty())
        source += preludes_.front();
    source += fixedMacros;
    source += generateFeatureLines(key, lightCounts);
    if (define) {
        source += define->text;
        source += "\n";
    }
    source += sharedSource_;

    if (set) {
        // Code left out changes what the program does: each missing position
        // is said once for each key (an entry without a name places nothing).
        const bool report = missingPositionKeys_.count(key) == 0;
        bool missing = false;
        for (const ShaderCodeSnippet& snippet : set->snippets) {
            size_t at = source.find("//customPos_" + snippet.name);
            if (at == std::string::npos)
                at = source.find("/*customPos_" + snippet.name);
            if (at != std::string::npos) {
                source.insert(at, snippet.code + "\n");
                continue;
            }
            if (snippet.name.empty())
                continue;
            missing = true;
            if (report) {
                char words[64];
                std::snprintf(words, sizeof(words), "%08x %08x %08x %08x", key.words[0], key.words[1], key.words[2],
                              key.words[3]);
                Log::getInstance() << "Warning: the shader templates have no position '" << snippet.name
                                   << "' for custom code, left out of shader " << words << "\n";
            }
        }
        if (missing)
            missingPositionKeys_.insert(key);
    }
    return source;
}

bool ShaderBuilder::buildProgramSource(const ShaderKey& key, std::string& out, int lightCounts[5]) const
{
    int includes = 0;
    return preprocess(key, assembleSource(key, lightCounts), out, includes);
}

bool ShaderBuilder::preprocess(const ShaderKey& key, const std::string& assembled, std::string& out,
                               int& includes) const
{
    out.clear();
    ++preprocessCount_;
    PreprocessorOptions options;
    options.lineKeeping = false;
    options.fileName = "shared/shader/tempFile.cg";
    options.refuseUnclosedConditionals = true;
    // A custom shader's code is read from its file into the generated text:
    // its messages name that file and the lines of the report written
    // below, which holds the text as the preprocessor read it.
    const DefineSet* set = setAt(key.getDefineSetIndex());
    const bool custom = set && !set->sourceName.empty();
    if (custom) {
        options.messageName = set->sourceName + ": " + errorReportPath(key, true);
        options.firstLine = kErrorReportHeaderLines + 1;
    }
    options.inputText = assembled.data();
    options.inputLength = assembled.size();
    options.outputString = &out;
    Preprocessor preprocessor(options);
    const bool ok = preprocessor.run();
    includes = preprocessor.getIncludeCount();
    if (!ok && custom) {
        // Both programs of the key fail; the text has no look-behind line.
        writeErrorReport(key, true, assembled.substr(1));
        writeErrorReport(key, false, assembled.substr(1));
    }
    return ok;
}

std::string ShaderBuilder::cacheName(const std::string& preprocessed) const
{
    uint8_t digest[16];
    MD5::digest(preprocessed.data(), static_cast<uint32_t>(preprocessed.size()), digest);
    std::string name;
    char piece[32];
    for (int i = 0; i < 4; ++i) {
        uint32_t word = static_cast<uint32_t>(digest[i * 4]) | (static_cast<uint32_t>(digest[i * 4 + 1]) << 8) |
                        (static_cast<uint32_t>(digest[i * 4 + 2]) << 16) |
                        (static_cast<uint32_t>(digest[i * 4 + 3]) << 24);
        std::snprintf(piece, sizeof(piece), i == 0 ? "%x" : "_%x", word);
        name += piece;
    }
    name += deviceSuffix();
    return name;
}

std::string ShaderBuilder::deviceSuffix() const
{
    char piece[64];
    std::snprintf(piece, sizeof(piece), "_%d_%d_%u_%u_1", deviceInfo_.vertexLevel, deviceInfo_.fragmentLevel,
                  deviceInfo_.maxVertexLocalParams, deviceInfo_.maxFragmentLocalParams);
    return piece;
}

std::string ShaderBuilder::nameIndexPath(const std::string& assembled) const
{
    // The digest names the assembled text and this device's levels and
    // limits, as the cache name does for the preprocessed text. Like the
    // cache files themselves, an index is trusted across engine versions:
    // a preprocessor that came to write other output for the same text
    // needs the user's cache cleared.
    return indexPathOf(cacheName(assembled));
}

std::string ShaderBuilder::indexPathOf(const std::string& assembledName) const
{
    return userCacheFolder_ + assembledName + "_name.txt";
}

bool ShaderBuilder::readNameIndex(const std::string& path, std::string& name) const
{
    name.clear();
    File* file = FileSystem::getInstance().open(path.c_str(), File::MODE_READ);
    if (!file || !file->isOpen()) {
        delete file;
        return false;
    }
    char text[128];
    int got = file->read(text, static_cast<int>(sizeof(text)));
    delete file;
    if (got <= 0 || got >= static_cast<int>(sizeof(text)))
        return false;
    name.assign(text, static_cast<size_t>(got));
    // A cache name is hex digits and underscores, ending in this device's
    // suffix; anything else (a write cut short, a file from another device)
    // is no name to use, and the source is preprocessed instead.
    const std::string suffix = deviceSuffix();
    bool ok = name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
    for (size_t i = 0; ok && i < name.size(); ++i) {
        const char c = name[i];
        ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '_';
    }
    if (!ok)
        name.clear();
    return ok;
}

void ShaderBuilder::writeNameIndex(const std::string& path, const std::string& name) const
{
    // An index that cannot be written only costs the next run a preprocessing.
    File* file = FileSystem::getInstance().open(path.c_str(), File::MODE_WRITE);
    if (file && file->isOpen())
        file->write(name.data(), static_cast<int>(name.size()));
    delete file;
}

// ---------------------------------------------------------------------------
// Program maps

Shader* ShaderBuilder::findVertexShader(const ShaderKey& key) const
{
    auto it = vertexShaders_.find(key);
    return it == vertexShaders_.end() ? nullptr : it->second;
}

Shader* ShaderBuilder::findFragmentShader(const ShaderKey& key) const
{
    auto it = fragmentShaders_.find(key);
    return it == fragmentShaders_.end() ? nullptr : it->second;
}

void ShaderBuilder::addShader(Shader* shader, bool isVertex)
{
    const ShaderKey& key = shader->getKey();
    auto& map = isVertex ? vertexShaders_ : fragmentShaders_;
    if (!map.emplace(key, shader).second) {
        delete shader; // the key already has its program
        return;
    }
    DefineSet* set = setAt(key.getDefineSetIndex());
    if (!set)
        return;
    int defineIndex = key.getDefineIndex();
    if (defineIndex >= 1 && defineIndex <= static_cast<int>(set->defines.size()))
        set->defines[defineIndex - 1].users.push_back(shader);
    else
        set->users.push_back(shader);
}

// ---------------------------------------------------------------------------
// Lookup, cache files and compilation

namespace {

int profilerSection(const char* name)
{
    for (int i = 0; i < Profiler::SECTION_COUNT; ++i) {
        const char* n = Profiler::getSectionName(i);
        if (n && std::strcmp(n, name) == 0)
            return i;
    }
    return -1;
}

} // namespace

void ShaderBuilder::getShaders(const ShaderKey& key, const std::vector<std::string>* textureNames,
                               const std::map<std::string, int>* parameters, Shader*& vertex, Shader*& fragment)
{
    static const int findVertexSection = profilerSection("Find Vertex Shader");
    static const int findFragmentSection = profilerSection("Find Fragment Shader");
    Profiler& profiler = Profiler::getInstance();

    profiler.startSection(findVertexSection);
    vertex = findVertexShader(key);
    profiler.stopSection(findVertexSection);
    profiler.startSection(findFragmentSection);
    fragment = findFragmentShader(key);
    profiler.stopSection(findFragmentSection);
    if ((vertex && fragment) || failedKeys_.count(key))
        return;
    auto pending = pending_.find(key);
    if (pending == pending_.end()) {
        startBuild(key, textureNames, parameters);
        pending = pending_.find(key);
    }
    if (pending != pending_.end()) {
        PendingBuild build = std::move(pending->second);
        pending_.erase(pending);
        finishBuild(key, build, textureNames, parameters);
    }
    vertex = findVertexShader(key);
    fragment = findFragmentShader(key);
}

void ShaderBuilder::requestShaders(const ShaderKey& key, const std::vector<std::string>* textureNames,
                                   const std::map<std::string, int>* parameters)
{
    if (!device_ || failedKeys_.count(key) || pending_.count(key))
        return;
    if (findVertexShader(key) && findFragmentShader(key))
        return;
    startBuild(key, textureNames, parameters);
}

void ShaderBuilder::startBuild(const ShaderKey& key, const std::vector<std::string>* textureNames,
                               const std::map<std::string, int>* parameters)
{
    Shader* vertex = findVertexShader(key);
    Shader* fragment = findFragmentShader(key);
    ++buildCount_;
    PendingBuild build;
    const std::string assembled = assembleSource(key, build.lightCounts);

    // A later run: the index names the cache files, and preprocessing (most
    // of the time a cache hit takes before the driver) is not needed. The
    // files must say they were built from this very source: an index that
    // points elsewhere (written over, or copied from another profile) would
    // otherwise draw another program on every run.
    // One digest of the assembled text names the index and is what the
    // cache files must say they were built from.
    build.indexKey = cacheName(assembled);
    const std::string indexPath = indexPathOf(build.indexKey);
    std::string indexedName;
    bool foreign = false;
    if (device_ && readNameIndex(indexPath, indexedName)) {
        if (!vertex)
            vertex = loadCached(key, indexedName, true, nullptr, parameters, build.lightCounts, build.indexKey, &foreign);
        if (!fragment)
            fragment = loadCached(key, indexedName, false, textureNames, parameters, build.lightCounts, build.indexKey,
                                  &foreign);
        if (vertex && fragment)
            return;
    }

    int includes = 0;
    if (!preprocess(key, assembled, build.preprocessed, includes)) {
        failedKeys_.insert(key);
        return;
    }
    build.name = cacheName(build.preprocessed);
    build.compiledText = std::string(kErrorReportHeaderLines, '\n') + build.preprocessed;
    if (foreign && build.name != indexedName)
        Log::getInstance() << "Warning: the shader cache index '" << indexPath << "' named the files of another "
                           << "program, " << indexedName << "; looking up " << build.name << " and rewriting it\n";
    // The files of an indexed name that is right were tried just now, unless
    // they were passed over as another source's: sources that preprocess to
    // the same text share their files.
    const bool tryFiles = build.name != indexedName || foreign;
    if (device_ && includes == 0 && build.name != indexedName)
        writeNameIndex(indexPath, build.name);
    build.compileVertex = !vertex && device_;
    build.compileFragment = !fragment && device_;
    if (build.compileVertex && tryFiles)
        build.compileVertex = !loadCached(key, build.name, true, nullptr, parameters, build.lightCounts);
    if (build.compileFragment && tryFiles)
        build.compileFragment = !loadCached(key, build.name, false, textureNames, parameters, build.lightCounts);
    // The programs compile side by side (with those of other keys asked for
    // ahead) where the device has compile workers; each is then taken in
    // the usual order when its key is needed.
    if (build.compileVertex)
        build.vertexTicket = Shader::submitSource(*device_, true, build.compiledText, programName(key, true).c_str());
    if (build.compileFragment)
        build.fragmentTicket =
            Shader::submitSource(*device_, false, build.compiledText, programName(key, false).c_str());
    // Without a device nothing is compiled; the key fails when it is taken.
    pending_.emplace(key, std::move(build));
}

void ShaderBuilder::finishBuild(const ShaderKey& key, PendingBuild& build,
                                const std::vector<std::string>* textureNames,
                                const std::map<std::string, int>* parameters)
{
    if (build.compileVertex)
        compiled(key, build.name, true, build.vertexTicket, nullptr, parameters, build.lightCounts, build);
    if (build.compileFragment)
        compiled(key, build.name, false, build.fragmentTicket, textureNames, parameters, build.lightCounts, build);
    const bool failed = !findVertexShader(key) || !findFragmentShader(key);
    if (failed) {
        failedKeys_.insert(key);
        char words[64];
        std::snprintf(words, sizeof(words), "%08x %08x %08x %08x", key.words[0], key.words[1], key.words[2],
                      key.words[3]);
        Log::getInstance() << "Error: no shader programs for key " << words << ", not retried this run\n";
    }
}

void ShaderBuilder::dropPending(int setIndex, int defineIndex)
{
    // A build asked for ahead whose custom code goes away would compile text
    // the key no longer names: its compilations are waited out and thrown
    // away, so that the device holds no result nobody takes.
    for (auto it = pending_.begin(); it != pending_.end();) {
        const ShaderKey& key = it->first;
        if (key.getDefineSetIndex() != setIndex || (defineIndex != 0 && key.getDefineIndex() != defineIndex)) {
            ++it;
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            const uint64_t ticket = i == 0 ? it->second.vertexTicket : it->second.fragmentTicket;
            if (ticket == 0 || !device_)
                continue;
            Shader discarded(key);
            discarded.finishFromSource(*device_, ticket, i == 0, it->second.compiledText, nullptr, nullptr, nullptr,
                                       it->second.lightCounts);
        }
        it = pending_.erase(it);
    }
}

Shader* ShaderBuilder::loadCached(const ShaderKey& key, const std::string& name, bool isVertex,
                                  const std::vector<std::string>* textureNames,
                                  const std::map<std::string, int>* parameters, const int lightCounts[5],
                                  const std::string& source, bool* foreign)
{
    if (!device_)
        return nullptr;
    const char* suffix = isVertex ? "_vs.xml" : "_fs.xml";
    const std::string paths[2] = {shippedCacheFolder_ + name + suffix, userCacheFolder_ + name + suffix};

    // A cache file that does not load (a write cut short, a disk error) is
    // reported and passed over: the next one is tried, and compiling writes a
    // good user file over a broken one, so the key heals on its own instead
    // of failing on every run until someone deletes the file. A file of
    // another compiler version, or one whose program the driver refuses, is
    // compiled again the same way.
    Shader* shader = new Shader(key);
    for (const std::string& path : paths) {
        File* file = FileSystem::getInstance().open(path.c_str(), File::MODE_READ);
        if (!file || !file->isOpen()) {
            delete file;
            continue;
        }
        if (shader->loadFromCache(*device_, file, path, isVertex, textureNames, parameters, lightCounts)) {
            if (source.empty() || shader->getCacheSource() == source) {
                addShader(shader, isVertex);
                return shader;
            }
            if (foreign)
                *foreign = true;
            continue;
        }
        switch (shader->getLoadProblem()) {
        case Shader::LOAD_STALE:
            Log::getInstance() << "Warning: '" << path << "' was written by another shader compiler version, "
                               << "compiling it again\n";
            break;
        case Shader::LOAD_REFUSED:
            Log::getInstance() << "Warning: the driver refuses the program of '" << path << "', compiling it again\n";
            break;
        default:
            Log::getInstance() << "Error: Failed to load '" << path << "'\n";
            break;
        }
    }
    delete shader;
    return nullptr;
}

Shader* ShaderBuilder::compiled(const ShaderKey& key, const std::string& name, bool isVertex, uint64_t ticket,
                                const std::vector<std::string>* textureNames,
                                const std::map<std::string, int>* parameters, const int lightCounts[5],
                                const PendingBuild& build)
{
    const std::string userPath = userCacheFolder_ + name + (isVertex ? "_vs.xml" : "_fs.xml");
    const std::string label = programName(key, isVertex);
    Shader* shader = new Shader(key);
    if (!shader->finishFromSource(*device_, ticket, isVertex, build.compiledText, label.c_str(), textureNames,
                                  parameters, lightCounts)) {
        delete shader;
        writeErrorReport(key, isVertex, build.preprocessed);
        return nullptr;
    }
    // A program the driver refuses is used as it is this run (it draws
    // nothing), but not stored: the next run tries again. A cache that
    // cannot be written only costs time.
    if (shader->getProgram()->isValid())
        shader->saveToCache(userPath, device_->getLastProgramString(), build.indexKey);
    addShader(shader, isVertex);
    return shader;
}

std::string ShaderBuilder::errorReportPath(const ShaderKey& key, bool isVertex) const
{
    char name[128];
    std::snprintf(name, sizeof(name), "%s%u_%llu_%d.txt", isVertex ? "error_vs_" : "error_fs_", key.words[0],
                  static_cast<unsigned long long>(key.getLightConfiguration()), key.getDefineSetIndex());
    return userCacheFolder_ + name;
}

std::string ShaderBuilder::programName(const ShaderKey& key, bool isVertex) const
{
    char words[64];
    std::snprintf(words, sizeof(words), "%08x %08x %08x %08x", key.words[0], key.words[1], key.words[2], key.words[3]);
    std::string name;
    const DefineSet* set = setAt(key.getDefineSetIndex());
    if (set && !set->sourceName.empty())
        name = set->sourceName + ", ";
    return name + "shader " + words + " (preprocessed source in " + errorReportPath(key, isVertex) + ")";
}

void ShaderBuilder::writeErrorReport(const ShaderKey& key, bool isVertex, const std::string& preprocessed) const
{
    std::string path = errorReportPath(key, isVertex);
    File* file = FileSystem::getInstance().open(path.c_str(), File::MODE_WRITE);
    if (!file || !file->isOpen()) {
        delete file;
        return;
    }
    // kErrorReportHeaderLines lines before the text.
    std::string text = "Shader Cache:\nCustom shader index: " + std::to_string(key.getDefineSetIndex()) + "\n";
    text.append(preprocessed.c_str());
    file->write(text.data(), static_cast<int>(text.size()));
    delete file;
}
