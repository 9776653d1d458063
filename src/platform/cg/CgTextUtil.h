// Scans over Cg source text shared by the pre-pass and its guards: words,
// blanks, brackets, declarations and the listing's line numbers. They run
// over every character of every program's source, so they are plain loops
// kept inline rather than regular expressions.
#pragma once

#include <algorithm>
#include <cstddef>
#include <set>
#include <string>
#include <utility>
#include <vector>

class CgTextUtil {
public:
    // ASCII letters, digits and '_' (the C locale's classes, which every scan
    // here runs over every character of a program's source).
    static bool isIdentStart(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    }

    static bool isIdentChar(char c)
    {
        return isIdentStart(c) || (c >= '0' && c <= '9');
    }

    // The characters of the regular-expression class \s.
    static bool isSpaceChar(char c)
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    }

    // The next place at or after from where word starts with no identifier
    // character before it (a regular expression's "\bword"); npos when none.
    static size_t findWordStart(const std::string& text, const char* word, size_t from)
    {
        for (size_t at = text.find(word, from); at != std::string::npos; at = text.find(word, at + 1)) {
            if (at == 0 || !isIdentChar(text[at - 1]))
                return at;
        }
        return std::string::npos;
    }

    // The end of the run of identifier characters that starts at `at`.
    static size_t wordEnd(const std::string& text, size_t at)
    {
        while (at < text.size() && isIdentChar(text[at]))
            ++at;
        return at;
    }

    static size_t skipSpaces(const std::string& text, size_t at)
    {
        while (at < text.size() && isSpaceChar(text[at]))
            ++at;
        return at;
    }

    // Whether a run of identifier characters starts at `at` (a regular
    // expression's "\b\w").
    static bool isWordStart(const std::string& text, size_t at)
    {
        return at < text.size() && isIdentChar(text[at]) && (at == 0 || !isIdentChar(text[at - 1]));
    }

    // Whether [begin, end) is one of the scalar type names Cg vectors are made of.
    static bool isScalarTypeName(const std::string& text, size_t begin, size_t end)
    {
        static const struct {
            const char* name;
            size_t length;
        } names[] = {{"float", 5}, {"half", 4}, {"fixed", 5}, {"int", 3}, {"uint", 4}, {"bool", 4}, {"double", 6}};
        const size_t length = end - begin;
        for (const auto& entry : names) {
            if (entry.length == length && entry.name[0] == text[begin] && text.compare(begin, length, entry.name) == 0)
                return true;
        }
        return false;
    }

    // [begin, end) as "<scalar type><suffix>", the suffix given by `suffixMatches`
    // over the text after the type name.
    template <typename Suffix>
    static bool isScalarTypeWith(const std::string& text, size_t begin, size_t end, size_t suffixLength, Suffix suffixMatches)
    {
        return end - begin > suffixLength && isScalarTypeName(text, begin, end - suffixLength)
            && suffixMatches(end - suffixLength);
    }

    // After a "vector" or "matrix" word ending at `at`: "< type" followed by one
    // ", digit" per entry of `digits` (each the highest digit allowed; the lowest
    // is 1) and ">", blanks allowed between them. Returns the position after
    // ">" or npos; the type's range goes to `type` when given.
    static size_t matchTemplateArguments(const std::string& text, size_t at, const char* digits,
        std::pair<size_t, size_t>* type = nullptr)
    {
        at = skipSpaces(text, at);
        if (at >= text.size() || text[at] != '<')
            return std::string::npos;
        at = skipSpaces(text, at + 1);
        const size_t typeEnd = wordEnd(text, at);
        if (typeEnd == at)
            return std::string::npos;
        if (type)
            *type = std::make_pair(at, typeEnd);
        at = typeEnd;
        for (const char* digit = digits; *digit; ++digit) {
            at = skipSpaces(text, at);
            if (at >= text.size() || text[at] != ',')
                return std::string::npos;
            at = skipSpaces(text, at + 1);
            if (at >= text.size() || text[at] < '1' || text[at] > *digit)
                return std::string::npos;
            ++at;
        }
        at = skipSpaces(text, at);
        if (at >= text.size() || text[at] != '>')
            return std::string::npos;
        return at + 1;
    }

    // A one-component vector type at the word start `at` ("float1", "half1",
    // ..., "vector<T, 1>"): the position after it, or npos. The range of T goes
    // to `templateType` for the template form.
    static size_t matchOneComponentVectorType(const std::string& text, size_t at, std::pair<size_t, size_t>* templateType = nullptr)
    {
        const size_t end = wordEnd(text, at);
        if (isScalarTypeWith(text, at, end, 1, [&](size_t i) { return text[i] == '1'; }))
            return end;
        if (end - at == 6 && text.compare(at, 6, "vector") == 0)
            return matchTemplateArguments(text, end, "1", templateType);
        return std::string::npos;
    }

    // "float1x1" to "double4x1" at the word start `at`: a one-column matrix.
    static bool isOneColumnMatrixName(const std::string& text, size_t at)
    {
        const size_t end = wordEnd(text, at);
        return isScalarTypeWith(text, at, end, 3, [&](size_t i) {
            return text[i] >= '1' && text[i] <= '4' && text[i + 1] == 'x' && text[i + 2] == '1';
        });
    }

    // A one-column matrix type at the word start `at` (the names above or
    // "matrix<T, R, 1>"): the position after it, or npos.
    static size_t matchOneColumnMatrixType(const std::string& text, size_t at)
    {
        const size_t end = wordEnd(text, at);
        if (isOneColumnMatrixName(text, at))
            return end;
        if (end - at == 6 && text.compare(at, 6, "matrix") == 0)
            return matchTemplateArguments(text, end, "41");
        return std::string::npos;
    }

    // Calls visit(at, argument) for each argument of each "mul(...)" call in
    // the text, `at` being where "mul" starts; true as soon as visit returns
    // true.
    template <typename Visit>
    static bool anyMulArgument(const std::string& text, Visit visit)
    {
        for (size_t at = findWordStart(text, "mul", 0); at != std::string::npos; at = findWordStart(text, "mul", at + 1)) {
            const size_t open = skipSpaces(text, at + 3);
            if (open >= text.size() || text[open] != '(')
                continue;
            const size_t close = matchingClose(text, open);
            if (close == std::string::npos)
                continue;
            for (const std::string& argument : splitTopLevel(text.substr(open + 1, close - open - 1)))
                if (visit(at, argument))
                    return true;
        }
        return false;
    }

    // Calls visit(word, next) for each identifier of the text in order, next
    // being the position of the first non-blank character after it (the text's
    // size at its end); true as soon as visit returns true.
    template <typename Visit>
    static bool anyWordOf(const std::string& text, Visit visit)
    {
        for (size_t i = 0; i < text.size();) {
            if (!isIdentStart(text[i]) || !isWordStart(text, i)) {
                ++i;
                continue;
            }
            const size_t end = wordEnd(text, i);
            if (visit(text.substr(i, end - i), skipSpaces(text, end)))
                return true;
            i = end;
        }
        return false;
    }

    // Whether the word of `length` characters that anyWordOf reported with
    // `next` is a member's name (a '.' before it).
    static bool isMemberAt(const std::string& text, size_t next, size_t length)
    {
        size_t at = next;
        while (at > 0 && isSpaceChar(text[at - 1]))
            --at;
        at = at >= length ? at - length : 0;
        while (at > 0 && isSpaceChar(text[at - 1]))
            --at;
        return at > 0 && text[at - 1] == '.';
    }

    // Every "TYPE name" declaration in the text, TYPE as `matchType` finds it
    // at a word start: the declared names go to `names`. The scan resumes after
    // each declaration, as a regular expression search would.
    template <typename MatchType>
    static void collectDeclaredNames(const std::string& text, MatchType matchType, std::set<std::string>* names)
    {
        for (size_t i = 0; i < text.size();) {
            if (!isWordStart(text, i)) {
                ++i;
                continue;
            }
            const size_t typeEnd = matchType(text, i);
            if (typeEnd != std::string::npos) {
                const size_t nameBegin = skipSpaces(text, typeEnd);
                if (nameBegin > typeEnd && nameBegin < text.size() && isIdentStart(text[nameBegin])) {
                    const size_t nameEnd = wordEnd(text, nameBegin);
                    names->insert(text.substr(nameBegin, nameEnd - nameBegin));
                    i = nameEnd;
                    continue;
                }
            }
            i = wordEnd(text, i);
        }
    }

    // One "struct Name { body }" whose body holds no brace, as the pattern
    // \bstruct\s+[A-Za-z_]\w*\s*\{[^{}]*\} matches it: [begin, end) is the
    // whole definition, the name and the body are its two parts. These scans
    // run over every program's whole preprocessed source, where a regular
    // expression search costs milliseconds.
    struct StructDefinition {
        size_t begin = 0;
        size_t end = 0;
        size_t nameBegin = 0;
        size_t nameEnd = 0;
        size_t bodyBegin = 0;
        size_t bodyEnd = 0;
    };

    static bool findStructDefinition(const std::string& text, size_t from, StructDefinition& found)
    {
        const size_t size = text.size();
        for (size_t at = findWordStart(text, "struct", from); at != std::string::npos;
             at = findWordStart(text, "struct", at + 1)) {
            size_t i = at + 6;
            const size_t spaces = i;
            while (i < size && isSpaceChar(text[i]))
                ++i;
            if (i == spaces || i >= size || !isIdentStart(text[i]))
                continue;
            found.nameBegin = i;
            while (i < size && isIdentChar(text[i]))
                ++i;
            found.nameEnd = i;
            while (i < size && isSpaceChar(text[i]))
                ++i;
            if (i >= size || text[i] != '{')
                continue;
            const size_t close = text.find_first_of("{}", i + 1);
            if (close == std::string::npos || text[close] != '}')
                continue;
            found.begin = at;
            found.bodyBegin = i + 1;
            found.bodyEnd = close;
            found.end = close + 1;
            return true;
        }
        return false;
    }

    static std::string trim(const std::string& text)
    {
        size_t begin = text.find_first_not_of(" \t\r\n");
        if (begin == std::string::npos)
            return std::string();
        size_t end = text.find_last_not_of(" \t\r\n");
        return text.substr(begin, end - begin + 1);
    }

    // Splits at commas outside brackets, braces and parentheses.
    static std::vector<std::string> splitTopLevel(const std::string& text)
    {
        std::vector<std::string> parts;
        int depth = 0;
        size_t start = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            char c = text[i];
            if (c == '(' || c == '[' || c == '{' || c == '<')
                ++depth;
            else if (c == ')' || c == ']' || c == '}' || c == '>')
                --depth;
            else if (c == ',' && depth == 0) {
                parts.push_back(text.substr(start, i - start));
                start = i + 1;
            }
        }
        parts.push_back(text.substr(start));
        return parts;
    }

    static std::vector<std::string> identifiers(const std::string& text)
    {
        std::vector<std::string> words;
        for (size_t i = 0; i < text.size();) {
            if (isIdentStart(text[i])) {
                size_t j = i;
                while (j < text.size() && isIdentChar(text[j]))
                    ++j;
                words.push_back(text.substr(i, j - i));
                i = j;
            } else {
                ++i;
            }
        }
        return words;
    }

    // The source line of `position`. The guards read the preprocessor's
    // output, which keeps lines in place but may say "#line N" where it
    // could not (the next line is line N of the source as written).
    static int lineAt(const std::string& text, size_t position)
    {
        position = std::min(position, text.size());
        int line = 1;
        for (size_t at = 0; at < position;) {
            const size_t end = text.find('\n', at);
            if (end == std::string::npos || end >= position)
                break;
            line = lineAfter(text, at, end, line);
            at = end + 1;
        }
        return line;
    }

    // The number of the line after the one at [begin, end) numbered `line`.
    static int lineAfter(const std::string& text, size_t begin, size_t end, int line)
    {
        size_t at = begin;
        while (at < end && (text[at] == ' ' || text[at] == '\t'))
            ++at;
        if (at >= end || text[at] != '#')
            return line + 1;
        at = skipBlanks(text, at + 1, end);
        if (text.compare(at, 4, "line") != 0 || at + 4 >= end || (text[at + 4] != ' ' && text[at + 4] != '\t'))
            return line + 1;
        at = skipBlanks(text, at + 4, end);
        long number = 0;
        size_t digits = at;
        while (digits < end && text[digits] >= '0' && text[digits] <= '9' && number < 100000000)
            number = number * 10 + (text[digits++] - '0');
        return digits > at ? static_cast<int>(number) : line + 1;
    }

    static size_t skipBlanks(const std::string& text, size_t at, size_t end)
    {
        while (at < end && (text[at] == ' ' || text[at] == '\t'))
            ++at;
        return at;
    }

    // A compile error at the line of `position`, as the front end writes its own.
    static std::string compileError(const std::string& text, size_t position, const std::string& message)
    {
        return "(" + std::to_string(lineAt(text, position)) + ") : error: " + message;
    }

    // The position of the bracket that closes the one at `open`, or npos.
    static size_t matchingClose(const std::string& text, size_t open)
    {
        const char opening = text[open];
        const char closing = opening == '(' ? ')' : opening == '{' ? '}' : ']';
        int depth = 0;
        for (size_t i = open; i < text.size(); ++i) {
            if (text[i] == opening)
                ++depth;
            else if (text[i] == closing && --depth == 0)
                return i;
        }
        return std::string::npos;
    }

    static bool isSamplerTypeName(const std::string& word)
    {
        return word == "sampler" || word == "sampler1D" || word == "sampler2D" || word == "sampler3D"
            || word == "samplerCUBE" || word == "samplerRECT" || word == "sampler2DShadow";
    }
};
