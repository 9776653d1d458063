// A playing voice bound to one buffer. Gains are factors (1 unchanged),
// pitches factors, vectors three floats in world units.
#pragma once

struct AudioFilterDesc;
class IAudioBuffer;

class IAudioSource {
public:
    virtual ~IAudioSource() = default;

    // loop: for a static source non-zero loops; for a streamed source a
    // count (0 endless, n plays n + 1 times). offsetSeconds: static only.
    virtual void play(float gain, float pitch, int loop, float offsetSeconds) = 0;
    virtual void playAt(const float* position, const float* velocity, const float* direction, float gain,
                        float pitch, int loop) = 0;
    virtual bool isPlaying() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual void resume() = 0;

    virtual void setGain(float gain) = 0;
    virtual float getGain() const = 0;
    // Positional sources only; the getters return the stored vector (null
    // for the null source).
    virtual void setPosition(const float* position) = 0;
    virtual const float* getPosition() const = 0;
    virtual void setVelocity(const float* velocity) = 0;
    virtual const float* getVelocity() const = 0;
    virtual void setDirection(const float* direction) = 0;
    virtual const float* getDirection() const = 0;
    // The gain falls from 1 at the reference distance to 0.05 at the maximum.
    virtual void setMaxDistance(float distance) = 0;
    virtual float getMaxDistance() const = 0;
    virtual void setReferenceDistance(float distance) = 0;
    virtual float getReferenceDistance() const = 0;
    // Clamped to [0.5, 2].
    virtual void setPitch(float pitch) = 0;
    virtual float getPitch() const = 0;

    // Reverb preset 1 to 68 (anything else: the default reverb).
    virtual void setReverbPreset(int preset) = 0;
    virtual void detachEffectSlot() = 0;
    virtual void addFilter(const AudioFilterDesc* filter) = 0;
    virtual void removeFilter() = 0;

    virtual IAudioBuffer* getBuffer() const = 0;
};
