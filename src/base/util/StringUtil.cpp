// Splitting, trimming, number reading and case-insensitive search.
#include "base/util/StringUtil.h"


static bool isTrimmed(char c)
{
    return c == ' ' || c == '\r' || c == '\n';
}

static bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// ASCII only, as in the C locale the engine runs in; avoids the locale
// look-up of tolower on a path that tests every file name's extension.
static char toLowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string StringUtil::trim(const std::string& text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isTrimmed(text[begin]))
        ++begin;
    while (end > begin && isTrimmed(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

void StringUtil::split(const std::string& text, const std::string& delimiter,
                       std::vector<std::string>& out, bool trimPieces, bool skipLeadingDelimiter)
{
    auto append = [&](std::string piece) {
        out.push_back(trimPieces ? trim(piece) : std::move(piece));
    };
    if (delimiter.empty()) {
        append(text);
        return;
    }
    size_t pieceStart = 0;
    size_t searchFrom = skipLeadingDelimiter ? delimiter.size() : 0;
    for (;;) {
        size_t cut = searchFrom <= text.size() ? text.find(delimiter, searchFrom) : std::string::npos;
        if (cut == std::string::npos)
            break;
        append(text.substr(pieceStart, cut - pieceStart));
        pieceStart = cut + delimiter.size();
        searchFrom = pieceStart;
    }
    append(text.substr(pieceStart));
}

// 10^39 and beyond are infinite as floats, so no more multiplications than
// this can change the factor. Bounding the exponent here keeps a hostile
// "1e99999999999" from looping for ages or wrapping the exponent negative.
static const int MAX_EXPONENT_STEPS = 39;

const char* StringUtil::parseFloat(const char* text, float& out)
{
    const char* p = text;
    while (*p == ' ')
        ++p;
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    }
    float value = 0.0f;
    // Each step is computed in double (exact for these operands) and
    // rounded once to float, which is what the data was written against.
    while (isDigit(*p)) {
        value = static_cast<float>(static_cast<double>(value) * 10.0 + (*p - '0'));
        ++p;
    }
    if (*p == '.') {
        ++p;
        double place = 0.1;
        while (isDigit(*p)) {
            value = static_cast<float>(static_cast<double>(value) + (*p - '0') * place);
            place *= 0.1;
            ++p;
        }
    }
    if (*p == 'e') {
        ++p;
        bool divide = false;
        if (*p == '-') {
            divide = true;
            ++p;
        } else if (*p == '+') {
            ++p;
        }
        int exponent = 0;
        while (isDigit(*p)) {
            exponent = exponent * 10 + (*p - '0');
            if (exponent > MAX_EXPONENT_STEPS)
                exponent = MAX_EXPONENT_STEPS;
            ++p;
        }
        float factor = 1.0f;
        for (int i = 0; i < exponent; ++i)
            factor *= 10.0f;
        if (divide)
            value /= factor;
        else if (value != 0.0f)  // 0 times an infinite factor stays 0, not NaN
            value *= factor;
    }
    out = negative ? -value : value;
    return p;
}

unsigned int StringUtil::parseInt(const char* text)
{
    unsigned int value = 0;
    for (const char* p = text; isDigit(*p); ++p)
        value = value * 10u + static_cast<unsigned int>(*p - '0');
    return value;
}

// The walk shared by the list readers: a piece starts at the text's start
// and just after every blank; at each blank and at the end, read() is given
// the start of the current piece. read() returns false to stop the walk.
template <typename Read>
static void walkPieces(const char* text, Read read)
{
    if (!text || !*text)
        return;
    const char* pieceStart = text;
    for (const char* p = text; *p; ++p) {
        if (*p == ' ') {
            if (!read(pieceStart))
                return;
            pieceStart = p + 1;
        }
    }
    read(pieceStart);
}

void StringUtil::parseFloatList(const char* text, std::vector<float>& out)
{
    walkPieces(text, [&](const char* piece) {
        float value;
        parseFloat(piece, value);
        out.push_back(value);
        return true;
    });
}

int StringUtil::parseFloats(const char* text, float* out, int capacity)
{
    int count = 0;
    walkPieces(text, [&](const char* piece) {
        if (count >= capacity)
            return false;
        parseFloat(piece, out[count++]);
        return true;
    });
    return count;
}

int StringUtil::parseUnsignedInts(const char* text, unsigned int* out, int capacity)
{
    int count = 0;
    walkPieces(text, [&](const char* piece) {
        if (count >= capacity)
            return false;
        out[count++] = parseInt(piece);
        return true;
    });
    return count;
}

int StringUtil::parseInts(const char* text, int* out, int capacity)
{
    int count = 0;
    walkPieces(text, [&](const char* piece) {
        if (count >= capacity)
            return false;
        // Negated in unsigned arithmetic: wraps like the digits do, no
        // signed overflow.
        unsigned int value = *piece == '-' ? 0u - parseInt(piece + 1) : parseInt(piece);
        out[count++] = static_cast<int>(value);
        return true;
    });
    return count;
}

const char* StringUtil::findNoCase(const char* text, const char* pattern)
{
    if (!text || !pattern || !*pattern)
        return nullptr;
    for (const char* start = text; *start; ++start) {
        const char* t = start;
        const char* q = pattern;
        while (*t && *q && toLowerAscii(*t) == toLowerAscii(*q)) {
            ++t;
            ++q;
        }
        if (!*q)
            return start;
        if (!*t)
            return nullptr;  // the rest of the text is shorter than the pattern
    }
    return nullptr;
}
