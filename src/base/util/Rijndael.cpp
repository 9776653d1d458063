// AES with 32-bit round tables. The tables are derived once from the field
// arithmetic of GF(2^8) instead of being spelled out as constants.
#include "base/util/Rijndael.h"

#include "base/util/ArchiveKey.h"

#include <cstring>

namespace {

struct Tables {
    uint8_t sbox[256];
    uint8_t inverseSbox[256];
    uint32_t te[4][256];
    uint32_t td[4][256];
    uint32_t rcon[10];

    // Multiplies in GF(2^8) by shift and add, where adding is XOR. Doubling a value with its top
    // bit set overflows the byte, and XOR with 0x1B reduces it again: mul(0x80, 2) gives 0x1B.
    static uint8_t mul(uint8_t a, uint8_t b) {
        uint8_t result = 0;
        while (b) {
            if (b & 1)
                result ^= a;
            a = uint8_t((a << 1) ^ ((a & 0x80) ? 0x1B : 0));
            b >>= 1;
        }
        return result;
    }

    Tables() {
        // S-box: multiplicative inverse followed by the affine transformation.
        for (int i = 0; i < 256; ++i) {
            // Zero has no inverse and keeps 0 here, so sbox[0] ends up as 0x63. The inverse of any
            // other value is found by trying candidates until the product is 1.
            uint8_t inverse = 0;
            if (i != 0) {
                for (int j = 1; j < 256; ++j) {
                    if (mul(uint8_t(i), uint8_t(j)) == 1) {
                        inverse = uint8_t(j);
                        break;
                    }
                }
            }
            uint8_t s = inverse;
            uint8_t x = inverse;
            // XORs the inverse with its four left rotations. For i = 1 that is 0x01 ^ 0x02 ^ 0x04
            // ^ 0x08 ^ 0x10 = 0x1F, and the final 0x63 makes it 0x7C.
            for (int k = 0; k < 4; ++k) {
                x = uint8_t((x << 1) | (x >> 7));
                s ^= x;
            }
            s ^= 0x63;
            sbox[i] = s;
            inverseSbox[s] = uint8_t(i);
        }
        // This needs a loop of its own: the first one fills inverseSbox in scattered order, so it
        // is complete only when that loop has ended.
        for (int i = 0; i < 256; ++i) {
            uint8_t s = sbox[i];
            // One entry combines the S-box with a column of MixColumns, so a round needs only
            // lookups and XORs. For i = 0, s is 0x63 and e is 0xC66363A5.
            uint32_t e = (uint32_t(mul(s, 2)) << 24) | (uint32_t(s) << 16) | (uint32_t(s) << 8) | mul(s, 3);
            uint8_t v = inverseSbox[i];
            uint32_t d = (uint32_t(mul(v, 14)) << 24) | (uint32_t(mul(v, 9)) << 16) | (uint32_t(mul(v, 13)) << 8) |
                         mul(v, 11);
            // Table t is table 0 rotated right by t bytes, one table for each row of the state.
            // The & 31 turns the shift by 32 at t = 0, which would be undefined, into a shift by
            // 0.
            for (int t = 0; t < 4; ++t) {
                te[t][i] = (e >> (8 * t)) | (e << ((32 - 8 * t) & 31));
                td[t][i] = (d >> (8 * t)) | (d << ((32 - 8 * t) & 31));
            }
        }
        uint8_t r = 1;
        // The constants are successive doublings in the field: 1, 2, 4 and so on to 0x80, then
        // 0x1B and 0x36. They sit in the top byte, where keySetupEncrypt XORs them in.
        for (int i = 0; i < 10; ++i) {
            rcon[i] = uint32_t(r) << 24;
            r = mul(r, 2);
        }
    }
};

// Built on the first call; C++ guarantees that concurrent first calls construct it only once.
const Tables& tables() {
    static const Tables instance;
    return instance;
}

inline uint32_t loadBE(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

inline void storeBE(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

inline uint32_t subWord(const Tables& t, uint32_t w) {
    return (uint32_t(t.sbox[w >> 24]) << 24) | (uint32_t(t.sbox[(w >> 16) & 0xFF]) << 16) |
           (uint32_t(t.sbox[(w >> 8) & 0xFF]) << 8) | t.sbox[w & 0xFF];
}

} // namespace

// rk must have room for 4 * (rounds + 1) words: 44, 52 or 60 by key length. The arrays in
// RijndaelContext fit the largest. An unsupported length leaves rk untouched.
int Rijndael::keySetupEncrypt(uint32_t* rk, const uint8_t* key, int keyBits) {
    const Tables& t = tables();
    int nk;
    int rounds;
    switch (keyBits) {
    case 128: nk = 4; rounds = 10; break;
    case 192: nk = 6; rounds = 12; break;
    case 256: nk = 8; rounds = 14; break;
    default: return 0;
    }
    int total = 4 * (rounds + 1);
    for (int i = 0; i < nk; ++i)
        rk[i] = loadBE(key + 4 * i);
    for (int i = nk; i < total; ++i) {
        uint32_t temp = rk[i - 1];
        // The first word of each group of nk is rotated by a byte, substituted and given a round
        // constant. A 128-bit key uses all ten constants, the last at i = 40. Only 256-bit keys
        // also substitute the middle word of a group, such as i = 12.
        if (i % nk == 0)
            temp = subWord(t, (temp << 8) | (temp >> 24)) ^ t.rcon[i / nk - 1];
        else if (nk > 6 && i % nk == 4)
            temp = subWord(t, temp);
        rk[i] = rk[i - nk] ^ temp;
    }
    return rounds;
}

int Rijndael::keySetupDecrypt(uint32_t* rk, const uint8_t* key, int keyBits) {
    int rounds = keySetupEncrypt(rk, key, keyBits);
    if (rounds == 0)
        return 0;
    // Whole round keys swap places while the four words inside each keep their order. With 10
    // rounds the key at words 20 to 23 is the middle one and stays.
    for (int i = 0, j = 4 * rounds; i < j; i += 4, j -= 4) {
        for (int k = 0; k < 4; ++k) {
            uint32_t swap = rk[i + k];
            rk[i + k] = rk[j + k];
            rk[j + k] = swap;
        }
    }
    // td[n][sbox[x]] is InvMixColumns applied to byte x in row n.
    const Tables& t = tables();
    // decryptBlock adds these keys after its tables have already applied InvMixColumns, so the
    // keys need the same transformation. The sbox lookup cancels the inverse S-box built into td.
    // The outer two keys are added where no mixing happens and stay as they are.
    for (int i = 1; i < rounds; ++i) {
        uint32_t* w = rk + 4 * i;
        for (int k = 0; k < 4; ++k) {
            uint32_t v = w[k];
            w[k] = t.td[0][t.sbox[v >> 24]] ^ t.td[1][t.sbox[(v >> 16) & 0xFF]] ^
                   t.td[2][t.sbox[(v >> 8) & 0xFF]] ^ t.td[3][t.sbox[v & 0xFF]];
        }
    }
    return rounds;
}

// rk and rounds must come from the same keySetupEncrypt call. The input is loaded completely
// before anything is stored, so in and out may be the same block.
void Rijndael::encryptBlock(const uint32_t* rk, int rounds, const uint8_t in[16], uint8_t out[16]) {
    const Tables& t = tables();
    uint32_t s0 = loadBE(in) ^ rk[0], s1 = loadBE(in + 4) ^ rk[1];
    uint32_t s2 = loadBE(in + 8) ^ rk[2], s3 = loadBE(in + 12) ^ rk[3];
    for (int r = 1; r < rounds; ++r) {
        rk += 4;
        // Taking each byte from the next column along performs ShiftRows. The new columns go into
        // temporaries because all four old ones are still needed.
        uint32_t t0 = t.te[0][s0 >> 24] ^ t.te[1][(s1 >> 16) & 0xFF] ^ t.te[2][(s2 >> 8) & 0xFF] ^ t.te[3][s3 & 0xFF] ^ rk[0];
        uint32_t t1 = t.te[0][s1 >> 24] ^ t.te[1][(s2 >> 16) & 0xFF] ^ t.te[2][(s3 >> 8) & 0xFF] ^ t.te[3][s0 & 0xFF] ^ rk[1];
        uint32_t t2 = t.te[0][s2 >> 24] ^ t.te[1][(s3 >> 16) & 0xFF] ^ t.te[2][(s0 >> 8) & 0xFF] ^ t.te[3][s1 & 0xFF] ^ rk[2];
        uint32_t t3 = t.te[0][s3 >> 24] ^ t.te[1][(s0 >> 16) & 0xFF] ^ t.te[2][(s1 >> 8) & 0xFF] ^ t.te[3][s2 & 0xFF] ^ rk[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    rk += 4;
    const uint8_t* S = t.sbox;
    // The final round has no MixColumns, so it uses the plain S-box instead of the te tables.
    auto last = [S](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
        return (uint32_t(S[a >> 24]) << 24) | (uint32_t(S[(b >> 16) & 0xFF]) << 16) | (uint32_t(S[(c >> 8) & 0xFF]) << 8) |
               S[d & 0xFF];
    };
    storeBE(out, last(s0, s1, s2, s3) ^ rk[0]);
    storeBE(out + 4, last(s1, s2, s3, s0) ^ rk[1]);
    storeBE(out + 8, last(s2, s3, s0, s1) ^ rk[2]);
    storeBE(out + 12, last(s3, s0, s1, s2) ^ rk[3]);
}

// Needs the schedule from keySetupDecrypt. It mirrors encryptBlock, but picks the columns in the
// opposite direction (s0, s3, s2, s1) to undo ShiftRows.
void Rijndael::decryptBlock(const uint32_t* rk, int rounds, const uint8_t in[16], uint8_t out[16]) {
    const Tables& t = tables();
    uint32_t s0 = loadBE(in) ^ rk[0], s1 = loadBE(in + 4) ^ rk[1];
    uint32_t s2 = loadBE(in + 8) ^ rk[2], s3 = loadBE(in + 12) ^ rk[3];
    for (int r = 1; r < rounds; ++r) {
        rk += 4;
        uint32_t t0 = t.td[0][s0 >> 24] ^ t.td[1][(s3 >> 16) & 0xFF] ^ t.td[2][(s2 >> 8) & 0xFF] ^ t.td[3][s1 & 0xFF] ^ rk[0];
        uint32_t t1 = t.td[0][s1 >> 24] ^ t.td[1][(s0 >> 16) & 0xFF] ^ t.td[2][(s3 >> 8) & 0xFF] ^ t.td[3][s2 & 0xFF] ^ rk[1];
        uint32_t t2 = t.td[0][s2 >> 24] ^ t.td[1][(s1 >> 16) & 0xFF] ^ t.td[2][(s0 >> 8) & 0xFF] ^ t.td[3][s3 & 0xFF] ^ rk[2];
        uint32_t t3 = t.td[0][s3 >> 24] ^ t.td[1][(s2 >> 16) & 0xFF] ^ t.td[2][(s1 >> 8) & 0xFF] ^ t.td[3][s0 & 0xFF] ^ rk[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    rk += 4;
    const uint8_t* S = t.inverseSbox;
    auto last = [S](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
        return (uint32_t(S[a >> 24]) << 24) | (uint32_t(S[(b >> 16) & 0xFF]) << 16) | (uint32_t(S[(c >> 8) & 0xFF]) << 8) |
               S[d & 0xFF];
    };
    storeBE(out, last(s0, s3, s2, s1) ^ rk[0]);
    storeBE(out + 4, last(s1, s0, s3, s2) ^ rk[1]);
    storeBE(out + 8, last(s2, s1, s0, s3) ^ rk[2]);
    storeBE(out + 12, last(s3, s2, s1, s0) ^ rk[3]);
}

void Rijndael::setupContext(RijndaelContext& context) {
    uint8_t key[16];
    uint8_t initialChain[16];
    ArchiveKey::getKey(key);
    ArchiveKey::getInitialChain(initialChain);
    setupContext(context, key, initialChain);
    std::memset(key, 0, sizeof(key));
}

// keySetupDecrypt expands the key again by itself, so the two schedules do not depend on each
// other. ready is set last, once everything the buffer functions check or use is filled in.
void Rijndael::setupContext(RijndaelContext& context, const uint8_t key[16], const uint8_t initialChain[16]) {
    context.keyBits = 128;
    context.encryptRounds = keySetupEncrypt(context.encryptKeys, key, 128);
    context.decryptRounds = keySetupDecrypt(context.decryptKeys, key, 128);
    std::memcpy(context.initialChain, initialChain, 16);
    std::memcpy(context.chain, initialChain, 16);
    context.ready = true;
}

int Rijndael::padDecrypt(int n, uint8_t* out, const uint8_t* in, RijndaelContext& context) {
    // Tested before ready, so empty input gives 0 even with an unprepared context. Past the next
    // check n is at least 16, so there is always a last block to take the padding from.
    if (!in || n <= 0)
        return 0;
    if (!context.ready || n % 16 != 0)
        return -1;
    std::memcpy(context.chain, context.initialChain, 16);
    uint8_t block[16];
    int blocks = n / 16;
    uint8_t next[16];
    for (int b = 0; b < blocks - 1; ++b) {
        // The cipher block is kept before the output may overwrite it, so
        // out may equal in.
        std::memcpy(next, in, 16);
        decryptBlock(context.decryptKeys, context.decryptRounds, in, block);
        for (int i = 0; i < 16; ++i)
            out[i] = uint8_t(block[i] ^ context.chain[i]);
        std::memcpy(context.chain, next, 16);
        in += 16;
        out += 16;
    }
    // The last block stays in the local buffer until its padding has been checked, and only its
    // plain bytes are copied out. With n = 32 and a final byte of 12, bytes 4 to 15 must all be
    // 12, and the result is 20.
    decryptBlock(context.decryptKeys, context.decryptRounds, in, block);
    for (int i = 0; i < 16; ++i)
        block[i] ^= context.chain[i];
    int pad = block[15];
    if (pad == 0 || pad > 16)
        return -1;
    for (int i = 16 - pad; i < 16; ++i)
        if (block[i] != pad)
            return -1;
    std::memcpy(out, block, size_t(16 - pad));
    return n - pad;
}

int Rijndael::padEncrypt(int n, uint8_t* out, const uint8_t* in, RijndaelContext& context) {
    if (!context.ready || n < 0 || (n > 0 && !in))
        return -1;
    std::memcpy(context.chain, context.initialChain, 16);
    // The padding is always 1 to 16 bytes, each holding the padding length: n = 20 gives 32 with
    // twelve bytes of 12, and n = 0 gives one block of sixteen 16s. out must have room for total
    // bytes, not just n.
    int total = getPaddedSize(n);
    uint8_t block[16];
    for (int offset = 0; offset < total; offset += 16) {
        for (int i = 0; i < 16; ++i) {
            int position = offset + i;
            uint8_t plain = position < n ? in[position] : uint8_t(total - n);
            block[i] = uint8_t(plain ^ context.chain[i]);
        }
        encryptBlock(context.encryptKeys, context.encryptRounds, block, out + offset);
        std::memcpy(context.chain, out + offset, 16);
    }
    return total;
}
