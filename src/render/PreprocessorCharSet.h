// A set of byte values built from a short description ("a-z_", class codes),
// used by the preprocessor's pattern codes for operators, brackets and
// identifier characters.
#pragma once

#include <bitset>

class PreprocessorCharSet {
public:
    PreprocessorCharSet() = default;

    // Literals, ranges "a-z" and the class codes 1, 3, 5, 6, 7, 9, 10. Other
    // codes below 13 and negated codes are logged and end the description.
    static PreprocessorCharSet fromDescription(const char* description);

    bool contains(unsigned char c) const { return bits_[c]; }
    void add(unsigned char c) { bits_.set(c); }

    // The three process-wide sets, built on first use from fixed descriptions.
    static const PreprocessorCharSet& operators();
    static const PreprocessorCharSet& brackets();
    static const PreprocessorCharSet& identifiers();

private:
    std::bitset<256> bits_;
};
