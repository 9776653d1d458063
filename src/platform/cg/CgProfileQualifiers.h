// Functions qualified with a profile name (`ps_3_0 float4 f(...)`): Cg
// compiles such a definition only for that profile and takes the
// unqualified overload of the same parameters everywhere else.
#pragma once

#include "platform/cg/CgTextUtil.h"

#include <string>

class CgProfileQualifiers : private CgTextUtil {
public:
    // Resolves every profile-qualified function definition at the top level
    // of the preprocessed `text` for the profile named `profile` ("arbfp1"):
    // one qualified with it loses its qualifier and replaces the unqualified
    // definitions of the same name and parameter types; one qualified with
    // another profile is left out. What goes becomes blanks, its line ends
    // kept, so every later line keeps its number.
    static void resolve(std::string* text, const std::string& profile);

    // Whether `word` names a Cg profile, of any API.
    static bool isProfileName(const std::string& word);
};
