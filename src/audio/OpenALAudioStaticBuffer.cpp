// Static OpenAL buffers.
#include "audio/OpenALAudioStaticBuffer.h"

#include "audio/AudioBufferDesc.h"
#include "audio/OpenALSoundDevice.h"
#include "base/log/Log.h"

#include <AL/al.h>

// Uploads a whole sample into one OpenAL buffer on construction and deletes it on destruction;
// static sources attach it by the name kept in alBuffer_.
OpenALAudioStaticBuffer::OpenALAudioStaticBuffer(OpenALSoundDevice* device, const AudioBufferDesc& desc)
    : OpenALAudioBaseBuffer(device, desc, false)
{
    // Clears an error left by an earlier call, so the check below reports on this upload.
    alGetError();
    ALuint name = 0;
    alGenBuffers(1, &name);
    alBuffer_ = name;
    alBufferData(name, format_, desc.data, desc.size, desc.frequency);
    // A negative size is kept as 0.
    size_ = desc.size > 0 ? desc.size : 0;
    if (OpenALSoundDevice::checkALError(true))
        Log::getInstance() << "Error: Creating Sound buffer (OpenAL)\n";
}

OpenALAudioStaticBuffer::~OpenALAudioStaticBuffer()
{
    if (alBuffer_ != 0) {
        ALuint name = alBuffer_;
        alDeleteBuffers(1, &name);
        if (OpenALSoundDevice::checkALError(true))
            Log::getInstance() << "Error: Deleting buffer (OpenAL)\n";
    }
}
