// A reader that decodes a long sound chunk by chunk for a streamed source.
#pragma once

class IStreamedData {
public:
    virtual ~IStreamedData() = default;
    // Up to bytes bytes of PCM into out; fewer at the end of the stream, 0
    // after it.
    virtual int readChunk(int bytes, void* out) = 0;
    // The chunk size in bytes streamed sources must use (whole frames).
    virtual int getChunkSize() const = 0;
    // Back to the start; 0 on success.
    virtual int rewind() = 0;
};
