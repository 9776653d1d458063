// Typed user-attribute values.
#include "scenegraph/UserAttribute.h"

// Holds a value as a type tag, a scalar union and a text; each setter resets the parts its type
// does not use.
UserAttribute::UserAttribute(int type)
    : type_(type)
{
    value_.i = 0;
}

void UserAttribute::setBool(bool value)
{
    text_.clear();
    // Clears the whole union, since the bool may fill only part of it and copy() takes all of it.
    value_.i = 0;
    value_.b = value;
    type_ = TYPE_BOOLEAN;
}

void UserAttribute::setInt(int32_t value)
{
    text_.clear();
    value_.i = value;
    type_ = TYPE_INTEGER;
}

void UserAttribute::setFloat(float value)
{
    text_.clear();
    value_.f = value;
    type_ = TYPE_FLOAT;
}

void UserAttribute::setString(const char* text)
{
    text_ = text != nullptr ? text : "";
    value_.i = 0;
    type_ = TYPE_STRING;
}

void UserAttribute::setScriptCallback(const char* text)
{
    setString(text);
    type_ = TYPE_SCRIPT_CALLBACK;
}

UserAttribute* UserAttribute::copy() const
{
    UserAttribute* result = new UserAttribute(type_);
    result->value_ = value_;
    result->text_ = text_;
    return result;
}
