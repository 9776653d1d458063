// Guards that refuse, with a compile error and its line, the constructs
// glslang's HLSL front end faults on. Each is a text scan: the front end
// comes as it is, and none of these constructs compiles anyway.
#include "platform/cg/CgSourceGuard.h"

#include "platform/cg/CgDeclaredNames.h"
#include "platform/cg/CgSourceGuardScopes.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

bool CgSourceGuard::checkSource(const std::string& text, std::string* error)
{
    // The brackets first: every later scan may take them as paired.
    if (!refuseUnbalancedBrackets(text, error))
        return false;
    const CgSourceGuardScopes scopes(text);
    const CgDeclaredNames declared(text);
    return refuseMalformedArraySizes(text, scopes, error)
        && refuseMatrixSwizzleAssignments(text, scopes, declared, error)
        && refuseStaticsSetFromLocals(text, scopes, error) && refuseBodyUniformsTakingNames(text, scopes, error);
}

bool CgSourceGuard::checkGlobals(const std::string& text, std::string* error)
{
    return refuseRetypedGlobals(text, error) && refuseSamplerStructArguments(text, error);
}

// A character that starts no token of the language (a control character,
// '`', '@', '$', a byte past ASCII) comes out of the preprocessor as the
// text "<bad token>", which the front end reads as two comparisons of two
// names; inside a constructor's arguments in a choice's arm it faults on
// them. Comments, strings and the code of false conditions hold no tokens,
// so only a character in the code counts. The error names the character
// where the line that says it is found in the source (a macro's may be on
// another line).
bool CgSourceGuard::checkTokens(const std::string& source, const std::string& text, std::string* error)
{
    const size_t bad = text.find("<bad token>");
    if (bad == std::string::npos)
        return true;
    const int line = lineAt(text, bad);
    size_t begin = 0;
    for (int at = 1; at < line && begin != std::string::npos; ++at) {
        begin = source.find('\n', begin);
        begin = begin == std::string::npos ? begin : begin + 1;
    }
    std::string shown = "a character";
    for (size_t at = begin; at < source.size() && source[at] != '\n'; ++at) {
        const unsigned char c = static_cast<unsigned char>(source[at]);
        if (c == '\t' || c == '\r' || (c >= 0x20 && c < 0x7f && c != '`' && c != '@' && c != '$'))
            continue;
        static const char hex[] = "0123456789ABCDEF";
        shown = c >= 0x20 && c < 0x7f ? "the character '" + std::string(1, static_cast<char>(c)) + "'"
                                      : std::string("the byte 0x") + hex[c >> 4] + hex[c & 15];
        break;
    }
    *error = compileError(text, bad, shown + " that starts no token of the language stands in the code");
    return false;
}

