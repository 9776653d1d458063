// Ownership helpers of a script slot (the readers are inline).
#include "script/ScriptValue.h"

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
