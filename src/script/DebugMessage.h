// The remote debugger's messages: bit streams that start with a message id,
// carried on the TCP stream as frames of a 16-bit little-endian length and
// the payload.
#pragma once

#include "base/net/BitStream.h"
#include "script/DebugValue.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum DebugMessageId : uint8_t {
    DBG_BREAK = 1,
    DBG_LOCALS = 2,
    DBG_CALLSTACK = 3,
    DBG_GLOBALS = 4,
    DBG_ADD_BREAKPOINT = 5,
    DBG_REMOVE_BREAKPOINT = 6,
    DBG_CONTINUE = 7,
    DBG_PAUSE = 8,
    DBG_DETACH = 9,
    DBG_STOP = 10,
    DBG_STEP_INTO = 11,
    DBG_STEP_OVER = 12,
    DBG_STEP_OUT = 13,
    DBG_GET_LOCALS = 14,
    DBG_NOP = 15,
    DBG_SET_LOCAL = 16,
    DBG_SET_GLOBAL = 17,
    DBG_LOG = 18,
    DBG_GET_FULL_LOG = 19,
};

class DebugMessage {
public:
    // The largest payload a frame carries.
    static constexpr size_t MAX_PAYLOAD = 0xFFFD;
    static constexpr size_t FRAME_HEADER = 2;
    // The longest text a 16-bit length can announce.
    static constexpr size_t MAX_TEXT = 0xFFFF;

    // A stream holding the id byte.
    static BitStream create(DebugMessageId id);

    // A text of more than MAX_TEXT bytes is cut to MAX_TEXT, so its length
    // field always matches the bytes that follow (such a message is too long
    // for a frame anyway).
    static void writeText(BitStream& stream, const std::string& text);
    static void writeValue(BitStream& stream, const DebugValue& value);
    // The key, then the value.
    static void writeVariable(BitStream& stream, const DebugVariable& variable);

    // Reads stay inside the stream: a count larger than what is left fails
    // before anything is allocated for it.
    static bool readText(BitStream& stream, std::string& text);
    static bool readValue(BitStream& stream, DebugValue& value);
    static bool readVariable(BitStream& stream, DebugVariable& variable);

    // The frame of a stream; false when the payload is longer than
    // MAX_PAYLOAD.
    static bool toFrame(const BitStream& stream, std::vector<uint8_t>& frame);

    // The bits writeValue takes for a value that is no table, but for the
    // padding before a text's bytes: never more than it writes.
    static size_t leastValueBits(const DebugValue& value);
    // A table's type byte and entry count.
    static constexpr size_t TABLE_HEADER_BITS = 8 + 32;
    // A report's id byte and entry count.
    static constexpr size_t REPORT_HEADER_BITS = 8 + 32;

private:
    static bool readValue(BitStream& stream, DebugValue& value, int depth);
};

// Counts, while a report is being built, the fewest bits its encoding will
// take; once they pass one frame the report can never be sent, and building
// the rest (a table of a million entries) would only cost the paused game
// seconds.
class DebugReportBudget {
public:
    DebugReportBudget() : bits_(DebugMessage::REPORT_HEADER_BITS) {}
    // False once the report cannot fit a frame any more.
    bool charge(size_t bits)
    {
        bits_ += bits;
        return !exceeded();
    }
    bool exceeded() const { return bits_ > DebugMessage::MAX_PAYLOAD * 8; }

private:
    size_t bits_;
};
