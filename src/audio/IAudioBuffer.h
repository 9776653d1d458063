// Sound data a source plays: a whole decoded sample or a stream's reader.
#pragma once

class IAudioBuffer {
public:
    virtual ~IAudioBuffer() = default;
    // The OpenAL format constant (the PCM kind for a null buffer).
    virtual int getFormat() const = 0;
    virtual int getFrequency() const = 0;
    // Milliseconds; 0 for streams.
    virtual float getDuration() const = 0;
    // PCM bytes held; 0 for streams.
    virtual int getSize() const = 0;
};
