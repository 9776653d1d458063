// One pass over the program that finds its blocks and its "TYPE name"
// declarations. It errs towards finding a declaration where there is none:
// the guards refuse less for it, but for the one that refuses a uniform
// declared in a body under a name already taken, where a local found in
// error could only matter if it bore that very name.
#include "platform/cg/CgSourceGuardScopes.h"

#include <cctype>
#include <cstring>
#include <set>

namespace {

// Words that start a statement or qualify a type but are no type.
const std::set<std::string>& notTypes()
{
    static const std::set<std::string> words = {"return", "else", "do", "case", "goto", "typedef", "struct",
        "cbuffer", "tbuffer", "namespace", "class", "interface", "uniform", "static", "const", "extern", "volatile",
        "in", "out", "inout", "inline", "row_major", "column_major", "precise", "shared", "groupshared",
        "nointerpolation", "linear", "centroid", "noperspective", "sample", "discard", "break", "continue", "if",
        "for", "while", "switch", "default"};
    return words;
}

} // namespace

CgSourceGuardScopes::CgSourceGuardScopes(const std::string& text)
    : text_(text)
{
    read();
}

void CgSourceGuardScopes::read()
{
    const std::string& s = text_;
    std::vector<int> open;              // the blocks open at the scan
    std::vector<Declaration*> pending;  // declared since the last statement's end
    size_t boundary = 0;                // after the last ';', '{' or '}' outside parentheses
    int parens = 0;
    bool uniform = false;               // "uniform" said since the boundary
    // The type of the statement's declarations, for names after a comma.
    size_t statementType = std::string::npos, statementTypeEnd = 0;
    int statementParens = 0;
    size_t lastNameEnd = std::string::npos; // after the last name declared
    auto endStatement = [&](size_t at) {
        boundary = at;
        pending.clear();
        uniform = false;
        statementType = std::string::npos;
    };
    auto declare = [&](size_t type, size_t typeEnd, size_t name) {
        Declaration declaration;
        declaration.type = type;
        declaration.typeEnd = typeEnd;
        declaration.name = name;
        declaration.block = open.empty() ? -1 : open.back();
        declaration.uniform = uniform;
        declaration.inParentheses = parens > 0;
        auto it = declared_.emplace(s.substr(name, wordEnd(s, name) - name), declaration);
        pending.push_back(&it->second);
        lastNameEnd = wordEnd(s, name);
        statementType = type;
        statementTypeEnd = typeEnd;
        statementParens = parens;
    };
    auto previousChar = [&](size_t at) {
        while (at > 0 && isSpaceChar(s[at - 1]))
            --at;
        return at > 0 ? s[at - 1] : '\0';
    };

    // Whether the word at `at` stands right after a declared name or the end
    // of an operand: a number, a closing bracket or an initialiser's list,
    // but no parenthesised single word (that is a cast).
    auto followsAnOperand = [&](size_t at) {
        while (at > 0 && isSpaceChar(s[at - 1]))
            --at;
        if (at == 0)
            return false;
        const char before = s[at - 1];
        if (isIdentChar(before)) {
            size_t word = at;
            while (word > 0 && isIdentChar(s[word - 1]))
                --word;
            return at == lastNameEnd || std::isdigit(static_cast<unsigned char>(s[word]));
        }
        if (before == ']' || before == '}')
            return true;
        if (before != ')')
            return false;
        size_t open = at - 1;
        for (int depth = 0; open-- > 0;) {
            if (s[open] == ')')
                ++depth;
            else if (s[open] == '(' && depth-- == 0)
                break;
        }
        if (open == std::string::npos)
            return false;
        const std::string inside = trim(s.substr(open + 1, at - 2 - open));
        return inside.empty() || !isIdentStart(inside[0]) || wordEnd(inside, 0) != inside.size();
    };

    bool lineStart = true;
    for (size_t i = 0; i < s.size();) {
        const char c = s[i];
        if (c == '#' && lineStart) {
            // A directive the preprocessor kept (#pragma, #line).
            const size_t end = s.find('\n', i);
            i = end == std::string::npos ? s.size() : end + 1;
            continue;
        }
        if (c == '\n')
            lineStart = true;
        else if (c != ' ' && c != '\t' && c != '\r')
            lineStart = false;
        if (c == '(' || c == '[') {
            ++parens;
        } else if (c == ')' || c == ']') {
            --parens;
            if (parens < statementParens)
                statementType = std::string::npos;
        } else if (c == '{') {
            const char before = previousChar(i);
            if (parens > 0 || before == '=' || before == ',' || before == '{') {
                // An initialiser's list: no block.
                int depth = 0;
                for (; i < s.size(); ++i) {
                    if (s[i] == '{')
                        ++depth;
                    else if (s[i] == '}' && --depth == 0)
                        break;
                }
                ++i;
                continue;
            }
            Block block;
            block.head = boundary;
            block.open = i;
            block.close = s.size();
            block.depth = static_cast<int>(open.size()) + 1;
            const std::string head = s.substr(boundary, i - boundary);
            if (head.find('(') == std::string::npos) {
                for (const std::string& word : identifiers(head))
                    if (word == "struct" || word == "cbuffer" || word == "tbuffer")
                        block.members = true;
            }
            blocks_.push_back(block);
            const int index = static_cast<int>(blocks_.size()) - 1;
            // The head's declarations (a function's parameters, a loop's
            // counter) belong to the block.
            for (Declaration* declaration : pending)
                declaration->block = index;
            open.push_back(index);
            endStatement(i + 1);
        } else if (c == '}') {
            size_t structName = std::string::npos;
            if (!open.empty()) {
                Block& closed = blocks_[static_cast<size_t>(open.back())];
                closed.close = i;
                open.pop_back();
                // "struct L { ... } sun, moon;": the names after the body
                // are variables of the struct's type (its name, or the word
                // "struct" for one without a name).
                if (closed.members)
                    for (size_t w = closed.head; w < closed.open;) {
                        if (!isIdentStart(s[w]) || !isWordStart(s, w)) {
                            ++w;
                            continue;
                        }
                        const size_t e = wordEnd(s, w);
                        if (s.compare(w, e - w, "struct") == 0) {
                            const size_t name = skipSpaces(s, e);
                            structName = name < closed.open && isIdentStart(s[name]) ? name : w;
                        }
                        w = e;
                    }
            }
            endStatement(i + 1);
            if (structName != std::string::npos) {
                statementType = structName;
                statementTypeEnd = wordEnd(s, structName);
                statementParens = parens;
            }
        } else if (c == ';' && parens <= 0) {
            endStatement(i + 1);
        } else if (c == ',') {
            // Each parameter has qualifiers of its own.
            if (parens > 0)
                uniform = false;
            const size_t name = skipSpaces(s, i + 1);
            if (statementType != std::string::npos && parens == statementParens && name < s.size()
                && isIdentStart(s[name])) {
                // "float a, b = 1": a name with no type before it.
                const size_t after = skipSpaces(s, wordEnd(s, name));
                if (after >= s.size() || std::strchr("[=,;:)", s[after]) != nullptr) {
                    declare(statementType, statementTypeEnd, name);
                    i = wordEnd(s, name);
                    continue;
                }
            }
        } else if (isIdentStart(c) && isWordStart(s, i)) {
            const size_t end = wordEnd(s, i);
            const std::string word = s.substr(i, end - i);
            if (word == "uniform")
                uniform = true;
            if (notTypes().count(word)) {
                i = end;
                continue;
            }
            if (statementType != std::string::npos && parens == statementParens && followsAnOperand(i)) {
                // The front end needs no comma between two names of one
                // declaration: "float a b", "float a[2] b", "float a = 1 b"
                // and "float a = (x + 1) b" declare b too, whatever follows
                // it ("float a b!" declares b before the '!' is an error),
                // unless it is a function's name.
                const size_t after = skipSpaces(s, end);
                if (after >= s.size() || s[after] != '(') {
                    declare(statementType, statementTypeEnd, i);
                    i = end;
                    continue;
                }
            }
            size_t typeEnd = end;
            size_t name = skipSpaces(s, end);
            if (name < s.size() && s[name] == '<') {
                // A template's arguments: "vector<float, 4> v".
                int depth = 0;
                size_t close = name;
                for (; close < s.size() && close < name + 256; ++close) {
                    if (s[close] == '<')
                        ++depth;
                    else if (s[close] == '>' && --depth == 0)
                        break;
                    else if (s[close] == ';' || s[close] == '{' || s[close] == '}')
                        break;
                }
                if (close < s.size() && s[close] == '>') {
                    typeEnd = close + 1;
                    name = skipSpaces(s, typeEnd);
                }
            }
            if ((name > typeEnd || typeEnd != end) && name < s.size() && isIdentStart(s[name])
                && !notTypes().count(s.substr(name, wordEnd(s, name) - name))) {
                const size_t nameEnd = wordEnd(s, name);
                const size_t after = skipSpaces(s, nameEnd);
                // A function's name declares no variable; its parameters do.
                if (after >= s.size() || s[after] != '(')
                    declare(i, typeEnd, name);
                i = nameEnd;
                continue;
            }
            i = end;
            continue;
        }
        ++i;
    }
}

