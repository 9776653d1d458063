// The process-wide holder of the sound device and the factory that makes it.
#pragma once

class ISoundDevice;

class AudioManager {
public:
    // Factory kinds: OpenAL opened as the hardware, the software or the
    // default device, or the silent null device.
    enum Kind {
        KIND_OPENAL_HARDWARE = 0,
        KIND_OPENAL_SOFTWARE = 1,
        KIND_OPENAL_DEFAULT = 2,
        KIND_NULL = 3,
    };

    // Deletes the held device, then makes and holds one of the kind; null
    // (and nothing held) for a kind outside 0 to 3. An OpenAL device that
    // could not open is still returned: it reports through hasError.
    static ISoundDevice* createDevice(int kind);
    // Deletes the held device (also done at process exit).
    static void deleteDevice();
    // The held device, or null.
    static ISoundDevice* getDevice();
    // The kind last passed to createDevice (-1 before the first call).
    static int getKind();
};
