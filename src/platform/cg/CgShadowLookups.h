// Cg's compare lookups (the shadow-map forms): tex1D(sampler1D, float2),
// tex2D(sampler2D, float3), their projective kin and the RECT ones compare
// a coordinate with the stored depth in the texture unit. The library's
// preamble brings every one of them to one compare function per dimension;
// which samplers reach those is read from the front end's module, where
// overloads are resolved.
#pragma once

#include <set>
#include <string>
#include <vector>

class CgShadowLookups {
public:
    // Adds to `names` the declarator name of every sampler the module's
    // compare overload is called with, followed through the parameters of
    // the functions that pass it on. A texture unit compares in every
    // lookup or in none: a sampler also looked up without a compare value
    // is refused (false, with its line in `error`); `rectSamplers` names
    // the samplers declared samplerRECT, for that message.
    static bool find(const std::vector<unsigned int>& spirv, std::set<std::string>* names, std::string* error,
        const std::set<std::string>& rectSamplers = std::set<std::string>());
};
