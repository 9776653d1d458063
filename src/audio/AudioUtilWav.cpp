// RIFF WAVE reading: 8- and 16-bit PCM in the plain or the extensible
// format header, and 8-bit mu-law and A-law expanded to 16-bit PCM. Every
// other encoding is refused with a line naming its format tag, since playing
// its bytes as PCM gives noise.
#include "audio/AudioUtil.h"

#include "audio/AudioBufferDesc.h"
#include "audio/G711Util.h"
#include "audio/ISoundDevice.h"
#include "base/io/File.h"
#include "base/io/FileSystem.h"
#include "base/log/Log.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

const uint16_t kTagPcm = 0x0001;
const uint16_t kTagALaw = 0x0006;
const uint16_t kTagMuLaw = 0x0007;
const uint16_t kTagExtensible = 0xFFFE;
// The plain header's 16 bytes, then the extension size, valid bits, channel
// mask and the 16-byte sub-format GUID.
const uint32_t kPlainFormatSize = 16;
const uint32_t kExtensibleFormatSize = 40;
// A sub-format GUID is the format tag followed by these 14 bytes.
const unsigned char kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                          0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

uint32_t readLE32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

uint16_t readLE16(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

const char* tagName(uint32_t tag)
{
    switch (tag) {
    case 0x0002: return "Microsoft ADPCM";
    case 0x0003: return "IEEE float";
    case 0x0011: return "IMA ADPCM";
    case 0x0031: return "GSM 6.10";
    case 0x0050: return "MPEG";
    case 0x0055: return "MPEG layer 3";
    case 0x0092: return "Dolby AC-3";
    case 0x1610: return "AAC";
    case 0x566F: return "Vorbis";
    case 0xF1AC: return "FLAC";
    default: return nullptr;
    }
}

std::string tagText(uint32_t tag)
{
    char number[16];
    std::snprintf(number, sizeof number, "0x%04X", static_cast<unsigned>(tag));
    const char* name = tagName(tag);
    return name ? std::string(number) + " (" + name + ")" : std::string(number);
}

} // namespace

