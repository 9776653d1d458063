// Streamed OpenAL sources.
#include "audio/OpenALAudioStreamedSource.h"

#include "audio/AudioSourceDesc.h"
#include "audio/IStreamedData.h"
#include "audio/OpenALAudioStreamedBuffer.h"
#include "audio/OpenALSoundDevice.h"
#include "audio/OpenALSourcePool.h"
#include "base/log/Log.h"

#include <AL/al.h>

#include <algorithm>
#include <cmath>
#include <cstring>

OpenALAudioStreamedSource::OpenALAudioStreamedSource(OpenALSoundDevice* device, OpenALSourcePool* pool,
                                                     const AudioSourceDesc& desc)
    : OpenALAudioBaseSource(device, pool, desc)
{
    auto* buffer = dynamic_cast<OpenALAudioStreamedBuffer*>(desc.buffer);
    IStreamedData* stream = buffer ? buffer->getStream() : nullptr;
    if (!stream || stream->getChunkSize() <= 0) {
        noReader_ = true;
        Log::getInstance() << "Error: no streamreader available ";
        return;
    }
    stream_ = stream;
    format_ = buffer->getFormat();
    frequency_ = buffer->getFrequency();
    chunkSize_ = stream->getChunkSize();
    chunkData_.assign(static_cast<size_t>(chunkSize_), 0);
    const double bytesPerSecond = static_cast<double>(buffer->getBytesPerFrame()) * frequency_;
    const int count = bufferCountFor(bytesPerSecond > 0.0 ? chunkSize_ / bytesPerSecond : 0.0);
    alBuffers_.assign(static_cast<size_t>(count), 0);
    queued_.assign(static_cast<size_t>(count), false);
    alGenBuffers(count, alBuffers_.data());
}

int OpenALAudioStreamedSource::bufferCountFor(double chunkSeconds)
{
    // A stream of unknown rate cannot play: it keeps the least. A chunk
    // shorter than a millisecond gets as many buffers as a chunk of one
    // would, so the count stays bounded whatever the reader says.
    if (!(chunkSeconds > 0.0))
        return 2;
    const double seconds = chunkSeconds > 0.001 ? chunkSeconds : 0.001;
    const int ahead = static_cast<int>(std::ceil(QUEUED_SECONDS / seconds - 1e-9));
    return std::max(2, ahead + 1);
}

OpenALAudioStreamedSource::~OpenALAudioStreamedSource()
{
    if (alSource_ != 0) {
        OpenALAudioBaseSource::stop();
        ALint queued = 0;
        alGetSourcei(alSource_, AL_BUFFERS_QUEUED, &queued);
        for (ALint i = 0; i < queued; ++i) {
            ALuint name = 0;
            alSourceUnqueueBuffers(alSource_, 1, &name);
        }
        if (OpenALSoundDevice::checkALError(true))
            Log::getInstance() << "Error: Unqueueing buffers (OpenAL)\n";
    }
    if (getDevice())
        getDevice()->forgetStreamedSource(this);
    if (alSource_ != 0) {
        alSourcei(alSource_, AL_BUFFER, 0);
        ALuint name = alSource_;
        alDeleteSources(1, &name);
        forgetEffects();
        alSource_ = 0;
    }
    if (!noReader_)
        alDeleteBuffers(static_cast<ALsizei>(alBuffers_.size()), alBuffers_.data());
    alGetError();
    if (pool_)
        pool_->remove(this);
}

bool OpenALAudioStreamedSource::acquireSource()
{
    if (alSource_ != 0)
        return false;
    alGetError();
    ALuint name = 0;
    alGenSources(1, &name);
    if (OpenALSoundDevice::checkALError(true)) {
        Log::getInstance() << "Error: Creating Source-Id (OpenALAudioStreamedSource::load)\n";
        return false;
    }
    alSource_ = name;
    if (!positional_) {
        // Music plays at the listener: without this it would sit at the
        // world origin and fade as the camera moves away.
        alSourcei(name, AL_SOURCE_RELATIVE, AL_TRUE);
        alSourcef(name, AL_ROLLOFF_FACTOR, 0.0f);
    }
    applyDistanceRule();
    applyEffects();
    return true;
}

