// String key/value access to a configuration store, and the value
// conventions every reader and writer of configuration values follows.
#pragma once

#include "base/util/Entity.h"

#include <string>

class Properties : public Entity {
public:
    Properties(const std::string& name, bool registerEntity);

    const char* getClassName() const override;

    // The text stays valid until the store is changed or deleted; null when
    // the key is missing.
    virtual const char* getValue(const char* key) const = 0;
    virtual void setValue(const char* key, const char* value) = 0;
    virtual bool hasKey(const char* key) const = 0;
    virtual void save() = 0;

    // Floats are read with StringUtil::parseFloat and written with "%f".
    float getFloat(const char* key, float defaultValue = 0.0f) const;
    void setFloat(const char* key, float value);
    // Integers: the C library's decimal reading (leading blanks, a sign,
    // digits; no digits give 0), written with "%d".
    int getInt(const char* key, int defaultValue = 0) const;
    void setInt(const char* key, int value);
    // Booleans: true exactly when the text is "true" in any letter case;
    // written "true" or "false".
    bool getBool(const char* key, bool defaultValue = false) const;
    void setBool(const char* key, bool value);

    static float parseFloatValue(const char* text);
    static int parseIntValue(const char* text);
    static bool parseBoolValue(const char* text);
    static std::string formatFloat(float value);
    // The shortest decimal text that parseFloatExactly reads back to the
    // same bits (so -0 stays -0, subnormals stay what they are); false, out
    // untouched, for NaN and the infinities, which have no such text.
    static bool formatFloatExactly(float value, std::string& out);
    // A plain decimal number (leading blanks, an optional minus, digits, a
    // fraction, an exponent, nothing after) as the float nearest it; any
    // other text as parseFloatValue reads it. parseFloatValue rounds at
    // every digit, so it cannot give back every float a text was made from.
    static float parseFloatExactly(const char* text);
    static std::string formatInt(int value);
};
