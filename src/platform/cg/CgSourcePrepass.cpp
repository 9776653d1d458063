// Cg to HLSL text pre-pass: literal suffixes, texture unit bindings, position
// semantics and uniform entry parameters.
#include "platform/cg/CgSourcePrepass.h"

#include "platform/cg/CgFrontEndMessages.h"
#include "platform/cg/CgLibrary.h"
#include "platform/cg/CgProfileQualifiers.h"
#include "platform/cg/CgSourceGuard.h"
#include "platform/cg/CgSourceGuardScopes.h"
#include "platform/cg/CgStructSize.h"
#include "platform/cg/CgTypeLowering.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>


bool CgSourcePrepass::readAsFrontEnd(const std::string& source, bool vertexStage, std::string* text, std::string* error)
{
    *text = source;
    // Before the preprocessor, which would read "0.5x" as a number and a name
    // (it drops the comments too).
    dropLiteralSuffixes(text);
    if (!expandDirectives(text, vertexStage, error))
        return false;
    blankStrings(text);
    return true;
}

bool CgSourcePrepass::run(const std::string& source, const std::string& entry, bool vertexStage,
    std::string* output, std::map<std::string, int>* textureUnits, std::string* error,
    std::set<std::string>* shadowSamplers, CgIdentifierMap* names, CgThinMatrices::Shapes* thinMatrices,
    std::set<std::string>* rectSamplers, const std::string& profile)
{
    // The guards and the rewrites below read the program as the front end
    // will: macros expanded, the code of false conditions left out.
    std::string text;
    if (!readAsFrontEnd(source, vertexStage, &text, error))
        return false;
    if (!CgSourceGuard::checkTokens(source, text, error) || !CgStructSize::check(text, error)
        || !CgSourceGuard::checkSource(text, error))
        return false;
    CgProfileQualifiers::resolve(&text, profile);
    if (!refuseMismatchedLookups(text, error) || !CgLibrary::refuseSamplerTypes(text, error)
        || !refuseDeepStructs(text, error)
        || !refuseIntegerMatrices(text, error))
        return false;
    CgIdentifierMap ownNames;
    if (!names)
        names = &ownNames;
    names->renameReserved(&text);
    // An entry function may have a name the front end reserves too.
    const std::string frontEndEntry = names->frontEndName(entry);
    if (!CgTypeLowering::run(&text, thinMatrices, error))
        return false;
    makeOneComponentVectorsScalar(&text);
    takeTextureUnits(&text, textureUnits);
    takeShadowSamplers(&text, shadowSamplers);
    takeRectSamplers(&text, rectSamplers);
    renameSemantics(&text, vertexStage);
    if (!hoistUniformParameters(&text, frontEndEntry, error, names) || !CgSourceGuard::checkGlobals(text, error))
        return false;
    makeBoolUniformsFloat(&text);
    dropMemberUniformKeywords(&text);
    splitMatrixSwizzleReads(&text);
    foldLiteralRemainders(&text);
    keepRemaindersFromFolding(&text);
    // Every lookup, and every function of the library that the preamble
    // defines, is called through the preamble's own function.
    std::set<std::string> words;
    for (size_t at = 0; at < text.size();) {
        if (!isWordStart(text, at)) {
            ++at;
            continue;
        }
        const size_t end = wordEnd(text, at);
        words.insert(text.substr(at, end - at));
        at = end;
    }
    for (const std::string& name : CgLibrary::wrappedNames()) {
        size_t ignored = std::string::npos;
        if (words.count(name) && !definesFunction(text, name.c_str(), &ignored))
            renameCalls(&text, name.c_str(), CgLibrary::frontEndName(name).c_str());
    }
    size_t globalCall = std::string::npos;
    if (!definesFunction(text, "lit", &globalCall)) {
        // The front end takes a call in a global's initialiser for
        // recursion, and faults on this one.
        if (globalCall != std::string::npos) {
            *error = compileError(text, globalCall,
                "lit in the initialiser of a global is not supported (compute it in a function)");
            return false;
        }
        renameCalls(&text, "lit", "cgLit");
    }
    *output = text;
    return true;
}

int CgSourcePrepass::uniformDeclarationLine(const std::string& source, bool vertexStage, const std::string& name)
{
    std::string text;
    std::string error;
    if (name.empty() || !readAsFrontEnd(source, vertexStage, &text, &error))
        return 0;
    const CgSourceGuardScopes scopes(text);
    size_t first = std::string::npos;
    scopes.forEachOf(name, [&](const CgSourceGuardScopes::Declaration& declaration) {
        const bool global = declaration.block < 0 && !declaration.inParentheses;
        if ((global || (declaration.uniform && scopes.isInFunction(declaration))) && declaration.name < first)
            first = declaration.name;
    });
    return first == std::string::npos ? 0 : lineAt(text, first);
}

// SPIR-V lets structs nest 255 deep, and a uniform struct sits in one more
// (the block that holds the uniforms). The validator would refuse a deeper
// one at its type, with no line; here the struct that passes the bound is
// named at its line. Member types are known by name: a struct is defined
// before it is used.
bool CgSourcePrepass::refuseDeepStructs(const std::string& text, std::string* error)
{
    const int kDeepest = 254;
    std::map<std::string, int> depths;
    StructDefinition definition;
    for (size_t from = 0; findStructDefinition(text, from, definition); from = definition.end) {
        int depth = 1;
        for (size_t at = definition.bodyBegin; at < definition.bodyEnd;) {
            if (!isWordStart(text, at)) {
                ++at;
                continue;
            }
            const size_t end = wordEnd(text, at);
            const auto member = depths.find(text.substr(at, end - at));
            if (member != depths.end())
                depth = std::max(depth, member->second + 1);
            at = end;
        }
        const std::string name = text.substr(definition.nameBegin, definition.nameEnd - definition.nameBegin);
        if (depth > kDeepest) {
            *error = compileError(text, definition.nameBegin, "struct '" + name + "' nests structs "
                + std::to_string(depth) + " deep; the profiles take " + std::to_string(kDeepest)
                + " (one more level holds the uniforms)");
            return false;
        }
        depths[name] = depth;
    }
    return true;
}

