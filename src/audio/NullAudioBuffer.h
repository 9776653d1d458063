// The null device's buffer: remembers the PCM kind and rate, holds nothing.
#pragma once

#include "audio/AudioBufferDesc.h"
#include "audio/IAudioBuffer.h"

class NullAudioBuffer : public IAudioBuffer {
public:
    explicit NullAudioBuffer(const AudioBufferDesc& desc) : kind_(desc.kind), frequency_(desc.frequency) {}

    int getFormat() const override { return kind_; }
    int getFrequency() const override { return frequency_; }
    float getDuration() const override { return 0.0f; }
    int getSize() const override { return 0; }

private:
    int kind_;
    int frequency_;
};
