// WAV reading and the stereo down-mix.
#include "support/AudioTestSupport.h"
#include "support/RecordingLogSink.h"

#include "audio/AudioUtil.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

using namespace audiotest;

namespace {

// One file layout and what loading it must give. Samples are interleaved by channel, and
// expectedBytes are as the device receives them, low byte first for 16 bits.
struct WavCase {
    int channels;
    int bits;
    bool mono;
    int expectedKind;
    std::vector<int> samples;
    std::vector<unsigned char> expectedBytes;
};

// GoogleTest finds this through the parameter's namespace, so it must stay beside WavCase; without
// it a failing case prints as raw bytes.
void PrintTo(const WavCase& c, std::ostream* os)
{
    *os << c.channels << (c.channels == 1 ? " channel of " : " channels of ") << c.bits << " bits"
        << (c.mono ? " read as mono" : "");
}

class AudioUtilWavTest : public ::testing::TestWithParam<WavCase> {};

TEST_P(AudioUtilWavTest, DecodesLayoutAndDownMixesWhenAsked)
{
    const WavCase& c = GetParam();
    SoundFolder folder;
    folder.write("s.wav", makeWav(c.channels, c.bits, 11025, c.samples));
    RecordingSoundDevice device;
    std::unique_ptr<IAudioBuffer> buffer(AudioUtil::loadWav("s.wav", &device, c.mono));
    ASSERT_TRUE(buffer);
    ASSERT_EQ(device.buffers.size(), 1u);
    const RecordingSoundDevice::Buffer& b = device.buffers[0];
    EXPECT_EQ(b.kind, c.expectedKind);
    EXPECT_EQ(b.frequency, 11025);
    // The channel count must follow the down-mix, or the device would be given a mono kind with
    // two channels.
    EXPECT_EQ(b.channels, c.mono ? 1 : c.channels);
    EXPECT_EQ(b.bytes, c.expectedBytes);
    EXPECT_EQ(b.size, static_cast<int>(c.expectedBytes.size()));
}

// Kinds 0 to 3 are mono 8, stereo 8, mono 16 and stereo 16. In the mixed rows (255, 0) gives 127,
// the half dropped, and (1000, 3000) gives 2000, bytes D0 07. The pair of -32768 sums to -65536,
// so the sum needs more than 16 bits before it is halved.
INSTANTIATE_TEST_SUITE_P(
    Layouts, AudioUtilWavTest,
    ::testing::Values(
        WavCase{1, 8, false, 0, {0, 128, 255}, {0, 128, 255}},
        WavCase{2, 8, false, 1, {10, 20, 255, 0}, {10, 20, 255, 0}},
        WavCase{1, 16, false, 2, {-2, 300}, {0xFE, 0xFF, 0x2C, 0x01}},
        WavCase{2, 16, false, 3, {-3, 0}, {0xFD, 0xFF, 0x00, 0x00}},
        // Mono files stay as they are; stereo frames become their mean.
        WavCase{1, 16, true, 2, {-2, 300}, {0xFE, 0xFF, 0x2C, 0x01}},
        WavCase{2, 8, true, 0, {10, 20, 255, 0}, {15, 127}},
        WavCase{2, 16, true, 2, {-3, 0, 1000, 3000, -32768, -32768}, {0xFF, 0xFF, 0xD0, 0x07, 0x00, 0x80}}));

TEST(AudioUtilTest, ReadsDataBeforeFormatAndSkipsOddChunksWithTheirPad)
{
    SoundFolder folder;
    // The samples come before the format that explains them, so the reader cannot interpret them
    // on sight.
    const std::string data = chunk("data", pcmBytes(16, {7, -7}));
    // The chunk declares 3 bytes but takes 4. A reader that skipped only 3 would look for the next
    // chunk id one byte early.
    const std::string odd = chunk("LIST", "abc");  // three bytes and a pad byte
    folder.write("order.wav", riff(odd + data + chunk("fmt ", fmtBody(1, 16, 8000))));
    RecordingSoundDevice device;
    std::unique_ptr<IAudioBuffer> buffer(AudioUtil::loadWav("order.wav", &device, false));
    ASSERT_TRUE(buffer);
    ASSERT_EQ(device.buffers.size(), 1u);
    EXPECT_EQ(device.buffers[0].kind, AudioBufferDesc::KIND_MONO16);
    EXPECT_EQ(device.buffers[0].frequency, 8000);
    EXPECT_EQ(device.buffers[0].bytes, (std::vector<unsigned char>{7, 0, 0xF9, 0xFF}));
}

TEST(AudioUtilTest, RefusesFilesThatAreNotPlayablePcm)
{
    SoundFolder folder;
    // Six bytes are two whole 24-bit frames, so the depth is the reason for the refusal and not a
    // short chunk.
    const std::string fmt24 = riff(chunk("fmt ", fmtBody(1, 24, 8000)) + chunk("data", std::string(6, '\0')));
    const std::string noFmt = riff(chunk("data", std::string(4, '\0')));
    std::string notWave = makeWav(1, 8, 8000, {1});
    // Bytes 8 to 11 hold the RIFF form type; the chunks after it remain a valid WAV, so only this
    // field can cause the refusal.
    notWave.replace(8, 4, "AVI ");
    const std::pair<const char*, std::string> files[] = {
        {"deep.wav", fmt24}, {"nofmt.wav", noFmt}, {"avi.wav", notWave}};
    RecordingSoundDevice device;
    for (const auto& file : files) {
        folder.write(file.first, file.second);
        EXPECT_EQ(AudioUtil::loadWav(file.first, &device, false), nullptr) << file.first;
    }
    EXPECT_EQ(AudioUtil::loadWav("missing.wav", &device, false), nullptr);
    // No refused file may have reached the device, not even as an empty buffer.
    EXPECT_TRUE(device.buffers.empty());
}

// What sox or ffmpeg write to a pipe (a data size of 0xFFFFFFFF) and every
// cut recording: the whole frames that are there play, and the log says the
// file is shorter than its header.
TEST(AudioUtilTest, ACutFilePlaysTheWholeFramesItHolds)
{
    struct Case {
        const char* name;
        int channels;
        size_t cutBytes;    // taken off the end of a whole file of 4 frames
        uint32_t declared;  // the data size written, 0 for the true one
        int frames;         // whole frames left
    };
    // Stereo frames take 4 bytes: 16 - 3 = 13 bytes hold three frames and one stray byte, while 16
    // - 4 = 12 hold exactly three. Mono with one byte gone has 7, again three frames. A file with
    // no samples left still reads successfully, with size 0.
    const Case cases[] = {
        {"pipe.wav", 2, 0, 0xFFFFFFFFu, 4},
        {"cut3.wav", 2, 3, 0, 3},
        {"cut1.wav", 1, 1, 0, 3},
        {"cut4.wav", 2, 4, 0, 3},
        {"empty.wav", 1, 8, 0, 0},
    };
    SoundFolder folder;
    for (const Case& c : cases) {
        std::vector<int> samples;
        // The samples rise by 1000 each, so a shifted or swapped one shows up in the comparison.
        for (int i = 0; i < 4 * c.channels; ++i)
            samples.push_back(1000 * (i + 1));
        std::string bytes = makeWav(c.channels, 16, 8000, samples);
        if (c.declared != 0) {
            std::string size;
            appendLE(size, c.declared, 4);
            // The size field is the 4 bytes just before the samples. It is found by counting back
            // from the end, so this must happen before the file is cut.
            bytes.replace(bytes.size() - samples.size() * 2 - 4, 4, size);
        }
        bytes.resize(bytes.size() - c.cutBytes);
        folder.write(c.name, bytes);
        RecordingLogSink log;
        AudioBufferDesc desc;
        ASSERT_TRUE(AudioUtil::readWav(c.name, desc)) << c.name;
        // readWav hands the array to the caller; the owner taken here frees it even when a later
        // check fails.
        std::unique_ptr<unsigned char[]> owned(desc.data);
        EXPECT_EQ(desc.size, c.frames * c.channels * 2) << c.name;
        for (int i = 0; i < desc.size / 2; ++i)
            EXPECT_EQ(int16_t(desc.data[2 * i] | (desc.data[2 * i + 1] << 8)), 1000 * (i + 1)) << c.name;
        // The warning is expected in every row, also where all four frames are present and only
        // the declared size is too large.
        EXPECT_TRUE(log.contains(std::string("WAV file '") + c.name + "' is shorter than its header says"))
            << log.text();
    }
}

TEST(AudioUtilTest, DownMixRoundsTowardZeroAndLeavesMonoAlone)
{
    // The mix is written over the start of the input array, which the checks read back. This array
    // is on the stack, so the down-mix must not free or replace it.
    unsigned char stereo16[] = {0xFD, 0xFF, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00};  // (-3, 0), (3, 0)
    AudioBufferDesc desc;
    desc.kind = AudioBufferDesc::KIND_STEREO16;
    desc.channels = 2;
    desc.data = stereo16;
    desc.size = sizeof stereo16;
    AudioUtil::downmixToMono(desc);
    EXPECT_EQ(desc.kind, AudioBufferDesc::KIND_MONO16);
    EXPECT_EQ(desc.size, 4);
    EXPECT_EQ(desc.channels, 1);
    // -3 / 2 truncates to -1, where an arithmetic shift right would give -2; the second frame, 3 /
    // 2, gives 1 either way.
    EXPECT_EQ(static_cast<int16_t>(stereo16[0] | (stereo16[1] << 8)), -1);
    EXPECT_EQ(static_cast<int16_t>(stereo16[2] | (stereo16[3] << 8)), 1);

    unsigned char mono8[] = {255, 0};
    // A new description drops the stereo kind and channel count, so the second half does not
    // depend on what the first left behind.
    desc = AudioBufferDesc();
    desc.kind = AudioBufferDesc::KIND_MONO8;
    desc.data = mono8;
    desc.size = 2;
    AudioUtil::downmixToMono(desc);
    EXPECT_EQ(desc.size, 2);
    EXPECT_EQ(mono8[0], 255);
    EXPECT_EQ(mono8[1], 0);
}

}  // namespace
