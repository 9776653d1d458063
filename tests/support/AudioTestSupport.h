// Helpers of the audio tests: sounds written in the test (WAV bytes by
// hand, Ogg Vorbis through libvorbisenc), a device that records what the
// decoders hand it, a folder the file system reads from, and a reader of
// the float or 16-bit WAV files OpenAL's wave back end writes.
#pragma once

#include "audio/AudioBufferDesc.h"
#include "audio/IAudioBuffer.h"
#include "audio/IAudioSource.h"
#include "audio/NullAudioDevice.h"
#include "base/io/FileSystem.h"
#include "base/io/NativeFileLoader.h"
#include "support/TempDir.h"

#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace audiotest {

// Builds sound files in memory, records what reaches an audio device and reads captured output
// back. The WAV side is layered: appendLE writes little-endian numbers, low byte first, chunk and
// riff wrap them, and makeWav joins the parts, while makeOgg drives the Vorbis encoder.
// SoundFolder puts such bytes where the file system finds them. RecordingSoundDevice keeps copies
// of buffers and listener calls and otherwise acts as the null device. For real output,
// readCapturedChannel turns a WAV back into floats and peakOf gives their loudest value.
inline void appendLE(std::string& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The id must have four characters. The size field holds the unpadded length, and an odd body gets
// one extra zero byte: a body of 3 bytes is written with size 3 and takes 12 bytes in all.
inline std::string chunk(const char* id, const std::string& body)
{
    std::string out(id, 4);
    appendLE(out, static_cast<uint32_t>(body.size()), 4);
    out += body;
    if (body.size() % 2)
        out.push_back('\0');
    return out;
}

inline std::string fmtBody(int channels, int bits, int rate)
{
    std::string body;
    appendLE(body, 1, 2);  // PCM
    appendLE(body, static_cast<uint32_t>(channels), 2);
    appendLE(body, static_cast<uint32_t>(rate), 4);
    // Bytes per second, then bytes per frame: 16-bit stereo at 44100 Hz gives 176400 and 4.
    appendLE(body, static_cast<uint32_t>(rate * channels * bits / 8), 4);
    appendLE(body, static_cast<uint32_t>(channels * bits / 8), 2);
    appendLE(body, static_cast<uint32_t>(bits), 2);
    return body;
}

// Samples are stored as given: bytes for 8 bits, signed 16-bit values for
// 16 bits, frames interleaved.
inline std::string pcmBytes(int bits, const std::vector<int>& samples)
{
    // The cast keeps the two's complement bits, so -2 is stored as FE FF at 16 bits. Values too
    // large for the width lose their high bytes.
    std::string out;
    for (int s : samples)
        appendLE(out, static_cast<uint32_t>(s), bits / 8);
    return out;
}

// The size counts the word WAVE and the chunks, but not the eight bytes before it.
inline std::string riff(const std::string& chunks)
{
    std::string out = "RIFF";
    appendLE(out, static_cast<uint32_t>(4 + chunks.size()), 4);
    return out + "WAVE" + chunks;
}

// The number of samples should be a multiple of the channels. Two 16-bit stereo frames are four
// samples, or 8 data bytes, and make a file of 52 bytes.
inline std::string makeWav(int channels, int bits, int rate, const std::vector<int>& samples)
{
    return riff(chunk("fmt ", fmtBody(channels, bits, rate)) + chunk("data", pcmBytes(bits, samples)));
}

// A tone of the frequency, 16-bit mono, the amplitude a fraction of full scale.
inline std::vector<int> tone16(int rate, int frames, float hz, float amplitude)
{
    // Starts at 0 and rounds to the nearest step; an amplitude of 0.5 peaks at 16384. Keep the
    // amplitude within 1 so that the values fit 16 bits.
    std::vector<int> samples(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        samples[static_cast<size_t>(i)] =
            static_cast<int>(std::lround(32767.0 * amplitude * std::sin(2.0 * M_PI * hz * i / rate)));
    return samples;
}

// Ogg Vorbis of a tone in every channel (frames per channel).
inline std::string makeOgg(int channels, int rate, int frames, float hz = 440.0f, float amplitude = 0.5f)
{
    vorbis_info info;
    vorbis_info_init(&info);
    // The encoder refuses rates or channel counts it has no mode for. The caller then gets an
    // empty string, and only the info needs clearing.
    if (vorbis_encode_init_vbr(&info, channels, rate, 0.4f) != 0) {
        vorbis_info_clear(&info);
        return std::string();
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 1234);
    ogg_packet header, headerComment, headerCode;
    vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
    // Vorbis needs its three headers in this order, ahead of any audio.
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &headerComment);
    ogg_stream_packetin(&stream, &headerCode);
    std::string out;
    ogg_page page;
    auto appendPage = [&out, &page]() {
        out.append(reinterpret_cast<const char*>(page.header), static_cast<size_t>(page.header_len));
        out.append(reinterpret_cast<const char*>(page.body), static_cast<size_t>(page.body_len));
    };
    // Flushing forces the headers out even though their page is not full, so that the audio starts
    // on a fresh page as the format demands.
    while (ogg_stream_flush(&stream, &page))
        appendPage();
    // Takes blocks from the encoder until it wants more samples. Pages are written here only once
    // they are full; the rest waits in the stream.
    auto drain = [&]() {
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page))
                    appendPage();
            }
        }
    };
    // Feeds at most 1024 frames at a time: 2500 frames go in as 1024, 1024 and 452. The sine uses
    // done + i, so its phase runs on across the pieces.
    for (int done = 0; done < frames;) {
        const int n = std::min(1024, frames - done);
        float** buffer = vorbis_analysis_buffer(&dsp, n);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                buffer[c][i] = amplitude * static_cast<float>(std::sin(2.0 * M_PI * hz * (done + i) / rate));
        vorbis_analysis_wrote(&dsp, n);
        drain();
        done += n;
    }
    // A count of zero tells the encoder that the input has ended. It then releases its last
    // blocks, which is why drain must run again, and the flush below writes the partly filled last
    // page.
    vorbis_analysis_wrote(&dsp, 0);
    drain();
    while (ogg_stream_flush(&stream, &page))
        appendPage();
    // Cleared in the reverse order of setup: the block depends on the dsp state, and that on the
    // info. Pages and packets point into memory held by these structures and are not freed
    // separately.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

