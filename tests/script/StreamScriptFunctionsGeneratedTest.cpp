// Generated sequences of typed stream fields written from Lua and read back
// in the same order: each comes back as its closed-form value (integers
// wrapped to their width, floats rounded to single precision, strings as
// written), whatever precedes it on the bit stream.
#include "support/ScriptApiTestFixture.h"

#include "base/net/BitStream.h"
#include "script/ScriptStream.h"

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

class StreamFieldsGenerated : public ScriptApiTestFixture {
protected:
    void SetUp() override
    {
        static bool classes = false;
        if (!classes) {
            ScriptApiTestFixture::SetUpTestSuite();
            classes = true;
        }
        ScriptApiTestFixture::SetUp();
        stream_ = std::make_unique<ScriptStream>("message", &incoming_, &outgoing_);
        runOk("s = " + std::to_string(stream_->getId()));
    }
    void TearDown() override
    {
        stream_.reset();
        ScriptApiTestFixture::TearDown();
    }

    BitStream incoming_;
    BitStream outgoing_;
    std::unique_ptr<ScriptStream> stream_;
};

enum Kind { BOOL, INT8, UINT8, INT16, INT32, INTN, FLOAT32, STRING, KIND_COUNT };

struct Field {
    int kind = BOOL;
    int64_t integer = 0; // bools, integers
    int width = 1;       // IntN
    float real = 0.0f;   // Float32, written as the exact double of this float
    std::string text;    // bytes 1-255
};

rc::Gen<Field> field()
{
    return rc::gen::exec([] {
        Field f;
        f.kind = *rc::gen::inRange(0, int(KIND_COUNT));
        switch (f.kind) {
        case BOOL: f.integer = *rc::gen::inRange(0, 2); break;
        case INT8:
        case UINT8:
        case INT16:
        case INT32: f.integer = *rc::gen::arbitrary<int32_t>(); break;
        case INTN:
            f.width = *rc::gen::inRange(1, 32);
            f.integer = *rc::gen::inRange<int64_t>(0, int64_t(1) << f.width);
            break;
        case FLOAT32:
            f.real = *rc::gen::map(rc::gen::arbitrary<int32_t>(), [](int32_t v) { return float(v) / 1024.0f; });
            break;
        default:
            f.text = *rc::gen::container<std::string>(rc::gen::inRange<char>(1, 127));
            break;
        }
        return f;
    });
}

const char* writer(int kind)
{
    static const char* names[] = {"streamWriteBool", "streamWriteInt8", "streamWriteUInt8", "streamWriteInt16",
                                  "streamWriteInt32", "streamWriteIntN", "streamWriteFloat32", "streamWriteString"};
    return names[kind];
}

const char* reader(int kind)
{
    static const char* names[] = {"streamReadBool", "streamReadInt8", "streamReadUInt8", "streamReadInt16",
                                  "streamReadInt32", "streamReadIntN", "streamReadFloat32", "streamReadString"};
    return names[kind];
}

std::string luaString(const std::string& bytes)
{
    std::string out = "string.char(";
    for (size_t i = 0; i < bytes.size(); ++i)
        out += (i ? "," : "") + std::to_string(int(uint8_t(bytes[i])));
    return bytes.empty() ? "''" : out + ")";
}

} // namespace

RC_GTEST_FIXTURE_PROP(StreamFieldsGenerated, FieldsReadBackAsTheirClosedFormValuesOracleClosedForm, ())
{
    const std::vector<Field> fields = *rc::gen::resize(40, rc::gen::container<std::vector<Field>>(field()));
    std::string write, read;
    for (size_t i = 0; i < fields.size(); ++i) {
        const Field& f = fields[i];
        std::string value;
        switch (f.kind) {
        case BOOL: value = f.integer ? "true" : "false"; break;
        case FLOAT32: {
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, "%.17g", double(f.real));
            value = buffer;
            break;
        }
        case STRING: value = luaString(f.text); break;
        case INTN: value = std::to_string(f.integer) + ", " + std::to_string(f.width); break;
        default: value = std::to_string(f.integer); break;
        }
        write += std::string(writer(f.kind)) + "(s, " + value + ")\n";
        read += "r" + std::to_string(i) + " = " + reader(f.kind) + "(s" +
                (f.kind == INTN ? ", " + std::to_string(f.width) : std::string()) + ")\n";
    }
    RC_ASSERT(run(write) == 0);
    incoming_ = outgoing_;
    RC_ASSERT(run(read + "rest = streamGetNumOfUnreadBits(s)") == 0);
    for (size_t i = 0; i < fields.size(); ++i) {
        const Field& f = fields[i];
        const std::string name = "r" + std::to_string(i);
        switch (f.kind) {
        case BOOL: RC_ASSERT(boolean(name.c_str()) == (f.integer != 0)); break;
        case INT8: RC_ASSERT(number(name.c_str()) == double(int8_t(uint8_t(f.integer & 0xFF)))); break;
        case UINT8: RC_ASSERT(number(name.c_str()) == double(f.integer & 0xFF)); break;
        case INT16: RC_ASSERT(number(name.c_str()) == double(int16_t(uint16_t(f.integer & 0xFFFF)))); break;
        case INT32:
        case INTN: RC_ASSERT(number(name.c_str()) == double(f.integer)); break;
        case FLOAT32: RC_ASSERT(number(name.c_str()) == double(f.real)); break;
        default: RC_ASSERT(text(name.c_str()) == f.text); break;
        }
    }
    RC_ASSERT(number("rest") == 0.0);
}
