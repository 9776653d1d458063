// The sound device factory and holder.
#include "audio/AudioManager.h"

#include "audio/NullAudioDevice.h"
#include "audio/OpenALSoundDevice.h"

#include <memory>

namespace {

// Keeps one sound device for the process in a function-local static: createDevice replaces it,
// deleteDevice empties it and getDevice lends it while ownership stays here.
struct Holder {
    std::unique_ptr<ISoundDevice> device;
    int kind = -1;
};

// Destroyed at process exit, which deletes a device still held.
Holder& holder()
{
    static Holder instance;
    return instance;
}

}  // namespace

ISoundDevice* AudioManager::createDevice(int kind)
{
    Holder& h = holder();
    // The old device is destroyed before the new one is constructed, so pointers to it obtained
    // earlier dangle from here on.
    h.device.reset();
    switch (kind) {
    case KIND_OPENAL_HARDWARE:
        h.device = std::make_unique<OpenALSoundDevice>(OpenALSoundDevice::DEVICE_GENERIC_HARDWARE);
        break;
    case KIND_OPENAL_SOFTWARE:
        h.device = std::make_unique<OpenALSoundDevice>(OpenALSoundDevice::DEVICE_GENERIC_SOFTWARE);
        break;
    case KIND_OPENAL_DEFAULT:
        h.device = std::make_unique<OpenALSoundDevice>(OpenALSoundDevice::DEVICE_DEFAULT);
        break;
    case KIND_NULL:
        h.device = std::make_unique<NullAudioDevice>();
        break;
    default:
        break;
    }
    // Stored even for an unknown kind and kept by deleteDevice, so it does not tell whether a
    // device is held.
    h.kind = kind;
    return h.device.get();
}

void AudioManager::deleteDevice()
{
    holder().device.reset();
}

ISoundDevice* AudioManager::getDevice()
{
    return holder().device.get();
}

int AudioManager::getKind()
{
    return holder().kind;
}