bool AudioUtil::readWav(const std::string& fileName, AudioBufferDesc& desc)
{
    std::unique_ptr<File> file(FileSystem::getInstance().open(fileName.c_str(), File::MODE_READ));
    if (!file || !file->isOpen())
        return false;
    unsigned char header[12];
    if (file->read(header, 12) != 12 || std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0)
        return false;

    const int64_t fileSize = file->size();
    unsigned char format[kExtensibleFormatSize] = {};
    uint32_t formatSize = 0;
    int64_t dataOffset = -1;
    uint32_t dataSize = 0;
    int64_t offset = 12;
    for (;;) {
        unsigned char chunk[8];
        if (offset + 8 > fileSize || file->seek(static_cast<int>(offset)) != 0 || file->read(chunk, 8) != 8)
            break;
        const uint32_t size = readLE32(chunk + 4);
        // A format chunk shorter than the plain header describes nothing.
        if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= kPlainFormatSize) {
            const uint32_t kept = size < sizeof format ? size : static_cast<uint32_t>(sizeof format);
            std::memset(format, 0, sizeof format);
            if (file->read(format, static_cast<int>(kept)) != static_cast<int>(kept))
                break;
            formatSize = kept;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            dataSize = size;
            dataOffset = offset + 8;
        }
        offset += 8 + static_cast<int64_t>(size) + (size & 1);
    }
    if (formatSize == 0 || dataOffset < 0)
        return false;

    uint32_t tag = readLE16(format);
    const int channels = readLE16(format + 2);
    const uint32_t rate = readLE32(format + 4);
    const int bits = readLE16(format + 14);
    if (tag == kTagExtensible) {
        if (formatSize < kExtensibleFormatSize || readLE16(format + 16) < kExtensibleFormatSize - 18 ||
            std::memcmp(format + 26, kSubFormatTail, sizeof kSubFormatTail) != 0) {
            Log::getInstance() << "Error: WAV file '" << fileName
                               << "' has an extensible format header without a known sub-format\n";
            return false;
        }
        tag = readLE16(format + 24);
        if (tag != kTagPcm && tag != kTagALaw && tag != kTagMuLaw) {
            Log::getInstance() << "Error: WAV file '" << fileName << "' is encoded as sub-format " << tagText(tag)
                               << " of the extensible format; only PCM, A-law and mu-law are read\n";
            return false;
        }
    }
    if (tag != kTagPcm && tag != kTagALaw && tag != kTagMuLaw) {
        Log::getInstance() << "Error: WAV file '" << fileName << "' is encoded with format tag " << tagText(tag)
                           << "; only PCM, A-law and mu-law are read\n";
        return false;
    }
    const bool companded = tag != kTagPcm;
    // Only the layouts the devices can play; anything else would be noise.
    if ((channels != 1 && channels != 2) || (companded ? bits != 8 : (bits != 8 && bits != 16))) {
        Log::getInstance() << "Error: WAV file '" << fileName << "' holds " << std::to_string(channels)
                           << (channels == 1 ? " channel of " : " channels of ") << std::to_string(bits) << "-bit "
                           << (tag == kTagPcm ? "PCM" : tag == kTagALaw ? "A-law" : "mu-law")
                           << "; only mono or stereo 8-bit or 16-bit PCM, A-law or mu-law are read\n";
        return false;
    }
    // A data chunk claiming more bytes than the file holds: what a writer to
    // a pipe leaves (it cannot go back to fill in the size) and every cut
    // recording. The samples that are there are played.
    if (dataOffset + static_cast<int64_t>(dataSize) > fileSize) {
        const int64_t held = fileSize > dataOffset ? fileSize - dataOffset : 0;
        Log::getInstance() << "Warning: WAV file '" << fileName << "' is shorter than its header says: its data chunk"
                           << " declares " << std::to_string(dataSize) << " bytes and the file holds "
                           << std::to_string(held) << "; the samples there are read\n";
        dataSize = static_cast<uint32_t>(held);
    }
    // A device takes whole frames only: a last partial frame is dropped.
    const uint32_t frameBytes = static_cast<uint32_t>(channels * bits / 8);
    dataSize -= dataSize % frameBytes;
    // The expanded samples of a companded file take two bytes each.
    const uint64_t decodedSize = companded ? uint64_t(dataSize) * 2 : dataSize;
    if (decodedSize > 0x7FFFFFFFu) {
        Log::getInstance() << "Error: WAV file '" << fileName << "' holds more sound than one buffer takes\n";
        return false;
    }

    const int decodedBits = companded ? 16 : bits;
    if (channels == 1)
        desc.kind = decodedBits == 16 ? AudioBufferDesc::KIND_MONO16 : AudioBufferDesc::KIND_MONO8;
    else
        desc.kind = decodedBits == 16 ? AudioBufferDesc::KIND_STEREO16 : AudioBufferDesc::KIND_STEREO8;
    desc.frequency = static_cast<int>(rate);
    desc.channels = channels;
    desc.size = static_cast<int>(decodedSize);
    std::unique_ptr<unsigned char[]> data(new unsigned char[decodedSize > 0 ? decodedSize : 1]);
    if (file->seek(static_cast<int>(dataOffset)) != 0)
        return false;
    if (dataSize > 0 && file->read(data.get(), static_cast<int>(dataSize)) != static_cast<int>(dataSize))
        return false;
    if (companded) {
        // Expanded in place from the back, so no sample is overwritten before
        // it is read.
        int16_t (*decode)(uint8_t) = tag == kTagALaw ? G711Util::decodeALaw : G711Util::decodeMuLaw;
        for (uint32_t i = dataSize; i-- > 0;) {
            const uint16_t sample = static_cast<uint16_t>(decode(data[i]));
            data[2 * size_t(i)] = static_cast<unsigned char>(sample & 0xFF);
            data[2 * size_t(i) + 1] = static_cast<unsigned char>(sample >> 8);
        }
    }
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
