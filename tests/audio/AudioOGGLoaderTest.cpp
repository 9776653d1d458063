// Ogg Vorbis decoding, whole and streamed.
#include "support/AudioTestSupport.h"

#include "audio/AudioManager.h"
#include "audio/AudioOGGLoader.h"
#include "audio/IStreamedData.h"

#include <gtest/gtest.h>

#include <memory>

using namespace audiotest;

namespace {

// Joins two little-endian bytes; the cast to int16_t brings the sign back, so FE FF reads as -2.
// The index counts samples, not frames, so stereo channels alternate.
int16_t sampleAt(const std::vector<unsigned char>& bytes, size_t index)
{
    return static_cast<int16_t>(bytes[2 * index] | (bytes[2 * index + 1] << 8));
}

TEST(AudioOGGLoaderTest, DecodesTheWholeFileWithoutCuttingItsTail)
{
    SoundFolder folder;
    // 0.3 s: a length whose fraction is below half a second.
    folder.write("tone.ogg", makeOgg(2, 22050, 6615));
    RecordingSoundDevice device;
    AudioOGGLoader loader;
    std::unique_ptr<IAudioBuffer> buffer(loader.load("tone.ogg", &device, false));
    ASSERT_TRUE(buffer);
    ASSERT_EQ(device.buffers.size(), 1u);
    const RecordingSoundDevice::Buffer& b = device.buffers[0];
    EXPECT_EQ(b.kind, AudioBufferDesc::KIND_STEREO16);
    EXPECT_EQ(b.frequency, 22050);
    // 6615 frames of two 16-bit channels make 26460 bytes; a length rounded to whole seconds would
    // lose them.
    EXPECT_EQ(b.size, 6615 * 4);
    // The tone survives the lossy round trip: amplitude 0.5 of full scale.
    int peak = 0;
    // Samples are widened to int before abs, because 32768 does not fit in 16 bits.
    for (size_t i = 0; i < b.bytes.size() / 2; ++i)
        peak = std::max(peak, std::abs(static_cast<int>(sampleAt(b.bytes, i))));
    EXPECT_NEAR(peak, 16384, 2500);
}

TEST(AudioOGGLoaderTest, PositionalLoadsAreDownMixed)
{
    SoundFolder folder;
    folder.write("tone.ogg", makeOgg(2, 22050, 4410));
    RecordingSoundDevice device;
    AudioOGGLoader loader;
    std::unique_ptr<IAudioBuffer> buffer(loader.load("tone.ogg", &device, true));
    ASSERT_EQ(device.buffers.size(), 1u);
    EXPECT_EQ(device.buffers[0].kind, AudioBufferDesc::KIND_MONO16);
    // One 16-bit channel is left of the two, so 4410 frames take 8820 bytes instead of 17640.
    EXPECT_EQ(device.buffers[0].size, 4410 * 2);
}

TEST(AudioOGGLoaderTest, MissingOrForeignFilesGiveNoBuffer)
{
    SoundFolder folder;
    folder.write("fake.ogg", makeWav(1, 8, 8000, {1, 2, 3}));
    // Twenty bytes end inside the first page header, which alone takes 27, so the decoder finds no
    // complete page.
    folder.write("cut.ogg", makeOgg(1, 22050, 2205).substr(0, 20));
    RecordingSoundDevice device;
    for (const char* name : {"missing.ogg", "fake.ogg", "cut.ogg"}) {
        AudioOGGLoader loader;
        std::unique_ptr<IAudioBuffer> buffer(loader.load(name, &device, false));
        EXPECT_FALSE(buffer) << name;
    }
    EXPECT_TRUE(device.buffers.empty());
}

TEST(AudioOGGLoaderTest, ChunksHoldAQuarterSecondOfWholeFrames)
{
    struct Case {
        int rate;
        int channels;
        int chunk;
    };
    // A quarter second is rate x channels x 2 / 4 bytes, rounded down to a whole frame: 22050 Hz
    // mono gives 11025, cut to 11024, and stereo gives 22050, cut to 22048 for its 4-byte frames.
    // Three channels or a rate of 0 or less give 0. The largest rates would overflow a 32-bit byte
    // count if multiplied before the limit applies.
    for (const Case& c : {Case{44100, 1, 22050}, Case{44100, 2, 44100}, Case{22050, 1, 11024},
                          Case{22050, 2, 22048}, Case{11025, 2, 11024}, Case{8000, 3, 0},
                          // A header's rate is not trusted with the memory: chunks stop growing.
                          Case{192000, 2, 192000}, Case{2147483647, 1, 192000}, Case{2147483647, 2, 192000},
                          Case{-8000, 1, 0}, Case{0, 2, 0}})
        EXPECT_EQ(AudioOGGLoader::chunkSizeFor(c.rate, c.channels), c.chunk) << c.rate << " " << c.channels;
}

TEST(AudioOGGLoaderTest, StreamsChunkByChunkAndRewinds)
{
    SoundFolder folder;
    folder.write("music.ogg", makeOgg(1, 22050, 30000));
    // The device is created before the streaming loaders and deleted after the inner scopes have
    // destroyed them.
    AudioManager::createDevice(AudioManager::KIND_NULL);
    {
        AudioOGGLoader loader("music.ogg");
        ASSERT_TRUE(loader.getBuffer());
        EXPECT_EQ(loader.getChunkSize(), 11024);
        EXPECT_EQ(loader.getTotalSamples(), 30000);
        IStreamedData* stream = loader.getDesc().stream;
        ASSERT_TRUE(stream);
        std::vector<unsigned char> chunk(11024);
        int total = 0;
        int n = 0;
        std::vector<unsigned char> first;
        // The 60000 bytes come as five chunks of 11024 and a last one of 4880; the next read
        // returns 0 and ends the loop.
        while ((n = stream->readChunk(11024, chunk.data())) > 0) {
            if (first.empty())
                first = chunk;
            total += n;
        }
        EXPECT_EQ(total, 60000);
        EXPECT_EQ(stream->rewind(), 0);
        // After the rewind the first chunk must decode to the same bytes, so no decoder state from
        // the end of the stream may leak into it.
        EXPECT_EQ(stream->readChunk(11024, chunk.data()), 11024);
        EXPECT_EQ(chunk, first);
    }
    {
        AudioOGGLoader missing("none.ogg");
        EXPECT_EQ(missing.getBuffer(), nullptr);
    }
    AudioManager::deleteDevice();
}

// The Ogg with its identification header claiming another sample rate, the
// page's checksum made right again so the decoder believes it.
std::string withClaimedRate(std::string ogg, uint32_t rate)
{
    size_t at = ogg.find("\x01vorbis");
    if (at == std::string::npos)
        return ogg;
    // The rate follows the 7-byte packet mark, a 4-byte version and a 1-byte channel count, hence
    // offset 12, low byte first.
    for (int i = 0; i < 4; ++i)
        ogg[at + 12 + i] = static_cast<char>((rate >> (8 * i)) & 0xff);
    // Byte 26 counts the page's segments and the table after it holds their sizes. Their sum plus
    // the header gives the length the checksum covers.
    size_t segments = static_cast<unsigned char>(ogg[26]);
    size_t length = 27 + segments;
    for (size_t i = 0; i < segments; ++i)
        length += static_cast<unsigned char>(ogg[27 + i]);
    // The checksum is computed with its own four bytes at zero, so the old value has to go first.
    for (int i = 22; i < 26; ++i)
        ogg[i] = 0;
    // Ogg's CRC starts at 0, takes the high bit first and has no final inversion, so the common
    // reflected CRC-32 would not match.
    uint32_t crc = 0;
    for (size_t i = 0; i < length; ++i) {
        crc ^= static_cast<uint32_t>(static_cast<unsigned char>(ogg[i])) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 0x80000000u ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }
    for (int i = 0; i < 4; ++i)
        ogg[22 + i] = static_cast<char>((crc >> (8 * i)) & 0xff);
    return ogg;
}

TEST(AudioOGGLoaderTest, ClaimedHugeRateKeepsTheChunkBounded)
{
    SoundFolder folder;
    AudioManager::createDevice(AudioManager::KIND_NULL);
    for (int channels : {1, 2}) {
        folder.write("liar.ogg", withClaimedRate(makeOgg(channels, 11025, 3000), 2147483647u));
        AudioOGGLoader loader("liar.ogg");
        ASSERT_TRUE(loader.getBuffer()) << channels;
        EXPECT_EQ(loader.getDesc().frequency, 2147483647);
        EXPECT_EQ(loader.getChunkSize(), AudioOGGLoader::MAX_CHUNK_SIZE) << channels;
        std::vector<unsigned char> chunk(static_cast<size_t>(loader.getChunkSize()));
        // All 3000 frames fit in one bounded chunk, so a single read returns 6000 bytes for mono
        // and 12000 for stereo.
        EXPECT_EQ(loader.getDesc().stream->readChunk(loader.getChunkSize(), chunk.data()), 3000 * channels * 2);
    }
    AudioManager::deleteDevice();
}

}  // namespace
