// What static and streamed OpenAL buffers share: the format, rate and size,
// and the report to the device that made them when they are destroyed.
#pragma once

#include "audio/IAudioBuffer.h"

struct AudioBufferDesc;
class OpenALSoundDevice;

class OpenALAudioBaseBuffer : public IAudioBuffer {
public:
    // The OpenAL format of a PCM kind (0 for a kind outside 0 to 3).
    static int formatOfKind(int kind);

    OpenALAudioBaseBuffer(OpenALSoundDevice* device, const AudioBufferDesc& desc, bool streamed);
    ~OpenALAudioBaseBuffer() override;

    int getFormat() const override { return format_; }
    int getFrequency() const override { return frequency_; }
    float getDuration() const override;
    int getSize() const override { return size_; }

    bool isStreamed() const { return streamed_ != 0; }
    unsigned getALBuffer() const { return alBuffer_; }
    int getBytesPerFrame() const { return bytesPerFrame_; }
    // The device is going away before this buffer.
    void detachDevice() { device_ = nullptr; }

protected:
    int streamed_;
    int format_;
    unsigned alBuffer_ = 0;
    int frequency_;
    int bytesPerFrame_;
    int size_ = 0;
    OpenALSoundDevice* device_;  // the maker; null once it is gone
};
