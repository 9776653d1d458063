// Ogg Vorbis decoding through vorbisfile over the engine's file system:
// a whole file into one static buffer, or a stream read chunk by chunk.
#pragma once

#include "audio/AudioBufferDesc.h"
#include "audio/IAudioBuffer.h"
#include "audio/IAudioResourceLoader.h"

#include <vorbis/vorbisfile.h>

#include <cstddef>
#include <memory>
#include <string>

class ISoundDevice;
class StreamedOggVorbis;
class VorbisFileWrap;

class AudioOGGLoader : public IAudioResourceLoader {
public:
    // An empty loader, for load.
    AudioOGGLoader();
    // Opens the file for streaming with the process-wide device; getBuffer
    // is null when the file is missing or no Ogg Vorbis.
    explicit AudioOGGLoader(const std::string& fileName);
    // The streamed source that read from this loader must be gone first.
    ~AudioOGGLoader() override;
    AudioOGGLoader(const AudioOGGLoader&) = delete;
    AudioOGGLoader& operator=(const AudioOGGLoader&) = delete;

    // Decodes the whole file into a new static buffer of the device (down-
    // mixed to mono when asked). Null for a missing file, one that is not
    // Ogg Vorbis or has more than two channels, and without a device.
    IAudioBuffer* load(const std::string& fileName, ISoundDevice* device, bool mono);

    // 16-bit signed little-endian PCM from the open file.
    int read(int bytes, void* out) override;
    int64_t getTotalSamples() override;
    IAudioBuffer* getBuffer() override { return buffer_.get(); }

    int getChunkSize() const { return chunkSize_; }
    // Back to the first frame; 0 on success.
    int rewind();
    const AudioBufferDesc& getDesc() const { return desc_; }

    // The chunk a stream of this rate and channel count uses: a quarter of
    // a second of whole frames (0 for other channel counts), at most
    // MAX_CHUNK_SIZE.
    static int chunkSizeFor(int rate, int channels);
    // A quarter second of 192 kHz stereo.
    static constexpr int MAX_CHUNK_SIZE = 192000;
    // A whole-file decode starts with this much and doubles as it needs.
    static constexpr size_t INITIAL_PCM_BYTES = 1 << 20;

private:
    bool openFile(const std::string& fileName, std::unique_ptr<VorbisFileWrap>& wrap);
    void openStream(const std::string& fileName);
    void closeDecoder();

    int chunkSize_ = 0;
    std::unique_ptr<VorbisFileWrap> source_;
    AudioBufferDesc desc_;
    std::unique_ptr<StreamedOggVorbis> stream_;
    std::unique_ptr<IAudioBuffer> buffer_;
    OggVorbis_File vorbisFile_;
    bool decoderOpen_ = false;
};
