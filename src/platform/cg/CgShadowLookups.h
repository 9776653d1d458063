// Cg's compare lookups of one-dimensional samplers: tex1D(sampler1D, float2)
// compares the second coordinate with the stored depth in the texture unit.
// The preamble gives the overload its own function; which samplers reach it
// is read from the front end's module, where overloads are resolved.
#pragma once

#include <set>
#include <string>
#include <vector>

class CgShadowLookups {
public:
    // The preamble's function for the compare overload, and the prefix of
    // the ones for tex1D's other forms.
    static const char* kCompareFunction;
    static const char* kLookupFunction;

    // Adds to `names` the declarator name of every sampler the module's
    // compare overload is called with, followed through the parameters of
    // the functions that pass it on. A texture unit compares in every
    // lookup or in none: a sampler also looked up without a compare value
    // is refused (false, with its line in `error`).
    static bool find(const std::vector<unsigned int>& spirv, std::set<std::string>* names, std::string* error);
};
