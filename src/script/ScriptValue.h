// One typed slot of a script call: the unit in which arguments and results
// cross between scripts and native code, in both directions.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

// The codes are fixed: the same numbers serve as the declared argument and
// result types of a Method.
enum ScriptValueType {
    SV_NONE = 0,          // no value; as a declared argument type: any kind
    SV_INT = 1,           // signed 32-bit integer, also an entity id
    SV_BOOL = 2,
    SV_FLOAT = 3,         // a number, read as a 32-bit float (held as the script passed it)
    SV_STRING = 4,        // text the slot does not own
    SV_OWNED_STRING = 5,  // text from new char[]; the receiver deletes it after use
    SV_POINTER = 6,       // light user data
    SV_TABLE_REF = 7,     // box (new int) holding a registry reference to a script table
    SV_ARRAY = 8,         // count_ ScriptValues, not owned by the slot
    SV_OWNED_ARRAY = 9    // as SV_ARRAY, from new ScriptValue[]; deleted after its elements
};

struct ScriptValue {
    // The slot must hold a pointer on 64-bit builds, so it is pointer-wide;
    // integers stay 32-bit.
    union Value {
        int32_t int_;
        // SV_FLOAT: the number as it came, so a message can name it; every
        // reader takes it as a float through getFloat.
        double number_;
        bool bool_;
        const char* text_;
        char* ownedText_;
        void* pointer_;
        int* tableRef_;
        ScriptValue* array_;
    };

    Value value_;
    int16_t type_;
    // Elements, for SV_ARRAY and SV_OWNED_ARRAY; for SV_STRING, 1 when the
    // script's string holds a zero byte (the text then ends before it does).
    int16_t count_;

    void setNone() { type_ = SV_NONE; }
    void setInt(int32_t value) { type_ = SV_INT; value_.int_ = value; }
    void setBool(bool value) { type_ = SV_BOOL; value_.pointer_ = nullptr; value_.bool_ = value; }
    void setFloat(float value) { type_ = SV_FLOAT; value_.number_ = value; }
    // A script's number as it is; getFloat narrows it.
    void setNumber(double value) { type_ = SV_FLOAT; value_.number_ = value; }
    void setString(const char* text)
    {
        type_ = SV_STRING;
        value_.text_ = text;
        count_ = 0;
    }
    // A script's string of length bytes, which may hold zero bytes.
    void setString(const char* text, size_t length)
    {
        setString(text);
        count_ = text != nullptr && std::strlen(text) != length ? 1 : 0;
    }
    bool holdsZeroByte() const { return type_ == SV_STRING && count_ == 1; }
    // Takes over text allocated with new char[].
    void setOwnedString(char* text) { type_ = SV_OWNED_STRING; value_.ownedText_ = text; }
    void setPointer(void* pointer) { type_ = SV_POINTER; value_.pointer_ = pointer; }
    void setArray(ScriptValue* elements, int16_t count)
    {
        type_ = SV_ARRAY;
        value_.array_ = elements;
        count_ = count;
    }
    // Takes over elements allocated with new ScriptValue[].
    void setOwnedArray(ScriptValue* elements, int16_t count)
    {
        type_ = SV_OWNED_ARRAY;
        value_.array_ = elements;
        count_ = count;
    }

    bool isNumber() const { return type_ == SV_INT || type_ == SV_FLOAT; }
    bool isText() const { return type_ == SV_STRING || type_ == SV_OWNED_STRING; }

    // Readers that never read through a value of another kind: each answers
    // the fallback unless the slot holds a value it can convert. Inline:
    // every native function reads its arguments through them.
    // SV_INT, or SV_FLOAT truncated toward zero.
    int32_t getInt(int32_t fallback = 0) const
    {
        if (type_ == SV_INT) {
            return value_.int_;
        }
        if (type_ == SV_FLOAT) {
            const float f = narrowed(value_.number_);
            // Out of range (and NaN) cannot be converted without undefined behaviour.
            if (f >= -2147483648.0f && f < 2147483648.0f) {
                return static_cast<int32_t>(f);
            }
        }
        return fallback;
    }
    // SV_FLOAT or SV_INT. A number beyond the float range is an infinity.
    float getFloat(float fallback = 0.0f) const
    {
        if (type_ == SV_FLOAT) {
            return narrowed(value_.number_);
        }
        return type_ == SV_INT ? static_cast<float>(value_.int_) : fallback;
    }
    // SV_FLOAT or SV_INT, as the number was passed.
    double getNumber(double fallback = 0.0) const
    {
        if (type_ == SV_FLOAT) {
            return value_.number_;
        }
        return type_ == SV_INT ? static_cast<double>(value_.int_) : fallback;
    }
    // The float nearest a double; an infinity beyond the float range (a
    // plain conversion of such a number is undefined).
    static float narrowed(double value)
    {
        if (std::isfinite(value) && std::fabs(value) > static_cast<double>(FLT_MAX)) {
            return value > 0 ? HUGE_VALF : -HUGE_VALF;
        }
        return static_cast<float>(value);
    }
    // SV_BOOL only.
    bool getBool(bool fallback = false) const { return type_ == SV_BOOL ? value_.bool_ : fallback; }
    // SV_STRING or SV_OWNED_STRING.
    const char* getString(const char* fallback = nullptr) const
    {
        return isText() && value_.text_ != nullptr ? value_.text_ : fallback;
    }
    // SV_POINTER, else null.
    void* getPointer() const { return type_ == SV_POINTER ? value_.pointer_ : nullptr; }

    // The table reference of an SV_TABLE_REF argument, handed over to the
    // caller, who now owns the box and gives it back with
    // IScriptSystem::releaseReference. The slot becomes SV_NONE. Null when the
    // slot holds no reference. A native function that does not take a
    // reference leaves it to the dispatcher, which releases it after the call.
    int* takeTableRef();
    // The reference without taking it over (valid during the call).
    int* peekTableRef() const { return type_ == SV_TABLE_REF ? value_.tableRef_ : nullptr; }

    // Frees what an owned slot holds (an owned text, an owned array and its
    // owned elements) and leaves that slot SV_NONE. A plain array keeps its
    // elements except the owned ones; every other slot is left as it is.
    void freeOwned();
};
