// What static and streamed OpenAL sources share: the settings kept in the
// engine source (they survive any number of OpenAL source lendings), the
// distance rule, effects and filters.
#pragma once

#include "audio/AudioFilterDesc.h"
#include "audio/IAudioSource.h"
#include "audio/OpenALReverbProperties.h"

struct AudioSourceDesc;
class OpenALSoundDevice;
class OpenALSourcePool;

class OpenALAudioBaseSource : public IAudioSource {
public:
    // The gain every positional source has at its maximum distance.
    static constexpr float GAIN_AT_MAX_DISTANCE = 0.05f;

    OpenALAudioBaseSource(OpenALSoundDevice* device, OpenALSourcePool* pool, const AudioSourceDesc& desc);
    ~OpenALAudioBaseSource() override;

    bool isPlaying() override;
    void pause() override;
    void stop() override;
    void resume() override;

    void setGain(float gain) override;
    float getGain() const override { return gain_; }
    void setPosition(const float* position) override;
    const float* getPosition() const override { return position_; }
    void setVelocity(const float* velocity) override;
    const float* getVelocity() const override { return velocity_; }
    void setDirection(const float* direction) override;
    const float* getDirection() const override { return direction_; }
    void setMaxDistance(float distance) override;
    float getMaxDistance() const override { return maxDistance_; }
    void setReferenceDistance(float distance) override;
    float getReferenceDistance() const override { return referenceDistance_; }
    void setPitch(float pitch) override;
    float getPitch() const override { return pitch_; }

    void setReverbPreset(int preset) override;
    void detachEffectSlot() override;
    void addFilter(const AudioFilterDesc* filter) override;
    void removeFilter() override;

    IAudioBuffer* getBuffer() const override { return buffer_; }

    // Takes an OpenAL source name; false when it already holds one or the
    // set-up failed.
    virtual bool acquireSource() = 0;
    // Gives the name back when it may; true when it holds none afterwards.
    virtual bool releaseSource() = 0;

    // The rolloff factor that makes the gain 0.05 at the maximum distance
    // under the inverse-distance-clamped model (0 for max <= reference).
    static float rolloffFor(float referenceDistance, float maxDistance);

    unsigned getALSource() const { return alSource_; }
    // True for a finite value; otherwise logs that the setting named what
    // keeps its old value.
    static bool isFinite(const char* what, float value);
    bool isPositional() const { return positional_; }
    bool hasReverb() const { return hasReverb_; }
    bool hasFilter() const { return hasFilter_; }
    const AudioFilterDesc& getFilter() const { return filter_; }
    const OpenALReverbProperties& getReverb() const { return reverb_; }
    // Bytes this source adds to the device's buffer memory (streams only).
    int getCountedMemory() const { return countedMemory_; }
    void setCountedMemory(int bytes) { countedMemory_ = bytes; }
    // The device (and with it the pool) is going away before this source.
    void detachDevice()
    {
        device_ = nullptr;
        pool_ = nullptr;
    }

protected:
    // Sets reference distance, maximum distance and rolloff on the OpenAL
    // source; only for a positional source that holds one.
    void applyDistanceRule();
    OpenALSoundDevice* getDevice() const { return device_; }
    // Gives a newly acquired OpenAL source the reverb send and the direct
    // filter this source keeps.
    void applyEffects();
    // The OpenAL source is about to be deleted: the effect slot forgets its
    // name, so a later source given the same name inherits nothing.
    void forgetEffects();

    float position_[3] = {0.0f, 0.0f, 0.0f};
    float velocity_[3] = {0.0f, 0.0f, 0.0f};
    float direction_[3] = {0.0f, 0.0f, 0.0f};
    float maxDistance_ = 10.0f;
    float referenceDistance_ = 1.0f;
    bool positional_;
    float gain_ = 1.0f;
    float pitch_ = 1.0f;
    unsigned alSource_ = 0;
    IAudioBuffer* buffer_;    // not owned
    OpenALSourcePool* pool_;  // the device's
    // The reverb and filter survive any number of OpenAL source lendings:
    // each acquire applies them again.
    OpenALReverbProperties reverb_;
    bool hasReverb_ = false;
    AudioFilterDesc filter_;
    bool hasFilter_ = false;

private:
    void setVector(float* stored, const float* value, int parameter, const char* message);

    OpenALSoundDevice* device_;  // the maker; null once it is gone
    int countedMemory_ = 0;
};