// SPIR-V has float matrices only, and the validator refused an integer one
// with no line. Unlike a bool matrix, an integer one cannot become a float
// one unseen (its division truncates), so it is refused where it is written;
// one of one row or one column becomes an integer vector (CgThinMatrices).
bool CgSourcePrepass::refuseIntegerMatrices(const std::string& text, std::string* error)
{
    for (size_t at = 0; at < text.size();) {
        if (!isWordStart(text, at)) {
            ++at;
            continue;
        }
        const size_t end = wordEnd(text, at);
        const std::string word = text.substr(at, end - at);
        const size_t base = word.compare(0, 4, "uint") == 0 ? 4 : word.compare(0, 3, "int") == 0 ? 3 : 0;
        const bool shaped = base != 0 && word.size() == base + 3 && word[base] >= '1' && word[base] <= '4'
            && word[base + 1] == 'x' && word[base + 2] >= '1' && word[base + 2] <= '4';
        bool templated = false;
        if (word == "matrix") {
            const size_t open = skipSpaces(text, end);
            if (open < text.size() && text[open] == '<') {
                const size_t type = skipSpaces(text, open + 1);
                const std::string element = text.substr(type, wordEnd(text, type) - type);
                templated = element == "int" || element == "uint";
            }
        }
        size_t thinEnd = 0;
        const bool thin = CgThinMatrices::shapeAt(text, at, &thinEnd).rows > 0;
        if ((shaped || templated) && !thin) {
            *error = compileError(text, at, "integer matrices are not supported by the profiles ('" + word
                + "'); use a float matrix");
            return false;
        }
        at = end;
    }
    return true;
}

int CgSourcePrepass::varyingDeclarationLine(const std::string& source, bool vertexStage, const std::string& name)
{
    std::string last = name.substr(0, name.find('['));
    const size_t dot = last.rfind('.');
    if (dot != std::string::npos)
        last = last.substr(dot + 1);
    std::string text;
    std::string error;
    if (last.empty() || !readAsFrontEnd(source, vertexStage, &text, &error))
        return 0;
    const CgSourceGuardScopes scopes(text);
    size_t first = std::string::npos;
    scopes.forEachOf(last, [&](const CgSourceGuardScopes::Declaration& declaration) {
        const bool member = declaration.block >= 0 && !scopes.isLocal(declaration) && !scopes.isInFunction(declaration);
        if ((member || declaration.inParentheses) && declaration.name < first)
            first = declaration.name;
    });
    return first == std::string::npos ? 0 : lineAt(text, first);
}

namespace {

// A number as Cg computes it in a constant expression: an int, or a float
// (single precision).
struct LiteralValue {
    bool isFloat = false;
    long long integer = 0;
    float real = 0;
    float asFloat() const { return isFloat ? real : static_cast<float>(integer); }
};

// Reads a numeric literal (an optional sign included) at `at`; the end in
// `end`. Hexadecimal and suffixed literals other than f and h are left
// alone.
// "(int)", "(float)" and their kin before a number: the type it is cast to,
// with `*end` after the parenthesis; empty when there is no such cast.
std::string castAt(const std::string& s, size_t at, size_t* end)
{
    if (at >= s.size() || s[at] != '(')
        return std::string();
    const size_t word = CgTextUtil::skipSpaces(s, at + 1);
    const size_t wordStop = CgTextUtil::wordEnd(s, word);
    const std::string type = s.substr(word, wordStop - word);
    const size_t close = CgTextUtil::skipSpaces(s, wordStop);
    if (close >= s.size() || s[close] != ')'
        || (type != "int" && type != "uint" && type != "float" && type != "half" && type != "double" && type != "fixed"))
        return std::string();
    *end = CgTextUtil::skipSpaces(s, close + 1);
    return type;
}

bool readNumber(const std::string& s, size_t at, bool signAllowed, LiteralValue* value, size_t* end);

// A numeric literal, an optional sign and an optional cast included.
bool readLiteral(const std::string& s, size_t at, bool signAllowed, LiteralValue* value, size_t* end)
{
    size_t after = 0;
    const std::string cast = castAt(s, at, &after);
    if (cast.empty())
        return readNumber(s, at, signAllowed, value, end);
    if (!readNumber(s, after, true, value, end))
        return false;
    if (cast == "int" || cast == "uint") {
        if (cast == "uint" && value->asFloat() < 0)
            return false;
        const long long whole = value->isFloat ? static_cast<long long>(value->real) : value->integer;
        value->isFloat = false;
        value->integer = whole;
    } else {
        value->real = value->asFloat();
        value->isFloat = true;
    }
    return true;
}

bool readNumber(const std::string& s, size_t at, bool signAllowed, LiteralValue* value, size_t* end)
{
    size_t i = at;
    bool negative = false;
    if (signAllowed && i < s.size() && (s[i] == '-' || s[i] == '+')) {
        negative = s[i] == '-';
        i = CgTextUtil::skipSpaces(s, i + 1);
    }
    const size_t start = i;
    bool isFloat = false;
    while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '.')) {
        isFloat = isFloat || s[i] == '.';
        ++i;
    }
    if (i == start || (i == start + 1 && s[start] == '.'))
        return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        size_t k = i + 1;
        if (k < s.size() && (s[k] == '+' || s[k] == '-'))
            ++k;
        if (k >= s.size() || !std::isdigit(static_cast<unsigned char>(s[k])))
            return false;
        while (k < s.size() && std::isdigit(static_cast<unsigned char>(s[k])))
            ++k;
        i = k;
        isFloat = true;
    }
    const std::string digits = s.substr(start, i - start);
    if (i < s.size() && (s[i] == 'f' || s[i] == 'F' || s[i] == 'h' || s[i] == 'H')) {
        isFloat = true;
        ++i;
    }
    if (i < s.size() && (CgTextUtil::isIdentChar(s[i]) || s[i] == '.'))
        return false;
    if (!isFloat && (digits.size() > 1 && digits[0] == '0'))
        return false; // octal
    value->isFloat = isFloat;
    if (isFloat) {
        value->real = std::strtof(digits.c_str(), nullptr);
        if (negative)
            value->real = -value->real;
    } else {
        if (digits.size() > 9)
            return false;
        value->integer = std::atoll(digits.c_str()) * (negative ? -1 : 1);
    }
    *end = i;
    return true;
}

bool applyMultiplicative(char op, const LiteralValue& a, const LiteralValue& b, LiteralValue* out)
{
    if (!a.isFloat && !b.isFloat) {
        if (b.integer == 0)
            return false;
        out->isFloat = false;
        out->integer = op == '*' ? a.integer * b.integer : op == '/' ? a.integer / b.integer : a.integer % b.integer;
        return true;
    }
    const float x = a.asFloat();
    const float y = b.asFloat();
    out->isFloat = true;
    if (op == '*')
        out->real = x * y;
    else if (op == '/')
        out->real = x / y;
    else if (y == 0)
        return false;
    else
        out->real = std::fmod(x, y); // C's rest: the dividend's sign
    return std::isfinite(out->real);
}

std::string literalText(const LiteralValue& value)
{
    if (!value.isFloat)
        return std::to_string(value.integer);
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.9g", static_cast<double>(value.real));
    std::string text = buffer;
    if (text.find_first_of(".e") == std::string::npos)
        text += ".0";
    return "(" + text + ")";
}

} // namespace

