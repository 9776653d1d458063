// Refuses Cg source before glslang's front end reads it, where the front end
// would read the wrong variable, cost unbounded time, or die on a valid Cg
// program the profiles cannot take (with a "not supported"-style line
// clearer than the statement search's): each guard writes a compile error
// with its line, as the front end writes its own. A fault of the front end
// on an invalid program is left to the front end's child process and the
// statement search (CgFrontEndChild, the compile workers).
#pragma once

#include "platform/cg/CgTextUtil.h"

#include <map>
#include <set>
#include <string>
#include <vector>

class CgDeclaredNames;
class CgSourceGuardScopes;

class CgSourceGuard : private CgTextUtil {
public:
    // The number of elements a matrix swizzle names ("_m00_m11" or
    // "_11_22"), 0 when `selector` is no matrix swizzle.
    static int matrixSwizzleSize(const std::string& selector);
    // The deepest nesting of parentheses, brackets and braces taken: the
    // front end parses them recursively and overflows its stack some
    // thousands deep.
    static const int kMaxNesting = 256;

    // The guards over the preprocessed source (comments gone, strings
    // blanked): false with "(line) : error: ..." in `error` at the first
    // construct refused.
    static bool checkSource(const std::string& text, std::string* error);
    // The guard over the tokens of the preprocessed `text` of `source`:
    // false with "(line) : error: ..." where a character starts no token.
    static bool checkTokens(const std::string& source, const std::string& text, std::string* error);
    // The guards over the globals, run once the entry's uniform parameters
    // have become globals, as they then count too.
    static bool checkGlobals(const std::string& text, std::string* error);

private:
    static bool refuseSamplerStructArguments(const std::string& text, std::string* error);
    static bool refuseRetypedGlobals(const std::string& text, std::string* error);
    static bool refuseUnbalancedBrackets(const std::string& text, std::string* error);
    static bool refuseMalformedArraySizes(const std::string& text, const CgSourceGuardScopes& scopes,
        std::string* error);
    static bool refuseMatrixSwizzleAssignments(const std::string& text, const CgSourceGuardScopes& scopes,
        const CgDeclaredNames& declared, std::string* error);
    static bool refuseStaticsSetFromLocals(const std::string& text, const CgSourceGuardScopes& scopes,
        std::string* error);
    static bool refuseBodyUniformsTakingNames(const std::string& text, const CgSourceGuardScopes& scopes,
        std::string* error);
    // Whether the qualifiers before the type at `type` say `qualifier`.
    static bool saysQualifier(const std::string& text, size_t type, const char* qualifier);
    static size_t matchMatrixType(const std::string& text, size_t at);
};
