// The shared part of the OpenAL sources.
#include "audio/OpenALAudioBaseSource.h"

#include "audio/AudioFilterDesc.h"
#include "audio/AudioSourceDesc.h"
#include "audio/OpenALEffectSlot.h"
#include "audio/OpenALSoundDevice.h"
#include "base/log/Log.h"

#include <AL/al.h>

#include <algorithm>
#include <cmath>

// Keeps a sound's settings in its own fields and passes them on to an OpenAL source while it holds
// one, that is while alSource_ is not 0. Gain, pitch, distances and vectors can thus be set in
// either state: the value is stored, and without a source the OpenAL call is skipped. Reverb and
// filter go through the device's effect slot, where applyEffects attaches what is remembered and
// forgetEffects drops the slot's record of the source. OpenAL errors are logged, not returned.
OpenALAudioBaseSource::OpenALAudioBaseSource(OpenALSoundDevice* device, OpenALSourcePool* pool,
                                             const AudioSourceDesc& desc)
    : positional_(desc.positional), buffer_(desc.buffer), pool_(pool), device_(device)
{
}

OpenALAudioBaseSource::~OpenALAudioBaseSource()
{
    // The derived part is already destroyed here, so virtual calls made from releaseSource reach
    // this class's versions at most.
    if (device_)
        device_->releaseSource(this);
}

bool OpenALAudioBaseSource::isPlaying()
{
    if (alSource_ == 0)
        return false;
    ALint state = 0;
    alGetSourcei(alSource_, AL_SOURCE_STATE, &state);
    // A paused source counts as not playing. state starts at 0, so a query that fails also reads
    // as not playing.
    return state == AL_PLAYING;
}

void OpenALAudioBaseSource::pause()
{
    if (alSource_ == 0)
        return;
    alSourcePause(alSource_);
    if (OpenALSoundDevice::checkALError(true))
        Log::getInstance() << "Error: pausing on source (OpenAL)\n";
}

void OpenALAudioBaseSource::stop()
{
    if (alSource_ == 0)
        return;
    alSourceStop(alSource_);
    if (OpenALSoundDevice::checkALError(true))
        Log::getInstance() << "Error: Setting AL_STOP on source (OpenAL)\n";
}

void OpenALAudioBaseSource::resume()
{
    if (alSource_ == 0)
        return;
    ALint state = 0;
    alGetSourcei(alSource_, AL_SOURCE_STATE, &state);
    // Only a paused source is started: alSourcePlay on a stopped or playing one would begin the
    // sound again from the start.
    if (state == AL_PAUSED)
        alSourcePlay(alSource_);
}

bool OpenALAudioBaseSource::isFinite(const char* what, float value)
{
    // NaN passes every clamp and OpenAL refuses it later, where the failure
    // costs the source its set-up: a value that isn't finite is not taken.
    if (std::isfinite(value))
        return true;
    Log::getInstance() << "Error: the " << what << " of a sound must be finite, not " << value
                       << "; the old one is kept\n";
    return false;
}

void OpenALAudioBaseSource::setGain(float gain)
{
    if (!isFinite("gain", gain))
        return;
    // Negative gains become 0; there is no upper limit here, so 1.5 stays 1.5.
    gain_ = std::max(gain, 0.0f);
    if (alSource_ == 0)
        return;
    alSourcef(alSource_, AL_GAIN, gain_);
    if (OpenALSoundDevice::checkALError(true))
        Log::getInstance() << "Error: Setting AL_GAIN on source (OpenAL)\n";
}

void OpenALAudioBaseSource::setVector(float* stored, const float* value, int parameter, const char* message)
{
    // A source that isn't positional ignores vectors altogether, so the stored ones keep their
    // earlier values.
    if (!positional_ || !value)
        return;
    // All three components are checked before anything is sent or stored, so one bad value leaves
    // the old vector whole.
    for (int i = 0; i < 3; ++i) {
        if (!isFinite(parameter == AL_POSITION ? "position" : parameter == AL_VELOCITY ? "velocity" : "direction",
                      value[i]))
            return;
    }
    if (alSource_ != 0) {
        alSourcefv(alSource_, parameter, value);
        if (OpenALSoundDevice::checkALError(true))
            Log::getInstance() << message;
    }
    // The values are copied, so the caller's array need not outlive the call.
    stored[0] = value[0];
    stored[1] = value[1];
    stored[2] = value[2];
}

void OpenALAudioBaseSource::setPosition(const float* position)
{
    setVector(position_, position, AL_POSITION, "Error: Setting AL_POSITION on source (OpenAL)\n");
}

void OpenALAudioBaseSource::setVelocity(const float* velocity)
{
    setVector(velocity_, velocity, AL_VELOCITY, "Error: Setting AL_VELOCITY on source (OpenAL)\n");
}

void OpenALAudioBaseSource::setDirection(const float* direction)
{
    setVector(direction_, direction, AL_DIRECTION, "Error: Setting AL_DIRECTION on source (OpenAL)\n");
}

void OpenALAudioBaseSource::setMaxDistance(float distance)
{
    if (!isFinite("maximum distance", distance))
        return;
    maxDistance_ = distance;
    // The rolloff depends on both distances, so a change to either one sends all three values
    // again.
    applyDistanceRule();
}

void OpenALAudioBaseSource::setReferenceDistance(float distance)
{
    if (!isFinite("reference distance", distance))
        return;
    referenceDistance_ = distance;
    applyDistanceRule();
}