// A `%` between numeric literals (a chain of them joined by *, / and %, at
// least one a float) is computed here, as Cg does, and written as its value:
// the front end folds a float `%` of constants to the dividend, and where
// the language wants a constant (a default argument, a global's
// initialiser) nothing later could compute it. The chain must stand alone
// at its precedence level: nothing multiplicative, no member, index or
// call on either side.
void CgSourcePrepass::foldLiteralRemainders(std::string* text)
{
    std::string& s = *text;
    if (s.find('%') == std::string::npos)
        return;
    std::string out;
    size_t copied = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        size_t castEnd = 0;
        const bool startsNumber = std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+'
            || (c == '.' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])))
            || !castAt(s, i, &castEnd).empty();
        if (!startsNumber || (i > 0 && (isIdentChar(s[i - 1]) || s[i - 1] == '.')))
            continue;
        // What stands before: an operand or an operator that binds as tight.
        size_t before = i;
        while (before > 0 && isSpaceChar(s[before - 1]))
            --before;
        const char previous = before > 0 ? s[before - 1] : ';';
        // A cast ("(int)8.7 % 4.5") binds tighter than the rest.
        if (previous == '*' || previous == '/' || previous == '%' || previous == '!' || previous == '~'
            || previous == '.' || ((previous == ')' || previous == ']') && c != '-' && c != '+'))
            continue;
        const bool operandBefore = isIdentChar(previous) || previous == ')' || previous == ']';
        if ((previous == '-' || previous == '+') && c != '-' && c != '+') {
            // A sign before the number: binary, or the number's own, which
            // was read (or refused) from the sign.
            size_t sign = before - 1;
            while (sign > 0 && isSpaceChar(s[sign - 1]))
                --sign;
            const char beforeSign = sign > 0 ? s[sign - 1] : ';';
            // After ')' the sign may follow a cast, which binds tighter.
            if (!isIdentChar(beforeSign))
                continue;
        }
        if ((c == '-' || c == '+') && operandBefore)
            continue; // a binary sign
        if ((c == '-' || c == '+') && before > 1 && s[before - 1] == s[before - 2])
            continue; // "--" or "++"
        LiteralValue value;
        size_t end = 0;
        if (!readLiteral(s, i, true, &value, &end))
            continue;
        bool remainder = false;
        bool anyFloat = value.isFloat;
        bool ok = true;
        size_t chainEnd = end;
        for (;;) {
            const size_t op = skipSpaces(s, chainEnd);
            if (op >= s.size() || (s[op] != '*' && s[op] != '/' && s[op] != '%') || (op + 1 < s.size() && s[op + 1] == '='))
                break;
            LiteralValue next;
            size_t nextEnd = 0;
            if (!readLiteral(s, skipSpaces(s, op + 1), true, &next, &nextEnd)) {
                ok = false;
                break;
            }
            anyFloat = anyFloat || next.isFloat;
            remainder = remainder || s[op] == '%';
            LiteralValue result;
            if (!applyMultiplicative(s[op], value, next, &result)) {
                ok = false;
                break;
            }
            value = result;
            chainEnd = nextEnd;
        }
        const size_t after = skipSpaces(s, chainEnd);
        if (after < s.size() && (s[after] == '.' || s[after] == '[' || s[after] == '(' || isIdentChar(s[after])))
            ok = false;
        if (!ok || !remainder || !anyFloat || s.substr(i, chainEnd - i).find('\n') != std::string::npos) {
            i = chainEnd - 1;
            continue;
        }
        out.append(s, copied, i - copied);
        std::string folded = literalText(value);
        // Padded to the text it stands for where that is longer, so that
        // later columns stay.
        if (folded.size() < chainEnd - i)
            folded += std::string(chainEnd - i - folded.size(), ' ');
        out += folded;
        copied = chainEnd;
        i = chainEnd - 1;
    }
    if (copied == 0)
        return;
    out.append(s, copied, std::string::npos);
    s.swap(out);
}

// The front end folds a float `%` of two constants to the dividend
// (-5.5 % 2.0 to -5.5). Inside bodies and in the initialisers of global
// constants (static, const or both) every `x % y` becomes
// `x * cgRemainderOne % y`: the same multiplicative chain, so the same
// operands and the left operand's own type (an int times an int stays an
// int), but no longer a constant to the front end. The optimiser folds the
// multiplication by one away and computes the remainder as Cg does.
// Where the language needs a constant integer (array sizes and indices,
// case labels, the initialiser of an integer constant) nothing changes:
// the front end folds an integer `%` rightly.
void CgSourcePrepass::keepRemaindersFromFolding(std::string* text)
{
    std::string& s = *text;
    if (s.find('%') == std::string::npos)
        return;
    std::string rewritten;
    rewritten.reserve(s.size() + 64);
    int depth = 0;
    int brackets = 0;
    size_t statement = 0;
    bool initialiser = false;
    // Read once per statement, at its first `%`.
    enum { UNREAD, CONSTANT, OTHER } kind = UNREAD;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '{' || c == '}' || c == ';') {
            depth += c == '{' ? 1 : c == '}' ? -1 : 0;
            brackets = 0;
            statement = i + 1;
            initialiser = false;
            kind = UNREAD;
        } else if (c == '[') {
            ++brackets;
        } else if (c == ']') {
            brackets = std::max(0, brackets - 1);
        } else if (c == '=') {
            initialiser = true;
        } else if (c == '%' && (depth > 0 || initialiser) && brackets == 0 && (i + 1 >= s.size() || s[i + 1] != '=')) {
            if (kind == UNREAD)
                kind = needsConstantInteger(s, statement) || (depth <= 0 && !isGlobalConstant(s, statement))
                    ? CONSTANT
                    : OTHER;
            if (kind == OTHER)
                rewritten += " * cgRemainderOne ";
        }
        rewritten += c;
    }
    s.swap(rewritten);
}

// Whether the global statement starting at `at` declares a constant of
// the program ("static", "const" or both before its type), whose value the
// program computes, rather than a uniform, whose initial value is the
// application's to set.
bool CgSourcePrepass::isGlobalConstant(const std::string& text, size_t at)
{
    bool constant = false;
    for (;;) {
        at = skipSpaces(text, at);
        if (at < text.size() && text[at] == '#') {
            // A directive the preprocessor kept (#line, #pragma).
            at = text.find('\n', at);
            if (at == std::string::npos)
                return false;
            continue;
        }
        const size_t end = wordEnd(text, at);
        const std::string word = text.substr(at, end - at);
        if (word == "uniform" || word == "extern")
            return false;
        if (word == "static" || word == "const")
            constant = true;
        else if (word != "volatile" && word != "row_major" && word != "column_major" && word != "precise")
            return constant;
        at = end;
    }
}

// Whether the statement starting at `at` is a case label or declares an
// integer constant.
bool CgSourcePrepass::needsConstantInteger(const std::string& text, size_t at)
{
    bool constant = false;
    for (;;) {
        at = skipSpaces(text, at);
        const size_t end = wordEnd(text, at);
        if (end == at)
            return false;
        const std::string word = text.substr(at, end - at);
        if (word == "case")
            return true;
        if (word == "const") {
            constant = true;
        } else if (word != "static") {
            const std::string base = word.compare(0, 4, "uint") == 0 ? "uint" : word.substr(0, 3);
            return constant && (base == "int" || base == "uint")
                && (end - at == base.size() || std::isdigit(static_cast<unsigned char>(word[base.size()])));
        }
        at = end;
    }
}