bool OpenALAudioStreamedSource::releaseSource()
{
    if (alSource_ == 0)
        return true;
    ALint state = 0;
    alGetSourcei(alSource_, AL_SOURCE_STATE, &state);
    if (state == AL_PLAYING || state == AL_PAUSED)
        return false;
    // A source that ran dry between two updates is still meant to play,
    // unless its last pass is queued in full and so has been heard.
    if (desiredState_ == AL_PLAYING && !ended_)
        return false;
    alSourceStop(alSource_);
    ALint queued = 0;
    alGetSourcei(alSource_, AL_BUFFERS_QUEUED, &queued);
    unqueue(queued);
    alSourcei(alSource_, AL_BUFFER, 0);
    forgetEffects();
    ALuint name = alSource_;
    alDeleteSources(1, &name);
    alSource_ = 0;
    if (OpenALSoundDevice::checkALError(true))
        Log::getInstance() << "Error: Releasing the source of a streamed sample (OpenAL)\n";
    // Whatever a failed unqueue left marked is off the queue with the source.
    std::fill(queued_.begin(), queued_.end(), false);
    if (desiredState_ == AL_PLAYING)
        desiredState_ = AL_STOPPED;
    return true;
}

int OpenALAudioStreamedSource::queuedCount() const
{
    return static_cast<int>(std::count(queued_.begin(), queued_.end(), true));
}

int OpenALAudioStreamedSource::readChunk(int offset)
{
    const int room = chunkSize_ - offset;
    int n = stream_->readChunk(room, chunkData_.data() + offset);
    if (n < 0)
        n = 0;
    return n > room ? room : n;
}

bool OpenALAudioStreamedSource::restartsAtEnd() const
{
    return loopsRemaining_ > 0 || loopForever_;
}

void OpenALAudioStreamedSource::restart()
{
    // An endless stream keeps its count at 0, however often it comes round.
    if (!loopForever_)
        --loopsRemaining_;
    stream_->rewind();
}

int OpenALAudioStreamedSource::fillChunk()
{
    int filled = readChunk(0);
    // The next pass goes on in the chunk where the last one ended, so a
    // looping stream plays without a hole; only the true end is padded.
    // A pass that gives nothing after its rewind is an empty stream, which
    // would otherwise come round for ever.
    while (filled < chunkSize_ && restartsAtEnd()) {
        restart();
        const int got = readChunk(filled);
        if (got == 0)
            break;
        filled += got;
    }
    if (filled < chunkSize_ && !restartsAtEnd())
        ended_ = true;
    return filled;
}

bool OpenALAudioStreamedSource::refill(unsigned alBuffer)
{
    const int n = fillChunk();
    if (n == 0) {
        // Nothing left to hear (or an empty stream): nothing is queued.
        ended_ = true;
        return false;
    }
    std::memset(chunkData_.data() + n, 0, static_cast<size_t>(chunkSize_ - n));
    alGetError();
    alBufferData(alBuffer, format_, chunkData_.data(), chunkSize_, frequency_);
    ALuint name = alBuffer;
    alSourceQueueBuffers(alSource_, 1, &name);
    if (OpenALSoundDevice::checkALError(true)) {
        Log::getInstance() << "Error: Queueing buffer (OpenALStreamedSample::refill)\n";
    } else {
        for (size_t i = 0; i < alBuffers_.size(); ++i) {
            if (alBuffers_[i] == alBuffer)
                queued_[i] = true;
        }
    }
    return !ended_;
}

void OpenALAudioStreamedSource::unqueueProcessed()
{
    ALint processed = 0;
    alGetSourcei(alSource_, AL_BUFFERS_PROCESSED, &processed);
    unqueue(processed);
}

void OpenALAudioStreamedSource::unqueue(int count)
{
    for (int i = 0; i < count; ++i) {
        ALuint name = 0;
        alSourceUnqueueBuffers(alSource_, 1, &name);
        if (alGetError() != AL_NO_ERROR)
            break;
        for (size_t b = 0; b < alBuffers_.size(); ++b) {
            if (alBuffers_[b] == name)
                queued_[b] = false;
        }
    }
}

void OpenALAudioStreamedSource::fillFreeBuffers()
{
    for (size_t i = 0; i < alBuffers_.size(); ++i) {
        if (!queued_[i] && !ended_)
            refill(alBuffers_[i]);
    }
    // Its last pass is queued: once that has been heard the source may go
    // back to the pool (releaseSource keeps it while it still plays).
    if (ended_ && pool_)
        pool_->markReleasable(this);
}

