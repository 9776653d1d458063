// The silent device: used when audio is switched off, and wherever a run
// must not need sound hardware. Every call succeeds and does nothing.
#pragma once

#include "audio/ISoundDevice.h"

// Implements the device interface without touching OpenAL: setters drop their arguments, getters
// answer with constants, and the counters stay at 0 however many objects are made. createBuffer
// and createSource still return real objects, so callers can follow their usual path with audio
// switched off.
class NullAudioDevice : public ISoundDevice {
public:
    // Writes the "Sound" block of the log.
    NullAudioDevice();

    IAudioBuffer* createBuffer(const AudioBufferDesc* desc) override;
    // Nothing to undo: the device keeps no list of what it made, and a null buffer holds no
    // pointer back to it, so its destructor doesn't call this.
    void releaseBuffer(IAudioBuffer*) override {}
    IAudioSource* createSource(const AudioSourceDesc* desc) override;
    void releaseSource(IAudioSource*) override {}

    void setListenerPosition(const float*) override {}
    void setListenerVelocity(const float*) override {}
    void setListenerOrientation(const float*) override {}

    const char* getVendor() override { return "ORVANE"; }
    const char* getRenderer() override { return "NullAudioDevice"; }
    void getVersion(int* major, int* minor) override;

    int getNumSources() const override { return 0; }
    int getMaxNumSources() const override { return 0; }
    int getNumStaticBuffers() const override { return 0; }
    int getMaxNumStaticBuffers() const override { return 0; }
    int getNumStreamedBuffers() const override { return 0; }
    int getMaxNumStreamedBuffers() const override { return 0; }
    int getNumEffectSlots() const override { return 0; }
    int getBufferMemory() const override { return 0; }
    int getMaxBufferMemory() const override { return 0; }

    bool hasError() const override { return false; }
    int getReservedValue() const override { return 0; }

    void setDopplerFactor(float) override {}
    float getDopplerFactor() override { return 0.0f; }
    void setDopplerVelocity(float) override {}
    float getDopplerVelocity() override { return 0.0f; }
    void setSpeedOfSound(float) override {}
    // 343.3 is OpenAL's own default; a value passed to setSpeedOfSound doesn't change the answer.
    float getSpeedOfSound() override { return 343.3f; }
    void setListenerGain(float) override {}
    float getListenerGain() override { return 0.0f; }

    void visitSources() override {}
    void stopAllSources() override {}
    // refillLowStreams needs no override here, as the interface already gives it an empty body.
    void updateStreams() override {}
};
