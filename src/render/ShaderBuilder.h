// Turns a feature key into a vertex and fragment program pair: assembles a
// block of feature defines, the shared Cg sources and the custom code that
// components register, runs it through the text preprocessor, and finds or
// builds the programs. One process-wide builder, main thread only.
#pragma once

#include "render/ShaderKey.h"

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class IRenderDevice;
class Shader;

// Custom code of a component: snippets placed at "//customPos_NAME" markers
// of the shared source and up to 15 defines, one chosen per key.
struct ShaderCodeSnippet {
    std::string name;
    std::string code;
};

struct CustomDefine {
    std::string text;           // one line without its newline
    std::vector<Shader*> users; // programs built for keys naming this define
};

struct DefineSet {
    std::vector<ShaderCodeSnippet> snippets;
    std::vector<CustomDefine> defines; // a define's index is its position plus one
    std::vector<int> freeDefines;      // the last freed is reused first
    std::vector<Shader*> users;        // programs of keys naming this set and no define
    // The file the set's code came from (a custom shader's), for messages.
    std::string sourceName;
};

// What the feature lines need to know of the device; read from the device
// once, as its program levels never change while it lives.
struct ShaderDeviceInfo {
    int vertexLevel = 0;
    int fragmentLevel = 0;
    int vendor = 2; // Vendor: 0 ATI, 1 NVIDIA, other
    unsigned int maxVertexLocalParams = 0;
    unsigned int maxFragmentLocalParams = 0;
};

class ShaderBuilder {
public:
    static constexpr int MAX_DEFINE_SETS = 127; // set indices 1 to 127 fit in a key
    static constexpr int MAX_DEFINES = 15;      // define indices 1 to 15
    static constexpr int MAX_FIRST_START_COMPILERS = 8; // the device caps it at its own limit

    // device: not owned, outlives the builder; null leaves level 0 programs
    // and no compilation. profileFolder ends with "/"; its "shader_cache/"
    // folder is made here. Reads the four shared sources through the file
    // system; a missing one is logged with its path and ends the process.
    ShaderBuilder(IRenderDevice* device, const std::string& profileFolder);
    ~ShaderBuilder();
    ShaderBuilder(const ShaderBuilder&) = delete;
    ShaderBuilder& operator=(const ShaderBuilder&) = delete;

    // A first start (no program in the user's shader cache of
    // profileFolder) compiles every program the game draws with: all the
    // device's compile workers are started now, so that their set-up runs
    // while the game loads. Otherwise only the workers requests call for
    // are started, as they come.
    static void startCompilersForFirstStart(IRenderDevice& device, const std::string& profileFolder);

    // Reads the four shared sources in order into out; false after logging
    // the path of the first that cannot be read.
    static bool loadSharedSource(std::string& out);

    int addCustomDefineSet(const DefineSet& set);
    int addCustomDefine(const std::string& text, int setIndex);
    void removeCustomDefine(int setIndex, int defineIndex);
    void removeCustomDefineSet(int setIndex);
    const DefineSet* getDefineSet(int setIndex) const;

    // Carriage returns become blanks; one right after a backslash swaps with
    // it, so the continuation stays directly before its newline.
    static void normalizeLineEnds(std::string& text);

    // The assembled source before preprocessing; lightCounts receives the
    // directional, point, spot, projective point and projective spot counts.
    std::string assembleSource(const ShaderKey& key, int lightCounts[5]) const;
    // The feature define lines of a key.
    std::string generateFeatureLines(const ShaderKey& key, int lightCounts[5]) const;
    // Assembles and preprocesses; false (logged by the preprocessor) when
    // preprocessing fails. out has CRLF line ends.
    bool buildProgramSource(const ShaderKey& key, std::string& out, int lightCounts[5]) const;

    // The scene renderer reports whether its shadow maps use a colour format.
    void setUseColorShadowMaps(bool on) { useColorShadowMaps_ = on; }
    void setDeviceInfo(const ShaderDeviceInfo& info) { deviceInfo_ = info; }
    const ShaderDeviceInfo& getDeviceInfo() const { return deviceInfo_; }

    const std::string& getSharedSource() const { return sharedSource_; }
    const std::string& getShippedCacheFolder() const { return shippedCacheFolder_; }
    const std::string& getUserCacheFolder() const { return userCacheFolder_; }
    int getBuildCount() const { return buildCount_; }
    // Assembled sources run through the preprocessor so far.
    int getPreprocessCount() const { return preprocessCount_; }

    // The cache file base name of a preprocessed source on this device.
    std::string cacheName(const std::string& preprocessed) const;
    // The user-cache file that remembers which cache name the assembled
    // source of a key preprocessed to, so that a later run finds the cache
    // files without preprocessing again ("<digest of the assembled
    // source>_name.txt"). Only sources that read no include file get one:
    // their output depends on the assembled text alone.
    std::string nameIndexPath(const std::string& assembled) const;
    // The same from the cache name of the assembled source.
    std::string indexPathOf(const std::string& assembledName) const;