// A temporary folder that the file system reads relative names from.
class SoundFolder {
public:
    SoundFolder() { FileSystem::getInstance().addLoader(new NativeFileLoader(dir_.path(), 10)); }
    // Removes all loaders of the shared file system, not just the one added above, so two of these
    // folders should not be alive together. It runs before dir_ is destroyed.
    ~SoundFolder() { FileSystem::getInstance().removeAllLoaders(); }
    void write(const std::string& name, const std::string& bytes) const { dir_.writeFile(name, bytes); }
    std::string path(const std::string& name) const { return dir_.file(name); }

private:
    TempDir dir_;
};

// The silent device that also keeps a copy of every buffer description it
// is given and the listener calls in order, and reports fixed counters.
class RecordingSoundDevice : public NullAudioDevice {
public:
    struct Buffer {
        int kind;
        int frequency;
        int channels;
        int size;
        std::vector<unsigned char> bytes;
        bool streamed;
    };
    std::vector<Buffer> buffers;
    std::vector<std::string> calls;
    // The arguments of all listener calls in one flat list: position and velocity add 3 values,
    // orientation 6, gain 1. updateStreams adds a call but no value, so find an offset by walking
    // through calls.
    std::vector<float> values;

    IAudioBuffer* createBuffer(const AudioBufferDesc* desc) override
    {
        // The values follow the field order of Buffer. The stream is kept only as a flag; bytes
        // stays empty when the description has no data.
        Buffer b{desc->kind, desc->frequency, desc->channels, desc->size, {}, desc->stream != nullptr};
        if (desc->data && desc->size > 0)
            b.bytes.assign(desc->data, desc->data + desc->size);
        buffers.push_back(b);
        return NullAudioDevice::createBuffer(desc);
    }
    void setListenerPosition(const float* v) override { record("position", v, 3); }
    void setListenerVelocity(const float* v) override { record("velocity", v, 3); }
    void setListenerOrientation(const float* v) override { record("orientation", v, 6); }
    // Each count in use differs from its maximum, so a mix-up of the two shows. The memory figures
    // are 1 MiB and 3 MiB.
    int getNumSources() const override { return 3; }
    int getMaxNumSources() const override { return 7; }
    int getNumStaticBuffers() const override { return 2; }
    int getMaxNumStaticBuffers() const override { return 5; }
    int getNumStreamedBuffers() const override { return 1; }
    int getMaxNumStreamedBuffers() const override { return 4; }
    int getNumEffectSlots() const override { return 4; }
    int getBufferMemory() const override { return 1048576; }
    int getMaxBufferMemory() const override { return 3145728; }
    void setListenerGain(float gain) override { record("gain", &gain, 1); }
    void updateStreams() override { calls.push_back("updateStreams"); }

private:
    void record(const char* name, const float* v, int n)
    {
        calls.push_back(name);
        values.insert(values.end(), v, v + n);
    }
};

