// Typed access to key/value stores and the configuration value conventions.
#include "base/io/Properties.h"

#include "base/util/StringUtil.h"

#include <climits>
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
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

bool Properties::parseBoolValue(const char* text)
{
    return text && strcasecmp(text, "true") == 0;
}

std::string Properties::formatFloat(float value)
{
    int length = snprintf(nullptr, 0, "%f", static_cast<double>(value));
    std::string text(static_cast<size_t>(length > 0 ? length : 0), '\0');
    snprintf(&text[0], text.size() + 1, "%f", static_cast<double>(value));
    return text;
}

std::string Properties::formatInt(int value)
{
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
    setValue(key, formatFloat(value).c_str());
}

int Properties::getInt(const char* key, int defaultValue) const
{
    const char* text = getValue(key);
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