// A lookup of one kind on a sampler of another (texCUBE of a sampler2D) is
// refused at its line: the front end would take the sampler's own kind and
// sample it with the wrong coordinates. The sampler is known by the last
// name of the lookup's first argument ("In.maps[1]" is "maps"), where the
// program declares that name as one sampler type only.
bool CgSourcePrepass::refuseMismatchedLookups(const std::string& text, std::string* error)
{
    static const char* const kinds[][2] = {{"tex1D", "sampler1D"}, {"tex2D", "sampler2D"}, {"tex3D", "sampler3D"},
        {"texCUBE", "samplerCUBE"}, {"texRECT", "samplerRECT"}};
    static const char* const suffixes[] = {"", "proj", "bias", "lod", "grad"};
    std::map<std::string, std::set<std::string>> declared;
    bool lookups = false;
    for (size_t at = 0; at < text.size();) {
        if (!isWordStart(text, at)) {
            ++at;
            continue;
        }
        const size_t end = wordEnd(text, at);
        const std::string word = text.substr(at, end - at);
        lookups = lookups || word.compare(0, 3, "tex") == 0;
        if (isSamplerTypeName(word) && word != "sampler") {
            const std::string kind = word == "sampler2DShadow" ? "sampler2D" : word;
            // Every declarator of the declaration: "a, b[2] : TEXUNIT1, c"
            // (in a parameter list a type follows the comma, then a name).
            for (size_t next = skipSpaces(text, end), first = next;;) {
                const size_t nameEnd = wordEnd(text, next);
                if (nameEnd == next
                    || (next != first && isIdentStart(text[std::min(text.size() - 1, skipSpaces(text, nameEnd))])))
                    break;
                declared[text.substr(next, nameEnd - next)].insert(kind);
                next = skipSpaces(text, nameEnd);
                while (next < text.size() && text[next] == '[') {
                    const size_t close = matchingClose(text, next);
                    if (close == std::string::npos)
                        break;
                    next = skipSpaces(text, close + 1);
                }
                if (next < text.size() && text[next] == ':')
                    next = skipSpaces(text, wordEnd(text, skipSpaces(text, next + 1)));
                if (next >= text.size() || text[next] != ',')
                    break;
                next = skipSpaces(text, next + 1);
            }
        }
        at = end;
    }
    if (!lookups || declared.empty())
        return true;
    for (size_t at = findWordStart(text, "tex", 0); at != std::string::npos;) {
        const size_t end = wordEnd(text, at);
        const std::string word = text.substr(at, end - at);
        const char* wanted = nullptr;
        for (const auto& kind : kinds)
            for (const char* suffix : suffixes)
                if (word == std::string(kind[0]) + suffix)
                    wanted = kind[1];
        size_t open = skipSpaces(text, end);
        if (wanted && open < text.size() && text[open] == '(') {
            // The last name of the first argument, outside its subscripts.
            std::string name;
            size_t i = skipSpaces(text, open + 1);
            while (i < text.size()) {
                if (isIdentStart(text[i])) {
                    const size_t nameEnd = wordEnd(text, i);
                    name = text.substr(i, nameEnd - i);
                    i = nameEnd;
                } else if (text[i] == '[') {
                    const size_t close = matchingClose(text, i);
                    if (close == std::string::npos)
                        break;
                    i = close + 1;
                } else if (text[i] == '.' || isSpaceChar(text[i])) {
                    ++i;
                } else {
                    break;
                }
            }
            const auto found = declared.find(name);
            if (i < text.size() && text[i] == ',' && found != declared.end() && found->second.size() == 1
                && *found->second.begin() != wanted) {
                *error = compileError(text, at,
                    "the texture lookup does not match its sampler's type (" + word + " of '" + name + "', a "
                        + *found->second.begin() + ")");
                return false;
            }
        }
        at = findWordStart(text, "tex", end);
    }
    return true;
}

// "\b<from>(\s*\()" becomes "<to>$1".
void CgSourcePrepass::renameCalls(std::string* text, const char* from, const char* to)
{
    const size_t length = std::strlen(from);
    std::string renamed;
    size_t last = 0;
    for (size_t at = findWordStart(*text, from, 0); at != std::string::npos; at = findWordStart(*text, from, at + 1)) {
        size_t i = at + length;
        while (i < text->size() && isSpaceChar((*text)[i]))
            ++i;
        if (i >= text->size() || (*text)[i] != '(')
            continue;
        renamed.append(*text, last, at - last);
        renamed += to;
        last = at + length;
    }
    if (last != 0) {
        renamed.append(*text, last, std::string::npos);
        text->swap(renamed);
    }
}

// Whether `name(` appears outside every body after a word (its return
// type): a definition or declaration of a function of that name. The first
// `name(` outside bodies after anything else (a call in a global's
// initialiser) is put in `globalCall`.
bool CgSourcePrepass::definesFunction(const std::string& text, const char* name, size_t* globalCall)
{
    const size_t length = std::strlen(name);
    size_t scanned = 0;
    int depth = 0;
    for (size_t at = findWordStart(text, name, 0); at != std::string::npos; at = findWordStart(text, name, at + 1)) {
        const size_t i = skipSpaces(text, at + length);
        if (i >= text.size() || text[i] != '(')
            continue;
        for (; scanned < at; ++scanned)
            depth += text[scanned] == '{' ? 1 : text[scanned] == '}' ? -1 : 0;
        // A definition or declaration has its return type before the name;
        // a call in a global's initialiser has an operator or a bracket.
        size_t before = at;
        while (before > 0 && isSpaceChar(text[before - 1]))
            --before;
        if (depth <= 0 && before > 0 && isIdentChar(text[before - 1]))
            return true;
        if (depth <= 0 && *globalCall == std::string::npos)
            *globalCall = at;
    }
    return false;
}