    // The vertex and fragment programs of a key: from the maps, else from the
    // shipped and then the user's shader cache, else compiled (and saved to
    // the user's cache, replacing a file there that did not load). Null
    // where no program results; the builder keeps ownership. textureNames go
    // to the fragment program only. A key that failed once is not built
    // again during this run.
    void getShaders(const ShaderKey& key, const std::vector<std::string>* textureNames,
                    const std::map<std::string, int>* parameters, Shader*& vertex, Shader*& fragment);
    bool hasFailed(const ShaderKey& key) const { return failedKeys_.count(key) != 0; }
    // Asks ahead for a key's programs: loads what the cache files hold and
    // starts compiling the rest without waiting, so that the keys a frame
    // will need compile side by side where the device has compile workers.
    // The compilations are taken (and saved) by the getShaders of the key,
    // which then waits for that key's programs only. Nothing happens for a
    // key that has its programs, failed or was asked for already.
    void requestShaders(const ShaderKey& key, const std::vector<std::string>* textureNames,
                        const std::map<std::string, int>* parameters);
    size_t getPendingCount() const { return pending_.size(); }

    // Programs the builder holds for a key (null when none); for tests and
    // the statistics page.
    Shader* findVertexShader(const ShaderKey& key) const;
    Shader* findFragmentShader(const ShaderKey& key) const;
    size_t getVertexShaderCount() const { return vertexShaders_.size(); }
    size_t getFragmentShaderCount() const { return fragmentShaders_.size(); }

    // Records a program got for a key in the user list of its custom define
    // (or set) and enters it in its map; the builder owns it from then on.
    void addShader(Shader* shader, bool isVertex);

private:
    // A key asked for whose compilations are still to be taken.
    // The lines an error report writes before the program's text.
    static constexpr int kErrorReportHeaderLines = 2;
    struct PendingBuild {
        std::string name;
        std::string indexKey; // the name index's key: what the cache files say they were built from
        std::string preprocessed;
        // What is compiled: the preprocessed text after as many empty lines
        // as the error report puts before it, so that every line a
        // compiler message names is the line of the report.
        std::string compiledText;
        int lightCounts[5] = {0, 0, 0, 0, 0};
        bool compileVertex = false;
        bool compileFragment = false;
        uint64_t vertexTicket = 0; // 0: compiled when taken
        uint64_t fragmentTicket = 0;
    };
    // Finds the cache files of a key and starts the compilation of what
    // they lack, recording it in pending_ (a key whose preprocessing
    // fails is marked failed instead).
    void startBuild(const ShaderKey& key, const std::vector<std::string>* textureNames,
                    const std::map<std::string, int>* parameters);
    // Takes the compilations of a started build, saves them and marks the
    // key failed when a program is missing.
    void finishBuild(const ShaderKey& key, PendingBuild& build, const std::vector<std::string>* textureNames,
                     const std::map<std::string, int>* parameters);
    void dropPending(int setIndex, int defineIndex);
    // Preprocesses an assembled source; includes receives the number of
    // include files it read.
    bool preprocess(const ShaderKey& key, const std::string& assembled, std::string& out, int& includes) const;
    // The program from the shipped, then the user's cache files of name;
    // null when neither loads (a file that opens but does not load is
    // logged).
    // With a source given, a file that says it was built from another
    // source is not used, and foreign is set.
    Shader* loadCached(const ShaderKey& key, const std::string& name, bool isVertex,
                       const std::vector<std::string>* textureNames, const std::map<std::string, int>* parameters,
                       const int lightCounts[5], const std::string& source = std::string(), bool* foreign = nullptr);
    // Takes the compilation of a program (ticket 0: compiles now) and saves
    // it to the user's cache; null (with the error report written) when it
    // fails.
    Shader* compiled(const ShaderKey& key, const std::string& name, bool isVertex, uint64_t ticket,
                     const std::vector<std::string>* textureNames, const std::map<std::string, int>* parameters,
                     const int lightCounts[5], const PendingBuild& build);
    // The compile-error report of a key's program; it also names the
    // program in messages about a compiler fault.
    std::string errorReportPath(const ShaderKey& key, bool isVertex) const;
    // How messages name a key's program: the custom shader file its code
    // came from, the key, and the report that holds its preprocessed text
    // (the lines a compiler listing counts).
    std::string programName(const ShaderKey& key, bool isVertex) const;
    // The cache name an index file holds; false when it is missing or holds
    // no name this device could have written.
    bool readNameIndex(const std::string& path, std::string& name) const;
    void writeNameIndex(const std::string& path, const std::string& name) const;
    std::string deviceSuffix() const;
    void writeErrorReport(const ShaderKey& key, bool isVertex, const std::string& preprocessed) const;
    void forgetFailures(int setIndex, int defineIndex);
    void dropShaders(std::vector<Shader*>& users);
    DefineSet* setAt(int setIndex);
    const DefineSet* setAt(int setIndex) const;

    IRenderDevice* device_;
    ShaderDeviceInfo deviceInfo_;
    std::vector<DefineSet> defineSets_; // a set's index is its position plus one
    std::vector<int> freeSets_;         // the last freed is reused first
    std::string sharedSource_;
    std::unordered_map<ShaderKey, Shader*, ShaderKeyHash> vertexShaders_;   // owned
    std::unordered_map<ShaderKey, Shader*, ShaderKeyHash> fragmentShaders_; // owned
    std::unordered_map<ShaderKey, PendingBuild, ShaderKeyHash> pending_;
    int buildCount_ = 0;
    mutable int preprocessCount_ = 0;
    std::string shippedCacheFolder_;
    std::string userCacheFolder_;
    std::vector<std::string> preludes_; // only the first is used
    bool useColorShadowMaps_ = false;
    // Keys whose programs could not be got; asking again every frame would
    // redo the whole build and flood the log.
    std::unordered_set<ShaderKey, ShaderKeyHash> failedKeys_;
    // Keys whose missing injection positions were logged (once a key).
    mutable std::unordered_set<ShaderKey, ShaderKeyHash> missingPositionKeys_;
};
