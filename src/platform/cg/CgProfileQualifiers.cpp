// Profile-qualified overloads, resolved on the top-level statements of the
// program before the front end, which knows no such qualifier.
#include "platform/cg/CgProfileQualifiers.h"

#include <set>
#include <vector>

namespace {

struct Definition {
    size_t begin = 0;     // the first word of the statement
    size_t qualifier = 0; // where the profile word stands (when qualified)
    size_t qualifierEnd = 0;
    size_t end = 0;       // one past the body's '}'
    std::string profile;  // empty when unqualified
    std::string name;
    std::string parameterTypes;
};

void blank(std::string* text, size_t begin, size_t end)
{
    for (size_t k = begin; k < end && k < text->size(); ++k)
        if ((*text)[k] != '\n')
            (*text)[k] = ' ';
}

} // namespace

bool CgProfileQualifiers::isProfileName(const std::string& word)
{
    static const std::set<std::string> names = {"arbvp1", "arbfp1", "vp20", "vp30", "vp40", "fp20", "fp30", "fp40",
        "gp4vp", "gp4gp", "gp4fp", "gp5vp", "gp5tcp", "gp5tep", "gp5gp", "gp5fp", "glslv", "glslg", "glslf", "glslc",
        "hlslv", "hlslf", "vs_1_1", "vs_2_0", "vs_2_x", "vs_3_0", "vs_4_0", "vs_5_0", "ps_1_1", "ps_1_2", "ps_1_3",
        "ps_2_0", "ps_2_x", "ps_3_0", "ps_4_0", "ps_5_0", "gs_4_0", "gs_5_0", "hs_5_0", "ds_5_0"};
    return names.count(word) != 0;
}

void CgProfileQualifiers::resolve(std::string* text, const std::string& profile)
{
    std::string& s = *text;
    // The top-level function definitions, read statement by statement:
    // words up to a name and '(', the parameters, an optional ": SEMANTIC",
    // then a body.
    std::vector<Definition> definitions;
    bool anyQualified = false;
    size_t at = 0;
    while (at < s.size()) {
        at = skipSpaces(s, at);
        if (at >= s.size())
            break;
        const char c = s[at];
        if (c == ';') {
            ++at;
            continue;
        }
        if (c == '{' || c == '(' || c == '[') {
            // A block or a group at the top level (a struct's body, an
            // initialiser): skipped whole.
            const size_t close = matchingClose(s, at);
            at = close == std::string::npos ? s.size() : close + 1;
            continue;
        }
        if (!isIdentStart(c)) {
            ++at;
            continue;
        }
        // One statement's head: words (and template brackets) before '('.
        Definition definition;
        definition.begin = at;
        std::vector<std::pair<size_t, size_t>> words;
        size_t i = at;
        while (i < s.size()) {
            i = skipSpaces(s, i);
            if (i < s.size() && isIdentStart(s[i])) {
                const size_t e = wordEnd(s, i);
                words.push_back({i, e});
                i = e;
            } else if (i < s.size() && (s[i] == '<' || s[i] == '>' || s[i] == ',' || isIdentChar(s[i]))) {
                ++i;
            } else
                break;
        }
        if (i >= s.size() || s[i] != '(' || words.size() < 2) {
            // Not a function head: on to the end of this statement.
            while (i < s.size() && s[i] != ';' && s[i] != '{')
                ++i;
            if (i < s.size() && s[i] == '{') {
                const size_t close = matchingClose(s, i);
                i = close == std::string::npos ? s.size() : close + 1;
            }
            at = i;
            continue;
        }
        const size_t open = i;
        const size_t close = matchingClose(s, open);
        if (close == std::string::npos)
            break;
        size_t body = skipSpaces(s, close + 1);
        if (body < s.size() && s[body] == ':')
            body = skipSpaces(s, wordEnd(s, skipSpaces(s, body + 1)));
        if (body >= s.size() || s[body] != '{') {
            at = close + 1;
            continue;
        }
        const size_t bodyEnd = matchingClose(s, body);
        if (bodyEnd == std::string::npos)
            break;
        definition.end = bodyEnd + 1;
        definition.name = s.substr(words.back().first, words.back().second - words.back().first);
        const std::string first = s.substr(words.front().first, words.front().second - words.front().first);
        if (isProfileName(first)) {
            definition.profile = first;
            definition.qualifier = words.front().first;
            definition.qualifierEnd = words.front().second;
            anyQualified = true;
        }
        // The parameters' types: every word of a parameter but its name,
        // its semantic and its default value.
        size_t from = open + 1;
        int depth = 0;
        for (size_t k = open + 1; k <= close; ++k) {
            const char d = s[k];
            if (d == '(' || d == '[')
                ++depth;
            else if ((d == ')' || d == ']') && k != close)
                --depth;
            if (!(k == close || (d == ',' && depth == 0)))
                continue;
            std::string parameter = s.substr(from, k - from);
            parameter = parameter.substr(0, parameter.find_first_of(":="));
            std::vector<std::string> parts;
            for (size_t p = 0; p < parameter.size();) {
                if (!isWordStart(parameter, p)) {
                    ++p;
                    continue;
                }
                const size_t e = wordEnd(parameter, p);
                parts.push_back(parameter.substr(p, e - p));
                p = e;
            }
            if (!parts.empty())
                parts.pop_back();
            for (const std::string& part : parts)
                definition.parameterTypes += part + " ";
            definition.parameterTypes += parameter.find('[') != std::string::npos ? "[]," : ",";
            from = k + 1;
        }
        definitions.push_back(definition);
        at = definition.end;
    }
    if (!anyQualified)
        return;
    for (const Definition& qualified : definitions) {
        if (qualified.profile.empty())
            continue;
        if (qualified.profile != profile) {
            blank(&s, qualified.begin, qualified.end);
            continue;
        }
        blank(&s, qualified.qualifier, qualified.qualifierEnd);
        for (const Definition& other : definitions)
            if (other.profile.empty() && other.name == qualified.name
                && other.parameterTypes == qualified.parameterTypes)
                blank(&s, other.begin, other.end);
    }
}
