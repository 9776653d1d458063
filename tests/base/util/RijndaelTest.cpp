// AES against the FIPS-197 examples, and the chained mode's padding check.
#include "base/util/Rijndael.h"

#include "base/util/ArchiveKey.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Reads two digits per byte and drops an odd last digit. Testing text[i] first keeps text[i + 1]
// from reading past the terminator. Characters that are not hex digits raise no error, so the text
// has to be well formed.
std::vector<uint8_t> fromHex(const char* text) {
    std::vector<uint8_t> out;
    for (size_t i = 0; text[i] && text[i + 1]; i += 2)
        out.push_back(uint8_t(std::strtoul(std::string(text + i, 2).c_str(), nullptr, 16)));
    return out;
}

TEST(RijndaelTest, FipsExampleVectors) {
    const struct {
        int bits;
        const char* key;
        const char* cipher;
    } cases[] = {
        {128, "000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {192, "000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {256, "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
         "8ea2b7ca516745bfeafc49904b496089"},
    };
    std::vector<uint8_t> plain = fromHex("00112233445566778899aabbccddeeff");
    for (const auto& c : cases) {
        std::vector<uint8_t> key = fromHex(c.key);
        // 60 words hold the largest key schedule: 256-bit keys take 14 rounds, and (14 + 1) round
        // keys of 4 words make 60.
        uint32_t encrypt[60], decrypt[60];
        int rounds = Rijndael::keySetupEncrypt(encrypt, key.data(), c.bits);
        // 128 bits give 6 + 4 = 10 rounds, 192 give 12 and 256 give 14.
        EXPECT_EQ(6 + c.bits / 32, rounds);
        EXPECT_EQ(rounds, Rijndael::keySetupDecrypt(decrypt, key.data(), c.bits));
        uint8_t out[16], back[16];
        Rijndael::encryptBlock(encrypt, rounds, plain.data(), out);
        EXPECT_EQ(fromHex(c.cipher), std::vector<uint8_t>(out, out + 16)) << c.bits;
        Rijndael::decryptBlock(decrypt, rounds, out, back);
        EXPECT_EQ(plain, std::vector<uint8_t>(back, back + 16)) << c.bits;
    }
    uint32_t unused[60];
    // 100 bits is no AES key size, and a result of 0 rounds is how the setup refuses it.
    EXPECT_EQ(0, Rijndael::keySetupEncrypt(unused, fromHex(cases[0].key).data(), 100));
}

// Each test gets a fresh context with the same 128-bit key and initial chain. The chain is also
// kept in chain_, because encryptRaw has to start from the same block as the context does.
class PadDecryptTest : public ::testing::Test {
protected:
    void SetUp() override {
        key_ = fromHex("2b7e151628aed2a6abf7158809cf4f3c");
        chain_ = fromHex("000102030405060708090a0b0c0d0e0f");
        Rijndael::setupContext(context_, key_.data(), chain_.data());
    }

    // Plain CBC without padding, so tests can choose every decrypted byte.
    std::vector<uint8_t> encryptRaw(const std::vector<uint8_t>& plain) {
        // The length must be a multiple of 16: the loop reads whole blocks, so 20 bytes would make
        // it read and write past both vectors.
        std::vector<uint8_t> out(plain.size());
        uint8_t chain[16], block[16];
        std::memcpy(chain, chain_.data(), 16);
        for (size_t offset = 0; offset < plain.size(); offset += 16) {
            for (int i = 0; i < 16; ++i)
                block[i] = plain[offset + i] ^ chain[i];
            Rijndael::encryptBlock(context_.encryptKeys, context_.encryptRounds, block, &out[offset]);
            // Each cipher block is XORed into the next plain block, so it has to be saved before
            // the loop moves on.
            std::memcpy(chain, &out[offset], 16);
        }
        return out;
    }

    std::vector<uint8_t> key_, chain_;
    RijndaelContext context_;
};

TEST_F(PadDecryptTest, PaddingTable) {
    const struct {
        const char* name;
        int lastByte;
        int filled;  // how many trailing bytes carry lastByte
        // The plain length without its padding, or -1 if the padding is refused. With 32 bytes
        // stored and a pad length of 3 it is 29.
        int expected;
    } cases[] = {
        {"full block of padding", 0x10, 16, 16},
        {"one byte of padding", 0x01, 1, 31},
        {"three bytes", 0x03, 3, 29},
        {"zero pad length", 0x00, 16, -1},
        {"pad length over 16", 0x11, 16, -1},
        {"pad bytes disagree", 0x03, 2, -1},
        {"sixteen claimed, fifteen present", 0x10, 15, -1},
    };
    for (const auto& c : cases) {
        // The filler runs from 0xA0 to 0xBF and so never equals a pad byte. With fifteen of
        // sixteen pad bytes set, plain[16] is still 0xB0, and that single byte must make the check
        // fail.
        std::vector<uint8_t> plain(32);
        for (int i = 0; i < 32; ++i)
            plain[i] = uint8_t(0xA0 + i);
        for (int i = 0; i < c.filled; ++i)
            plain[31 - i] = uint8_t(c.lastByte);
        std::vector<uint8_t> cipher = encryptRaw(plain);
        std::vector<uint8_t> out(32, 0xEE);
        EXPECT_EQ(c.expected, Rijndael::padDecrypt(32, out.data(), cipher.data(), context_)) << c.name;
        // The first block is written even when the padding is refused, so a caller must go by the
        // return value and not by the contents of out.
        EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + 16, out.begin())) << c.name;
        // On success only the bytes before the padding are compared. On failure the 0xEE fill
        // shows that the block with the bad padding was not copied out.
        if (c.expected > 0)
            EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + c.expected, out.begin())) << c.name;
        else
            EXPECT_EQ(0xEE, out[16]) << c.name << ": the last block stays unwritten";
    }
}

