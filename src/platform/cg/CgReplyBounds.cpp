// Checks of a compile result that crossed a process boundary.
#include "platform/cg/CgReplyBounds.h"

#include "platform/cg/CgParameterTable.h"

#include <cstdlib>
#include <cstring>

namespace CgReplyBounds {

namespace {

// Tests a compile result field by field and stops at the first bound it breaks, and only then
// writes a message. localLimit() reads the limit from the request, not from the reply, so a reply
// cannot widen the range that check() holds it to. Both functions share the register cap below,
// and neither keeps state or changes its input.
constexpr int MAX_REGISTERS = static_cast<int>(CgParameterTable::kMaxRegisters);

// Names go into cache files as attribute values, unescaped.
bool isPlainText(const std::string& text)
{
    for (char c : text) {
        // Plain char may be signed, so without the cast bytes from 0x80 up could be negative and
        // fail as control characters. They pass here, as does an empty text.
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f || c == '"' || c == '<' || c == '>' || c == '&')
            return false;
    }
    return true;
}

std::string quoted(const std::string& name)
{
    return isPlainText(name) ? "'" + name + "'" : std::string("a parameter");
}

} // namespace

int localLimit(const CgCompileRequest& request)
{
    static const char prefix[] = "MaxLocalParams=";
    const size_t length = sizeof(prefix) - 1;
    int limit = MAX_REGISTERS;
    for (const std::string& argument : request.arguments) {
        if (argument.compare(0, length, prefix) != 0)
            continue;
        char* end = nullptr;
        const long value = std::strtol(argument.c_str() + length, &end, 10);
        // Trailing characters, negatives and values at or above the current limit are ignored, so
        // the smallest of several arguments wins: 96 then 64 gives 64, and so does 64 then 96.
        if (end && *end == 0 && value >= 0 && value < limit)
            limit = static_cast<int>(value);
    }
    return limit;
}

bool check(const CgCompileResult& result, int localLimit, std::string* why)
{
    if (result.programString.find('\0') != std::string::npos) {
        *why = "a program text with a zero byte in it";
        return false;
    }
    for (const CgParameter& p : result.parameters) {
        if (!isPlainText(p.name) || !isPlainText(p.semantic)) {
            *why = "a parameter name no program could have";
            return false;
        }
        if (p.registerCount < 0 || p.registerCount > MAX_REGISTERS) {
            *why = quoted(p.name) + " spanning " + std::to_string(p.registerCount) + " registers";
            return false;
        }
        int low = -1, high = MAX_REGISTERS; // resourceIndex in [low, high), -1 meaning none
        const char* what = "index";
        if (p.resource == CG_RESOURCE_LOCAL) {
            high = localLimit;
            what = "local parameter";
        } else if (p.resource == CG_RESOURCE_TEXUNIT) {
            high = MAX_TEXTURE_UNITS;
            what = "texture unit";
        }
        const bool outside = p.resourceIndex < low || p.resourceIndex >= high;
        // Subtracting is sound because the index is already known to be below the limit. With
        // limit 96 and index 94, two registers fit and three are refused. Index -1 occupies
        // nothing and skips this test.
        const bool spills = !outside && p.resource == CG_RESOURCE_LOCAL && p.resourceIndex >= 0 &&
                            p.registerCount > localLimit - p.resourceIndex;
        if (outside || spills) {
            *why = quoted(p.name) + " at " + what + " " + std::to_string(p.resourceIndex) +
                   (spills ? " spanning " + std::to_string(p.registerCount) : std::string()) + ", past the " +
                   std::to_string(high) + " the program may use";
            return false;
        }
    }
    return true;
}

} // namespace CgReplyBounds
