// Typed access to key/value stores and the configuration value conventions.
#include "base/io/Properties.h"

#include "base/util/StringUtil.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

Properties::Properties(const std::string& name, bool registerEntity)
    : Entity(name, registerEntity)
{
}

const char* Properties::getClassName() const
{
    return "Properties";
}

float Properties::parseFloatValue(const char* text)
{
    float value = 0.0f;
    if (text)
        StringUtil::parseFloat(text, value);
    return value;
}

int Properties::parseIntValue(const char* text)
{
    if (!text)
        return 0;
    // strtol rather than atoi: out-of-range text clamps instead of being
    // undefined.
    long value = strtol(text, nullptr, 10);
    // Where long is wider than int, strtol's own clamping is not enough: 3000000000 fits a 64-bit
    // long and is brought down to INT_MAX here.
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

bool Properties::parseBoolValue(const char* text)
{
    // Other common spellings such as "1" or "yes" are false, and so is null.
    return text && strcasecmp(text, "true") == 0;
}

std::string Properties::formatFloat(float value)
{
    // The first call writes nothing and only returns the length: 1.5 needs 8 characters,
    // "1.500000", while the largest float needs 46.
    int length = snprintf(nullptr, 0, "%f", static_cast<double>(value));
    std::string text(static_cast<size_t>(length > 0 ? length : 0), '\0');
    // The size passed counts the terminating zero, which falls on the string's own terminator.
    snprintf(&text[0], text.size() + 1, "%f", static_cast<double>(value));
    return text;
}

bool Properties::formatFloatExactly(float value, std::string& out)
{
    // to_chars would write these as words such as "inf" or "nan", which isPlainDecimal does not
    // accept on the way back.
    if (!std::isfinite(value))
        return false;
    // The shortest decimal text that converts back to the same float, in
    // plain or exponent form (whichever is shorter); independent of locale.
    char text[64];
    const std::to_chars_result written = std::to_chars(text, text + sizeof text, value);
    if (written.ec != std::errc())
        return false;
    // to_chars adds no terminating zero, so the end of the text is known only from written.ptr.
    out.assign(text, written.ptr);
    return true;
}

namespace {

// A plain decimal number, as formatFloatExactly and "%f" write it: an
// optional minus, digits with an optional fraction, an optional exponent,
// and nothing after it.
bool isPlainDecimal(const char* p)
{
    // Set by a digit on either side of the point, so ".5" and "5." pass while "-" and "." do not.
    bool digits = false;
    if (*p == '-')
        ++p;
    for (; *p >= '0' && *p <= '9'; ++p)
        digits = true;
    if (*p == '.')
        for (++p; *p >= '0' && *p <= '9'; ++p)
            digits = true;
    if (!digits)
        return false;
    if (*p == 'e' || *p == 'E') {
        ++p;
        if (*p == '+' || *p == '-')
            ++p;
        // An exponent mark needs at least one digit after it: "1e+20" passes, "1e" and "1e+" do
        // not.
        if (!(*p >= '0' && *p <= '9'))
            return false;
        while (*p >= '0' && *p <= '9')
            ++p;
    }
    return *p == '\0';
}

}  // namespace

float Properties::parseFloatExactly(const char* text)
{
    if (!text)
        return 0.0f;
    // from_chars skips no blanks itself. Only spaces are passed over here; text that starts with a
    // tab goes to parseFloatValue.
    const char* start = text;
    while (*start == ' ')
        ++start;
    if (isPlainDecimal(start)) {
        float value = 0.0f;
        const size_t length = std::strlen(start);
        const std::from_chars_result read = std::from_chars(start, start + length, value);
        // A well-formed number can still be out of range for a float, such as "1e99". from_chars
        // then reports an error, and the text is read by parseFloatValue instead.
        if (read.ec == std::errc() && read.ptr == start + length)
            return value;
    }
    return parseFloatValue(text);
}

std::string Properties::formatInt(int value)
{
    // The longest text, "-2147483648", takes 11 characters and a terminating zero.
    char text[16];
    snprintf(text, sizeof text, "%d", value);
    return text;
}

float Properties::getFloat(const char* key, float defaultValue) const
{
    const char* text = getValue(key);
    return text ? parseFloatValue(text) : defaultValue;
}

void Properties::setFloat(const char* key, float value)
{
    // "%f" keeps six decimals, so 0.0000001 is stored as "0.000000".
    setValue(key, formatFloat(value).c_str());
}

int Properties::getInt(const char* key, int defaultValue) const
{
    const char* text = getValue(key);
    // The default stands in for a missing key only. A key that holds "abc" gives 0, whatever the
    // default is.
    return text ? parseIntValue(text) : defaultValue;
}

void Properties::setInt(const char* key, int value)
{
    setValue(key, formatInt(value).c_str());
}

bool Properties::getBool(const char* key, bool defaultValue) const
{
    const char* text = getValue(key);
    return text ? parseBoolValue(text) : defaultValue;
}

void Properties::setBool(const char* key, bool value)
{
    setValue(key, value ? "true" : "false");
}
