// A streamed sound: no samples of its own, only the reader that streamed
// sources decode from.
#pragma once

#include "audio/AudioBufferDesc.h"
#include "audio/OpenALAudioBaseBuffer.h"

class IStreamedData;

class OpenALAudioStreamedBuffer : public OpenALAudioBaseBuffer {
public:
    OpenALAudioStreamedBuffer(OpenALSoundDevice* device, const AudioBufferDesc& desc)
        : OpenALAudioBaseBuffer(device, desc, true), stream_(desc.stream)
    {
    }

    IStreamedData* getStream() const { return stream_; }

private:
    IStreamedData* stream_;  // not owned
};