bool CgSourceGuardScopes::contains(int block, size_t at) const
{
    if (block < 0)
        return true;
    const Block& b = blocks_[static_cast<size_t>(block)];
    return b.head <= at && at < b.close;
}

const CgSourceGuardScopes::Declaration* CgSourceGuardScopes::resolve(const std::string& name, size_t at) const
{
    const Declaration* best = nullptr;
    int bestDepth = -1;
    auto range = declared_.equal_range(name);
    for (auto it = range.first; it != range.second; ++it) {
        const Declaration& d = it->second;
        if (!contains(d.block, at))
            continue;
        const int depth = d.block < 0 ? 0 : blocks_[static_cast<size_t>(d.block)].depth;
        // Deeper wins; at one depth the last one before the use, else the
        // first one after it.
        const bool better = !best || depth > bestDepth
            || (depth == bestDepth && d.name < at && (best->name > at || d.name > best->name));
        if (better) {
            best = &d;
            bestDepth = depth;
        }
    }
    return best;
}

bool CgSourceGuardScopes::isLocal(const Declaration& declaration) const
{
    return declaration.block >= 0 && !declaration.uniform && !blocks_[static_cast<size_t>(declaration.block)].members;
}

bool CgSourceGuardScopes::isInFunction(const Declaration& declaration) const
{
    return declaration.block >= 0 && !blocks_[static_cast<size_t>(declaration.block)].members;
}

std::string CgSourceGuardScopes::typeOf(const Declaration& declaration) const
{
    return text_.substr(declaration.type, declaration.typeEnd - declaration.type);
}
