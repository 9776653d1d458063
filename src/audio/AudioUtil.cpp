// WAV reading and the down-mix.
#include "audio/AudioUtil.h"

#include "audio/AudioBufferDesc.h"
#include "audio/ISoundDevice.h"
#include "base/io/File.h"
#include "base/io/FileSystem.h"

#include <cstdint>
#include <cstring>
#include <memory>

namespace {

uint32_t readLE32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

uint16_t readLE16(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

}  // namespace

bool AudioUtil::readWav(const std::string& fileName, AudioBufferDesc& desc)
{
    std::unique_ptr<File> file(FileSystem::getInstance().open(fileName.c_str(), File::MODE_READ));
    if (!file || !file->isOpen())
        return false;
    unsigned char header[12];
    if (file->read(header, 12) != 12 || std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0)
        return false;

    const int64_t fileSize = file->size();
    unsigned char format[28] = {};
    bool haveFormat = false;
    int64_t dataOffset = -1;
    uint32_t dataSize = 0;
    int64_t offset = 12;
    for (;;) {
        unsigned char chunk[8];
        if (offset + 8 > fileSize || file->seek(static_cast<int>(offset)) != 0 || file->read(chunk, 8) != 8)
            break;
        const uint32_t size = readLE32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0 && size <= sizeof format) {
            std::memset(format, 0, sizeof format);
            if (file->read(format, static_cast<int>(size)) != static_cast<int>(size))
                break;
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            dataSize = size;
            dataOffset = offset + 8;
        }
        offset += 8 + static_cast<int64_t>(size) + (size & 1);
    }
    if (!haveFormat || dataOffset < 0)
        return false;

    const int channels = readLE16(format + 2);
    const uint32_t rate = readLE32(format + 4);
    const int bits = readLE16(format + 14);
    // Only the layouts the devices can play; anything else would be noise.
    if ((channels != 1 && channels != 2) || (bits != 8 && bits != 16))
        return false;
    // A data chunk claiming more bytes than the file holds is short.
    if (dataOffset + static_cast<int64_t>(dataSize) > fileSize)
        return false;

    if (channels == 1)
        desc.kind = bits == 16 ? AudioBufferDesc::KIND_MONO16 : AudioBufferDesc::KIND_MONO8;
    else
        desc.kind = bits == 16 ? AudioBufferDesc::KIND_STEREO16 : AudioBufferDesc::KIND_STEREO8;
    desc.frequency = static_cast<int>(rate);
    desc.channels = channels;
    desc.size = static_cast<int>(dataSize);
    std::unique_ptr<unsigned char[]> data(new unsigned char[dataSize > 0 ? dataSize : 1]);
    if (file->seek(static_cast<int>(dataOffset)) != 0)
        return false;
    if (dataSize > 0 && file->read(data.get(), static_cast<int>(dataSize)) != static_cast<int>(dataSize))
        return false;
    desc.data = data.release();
    return true;
}

IAudioBuffer* AudioUtil::loadWav(const std::string& fileName, ISoundDevice* device, bool mono)
{
    AudioBufferDesc desc;
    if (!readWav(fileName, desc))
        return nullptr;
    std::unique_ptr<unsigned char[]> data(desc.data);
    if (mono)
        downmixToMono(desc);
    return device ? device->createBuffer(&desc) : nullptr;
}

void AudioUtil::downmixToMono(AudioBufferDesc& desc)
{
    if (!desc.data || desc.size <= 0) {
        if (desc.kind == AudioBufferDesc::KIND_STEREO8 || desc.kind == AudioBufferDesc::KIND_STEREO16) {
            desc.kind = desc.kind == AudioBufferDesc::KIND_STEREO8 ? AudioBufferDesc::KIND_MONO8
                                                                   : AudioBufferDesc::KIND_MONO16;
            desc.size = 0;
            desc.channels = 1;
        }
        return;
    }
    if (desc.kind == AudioBufferDesc::KIND_STEREO8) {
        const int frames = desc.size / 2;
        unsigned char* p = desc.data;
        for (int i = 0; i < frames; ++i)
            p[i] = static_cast<unsigned char>((p[2 * i] + p[2 * i + 1]) / 2);
        desc.kind = AudioBufferDesc::KIND_MONO8;
        desc.size = frames;
        desc.channels = 1;
    } else if (desc.kind == AudioBufferDesc::KIND_STEREO16) {
        const int frames = desc.size / 4;
        unsigned char* p = desc.data;
        for (int i = 0; i < frames; ++i) {
            const int left = static_cast<int16_t>(readLE16(p + 4 * i));
            const int right = static_cast<int16_t>(readLE16(p + 4 * i + 2));
            const uint16_t mixed = static_cast<uint16_t>(static_cast<int16_t>((left + right) / 2));
            p[2 * i] = static_cast<unsigned char>(mixed & 0xFF);
            p[2 * i + 1] = static_cast<unsigned char>(mixed >> 8);
        }
        desc.kind = AudioBufferDesc::KIND_MONO16;
        desc.size = frames * 2;
        desc.channels = 1;
    }
}
