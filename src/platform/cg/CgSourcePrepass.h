// Text pre-pass that turns Cg source into HLSL that glslang's front end reads
// as Cg would: it covers the few spellings Cg has and HLSL lacks, over the
// preprocessed source.
#pragma once

#include "platform/cg/CgIdentifierMap.h"
#include "platform/cg/CgTextUtil.h"
#include "platform/cg/CgThinMatrices.h"

#include <map>
#include <set>
#include <string>
#include <vector>

class CgSourcePrepass : private CgTextUtil {
public:
    // Rewrites `source` for the given entry function. The source is
    // preprocessed first (macros expanded, false conditions left out, line
    // numbers kept), so the output holds no macros, and every guard and
    // rewrite reads the program the front end will read. Returns false (with
    // a listing line "(line) : error: ..." in `error`) when the preprocessor
    // refuses the source, the entry function cannot be found or the source
    // holds a construct the front end would crash on.
    // Every `: TEXUNITn` binding found is recorded in `textureUnits` under the
    // declarator's name (the last component of the sampler's name).
    // A `sampler2DShadow` is a 2D sampler of a depth texture whose lookups
    // the texture unit compares (tex2Dproj with (s, t, r, q): lit where r / q
    // is at most the stored depth); it reaches the front end as a sampler3D
    // and its declarator's name is recorded in `shadowSamplers`.
    // A `samplerRECT` reaches the front end as a sampler2D and its
    // declarator's name is recorded in `rectSamplers`.
    // Functions qualified with a profile name are resolved for `profile`
    // ("arbfp1"; with none given, every qualified one is left out).
    // Names the front end reserves are renamed in the output (recorded in
    // `names` when given); `textureUnits` and `shadowSamplers` hold the
    // renamed forms.
    static bool run(const std::string& source, const std::string& entry, bool vertexStage,
        std::string* output, std::map<std::string, int>* textureUnits, std::string* error,
        std::set<std::string>* shadowSamplers = nullptr, CgIdentifierMap* names = nullptr,
        CgThinMatrices::Shapes* thinMatrices = nullptr, std::set<std::string>* rectSamplers = nullptr,
        const std::string& profile = std::string());

    // The line of the first declaration of the uniform `name` in `source`
    // (a global, a uniform parameter or a uniform declared in a body), read
    // after the preprocessor as the front end reads the program; 0 when
    // none is found.
    static int uniformDeclarationLine(const std::string& source, bool vertexStage, const std::string& name);

    // The line of the first declaration of a varying named `name` ("In.t[2]"
    // is looked up as "t"): a struct member or a parameter, read after the
    // preprocessor; 0 when none is found.
    static int varyingDeclarationLine(const std::string& source, bool vertexStage, const std::string& name);

    // The longest program the compiler takes once its macros are expanded.
    static const size_t kMaxExpandedSize = 1024 * 1024;

private:
    // The program as the front end reads it (literal suffixes dropped,
    // directives expanded, strings blanked) in *text; false when the
    // preprocessor refuses it.
    static bool readAsFrontEnd(const std::string& source, bool vertexStage, std::string* text, std::string* error);
    static bool expandDirectives(std::string* text, bool vertexStage, std::string* error);
    static void blankStrings(std::string* text);
    static void joinMemberDots(std::string* text);
    static void dropLiteralSuffixes(std::string* text);
    static void takeTextureUnits(std::string* text, std::map<std::string, int>* textureUnits);
    static void takeShadowSamplers(std::string* text, std::set<std::string>* shadowSamplers);
    static void takeRectSamplers(std::string* text, std::set<std::string>* rectSamplers);
    static void renameSemantics(std::string* text, bool vertexStage);
    static void makeBoolUniformsFloat(std::string* text);
    static void dropMemberUniformKeywords(std::string* text);
    struct UniformParameter {
        std::string type;  // the declared type's words ("float3", "row_major float4x4")
        std::string name;
        std::string sizes; // array sizes as written ("[20]"), empty when none
    };
    static bool hoistUniformParameters(
        std::string* text, const std::string& entry, std::string* error, CgIdentifierMap* names);
    static bool isWrittenIn(const std::string& text, size_t open, size_t close, const std::string& name);
    static void copyWrittenParameters(std::string* text, size_t bodyOpen,
        const std::vector<UniformParameter>& parameters, CgIdentifierMap* names);
    static void makeOneComponentVectorsScalar(std::string* text);
    static void splitMatrixSwizzleReads(std::string* text);
    static bool refuseMismatchedLookups(const std::string& text, std::string* error);
    static void foldLiteralRemainders(std::string* text);
    static bool refuseDeepStructs(const std::string& text, std::string* error);
    static bool refuseIntegerMatrices(const std::string& text, std::string* error);
    static void keepRemaindersFromFolding(std::string* text);
    static bool needsConstantInteger(const std::string& text, size_t at);
    static bool isGlobalConstant(const std::string& text, size_t at);
    static void renameCalls(std::string* text, const char* from, const char* to);
    static bool definesFunction(const std::string& text, const char* name, size_t* globalCall);
};