// glslang crashes (while copying the argument) when a struct that holds
// samplers, itself or in a member struct, and has an array as one of its own
// members is passed to a function. Such a source is refused with a message;
// with the array inside a struct of its own it compiles. The entry's own
// uniform parameters are globals by now and do not count.
bool CgSourceGuard::refuseSamplerStructArguments(const std::string& text, std::string* error)
{
    struct StructInfo {
        std::vector<std::string> memberTypes;
        bool hasArray = false;
    };
    std::map<std::string, StructInfo> structs;
    StructDefinition definition;
    for (size_t from = 0; findStructDefinition(text, from, definition); from = definition.end) {
        StructInfo info;
        std::string body = text.substr(definition.bodyBegin, definition.bodyEnd - definition.bodyBegin);
        size_t start = 0;
        while (start < body.size()) {
            size_t end = body.find(';', start);
            if (end == std::string::npos)
                end = body.size();
            std::string member = body.substr(start, end - start);
            member = member.substr(0, member.find(':'));
            for (const std::string& word : identifiers(member)) {
                if (word == "uniform" || word == "const" || word == "static" || word == "row_major"
                    || word == "column_major")
                    continue;
                info.memberTypes.push_back(word);
                break;
            }
            if (member.find('[') != std::string::npos)
                info.hasArray = true;
            start = end + 1;
        }
        structs[text.substr(definition.nameBegin, definition.nameEnd - definition.nameBegin)] = info;
    }
    // Each struct type is walked once: a type under way counts as holding no
    // sampler (a struct of its own type never compiles anyway), a finished
    // one keeps its answer. Without the memo a type of four members of its
    // own type is walked 4^depth times.
    enum class Walk { UNDER_WAY, WITHOUT, WITH };
    std::map<std::string, Walk> walked;
    std::function<bool(const std::string&)> holdsSampler = [&](const std::string& type) {
        if (isSamplerTypeName(type))
            return true;
        auto found = structs.find(type);
        if (found == structs.end())
            return false;
        auto seen = walked.find(type);
        if (seen != walked.end())
            return seen->second == Walk::WITH;
        walked[type] = Walk::UNDER_WAY;
        bool holds = false;
        for (const std::string& member : found->second.memberTypes)
            if (holdsSampler(member)) {
                holds = true;
                break;
            }
        walked[type] = holds ? Walk::WITH : Walk::WITHOUT;
        return holds;
    };
    std::set<std::string> refused;
    for (const auto& entry : structs)
        if (entry.second.hasArray && holdsSampler(entry.first))
            refused.insert(entry.first);
    if (refused.empty())
        return true;
    // A parameter of such a type: the type, a name, perhaps an array size,
    // then the end of the parameter. One pass over the words of the text.
    for (size_t at = 0; at < text.size();) {
        if (!isWordStart(text, at)) {
            ++at;
            continue;
        }
        const size_t end = wordEnd(text, at);
        if (!refused.count(text.substr(at, end - at))) {
            at = end;
            continue;
        }
        size_t i = end;
        const size_t nameBegin = skipSpaces(text, i);
        bool matched = nameBegin > i && nameBegin < text.size() && isIdentStart(text[nameBegin]);
        if (matched) {
            i = skipSpaces(text, wordEnd(text, nameBegin));
            if (i < text.size() && text[i] == '[') {
                const size_t close = text.find(']', i);
                matched = close != std::string::npos;
                i = matched ? skipSpaces(text, close + 1) : i;
            }
            matched = matched && i < text.size() && (text[i] == ',' || text[i] == ')');
        }
        if (matched) {
            const std::string type = text.substr(at, end - at);
            *error = compileError(text, at, "struct '" + type
                + "' holds samplers and an array member and cannot be a function parameter;"
                  " put the array in a struct of its own");
            return false;
        }
        at = end;
    }
    return true;
}

