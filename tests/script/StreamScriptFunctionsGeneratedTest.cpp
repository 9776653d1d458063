// Generated sequences of typed stream fields written from Lua, judged by a
// bit layout written out here by hand from the wire format (RakNet's: bits
// fill each byte from its top bit; a field is the value's little-endian
// bytes, the last one's low bits when the width is no whole number of
// bytes; a text is a 16-bit length and its bytes). The writer must give
// exactly those bits, and the reader must read the hand-made bits as the
// fields' closed-form values: neither is judged by the other, so a fault
// both sides share still shows.
//
// Longer run: RC_PARAMS="max_success=2000" ./script_tests --gtest_filter='StreamFieldsGenerated*'
#include "support/RecordingLogSink.h"
#include "support/ScriptApiTestFixture.h"

#include "base/net/BitStream.h"
#include "script/ScriptStream.h"

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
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

// The most a text field holds: its length is 16 bits.
const size_t kLongestText = 65535;

struct Field {
    int kind = BOOL;
    int64_t integer = 0;  // bools, integers (any 32-bit value: the field keeps its low bits)
    int width = 1;        // IntN, 0 to 40 (above 32 counts as 32, 0 writes and reads nothing)
    float real = 0.0f;    // Float32, written as the exact double of this float
    std::string piece;    // a text: `piece` repeated to `length` bytes (bytes 1-255)
    size_t length = 0;

    std::string text() const
    {
        std::string out;
        out.reserve(length);
        while (out.size() < length)
            out += piece;
        out.resize(length);
        return out;
    }
};

// Text lengths from none to 2 MB, the edges of 8 and 16 bits drawn often.
rc::Gen<size_t> textLength()
{
    return rc::gen::weightedOneOf<size_t>({
        {4, rc::gen::inRange<size_t>(0, 41)},
        {2, rc::gen::inRange<size_t>(250, 262)},
        {2, rc::gen::inRange<size_t>(262, 65530)},
        {2, rc::gen::inRange<size_t>(65530, 65541)},
        {1, rc::gen::inRange<size_t>(65541, size_t(2) << 20)},
    });
}

