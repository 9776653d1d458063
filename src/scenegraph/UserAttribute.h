// One named, typed value a scene file or a script attaches to a scene node;
// the script-callback type names a script function (e.g. "onCreate").
#pragma once

#include <cstdint>
#include <string>

class UserAttribute {
public:
    static constexpr int TYPE_BOOLEAN = 0;
    static constexpr int TYPE_INTEGER = 1;
    static constexpr int TYPE_FLOAT = 2;
    static constexpr int TYPE_STRING = 3;
    static constexpr int TYPE_SCRIPT_CALLBACK = 4;

    // A zero value of the type (false, 0, 0.0 or the empty text).
    explicit UserAttribute(int type);

    UserAttribute(const UserAttribute&) = delete;
    UserAttribute& operator=(const UserAttribute&) = delete;

    int getType() const { return type_; }
    bool hasText() const { return type_ == TYPE_STRING || type_ == TYPE_SCRIPT_CALLBACK; }

    // Each setter makes the attribute of its own type; a text held before is
    // released.
    void setBool(bool value);
    void setInt(int32_t value);
    void setFloat(float value);
    // Null is taken as "".
    void setString(const char* text);
    void setScriptCallback(const char* text);

    // The value read as the given kind; a scalar of another type reads as 0.
    bool getBool() const { return type_ == TYPE_BOOLEAN && value_.b; }
    int32_t getInt() const { return type_ == TYPE_INTEGER ? value_.i : 0; }
    float getFloat() const { return type_ == TYPE_FLOAT ? value_.f : 0.0f; }
    // The text of a string or script-callback attribute; "" for the others.
    const char* getString() const { return text_.c_str(); }

    // A new attribute, owned by the caller, of the same type and value.
    UserAttribute* copy() const;

private:
    union Scalar {
        bool b;
        int32_t i;
        float f;
    };
    Scalar value_;
    int type_;
    std::string text_;
};
