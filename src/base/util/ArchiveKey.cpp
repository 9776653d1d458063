// Built-in values are stored masked and unmasked at run time, so neither
// appears as a plain byte string in the executable.
#include "base/util/ArchiveKey.h"

#include "base/log/Log.h"

#include <cstdlib>
#include <cstring>

namespace {

// Supplies two 16-byte values, a key and an initial chain, each from its own environment variable
// or else from a built-in table. fromEnvironment first writes the unmasked table to the result,
// then lets parseHex replace it. Both tables are masked with this one array, so changing it means
// masking both again.
const uint8_t kMask[16] = {0x5A, 0xC3, 0x17, 0x8E, 0x21, 0xF4, 0x6B, 0x90,
                           0x3D, 0xA8, 0x72, 0x0F, 0xE5, 0x49, 0xB6, 0xD1};
const uint8_t kMaskedKey[16] = {0x15, 0xB5, 0x76, 0xE0, 0x40, 0x9A, 0x0E, 0xB0,
                                0x68, 0xC9, 0x1C, 0x6C, 0x8D, 0x28, 0xC2, 0xA2};
const uint8_t kMaskedChain[16] = {0x0C, 0x82, 0x44, 0xDA, 0x6E, 0xA6, 0x2F, 0xC1,
                                  0x79, 0xEF, 0x3B, 0x5D, 0xA1, 0x08, 0xF1, 0x86};

void unmask(const uint8_t* masked, uint8_t out[16]) {
    for (int i = 0; i < 16; ++i)
        out[i] = uint8_t(masked[i] ^ kMask[i]);
}

void fromEnvironment(const char* variable, const uint8_t* masked, uint8_t out[16]) {
    unmask(masked, out);
    const char* text = std::getenv(variable);
    // An unset or empty variable keeps the built-in value silently; only malformed text is logged.
    if (text && *text && !ArchiveKey::parseHex(text, out))
        Log::getInstance() << "Warning: " << variable << " is not 32 hex digits; the built-in value is used\n";
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

bool ArchiveKey::parseHex(const char* text, uint8_t out[16]) {
    if (!text || std::strlen(text) != 32)
        return false;
    // Collected aside so that a bad digit late in the text leaves out untouched, which
    // fromEnvironment relies on.
    uint8_t bytes[16];
    for (int i = 0; i < 16; ++i) {
        int high = hexValue(text[2 * i]);
        int low = hexValue(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        // Two digits make one byte, the high one first: "A7" gives 10 * 16 + 7 = 167.
        bytes[i] = uint8_t(high * 16 + low);
    }
    std::memcpy(out, bytes, 16);
    return true;
}

void ArchiveKey::getKey(uint8_t out[16]) { fromEnvironment("ORV_ARCHIVE_KEY", kMaskedKey, out); }

void ArchiveKey::getInitialChain(uint8_t out[16]) { fromEnvironment("ORV_ARCHIVE_IV", kMaskedChain, out); }