// The samples of channel 0 of a WAV file the wave back end wrote (32-bit
// float or 16-bit integer), scaled to [-1, 1]; empty when unreadable.
inline std::vector<float> readCapturedChannel(const std::string& bytes, int* channelsOut = nullptr)
{
    std::vector<float> out;
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0)
        return out;
    // Going through unsigned char prevents sign extension; otherwise a byte of 0x80 could set all
    // the higher bits too.
    auto le = [&bytes](size_t at, int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i)
            v |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)])) << (8 * i);
        return v;
    };
    int channels = 0;
    int bits = 0;
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const std::string id = bytes.substr(at, 4);
        uint32_t size = le(at + 4, 4);
        const size_t body = at + 8;
        if (id == "fmt ") {
            channels = static_cast<int>(le(body + 2, 2));
            // The sample width sits after 14 bytes of other fields. The format tag is not looked
            // at: 32 bits are taken as float and 16 bits as integer.
            bits = static_cast<int>(le(body + 14, 2));
        } else if (id == "data" && channels > 0) {
            // The back end may leave the size unset while it still writes.
            if (size == 0 || body + size > bytes.size())
                size = static_cast<uint32_t>(bytes.size() - body);
            const size_t frame = static_cast<size_t>(channels * bits / 8);
            // Steps by whole frames and reads the first sample of each, which is channel 0: 4
            // bytes at a time for 16-bit stereo. An incomplete frame at the end is dropped.
            for (size_t p = body; p + frame <= body + size; p += frame) {
                if (bits == 32) {
                    uint32_t raw = le(p, 4);
                    float f;
                    // Copies the bit pattern into the float; a plain conversion would turn the raw
                    // integer into a number.
                    std::memcpy(&f, &raw, 4);
                    out.push_back(f);
                } else if (bits == 16) {
                    // The cast restores the sign: 0x8000 becomes -32768 and so -1.0.
                    out.push_back(static_cast<int16_t>(le(p, 2)) / 32768.0f);
                }
            }
            break;
        }
        // An odd chunk is followed by a pad byte that its size leaves out.
        at = body + size + (size & 1);
    }
    // Reports 0 when no format chunk was found. If the header check at the top fails, the caller's
    // variable is left as it was.
    if (channelsOut)
        *channelsOut = channels;
    return out;
}

// Troughs count like crests, so -0.8 gives 0.8; an empty list gives 0.
inline float peakOf(const std::vector<float>& samples)
{
    float peak = 0.0f;
    for (float s : samples)
        peak = std::max(peak, std::fabs(s));
    return peak;
}

}  // namespace audiotest