// glslang's front end faults while it lays out the global uniform block
// when a global name is declared again as another type (a variable of
// another type, a struct's name or a function's). Global declarations are read at brace
// depth zero; function bodies and struct bodies are skipped. Runs after the
// entry's uniform parameters became globals, as they then count too.
bool CgSourceGuard::refuseRetypedGlobals(const std::string& text, std::string* error)
{
    std::map<std::string, std::pair<std::string, size_t>> declared;  // name -> type, position
    auto declare = [&](const std::string& name, const std::string& type, size_t position) {
        auto found = declared.find(name);
        if (found == declared.end()) {
            declared.emplace(name, std::make_pair(type, position));
            return true;
        }
        if (found->second.first == type)
            return true;
        if (found->second.first == "function" || type == "function") {
            *error = compileError(text, position, "'" + name
                + "' names both a function and a global (first on line "
                + std::to_string(lineAt(text, found->second.second)) + ")");
            return false;
        }
        if (found->second.first == "typedef" || type == "typedef") {
            *error = compileError(text, position, "'" + name
                + "' names both a type and a global (first on line " + std::to_string(lineAt(text, found->second.second))
                + ")");
            return false;
        }
        *error = compileError(text, position, "global '" + name
            + "' is declared again as another type (first on line "
            + std::to_string(lineAt(text, found->second.second)) + ")");
        return false;
    };
    static const std::set<std::string> qualifiers = {"uniform", "static", "const", "extern", "shared", "volatile",
        "row_major", "column_major", "in", "out", "inout", "precise", "groupshared", "linear", "centroid",
        "nointerpolation", "noperspective", "sample", "point", "line", "triangle", "lineadj", "triangleadj",
        "globallycoherent", "inline"};
    // One statement at depth zero: "[qualifiers] type name[size] [: semantic]
    // [= value], name2 ...", or the head of a struct ("struct Name").
    auto readStatement = [&](const std::string& statement, size_t position) {
        // The statement as tokens at its top level: words, numbers, single
        // characters, and bracketed groups as one token each.
        struct Token {
            char kind;  // 'w' word, 'n' number, '(' '[' '{' a group, else the character
            std::string text;
        };
        std::vector<Token> tokens;
        for (size_t i = 0; i < statement.size();) {
            const char c = statement[i];
            if (isSpaceChar(c)) {
                ++i;
            } else if (isIdentStart(c)) {
                const size_t end = wordEnd(statement, i);
                std::string word = statement.substr(i, end - i);
                if (!qualifiers.count(word))
                    tokens.push_back({'w', word});
                i = end;
            } else if (std::isdigit(static_cast<unsigned char>(c))
                || (c == '.' && i + 1 < statement.size() && std::isdigit(static_cast<unsigned char>(statement[i + 1])))) {
                size_t end = i;
                while (end < statement.size() && (isIdentChar(statement[end]) || statement[end] == '.'))
                    ++end;
                tokens.push_back({'n', statement.substr(i, end - i)});
                i = end;
            } else if (c == '(' || c == '[' || c == '{') {
                int depth = 0;
                size_t end = i;
                for (; end < statement.size(); ++end) {
                    const char d = statement[end];
                    if (d == '(' || d == '[' || d == '{')
                        ++depth;
                    else if ((d == ')' || d == ']' || d == '}') && --depth == 0)
                        break;
                }
                end = std::min(end + 1, statement.size());
                std::string group = statement.substr(i, end - i);
                group.erase(std::remove_if(group.begin(), group.end(),
                                [](char g) { return std::isspace(static_cast<unsigned char>(g)); }),
                    group.end());
                tokens.push_back({c, group});
                i = end;
            } else {
                tokens.push_back({c, std::string(1, c)});
                ++i;
            }
        }
        size_t words = 0;
        for (const Token& token : tokens)
            words += token.kind == 'w';
        if (words < 2)
            return true;
        // The type: one word ("struct Name" is two). A type's new name is
        // kept too: a global of that name makes the front end fault.
        size_t at = 0;
        while (at < tokens.size() && tokens[at].kind != 'w')
            ++at;
        if (tokens[at].text == "typedef") {
            std::string last;
            size_t count = 0;
            for (size_t i = at; i < tokens.size() && tokens[i].kind != ',' && tokens[i].kind != ':'
                 && tokens[i].kind != '=' && tokens[i].kind != '(' && tokens[i].kind != '[';
                 ++i)
                if (tokens[i].kind == 'w') {
                    last = tokens[i].text;
                    ++count;
                }
            return count < 3 || declare(last, "typedef", position);
        }
        std::string type = tokens[at++].text;
        if (type == "struct") {
            if (at >= tokens.size() || tokens[at].kind != 'w')
                return true;
            if (words == 2)
                return declare(tokens[at].text, "struct", position);
            type += " " + tokens[at++].text;
        }
        // Up to the ">" that closes the "<" at `at`: a template's arguments
        // or an annotation, whose names are no globals.
        auto skipAngles = [&]() {
            int depth = 0;
            for (; at < tokens.size(); ++at) {
                if (tokens[at].kind == '<')
                    ++depth;
                else if (tokens[at].kind == '>' && --depth == 0)
                    break;
            }
        };
        if (at < tokens.size() && tokens[at].kind == '<') {
            const size_t from = at;
            skipAngles();
            for (size_t i = from; i <= at && i < tokens.size(); ++i)
                type += tokens[i].text;
            ++at;
        }
        // The front end takes every word after the type as a name of that
        // type: it needs no comma between two names ("float e x"), nor after
        // an array size ("float e[2] x"), a semantic ("float e : S x") or a
        // value ("float e = 1 x"). A word right before parentheses is a
        // function's name, no global; the words between the type and it are
        // globals all the same, and so are the words after a prototype's
        // parameters ("float f(float a) x, t;" declares x and t).
        enum class State { Name, Semantic, Value };
        State state = State::Name;
        bool operand = false;  // in a value: the last token ends an operand
        std::string pending, size;
        auto flush = [&]() {
            bool ok = pending.empty() || declare(pending, type + size, position);
            pending.clear();
            size.clear();
            return ok;
        };
        for (; at < tokens.size(); ++at) {
            const Token& token = tokens[at];
            if (token.kind == '(' && state == State::Name && !pending.empty()) {
                if (!declare(pending, "function", position))
                    return false;
                pending.clear();
                size.clear();
                continue;
            }
            switch (state) {
            case State::Name:
                if (token.kind == 'w') {
                    if (!flush())
                        return false;
                    pending = token.text;
                } else if (token.kind == '[') {
                    size += token.text;
                } else if (token.kind == '<') {
                    skipAngles();
                } else if (token.kind == ':') {
                    state = State::Semantic;
                } else if (token.kind == '=') {
                    state = State::Value;
                    operand = false;
                } else if (token.kind == ',') {
                    if (!flush())
                        return false;
                }
                break;
            case State::Semantic:
                // The semantic's word, and the group of register(...) or
                // packoffset(...).
                if (token.kind == 'w') {
                    if (at + 1 < tokens.size() && tokens[at + 1].kind == '(')
                        ++at;
                    state = State::Name;
                }
                break;
            case State::Value:
                if (token.kind == ',') {
                    if (!flush())
                        return false;
                    state = State::Name;
                } else if (token.kind == 'w' && operand && tokens[at - 1].kind != '(') {
                    // A word right after an operand starts the next name;
                    // after parentheses it may be the operand of a cast.
                    if (!flush())
                        return false;
                    pending = token.text;
                    state = State::Name;
                } else {
                    operand = token.kind == 'w' || token.kind == 'n' || token.kind == '(' || token.kind == '['
                        || token.kind == '{' || (token.kind == '.' && operand);
                    if (token.kind == '.' && at + 1 < tokens.size() && tokens[at + 1].kind == 'w')
                        ++at;  // a member or a swizzle: part of the operand
                }
                break;
            }
        }
        return flush();
    };

    // The front end declares a "uniform" statement inside a function body
    // as a global too, so those are read like the ones at depth zero.
    auto readBodyStatement = [&](size_t from, size_t to) {
        const std::string statement = text.substr(from, to - from);
        const std::vector<std::string> words = identifiers(statement);
        for (const std::string& word : words) {
            if (word == "uniform")
                return readStatement(statement, std::min(text.find_first_not_of(" \t\r\n", from), to));
            if (!qualifiers.count(word))
                break;
        }
        return true;
    };

    int depth = 0, parens = 0, angles = 0;
    size_t start = 0, bodyStart = 0;
    bool inFunction = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // An annotation ("< string a = "x"; >") or a template's arguments
        // open before any "=" of the statement and may hold semicolons;
        // after one, "<" compares.
        if (depth == 0 && parens == 0) {
            if (c == '<' && (angles > 0 || text.find('=', start) >= i))
                ++angles;
            else if (c == '>' && angles > 0)
                --angles;
            if (angles > 0)
                continue;
        }
        if (depth > 0 && inFunction && parens == 0 && (c == '{' || c == '}' || c == ';')) {
            // A statement cut short by a brace is declared all the same.
            if (!readBodyStatement(bodyStart, i))
                return false;
            bodyStart = i + 1;
        }
        if (c == '(')
            ++parens;
        else if (c == ')')
            --parens;
        else if (c == '#' && depth == 0) {
            // A directive is no declaration.
            while (i < text.size() && text[i] != '\n')
                ++i;
            start = i + 1;
        } else if (c == '{') {
            if (depth++ == 0) {
                const std::string head = text.substr(start, i - start);
                std::vector<std::string> words = identifiers(head);
                const size_t position = std::min(text.find_first_not_of(" \t\r\n", start), i);
                if (head.find('(') == std::string::npos && words.size() >= 2 && words[words.size() - 2] == "struct"
                    && !declare(words.back(), "struct", position))
                    return false;
                inFunction = head.find('(') != std::string::npos;
                if (inFunction && !readStatement(head, position))
                    return false;
                // Any other head but a block's ("float V {") is a
                // declaration cut short by the brace: the front end declares
                // its names before it reports the brace.
                static const std::set<std::string> blocks = {"struct", "cbuffer", "tbuffer", "namespace",
                    "interface", "class", "technique", "technique10", "technique11", "pass", "typedef"};
                const bool block = std::any_of(words.begin(), words.end(),
                    [](const std::string& word) { return blocks.count(word) != 0; });
                if (!inFunction && !block && !readStatement(head, position))
                    return false;
                // A declaration cut short by a block's head ("float V x
                // struct S {") is declared all the same.
                if (!inFunction && block) {
                    size_t keyword = 0;
                    while (keyword < head.size()
                        && !(isWordStart(head, keyword) && blocks.count(head.substr(keyword, wordEnd(head, keyword) - keyword))))
                        ++keyword;
                    const std::string before = head.substr(0, keyword);
                    if (!identifiers(before).empty() && !readStatement(before, position))
                        return false;
                }
                bodyStart = i + 1;
            }
        } else if (c == '}') {
            if (--depth == 0)
                start = i + 1;
        } else if (c == ';' && depth == 0 && parens == 0) {
            if (!readStatement(text.substr(start, i - start), std::min(text.find_first_not_of(" \t\r\n", start), i)))
                return false;
            start = i + 1;
        }
    }
    // A last statement without its semicolon is declared all the same.
    if (depth == 0 && start < text.size()
        && !readStatement(text.substr(start), std::min(text.find_first_not_of(" \t\r\n", start), text.size())))
        return false;
    return true;
}

