// The sound device over OpenAL 1.1, with EFX reverb and filters when the
// implementation has them. Opens one device and one context at
// construction; a device that could not open still exists and reports its
// failure through hasError and the log.
#pragma once

#include "audio/ISoundDevice.h"

#include <AL/alc.h>

#include <memory>
#include <vector>

class OpenALAudioBaseBuffer;
class OpenALAudioBaseSource;
class OpenALAudioStreamedSource;
class OpenALEffectSlot;
class OpenALSourcePool;

class OpenALSoundDevice : public ISoundDevice {
public:
    // Which OpenAL device to open. The two named ones are Windows driver
    // names; where the name is unknown the default device is opened instead.
    enum DeviceKind {
        DEVICE_GENERIC_SOFTWARE = 0,
        DEVICE_GENERIC_HARDWARE = 1,
        DEVICE_DEFAULT = 2,
    };

    static constexpr int MAX_EFFECT_SLOTS = 4;
    static constexpr int SOURCE_PROBE_LIMIT = 512;

    explicit OpenALSoundDevice(int deviceKind);
    // Releases the effect slots, the context and the device. Buffers and
    // sources still alive are left to their owners; they stop reporting here.
    ~OpenALSoundDevice() override;

    IAudioBuffer* createBuffer(const AudioBufferDesc* desc) override;
    void releaseBuffer(IAudioBuffer* buffer) override;
    IAudioSource* createSource(const AudioSourceDesc* desc) override;
    void releaseSource(IAudioSource* source) override;

    void setListenerPosition(const float* position) override;
    void setListenerVelocity(const float* velocity) override;
    void setListenerOrientation(const float* forwardAndUp) override;

    const char* getVendor() override;
    const char* getRenderer() override;
    void getVersion(int* major, int* minor) override;

    int getNumSources() const override { return numSources_; }
    int getMaxNumSources() const override { return maxNumSources_; }
    int getNumStaticBuffers() const override { return numStaticBuffers_; }
    int getMaxNumStaticBuffers() const override { return maxNumStaticBuffers_; }
    int getNumStreamedBuffers() const override { return numStreamedBuffers_; }
    int getMaxNumStreamedBuffers() const override { return maxNumStreamedBuffers_; }
    int getNumEffectSlots() const override { return static_cast<int>(effectSlots_.size()); }
    int getBufferMemory() const override { return bufferMemory_; }
    int getMaxBufferMemory() const override { return maxBufferMemory_; }

    bool hasError() const override { return error_; }
    int getReservedValue() const override { return 0; }

    void setDopplerFactor(float factor) override;
    float getDopplerFactor() override;
    void setDopplerVelocity(float velocity) override;
    float getDopplerVelocity() override;
    void setSpeedOfSound(float speed) override;
    float getSpeedOfSound() override;
    void setListenerGain(float gain) override;
    float getListenerGain() override;

    void visitSources() override;
    void stopAllSources() override;
    void updateStreams() override;
    void refillLowStreams() override;

    // alGetError; on an error and with log, writes "AL: error ... " and
    // OpenAL's text. True when there was an error. Touches no device flag.
    static bool checkALError(bool log);
    // The same for alcGetError of the current context's device.
    static bool checkALCError();

    // The slot all effect and filter work goes through (OpenAL name 1), or
    // null without EFX.
    OpenALEffectSlot* findEffectSlot() const;

    bool isInitialised() const { return initialised_; }
    int getDeviceKind() const { return deviceKind_; }
    // Sources that held an OpenAL source at the probe (the log's figure).
    int getProbedSourceLimit() const { return probedSourceLimit_; }
    OpenALSourcePool* getSourcePool() const { return sourcePool_.get(); }
    const std::vector<OpenALAudioStreamedSource*>& getStreamedSources() const { return streamedSources_; }
    // A streamed source leaving the refill list (its destructor).
    void forgetStreamedSource(OpenALAudioStreamedSource* source);

private:
    void init();
    bool openDevice();
    void probeSourceLimit();
    // The sources the context grants (ALC_MONO_SOURCES plus
    // ALC_STEREO_SOURCES), no more than the probe found; the pool's default
    // when neither is known.
    unsigned sourceLimit() const;
    void logContextAttributes();
    void createEffectSlots();
    // The device-level check: logs like checkALError and sets the flag.
    void deviceCheck();
    void addBufferMemory(int bytes);

    bool initialised_ = false;
    bool error_ = false;
    int numSources_ = 0;
    int maxNumSources_ = 0;
    int numStaticBuffers_ = 0;
    int maxNumStaticBuffers_ = 0;
    int numStreamedBuffers_ = 0;
    int maxNumStreamedBuffers_ = 0;
    int bufferMemory_ = 0;
    int maxBufferMemory_ = 0;
    int probedSourceLimit_ = 0;
    ALCdevice* alcDevice_ = nullptr;
    ALCcontext* alcContext_ = nullptr;
    // None of the three lists owns its entries; entries leave when their
    // objects are destroyed.
    std::vector<OpenALAudioStreamedSource*> streamedSources_;
    std::vector<OpenALAudioBaseSource*> sources_;
    std::vector<OpenALAudioBaseBuffer*> buffers_;
    std::unique_ptr<OpenALSourcePool> sourcePool_;
    std::vector<std::unique_ptr<OpenALEffectSlot>> effectSlots_;
    int deviceKind_;
    bool openedDefaultInstead_ = false;
};
