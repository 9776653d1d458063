// Telling sound files apart and the stereo-to-mono down-mix; WAV reading is
// in AudioUtilWav.cpp.
#include "audio/AudioUtil.h"

#include "audio/AudioBufferDesc.h"
#include "base/io/File.h"
#include "base/io/FileSystem.h"

#include <cstdint>
#include <cstring>
#include <memory>

namespace {

// Tells sound files apart by their leading bytes and folds stereo PCM into mono inside the
// caller's buffer. The down-mix rewrites the kind, size and channel count along with the samples,
// so the description keeps matching its data, and it allocates and frees nothing.
uint16_t readLE16(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

}  // namespace

AudioUtil::SoundFileKind AudioUtil::soundFileKind(const std::string& fileName)
{
    std::unique_ptr<File> file(FileSystem::getInstance().open(fileName.c_str(), File::MODE_READ));
    if (!file || !file->isOpen())
        return SOUND_MISSING;
    unsigned char head[12] = {};
    const int got = file->read(head, sizeof head);
    // Four bytes settle Ogg, but the WAVE mark ends at byte 12, so a shorter read cannot be a WAV.
    if (got >= 4 && std::memcmp(head, "OggS", 4) == 0)
        return SOUND_OGG;
    if (got == 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0)
        return SOUND_WAV;
    return SOUND_UNKNOWN;
}

void AudioUtil::downmixToMono(AudioBufferDesc& desc)
{
    // Without samples only the labels change, so an empty stereo sound still ends up mono.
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
        // Going forward works in place because frame i is written at or before the bytes it is
        // read from. Samples 100 and 201 give 150.
        for (int i = 0; i < frames; ++i)
            p[i] = static_cast<unsigned char>((p[2 * i] + p[2 * i + 1]) / 2);
        desc.kind = AudioBufferDesc::KIND_MONO8;
        desc.size = frames;
        desc.channels = 1;
    } else if (desc.kind == AudioBufferDesc::KIND_STEREO16) {
        // A trailing partial frame is dropped: 10 bytes hold 2 frames and leave 4 bytes of mono.
        const int frames = desc.size / 4;
        unsigned char* p = desc.data;
        for (int i = 0; i < frames; ++i) {
            // The cast restores the sign before the sum, which is taken in int and so cannot
            // overflow 16 bits. Division truncates toward zero: -3 and 0 give -1.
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
