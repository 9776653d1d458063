// Static OpenAL sources.
#include "audio/OpenALAudioStaticSource.h"

#include "audio/AudioSourceDesc.h"
#include "audio/OpenALAudioBaseBuffer.h"
#include "audio/OpenALSoundDevice.h"
#include "audio/OpenALSourcePool.h"
#include "base/log/Log.h"

#include <AL/al.h>

namespace {

// Plays a static buffer through an OpenAL source that is held only for a while. A play without a
// source first asks the pool for one, then sets pitch, gain and looping, starts the sound, and
// tells the pool whether to hold the source or take it back later. Acquiring builds a source from
// the settings kept in the base class; releasing refuses while the sound is playing or paused. An
// alSource_ of 0 means that no source is held.
unsigned alBufferOf(IAudioBuffer* buffer)
{
    auto* own = dynamic_cast<OpenALAudioBaseBuffer*>(buffer);
    // A null buffer or one of another class gives 0, which OpenAL takes as no buffer at all.
    return own ? own->getALBuffer() : 0;
}

// Logs the message after a failed check; true on an error.
bool failed(const char* message)
{
    if (!OpenALSoundDevice::checkALError(true))
        return false;
    Log::getInstance() << message;
    return true;
}

}  // namespace

OpenALAudioStaticSource::OpenALAudioStaticSource(OpenALSoundDevice* device, OpenALSourcePool* pool,
                                                 const AudioSourceDesc& desc)
    : OpenALAudioBaseSource(device, pool, desc), alBuffer_(alBufferOf(desc.buffer))
{
}

OpenALAudioStaticSource::~OpenALAudioStaticSource()
{
    // Goes straight to freeSource, because releaseSource would refuse while the sound still plays.
    if (alSource_ != 0)
        freeSource();
    if (pool_)
        pool_->remove(this);
}

bool OpenALAudioStaticSource::dropSource(unsigned name)
{
    // A source that failed its set-up goes back to OpenAL at once: held
    // here it would be outside the pool's count for good.
    ALuint dropped = name;
    alDeleteSources(1, &dropped);
    // Clears any error from the delete, so that it isn't blamed on a later call.
    alGetError();
    alSource_ = 0;
    return false;
}

bool OpenALAudioStaticSource::acquireSource()
{
    if (alSource_ != 0)
        return false;
    Log& log = Log::getInstance();
    alGetError();
    ALuint name = 0;
    alGenSources(1, &name);
    if (OpenALSoundDevice::checkALError(true)) {
        log << "Error (alGenSources): Creating source (OpenAL)\n";
        return false;
    }
    // Stored before the set-up is finished because applyDistanceRule and applyEffects work on the
    // held source; dropSource sets it back to 0 on failure.
    alSource_ = name;
    alSourcei(name, AL_BUFFER, static_cast<ALint>(alBuffer_));
    if (failed("Error (alSourcei - AL_BUFFER): Creating source (OpenAL)\n"))
        return dropSource(name);
    // Pitch and gain start neutral here; play and playAt set the requested values once they have a
    // source.
    alSourcef(name, AL_PITCH, 1.0f);
    if (failed("Error (alSourcef - AL_PITCH): Creating source (OpenAL)\n"))
        return dropSource(name);
    alSourcef(name, AL_GAIN, 1.0f);
    if (failed("Error (alSourcef - AL_GAIN): Creating source (OpenAL)\n"))
        return dropSource(name);
    // A non-positional sound is placed relative to the listener, and its rolloff of 0 below keeps
    // distance from changing its gain.
    alSourcei(name, AL_SOURCE_RELATIVE, positional_ ? AL_FALSE : AL_TRUE);
    if (failed("Error (alSourcei - AL_SOURCE_RELATIVE): Creating source (OpenAL)\n"))
        return dropSource(name);
    alSourcefv(name, AL_POSITION, position_);
    alSourcefv(name, AL_VELOCITY, velocity_);
    alSourcefv(name, AL_DIRECTION, direction_);
    alSourcei(name, AL_LOOPING, AL_FALSE);
    if (!positional_)
        alSourcef(name, AL_ROLLOFF_FACTOR, 0.0f);
    alSourcef(name, AL_MIN_GAIN, 0.0f);
    if (failed("Error (alSourcei - AL_MIN_GAIN): Creating source (OpenAL)\n"))
        return dropSource(name);
    applyDistanceRule();
    applyEffects();
    return true;
}