// Brackets of every kind must pair up: glslang's front end faults on some
// unclosed ones (an array size left open in a parameter list, say), and no
// source that compiles has one. They may nest kMaxNesting deep: the front
// end's recursive parse overflows the stack a few thousand levels down.
bool CgSourceGuard::refuseUnbalancedBrackets(const std::string& text, std::string* error)
{
    std::vector<size_t> open;
    bool lineStart = true, directive = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n') {
            lineStart = true;
            // A directive continues over an escaped line end.
            directive = directive && i > 0 && text[i - 1] == '\\';
            continue;
        }
        if (lineStart && c == '#')
            directive = true;
        if (!std::isspace(static_cast<unsigned char>(c)))
            lineStart = false;
        // Directives (the preprocessor keeps #pragma and #line) are no code.
        if (directive)
            continue;
        if (c == '(' || c == '[' || c == '{') {
            if (open.size() >= static_cast<size_t>(kMaxNesting)) {
                *error = compileError(text, i, "brackets nest deeper than " + std::to_string(kMaxNesting) + " levels");
                return false;
            }
            open.push_back(i);
            continue;
        }
        if (c != ')' && c != ']' && c != '}')
            continue;
        const char wanted = c == ')' ? '(' : c == ']' ? '[' : '{';
        if (open.empty() || text[open.back()] != wanted) {
            const std::string opener = open.empty() ? std::string() : std::string(1, text[open.back()]);
            *error = compileError(text, i, "'" + std::string(1, c) + "' "
                + (open.empty() ? std::string("closes nothing")
                                : "closes the '" + opener + "' of line " + std::to_string(lineAt(text, open.back()))));
            return false;
        }
        open.pop_back();
    }
    if (!open.empty()) {
        *error = compileError(text, open.back(), "'" + std::string(1, text[open.back()])
            + "' is never closed");
        return false;
    }
    return true;
}

