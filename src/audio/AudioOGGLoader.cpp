// Ogg Vorbis decoding.
#include "audio/AudioOGGLoader.h"

#include "audio/AudioManager.h"
#include "audio/AudioUtil.h"
#include "audio/ISoundDevice.h"
#include "audio/StreamedOggVorbis.h"
#include "audio/VorbisFileWrap.h"
#include "base/io/File.h"
#include "base/io/FileSystem.h"
#include "base/log/Log.h"

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

AudioOGGLoader::AudioOGGLoader() = default;

AudioOGGLoader::AudioOGGLoader(const std::string& fileName)
{
    openStream(fileName);
}

AudioOGGLoader::~AudioOGGLoader()
{
    closeDecoder();
    buffer_.reset();
    stream_.reset();
    source_.reset();
}

void AudioOGGLoader::closeDecoder()
{
    if (decoderOpen_) {
        ov_clear(&vorbisFile_);
        decoderOpen_ = false;
    }
}

bool AudioOGGLoader::openFile(const std::string& fileName, std::unique_ptr<VorbisFileWrap>& wrap)
{
    File* file = FileSystem::getInstance().open(fileName.c_str(), File::MODE_READ);
    if (file && !file->isOpen()) {
        delete file;
        file = nullptr;
    }
    wrap = std::make_unique<VorbisFileWrap>(file);
    if (!file)
        return false;
    decoderOpen_ = ov_open_callbacks(wrap.get(), &vorbisFile_, nullptr, 0, VorbisFileWrap::getCallbacks()) == 0;
    return decoderOpen_;
}

int AudioOGGLoader::chunkSizeFor(int rate, int channels)
{
    // The header's rate is the file's word: a rate of 2^31 - 1 would ask for
    // gigabytes per chunk, so chunks stop growing at MAX_CHUNK_SIZE (a
    // multiple of every frame size), shorter than a quarter second then.
    if (rate <= 0)
        return 0;
    if (channels == 1) {
        int size = rate / 2;
        size = size % 2 ? size - 1 : size;
        return size < MAX_CHUNK_SIZE ? size : MAX_CHUNK_SIZE;
    }
    if (channels == 2) {
        int size = rate - rate % 4;
        return size < MAX_CHUNK_SIZE ? size : MAX_CHUNK_SIZE;
    }
    return 0;
}

IAudioBuffer* AudioOGGLoader::load(const std::string& fileName, ISoundDevice* device, bool mono)
{
    AudioBufferDesc desc;
    std::vector<unsigned char> pcm;
    bool decoded = false;
    if (openFile(fileName, source_)) {
        vorbis_info* info = ov_info(&vorbisFile_, -1);
        if (info && (info->channels == 1 || info->channels == 2)) {
            desc.frequency = static_cast<int>(info->rate);
            desc.kind = info->channels == 1 ? AudioBufferDesc::KIND_MONO16 : AudioBufferDesc::KIND_STEREO16;
            // Sized from the exact frame count, so no tail is cut off.
            ogg_int64_t frames = ov_pcm_total(&vorbisFile_, -1);
            ogg_int64_t capacity = frames > 0 ? frames * info->channels * 2 : 0;
            if (capacity > INT_MAX)
                capacity = INT_MAX - INT_MAX % 4;
            // The frame count is what the last page claims: the buffer grows
            // with what really decodes, up to that count, never from the
            // claim alone.
            size_t limit = static_cast<size_t>(capacity);
            size_t written = 0;
            while (written < limit) {
                if (written == pcm.size()) {
                    size_t grown = std::max<size_t>(pcm.size() * 2, INITIAL_PCM_BYTES);
                    pcm.resize(std::min(grown, limit));
                }
                int got = read(static_cast<int>(pcm.size() - written), pcm.data() + written);
                if (got <= 0)
                    break;
                written += static_cast<size_t>(got);
            }
            pcm.resize(written);
            desc.size = static_cast<int>(written);
            desc.data = pcm.empty() ? nullptr : pcm.data();
            decoded = true;
        } else if (info) {
            Log::getInstance() << "Error: Unsupported channel count in " << fileName << ": it holds "
                               << std::to_string(info->channels) << " channels; only mono and stereo are played\n";
        }
    }
    // A file that is missing or no Ogg Vorbis gives no buffer, so the load
    // that asked for it fails instead of playing nothing.
    IAudioBuffer* buffer = nullptr;
    if (decoded) {
        if (mono)
            AudioUtil::downmixToMono(desc);
        if (device)
            buffer = device->createBuffer(&desc);
    }
    closeDecoder();
    source_.reset();
    return buffer;
}

int AudioOGGLoader::read(int bytes, void* out)
{
    if (!decoderOpen_ || bytes <= 0 || !out)
        return 0;
    char* target = static_cast<char*>(out);
    int written = 0;
    while (written < bytes) {
        int section = 0;
        long got = ov_read(&vorbisFile_, target + written, bytes - written, 0, 2, 1, &section);
        if (got <= 0)
            break;
        written += static_cast<int>(got);
    }
    return written;
}

int64_t AudioOGGLoader::getTotalSamples()
{
    return decoderOpen_ ? static_cast<int64_t>(ov_pcm_total(&vorbisFile_, -1)) : 0;
}

int AudioOGGLoader::rewind()
{
    return decoderOpen_ ? ov_pcm_seek(&vorbisFile_, 0) : -1;
}

void AudioOGGLoader::openStream(const std::string& fileName)
{
    if (!openFile(fileName, source_))
        return;
    vorbis_info* info = ov_info(&vorbisFile_, -1);
    if (!info)
        return;
    // Said here, at load: the play that follows would only find no file.
    if (info->channels != 1 && info->channels != 2) {
        Log::getInstance() << "Error: Unsupported channel count in " << fileName << ": it holds "
                           << std::to_string(info->channels) << " channels; only mono and stereo are streamed\n";
        return;
    }
    desc_.frequency = static_cast<int>(info->rate);
    desc_.channels = info->channels;
    desc_.kind = info->channels == 1 ? AudioBufferDesc::KIND_MONO16 : AudioBufferDesc::KIND_STEREO16;
    chunkSize_ = chunkSizeFor(desc_.frequency, info->channels);
    if (chunkSize_ <= 0)
        return;
    stream_ = std::make_unique<StreamedOggVorbis>(this);
    desc_.stream = stream_.get();
    if (ISoundDevice* device = AudioManager::getDevice())
        buffer_.reset(device->createBuffer(&desc_));
}
