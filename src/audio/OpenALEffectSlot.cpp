// Reverb sends and direct filters through one auxiliary effect slot.
#include "audio/OpenALEffectSlot.h"

#include "audio/EfxFunctionTable.h"
#include "audio/OpenALSoundDevice.h"
#include "base/log/Log.h"

#include <algorithm>

namespace {

// Routes OpenAL sources through one auxiliary effect slot for reverb and gives them direct
// filters. generate() has to succeed before a reverb can be sent; attachReverb() then builds an
// effect or reuses the loaded one and hands the source to attach(), while addFilter() looks for a
// filter with an equal description and makes one when none matches. Two lists record which sources
// were routed or filtered, and release() walks them to undo both before it deletes the OpenAL
// objects. The error checks share OpenAL's one error state, so several steps clear it first.
void removeAll(std::vector<unsigned>& list, unsigned value)
{
    list.erase(std::remove(list.begin(), list.end(), value), list.end());
}

}  // namespace

bool OpenALEffectSlot::generate()
{
    EfxFunctionTable& efx = EfxFunctionTable::getInstance();
    if (!efx.isLoaded())
        return false;
    // Clears an error left by earlier calls, so the check below sees only the result of the
    // generation.
    alGetError();
    ALuint name = 0;
    efx.alGenAuxiliaryEffectSlots(1, &name);
    if (alGetError() != AL_NO_ERROR)
        return false;
    slot_ = name;
    return true;
}

