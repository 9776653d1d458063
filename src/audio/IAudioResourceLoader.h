// A decoder of one sound file.
#pragma once

#include <cstdint>

class IAudioBuffer;

class IAudioResourceLoader {
public:
    virtual ~IAudioResourceLoader() = default;
    // Up to bytes bytes of PCM into out; the bytes written.
    virtual int read(int bytes, void* out) = 0;
    // PCM frames of the whole file.
    virtual int64_t getTotalSamples() = 0;
    // The streamed buffer made when the file was opened for streaming, or null.
    virtual IAudioBuffer* getBuffer() = 0;
};
