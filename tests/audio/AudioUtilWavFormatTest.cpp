// WAV format tags: PCM in the plain and the extensible header, mu-law and
// A-law expanded to 16-bit PCM, and every other encoding refused with a log
// line that names it.
#include "support/AudioTestSupport.h"
#include "support/RecordingLogSink.h"

#include "audio/AudioUtil.h"

#include <gtest/gtest.h>

#include <memory>

using namespace audiotest;

namespace {

// A format chunk body with any tag; extensible adds the 22 bytes of the
// extension with subTag as the sub-format GUID's code.
std::string formatBody(uint16_t tag, int channels, int bits, int rate, bool extensible = false,
                       uint16_t subTag = 0)
{
    std::string body;
    // With extensible set the tag argument is ignored and the real code goes into subTag, which is
    // why those cases pass 0.
    appendLE(body, extensible ? 0xFFFE : tag, 2);
    appendLE(body, static_cast<uint32_t>(channels), 2);
    appendLE(body, static_cast<uint32_t>(rate), 4);
    appendLE(body, static_cast<uint32_t>(rate * channels * bits / 8), 4);
    // The division drops fractions: one channel of 4 bits gives a block size of 0. Such headers
    // appear only in cases that must be refused.
    appendLE(body, static_cast<uint32_t>(channels * bits / 8), 2);
    appendLE(body, static_cast<uint32_t>(bits), 2);
    if (extensible) {
        // The 22 bytes are the valid bits (2), the speaker mask (4) and the sub-format GUID (16),
        // whose first two bytes carry the code.
        appendLE(body, 22, 2);
        appendLE(body, static_cast<uint32_t>(bits), 2);
        // The mask names front centre for one channel and front left plus front right otherwise.
        appendLE(body, channels == 1 ? 0x4 : 0x3, 4);
        appendLE(body, subTag, 2);
        // The length is given because the text starts with a zero byte; without it the string
        // would be empty.
        body += std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    }
    return body;
}

// Splits each value into low and high byte, the order of WAV data. Masking keeps the two's
// complement bits, so -32124 becomes 84 82.
std::vector<unsigned char> bytesOf(const std::vector<int>& samples16)
{
    std::vector<unsigned char> out;
    for (int s : samples16) {
        out.push_back(static_cast<unsigned char>(s & 0xFF));
        out.push_back(static_cast<unsigned char>((s >> 8) & 0xFF));
    }
    return out;
}

// The result of one read. The samples live in bytes, since desc.data is null by the time a test
// sees it.
struct Read {
    bool ok = false;
    AudioBufferDesc desc;
    std::vector<unsigned char> bytes;
};

// Writes the file, reads it and copies the samples out, so callers own no raw array.
Read readFile(const SoundFolder& folder, const std::string& name, const std::string& bytes)
{
    folder.write(name, bytes);
    Read read;
    read.ok = AudioUtil::readWav(name, read.desc);
    if (read.ok && read.desc.data)
        read.bytes.assign(read.desc.data, read.desc.data + read.desc.size);
    // Runs after a refusal too, where deleting a null pointer does nothing. Clearing the pointer
    // keeps the returned copy from holding a freed address.
    delete[] read.desc.data;
    read.desc.data = nullptr;
    return read;
}

TEST(AudioUtilWavFormatTest, CompandedAndExtensibleFilesDecodeToPcm)
{
    const std::string muCodes("\x00\x7F\x80\xFF", 4);
    const std::string aCodes("\x55\xD5\x2A\xAA", 4);
    // Mu-law codes are stored inverted: 00 becomes FF, segment 7 and step 15, so ((2 x 15 + 33) x
    // 128 - 33) x 4 = 32124, negative by its sign bit. Codes 7F and FF are its two zeros.
    const std::vector<int> muSamples = {-32124, 0, 32124, 0};
    // A-law codes are toggled with 55: 55 becomes 0, the smallest step, -8. 2A becomes 7F, segment
    // 7 and step 15, so (2 x 15 + 33) x 64 x 8 = 32256, negative because the top bit is clear.
    // A-law has no zero.
    const std::vector<int> aSamples = {-8, 8, -32256, 32256};
    const std::string pcm = pcmBytes(16, {1000, -1000, 32767, -32768});
    // The companded rows hold 8-bit codes yet expect a 16-bit kind, so their output is twice the
    // input size. Stereo rows use the same codes as mono ones, because expansion works per sample
    // and keeps the interleaving.
    const struct {
        const char* name;
        std::string fmt;
        std::string data;
        int kind;
        std::vector<unsigned char> expected;
    } cases[] = {
        {"mu-law mono", formatBody(7, 1, 8, 8000), muCodes, AudioBufferDesc::KIND_MONO16, bytesOf(muSamples)},
        {"mu-law stereo", formatBody(7, 2, 8, 8000), muCodes, AudioBufferDesc::KIND_STEREO16, bytesOf(muSamples)},
        {"A-law mono", formatBody(6, 1, 8, 8000), aCodes, AudioBufferDesc::KIND_MONO16, bytesOf(aSamples)},
        {"extensible 16-bit PCM stereo", formatBody(0, 2, 16, 8000, true, 1), pcm, AudioBufferDesc::KIND_STEREO16,
         std::vector<unsigned char>(pcm.begin(), pcm.end())},
        {"extensible 8-bit PCM mono", formatBody(0, 1, 8, 8000, true, 1), "\x01\x80\xFF",
         AudioBufferDesc::KIND_MONO8, {0x01, 0x80, 0xFF}},
        {"extensible mu-law", formatBody(0, 1, 8, 8000, true, 7), muCodes, AudioBufferDesc::KIND_MONO16,
         bytesOf(muSamples)},
        // A 16-bit file whose data ends in half a sample: whole frames only.
        {"odd 16-bit data", formatBody(1, 1, 16, 8000), pcm.substr(0, 5), AudioBufferDesc::KIND_MONO16,
         std::vector<unsigned char>(pcm.begin(), pcm.begin() + 4)},
    };
    SoundFolder folder;
    for (const auto& c : cases) {
        const Read read = readFile(folder, "c.wav", riff(chunk("fmt ", c.fmt) + chunk("data", c.data)));
        ASSERT_TRUE(read.ok) << c.name;
        EXPECT_EQ(c.kind, read.desc.kind) << c.name;
        EXPECT_EQ(8000, read.desc.frequency) << c.name;
        EXPECT_EQ(c.expected, read.bytes) << c.name;
        EXPECT_EQ(static_cast<int>(c.expected.size()), read.desc.size) << c.name;
    }
}

TEST(AudioUtilWavFormatTest, OtherEncodingsAreRefusedWithTheirTagNamed)
{
    // Each line is a fragment of the expected message. The 16-bit float row has a depth that PCM
    // could play, so the tag must be checked before the depth. The mu-law, 24-bit and six-channel
    // rows have a known tag and must be refused for their depth or channel count instead.
    const struct {
        const char* name;
        std::string fmt;
        const char* line;
    } cases[] = {
        {"float", formatBody(3, 1, 32, 44100), "format tag 0x0003 (IEEE float); only PCM, A-law and mu-law are read"},
        {"16-bit float tag", formatBody(3, 1, 16, 44100), "format tag 0x0003 (IEEE float)"},
        {"ADPCM", formatBody(2, 1, 4, 22050), "format tag 0x0002 (Microsoft ADPCM)"},
        {"IMA ADPCM", formatBody(0x11, 2, 4, 22050), "format tag 0x0011 (IMA ADPCM)"},
        {"MP3", formatBody(0x55, 2, 0, 44100), "format tag 0x0055 (MPEG layer 3)"},
        {"unknown", formatBody(0x1234, 1, 8, 8000), "format tag 0x1234; only"},
        {"tag 0", formatBody(0, 1, 16, 8000), "format tag 0x0000; only"},
        {"extensible float", formatBody(0, 2, 32, 48000, true, 3),
         "sub-format 0x0003 (IEEE float) of the extensible format"},
        {"16-bit mu-law", formatBody(7, 1, 16, 8000), "holds 1 channel of 16-bit mu-law"},
        {"24-bit PCM", formatBody(1, 2, 24, 48000), "holds 2 channels of 24-bit PCM"},
        {"six channels", formatBody(1, 6, 16, 48000), "holds 6 channels of 16-bit PCM"},
    };
    SoundFolder folder;
    for (const auto& c : cases) {
        // All rows write the same file name, so each gets its own log; a shared one could pass on
        // an earlier row's message.
        RecordingLogSink log;
        const Read read = readFile(folder, "refused.wav", riff(chunk("fmt ", c.fmt) + chunk("data", "\x01\x02\x03\x04")));
        EXPECT_FALSE(read.ok) << c.name;
        EXPECT_TRUE(log.contains("Error: WAV file 'refused.wav' ")) << c.name << ": " << log.text();
        EXPECT_TRUE(log.contains(c.line)) << c.name << ": " << log.text();
    }

    // An extensible header whose sub-format GUID is not of the known family.
    std::string strange = formatBody(0, 1, 16, 8000, true, 1);
    // Only the GUID's last byte changes, 71 to 72, while its code still says PCM. A reader that
    // checked the code alone would accept this file.
    strange[strange.size() - 1] = 0x72;
    RecordingLogSink log;
    EXPECT_FALSE(readFile(folder, "guid.wav", riff(chunk("fmt ", strange) + chunk("data", "\x01\x02"))).ok);
    EXPECT_TRUE(log.contains("Error: WAV file 'guid.wav' has an extensible format header without a known sub-format"))
        << log.text();
}

} // namespace
