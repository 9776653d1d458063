// G.711 expansion of every code, judged against the standard's definition
// written the other way: the sign, segment and step of a code give
// ((2 step + 33) << segment) - 33 units of 4 for mu-law and
// (2 step + 1) units of 8 in segment 0, ((2 step + 33) << (segment - 1))
// above, for A-law.
#include "audio/G711Util.h"

#include <gtest/gtest.h>

namespace {

int muLawByDefinition(int code)
{
    const int inverted = ~code & 0xFF;
    const int segment = (inverted >> 4) & 7, step = inverted & 0xF;
    const int magnitude = (((2 * step + 33) << segment) - 33) * 4;
    return (inverted & 0x80) ? -magnitude : magnitude;
}

int aLawByDefinition(int code)
{
    const int toggled = code ^ 0x55;
    const int segment = (toggled >> 4) & 7, step = toggled & 0xF;
    const int magnitude = (segment == 0 ? 2 * step + 1 : (2 * step + 33) << (segment - 1)) * 8;
    return (toggled & 0x80) ? magnitude : -magnitude;
}

TEST(G711UtilTest, EveryCodeExpandsAsTheStandardDefinesIt)
{
    for (int code = 0; code < 256; ++code) {
        EXPECT_EQ(muLawByDefinition(code), G711Util::decodeMuLaw(static_cast<uint8_t>(code))) << code;
        EXPECT_EQ(aLawByDefinition(code), G711Util::decodeALaw(static_cast<uint8_t>(code))) << code;
    }
}

// Entries of the standard's published decoding tables.
TEST(G711UtilTest, FullScaleSilenceAndTheSmallestSteps)
{
    const struct {
        uint8_t code;
        int muLaw;
        int aLaw;
    } cases[] = {
        {0x00, -32124, -5504}, {0x01, -31100, -5248}, {0x7F, 0, -848},     {0x80, 32124, 5504},
        {0xFF, 0, 848},        {0x55, -716, -8},      {0xD5, 716, 8},      {0x2A, -5372, -32256},
        {0xAA, 5372, 32256},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.muLaw, G711Util::decodeMuLaw(c.code)) << int(c.code);
        EXPECT_EQ(c.aLaw, G711Util::decodeALaw(c.code)) << int(c.code);
    }
}

} // namespace
