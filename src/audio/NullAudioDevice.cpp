// The null sound device.
#include "audio/NullAudioDevice.h"

#include "audio/AudioSourceDesc.h"
#include "audio/NullAudioBuffer.h"
#include "audio/NullAudioSource.h"
#include "base/log/Log.h"

// Announces the silent driver in the log and makes buffers and sources that play nothing; the
// caller owns them, and both factories accept a null description.
NullAudioDevice::NullAudioDevice()
{
    Log::getInstance() << "Sound\n" << "  Driver: NULL\n";
}

IAudioBuffer* NullAudioDevice::createBuffer(const AudioBufferDesc* desc)
{
    // A null desc gives a buffer with the kind and rate of a default AudioBufferDesc.
    AudioBufferDesc empty;
    return new NullAudioBuffer(desc ? *desc : empty);
}

IAudioSource* NullAudioDevice::createSource(const AudioSourceDesc* desc)
{
    return new NullAudioSource(desc ? desc->buffer : nullptr);
}

void NullAudioDevice::getVersion(int* major, int* minor)
{
    if (major)
        *major = 0;
    if (minor)
        *minor = 0;
}
