// First compiler stage: Cg source, after the text pre-pass, through glslang's
// HLSL front end into unoptimised SPIR-V.
#pragma once

#include <map>
#include <string>
#include <vector>

class CgFrontEnd {
public:
    // Compiles `source` with `entry` as the entry function. On success `spirv`
    // holds the module; `listing` receives glslang's messages either way.
    // `textureUnits` receives the TEXUNITn bindings the source declares.
    static bool compile(const std::string& source, const std::string& entry, bool vertexStage,
        std::vector<unsigned int>* spirv, std::map<std::string, int>* textureUnits, std::string* listing);

private:
    static void initialise();
};