// Works in three checked stages: name, type, parameters. A failure after the name exists deletes
// it before returning 0, so the caller has no half-set effect to clean up.
unsigned OpenALEffectSlot::createEffect(const OpenALReverbProperties& p)
{
    EfxFunctionTable& efx = EfxFunctionTable::getInstance();
    Log& log = Log::getInstance();
    alGetError();
    ALuint effect = 0;
    efx.alGenEffects(1, &effect);
    if (OpenALSoundDevice::checkALError(true)) {
        log << "Error: Creating aux reverb effects...(OpenAL)\n";
        return 0;
    }
    // The type comes before the parameters: the AL_EAXREVERB settings are valid only on an effect
    // that already has this type.
    efx.alEffecti(effect, AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
    if (OpenALSoundDevice::checkALError(true)) {
        efx.alDeleteEffects(1, &effect);
        log << "Error: Creating aux reverb effects...(OpenAL)\n";
        return 0;
    }
    alGetError();
    efx.alEffectf(effect, AL_EAXREVERB_DENSITY, p.density);
    efx.alEffectf(effect, AL_EAXREVERB_DIFFUSION, p.diffusion);
    efx.alEffectf(effect, AL_EAXREVERB_GAIN, p.gain);
    efx.alEffectf(effect, AL_EAXREVERB_GAINHF, p.gainHF);
    efx.alEffectf(effect, AL_EAXREVERB_GAINLF, p.gainLF);
    efx.alEffectf(effect, AL_EAXREVERB_DECAY_TIME, p.decayTime);
    efx.alEffectf(effect, AL_EAXREVERB_DECAY_HFRATIO, p.decayHFRatio);
    efx.alEffectf(effect, AL_EAXREVERB_DECAY_LFRATIO, p.decayLFRatio);
    efx.alEffectf(effect, AL_EAXREVERB_REFLECTIONS_GAIN, p.reflectionsGain);
    efx.alEffectf(effect, AL_EAXREVERB_REFLECTIONS_DELAY, p.reflectionsDelay);
    efx.alEffectfv(effect, AL_EAXREVERB_REFLECTIONS_PAN, p.reflectionsPan);
    efx.alEffectf(effect, AL_EAXREVERB_LATE_REVERB_GAIN, p.lateReverbGain);
    efx.alEffectf(effect, AL_EAXREVERB_LATE_REVERB_DELAY, p.lateReverbDelay);
    efx.alEffectfv(effect, AL_EAXREVERB_LATE_REVERB_PAN, p.lateReverbPan);
    efx.alEffectf(effect, AL_EAXREVERB_ECHO_TIME, p.echoTime);
    efx.alEffectf(effect, AL_EAXREVERB_ECHO_DEPTH, p.echoDepth);
    efx.alEffectf(effect, AL_EAXREVERB_MODULATION_TIME, p.modulationTime);
    efx.alEffectf(effect, AL_EAXREVERB_MODULATION_DEPTH, p.modulationDepth);
    efx.alEffectf(effect, AL_EAXREVERB_AIR_ABSORPTION_GAINHF, p.airAbsorptionGainHF);
    efx.alEffectf(effect, AL_EAXREVERB_HFREFERENCE, p.hfReference);
    efx.alEffectf(effect, AL_EAXREVERB_LFREFERENCE, p.lfReference);
    efx.alEffectf(effect, AL_EAXREVERB_ROOM_ROLLOFF_FACTOR, p.roomRolloffFactor);
    efx.alEffecti(effect, AL_EAXREVERB_DECAY_HFLIMIT, p.decayHFLimit);
    // One check covers the whole block, since OpenAL keeps the first error until it is read. A
    // single value out of range, such as a density of 1.5, rejects the effect.
    if (OpenALSoundDevice::checkALError(true)) {
        efx.alDeleteEffects(1, &effect);
        log << "Error: Creating aux reverb effects...(OpenAL)\n";
        return 0;
    }
    return effect;
}

void OpenALEffectSlot::attachReverb(const OpenALReverbProperties& properties, unsigned alSource)
{
    // A second source asking for the same preset therefore only gets a send; one differing field
    // is enough to build a new effect.
    if (effectLoaded_ && properties == properties_) {
        attach(alSource);
        return;
    }
    // When this fails, the slot keeps its previous reverb and the source is not attached.
    unsigned effect = createEffect(properties);
    if (effect == 0)
        return;
    EfxFunctionTable& efx = EfxFunctionTable::getInstance();
    efx.alAuxiliaryEffectSloti(slot_, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(effect));
    // The slot keeps its own copy of the effect's parameters, so the
    // replaced effect is no longer needed.
    if (effect_ != 0)
        efx.alDeleteEffects(1, &effect_);
    // Must be set before attach(), which returns at once while effect_ is 0; the first source
    // would otherwise get no send.
    effect_ = effect;
    attach(alSource);
    properties_ = properties;
    effectLoaded_ = true;
}

void OpenALEffectSlot::attach(unsigned alSource)
{
    if (effect_ == 0 || slot_ == 0)
        return;
    // The three values are the slot, the source's send number (0) and the filter on that send
    // (none). detach() and release() clear the same send.
    alSource3i(alSource, AL_AUXILIARY_SEND_FILTER, static_cast<ALint>(slot_), 0, AL_FILTER_NULL);
    if (!OpenALSoundDevice::checkALError(true))
        reverbSources_.push_back(alSource);
}

void OpenALEffectSlot::detach(unsigned alSource)
{
    if (effect_ == 0 || slot_ == 0)
        return;
    alGetError();
    alSource3i(alSource, AL_AUXILIARY_SEND_FILTER, AL_EFFECTSLOT_NULL, 0, AL_FILTER_NULL);
    OpenALSoundDevice::checkALError(true);
    // The name leaves the list even when OpenAL reported an error just above.
    removeAll(reverbSources_, alSource);
}

unsigned OpenALEffectSlot::findOrCreateFilter(const AudioFilterDesc& desc)
{
    // The map is keyed by OpenAL name, so a description is found by comparing the entries one
    // after another.
    for (const auto& entry : filters_) {
        if (entry.second == desc)
            return entry.first;
    }
    EfxFunctionTable& efx = EfxFunctionTable::getInstance();
    alGetError();
    ALuint filter = 0;
    efx.alGenFilters(1, &filter);
    if (alGetError() != AL_NO_ERROR)
        return 0;
    if (!efx.alIsFilter(filter))
        return 0;
    int alType = 0;
    switch (desc.type) {
    case AudioFilterDesc::TYPE_LOWPASS:
        alType = AL_FILTER_LOWPASS;
        break;
    case AudioFilterDesc::TYPE_HIGHPASS:
        alType = AL_FILTER_HIGHPASS;
        break;
    case AudioFilterDesc::TYPE_BANDPASS:
        alType = AL_FILTER_BANDPASS;
        break;
    default:
        // An unknown kind makes no filter; the name is not kept either.
        efx.alDeleteFilters(1, &filter);
        return 0;
    }
    efx.alFilteri(filter, AL_FILTER_TYPE, alType);
    if (alGetError() != AL_NO_ERROR) {
        efx.alDeleteFilters(1, &filter);
        return 0;
    }
    // Each kind takes only its own gains. The default branch can only be band-pass here, because
    // unknown kinds already returned in the switch above.
    switch (desc.type) {
    case AudioFilterDesc::TYPE_LOWPASS:
        efx.alFilterf(filter, AL_LOWPASS_GAIN, desc.gain);
        efx.alFilterf(filter, AL_LOWPASS_GAINHF, desc.gainHF);
        break;
    case AudioFilterDesc::TYPE_HIGHPASS:
        efx.alFilterf(filter, AL_HIGHPASS_GAIN, desc.gain);
        efx.alFilterf(filter, AL_HIGHPASS_GAINLF, desc.gainLF);
        break;
    default:
        efx.alFilterf(filter, AL_BANDPASS_GAIN, desc.gain);
        efx.alFilterf(filter, AL_BANDPASS_GAINLF, desc.gainLF);
        efx.alFilterf(filter, AL_BANDPASS_GAINHF, desc.gainHF);
        break;
    }
    if (OpenALSoundDevice::checkALError(true))
        Log::getInstance() << "Error: Creating Filters...(OpenAL)\n";
    else
        filters_[filter] = desc;
    return filter;
}

void OpenALEffectSlot::addFilter(const AudioFilterDesc& desc, unsigned alSource)
{
    unsigned filter = findOrCreateFilter(desc);
    if (filter == 0)
        return;
    alGetError();
    alSourcei(alSource, AL_DIRECT_FILTER, static_cast<ALint>(filter));
    if (OpenALSoundDevice::checkALError(true))
        Log::getInstance() << "Error: cant attach Filters...(OpenAL)\n";
    else
        filteredSources_.push_back(alSource);
}

// Only the source lets go of the filter; the filter object stays in filters_ for the next
// addFilter() with an equal description.
void OpenALEffectSlot::removeFilter(unsigned alSource)
{
    removeAll(filteredSources_, alSource);
    alSourcei(alSource, AL_DIRECT_FILTER, AL_FILTER_NULL);
}

void OpenALEffectSlot::forgetSource(unsigned alSource)
{
    removeAll(reverbSources_, alSource);
    removeAll(filteredSources_, alSource);
}

bool OpenALEffectSlot::isKnownFilterType(int type)
{
    return type == AudioFilterDesc::TYPE_LOWPASS || type == AudioFilterDesc::TYPE_HIGHPASS ||
           type == AudioFilterDesc::TYPE_BANDPASS;
}

void OpenALEffectSlot::release()
{
    // Makes a second call do nothing, and likewise a call after a failed generate(), when the EFX
    // functions may not be loaded.
    if (slot_ == 0)
        return;
    EfxFunctionTable& efx = EfxFunctionTable::getInstance();
    // The sends go first: OpenAL refuses to delete a slot that a source still uses.
    for (unsigned source : reverbSources_)
        alSource3i(source, AL_AUXILIARY_SEND_FILTER, AL_EFFECTSLOT_NULL, 0, AL_FILTER_NULL);
    reverbSources_.clear();
    efx.alAuxiliaryEffectSloti(slot_, AL_EFFECTSLOT_EFFECT, AL_EFFECT_NULL);
    if (effect_ != 0)
        efx.alDeleteEffects(1, &effect_);
    effect_ = 0;
    effectLoaded_ = false;
    efx.alDeleteAuxiliaryEffectSlots(1, &slot_);
    slot_ = 0;
    for (unsigned source : filteredSources_)
        alSourcei(source, AL_DIRECT_FILTER, AL_FILTER_NULL);
    filteredSources_.clear();
    for (const auto& entry : filters_) {
        ALuint filter = entry.first;
        efx.alDeleteFilters(1, &filter);
    }
    filters_.clear();
    // Discards errors raised during this teardown, so that the next check elsewhere does not
    // report them as its own.
    alGetError();
}
