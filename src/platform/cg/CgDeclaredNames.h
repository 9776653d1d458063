// The names a Cg source declares, by the sign the source guards go by: a
// whole word after another word and blanks ("int i", "uniform float h",
// "#define h"), after a template's arguments ("vector<float, 4> h") or after
// a declaring comma ("float a, h"; a call's commas do not declare), or
// right after a struct's body ("struct L { float4 c; } sun, lights[2];"). Found in
// one pass over the text, so a guard may ask for every name it meets.
#pragma once

#include "platform/cg/CgTextUtil.h"

#include <string>
#include <unordered_set>

class CgDeclaredNames : private CgTextUtil {
public:
    explicit CgDeclaredNames(const std::string& text);

    bool contains(const std::string& name) const { return names_.count(name) != 0; }

private:
    // Whether the word starting at `at` stands where a declared name does;
    // declaringComma: whether the last comma before it declares.
    static bool followsADeclaringWord(const std::string& text, size_t at, bool declaringComma);
    // Whether the word at `at` comes right after the '}' at `structClosed`
    // that closed a struct's body.
    static bool followsAStructBody(const std::string& text, size_t at, size_t structClosed);

    std::unordered_set<std::string> names_;
};
