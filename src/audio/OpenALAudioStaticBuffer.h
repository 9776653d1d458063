// A whole decoded sample held in one OpenAL buffer.
#pragma once

#include "audio/OpenALAudioBaseBuffer.h"

class OpenALAudioStaticBuffer : public OpenALAudioBaseBuffer {
public:
    // Uploads the description's PCM; an OpenAL error is logged and the
    // buffer still made (it plays silence).
    OpenALAudioStaticBuffer(OpenALSoundDevice* device, const AudioBufferDesc& desc);
    ~OpenALAudioStaticBuffer() override;
};
