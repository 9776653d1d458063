// The MD5 message digest of RFC 1321. The engine hashes with the one-shot
// digest; the incremental steps are its building blocks.
#pragma once

#include <cstdint>

class MD5 {
public:
    struct Context {
        uint32_t state[4];  // A, B, C, D
        uint32_t count[2];  // message length in bits, low word first
        uint8_t buffer[64]; // the block being filled
    };

    // out receives 16 bytes: A, B, C, D, each little-endian (RFC byte order).
    static void digest(const void* data, uint32_t length, uint8_t out[16]);

    static void init(Context& context);
    static void update(Context& context, const void* data, uint32_t length);
    // Pads, writes the digest and wipes the context.
    static void final(Context& context, uint8_t out[16]);
    static void transform(uint32_t state[4], const uint8_t block[64]);
};
