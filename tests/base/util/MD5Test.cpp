// RFC 1321 test suite and the padding boundaries.
#include "base/util/MD5.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string hex(const uint8_t digest[16]) {
    // 32 digits and a terminator. Each snprintf writes two digits and a zero that the next one
    // overwrites; the last starts at 30 and ends exactly at the 33rd char.
    char text[33];
    for (int i = 0; i < 16; ++i)
        std::snprintf(text + 2 * i, 3, "%02x", digest[i]);
    return text;
}

std::string md5(const std::string& input) {
    uint8_t digest[16];
    MD5::digest(input.data(), uint32_t(input.size()), digest);
    return hex(digest);
}

TEST(MD5Test, MatchesTheRfcSuite) {
    const struct {
        const char* input;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.digest, md5(c.input)) << '"' << c.input << '"';
}

TEST(MD5Test, PaddingBoundaries) {
    // 55 bytes fit one padded block, 56 need a second, 64 fill a block exactly.
    // Digests from an independent implementation (coreutils md5sum).
    EXPECT_EQ("ef1772b6dff9a122358552954ad0df65", md5(std::string(55, 'a')));
    // Padding adds a marker byte and an 8-byte length: 55 + 9 is 64, one full block, while 56 + 9
    // is 65 and spills over.
    EXPECT_EQ("3b0c8ac703f828b04c6c197006d17218", md5(std::string(56, 'a')));
    EXPECT_EQ("014842d480b571495a4a0363793f7367", md5(std::string(64, 'a')));
}

TEST(MD5Test, ZeroBytesAreHashed) {
    // Built from a count because a literal would end at its first zero; the digest relies on the
    // size passed, not on a terminator.
    std::string zeros(3, '\0');
    EXPECT_EQ("693e9af84d3dfcc71e640e005bdc5e2e", md5(zeros));
}

TEST(MD5Test, SplitUpdatesGiveTheSameDigest) {
    // The byte pattern repeats only after 256 bytes, so neighbouring 64-byte blocks differ and a
    // block hashed twice or out of order would change the digest.
    std::vector<uint8_t> data(1000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 7 + 3);
    uint8_t whole[16];
    MD5::digest(data.data(), uint32_t(data.size()), whole);
    // 63, 64 and 65 lie around the block size, 1 fills a block byte by byte, and 500 passes seven
    // whole blocks with 52 bytes left over.
    for (uint32_t step : {1u, 13u, 63u, 64u, 65u, 500u}) {
        MD5::Context context;
        MD5::init(context);
        for (uint32_t offset = 0; offset < data.size(); offset += step) {
            // Shortens the last piece: with a step of 13 it starts at 988 and has 12 bytes.
            uint32_t n = std::min<uint32_t>(step, uint32_t(data.size()) - offset);
            MD5::update(context, data.data() + offset, n);
        }
        uint8_t pieces[16];
        MD5::final(context, pieces);
        EXPECT_EQ(hex(whole), hex(pieces)) << "step " << step;
        // A finished context has lost its state, so another digest needs init again.
        EXPECT_EQ(0u, context.state[0]) << "context is wiped";
    }
}

TEST(MD5Test, DigestReadsBackAsTheFinalState) {
    uint8_t digest[16];
    MD5::digest("", 0, digest);
    // State words are written low byte first, so the leading bytes d4 1d 8c d9 of the empty
    // input's digest read back as 0xd98c1dd4.
    uint32_t a = uint32_t(digest[0]) | uint32_t(digest[1]) << 8 | uint32_t(digest[2]) << 16 | uint32_t(digest[3]) << 24;
    EXPECT_EQ(0xd98c1dd4u, a);
}

} // namespace