// glslang's own preprocessor, as the front end runs it: its output keeps each
// line where it was (or says "#line N"), so listing lines stay those of the
// source. A program longer than kMaxExpandedSize once expanded is refused
// before any scan reads it.
bool CgSourcePrepass::expandDirectives(std::string* text, bool vertexStage, std::string* error)
{
    static std::once_flag once;
    std::call_once(once, [] { glslang::InitializeProcess(); });
    const EShLanguage stage = vertexStage ? EShLangVertex : EShLangFragment;
    glslang::TShader shader(stage);
    const char* source = text->c_str();
    const int length = static_cast<int>(text->size());
    const char* name = "";
    shader.setStringsWithLengthsAndNames(&source, &length, &name, 1);
    shader.setEnvInput(glslang::EShSourceHlsl, stage, glslang::EShClientVulkan, 100);
    shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
    const EShMessages messages = static_cast<EShMessages>(
        EShMsgReadHlsl | EShMsgSpvRules | EShMsgVulkanRules | EShMsgHlslDX9Compatible);
    glslang::TShader::ForbidIncluder includer;
    std::string expanded;
    if (!shader.preprocess(GetDefaultResources(), 100, ENoProfile, false, false, messages, &expanded, includer)) {
        // An open conditional is named where it opens, not where the text
        // ends.
        const std::string log = shader.getInfoLog();
        const std::string open =
            log.find("missing #endif") != std::string::npos ? CgFrontEndMessages::unclosedConditionals(*text) : "";
        *error = CgFrontEndMessages::rewrite(open.empty() ? log : open);
        while (!error->empty() && error->back() == '\n')
            error->pop_back();
        if (error->empty())
            *error = "(0) : error: the preprocessor refused the program";
        return false;
    }
    if (expanded.size() > kMaxExpandedSize) {
        *error = "(0) : error: the program is " + std::to_string(expanded.size())
            + " bytes long once its macros are expanded, more than the " + std::to_string(kMaxExpandedSize)
            + " a program may be";
        return false;
    }
    joinMemberDots(&expanded);
    text->swap(expanded);
    return true;
}

// The preprocessor writes a blank between most tokens ("k . x ++"): a
// member's dot is joined to its two sides again, as programs write it and
// the scans read it.
void CgSourcePrepass::joinMemberDots(std::string* text)
{
    std::string& s = *text;
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '.') {
            out += s[i];
            continue;
        }
        size_t before = out.size();
        while (before > 0 && (out[before - 1] == ' ' || out[before - 1] == '\t'))
            --before;
        size_t after = i + 1;
        while (after < s.size() && (s[after] == ' ' || s[after] == '\t'))
            ++after;
        const bool member = before > 0 && (isIdentChar(out[before - 1]) || out[before - 1] == ')' || out[before - 1] == ']')
            && after < s.size() && isIdentStart(s[after]);
        if (!member) {
            out += '.';
            continue;
        }
        out.resize(before);
        out += '.';
        i = after - 1;
    }
    s.swap(out);
}

// String literals only appear in annotations once the preprocessor has run,
// and nothing reads those: their characters become blanks (the quotes stay),
// so that no scan takes a bracket or a quote inside one for code.
void CgSourcePrepass::blankStrings(std::string* text)
{
    std::string& s = *text;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '"')
            continue;
        for (++i; i < s.size() && s[i] != '"' && s[i] != '\n'; ++i) {
            if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] != '\n')
                s[i++] = ' ';
            s[i] = ' ';
        }
    }
}

// Cg writes fixed-point literals as 0.5x; HLSL knows only the value.
void CgSourcePrepass::dropLiteralSuffixes(std::string* text)
{
    std::string& s = *text;
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        bool numberStart = (std::isdigit(static_cast<unsigned char>(s[i]))
                               || (s[i] == '.' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1]))))
            && (i == 0 || !isIdentChar(s[i - 1]));
        if (!numberStart) {
            out += s[i++];
            continue;
        }
        if (s[i] == '0' && i + 1 < s.size() && (s[i + 1] == 'x' || s[i + 1] == 'X')
            && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            // A hexadecimal integer.
            size_t j = i + 2;
            while (j < s.size() && isIdentChar(s[j]))
                ++j;
            out.append(s, i, j - i);
            i = j;
            continue;
        }
        size_t j = i;
        while (j < s.size() && (std::isdigit(static_cast<unsigned char>(s[j])) || s[j] == '.'))
            ++j;
        if (j < s.size() && (s[j] == 'e' || s[j] == 'E')) {
            size_t k = j + 1;
            if (k < s.size() && (s[k] == '+' || s[k] == '-'))
                ++k;
            if (k < s.size() && std::isdigit(static_cast<unsigned char>(s[k]))) {
                j = k;
                while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j])))
                    ++j;
            }
        }
        out.append(s, i, j - i);
        i = j;
        if (i < s.size() && (s[i] == 'x' || s[i] == 'X') && (i + 1 >= s.size() || !isIdentChar(s[i + 1])))
            ++i;
    }
    s.swap(out);
}

// `sampler2D map : TEXUNIT3` fixes the sampler's unit; HLSL would read the
// semantic as a varying's, so it is taken out and kept for the back end.
void CgSourcePrepass::takeTextureUnits(std::string* text, std::map<std::string, int>* textureUnits)
{
    std::string& s = *text;
    size_t pos = 0;
    while ((pos = s.find("TEXUNIT", pos)) != std::string::npos) {
        size_t end = pos + 7;
        if ((pos > 0 && isIdentChar(s[pos - 1])) || end >= s.size()
            || !std::isdigit(static_cast<unsigned char>(s[end]))) {
            pos = end;
            continue;
        }
        while (end < s.size() && std::isdigit(static_cast<unsigned char>(s[end])))
            ++end;
        if (end < s.size() && isIdentChar(s[end])) {
            pos = end;
            continue;
        }
        int unit = std::atoi(s.c_str() + pos + 7);
        size_t colon = pos;
        while (colon > 0 && (s[colon - 1] == ' ' || s[colon - 1] == '\t'))
            --colon;
        if (colon == 0 || s[colon - 1] != ':') {
            pos = end;
            continue;
        }
        --colon;
        size_t nameEnd = colon;
        while (nameEnd > 0 && std::isspace(static_cast<unsigned char>(s[nameEnd - 1])))
            --nameEnd;
        // An array's binding is its first element's: the sizes are skipped.
        while (nameEnd > 0 && s[nameEnd - 1] == ']') {
            const size_t open = s.rfind('[', nameEnd - 1);
            if (open == std::string::npos)
                break;
            nameEnd = open;
            while (nameEnd > 0 && std::isspace(static_cast<unsigned char>(s[nameEnd - 1])))
                --nameEnd;
        }
        size_t nameStart = nameEnd;
        while (nameStart > 0 && isIdentChar(s[nameStart - 1]))
            --nameStart;
        if (nameStart < nameEnd && textureUnits)
            (*textureUnits)[s.substr(nameStart, nameEnd - nameStart)] = unit;
        s.replace(colon, end - colon, std::string(end - colon, ' '));
        pos = end;
    }
}

// `sampler2DShadow name` becomes `sampler3D name` (padded, so columns stay)
// and the name is kept: the back end samples it through a shadow target. As
// a 3D sampler its projective lookup keeps all of (s, t, r, q), where a 2D
// one would lose the compare value r.
void CgSourcePrepass::takeShadowSamplers(std::string* text, std::set<std::string>* shadowSamplers)
{
    static const std::string keyword = "sampler2DShadow";
    std::string& s = *text;
    size_t pos = 0;
    while ((pos = s.find(keyword, pos)) != std::string::npos) {
        size_t end = pos + keyword.size();
        if ((pos > 0 && isIdentChar(s[pos - 1])) || (end < s.size() && isIdentChar(s[end]))) {
            pos = end;
            continue;
        }
        s.replace(pos, keyword.size(), "sampler3D      ");
        size_t nameStart = end;
        while (nameStart < s.size() && std::isspace(static_cast<unsigned char>(s[nameStart])))
            ++nameStart;
        size_t nameEnd = nameStart;
        while (nameEnd < s.size() && isIdentChar(s[nameEnd]))
            ++nameEnd;
        if (nameEnd > nameStart && shadowSamplers)
            shadowSamplers->insert(s.substr(nameStart, nameEnd - nameStart));
        pos = end;
    }
}

