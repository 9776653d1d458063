// Refuses Cg source that would make glslang's front end fault in this
// process, before the front end reads it: each guard writes a compile error
// with its line, as the front end writes its own.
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

    // A choice "c ? a : b": where its '?' and the ':' that pairs with it
    // stand (npos when none does) and where its second arm ends (a ',' or
    // ';' at its bracket depth, the bracket that closes it, or the text's
    // end).
    struct CgChoice {
        size_t question = 0;
        size_t colon = std::string::npos;
        size_t end = std::string::npos;
    };
    // Every choice of the text, in the order of their '?'.
    static std::vector<CgChoice> findChoices(const std::string& text);

private:
    static bool refuseSamplerStructArguments(const std::string& text, std::string* error);
    static bool refuseRetypedGlobals(const std::string& text, std::string* error);
    static bool refuseUnbalancedBrackets(const std::string& text, std::string* error);
    static bool refuseMalformedArraySizes(const std::string& text, const CgSourceGuardScopes& scopes,
        std::string* error);
    static bool refusePostfixOfUndeclaredNames(const std::string& text, const CgDeclaredNames& declared,
        std::string* error);
    static bool refusePostfixOfUnwritables(const std::string& text, const CgSourceGuardScopes& scopes,
        std::string* error);
    static bool refuseUndeclaredChoiceArms(const std::string& text, const CgDeclaredNames& declared,
        std::string* error);
    static bool refuseMatrixSwizzleAssignments(const std::string& text, const CgSourceGuardScopes& scopes,
        const CgDeclaredNames& declared, std::string* error);
    static bool refuseOneComponentMulArguments(const std::string& text, const CgSourceGuardScopes& scopes,
        std::string* error);
    static bool refuseThinMatrixMulArguments(const std::string& text, const CgSourceGuardScopes& scopes,
        std::string* error);
    static bool refuseArraysRedeclaringNames(const std::string& text, std::string* error);
    static bool refuseStaticsSetFromLocals(const std::string& text, const CgSourceGuardScopes& scopes,
        std::string* error);
    static bool refuseBodyUniformsTakingNames(const std::string& text, const CgSourceGuardScopes& scopes,
        std::string* error);
    // Whether the qualifiers before the type at `type` say `qualifier`.
    static bool saysQualifier(const std::string& text, size_t type, const char* qualifier);
    static size_t matchingOpen(const std::string& text, size_t close);
    static size_t matchMatrixType(const std::string& text, size_t at);
    static void collectDeclarationKinds(const std::string& body, const std::map<std::string, std::string>& structs,
        std::map<std::string, std::set<std::string>>* kinds);
    // The struct bodies of a text and the kinds its names are declared as.
    struct Declarations {
        std::map<std::string, std::string> structs;          // name -> body
        std::map<std::string, std::set<std::string>> kinds; // name -> kinds
    };
    static Declarations readDeclarations(const std::string& text);
    static std::string kindOfChain(const Declarations& declarations, const std::string& chain);
};
