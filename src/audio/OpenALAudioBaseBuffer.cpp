// The shared part of the OpenAL buffers.
#include "audio/OpenALAudioBaseBuffer.h"

#include "audio/AudioBufferDesc.h"
#include "audio/OpenALSoundDevice.h"

#include <AL/al.h>

// Translates the PCM kind into an OpenAL format, records the rate and frame size, and works out
// the playing time from them. Size and OpenAL buffer name start at 0 and are left to derived
// classes. The destructor reports to the device unless detachDevice has cleared the pointer first.
int OpenALAudioBaseBuffer::formatOfKind(int kind)
{
    switch (kind) {
    case AudioBufferDesc::KIND_MONO8:
        return AL_FORMAT_MONO8;
    case AudioBufferDesc::KIND_STEREO8:
        return AL_FORMAT_STEREO8;
    case AudioBufferDesc::KIND_MONO16:
        return AL_FORMAT_MONO16;
    case AudioBufferDesc::KIND_STEREO16:
        return AL_FORMAT_STEREO16;
    default:
        return 0;
    }
}

OpenALAudioBaseBuffer::OpenALAudioBaseBuffer(OpenALSoundDevice* device, const AudioBufferDesc& desc,
                                             bool streamed)
    : streamed_(streamed ? 1 : 0),
      format_(formatOfKind(desc.kind)),
      frequency_(desc.frequency),
      bytesPerFrame_(AudioBufferDesc::bytesPerFrame(desc.kind)),
      device_(device)
{
}

OpenALAudioBaseBuffer::~OpenALAudioBaseBuffer()
{
    // The derived part is already destroyed here, so releaseBuffer can't rely on it.
    if (device_)
        device_->releaseBuffer(this);
}

float OpenALAudioBaseBuffer::getDuration() const
{
    // An empty or malformed buffer has no length (and no division by 0).
    if (streamed_ || bytesPerFrame_ == 0 || frequency_ <= 0)
        return 0.0f;
    // Bytes to frames to seconds to milliseconds: 88200 bytes in 4-byte frames at 22050 Hz give
    // 1000. The double keeps the fractions that integer division would drop.
    return static_cast<float>(static_cast<double>(size_) / bytesPerFrame_ / frequency_ * 1000.0);
}