// `samplerRECT name` becomes `sampler2D   name` (padded) and the name is
// kept: the back end looks it up through the RECT target, which takes
// texel coordinates as the program gives them.
void CgSourcePrepass::takeRectSamplers(std::string* text, std::set<std::string>* rectSamplers)
{
    static const std::string keyword = "samplerRECT";
    std::string& s = *text;
    for (size_t pos = findWordStart(s, keyword.c_str(), 0); pos != std::string::npos;
         pos = findWordStart(s, keyword.c_str(), pos + 1)) {
        const size_t end = pos + keyword.size();
        if (end < s.size() && isIdentChar(s[end]))
            continue;
        s.replace(pos, keyword.size(), "sampler2D  ");
        const size_t nameStart = skipSpaces(s, end);
        const size_t nameEnd = wordEnd(s, nameStart);
        if (nameEnd > nameStart && rectSamplers)
            rectSamplers->insert(s.substr(nameStart, nameEnd - nameStart));
    }
}

// POSITION on an output (and WPOS on a fragment input) must reach glslang as
// SV_Position, or it becomes a plain varying. On a vertex input glslang keeps
// it an ordinary attribute with that semantic string.
void CgSourcePrepass::renameSemantics(std::string* text, bool /*vertexStage*/)
{
    std::string& s = *text;
    const char* names[] = {"POSITION", "WPOS", "POSITION0"};
    for (const char* name : names) {
        size_t len = std::strlen(name);
        size_t pos = 0;
        while ((pos = s.find(name, pos)) != std::string::npos) {
            size_t end = pos + len;
            if ((pos > 0 && isIdentChar(s[pos - 1])) || (end < s.size() && isIdentChar(s[end]))) {
                pos = end;
                continue;
            }
            size_t colon = pos;
            while (colon > 0 && std::isspace(static_cast<unsigned char>(s[colon - 1])))
                --colon;
            if (colon == 0 || s[colon - 1] != ':') {
                pos = end;
                continue;
            }
            s.replace(pos, len, "SV_Position");
            pos += 11;
        }
    }
}

// Whether the function body [open, close] assigns to the variable `name`:
// the name (not a member after '.'), its members and subscripts, then an
// assignment operator; or an increment or decrement on either side.
bool CgSourcePrepass::isWrittenIn(const std::string& s, size_t open, size_t close, const std::string& name)
{
    for (size_t at = open; at < close; ++at) {
        if (!isWordStart(s, at))
            continue;
        const size_t end = wordEnd(s, at);
        if (end - at != name.size() || s.compare(at, name.size(), name) != 0) {
            at = end - 1;
            continue;
        }
        size_t before = at;
        while (before > open && isSpaceChar(s[before - 1]))
            --before;
        if (before > open && s[before - 1] == '.') {
            at = end - 1;
            continue;
        }
        if (before >= open + 2 && (s.compare(before - 2, 2, "++") == 0 || s.compare(before - 2, 2, "--") == 0))
            return true;
        size_t i = skipSpaces(s, end);
        while (i < close) {
            if (s[i] == '.') {
                i = skipSpaces(s, wordEnd(s, skipSpaces(s, i + 1)));
            } else if (s[i] == '[') {
                const size_t bracket = matchingClose(s, i);
                if (bracket == std::string::npos || bracket >= close)
                    break;
                i = skipSpaces(s, bracket + 1);
            } else
                break;
        }
        if (i + 1 < close) {
            const char c = s[i];
            const char next = s[i + 1];
            if (c == '=' && next != '=')
                return true;
            if ((c == '+' || c == '-') && next == c)
                return true;
            if (std::string("+-*/%&|^").find(c) != std::string::npos && next == '=')
                return true;
            if ((c == '<' || c == '>') && next == c && i + 2 < close && s[i + 2] == '=')
                return true;
        }
        at = end - 1;
    }
    return false;
}

// A uniform parameter is the entry's own copy in Cg, which it may change;
// the front end takes the global it becomes as read-only. A written one is
// read through a local of the layer's own name, made from the uniform where
// the body opens (on that line, so later lines keep their numbers).
void CgSourcePrepass::copyWrittenParameters(std::string* text, size_t bodyOpen,
    const std::vector<UniformParameter>& parameters, CgIdentifierMap* names)
{
    std::string& s = *text;
    const size_t bodyClose = matchingClose(s, bodyOpen);
    if (bodyClose == std::string::npos)
        return;
    std::string copies;
    std::map<std::string, std::string> renamed;
    for (const UniformParameter& parameter : parameters) {
        if (!isWrittenIn(s, bodyOpen, bodyClose, parameter.name))
            continue;
        const std::string local = names->addAlias(parameter.name, s);
        renamed[parameter.name] = local;
        copies += " " + parameter.type + " " + local + parameter.sizes + " = " + parameter.name + ";";
    }
    if (renamed.empty())
        return;
    std::string body;
    body.reserve(bodyClose - bodyOpen + copies.size() + 16);
    for (size_t at = bodyOpen + 1; at < bodyClose;) {
        if (!isWordStart(s, at)) {
            body += s[at++];
            continue;
        }
        const size_t end = wordEnd(s, at);
        size_t before = at;
        while (before > bodyOpen && isSpaceChar(s[before - 1]))
            --before;
        const auto found = renamed.find(s.substr(at, end - at));
        if (found != renamed.end() && s[before - 1] != '.')
            body += found->second;
        else
            body.append(s, at, end - at);
        at = end;
    }
    s.replace(bodyOpen + 1, bodyClose - bodyOpen - 1, copies + body);
}

