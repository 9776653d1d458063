// One EFX auxiliary effect slot of the device, with the reverb loaded in it
// and the direct filters made through it (cached by description).
#pragma once

#include "audio/AudioFilterDesc.h"
#include "audio/OpenALReverbProperties.h"

#include <map>
#include <vector>

class OpenALEffectSlot {
public:
    OpenALEffectSlot() = default;
    OpenALEffectSlot(const OpenALEffectSlot&) = delete;
    OpenALEffectSlot& operator=(const OpenALEffectSlot&) = delete;

    // Generates the OpenAL slot; false (slot stays 0) on an OpenAL error.
    bool generate();

    // Sends the source through this slot with the given reverb: the loaded
    // effect is reused when it was made from equal properties, else a new
    // one replaces it (every source on the slot then hears the new one).
    void attachReverb(const OpenALReverbProperties& properties, unsigned alSource);
    void attach(unsigned alSource);
    void detach(unsigned alSource);
    // Sets the source's direct filter, made once per distinct description.
    void addFilter(const AudioFilterDesc& desc, unsigned alSource);
    void removeFilter(unsigned alSource);
    // The OpenAL source is being deleted: its name leaves both lists, so a
    // later source that OpenAL gives the same name is not taken for it.
    void forgetSource(unsigned alSource);
    // Low-pass, high-pass or band-pass.
    static bool isKnownFilterType(int type);
    // Undoes every send and filter, deletes the effect, filters and slot.
    void release();

    unsigned getSlot() const { return slot_; }
    unsigned getEffect() const { return effect_; }
    bool isEffectLoaded() const { return effectLoaded_; }
    const OpenALReverbProperties& getProperties() const { return properties_; }
    const std::map<unsigned, AudioFilterDesc>& getFilters() const { return filters_; }
    // A name may be listed more than once (attached again while attached);
    // removing it removes every entry.
    const std::vector<unsigned>& getReverbSources() const { return reverbSources_; }
    const std::vector<unsigned>& getFilteredSources() const { return filteredSources_; }

private:
    // A new effect made from the properties, or 0.
    unsigned createEffect(const OpenALReverbProperties& properties);
    // A filter for the description (cached when made cleanly), or 0.
    unsigned findOrCreateFilter(const AudioFilterDesc& desc);

    unsigned slot_ = 0;
    unsigned effect_ = 0;
    bool effectLoaded_ = false;
    OpenALReverbProperties properties_;
    std::map<unsigned, AudioFilterDesc> filters_;
    std::vector<unsigned> reverbSources_;
    std::vector<unsigned> filteredSources_;
};
