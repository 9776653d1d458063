// The reverb presets: the EFX preset table, reordered into the engine's
// numbers (OpenAL's header lists the families in another order).
#include "audio/OpenALReverbProperties.h"

#include <AL/al.h>
#include <AL/efx-presets.h>

namespace {

// Turns a preset number into a full set of reverb parameters and compares two such sets.
// setPreset() picks a row of this constant table and copies it field by field into the object;
// operator== then tells whether two sets would sound the same, which the effect slot uses to
// decide if its loaded effect can be reused. A row's position is its preset number minus one, so
// inserting, removing or moving a row renumbers the presets after it.
const EFXEAXREVERBPROPERTIES PRESETS[68] = {
    EFX_REVERB_PRESET_GENERIC,
    EFX_REVERB_PRESET_PADDEDCELL,
    EFX_REVERB_PRESET_ROOM,
    EFX_REVERB_PRESET_BATHROOM,
    EFX_REVERB_PRESET_LIVINGROOM,
    EFX_REVERB_PRESET_STONEROOM,
    EFX_REVERB_PRESET_AUDITORIUM,
    EFX_REVERB_PRESET_CONCERTHALL,
    EFX_REVERB_PRESET_CAVE,
    EFX_REVERB_PRESET_ARENA,
    EFX_REVERB_PRESET_HANGAR,
    EFX_REVERB_PRESET_CARPETEDHALLWAY,
    EFX_REVERB_PRESET_HALLWAY,
    EFX_REVERB_PRESET_STONECORRIDOR,
    EFX_REVERB_PRESET_ALLEY,
    EFX_REVERB_PRESET_FOREST,
    EFX_REVERB_PRESET_CITY,
    EFX_REVERB_PRESET_MOUNTAINS,
    EFX_REVERB_PRESET_QUARRY,
    EFX_REVERB_PRESET_PLAIN,
    EFX_REVERB_PRESET_PARKINGLOT,
    EFX_REVERB_PRESET_SEWERPIPE,
    EFX_REVERB_PRESET_UNDERWATER,
    EFX_REVERB_PRESET_DRUGGED,
    EFX_REVERB_PRESET_DIZZY,
    EFX_REVERB_PRESET_PSYCHOTIC,
    // 27 to 35: castle
    EFX_REVERB_PRESET_CASTLE_SMALLROOM,
    EFX_REVERB_PRESET_CASTLE_SHORTPASSAGE,
    EFX_REVERB_PRESET_CASTLE_MEDIUMROOM,
    EFX_REVERB_PRESET_CASTLE_LONGPASSAGE,
    EFX_REVERB_PRESET_CASTLE_LARGEROOM,
    EFX_REVERB_PRESET_CASTLE_HALL,
    EFX_REVERB_PRESET_CASTLE_CUPBOARD,
    EFX_REVERB_PRESET_CASTLE_COURTYARD,
    EFX_REVERB_PRESET_CASTLE_ALCOVE,
    // 36 to 44: factory
    EFX_REVERB_PRESET_FACTORY_ALCOVE,
    EFX_REVERB_PRESET_FACTORY_SHORTPASSAGE,
    EFX_REVERB_PRESET_FACTORY_MEDIUMROOM,
    EFX_REVERB_PRESET_FACTORY_LONGPASSAGE,
    EFX_REVERB_PRESET_FACTORY_LARGEROOM,
    EFX_REVERB_PRESET_FACTORY_HALL,
    EFX_REVERB_PRESET_FACTORY_CUPBOARD,
    EFX_REVERB_PRESET_FACTORY_COURTYARD,
    EFX_REVERB_PRESET_FACTORY_SMALLROOM,
    // 45 to 53: ice palace
    EFX_REVERB_PRESET_ICEPALACE_ALCOVE,
    EFX_REVERB_PRESET_ICEPALACE_SHORTPASSAGE,
    EFX_REVERB_PRESET_ICEPALACE_MEDIUMROOM,
    EFX_REVERB_PRESET_ICEPALACE_LONGPASSAGE,
    EFX_REVERB_PRESET_ICEPALACE_LARGEROOM,
    EFX_REVERB_PRESET_ICEPALACE_HALL,
    EFX_REVERB_PRESET_ICEPALACE_CUPBOARD,
    EFX_REVERB_PRESET_ICEPALACE_COURTYARD,
    EFX_REVERB_PRESET_ICEPALACE_SMALLROOM,
    // 54 to 61: space station
    EFX_REVERB_PRESET_SPACESTATION_ALCOVE,
    EFX_REVERB_PRESET_SPACESTATION_MEDIUMROOM,
    EFX_REVERB_PRESET_SPACESTATION_SHORTPASSAGE,
    EFX_REVERB_PRESET_SPACESTATION_LONGPASSAGE,
    EFX_REVERB_PRESET_SPACESTATION_LARGEROOM,
    EFX_REVERB_PRESET_SPACESTATION_HALL,
    EFX_REVERB_PRESET_SPACESTATION_SMALLROOM,
    EFX_REVERB_PRESET_SPACESTATION_CUPBOARD,
    // 62 to 68: sport
    EFX_REVERB_PRESET_SPORT_EMPTYSTADIUM,
    EFX_REVERB_PRESET_SPORT_SQUASHCOURT,
    EFX_REVERB_PRESET_SPORT_SMALLSWIMMINGPOOL,
    EFX_REVERB_PRESET_SPORT_LARGESWIMMINGPOOL,
    EFX_REVERB_PRESET_SPORT_GYMNASIUM,
    EFX_REVERB_PRESET_SPORT_FULLSTADIUM,
    EFX_REVERB_PRESET_SPORT_STADIUMTANNOY,
};

}  // namespace

