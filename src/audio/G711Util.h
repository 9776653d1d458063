// G.711 companded samples (telephone mu-law and A-law, 8 bits a sample) to
// 16-bit linear PCM, by the closed form of the standard's tables.
#pragma once

#include <cstdint>

class G711Util {
public:
    // Full scale is +-32124 for mu-law and +-32256 for A-law.
    static int16_t decodeMuLaw(uint8_t code);
    static int16_t decodeALaw(uint8_t code);
};