// glslang's front end faults on an array size that starts as an expression
// and goes on with something else ("a[N M]", "a[1;]", "a[(1)(2)]", "t[4
// true]"), in a parameter list or any other declaration. A declared array's
// size must be one plain constant expression: names, numbers, operators and
// parentheses, two operands never side by side (a name before parentheses
// is a call, a parenthesised word before an operand a cast). Brackets pair
// up by now.
bool CgSourceGuard::refuseMalformedArraySizes(const std::string& text, const CgSourceGuardScopes& scopes,
    std::string* error)
{
    // "float", "int2", "half3x3": a type a cast may name.
    auto isBuiltInType = [](const std::string& word) {
        size_t end = word.size();
        if (end >= 3 && word[end - 2] == 'x' && word[end - 1] >= '1' && word[end - 1] <= '4')
            end -= 2;
        if (end >= 1 && word[end - 1] >= '1' && word[end - 1] <= '4')
            --end;
        return end > 0 && isScalarTypeName(word, 0, end);
    };
    auto isOneExpression = [&](const std::string& size) {
        bool operandBefore = false, nameBefore = false, castBefore = false;
        size_t groupWord = std::string::npos; // a "(type" just opened
        int groupWords = 0;
        for (size_t i = 0; i < size.size();) {
            const char c = size[i];
            if (isSpaceChar(c)) {
                ++i;
                continue;
            }
            if (isIdentChar(c) || c == '.') {
                if (operandBefore && !castBefore)
                    return false;
                nameBefore = isIdentStart(c);
                const size_t begin = i;
                while (i < size.size() && (isIdentChar(size[i]) || size[i] == '.'))
                    ++i;
                if (groupWord != std::string::npos)
                    groupWords += isBuiltInType(size.substr(begin, i - begin)) ? 1 : 2;
                operandBefore = true;
                castBefore = false;
                continue;
            }
            if (c == '(') {
                if (operandBefore && !nameBefore)
                    return false;
                operandBefore = nameBefore = castBefore = false;
                groupWord = i;
                groupWords = 0;
            } else if (c == ')') {
                castBefore = groupWord != std::string::npos && groupWords == 1 && nameBefore;
                operandBefore = true;
                nameBefore = false;
                groupWord = std::string::npos;
            } else if (std::strchr("+-*/%<>&|^~!?:=", c) != nullptr) {
                operandBefore = nameBefore = castBefore = false;
                groupWord = std::string::npos;
            } else {
                return false;
            }
            ++i;
        }
        return true;
    };
    std::string found;
    size_t foundAt = std::string::npos;
    scopes.forEach([&](const std::string& name, const CgSourceGuardScopes::Declaration& declaration) {
        for (size_t at = skipSpaces(text, declaration.name + name.size()); at < text.size() && text[at] == '[';) {
            const size_t end = matchingClose(text, at);
            if (end == std::string::npos)
                return;
            const std::string size = text.substr(at + 1, end - at - 1);
            if (!isOneExpression(size) && at < foundAt) {
                foundAt = at;
                found = "the array size [" + trim(size) + "] of "
                    + (declaration.inParentheses ? std::string("a parameter") : "'" + name + "'")
                    + " is not one constant expression";
            }
            at = skipSpaces(text, end + 1);
        }
    });
    if (foundAt == std::string::npos)
        return true;
    *error = compileError(text, foundAt, found);
    return false;
}