// Overwrites every field, so nothing of an earlier preset or of values set by hand remains. A
// field added to the struct has to be added here and in operator== too.
void OpenALReverbProperties::setPreset(int preset)
{
    // Numbers such as 0, -3 or 69 end here with the default values; the test also keeps the table
    // index below within 0 to 67.
    if (preset < 1 || preset > 68) {
        *this = OpenALReverbProperties();
        return;
    }
    // Presets count from 1 and the table from 0: preset 1 reads row 0 (generic), preset 27 reads
    // row 26 (castle small room) and preset 68 reads the last row, 67.
    const EFXEAXREVERBPROPERTIES& p = PRESETS[preset - 1];
    density = p.flDensity;
    diffusion = p.flDiffusion;
    gain = p.flGain;
    gainHF = p.flGainHF;
    gainLF = p.flGainLF;
    decayTime = p.flDecayTime;
    decayHFRatio = p.flDecayHFRatio;
    decayLFRatio = p.flDecayLFRatio;
    reflectionsGain = p.flReflectionsGain;
    reflectionsDelay = p.flReflectionsDelay;
    lateReverbGain = p.flLateReverbGain;
    lateReverbDelay = p.flLateReverbDelay;
    // The two pan vectors are arrays, which cannot be assigned whole, so their three components
    // are copied one by one.
    for (int i = 0; i < 3; ++i) {
        reflectionsPan[i] = p.flReflectionsPan[i];
        lateReverbPan[i] = p.flLateReverbPan[i];
    }
    echoTime = p.flEchoTime;
    echoDepth = p.flEchoDepth;
    modulationTime = p.flModulationTime;
    modulationDepth = p.flModulationDepth;
    airAbsorptionGainHF = p.flAirAbsorptionGainHF;
    hfReference = p.flHFReference;
    lfReference = p.flLFReference;
    roomRolloffFactor = p.flRoomRolloffFactor;
    decayHFLimit = p.iDecayHFLimit;
}

// Floats are compared exactly, without a tolerance. Two sets filled from the same preset match,
// since both hold copies of the same constants, while a slight change to one value makes them
// different.
bool OpenALReverbProperties::operator==(const OpenALReverbProperties& o) const
{
    // The arrays need a loop of their own: comparing them with == would compare their addresses,
    // which differ between two objects.
    for (int i = 0; i < 3; ++i) {
        if (reflectionsPan[i] != o.reflectionsPan[i] || lateReverbPan[i] != o.lateReverbPan[i])
            return false;
    }
    return density == o.density && diffusion == o.diffusion && gain == o.gain && gainHF == o.gainHF &&
           gainLF == o.gainLF && decayTime == o.decayTime && decayHFRatio == o.decayHFRatio &&
           decayLFRatio == o.decayLFRatio && reflectionsGain == o.reflectionsGain &&
           reflectionsDelay == o.reflectionsDelay && lateReverbGain == o.lateReverbGain &&
           lateReverbDelay == o.lateReverbDelay && echoTime == o.echoTime && echoDepth == o.echoDepth &&
           modulationTime == o.modulationTime && modulationDepth == o.modulationDepth &&
           airAbsorptionGainHF == o.airAbsorptionGainHF && hfReference == o.hfReference &&
           lfReference == o.lfReference && roomRolloffFactor == o.roomRolloffFactor &&
           decayHFLimit == o.decayHFLimit;
}
