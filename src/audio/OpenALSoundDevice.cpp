// The OpenAL sound device: start-up, listener and device-level settings,
// the buffer and source factory with its counters.
#include "audio/OpenALSoundDevice.h"

#include "audio/AudioBufferDesc.h"
#include "audio/AudioSourceDesc.h"
#include "audio/EfxFunctionTable.h"
#include "audio/OpenALAudioStaticBuffer.h"
#include "audio/OpenALAudioStaticSource.h"
#include "audio/OpenALAudioStreamedBuffer.h"
#include "audio/OpenALAudioStreamedSource.h"
#include "audio/OpenALEffectSlot.h"
#include "audio/OpenALLibraryMessages.h"
#include "audio/OpenALSourcePool.h"
#include "base/log/Log.h"

#include <AL/al.h>

#include <algorithm>

namespace {

// Starts OpenAL, then hands out buffers and sources and keeps count of them. The constructor runs
// init(), which opens the device, makes a context current, probes how many sources can be had and
// creates the effect slots, and then sizes the source pool from the result. Buffers and sources
// are tracked by plain pointers in lists, with current and peak counters that the create and
// release calls keep in step. Failures during start-up and in the device-level settings are
// remembered in error_ instead of being thrown.
const char* orEmpty(const char* text)
{
    return text ? text : "";
}

// Compares addresses only and never reads through the pointer; the object itself is not deleted.
// Returns false when the entry is not in the list.
template <class T>
bool eraseFirst(std::vector<T*>& list, const void* entry)
{
    auto it = std::find(list.begin(), list.end(), entry);
    if (it == list.end())
        return false;
    list.erase(it);
    return true;
}

}  // namespace

OpenALSoundDevice::OpenALSoundDevice(int deviceKind) : deviceKind_(deviceKind)
{
    // Has to come before the pool: sourceLimit() reads the device, the context and the probed
    // count that init() sets. The pool is created even when init() gives up early.
    init();
    // A pool larger than what OpenAL grants would lend names OpenAL then
    // refuses ("Out of Memory"), and reclaim only once it is too late.
    sourcePool_ = std::make_unique<OpenALSourcePool>(sourceLimit());
}

// Takes things down in the reverse order of their dependence: effect slots while the context is
// still current, then the context, then the device.
OpenALSoundDevice::~OpenALSoundDevice()
{
    for (auto& slot : effectSlots_)
        slot->release();
    effectSlots_.clear();
    // Whatever outlives the device must not report to it any more.
    for (OpenALAudioBaseSource* source : sources_)
        source->detachDevice();
    for (OpenALAudioBaseBuffer* buffer : buffers_)
        buffer->detachDevice();
    // The context is made non-current before it is destroyed, and destroyed before its device is
    // closed, because OpenAL does not destroy a current context or close a device that still has
    // one.
    if (alcContext_) {
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(alcContext_);
    }
    if (alcDevice_)
        alcCloseDevice(alcDevice_);
    // Comes after the close, so that messages the libraries print while shutting down still reach
    // the log.
    OpenALLibraryMessages::flush();
    alcContext_ = nullptr;
    alcDevice_ = nullptr;
    sourcePool_.reset();
    streamedSources_.clear();
    sources_.clear();
    buffers_.clear();
}

// Returns true when there was an error. Reading the code also clears it, so a second call straight
// after the first returns false; calling this just to log therefore hides the error from later
// checks.
bool OpenALSoundDevice::checkALError(bool log)
{
    ALenum code = alGetError();
    if (code == AL_NO_ERROR)
        return false;
    if (log)
        Log::getInstance() << "AL: error ... " << orEmpty(alGetString(code)) << "\n";
    return true;
}

bool OpenALSoundDevice::checkALCError()
{
    ALCcontext* context = alcGetCurrentContext();
    ALCdevice* device = context ? alcGetContextsDevice(context) : nullptr;
    ALCenum code = alcGetError(device);
    if (code == ALC_NO_ERROR)
        return false;
    Log::getInstance() << "ALC: error.... " << orEmpty(alcGetString(device, code)) << "\n";
    return true;
}

// Used after device-level calls. It only ever sets error_, so a later call that succeeds does not
// take an earlier failure back.
void OpenALSoundDevice::deviceCheck()
{
    if (checkALError(true))
        error_ = true;
}

