// Type-checked readers and ownership helpers of a script slot.
#include "script/ScriptValue.h"

int32_t ScriptValue::getInt(int32_t fallback) const
{
    if (type_ == SV_INT) {
        return value_.int_;
    }
    if (type_ == SV_FLOAT) {
        float f = value_.float_;
        // Out of range (and NaN) cannot be converted without undefined behaviour.
        if (f >= -2147483648.0f && f < 2147483648.0f) {
            return static_cast<int32_t>(f);
        }
    }
    return fallback;
}

float ScriptValue::getFloat(float fallback) const
{
    if (type_ == SV_FLOAT) {
        return value_.float_;
    }
    if (type_ == SV_INT) {
        return static_cast<float>(value_.int_);
    }
    return fallback;
}

bool ScriptValue::getBool(bool fallback) const
{
    return type_ == SV_BOOL ? value_.bool_ : fallback;
}

const char* ScriptValue::getString(const char* fallback) const
{
    if (isText() && value_.text_ != nullptr) {
        return value_.text_;
    }
    return fallback;
}

void* ScriptValue::getPointer() const
{
    return type_ == SV_POINTER ? value_.pointer_ : nullptr;
}

int* ScriptValue::takeTableRef()
{
    if (type_ != SV_TABLE_REF) {
        return nullptr;
    }
    int* box = value_.tableRef_;
    value_.tableRef_ = nullptr;
    type_ = SV_NONE;
    return box;
}

int* ScriptValue::peekTableRef() const
{
    return type_ == SV_TABLE_REF ? value_.tableRef_ : nullptr;
}

void ScriptValue::freeOwned()
{
    if (type_ == SV_OWNED_STRING) {
        delete[] value_.ownedText_;
        value_.pointer_ = nullptr;
        type_ = SV_NONE;
    } else if (type_ == SV_OWNED_ARRAY) {
        ScriptValue* elements = value_.array_;
        if (elements != nullptr) {
            for (int i = 0; i < count_; ++i) {
                elements[i].freeOwned();
            }
            delete[] elements;
        }
        value_.pointer_ = nullptr;
        type_ = SV_NONE;
    } else if (type_ == SV_ARRAY && value_.array_ != nullptr) {
        // The array is not ours (it may be reused by its owner), but owned
        // elements inside it still are.
        for (int i = 0; i < count_; ++i) {
            value_.array_[i].freeOwned();
        }
    }
}
