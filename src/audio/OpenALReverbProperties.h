// The EAX reverb parameter set of one source or one loaded effect, with the
// engine's numbered presets.
#pragma once

struct OpenALReverbProperties {
    float density = 1.0f;
    float diffusion = 1.0f;
    float gain = 0.32f;
    float gainHF = 0.89f;
    float gainLF = 1.0f;
    float decayTime = 1.49f;
    float decayHFRatio = 0.83f;
    float decayLFRatio = 1.0f;
    float reflectionsGain = 0.05f;
    float reflectionsDelay = 0.01f;
    float reflectionsPan[3] = {0.0f, 0.0f, 0.0f};
    float lateReverbGain = 1.259f;
    float lateReverbDelay = 0.0f;
    float lateReverbPan[3] = {0.0f, 0.0f, 0.0f};
    float echoTime = 0.25f;
    float echoDepth = 0.0f;
    float modulationTime = 0.25f;
    float modulationDepth = 0.0f;
    float airAbsorptionGainHF = 0.993f;
    float hfReference = 5000.0f;
    float lfReference = 250.0f;
    float roomRolloffFactor = 0.0f;
    int decayHFLimit = 1;

    // Presets 1 to 68 are the published EFX reverb presets in the engine's
    // numbering (generic 1 ... stadium tannoy 68); any other number restores
    // the defaults above.
    void setPreset(int preset);

    bool operator==(const OpenALReverbProperties& other) const;
    bool operator!=(const OpenALReverbProperties& other) const { return !(*this == other); }
};
