// The streamed reader over an Ogg Vorbis loader opened for streaming.
#pragma once

#include "audio/IStreamedData.h"

class AudioOGGLoader;

class StreamedOggVorbis : public IStreamedData {
public:
    // loader: not owned; it owns this reader.
    explicit StreamedOggVorbis(AudioOGGLoader* loader) : loader_(loader) {}

    int readChunk(int bytes, void* out) override;
    int getChunkSize() const override;
    int rewind() override;

private:
    AudioOGGLoader* loader_;
};