// Uniform entry parameters (and samplers, which Cg treats as uniform even
// without the keyword) become globals placed just before the entry function:
// glslang makes a plain sampler parameter a varying and cannot take a uniform
// struct that holds samplers as a parameter, while as globals both work. The
// names stay the same, so the parameter table reads as Cg's would.
bool CgSourcePrepass::hoistUniformParameters(
    std::string* text, const std::string& entry, std::string* error, CgIdentifierMap* names)
{
    std::string& s = *text;
    size_t pos = 0;
    while (true) {
        pos = s.find(entry, pos);
        if (pos == std::string::npos) {
            *error = "(0) : error: entry function '" + entry + "' not found";
            return false;
        }
        size_t end = pos + entry.size();
        if ((pos > 0 && (isIdentChar(s[pos - 1]) || s[pos - 1] == '.')) || (end < s.size() && isIdentChar(s[end]))) {
            pos = end;
            continue;
        }
        int depth = 0;
        for (size_t i = 0; i < pos; ++i) {
            if (s[i] == '{')
                ++depth;
            else if (s[i] == '}')
                --depth;
        }
        size_t open = end;
        while (open < s.size() && std::isspace(static_cast<unsigned char>(s[open])))
            ++open;
        if (depth != 0 || open >= s.size() || s[open] != '(') {
            pos = end;
            continue;
        }
        int parens = 0;
        size_t close = open;
        for (; close < s.size(); ++close) {
            if (s[close] == '(')
                ++parens;
            else if (s[close] == ')' && --parens == 0)
                break;
        }
        if (close >= s.size()) {
            *error = "(0) : error: unbalanced parentheses after '" + entry + "'";
            return false;
        }
        size_t after = close + 1;
        while (after < s.size() && s[after] != '{' && s[after] != ';')
            ++after;
        if (after >= s.size() || s[after] == ';') {
            pos = close;
            continue;
        }
        // Between the parameters and the body only a semantic may stand:
        // with another head there ("f(float4 p) x f(float) {") the front end
        // takes that one as the entry, unchecked, and faults on it.
        const std::string between = trim(s.substr(close + 1, after - close - 1));
        bool semantic = between.empty();
        if (!semantic && between[0] == ':') {
            const std::string name = trim(between.substr(1));
            semantic = !name.empty() && isIdentStart(name[0])
                && std::all_of(name.begin(), name.end(), [](char c) { return isIdentChar(c); });
        }
        if (!semantic) {
            *error = compileError(s, close, "'" + between
                + "' stands between the parameters and the body of the entry function '" + entry + "'");
            return false;
        }
        // A second definition of the entry (an overload) never compiles
        // here, and the front end faults on one whose parameters were not
        // checked below.
        int level = 0;
        for (size_t at = after; at < s.size(); ++at) {
            if (s[at] == '{' || s[at] == '}') {
                level += s[at] == '{' ? 1 : -1;
                continue;
            }
            const size_t word = at + entry.size();
            if (level != 0 || s.compare(at, entry.size(), entry) != 0 || isIdentChar(s[at - 1]) || s[at - 1] == '.'
                || (word < s.size() && isIdentChar(s[word])))
                continue;
            size_t parameters = word;
            while (parameters < s.size() && isSpaceChar(s[parameters]))
                ++parameters;
            if (parameters >= s.size() || s[parameters] != '(')
                continue;
            const size_t parametersEnd = matchingClose(s, parameters);
            if (parametersEnd == std::string::npos)
                break;
            size_t body = parametersEnd + 1;
            while (body < s.size() && s[body] != '{' && s[body] != ';')
                ++body;
            if (body < s.size() && s[body] == '{') {
                *error = compileError(s, at, "the entry function '" + entry
                    + "' is defined again (first on line " + std::to_string(lineAt(s, pos)) + ")");
                return false;
            }
            at = parametersEnd;
        }

        std::string globals;
        // The parameter list rebuilt: the parameters that stay as written,
        // and the line ends of those that go, so that every later line
        // keeps its number.
        std::string list;
        bool anyKept = false;
        std::vector<UniformParameter> copies;
        auto lineEndsOf = [](const std::string& piece) { return std::string(std::count(piece.begin(), piece.end(), '\n'), '\n'); };
        const std::vector<std::string> parameters = splitTopLevel(s.substr(open + 1, close - open - 1));
        for (const std::string& parameter : parameters) {
            std::string decl = trim(parameter);
            if (decl.empty() || (decl == "void" && parameters.size() == 1)) {
                list += lineEndsOf(parameter);
                continue;
            }
            // glslang's front end faults on an entry parameter without a
            // name when it maps the entry's inputs.
            const std::string declarator = trim(decl.substr(0, decl.find_first_of(":=[")));
            size_t typeWords = 0;
            for (const std::string& word : identifiers(declarator))
                if (word != "in" && word != "out" && word != "inout" && word != "uniform" && word != "const")
                    ++typeWords;
            if (typeWords < 2 || declarator.empty() || !isIdentChar(declarator.back())) {
                *error = compileError(s, open, "a parameter of the entry function '"
                    + entry + "' has no name: '" + decl + "'");
                return false;
            }
            // Only words (and a template's brackets) can become a global of
            // the same meaning; anything else would be rebuilt as another
            // declaration than the one written.
            if (declarator.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_ \t\r\n<>,")
                != std::string::npos) {
                *error = compileError(s, open, "cannot read the parameter '" + decl
                    + "' of the entry function '" + entry + "'");
                return false;
            }
            std::vector<std::string> words = identifiers(decl);
            bool isUniform = false;
            for (const std::string& word : words)
                if (word == "uniform" || isSamplerTypeName(word) || CgTypeLowering::isUniformOnlyStruct(s, word))
                    isUniform = true;
            if (!isUniform) {
                list += (anyKept ? "," : "") + parameter;
                anyKept = true;
                continue;
            }
            list += lineEndsOf(parameter);
            // Semantics and default values do not carry over to a global.
            size_t cut = decl.find_first_of(":=");
            if (cut != std::string::npos)
                decl = trim(decl.substr(0, cut));
            std::string global = "uniform";
            UniformParameter copy;
            const std::vector<std::string> declared = identifiers(decl.substr(0, decl.find('[')));
            for (size_t k = 0; k < declared.size(); ++k) {
                const std::string& word = declared[k];
                if (word == "uniform" || word == "in" || word == "const")
                    continue;
                global += " " + word;
                if (k + 1 < declared.size())
                    copy.type += (copy.type.empty() ? "" : " ") + word;
                else
                    copy.name = word;
            }
            size_t bracket = decl.find('[');
            if (bracket != std::string::npos) {
                global += decl.substr(bracket);
                copy.sizes = decl.substr(bracket);
            }
            globals += global + ";\n";
            if (!copy.type.empty() && !copy.name.empty() && !isSamplerTypeName(copy.type)
                && !CgTypeLowering::isUniformOnlyStruct(s, copy.type))
                copies.push_back(copy);
        }
        if (globals.empty())
            return true;
        copyWrittenParameters(&s, after, copies, names);
        s.replace(open + 1, close - open - 1, list);
        // Before the return type: the identifier in front of the name.
        size_t typeStart = pos;
        while (typeStart > 0 && std::isspace(static_cast<unsigned char>(s[typeStart - 1])))
            --typeStart;
        while (typeStart > 0 && isIdentChar(s[typeStart - 1]))
            --typeStart;
        // ... and before the qualifiers of the function, if any.
        while (true) {
            size_t wordEnd = typeStart;
            while (wordEnd > 0 && std::isspace(static_cast<unsigned char>(s[wordEnd - 1])))
                --wordEnd;
            size_t wordStart = wordEnd;
            while (wordStart > 0 && isIdentChar(s[wordStart - 1]))
                --wordStart;
            std::string word = s.substr(wordStart, wordEnd - wordStart);
            if (word != "inline" && word != "static")
                break;
            typeStart = wordStart;
        }
        // Keep line numbers: the globals share the line of the return type.
        for (char& c : globals)
            if (c == '\n')
                c = ' ';
        s.insert(typeStart, globals);
        return true;
    }
}

