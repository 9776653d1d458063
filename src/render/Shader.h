// One GPU program (vertex or fragment) and the tables that tell the
// material code which of its parameters and samplers carry which engine
// value. Made by the shader builder, from Cg source or a shader cache file.
#pragma once

#include "base/util/RefCounted.h"
#include "render/ShaderKey.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

class File;
class IRenderDevice;
class IShaderObject;
class IShaderParameters;

// One light slot a program reads. Indices the program lacks are 0xffff.
struct ShaderLightBinding {
    enum : uint8_t { DIRECTIONAL = 0, POINT = 1, SPOT = 2, PROJECTIVE_POINT = 3, PROJECTIVE_SPOT = 4, COLORS_ONLY = 5 };

    uint16_t attributes[4] = {0xffff, 0xffff, 0xffff, 0xffff};
    uint16_t diffuseColorIndex = 0xffff;
    uint16_t specularColorIndex = 0xffff;
    uint8_t type = COLORS_ONLY;
    uint8_t slot = 0;
};

class Shader : public RefCounted {
public:
    static constexpr int MAX_LIGHTS = 4;
    static constexpr int NO_INDEX = 0xffff;
    static constexpr int SAMPLER_COUNT = 8;
    static constexpr int GLOBAL_SEMANTIC_COUNT = 20;  // semantics 0-19
    static constexpr int OBJECT_SEMANTIC_FIRST = 20;  // semantics 20-24

    // Custom parameter names map to slot numbers 0..n-1.
    typedef std::map<std::string, int> ParameterMap;

    explicit Shader(const ShaderKey& key);
    ~Shader() override;

    // Compiles Cg source through the device; lightCounts are the directional,
    // point, spot, projective point and projective spot counts of the key.
    bool createFromSource(IRenderDevice& device, bool isVertex, const std::string& source,
                          const std::vector<std::string>* textureNames, const ParameterMap* parameters,
                          const int lightCounts[5]);
    // The same in two steps, so that several programs compile side by side:
    // the device starts the compilation (0 when it compiles at the finish),
    // finishFromSource takes the ticket and the same arguments. sourceName
    // names the program in messages of a compiler fault.
    static uint64_t submitSource(IRenderDevice& device, bool isVertex, const std::string& source,
                                 const char* sourceName);
    bool finishFromSource(IRenderDevice& device, uint64_t ticket, bool isVertex, const std::string& source,
                          const char* sourceName, const std::vector<std::string>* textureNames,
                          const ParameterMap* parameters, const int lightCounts[5]);
    // Creates the program from an opened shader cache file, which it takes
    // over and deletes. A file whose parameter indices are negative or past
    // the device's limit fails, so that it gets rebuilt.
    bool loadFromCache(IRenderDevice& device, File* file, const std::string& fileName, bool isVertex,
                       const std::vector<std::string>* textureNames, const ParameterMap* parameters,
                       const int lightCounts[5]);
    // Why the last loadFromCache failed: a file another compiler version
    // wrote, or one whose program the driver refuses, is to be compiled
    // again and rewritten rather than reported as broken.
    enum LoadProblem { LOAD_OK, LOAD_BROKEN, LOAD_STALE, LOAD_REFUSED };
    LoadProblem getLoadProblem() const { return loadProblem_; }
    // Writes the cache file of this program (the compiler version, assembly
    // text, parameter and sampler names) to a temporary file renamed over
    // path; false when any write fails. source names what the program was
    // built from (the builder's name index key), so that an index pointing
    // at the file can be checked against it.
    bool saveToCache(const std::string& path, const char* assembly, const std::string& source = std::string()) const;
    // The source the last cache file loaded says it was built from; empty
    // when it says none.
    const std::string& getCacheSource() const { return cacheSource_; }

    // The binding steps both creation paths run last; public for tests.
    void bindParameters(IShaderParameters& block, const ParameterMap* parameters, const int lightCounts[5]);
    void bindSamplers(IShaderParameters& block, const std::vector<std::string>* textureNames);

    const ShaderKey& getKey() const { return key_; }
    // The order programs were made in (process-wide, from 1): what draw
    // lists sort by, so that their order does not follow heap addresses.
    uint64_t getCreationSequence() const { return creationSequence_; }
    bool isVertexProgram() const { return isVertexProgram_; }
    IShaderObject* getProgram() const { return program_; }
    const ShaderLightBinding* getLight(int i) const { return i >= 0 && i < MAX_LIGHTS ? lights_[i] : nullptr; }
    int getShadowDepthBiasIndex() const { return shadowDepthBiasIndex_; }
    const std::vector<std::pair<int, int>>& getGlobalParameters() const { return globalParameters_; }
    const std::vector<std::pair<int, int>>& getObjectParameters() const { return objectParameters_; }
    bool usesSampler(int semantic) const { return semantic >= 0 && semantic < SAMPLER_COUNT && usesSampler_[semantic]; }
    const std::vector<bool>& getCustomMapUsed() const { return customMapUsed_; }
    const std::vector<int>& getCustomParameterIndices() const { return customParameterIndex_; }

    // Engine name tables: semantic of a global or per-object parameter name,
    // sampler semantic of a sampler name; -1 when the name is not there.
    static int findParameterSemantic(const std::string& name);
    static int findSamplerSemantic(const std::string& name);
    // (array index, attribute, light type) of a light parameter name.
    static bool findLightParameter(const std::string& name, int& index, int& attribute, int& type);

private:
    void clearBindings();
    void prepareCustomArrays(const std::vector<std::string>* textureNames, const ParameterMap* parameters);
    static void fillDesc(IRenderDevice& device, bool isVertex, struct ShaderDesc& desc);

    ShaderLightBinding* lights_[MAX_LIGHTS] = {nullptr, nullptr, nullptr, nullptr}; // owned
    int shadowDepthBiasIndex_ = NO_INDEX;
    std::vector<std::pair<int, int>> globalParameters_; // (semantic, parameter index)
    std::vector<std::pair<int, int>> objectParameters_;
    bool usesSampler_[SAMPLER_COUNT] = {};
    std::vector<bool> customMapUsed_;
    std::vector<int> customParameterIndex_;
    IShaderObject* program_ = nullptr; // owned
    LoadProblem loadProblem_ = LOAD_OK;
    std::string cacheSource_;
    bool isVertexProgram_ = false;
    ShaderKey key_;
    uint64_t creationSequence_;
};
