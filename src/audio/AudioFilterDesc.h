// A direct-path filter of a source: EFX low-pass, high-pass or band-pass.
#pragma once

struct AudioFilterDesc {
    enum Type {
        TYPE_LOWPASS = 1,
        TYPE_HIGHPASS = 2,
        TYPE_BANDPASS = 3,
    };

    // Each type uses the gains it has: low-pass gain and gainHF, high-pass
    // gain and gainLF, band-pass all three.
    float gain = 1.0f;
    float gainLF = 1.0f;
    float gainHF = 1.0f;
    int type = 0;

    bool operator==(const AudioFilterDesc& other) const
    {
        return gain == other.gain && gainLF == other.gainLF && gainHF == other.gainHF && type == other.type;
    }
};