// The front end gives a bool uniform no register layout the back end can
// read; as in Cg a bool parameter is set as a float (zero is false).
void CgSourcePrepass::makeBoolUniformsFloat(std::string* text)
{
    // "\buniform(\s+)bool([1-4]?)\b" becomes "uniform$1float$2".
    const std::string& s = *text;
    std::string out;
    size_t last = 0;
    for (size_t at = findWordStart(s, "uniform", 0); at != std::string::npos; at = findWordStart(s, "uniform", at + 1)) {
        size_t i = at + 7;
        while (i < s.size() && isSpaceChar(s[i]))
            ++i;
        if (i == at + 7 || s.compare(i, 4, "bool") != 0)
            continue;
        size_t end = i + 4;
        if (end < s.size() && s[end] >= '1' && s[end] <= '4' && (end + 1 >= s.size() || !isIdentChar(s[end + 1])))
            ++end;
        else if (end < s.size() && isIdentChar(s[end]))
            continue;
        out.append(s, last, i - last);
        out += "float";
        out.append(s, i + 4, end - (i + 4));
        last = end;
        at = end - 1;
    }
    if (last == 0)
        return;
    out.append(s, last, std::string::npos);
    text->swap(out);
}

// Cg lets a struct member say `uniform` (the member of a uniform struct is
// one anyway); HLSL refuses the keyword there, so it is blanked inside struct
// bodies. Runs after the bool uniforms became floats.
void CgSourcePrepass::dropMemberUniformKeywords(std::string* text)
{
    std::string& s = *text;
    StructDefinition definition;
    for (size_t from = 0; findStructDefinition(s, from, definition); from = definition.end) {
        // Whole words "uniform" inside the definition, blanked in place.
        for (size_t at = findWordStart(s, "uniform", definition.begin); at != std::string::npos && at < definition.end;
             at = findWordStart(s, "uniform", at + 7)) {
            if (at + 7 < s.size() && isIdentChar(s[at + 7]))
                continue;
            s.replace(at, 7, 7, ' ');
        }
    }
}




// What the text does not show (a one-component vector from a function or an
// intrinsic, say) must still never reach the front end's mul as a vector:
// float1 and its kin become scalars, which every use of them accepts and
// which is what they are in the SPIR-V anyway.
void CgSourcePrepass::makeOneComponentVectorsScalar(std::string* text)
{
    // "float1" and its kin lose the "1" first; "vector<T, 1>" then becomes T
    // (T may have been one of them).
    std::string out;
    out.reserve(text->size());
    for (size_t i = 0; i < text->size();) {
        if (!isIdentChar((*text)[i])) {
            out += (*text)[i++];
            continue;
        }
        const size_t end = wordEnd(*text, i);
        const bool oneComponent = isWordStart(*text, i)
            && isScalarTypeWith(*text, i, end, 1, [&](size_t at) { return (*text)[at] == '1'; });
        out.append(*text, i, end - i - (oneComponent ? 1 : 0));
        i = end;
    }
    text->swap(out);
    out.clear();
    for (size_t i = 0; i < text->size();) {
        if (!isIdentChar((*text)[i])) {
            out += (*text)[i++];
            continue;
        }
        const size_t end = wordEnd(*text, i);
        std::pair<size_t, size_t> type;
        if (end - i == 6 && text->compare(i, 6, "vector") == 0) {
            const size_t after = matchTemplateArguments(*text, end, "1", &type);
            if (after != std::string::npos) {
                out.append(*text, type.first, type.second - type.first);
                i = after;
                continue;
            }
        }
        out.append(*text, i, end - i);
        i = end;
    }
    text->swap(out);
}

// glslang reads a matrix swizzle of one element but emits an invalid module
// for one of several ("M._m00_m11" as a value). Each such read becomes a
// vector of single-element reads, "float2((M)._m00, (M)._m11)"; the
// matrix expression is written again per element (the optimiser merges the
// copies). Writes ("m._m00_m11 = v") the front end takes as they are; a
// matrix expression that spans lines is left alone, so that the line
// numbers stay, and so is one longer than kLongest characters, which keeps
// the scan linear.
void CgSourcePrepass::splitMatrixSwizzleReads(std::string* text)
{
    const size_t kLongest = 256;
    std::string& s = *text;
    std::string out;
    size_t copied = 0;
    for (size_t dot = s.find("._"); dot != std::string::npos; dot = s.find("._", dot + 1)) {
        const size_t selectorEnd = wordEnd(s, dot + 1);
        const std::string selector = s.substr(dot + 1, selectorEnd - dot - 1);
        const int count = CgSourceGuard::matrixSwizzleSize(selector);
        if (count < 2 || count > 4)
            continue;
        size_t next = skipSpaces(s, selectorEnd);
        if (next < s.size() && s[next] == '=' && (next + 1 >= s.size() || s[next + 1] != '='))
            continue;
        // The postfix expression before the dot: names joined by dots,
        // indices and calls, a parenthesised expression.
        size_t begin = dot;
        const size_t floor = std::max(copied, dot > kLongest ? dot - kLongest : 0);
        for (;;) {
            if (begin > 0 && (s[begin - 1] == ']' || s[begin - 1] == ')')) {
                const char close = s[begin - 1];
                const char open = close == ']' ? '[' : '(';
                int depth = 0;
                size_t at = begin;
                while (at > floor) {
                    --at;
                    if (s[at] == close)
                        ++depth;
                    else if (s[at] == open && --depth == 0)
                        break;
                }
                if (depth != 0)
                    break;
                begin = at;
                continue;
            }
            if (begin > 0 && isIdentChar(s[begin - 1])) {
                while (begin > floor && isIdentChar(s[begin - 1]))
                    --begin;
                if (begin > 0 && s[begin - 1] == '.' && begin - 1 > floor) {
                    --begin;
                    continue;
                }
            }
            break;
        }
        if (begin >= dot || (begin == floor && floor != copied))
            continue;
        const std::string base = s.substr(begin, dot - begin);
        if (base.find('\n') != std::string::npos || !(isIdentChar(base[0]) || base[0] == '('))
            continue;
        std::string vector = "float" + std::to_string(count) + "(";
        for (size_t i = 0; i < selector.size();) {
            size_t j = selector.find('_', i + 1);
            if (j == std::string::npos)
                j = selector.size();
            vector += (i ? ", (" : "(") + base + ")." + selector.substr(i, j - i);
            i = j;
        }
        vector += ")";
        out.append(s, copied, begin - copied);
        out += vector;
        copied = selectorEnd;
        dot = selectorEnd - 1;
    }
    if (copied == 0)
        return;
    out.append(s, copied, std::string::npos);
    s.swap(out);
}
