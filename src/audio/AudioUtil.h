// WAV reading and the stereo-to-mono down-mix that positional sounds need.
#pragma once

#include <string>

struct AudioBufferDesc;
class IAudioBuffer;
class ISoundDevice;

class AudioUtil {
public:
    // Reads a RIFF WAVE file of 8- or 16-bit PCM, mono or stereo, into a new
    // buffer of the device (down-mixed when mono is set). Null when the file
    // is missing, not RIFF/WAVE, of another layout, or its data is short.
    static IAudioBuffer* loadWav(const std::string& fileName, ISoundDevice* device, bool mono);
    // The same decode into desc (its data then owned by the caller, to be
    // freed with delete[]); false on the same failures.
    static bool readWav(const std::string& fileName, AudioBufferDesc& desc);
    // Stereo to mono in place, each frame the mean of its two samples
    // (truncated); size halves. Mono kinds stay as they are.
    static void downmixToMono(AudioBufferDesc& desc);
};