bool OpenALSoundDevice::openDevice()
{
    // Stays null for the other device kinds, which makes OpenAL open its default device at the
    // first attempt.
    const char* name = nullptr;
    if (deviceKind_ == DEVICE_GENERIC_SOFTWARE)
        name = "Generic Software";
    else if (deviceKind_ == DEVICE_GENERIC_HARDWARE)
        name = "Generic Hardware";
    OpenALLibraryMessages::install();
    alcDevice_ = alcOpenDevice(name);
    if (!alcDevice_ && name) {
        // "Generic Software" and "Generic Hardware" name Windows drivers;
        // elsewhere no device answers to them, and the default device is
        // the one meant.
        alcDevice_ = alcOpenDevice(nullptr);
        openedDefaultInstead_ = alcDevice_ != nullptr;
    }
    // Runs whether or not a device was opened, since the libraries' messages may hold the reason
    // for a failure.
    OpenALLibraryMessages::flush();
    return alcDevice_ != nullptr;
}

void OpenALSoundDevice::init()
{
    if (!openDevice()) {
        error_ = true;
        return;
    }
    int major = 0;
    int minor = 0;
    getVersion(&major, &minor);

    // Pairs of attribute and value, ended by the single 0: no stereo sources and 256 mono ones are
    // asked for. These are requests, not guarantees, which is why the real number is probed below.
    const ALCint attributes[] = {ALC_STEREO_SOURCES, 0, ALC_MONO_SOURCES, 256, 0};
    alcContext_ = alcCreateContext(alcDevice_, attributes);
    if (alcContext_)
        alcMakeContextCurrent(alcContext_);

    Log& log = Log::getInstance();
    log << "Sound\n" << "  Driver: OpenAL\n";
    log << "  Device:  " << orEmpty(alcGetString(alcDevice_, ALC_DEVICE_SPECIFIER)) << "\n";
    if (openedDefaultInstead_)
        log << "  (the requested device does not exist here: the default device is used)\n";
    log << "  Version: " << major << "." << minor << "\n";

    // Checked only after the driver and device lines, so the log names the device even when no
    // context could be made.
    if (!alcContext_) {
        checkALCError();
        log << "Error: OpenAL is not available \n";
        error_ = true;
        return;
    }
    probeSourceLimit();
    log << "  Max. sources: " << probedSourceLimit_ << "\n";
    if (checkALCError()) {
        log << "Error: OpenAL is not available \n";
        error_ = true;
        return;
    }
    logContextAttributes();

    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    if (checkALCError())
        error_ = true;
    setDopplerFactor(1.0f);

    // Missing EFX is not an error: the device counts as initialised, only without effect slots.
    if (!EfxFunctionTable::getInstance().load()) {
        log << "  EFX: not availabel \n";
        initialised_ = true;
        return;
    }
    log << "  EFX extensions initialized \n";
    createEffectSlots();
    if (!effectSlots_.empty())
        log << "  Generated " << static_cast<int>(effectSlots_.size()) << " Aux Effect Slot(s)\n";
    initialised_ = true;
}

// Finds the limit by trying: generates sources one at a time until OpenAL refuses or
// SOURCE_PROBE_LIMIT is reached. If the 65th is refused, the result is 64. Needs a current
// context.
void OpenALSoundDevice::probeSourceLimit()
{
    std::vector<ALuint> names;
    alGetError();
    for (int i = 0; i < SOURCE_PROBE_LIMIT; ++i) {
        ALuint name = 0;
        alGenSources(1, &name);
        if (alGetError() != AL_NO_ERROR)
            break;
        names.push_back(name);
    }
    // The probe's sources are given back at once; otherwise none might be left for the pool.
    if (!names.empty())
        alDeleteSources(static_cast<ALsizei>(names.size()), names.data());
    probedSourceLimit_ = static_cast<int>(names.size());
}

// Adds up the mono and stereo sources the context reports, lowers the sum to the probed count if
// that is smaller, and caps it at DEFAULT_LIMIT. With 255 mono, 1 stereo and 64 probed, the sum
// 256 becomes 64, unless the cap is lower still.
unsigned OpenALSoundDevice::sourceLimit() const
{
    long granted = 0;
    if (alcDevice_ && alcContext_) {
        ALCint count = 0;
        alcGetIntegerv(alcDevice_, ALC_ATTRIBUTES_SIZE, 1, &count);
        if (count > 0) {
            std::vector<ALCint> values(static_cast<size_t>(count), 0);
            alcGetIntegerv(alcDevice_, ALC_ALL_ATTRIBUTES, count, values.data());
            for (ALCint i = 0; i + 1 < count; i += 2) {
                if ((values[i] == ALC_MONO_SOURCES || values[i] == ALC_STEREO_SOURCES) && values[i + 1] > 0)
                    granted += values[i + 1];
            }
        }
        // Drops an error from the queries above, so a later checkALCError() does not report it.
        alcGetError(alcDevice_);
    }
    // The probed count also stands in when the context reported nothing.
    if (probedSourceLimit_ > 0 && (granted == 0 || probedSourceLimit_ < granted))
        granted = probedSourceLimit_;
    if (granted <= 0)
        return OpenALSourcePool::DEFAULT_LIMIT;
    return static_cast<unsigned>(std::min<long>(granted, OpenALSourcePool::DEFAULT_LIMIT));
}

