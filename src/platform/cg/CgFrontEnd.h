// First compiler stage: Cg source, after the text pre-pass, through glslang's
// HLSL front end into unoptimised SPIR-V.
#pragma once

#include "platform/cg/CgIdentifierMap.h"
#include "platform/cg/CgThinMatrices.h"

#include <map>
#include <set>
#include <string>
#include <vector>

class CgFrontEnd {
public:
    // Compiles `source` with `entry` as the entry function. On success `spirv`
    // holds the module; `listing` receives glslang's messages either way.
    // The module keeps the source lines (OpLine) unless `lineInfo` is
    // false, so that later stages can name the line of what they refuse.
    // `textureUnits` receives the TEXUNITn bindings the source declares,
    // `shadowSamplers` the names of its sampler2DShadow declarators. The
    // module, the listing and both of these name what the front end
    // reserves as `names` renamed it (CgIdentifierMap::restore gives the
    // author's names back). `thinMatrices` receives the shapes of the
    // declared matrices of one row or one column the front end saw as
    // vectors. `rectSamplers` receives the names of its samplerRECT
    // declarators. `profile` names the profile compiled for ("arbfp1"),
    // which decides the functions qualified with a profile name.
    static bool compile(const std::string& source, const std::string& entry, bool vertexStage,
        std::vector<unsigned int>* spirv, std::map<std::string, int>* textureUnits, std::string* listing,
        std::set<std::string>* shadowSamplers = nullptr, bool lineInfo = true, CgIdentifierMap* names = nullptr,
        CgThinMatrices::Shapes* thinMatrices = nullptr, std::set<std::string>* rectSamplers = nullptr,
        const std::string& profile = std::string());

    // The second half of compile: the text the pre-pass made (`hlsl`)
    // through glslang into SPIR-V, in this process.
    static bool translate(const std::string& hlsl, const std::string& entry, bool vertexStage, bool lineInfo,
        std::vector<unsigned int>* spirv, std::string* listing);

    // The source line of the first explicit level-of-detail lookup of the
    // program (from a compile that keeps line information), 0 when none is
    // found.
    static int findExplicitLodLine(const std::string& source, const std::string& entry, bool vertexStage);

private:
    static void initialise();
};
