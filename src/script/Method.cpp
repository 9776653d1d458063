// Building a method descriptor from type lists.
#include "script/Method.h"

// Fills both type arrays with SV_NONE and zeroes the counts; the list constructor delegates here
// first, so slots it leaves unfilled still hold a defined type.
Method::Method() : numArgs_(0), numResults_(0), name_(nullptr), function_(nullptr)
{
    for (int32_t& type : argTypes_) {
        type = SV_NONE;
    }
    for (int32_t& type : resultTypes_) {
        type = SV_NONE;
    }
}

Method::Method(const char* name, ScriptFunction function, std::initializer_list<ScriptValueType> argTypes,
               std::initializer_list<ScriptValueType> resultTypes)
    : Method()
{
    name_ = name;
    function_ = function;
    for (ScriptValueType type : argTypes) {
        // A list of 13 types stops here with numArgs_ at 12, before argTypes_[12] is written.
        if (numArgs_ == MAX_ARGS) {
            break;
        }
        argTypes_[numArgs_++] = type;
    }
    for (ScriptValueType type : resultTypes) {
        if (numResults_ == MAX_RESULTS) {
            break;
        }
        resultTypes_[numResults_++] = type;
    }
}