// "float4x4", "half2x3", ... "matrix<T, R, C>" at the word start `at`: the
// position after the type, or npos.
size_t CgSourceGuard::matchMatrixType(const std::string& text, size_t at)
{
    const size_t end = wordEnd(text, at);
    if (isScalarTypeWith(text, at, end, 3, [&](size_t i) {
            return text[i] >= '1' && text[i] <= '4' && text[i + 1] == 'x' && text[i + 2] >= '1' && text[i + 2] <= '4';
        }))
        return end;
    if (end - at == 6 && text.compare(at, 6, "matrix") == 0) {
        // Without arguments "matrix" is a float4x4.
        const size_t next = skipSpaces(text, end);
        return next < text.size() && text[next] == '<' ? matchTemplateArguments(text, end, "44") : end;
    }
    return std::string::npos;
}

// The number of elements a matrix swizzle names ("_m00_m11" or "_11_22"),
// 0 when `selector` is no matrix swizzle.
int CgSourceGuard::matrixSwizzleSize(const std::string& selector)
{
    int count = 0;
    for (size_t i = 0; i < selector.size(); ++count) {
        if (selector[i] != '_')
            return 0;
        if (i + 3 < selector.size() && selector[i + 1] == 'm' && selector[i + 2] >= '0' && selector[i + 2] <= '3'
            && selector[i + 3] >= '0' && selector[i + 3] <= '3')
            i += 4;
        else if (i + 2 < selector.size() && selector[i + 1] >= '1' && selector[i + 1] <= '4' && selector[i + 2] >= '1'
            && selector[i + 2] <= '4')
            i += 3;
        else
            return 0;
    }
    return count;
}

