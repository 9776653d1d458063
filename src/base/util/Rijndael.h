// AES (FIPS-197) block cipher in the table-driven form, with the chained-block
// mode and PKCS #7 padding the scrambled archives and encrypted navigation
// meshes use. Key schedules are computed once per context.
#pragma once

#include <cstdint>

struct RijndaelContext {
    bool ready = false;
    int keyBits = 128;
    int encryptRounds = 0;
    int decryptRounds = 0;
    uint32_t encryptKeys[60] = {};
    uint32_t decryptKeys[60] = {};
    uint8_t chain[16] = {};
    uint8_t initialChain[16] = {}; // every stream starts from this value
};

class Rijndael {
public:
    // Expand a 128-, 192- or 256-bit key; the result is the round count
    // (10, 12, 14), or 0 for another key length.
    static int keySetupEncrypt(uint32_t* roundKeys, const uint8_t* key, int keyBits);
    // The equivalent inverse cipher's schedule: reversed round keys with the
    // inverse MixColumns applied to all but the first and last.
    static int keySetupDecrypt(uint32_t* roundKeys, const uint8_t* key, int keyBits);
    static void encryptBlock(const uint32_t* roundKeys, int rounds, const uint8_t in[16], uint8_t out[16]);
    static void decryptBlock(const uint32_t* roundKeys, int rounds, const uint8_t in[16], uint8_t out[16]);

    // A 128-bit context with the engine's own key and initial chaining value
    // (see ArchiveKey).
    static void setupContext(RijndaelContext& context);
    static void setupContext(RijndaelContext& context, const uint8_t key[16], const uint8_t initialChain[16]);

    // CBC decryption of n bytes (a multiple of 16) with the padding check:
    // the plain length, 0 for no input, -1 for an unready context, a length
    // that is no multiple of 16 or bad padding (the output then holds every
    // block but the last). The output needs room for n bytes.
    static int padDecrypt(int n, uint8_t* out, const uint8_t* in, RijndaelContext& context);
    // The writing side: n plain bytes to n rounded up to the next multiple of
    // 16 (plus 16 when n already is one) encrypted bytes; returns that size,
    // or -1 for an unready context or n < 0.
    static int padEncrypt(int n, uint8_t* out, const uint8_t* in, RijndaelContext& context);
    static int getPaddedSize(int n) { return (n / 16 + 1) * 16; }
};