// Solves OpenAL's inverse distance formula, gain = ref / (ref + rolloff * (distance - ref)), for
// the rolloff that gives GAIN_AT_MAX_DISTANCE at the maximum. With 0.05, a reference of 10 and a
// maximum of 110 it is (200 - 10) / 100 = 1.9; at distance 110 the gain is then 10 / (10 + 190) =
// 0.05.
float OpenALAudioBaseSource::rolloffFor(float referenceDistance, float maxDistance)
{
    // Equal distances would divide by 0 and swapped ones give a negative rolloff; 0 means no fall
    // with distance. This also covers the moment between two setter calls when only one distance
    // is new.
    if (maxDistance <= referenceDistance)
        return 0.0f;
    return (referenceDistance / GAIN_AT_MAX_DISTANCE - referenceDistance) / (maxDistance - referenceDistance);
}

void OpenALAudioBaseSource::applyDistanceRule()
{
    if (!positional_ || alSource_ == 0)
        return;
    alSourcef(alSource_, AL_REFERENCE_DISTANCE, referenceDistance_);
    alSourcef(alSource_, AL_MAX_DISTANCE, maxDistance_);
    alSourcef(alSource_, AL_ROLLOFF_FACTOR, rolloffFor(referenceDistance_, maxDistance_));
    if (OpenALSoundDevice::checkALError(true))
        Log::getInstance() << "Error: Setting range values on source (OpenAL)\n";
}

void OpenALAudioBaseSource::setPitch(float pitch)
{
    if (!isFinite("pitch", pitch))
        return;
    // A pitch of 3 is stored and sent as 2, one of 0.1 as 0.5.
    pitch_ = std::min(std::max(pitch, 0.5f), 2.0f);
    if (alSource_ == 0)
        return;
    alSourcef(alSource_, AL_PITCH, pitch_);
    if (OpenALSoundDevice::checkALError(true))
        Log::getInstance() << "Error: Setting pitch properties (OpenAL), value: " << pitch << "\n";
}

void OpenALAudioBaseSource::setReverbPreset(int preset)
{
    // Remembered before the source is checked, so a preset chosen while no OpenAL source is held
    // isn't lost.
    reverb_.setPreset(preset);
    hasReverb_ = true;
    if (alSource_ == 0)
        return;
    // A source that holds an OpenAL source (a loop already playing) hears
    // the reverb now; otherwise its next acquire attaches it.
    OpenALEffectSlot* slot = device_ ? device_->findEffectSlot() : nullptr;
    if (slot)
        slot->attachReverb(reverb_, alSource_);
    else
        Log::getInstance() << "Error no mixer available (OpenAL)\n";
}

void OpenALAudioBaseSource::detachEffectSlot()
{
    // Cleared even without a slot or source, so a later applyEffects won't bring the reverb back.
    hasReverb_ = false;
    OpenALEffectSlot* slot = device_ ? device_->findEffectSlot() : nullptr;
    if (slot && alSource_ != 0)
        slot->detach(alSource_);
}

void OpenALAudioBaseSource::addFilter(const AudioFilterDesc* filter)
{
    OpenALEffectSlot* slot = device_ ? device_->findEffectSlot() : nullptr;
    // Unlike a reverb preset, a filter is not remembered when the device has no slot.
    if (!slot) {
        Log::getInstance() << "Error: Can't adding Filter\n";
        return;
    }
    // A null filter or an unknown type is dropped without a log line, and a filter set earlier
    // stays in force.
    if (!filter || !OpenALEffectSlot::isKnownFilterType(filter->type))
        return;
    // Copied, so the caller may change or free its description afterwards.
    filter_ = *filter;
    hasFilter_ = true;
    if (alSource_ != 0)
        slot->addFilter(filter_, alSource_);
}

void OpenALAudioBaseSource::removeFilter()
{
    OpenALEffectSlot* slot = device_ ? device_->findEffectSlot() : nullptr;
    if (!slot) {
        Log::getInstance() << "Error: Can't removing Filter\n";
        return;
    }
    hasFilter_ = false;
    if (alSource_ != 0)
        slot->removeFilter(alSource_);
}

// Attaches the remembered reverb and filter to the OpenAL source now held. It must run after
// alSource_ is set, since with 0 it returns at once.
void OpenALAudioBaseSource::applyEffects()
{
    if (alSource_ == 0 || (!hasReverb_ && !hasFilter_))
        return;
    OpenALEffectSlot* slot = device_ ? device_->findEffectSlot() : nullptr;
    if (!slot) {
        // Only a wanted reverb is worth the log line; a filter alone is skipped silently.
        if (hasReverb_)
            Log::getInstance() << "Error no mixer available (OpenAL)\n";
        return;
    }
    if (hasReverb_)
        slot->attachReverb(reverb_, alSource_);
    if (hasFilter_)
        slot->addFilter(filter_, alSource_);
}

// Tells the slot to forget the source by its OpenAL name, so it must run while alSource_ still
// holds that name. hasReverb_ and hasFilter_ stay set, which lets applyEffects attach the same
// effects to the next source.
void OpenALAudioBaseSource::forgetEffects()
{
    OpenALEffectSlot* slot = device_ ? device_->findEffectSlot() : nullptr;
    if (slot && alSource_ != 0)
        slot->forgetSource(alSource_);
}