void OpenALAudioStreamedSource::play(float gain, float pitch, int loop, float)
{
    if (noReader_)
        return;
    if (alSource_ == 0 && pool_)
        pool_->acquire(this);
    if (alSource_ == 0) {
        // Nothing is read: the next play that gets a source starts the
        // stream from where it stands now.
        Log::getInstance() << "Error: No source for streamed sample (OpenALStreamedSample::play)\n";
        return;
    }
    // Playing, it must keep its source until it comes to rest again.
    if (pool_)
        pool_->hold(this);
    setPitch(pitch);
    setGain(gain);
    loopsRemaining_ = static_cast<uint32_t>(loop);
    loopForever_ = loop == 0;
    Log& log = Log::getInstance();

    ALint state = 0;
    alGetSourcei(alSource_, AL_SOURCE_STATE, &state);
    if (state == AL_PLAYING) {
        ended_ = false;
        return;
    }
    if (state != AL_PAUSED) {
        // Initial or stopped: a stream that played before starts again from
        // its beginning, and its stale buffers leave the queue first.
        if (desiredState_ != 0) {
            unqueueProcessed();
            stream_->rewind();
        }
        ended_ = false;
        fillFreeBuffers();
        if (queuedCount() == 0) {
            log << "Error: Creating buffer (OpenALStreamedSample::play)\n";
            return;
        }
    } else {
        ended_ = false;
    }
    alSourcePlay(alSource_);
    desiredState_ = AL_PLAYING;
    if (OpenALSoundDevice::checkALError(true))
        log << "Error: Playing buffers (OpenALStreamedSample::play)\n";
}

void OpenALAudioStreamedSource::playAt(const float*, const float*, const float*, float gain, float pitch, int loop)
{
    if (alSource_ == 0 && pool_ && !noReader_)
        pool_->acquire(this);
    play(gain, pitch, loop, 0.0f);
}

void OpenALAudioStreamedSource::pause()
{
    OpenALAudioBaseSource::pause();
    desiredState_ = AL_PAUSED;
}

void OpenALAudioStreamedSource::stop()
{
    OpenALAudioBaseSource::stop();
    if (desiredState_ != 0)
        desiredState_ = AL_STOPPED;
    if (pool_)
        pool_->markReleasable(this);
}

void OpenALAudioStreamedSource::resume()
{
    if (alSource_ == 0 || noReader_)
        return;
    ALint state = 0;
    alGetSourcei(alSource_, AL_SOURCE_STATE, &state);
    if (state != AL_PAUSED)
        return;
    desiredState_ = AL_PLAYING;
    alSourcePlay(alSource_);
    if (OpenALSoundDevice::checkALError(true))
        Log::getInstance() << "Error: Playing buffers (OpenALStreamedSample::play)\n";
}

bool OpenALAudioStreamedSource::runsLow() const
{
    if (alSource_ == 0 || noReader_ || desiredState_ != AL_PLAYING)
        return false;
    ALint processed = 0;
    alGetSourcei(alSource_, AL_BUFFERS_PROCESSED, &processed);
    if (processed > 0)
        return true;
    ALint state = 0;
    alGetSourcei(alSource_, AL_SOURCE_STATE, &state);
    return state != AL_PLAYING && state != AL_PAUSED;
}

void OpenALAudioStreamedSource::update()
{
    if (alSource_ == 0 || noReader_)
        return;
    if (isPlaying()) {
        unqueueProcessed();
        const int unheard = queuedCount();
        fillFreeBuffers();
        if (isPlaying() || desiredState_ != AL_PLAYING)
            return;
        // The chunks from before ran out while the free buffers were filled.
        // A stopped source counts every queued chunk as processed, the fresh
        // ones too, so those from before (all heard now) go by their count.
        unqueue(unheard);
        startAgainOrRest();
        return;
    }
    if (desiredState_ != AL_PLAYING)
        return;
    ALint state = 0;
    alGetSourcei(alSource_, AL_SOURCE_STATE, &state);
    if (state == AL_PAUSED)
        return;
    // Ran dry between two updates: what is queued has been heard, so fresh
    // chunks go in before it starts again.
    unqueueProcessed();
    startAgainOrRest();
}

void OpenALAudioStreamedSource::startAgainOrRest()
{
    fillFreeBuffers();
    if (queuedCount() > 0) {
        alSourcePlay(alSource_);
        OpenALSoundDevice::checkALError(true);
    } else {
        desiredState_ = AL_STOPPED;
        if (pool_)
            pool_->markReleasable(this);
    }
}