void OpenALSoundDevice::logContextAttributes()
{
    ALCint count = 0;
    alcGetIntegerv(alcDevice_, ALC_ATTRIBUTES_SIZE, 1, &count);
    if (count <= 0)
        return;
    std::vector<ALCint> values(static_cast<size_t>(count), 0);
    alcGetIntegerv(alcDevice_, ALC_ALL_ATTRIBUTES, count, values.data());
    Log& log = Log::getInstance();
    // The count can be odd: a pair is read only when both halves exist.
    for (ALCint i = 0; i + 1 < count; i += 2) {
        const char* label = nullptr;
        switch (values[i]) {
        case ALC_FREQUENCY:
            label = "  ALC_FREQUENCY = ";
            break;
        case ALC_REFRESH:
            label = "  ALC_REFRESH = ";
            break;
        case ALC_SYNC:
            label = "  ALC_SYNC = ";
            break;
        case ALC_MONO_SOURCES:
            label = "  ALC_MONO_SOURCES = ";
            break;
        case ALC_STEREO_SOURCES:
            label = "  ALC_STEREO_SOURCES = ";
            break;
        default:
            break;
        }
        if (label)
            log << label << static_cast<int>(values[i + 1]) << "\n";
    }
}

void OpenALSoundDevice::createEffectSlots()
{
    alGetError();
    // OpenAL may grant fewer slots than asked for, so the loop stops at the first refusal and
    // keeps those made so far. A slot is listed only once it has been generated.
    for (int i = 0; i < MAX_EFFECT_SLOTS; ++i) {
        auto slot = std::make_unique<OpenALEffectSlot>();
        if (!slot->generate()) {
            slot->release();
            break;
        }
        effectSlots_.push_back(std::move(slot));
    }
}

OpenALEffectSlot* OpenALSoundDevice::findEffectSlot() const
{
    for (const auto& slot : effectSlots_) {
        if (slot->getSlot() == 1)
            return slot.get();
    }
    return nullptr;
}

// The peak is raised here and never lowered when memory is given back: adding 1000 and 500 and
// then releasing 1000 leaves 500 in use and a peak of 1500.
void OpenALSoundDevice::addBufferMemory(int bytes)
{
    bufferMemory_ += bytes;
    maxBufferMemory_ = std::max(maxBufferMemory_, bufferMemory_);
}

// A null description means default settings. Streamed buffers add nothing to the memory count
// here; createSource() counts their memory for each source that plays them.
IAudioBuffer* OpenALSoundDevice::createBuffer(const AudioBufferDesc* desc)
{
    AudioBufferDesc empty;
    const AudioBufferDesc& d = desc ? *desc : empty;
    OpenALAudioBaseBuffer* buffer = nullptr;
    if (d.stream) {
        ++numStreamedBuffers_;
        maxNumStreamedBuffers_ = std::max(maxNumStreamedBuffers_, numStreamedBuffers_);
        buffer = new OpenALAudioStreamedBuffer(this, d);
    } else {
        addBufferMemory(std::max(d.size, 0));
        ++numStaticBuffers_;
        maxNumStaticBuffers_ = std::max(maxNumStaticBuffers_, numStaticBuffers_);
        buffer = new OpenALAudioStaticBuffer(this, d);
    }
    buffers_.push_back(buffer);
    return buffer;
}

// Only takes the buffer off the books and does not delete it. An unknown or already released
// buffer is ignored, so the counters cannot go down twice for one buffer.
void OpenALSoundDevice::releaseBuffer(IAudioBuffer* buffer)
{
    auto it = std::find(buffers_.begin(), buffers_.end(), buffer);
    if (it == buffers_.end())
        return;
    OpenALAudioBaseBuffer* own = *it;
    buffers_.erase(it);
    if (own->isStreamed()) {
        --numStreamedBuffers_;
    } else {
        bufferMemory_ -= own->getSize();
        --numStaticBuffers_;
    }
}

IAudioSource* OpenALSoundDevice::createSource(const AudioSourceDesc* desc)
{
    AudioSourceDesc empty;
    const AudioSourceDesc& d = desc ? *desc : empty;
    ++numSources_;
    maxNumSources_ = std::max(maxNumSources_, numSources_);
    OpenALAudioBaseSource* source = nullptr;
    // Gives null for a missing buffer or one of another class; both cases end in a static source.
    auto* buffer = dynamic_cast<OpenALAudioBaseBuffer*>(d.buffer);
    if (buffer && buffer->isStreamed()) {
        auto* streamed = new OpenALAudioStreamedSource(this, sourcePool_.get(), d);
        // The amount is stored in the source so that releaseSource() can subtract the same figure
        // later. Four chunks of 16384 bytes count as 65536.
        streamed->setCountedMemory(streamed->getBufferCount() * streamed->getChunkSize());
        addBufferMemory(streamed->getCountedMemory());
        streamedSources_.push_back(streamed);
        source = streamed;
    } else {
        source = new OpenALAudioStaticSource(this, sourcePool_.get(), d);
    }
    sources_.push_back(source);
    return source;
}

