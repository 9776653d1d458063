// The null device's source: accepts every call, never plays.
#pragma once

#include "audio/IAudioSource.h"

// Keeps only the buffer pointer it was given and returns it from getBuffer; playback calls and
// setters leave no trace. The other getters answer with fixed values, so a gain or position set
// earlier can't be read back.
class NullAudioSource : public IAudioSource {
public:
    explicit NullAudioSource(IAudioBuffer* buffer) : buffer_(buffer) {}

    void play(float, float, int, float) override {}
    void playAt(const float*, const float*, const float*, float, float, int) override {}
    // False even right after play, so code that waits for a sound to end goes on at once.
    bool isPlaying() override { return false; }
    void pause() override {}
    void stop() override {}
    void resume() override {}
    void setGain(float) override {}
    float getGain() const override { return 0.0f; }
    void setPosition(const float*) override {}
    // Null and not a zero vector: a caller must test the pointer before reading three floats from
    // it, as with velocity and direction.
    const float* getPosition() const override { return nullptr; }
    void setVelocity(const float*) override {}
    const float* getVelocity() const override { return nullptr; }
    void setDirection(const float*) override {}
    const float* getDirection() const override { return nullptr; }
    void setMaxDistance(float) override {}
    float getMaxDistance() const override { return 0.0f; }
    void setReferenceDistance(float) override {}
    float getReferenceDistance() const override { return 0.0f; }
    void setPitch(float) override {}
    float getPitch() const override { return 1.0f; }
    void setReverbPreset(int) override {}
    void detachEffectSlot() override {}
    void addFilter(const AudioFilterDesc*) override {}
    void removeFilter() override {}
    IAudioBuffer* getBuffer() const override { return buffer_; }

private:
    IAudioBuffer* buffer_;  // not owned
};
