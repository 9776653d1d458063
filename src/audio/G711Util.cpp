// A sample is a sign bit, a 3-bit segment (exponent) and a 4-bit step
// within the segment; the codes are sent inverted (mu-law) or with every
// other bit inverted (A-law).
#include "audio/G711Util.h"

int16_t G711Util::decodeMuLaw(uint8_t code)
{
    const unsigned inverted = static_cast<uint8_t>(~code);
    const unsigned segment = (inverted >> 4) & 7;
    const unsigned step = inverted & 0x0F;
    // The segments are offset by the bias 132, taken off again after the
    // shift.
    const int magnitude = static_cast<int>(((step << 3) + 0x84) << segment) - 0x84;
    return static_cast<int16_t>((inverted & 0x80) ? -magnitude : magnitude);
}

int16_t G711Util::decodeALaw(uint8_t code)
{
    const unsigned toggled = code ^ 0x55u;
    const unsigned segment = (toggled >> 4) & 7;
    const unsigned step = toggled & 0x0F;
    // Each value is the middle of its step; segment 0 has no leading one.
    int magnitude = static_cast<int>((step << 4) + 8);
    if (segment > 0)
        magnitude = (magnitude + 0x100) << (segment - 1);
    return static_cast<int16_t>((toggled & 0x80) ? magnitude : -magnitude);
}
