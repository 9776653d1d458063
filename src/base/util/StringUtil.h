// Small, allocation-light text functions. The number readers follow the
// engine's own rules rather than the C library's: scene files and
// configuration values are read with exactly these, so keep them stable.
#pragma once

#include <string>
#include <vector>

class StringUtil {
public:
    // Without the blanks, carriage returns and line feeds at both ends
    // (tabs stay).
    static std::string trim(const std::string& text);

    // Cuts at every occurrence of the whole delimiter string and appends the
    // pieces, empty ones included. With skipLeadingDelimiter the search
    // starts at the delimiter's length, so a delimiter at the very start does
    // not cut. An empty delimiter yields the whole text as one piece.
    static void split(const std::string& text, const std::string& delimiter,
                      std::vector<std::string>& out, bool trimPieces, bool skipLeadingDelimiter);

    // Skips blanks (" " only), reads an optional "-", digits, an optional
    // fraction and an optional lower-case "e" exponent; "+" and "E" end the
    // number. Gives the position after the number; text that holds no
    // number gives 0 and consumes only the blanks. A huge positive exponent
    // saturates to infinity (0 for a zero mantissa), a huge negative one to
    // 0, after reading all its digits.
    static const char* parseFloat(const char* text, float& out);

    // The decimal digits at the very start (no blanks, no sign), modulo 2^32.
    static unsigned int parseInt(const char* text);

    // Blank-separated lists: a text with k blanks yields k + 1 values; two
    // blanks in a row read the next number twice, a trailing blank gives a
    // final 0 (the data files depend on this walk).
    static void parseFloatList(const char* text, std::vector<float>& out);
    // Write at most capacity values into out and give the count written.
    static int parseFloats(const char* text, float* out, int capacity);
    static int parseUnsignedInts(const char* text, unsigned int* out, int capacity);
    static int parseUInts(const char* text, unsigned int* out, int capacity)
    {
        return parseUnsignedInts(text, out, capacity);
    }
    // As parseUnsignedInts, with a leading "-" negating a piece.
    static int parseInts(const char* text, int* out, int capacity);

    // The first occurrence of pattern in text ignoring case, or null (also
    // for a null argument or an empty pattern).
    static const char* findNoCase(const char* text, const char* pattern);
};
