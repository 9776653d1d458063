// Lowering of Cg-only types and declarations before the front end.
#include "platform/cg/CgTypeLowering.h"

#include "platform/cg/CgInitializerLists.h"
#include "platform/cg/CgMatrixOperators.h"

// Rewrites a shader text in place through a fixed chain of steps, each reading what the one before
// it left. Only the thin matrix step can fail, and the rest then do not run. The two bool steps
// swap the word bool for float in matrix types and in declarations with a semantic, keeping the
// size that follows, and the initialiser lists are regrouped last, on the final type names. The
// struct query at the end is separate: it reads a text and changes nothing.
bool CgTypeLowering::run(std::string* text, CgThinMatrices::Shapes* thinMatrices, std::string* error)
{
    // First, so that a bool4x1 becomes a bool4 and keeps being bool.
    if (!CgThinMatrices::lower(text, thinMatrices, error))
        return false;
    // Before the bool matrices become float ones: the rows compared gather
    // in bool matrices.
    CgMatrixOperators::rewrite(text);
    lowerBoolMatrices(text);
    lowerBoolVaryings(text);
    CgInitializerLists::regroup(text);
    return true;
}

void CgTypeLowering::lowerBoolMatrices(std::string* text)
{
    const std::string& s = *text;
    std::string out;
    size_t copied = 0;
    for (size_t at = findWordStart(s, "bool", 0); at != std::string::npos; at = findWordStart(s, "bool", at + 4)) {
        const size_t end = wordEnd(s, at);
        // Matches names like bool3x4, with both sizes from 1 to 4. The length test comes first, so
        // the characters after it are known to exist.
        const bool shape = end == at + 7 && s[at + 4] >= '1' && s[at + 4] <= '4' && s[at + 5] == 'x' && s[at + 6] >= '1'
            && s[at + 6] <= '4';
        bool templated = false;
        if (end == at + 4) {
            // matrix<bool, N, M>
            size_t before = at;
            while (before > 0 && isSpaceChar(s[before - 1]))
                --before;
            if (before > 0 && s[before - 1] == '<') {
                size_t word = before - 1;
                while (word > 0 && isSpaceChar(s[word - 1]))
                    --word;
                // Needs matrix as a whole word before the '<', so a longer name that ends in it
                // does not count. Testing for word == 6 first avoids reading before the start of
                // the text.
                templated = word >= 6 && s.compare(word - 6, 6, "matrix") == 0 && (word == 6 || !isIdentChar(s[word - 7]));
            }
        }
        if (!shape && !templated)
            continue;
        out.append(s, copied, at - copied);
        out += "float";
        // Copying resumes right after the four letters of bool, so the size or the rest of the
        // template list is kept: bool3x4 becomes float3x4.
        copied = at + 4;
    }
    // A replacement sets this to at least 4, so 0 means that nothing matched and the text can
    // stay.
    if (copied == 0)
        return;
    out.append(s, copied, std::string::npos);
    text->swap(out);
}

void CgTypeLowering::lowerBoolVaryings(std::string* text)
{
    const std::string& s = *text;
    std::string out;
    size_t copied = 0;
    for (size_t at = findWordStart(s, "bool", 0); at != std::string::npos; at = findWordStart(s, "bool", at + 4)) {
        size_t end = wordEnd(s, at);
        // Accepts bool and bool1 to bool4; matrices were dealt with in the step before.
        if (end != at + 4 && !(end == at + 5 && s[at + 4] >= '1' && s[at + 4] <= '4'))
            continue;
        // The declarator: a name, array sizes, then ": SEMANTIC" and the
        // end of the declaration.
        size_t i = skipSpaces(s, end);
        const size_t nameEnd = wordEnd(s, i);
        if (nameEnd == i || !isIdentStart(s[i]))
            continue;
        i = skipSpaces(s, nameEnd);
        while (i < s.size() && s[i] == '[') {
            const size_t close = matchingClose(s, i);
            if (close == std::string::npos)
                break;
            i = skipSpaces(s, close + 1);
        }
        if (i >= s.size() || s[i] != ':')
            continue;
        i = skipSpaces(s, i + 1);
        const size_t semanticEnd = wordEnd(s, i);
        if (semanticEnd == i || !isIdentStart(s[i]))
            continue;
        i = skipSpaces(s, semanticEnd);
        // The semantic must end the declaration. In "bool b : register(b0);" a parenthesis follows
        // the word, so that b stays bool, while "bool2 f : TEXCOORD0;" becomes float2.
        if (i >= s.size() || (s[i] != ';' && s[i] != ',' && s[i] != ')'))
            continue;
        out.append(s, copied, at - copied);
        out += "float";
        copied = at + 4;
    }
    if (copied == 0)
        return;
    out.append(s, copied, std::string::npos);
    text->swap(out);
}

bool CgTypeLowering::isUniformOnlyStruct(const std::string& text, const std::string& typeName)
{
    StructDefinition definition;
    // The first struct of the given name decides; definitions of other names are stepped over.
    for (size_t from = 0; findStructDefinition(text, from, definition); from = definition.end) {
        if (text.compare(definition.nameBegin, definition.nameEnd - definition.nameBegin, typeName) != 0
            || definition.nameEnd - definition.nameBegin != typeName.size())
            continue;
        const std::string body = text.substr(definition.bodyBegin, definition.bodyEnd - definition.bodyBegin);
        // A colon in the body is taken as a semantic, which rules the struct out even if it also
        // holds a sampler.
        if (body.find(':') != std::string::npos)
            return false;
        for (size_t at = 0; at < body.size();) {
            if (!isWordStart(body, at)) {
                ++at;
                continue;
            }
            const size_t end = wordEnd(body, at);
            // One sampler member is enough: a struct of a sampler2D and a float4 without semantics
            // gives true, one of the float4 alone gives false.
            if (isSamplerTypeName(body.substr(at, end - at)))
                return true;
            at = end;
        }
        return false;
    }
    return false;
}
