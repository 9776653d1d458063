// Scene-file attribute conversions.
#include "scenefile/OxsAttributeUtil.h"

#include <algorithm>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

// These functions turn attribute strings into numbers, switches and lists, holding no state and
// accepting null text throughout. Number parsing rests on the C library, so leading blanks are
// skipped and trailing text after a number is ignored; "12px" reads as 12. Where a conversion can
// fail, the caller learns it from a false result, a fallback value or a short count, not from a
// log line.
int OxsAttributeUtil::toInt(const char* text)
{
    // atoi's grammar is the "%d" one; no number gives 0.
    int value = 0;
    scanInt(text, value);
    return value;
}

bool OxsAttributeUtil::scanInt(const char* text, int& value)
{
    if (!text)
        return false;
    // strtol has the same grammar, but a defined result on overflow.
    char* end = nullptr;
    const long read = std::strtol(text, &end, 10);
    // strtol leaves end at the start of the text when it found no digits, which is how "abc" is
    // told from a real "0".
    if (end == text)
        return false;
    // Clamping comes before the cast because long may be wider than int: "99999999999" gives
    // 2147483647, not its low 32 bits.
    value = static_cast<int>(std::max<long>(INT_MIN, std::min<long>(INT_MAX, read)));
    return true;
}

unsigned int OxsAttributeUtil::toUIntCNotation(const char* text)
{
    if (!text)
        return 0;
    // "0x1F" gives 31, "010" gives 8 and "-1" gives 4294967295. Where unsigned long is wider, the
    // cast keeps the low 32 bits.
    return static_cast<unsigned int>(std::strtoul(text, nullptr, 0));
}

float OxsAttributeUtil::scanFloat(const char* text, float fallback)
{
    float value = fallback;
    // sscanf returns 0 for text that is no number and EOF for empty text, so only a result of
    // exactly 1 counts.
    if (text && std::sscanf(text, "%f", &value) == 1)
        return value;
    return fallback;
}

int OxsAttributeUtil::scanFloats(const char* text, float* out, int count)
{
    if (!text || count <= 0)
        return 0;
    int read = 0;
    const char* p = text;
    while (read < count) {
        int consumed = 0;
        float value;
        // %n stores how many characters were used without adding to the result, and p moves on by
        // that much. "1 2 x" with count 3 returns 2 and leaves out[2] alone; a comma stops the
        // reading just as a letter does.
        if (std::sscanf(p, "%f%n", &value, &consumed) != 1)
            break;
        out[read++] = value;
        p += consumed;
    }
    return read;
}

bool OxsAttributeUtil::isTrue(const char* text)
{
    return text && strcasecmp(text, "true") == 0;
}

bool OxsAttributeUtil::isFalse(const char* text)
{
    return text && strcasecmp(text, "false") == 0;
}

bool OxsAttributeUtil::isPresentNotFalse(const char* text)
{
    // Empty text or a word such as "no" counts as true here.
    return text && strcasecmp(text, "false") != 0;
}

size_t OxsAttributeUtil::splitList(const char* text, char delimiter, std::vector<std::string>& out, size_t limit)
{
    if (!text)
        return 0;
    size_t count = 0;
    const char* start = text;
    for (const char* p = text;; ++p) {
        // The terminating zero closes the last piece like a delimiter. "a,,b," yields a and b;
        // with limit 1 only a is stored, yet 2 is returned. Pieces are appended, so what out
        // already holds stays.
        if (*p == delimiter || *p == '\0') {
            if (p > start) {
                if (count < limit)
                    out.emplace_back(start, p);
                ++count;
            }
            if (*p == '\0')
                break;
            start = p + 1;
        }
    }
    return count;
}

std::string OxsAttributeUtil::findBadIndex(const char* text, int count)
{
    if (!text)
        return std::string();
    const char* piece = text;
    for (int i = 0; i < count; ++i) {
        const char* end = piece;
        uint64_t value = 0;
        bool fits = true;
        for (; *end >= '0' && *end <= '9'; ++end) {
            value = value * 10 + uint64_t(*end - '0');
            // Once false, fits stays false, so a very long digit run cannot pass again after value
            // wraps around. "4294967295" is accepted, "4294967296" is not.
            fits = fits && value <= 0xffffffffull;
        }
        const bool index = end > piece && fits && (*end == ' ' || *end == '\0');
        if (!index) {
            const char* stop = end;
            while (*stop && *stop != ' ')
                ++stop;
            // Enough of it to recognise in the log.
            return std::string(piece, std::min<size_t>(size_t(stop - piece), 40));
        }
        // A list with fewer than count pieces is not reported for being short.
        if (*end == '\0')
            break;
        piece = end + 1;
    }
    return std::string();
}