rc::Gen<Field> field()
{
    return rc::gen::exec([] {
        Field f;
        f.kind = *rc::gen::inRange(0, int(KIND_COUNT));
        switch (f.kind) {
        case BOOL: f.integer = *rc::gen::inRange(0, 2); break;
        case INTN:
            f.width = *rc::gen::weightedOneOf<int>({{8, rc::gen::inRange(1, 33)}, {1, rc::gen::inRange(0, 41)}});
            f.integer = *rc::gen::arbitrary<int32_t>();
            break;
        case INT8:
        case UINT8:
        case INT16:
        case INT32: f.integer = *rc::gen::arbitrary<int32_t>(); break;
        case FLOAT32:
            f.real = *rc::gen::map(rc::gen::arbitrary<int32_t>(), [](int32_t v) { return float(v) / 1024.0f; });
            break;
        default:
            f.piece = *rc::gen::nonEmpty(rc::gen::container<std::string>(rc::gen::inRange<char>(1, 127)));
            f.length = *textLength();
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

std::string luaBytes(const std::string& bytes)
{
    std::string out = "string.char(";
    for (size_t i = 0; i < bytes.size(); ++i)
        out += (i ? "," : "") + std::to_string(int(uint8_t(bytes[i])));
    return out + ")";
}

// The Lua expression of a field's text, built in the script as the test
// builds it.
std::string luaText(const Field& f)
{
    return "string.rep(" + luaBytes(f.piece) + ", " + std::to_string(f.length / f.piece.size() + 1) + "):sub(1, " +
           std::to_string(f.length) + ")";
}

// The bits of the wire format, written out one by one into bytes.
struct Bits {
    std::vector<uint8_t> bytes;
    size_t count = 0;

    void bit(bool on)
    {
        if (count % 8 == 0)
            bytes.push_back(0);
        if (on)
            bytes.back() |= uint8_t(0x80u >> (count % 8));
        ++count;
    }
    void byteBits(unsigned byte, unsigned width)  // the low `width` bits, top one first
    {
        for (unsigned i = width; i-- > 0;)
            bit(((byte >> i) & 1u) != 0);
    }
    void field(uint32_t value, unsigned width)
    {
        for (unsigned b = 0; b < width / 8; ++b)
            byteBits((value >> (8 * b)) & 0xFFu, 8);
        if (width % 8 != 0)
            byteBits((value >> (8 * (width / 8))) & 0xFFu, width % 8);
    }
};

int effectiveWidth(const Field& f) { return f.width > 32 ? 32 : f.width; }

bool refusedText(const Field& f) { return f.kind == STRING && f.length > kLongestText; }

void layOut(const Field& f, Bits& out)
{
    const uint32_t value = uint32_t(f.integer);
    switch (f.kind) {
    case BOOL: out.bit(f.integer != 0); break;
    case INT8:
    case UINT8: out.field(value, 8); break;
    case INT16: out.field(value, 16); break;
    case INT32: out.field(value, 32); break;
    case INTN: out.field(value, unsigned(effectiveWidth(f))); break;
    case FLOAT32: {
        uint32_t word;
        std::memcpy(&word, &f.real, sizeof word);
        out.field(word, 32);
        break;
    }
    default:
        if (refusedText(f))
            break;
        out.field(uint32_t(f.length), 16);
        for (char c : f.text())
            out.byteBits(uint8_t(c), 8);
        break;
    }
}

// What a reader gives for the field's bits.
double readValue(const Field& f)
{
    const uint32_t value = uint32_t(f.integer);
    switch (f.kind) {
    case INT8: return double(int8_t(uint8_t(value & 0xFFu)));
    case UINT8: return double(value & 0xFFu);
    case INT16: return double(int16_t(uint16_t(value & 0xFFFFu)));
    case INT32: return double(int32_t(value));
    case INTN: {
        const int width = effectiveWidth(f);
        // Below 32 bits the value reads unsigned; 32 bits read signed.
        return width == 32 ? double(int32_t(value)) : double(value & ((uint32_t(1) << width) - 1u));
    }
    default: return 0.0;
    }
}

std::string describe(const std::vector<Field>& fields)
{
    std::string out;
    for (const Field& f : fields) {
        out += std::string(writer(f.kind)) + "(";
        if (f.kind == STRING)
            out += std::to_string(f.length) + " bytes";
        else if (f.kind == FLOAT32)
            out += std::to_string(f.real);
        else
            out += std::to_string(f.integer) + (f.kind == INTN ? ", " + std::to_string(f.width) : std::string());
        out += ") ";
    }
    return out;
}

}  // namespace

RC_GTEST_FIXTURE_PROP(StreamFieldsGenerated, FieldsGiveAndReadTheHandWrittenBitLayoutOracleWireLayout, ())
{
    // RapidCheck narrows every range by the case's size, which grows from 0
    // to 100 over a run: held at 100, each case draws from the whole space
    // (every kind, every width, texts to 2 MB), not only the late ones.
    const size_t count = *rc::gen::resize(100, rc::gen::inRange<size_t>(0, 41));
    const std::vector<Field> fields =
        *rc::gen::resize(100, rc::gen::container<std::vector<Field>>(count, field()));
    std::string write, read;
    Bits expected;
    size_t refused = 0;
    for (size_t i = 0; i < fields.size(); ++i) {
        const Field& f = fields[i];
        layOut(f, expected);
        std::string value;
        switch (f.kind) {
        case BOOL: value = f.integer ? "true" : "false"; break;
        case FLOAT32: {
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, "%.17g", double(f.real));
            value = buffer;
            break;
        }
        case STRING: value = luaText(f); break;
        case INTN: value = std::to_string(f.integer) + ", " + std::to_string(f.width); break;
        default: value = std::to_string(f.integer); break;
        }
        write += std::string(writer(f.kind)) + "(s, " + value + ")\n";
        if (refusedText(f)) {
            ++refused;
            continue;
        }
        read += "r" + std::to_string(i) + " = " + reader(f.kind) + "(s" +
                (f.kind == INTN ? ", " + std::to_string(f.width) : std::string()) + ")\n";
    }
    RecordingLogSink log;
    RC_ASSERT(run(write) == 0);

    // The writer gave exactly the hand-made bits.
    RC_ASSERT(outgoing_.getNumberOfBitsUsed() == expected.count);
    const std::vector<uint8_t>& bytes = expected.bytes;
    RC_ASSERT(outgoing_.getNumberOfBytesUsed() == bytes.size());
    if (!bytes.empty() && std::memcmp(outgoing_.getData(), bytes.data(), bytes.size()) != 0) {
        size_t i = 0;
        while (((outgoing_.getData()[i / 8] ^ bytes[i / 8]) & (0x80u >> (i % 8))) == 0)
            ++i;
        RC_FAIL("bit " + std::to_string(i) + " of " + std::to_string(expected.count) + " differs: " +
                describe(fields));
    }
    // Each text too long for its field is refused by name, none other.
    size_t refusals = 0;
    for (const std::string& piece : log.pieces())
        refusals += piece.find("Error: streamWriteString refused for stream") != std::string::npos ? 1 : 0;
    RC_ASSERT(refusals == refused);

    // The reader reads the hand-made bits as the closed-form values.
    incoming_ = BitStream(bytes.data(), bytes.size());
    RC_ASSERT(run(read + "rest = streamGetNumOfUnreadBits(s)") == 0);
    for (size_t i = 0; i < fields.size(); ++i) {
        const Field& f = fields[i];
        if (refusedText(f))
            continue;
        const std::string name = "r" + std::to_string(i);
        switch (f.kind) {
        case BOOL: RC_ASSERT(boolean(name.c_str()) == (f.integer != 0)); break;
        case FLOAT32: RC_ASSERT(number(name.c_str()) == double(f.real)); break;
        case STRING: RC_ASSERT(text(name.c_str()) == f.text()); break;
        case INTN:
            if (effectiveWidth(f) == 0) {
                RC_ASSERT(typeOf(name.c_str()) == "nil");
                break;
            }
            RC_ASSERT(number(name.c_str()) == readValue(f));
            break;
        default: RC_ASSERT(number(name.c_str()) == readValue(f)); break;
        }
    }
    // Only the last byte's padding is left.
    RC_ASSERT(number("rest") == double(bytes.size() * 8 - expected.count));
}
