// How scene-file attribute texts become values: the integer, float, colour
// and switch forms the oxs elements share, each with the exact rule the
// format has always used (C conversions, case-insensitive words).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class OxsAttributeUtil {
public:
    // The C library's atoi rule: optional blanks and sign, then the leading
    // digits; text without digits (or null) gives 0. Saturates instead of
    // overflowing.
    static int toInt(const char* text);
    // The "%d" conversion of sscanf (optional blanks and sign, then at
    // least one digit), saturating at the int range instead of overflowing.
    // False, value untouched, when the text holds no number.
    static bool scanInt(const char* text, int& value);
    // An integer in C notation: "0x" hexadecimal, a leading "0" octal, else
    // decimal (strtoul with base 0); negative text wraps as strtoul does.
    static unsigned int toUIntCNotation(const char* text);
    // The "%f" conversion of sscanf; fallback when the text holds no number.
    static float scanFloat(const char* text, float fallback);
    // Up to count "%f"-separated floats into out; missing ones keep their
    // value. Gives the count read.
    static int scanFloats(const char* text, float* out, int count);

    // Word tests, all without regard to case; a null text is absent.
    static bool isTrue(const char* text);          // exactly "true"
    static bool isFalse(const char* text);         // exactly "false"
    static bool isPresentNotFalse(const char* text); // present and not "false"

    // The first of the first count blank-separated pieces (as the loader's
    // number lists walk them) that is not a decimal index below 2^32, as
    // text; empty when all are.
    static std::string findBadIndex(const char* text, int count);

    // Splits at one delimiter character; empty pieces ("a,,b", a trailing
    // comma) name nothing and are dropped. Only the first limit pieces are
    // stored; the count of all of them is returned.
    static size_t splitList(const char* text, char delimiter, std::vector<std::string>& out,
                            size_t limit = SIZE_MAX);
};
