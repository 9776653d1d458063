// Fetching the EFX entry points.
#include "audio/EfxFunctionTable.h"

// Looks up the EFX functions of OpenAL at run time and keeps their pointers in one table, built on
// the first getInstance call. load checks that the device of the current context offers the
// extension, then fetches name after name through fetch and sets loaded_ only when none was
// missing. A context must therefore be current before load is called, and the pointers are usable
// only after it has returned true.
EfxFunctionTable& EfxFunctionTable::getInstance()
{
    static EfxFunctionTable table;
    return table;
}

namespace {

// F is deduced from the table field, so the untyped address is cast to exactly that field's
// pointer type. A failed lookup leaves null in out and yields false.
template <class F>
bool fetch(F& out, const char* name)
{
    out = reinterpret_cast<F>(alGetProcAddress(name));
    return out != nullptr;
}

}  // namespace

bool EfxFunctionTable::load()
{
    ALCcontext* context = alcGetCurrentContext();
    // Without a current context there is no device to ask, and load fails just as it does for a
    // missing extension.
    ALCdevice* device = context ? alcGetContextsDevice(context) : nullptr;
    if (!device || !alcIsExtensionPresent(device, "ALC_EXT_EFX")) {
        *this = EfxFunctionTable();
        return false;
    }
    bool all = true;
    // &= does not short-circuit: the later lookups still run after a miss, and all stays false.
    all &= fetch(alGenEffects, "alGenEffects");
    all &= fetch(alDeleteEffects, "alDeleteEffects");
    all &= fetch(alIsEffect, "alIsEffect");
    all &= fetch(alEffecti, "alEffecti");
    all &= fetch(alEffectiv, "alEffectiv");
    all &= fetch(alEffectf, "alEffectf");
    all &= fetch(alEffectfv, "alEffectfv");
    all &= fetch(alGetEffecti, "alGetEffecti");
    all &= fetch(alGetEffectiv, "alGetEffectiv");
    all &= fetch(alGetEffectf, "alGetEffectf");
    all &= fetch(alGetEffectfv, "alGetEffectfv");
    all &= fetch(alGenFilters, "alGenFilters");
    all &= fetch(alDeleteFilters, "alDeleteFilters");
    all &= fetch(alIsFilter, "alIsFilter");
    all &= fetch(alFilteri, "alFilteri");
    all &= fetch(alFilteriv, "alFilteriv");
    all &= fetch(alFilterf, "alFilterf");
    all &= fetch(alFilterfv, "alFilterfv");
    all &= fetch(alGetFilteri, "alGetFilteri");
    all &= fetch(alGetFilteriv, "alGetFilteriv");
    all &= fetch(alGetFilterf, "alGetFilterf");
    all &= fetch(alGetFilterfv, "alGetFilterfv");
    all &= fetch(alGenAuxiliaryEffectSlots, "alGenAuxiliaryEffectSlots");
    all &= fetch(alDeleteAuxiliaryEffectSlots, "alDeleteAuxiliaryEffectSlots");
    all &= fetch(alIsAuxiliaryEffectSlot, "alIsAuxiliaryEffectSlot");
    all &= fetch(alAuxiliaryEffectSloti, "alAuxiliaryEffectSloti");
    all &= fetch(alAuxiliaryEffectSlotiv, "alAuxiliaryEffectSlotiv");
    all &= fetch(alAuxiliaryEffectSlotf, "alAuxiliaryEffectSlotf");
    all &= fetch(alAuxiliaryEffectSlotfv, "alAuxiliaryEffectSlotfv");
    all &= fetch(alGetAuxiliaryEffectSloti, "alGetAuxiliaryEffectSloti");
    all &= fetch(alGetAuxiliaryEffectSlotiv, "alGetAuxiliaryEffectSlotiv");
    all &= fetch(alGetAuxiliaryEffectSlotf, "alGetAuxiliaryEffectSlotf");
    all &= fetch(alGetAuxiliaryEffectSlotfv, "alGetAuxiliaryEffectSlotfv");
    // One miss empties the whole table, so no half-filled one remains.
    if (!all) {
        *this = EfxFunctionTable();
        return false;
    }
    loaded_ = true;
    return true;
}