// glslang's front end dereferences a null node when a matrix is assigned
// through a selector that is no matrix swizzle ("m.x = v", which no Cg
// program may write), or through one of several elements from a plain
// scalar variable ("m._m00_m11 = s"; an expression or a vector is fine).
// Both are refused with their line. Matrices are found by their declared
// names; members of structs are left to the front end.
bool CgSourceGuard::refuseMatrixSwizzleAssignments(const std::string& text, const CgSourceGuardScopes& scopes,
    const CgDeclaredNames& declared, std::string* error)
{
    std::set<std::string> matrices, scalars;
    collectDeclaredNames(text, matchMatrixType, &matrices);
    // The scopes also know the names declared without a comma after another
    // ("float4x4 a m" declares m).
    scopes.forEach([&](const std::string& name, const CgSourceGuardScopes::Declaration& declaration) {
        if (matchMatrixType(scopes.typeOf(declaration), 0) != std::string::npos)
            matrices.insert(name);
    });
    collectDeclaredNames(text, [](const std::string& t, size_t at) {
        const size_t end = wordEnd(t, at);
        return isScalarTypeName(t, at, end) ? end : std::string::npos;
    }, &scalars);
    if (matrices.empty())
        return true;
    // What a name used at `at` is declared as there, by `matches` over its
    // type; a name no declaration in scope explains (a member) by any of
    // its declarations, `anywhere`.
    auto declaredAs = [&](const std::string& name, size_t at, const std::set<std::string>& anywhere, auto matches) {
        const CgSourceGuardScopes::Declaration* declaration = scopes.resolve(name, at);
        if (!declaration)
            return anywhere.count(name) > 0;
        const std::string type = scopes.typeOf(*declaration);
        return matches(type);
    };
    auto isMatrix = [&](const std::string& name, size_t at) {
        return declaredAs(name, at, matrices, [](const std::string& type) {
            return matchMatrixType(type, 0) != std::string::npos;
        });
    };
    auto isScalar = [&](const std::string& name, size_t at) {
        return declaredAs(name, at, scalars, [](const std::string& type) {
            return isScalarTypeName(type, 0, type.size());
        });
    };
    for (size_t i = 0; i < text.size();) {
        if (!isWordStart(text, i)) {
            ++i;
            continue;
        }
        const size_t end = wordEnd(text, i);
        const std::string name = text.substr(i, end - i);
        const size_t before = i;
        i = end;
        size_t previous = before;
        while (previous > 0 && isSpaceChar(text[previous - 1]))
            --previous;
        if (!matrices.count(name) || (previous > 0 && text[previous - 1] == '.') || !isMatrix(name, before))
            continue;
        size_t at = skipSpaces(text, end);
        if (at >= text.size() || text[at] != '.')
            continue;
        at = skipSpaces(text, at + 1);
        const size_t selectorEnd = wordEnd(text, at);
        if (selectorEnd == at)
            continue;
        const std::string selector = text.substr(at, selectorEnd - at);
        at = skipSpaces(text, selectorEnd);
        // The assignment, plain or compound ("m.x += v" faults the same way):
        // `at` ends up on its last character, the '='.
        if (at + 1 < text.size() && std::strchr("+-*/%&|^", text[at]) && text[at + 1] == '=')
            at += 1;
        else if (at + 2 < text.size() && (text[at] == '<' || text[at] == '>') && text[at + 1] == text[at]
                 && text[at + 2] == '=')
            at += 2;
        if (at + 1 >= text.size() || text[at] != '=' || text[at + 1] == '=')
            continue;
        const int size = matrixSwizzleSize(selector);
        if (size == 0) {
            *error = compileError(text, before, "'" + selector
                + "' is no swizzle of the matrix '" + name + "'");
            return false;
        }
        if (size < 2)
            continue;
        // The value: one name, perhaps in parentheses, and the statement's end.
        size_t v = at + 1;
        int open = 0;
        for (v = skipSpaces(text, v); v < text.size() && text[v] == '('; v = skipSpaces(text, v + 1))
            ++open;
        if (v >= text.size() || !isIdentStart(text[v]))
            continue;
        const size_t valueEnd = wordEnd(text, v);
        size_t after = skipSpaces(text, valueEnd);
        for (; open > 0 && after < text.size() && text[after] == ')'; after = skipSpaces(text, after + 1))
            --open;
        if (open != 0 || (after < text.size() && text[after] != ';' && text[after] != ',' && text[after] != '}'))
            continue;
        const std::string value = text.substr(v, valueEnd - v);
        if (value != "true" && value != "false" && (isScalar(value, v) || !declared.contains(value))) {
            *error = compileError(text, before, "cannot assign the scalar '" + value
                + "' to the matrix swizzle '" + name + "." + selector + "'");
            return false;
        }
    }
    return true;
}

bool CgSourceGuard::saysQualifier(const std::string& text, size_t type, const char* qualifier)
{
    static const std::set<std::string> qualifiers = {"static", "const", "uniform", "extern", "volatile", "row_major",
        "column_major", "precise", "inline", "in", "out", "inout"};
    for (size_t at = type;;) {
        while (at > 0 && isSpaceChar(text[at - 1]))
            --at;
        size_t begin = at;
        while (begin > 0 && isIdentChar(text[begin - 1]))
            --begin;
        const std::string word = text.substr(begin, at - begin);
        if (word == qualifier)
            return true;
        if (begin == at || !qualifiers.count(word))
            return false;
        at = begin;
    }
}

