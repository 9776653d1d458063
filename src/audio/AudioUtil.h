// WAV reading, telling sound files apart by content, and the stereo-to-mono
// down-mix that positional sounds need.
#pragma once

#include <string>

struct AudioBufferDesc;
class IAudioBuffer;
class ISoundDevice;

class AudioUtil {
public:
    enum SoundFileKind { SOUND_MISSING, SOUND_UNKNOWN, SOUND_OGG, SOUND_WAV };
    // What a sound file holds, by its first bytes ("OggS", or "RIFF" with
    // "WAVE"), whatever its name says: ".oga" files are Ogg too.
    static SoundFileKind soundFileKind(const std::string& fileName);

    // Reads a RIFF WAVE file, mono or stereo, into a new buffer of the device
    // (down-mixed when mono is set): 8- or 16-bit PCM in the plain or the
    // extensible format header, or 8-bit mu-law or A-law, which become 16-bit
    // PCM. Null when the file is missing, not RIFF/WAVE or its data is short;
    // null with a log line naming the encoding for any other format tag or
    // layout.
    static IAudioBuffer* loadWav(const std::string& fileName, ISoundDevice* device, bool mono);
    // The same decode into desc (its data then owned by the caller, to be
    // freed with delete[]); false on the same failures.
    static bool readWav(const std::string& fileName, AudioBufferDesc& desc);
    // Stereo to mono in place, each frame the mean of its two samples
    // (truncated); size halves. Mono kinds stay as they are.
    static void downmixToMono(AudioBufferDesc& desc);
};