// The two results differ: 0 means there was nothing to decrypt, for a length of zero or less or a
// null input. -1 means the request cannot be met, because the length is not whole blocks or the
// context was never set up.
TEST_F(PadDecryptTest, RefusesBadArguments) {
    uint8_t in[32] = {}, out[32];
    EXPECT_EQ(0, Rijndael::padDecrypt(0, out, in, context_));
    EXPECT_EQ(0, Rijndael::padDecrypt(-16, out, in, context_));
    EXPECT_EQ(0, Rijndael::padDecrypt(16, out, nullptr, context_));
    EXPECT_EQ(-1, Rijndael::padDecrypt(17, out, in, context_));
    RijndaelContext unready;
    EXPECT_EQ(-1, Rijndael::padDecrypt(16, out, in, unready));
}

TEST_F(PadDecryptTest, EncryptRoundTripsEveryLength) {
    // 0 to 48 covers the lengths on both sides of each block boundary, including the exact
    // multiples of 16.
    for (int n = 0; n <= 48; ++n) {
        std::vector<uint8_t> plain(n);
        for (int i = 0; i < n; ++i)
            plain[i] = uint8_t(i * 31 + n);
        // Padding is added even to whole blocks, so 16 bytes are stored as 32 and an empty input
        // as 16. That is why stored is strictly greater than n.
        int stored = Rijndael::getPaddedSize(n);
        EXPECT_EQ(0, stored % 16);
        EXPECT_GT(stored, n);
        EXPECT_LE(stored, n + 16);
        std::vector<uint8_t> cipher(stored);
        ASSERT_EQ(stored, Rijndael::padEncrypt(n, cipher.data(), plain.data(), context_));
        std::vector<uint8_t> out(stored);
        ASSERT_EQ(n, Rijndael::padDecrypt(stored, out.data(), cipher.data(), context_)) << n;
        EXPECT_TRUE(std::equal(plain.begin(), plain.end(), out.begin())) << n;
        // In place, each cipher block is overwritten although the next block still needs it as its
        // chain, so it has to be saved first. This check comes last because it destroys cipher.
        ASSERT_EQ(n, Rijndael::padDecrypt(stored, cipher.data(), cipher.data(), context_)) << "in place " << n;
        EXPECT_TRUE(std::equal(plain.begin(), plain.end(), cipher.begin())) << "in place " << n;
    }
}

// Equal input gives equal output because encrypting does not move the chain in the context on.
// Streams sharing a context can therefore be decrypted independently of each other.
TEST_F(PadDecryptTest, EveryStreamRestartsFromTheInitialChain) {
    std::vector<uint8_t> plain(20, 0x42), first(32), second(32), out(32);
    Rijndael::padEncrypt(20, first.data(), plain.data(), context_);
    Rijndael::padEncrypt(20, second.data(), plain.data(), context_);
    EXPECT_EQ(first, second);
    EXPECT_EQ(20, Rijndael::padDecrypt(32, out.data(), first.data(), context_));
    EXPECT_EQ(20, Rijndael::padDecrypt(32, out.data(), second.data(), context_));
}

TEST(ArchiveKeyTest, EnvironmentOverridesTheBuiltInValues) {
    uint8_t builtIn[16], key[16], chain[16];
    // Both variables are cleared first, so that values set outside the test run cannot pass for
    // the built-in ones.
    unsetenv("ORV_ARCHIVE_KEY");
    unsetenv("ORV_ARCHIVE_IV");
    ArchiveKey::getKey(builtIn);
    ArchiveKey::getInitialChain(chain);
    EXPECT_NE(0, std::memcmp(builtIn, chain, 16));

    // The mixed case shows that upper and lower case digits are both accepted.
    setenv("ORV_ARCHIVE_KEY", "00112233445566778899AABBccddeeff", 1);
    ArchiveKey::getKey(key);
    EXPECT_EQ(fromHex("00112233445566778899aabbccddeeff"), std::vector<uint8_t>(key, key + 16));

    // Too short, a last character that is no hex digit, and two digits too many. Each must fall
    // back to the built-in key as a whole, not use the part that could be read.
    const char* bad[] = {"0011", "00112233445566778899aabbccddeefg", "00112233445566778899aabbccddeeff00"};
    for (const char* text : bad) {
        setenv("ORV_ARCHIVE_KEY", text, 1);
        // key still holds the override from above at the first pass, so a match shows that the
        // built-in value was really written. The variable is read again on each call.
        ArchiveKey::getKey(key);
        EXPECT_EQ(0, std::memcmp(builtIn, key, 16)) << text;
    }
    // The environment belongs to the whole process, so a value left here would reach later tests.
    unsetenv("ORV_ARCHIVE_KEY");
}

} // namespace
