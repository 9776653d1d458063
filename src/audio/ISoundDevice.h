// The one sound device of the process (OpenAL or the null device). It makes
// buffers and sources it does not own: their owners delete them, and their
// destructors report back to the device that made them.
#pragma once

struct AudioBufferDesc;
struct AudioSourceDesc;
class IAudioBuffer;
class IAudioSource;

class ISoundDevice {
public:
    virtual ~ISoundDevice() = default;

    virtual IAudioBuffer* createBuffer(const AudioBufferDesc* desc) = 0;
    virtual void releaseBuffer(IAudioBuffer* buffer) = 0;
    virtual IAudioSource* createSource(const AudioSourceDesc* desc) = 0;
    virtual void releaseSource(IAudioSource* source) = 0;

    // Three floats; the orientation is six: forward, then up.
    virtual void setListenerPosition(const float* position) = 0;
    virtual void setListenerVelocity(const float* velocity) = 0;
    virtual void setListenerOrientation(const float* forwardAndUp) = 0;

    virtual const char* getVendor() = 0;
    virtual const char* getRenderer() = 0;
    virtual void getVersion(int* major, int* minor) = 0;

    // Counters for the statistics page: current and peak.
    virtual int getNumSources() const = 0;
    virtual int getMaxNumSources() const = 0;
    virtual int getNumStaticBuffers() const = 0;
    virtual int getMaxNumStaticBuffers() const = 0;
    virtual int getNumStreamedBuffers() const = 0;
    virtual int getMaxNumStreamedBuffers() const = 0;
    virtual int getNumEffectSlots() const = 0;
    // Bytes: static buffers count their PCM, streamed sources two chunks.
    virtual int getBufferMemory() const = 0;
    virtual int getMaxBufferMemory() const = 0;

    // Sticky: once set it stays set for the device's life.
    virtual bool hasError() const = 0;
    virtual int getReservedValue() const = 0;

    virtual void setDopplerFactor(float factor) = 0;
    virtual float getDopplerFactor() = 0;
    virtual void setDopplerVelocity(float velocity) = 0;
    virtual float getDopplerVelocity() = 0;
    virtual void setSpeedOfSound(float speed) = 0;
    virtual float getSpeedOfSound() = 0;
    virtual void setListenerGain(float gain) = 0;
    virtual float getListenerGain() = 0;

    virtual void visitSources() = 0;
    // Stops every source the device made and that still exists.
    virtual void stopAllSources() = 0;
    // Refills the queues of every streamed source; the frame loop calls it
    // every 100 ms.
    virtual void updateStreams() = 0;
    // Refills only the streamed sources that run low (a chunk heard, or
    // run dry): the frame loop calls it on the frames between two updates,
    // so a slow frame rate does not starve a stream.
    virtual void refillLowStreams() {}
};
