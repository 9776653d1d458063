// One forward pass: the parentheses still open in the current statement tell
// each comma whether it declares, and each word is judged by what precedes it.
#include "platform/cg/CgDeclaredNames.h"

#include <vector>

CgDeclaredNames::CgDeclaredNames(const std::string& text)
{
    // A comma declares unless it sits inside parentheses opened in its own
    // statement (after the last ';', '{' or '}'), but those of a "for" and
    // those on a preprocessor line declare too. Per open parenthesis: whether
    // its commas declare.
    std::vector<bool> open;
    bool declaringComma = true;
    // The first character of the current line that is not a blank (" \t\r").
    size_t lineFirst = std::string::npos;
    // Per open brace: whether it opens a struct's body, whose closing brace
    // the struct's variables follow ("struct L { ... } sun, moon;").
    std::vector<bool> structBodies;
    size_t statementBegin = 0;          // after the last ';', '{' or '}'
    size_t structClosed = std::string::npos; // the last struct body's '}'

    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '\n') {
            lineFirst = std::string::npos;
        } else if (lineFirst == std::string::npos && c != ' ' && c != '\t' && c != '\r') {
            lineFirst = i;
        }
        if (isIdentChar(c)) {
            const size_t end = wordEnd(text, i);
            if (followsADeclaringWord(text, i, declaringComma) || followsAStructBody(text, i, structClosed))
                names_.insert(text.substr(i, end - i));
            i = end;
            continue;
        }
        if (c == '{') {
            bool isStruct = false;
            const std::string head = text.substr(statementBegin, i - statementBegin);
            if (head.find('(') == std::string::npos && head.find('=') == std::string::npos)
                for (size_t w = 0; w < head.size();) {
                    if (!isIdentChar(head[w])) {
                        ++w;
                        continue;
                    }
                    const size_t e = wordEnd(head, w);
                    isStruct = isStruct || head.compare(w, e - w, "struct") == 0;
                    w = e;
                }
            structBodies.push_back(isStruct);
        } else if (c == '}') {
            if (!structBodies.empty()) {
                if (structBodies.back())
                    structClosed = i;
                structBodies.pop_back();
            }
        }
        if (c == ';' || c == '{' || c == '}') {
            open.clear();
            statementBegin = i + 1;
        } else if (c == '(') {
            size_t before = i;
            while (before > 0 && isSpaceChar(text[before - 1]))
                --before;
            const bool afterFor =
                before >= 3 && text.compare(before - 3, 3, "for") == 0 && (before == 3 || !isIdentChar(text[before - 4]));
            const bool onDirectiveLine = lineFirst < i && text[lineFirst] == '#';
            open.push_back(afterFor || onDirectiveLine);
        } else if (c == ')') {
            if (!open.empty())
                open.pop_back();
        } else if (c == ',') {
            declaringComma = open.empty() || open.back();
        }
        ++i;
    }
}

bool CgDeclaredNames::followsADeclaringWord(const std::string& text, size_t at, bool declaringComma)
{
    size_t before = at;
    while (before > 0 && isSpaceChar(text[before - 1]))
        --before;
    if (before == 0)
        return false;
    const char previous = text[before - 1];
    if (previous == ',')
        return declaringComma;
    // After a template's arguments: "vector<float, 4> h".
    if (previous == '>') {
        size_t open = before - 1;
        int depth = 0;
        for (; open > 0 && before - open < 256; --open) {
            if (text[open] == '>')
                ++depth;
            else if (text[open] == '<' && --depth == 0)
                break;
        }
        if (text[open] != '<' || depth != 0)
            return false;
        while (open > 0 && isSpaceChar(text[open - 1]))
            --open;
        return open > 0 && isIdentChar(text[open - 1]);
    }
    if (before == at || !isIdentChar(previous))
        return false;
    size_t wordBegin = before - 1;
    while (wordBegin > 0 && isIdentChar(text[wordBegin - 1]))
        --wordBegin;
    return isIdentStart(text[wordBegin]);
}

bool CgDeclaredNames::followsAStructBody(const std::string& text, size_t at, size_t structClosed)
{
    if (structClosed == std::string::npos || structClosed >= at)
        return false;
    size_t before = at;
    while (before > 0 && isSpaceChar(text[before - 1]))
        --before;
    return before == structClosed + 1;
}