bool OpenALAudioStaticSource::releaseSource()
{
    if (alSource_ == 0)
        return true;
    ALint state = 0;
    alGetSourcei(alSource_, AL_SOURCE_STATE, &state);
    if (state == AL_PLAYING || state == AL_PAUSED)
        return false;
    // An initial or stopped source can go; if freeing it fails, the result is false and the name
    // stays held.
    return freeSource();
}

bool OpenALAudioStaticSource::freeSource()
{
    Log& log = Log::getInstance();
    // The qualified call halts playback without this class's own stop, which would also report to
    // the pool.
    OpenALAudioBaseSource::stop();
    ALint attached = 0;
    alGetSourcei(alSource_, AL_BUFFER, &attached);
    if (OpenALSoundDevice::checkALError(true)) {
        log << "Error: Detaching buffer from device (OpenAL)\n";
        return false;
    }
    // The buffer is detached before the source is deleted, since OpenAL refuses to delete a buffer
    // still attached to a source.
    alSourcei(alSource_, AL_BUFFER, 0);
    if (OpenALSoundDevice::checkALError(true)) {
        log << "Error: Detaching buffer from device (OpenAL)\n";
        return false;
    }
    ALuint name = alSource_;
    alDeleteSources(1, &name);
    if (OpenALSoundDevice::checkALError(true)) {
        log << "Error: Deleting source (OpenAL)\n";
        return false;
    }
    // Reached only after a successful delete: each earlier failure leaves alSource_ set, so the
    // source still counts as held.
    forgetEffects();
    alSource_ = 0;
    return true;
}

void OpenALAudioStaticSource::play(float gain, float pitch, int loop, float offsetSeconds)
{
    Log& log = Log::getInstance();
    // Here loop is a flag: 1 and 5 both repeat until stopped, 0 plays once. A streamed source
    // reads it as a count, where 0 is endless.
    looping_ = loop != 0;
    if (alSource_ == 0 && pool_)
        pool_->acquire(this);
    if (OpenALSoundDevice::checkALError(true))
        log << "Error: Playing source (OpenAL) \n";
    // Must follow the acquire, which resets pitch and gain to 1.
    setPitch(pitch);
    setGain(gain);
    alSourcei(alSource_, AL_LOOPING, looping_ ? AL_TRUE : AL_FALSE);
    // On a playing source the offset would seek, and the play right after
    // would restart from the beginning: stop first so the offset holds.
    ALint state = 0;
    alGetSourcei(alSource_, AL_SOURCE_STATE, &state);
    if (state == AL_PLAYING || state == AL_PAUSED)
        alSourceStop(alSource_);
    // Set on a source at rest, the offset takes effect at the next play: 2.5 starts two and a half
    // seconds in.
    alSourcef(alSource_, AL_SEC_OFFSET, offsetSeconds);
    if (OpenALSoundDevice::checkALError(true))
        log << "Error: setting source offset with a value of: " << offsetSeconds << " \n";
    alSourcePlay(alSource_);
    if (OpenALSoundDevice::checkALError(true))
        log << "Error: Playing source (OpenAL) \n";
    holdOrRelease();
}

void OpenALAudioStaticSource::holdOrRelease()
{
    // A looping sound never ends by itself: it keeps its source until it
    // is stopped. One played again after a stop must keep it again.
    if (!pool_)
        return;
    // A one-shot is marked while it is still sounding; releaseSource refuses until it has ended.
    if (looping_)
        pool_->hold(this);
    else
        pool_->markReleasable(this);
}

// Marks even a looping sound as releasable; looping_ stays as it was until the next play sets it.
void OpenALAudioStaticSource::stop()
{
    OpenALAudioBaseSource::stop();
    if (pool_)
        pool_->markReleasable(this);
}

void OpenALAudioStaticSource::playAt(const float* position, const float* velocity, const float* direction,
                                     float gain, float pitch, int loop)
{
    Log& log = Log::getInstance();
    looping_ = loop != 0;
    if (alSource_ == 0 && pool_)
        pool_->acquire(this);
    // The vectors are set after the acquire, which loads those kept from before; a non-positional
    // source ignores them.
    if (positional_) {
        setPosition(position);
        setVelocity(velocity);
        setDirection(direction);
    }
    setPitch(pitch);
    setGain(gain);
    alSourcei(alSource_, AL_LOOPING, looping_ ? AL_TRUE : AL_FALSE);
    // With no stop beforehand, a playing source restarts from its beginning, while a paused one
    // continues where it was.
    alSourcePlay(alSource_);
    if (OpenALSoundDevice::checkALError(true))
        log << "Error: Playing source p2 (OpenAL)\n";
    holdOrRelease();
}
