// The PCM a decoder hands to ISoundDevice::createBuffer: raw bytes of one of
// four layouts, or a reader for a streamed sound.
#pragma once

class IStreamedData;

struct AudioBufferDesc {
    // PCM kinds, the same numbers everywhere in the audio subsystem. 8-bit
    // samples are unsigned, 16-bit ones signed little-endian; stereo frames
    // interleave left, right.
    enum Kind {
        KIND_MONO8 = 0,
        KIND_STEREO8 = 1,
        KIND_MONO16 = 2,
        KIND_STEREO16 = 3,
    };

    int kind = 0;
    int frequency = 0;  // frames per second
    int channels = 0;   // informative; no device reads it
    // Owned by the caller, who frees it after createBuffer (which copies).
    unsigned char* data = nullptr;
    int size = 0;  // bytes at data
    // Non-null for a streamed buffer, which keeps it without owning it.
    IStreamedData* stream = nullptr;

    // Bytes per frame of a kind, 0 for a kind outside 0 to 3.
    static int bytesPerFrame(int kind)
    {
        static const int sizes[4] = {1, 2, 2, 4};
        return kind >= 0 && kind < 4 ? sizes[kind] : 0;
    }
};