// A "uniform" declared in a function body is a global of the program to the
// front end: it joins the uniform block, and the body's own scopes do not
// hold it. Where its name is already taken in view by a parameter or a local
// of the function (or by a global constant), the front end faults while it
// lays out the uniform block when the types differ, and when they are the
// same it silently reads the other name instead of the uniform. Either way
// the program cannot mean what it says: the declaration is refused with its
// line. A uniform in a body with a name of its own, or repeating a uniform
// of the same name, is left alone: it is a program parameter like any other.
bool CgSourceGuard::refuseBodyUniformsTakingNames(const std::string& text, const CgSourceGuardScopes& scopes,
    std::string* error)
{
    if (text.find("uniform") == std::string::npos)
        return true;
    size_t foundAt = std::string::npos;
    std::string found;
    scopes.forEach([&](const std::string& name, const CgSourceGuardScopes::Declaration& uniform) {
        if (!uniform.uniform || uniform.inParentheses || !scopes.isInFunction(uniform) || uniform.name >= foundAt)
            return;
        scopes.forEachOf(name, [&](const CgSourceGuardScopes::Declaration& taken) {
            if (&taken == &uniform || taken.name >= uniform.name || uniform.name >= foundAt
                || !scopes.isInScopeAt(taken, uniform.name))
                return;
            const bool global = taken.block < 0;
            if (global ? !(saysQualifier(text, taken.type, "static") || saysQualifier(text, taken.type, "const"))
                       : !scopes.isLocal(taken))
                return;
            // A declaration in parentheses is a parameter, or the counter
            // of a loop: "for (" before its type.
            std::string what = global ? "the global constant" : "the local";
            if (!global && taken.inParentheses) {
                size_t at = taken.type;
                while (at > 0 && isSpaceChar(text[at - 1]))
                    --at;
                while (at > 0 && text[at - 1] == '(')
                    --at;
                while (at > 0 && isSpaceChar(text[at - 1]))
                    --at;
                what = at >= 3 && text.compare(at - 3, 3, "for") == 0 && (at == 3 || !isIdentChar(text[at - 4]))
                    ? "the loop counter"
                    : "the parameter";
            }
            foundAt = uniform.name;
            found = "the uniform '" + name + "' declared in a function takes the name of " + what + " '" + name
                + "' (line " + std::to_string(lineAt(text, taken.name))
                + "): a uniform is a global of the program and needs a name of its own";
        });
    });
    if (foundAt == std::string::npos)
        return true;
    *error = compileError(text, foundAt, found);
    return false;
}

// glslang's front end faults when a static local's initial value reads a
// parameter or a (non-static) local of its function ("static float a =
// uv.x;"): it sets statics once, before any call, where those do not exist.
// Such an initial value is refused with its line; uniforms, constants and
// other statics may be read.
bool CgSourceGuard::refuseStaticsSetFromLocals(const std::string& text, const CgSourceGuardScopes& scopes,
    std::string* error)
{
    if (text.find("static") == std::string::npos)
        return true;
    auto says = [&](size_t type, const char* qualifier) { return saysQualifier(text, type, qualifier); };
    size_t foundAt = std::string::npos;
    std::string found;
    scopes.forEach([&](const std::string& name, const CgSourceGuardScopes::Declaration& declaration) {
        if (!scopes.isLocal(declaration) || declaration.inParentheses || !says(declaration.type, "static"))
            return;
        // The initial value: after "= ", up to the declaration's end.
        size_t at = skipSpaces(text, declaration.name + name.size());
        while (at < text.size() && text[at] == '[') {
            const size_t close = matchingClose(text, at);
            if (close == std::string::npos)
                return;
            at = skipSpaces(text, close + 1);
        }
        if (at < text.size() && text[at] == ':')
            at = skipSpaces(text, wordEnd(text, skipSpaces(text, at + 1)));
        if (at >= text.size() || text[at] != '=' || (at + 1 < text.size() && text[at + 1] == '='))
            return;
        int depth = 0;
        for (size_t i = at + 1; i < text.size(); ++i) {
            const char c = text[i];
            if (c == '(' || c == '[' || c == '{') {
                ++depth;
            } else if (c == ')' || c == ']' || c == '}') {
                if (--depth < 0)
                    return;
            } else if (c == ';' || (c == ',' && depth == 0)) {
                return;
            } else if (isIdentStart(c) && isWordStart(text, i)) {
                const size_t end = wordEnd(text, i);
                size_t before = i;
                while (before > 0 && isSpaceChar(text[before - 1]))
                    --before;
                const std::string word = text.substr(i, end - i);
                const CgSourceGuardScopes::Declaration* read
                    = text[before - 1] == '.' ? nullptr : scopes.resolve(word, i);
                if (read && read != &declaration && scopes.isLocal(*read) && !says(read->type, "static")
                    && !says(read->type, "const") && i < foundAt) {
                    foundAt = i;
                    found = "the static '" + name + "' is set once, before any call: its initial value cannot read the "
                        + (read->inParentheses ? "parameter '" : "local '") + word + "'";
                    return;
                }
                i = end - 1;
            }
        }
    });
    if (foundAt == std::string::npos)
        return true;
    *error = compileError(text, foundAt, found);
    return false;
}
