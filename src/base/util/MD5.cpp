// RFC 1321 MD5, written from the RFC's description of the four rounds.
#include "base/util/MD5.h"

#include <cstring>

namespace {

// Hashes a byte stream in 64-byte blocks. The context carries the chaining state, the bit count
// and a partly filled buffer from one call to the next; update runs transform on each block that
// fills up and keeps the remainder, and final feeds padding and the length through update before
// writing the state out. The order is init, then the updates, then final, as digest does for a
// single piece of data.
inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); }
inline uint32_t G(uint32_t x, uint32_t y, uint32_t z) { return (x & z) | (y & ~z); }
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t I(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

// Expands to two bare statements and names a more than once, so it belongs in plain statement
// position with simple variables. The rotations used below run from 4 to 23, which keeps both
// shifts in rotl under 32 bits.
#define ORV_MD5_STEP(f, a, b, c, d, x, s, ac) \
    a += f(b, c, d) + (x) + (ac);             \
    a = rotl(a, s) + b;

// Building the word byte by byte gives the same value on any host byte order and needs no
// alignment of p: bytes 01 02 03 04 become 0x04030201.
inline uint32_t loadLE(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline void storeLE(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

} // namespace

void MD5::init(Context& context) {
    context.state[0] = 0x67452301;
    context.state[1] = 0xEFCDAB89;
    context.state[2] = 0x98BADCFE;
    context.state[3] = 0x10325476;
    context.count[0] = context.count[1] = 0;
    std::memset(context.buffer, 0, sizeof(context.buffer));
}

void MD5::update(Context& context, const void* data, uint32_t length) {
    const uint8_t* input = static_cast<const uint8_t*>(data);
    // The bit count also tells how full the buffer is: bits / 8 modulo 64.
    uint32_t index = (context.count[0] >> 3) & 0x3F;
    context.count[0] += length << 3;
    // A sum smaller than what was added means the low word wrapped, so one is carried into the
    // high word.
    if (context.count[0] < (length << 3))
        ++context.count[1];
    // The three top bits of length that the shift by 3 pushed out belong in the high word.
    context.count[1] += length >> 29;

    uint32_t partLength = 64 - index;
    uint32_t i = 0;
    if (length >= partLength) {
        std::memcpy(context.buffer + index, input, partLength);
        transform(context.state, context.buffer);
        // With an empty buffer and 150 bytes, one block goes through the buffer, one is hashed
        // straight from the input, and 22 bytes are left for the copy below.
        for (i = partLength; i + 63 < length; i += 64)
            transform(context.state, input + i);
        index = 0;
    }
    if (length > i)
        std::memcpy(context.buffer + index, input + i, length - i);
}

void MD5::final(Context& context, uint8_t out[16]) {
    static const uint8_t padding[64] = {0x80};
    uint8_t bits[8];
    // The length must be saved before padding, because update counts the padding bytes as well.
    storeLE(bits, context.count[0]);
    storeLE(bits + 4, context.count[1]);
    uint32_t index = (context.count[0] >> 3) & 0x3F;
    // Pads to 56 bytes modulo 64, leaving 8 for the length: index 3 adds 53, while index 60 adds
    // 60 and spills into a further block. The result lies between 1, room for the 0x80 marker, and
    // 64, the size of the padding array.
    uint32_t padLength = index < 56 ? 56 - index : 120 - index;
    update(context, padding, padLength);
    update(context, bits, 8);
    for (int i = 0; i < 4; ++i)
        storeLE(out + 4 * i, context.state[i]);
    // The wiped context has an all-zero state, so it needs init before another message.
    std::memset(&context, 0, sizeof(context));
}

void MD5::digest(const void* data, uint32_t length, uint8_t out[16]) {
    Context context;
    init(context);
    update(context, data, length);
    final(context, out);
}

void MD5::transform(uint32_t state[4], const uint8_t block[64]) {
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = loadLE(block + 4 * i);

    // Each round uses all sixteen words once, in its own order, and the four variables swap roles
    // at every step, so one step's result feeds the next. The order of these lines is part of the
    // algorithm.
    ORV_MD5_STEP(F, a, b, c, d, x[0], 7, 0xd76aa478)
    ORV_MD5_STEP(F, d, a, b, c, x[1], 12, 0xe8c7b756)
    ORV_MD5_STEP(F, c, d, a, b, x[2], 17, 0x242070db)
    ORV_MD5_STEP(F, b, c, d, a, x[3], 22, 0xc1bdceee)
    ORV_MD5_STEP(F, a, b, c, d, x[4], 7, 0xf57c0faf)
    ORV_MD5_STEP(F, d, a, b, c, x[5], 12, 0x4787c62a)
    ORV_MD5_STEP(F, c, d, a, b, x[6], 17, 0xa8304613)
    ORV_MD5_STEP(F, b, c, d, a, x[7], 22, 0xfd469501)
    ORV_MD5_STEP(F, a, b, c, d, x[8], 7, 0x698098d8)
    ORV_MD5_STEP(F, d, a, b, c, x[9], 12, 0x8b44f7af)
    ORV_MD5_STEP(F, c, d, a, b, x[10], 17, 0xffff5bb1)
    ORV_MD5_STEP(F, b, c, d, a, x[11], 22, 0x895cd7be)
    ORV_MD5_STEP(F, a, b, c, d, x[12], 7, 0x6b901122)
    ORV_MD5_STEP(F, d, a, b, c, x[13], 12, 0xfd987193)
    ORV_MD5_STEP(F, c, d, a, b, x[14], 17, 0xa679438e)
    ORV_MD5_STEP(F, b, c, d, a, x[15], 22, 0x49b40821)

    ORV_MD5_STEP(G, a, b, c, d, x[1], 5, 0xf61e2562)
    ORV_MD5_STEP(G, d, a, b, c, x[6], 9, 0xc040b340)
    ORV_MD5_STEP(G, c, d, a, b, x[11], 14, 0x265e5a51)
    ORV_MD5_STEP(G, b, c, d, a, x[0], 20, 0xe9b6c7aa)
    ORV_MD5_STEP(G, a, b, c, d, x[5], 5, 0xd62f105d)
    ORV_MD5_STEP(G, d, a, b, c, x[10], 9, 0x02441453)
    ORV_MD5_STEP(G, c, d, a, b, x[15], 14, 0xd8a1e681)
    ORV_MD5_STEP(G, b, c, d, a, x[4], 20, 0xe7d3fbc8)
    ORV_MD5_STEP(G, a, b, c, d, x[9], 5, 0x21e1cde6)
    ORV_MD5_STEP(G, d, a, b, c, x[14], 9, 0xc33707d6)
    ORV_MD5_STEP(G, c, d, a, b, x[3], 14, 0xf4d50d87)
    ORV_MD5_STEP(G, b, c, d, a, x[8], 20, 0x455a14ed)
    ORV_MD5_STEP(G, a, b, c, d, x[13], 5, 0xa9e3e905)
    ORV_MD5_STEP(G, d, a, b, c, x[2], 9, 0xfcefa3f8)
    ORV_MD5_STEP(G, c, d, a, b, x[7], 14, 0x676f02d9)
    ORV_MD5_STEP(G, b, c, d, a, x[12], 20, 0x8d2a4c8a)

    ORV_MD5_STEP(H, a, b, c, d, x[5], 4, 0xfffa3942)
    ORV_MD5_STEP(H, d, a, b, c, x[8], 11, 0x8771f681)
    ORV_MD5_STEP(H, c, d, a, b, x[11], 16, 0x6d9d6122)
    ORV_MD5_STEP(H, b, c, d, a, x[14], 23, 0xfde5380c)
    ORV_MD5_STEP(H, a, b, c, d, x[1], 4, 0xa4beea44)
    ORV_MD5_STEP(H, d, a, b, c, x[4], 11, 0x4bdecfa9)
    ORV_MD5_STEP(H, c, d, a, b, x[7], 16, 0xf6bb4b60)
    ORV_MD5_STEP(H, b, c, d, a, x[10], 23, 0xbebfbc70)
    ORV_MD5_STEP(H, a, b, c, d, x[13], 4, 0x289b7ec6)
    ORV_MD5_STEP(H, d, a, b, c, x[0], 11, 0xeaa127fa)
    ORV_MD5_STEP(H, c, d, a, b, x[3], 16, 0xd4ef3085)
    ORV_MD5_STEP(H, b, c, d, a, x[6], 23, 0x04881d05)
    ORV_MD5_STEP(H, a, b, c, d, x[9], 4, 0xd9d4d039)
    ORV_MD5_STEP(H, d, a, b, c, x[12], 11, 0xe6db99e5)
    ORV_MD5_STEP(H, c, d, a, b, x[15], 16, 0x1fa27cf8)
    ORV_MD5_STEP(H, b, c, d, a, x[2], 23, 0xc4ac5665)

    ORV_MD5_STEP(I, a, b, c, d, x[0], 6, 0xf4292244)
    ORV_MD5_STEP(I, d, a, b, c, x[7], 10, 0x432aff97)
    ORV_MD5_STEP(I, c, d, a, b, x[14], 15, 0xab9423a7)
    ORV_MD5_STEP(I, b, c, d, a, x[5], 21, 0xfc93a039)
    ORV_MD5_STEP(I, a, b, c, d, x[12], 6, 0x655b59c3)
    ORV_MD5_STEP(I, d, a, b, c, x[3], 10, 0x8f0ccc92)
    ORV_MD5_STEP(I, c, d, a, b, x[10], 15, 0xffeff47d)
    ORV_MD5_STEP(I, b, c, d, a, x[1], 21, 0x85845dd1)
    ORV_MD5_STEP(I, a, b, c, d, x[8], 6, 0x6fa87e4f)
    ORV_MD5_STEP(I, d, a, b, c, x[15], 10, 0xfe2ce6e0)
    ORV_MD5_STEP(I, c, d, a, b, x[6], 15, 0xa3014314)
    ORV_MD5_STEP(I, b, c, d, a, x[13], 21, 0x4e0811a1)
    ORV_MD5_STEP(I, a, b, c, d, x[4], 6, 0xf7537e82)
    ORV_MD5_STEP(I, d, a, b, c, x[11], 10, 0xbd3af235)
    ORV_MD5_STEP(I, c, d, a, b, x[2], 15, 0x2ad7d2bb)
    ORV_MD5_STEP(I, b, c, d, a, x[9], 21, 0xeb86d391)

    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

#undef ORV_MD5_STEP