void OpenALSoundDevice::releaseSource(IAudioSource* source)
{
    auto it = std::find(sources_.begin(), sources_.end(), source);
    if (it == sources_.end())
        return;
    bufferMemory_ -= (*it)->getCountedMemory();
    sources_.erase(it);
    --numSources_;
}

// Takes the source out of the list that updateStreams() and refillLowStreams() walk.
// releaseSource() does not touch that list, so a streamed source needs both calls to be fully
// unlisted.
void OpenALSoundDevice::forgetStreamedSource(OpenALAudioStreamedSource* source)
{
    eraseFirst(streamedSources_, source);
}

void OpenALSoundDevice::setListenerPosition(const float* position)
{
    alListenerfv(AL_POSITION, position);
}

void OpenALSoundDevice::setListenerVelocity(const float* velocity)
{
    alListenerfv(AL_VELOCITY, velocity);
}

// Expects six floats: the forward vector, then the up vector.
void OpenALSoundDevice::setListenerOrientation(const float* forwardAndUp)
{
    alListenerfv(AL_ORIENTATION, forwardAndUp);
}

const char* OpenALSoundDevice::getVendor()
{
    return orEmpty(alGetString(AL_VENDOR));
}

const char* OpenALSoundDevice::getRenderer()
{
    return orEmpty(alGetString(AL_RENDERER));
}

void OpenALSoundDevice::getVersion(int* major, int* minor)
{
    ALCint value = 0;
    if (major) {
        alcGetIntegerv(alcDevice_, ALC_MAJOR_VERSION, 1, &value);
        *major = value;
    }
    if (minor) {
        // Reset, so that a failed query yields 0 and not the major version again.
        value = 0;
        alcGetIntegerv(alcDevice_, ALC_MINOR_VERSION, 1, &value);
        *minor = value;
    }
}

// OpenAL rejects a negative factor, which deviceCheck() then logs and records in error_; the
// setters below work the same way.
void OpenALSoundDevice::setDopplerFactor(float factor)
{
    alDopplerFactor(factor);
    deviceCheck();
}

float OpenALSoundDevice::getDopplerFactor()
{
    ALfloat value = 0.0f;
    alGetFloatv(AL_DOPPLER_FACTOR, &value);
    deviceCheck();
    return value;
}

void OpenALSoundDevice::setDopplerVelocity(float velocity)
{
    alDopplerVelocity(velocity);
    deviceCheck();
}

float OpenALSoundDevice::getDopplerVelocity()
{
    ALfloat value = 0.0f;
    alGetFloatv(AL_DOPPLER_VELOCITY, &value);
    deviceCheck();
    return value;
}

void OpenALSoundDevice::setSpeedOfSound(float speed)
{
    alSpeedOfSound(speed);
    deviceCheck();
}

float OpenALSoundDevice::getSpeedOfSound()
{
    ALfloat value = alGetFloat(AL_SPEED_OF_SOUND);
    deviceCheck();
    return value;
}

void OpenALSoundDevice::setListenerGain(float gain)
{
    alListenerf(AL_GAIN, gain);
    deviceCheck();
}

float OpenALSoundDevice::getListenerGain()
{
    ALfloat value = 0.0f;
    alGetListenerf(AL_GAIN, &value);
    deviceCheck();
    return value;
}

void OpenALSoundDevice::visitSources()
{
    for (OpenALAudioBaseSource* source : sources_)
        (void)source;
}

void OpenALSoundDevice::stopAllSources()
{
    // A copy: stopping never destroys a source, but keep the walk safe.
    std::vector<OpenALAudioBaseSource*> sources = sources_;
    for (OpenALAudioBaseSource* source : sources)
        source->stop();
}

void OpenALSoundDevice::refillLowStreams()
{
    // Walks a copy, so a source that leaves streamedSources_ during update() does not invalidate
    // the loop.
    std::vector<OpenALAudioStreamedSource*> sources = streamedSources_;
    for (OpenALAudioStreamedSource* source : sources) {
        if (source->runsLow())
            source->update();
    }
}

// Updates every stream, whereas refillLowStreams() serves only those about to run out. It also
// flushes the library messages, which ties it to the main thread.
void OpenALSoundDevice::updateStreams()
{
    OpenALLibraryMessages::flush();
    std::vector<OpenALAudioStreamedSource*> sources = streamedSources_;
    for (OpenALAudioStreamedSource* source : sources)
        source->update();
}
