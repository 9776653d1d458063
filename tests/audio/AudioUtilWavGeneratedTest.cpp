// Generated WAV files of every common layout: 8- and 16-bit PCM, mono and
// stereo, common and odd rates, the plain header (16 or 18 bytes) or the
// extensible one, extra chunks of any size before, between and after the
// format and data chunks, the data chunk first or last, and mu-law and
// A-law; a last frame cut short, and a data chunk that declares more bytes
// than the file holds (as writers to a pipe leave it); format tags and depths
// the engine does not read. Oracle: the whole frames the generator wrote
// (G.711 codes expanded by the standard's segment-and-step definition, the
// down-mix as the mean of each frame's two samples, truncated), or a refusal
// naming the tag or depth.
#include "support/AudioTestSupport.h"

#include "audio/AudioUtil.h"
#include "support/RecordingLogSink.h"

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace audiotest;

namespace {

enum Encoding { PCM = 1, ALAW = 6, MULAW = 7 };

struct Layout {
    int encoding;
    int channels;
    int bits;
    int rate;
    bool extensible;
    bool cbSizeField;  // a plain header of 18 bytes
    bool dataFirst;
    std::vector<std::pair<std::string, std::string>> extraChunks;  // id, body
    std::vector<int> extraPlaces;                                // 0 before, 1 between, 2 after
    std::vector<int> samples;  // bytes for 8-bit PCM and G.711, signed values for 16-bit PCM
    // Bytes of a frame cut short after the whole ones (fewer than a frame).
    std::string partialFrame;
    // The data chunk comes last and declares this many bytes more than the
    // file holds; 0 for a chunk whose size is right. -1 is the size field
    // 0xFFFFFFFF of a stream whose length was not known.
    int64_t missingBytes = 0;
};

std::string formatChunk(const Layout& l)
{
    std::string body;
    appendLE(body, l.extensible ? 0xFFFE : static_cast<uint32_t>(l.encoding), 2);
    appendLE(body, static_cast<uint32_t>(l.channels), 2);
    appendLE(body, static_cast<uint32_t>(l.rate), 4);
    appendLE(body, static_cast<uint32_t>(l.rate * l.channels * l.bits / 8), 4);
    appendLE(body, static_cast<uint32_t>(l.channels * l.bits / 8), 2);
    appendLE(body, static_cast<uint32_t>(l.bits), 2);
    if (l.extensible) {
        appendLE(body, 22, 2);
        appendLE(body, static_cast<uint32_t>(l.bits), 2);
        appendLE(body, l.channels == 1 ? 0x4 : 0x3, 4);
        appendLE(body, static_cast<uint32_t>(l.encoding), 2);
        body += std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    } else if (l.cbSizeField) {
        appendLE(body, 0, 2);
    }
    return chunk("fmt ", body);
}

std::string wavBytes(const Layout& l)
{
    std::string data;
    for (int s : l.samples)
        appendLE(data, static_cast<uint32_t>(s), l.bits / 8);
    data += l.partialFrame;
    std::string places[3];
    for (size_t i = 0; i < l.extraChunks.size(); ++i)
        places[l.extraPlaces[i]] += chunk(l.extraChunks[i].first.c_str(), l.extraChunks[i].second);
    if (l.missingBytes != 0) {
        // The file ends inside the data chunk: nothing can follow it.
        std::string cut = "data";
        appendLE(cut, l.missingBytes < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(data.size() + l.missingBytes), 4);
        return riff(places[0] + formatChunk(l) + places[1] + places[2] + cut + data);
    }
    const std::string parts[2] = {l.dataFirst ? chunk("data", data) : formatChunk(l),
                                  l.dataFirst ? formatChunk(l) : chunk("data", data)};
    return riff(places[0] + parts[0] + places[1] + parts[1] + places[2]);
}

int g711ByDefinition(int encoding, int code)
{
    if (encoding == MULAW) {
        const int inverted = ~code & 0xFF;
        const int magnitude = (((2 * (inverted & 0xF) + 33) << ((inverted >> 4) & 7)) - 33) * 4;
        return (inverted & 0x80) ? -magnitude : magnitude;
    }
    const int toggled = code ^ 0x55;
    const int segment = (toggled >> 4) & 7, step = toggled & 0xF;
    const int magnitude = (segment == 0 ? 2 * step + 1 : (2 * step + 33) << (segment - 1)) * 8;
    return (toggled & 0x80) ? magnitude : -magnitude;
}

rc::Gen<Layout> layout()
{
    return rc::gen::exec([] {
        Layout l;
        l.encoding = *rc::gen::element<int>(PCM, PCM, ALAW, MULAW);
        l.channels = *rc::gen::inRange(1, 3);
        l.bits = l.encoding == PCM ? *rc::gen::element(8, 16) : 8;
        l.rate = *rc::gen::oneOf(rc::gen::element(8000, 11025, 22050, 44100, 48000, 96000),
                                 rc::gen::inRange(1, 192001));
        l.extensible = *rc::gen::arbitrary<bool>();
        l.cbSizeField = *rc::gen::arbitrary<bool>();
        l.dataFirst = *rc::gen::arbitrary<bool>();
        const int extras = *rc::gen::inRange(0, 4);
        for (int i = 0; i < extras; ++i) {
            const std::string id = *rc::gen::element<std::string>("LIST", "fact", "JUNK", "cue ", "bext", "smpl");
            const int size = *rc::gen::inRange(0, 41);  // odd sizes get their pad byte
            l.extraChunks.emplace_back(id, std::string(static_cast<size_t>(size), 'x'));
            l.extraPlaces.push_back(*rc::gen::inRange(0, 3));
        }
        const int frames = *rc::gen::inRange(0, 400);
        const int lo = l.bits == 16 ? -32768 : 0, hi = l.bits == 16 ? 32768 : 256;
        l.samples = *rc::gen::container<std::vector<int>>(static_cast<size_t>(frames * l.channels),
                                                          rc::gen::inRange(lo, hi));
        const int frameBytes = l.channels * l.bits / 8;
        const int partial = *rc::gen::oneOf(rc::gen::just(0), rc::gen::inRange(0, frameBytes));
        l.partialFrame = std::string(static_cast<size_t>(partial), '\x5A');
        l.missingBytes = *rc::gen::oneOf(rc::gen::just<int64_t>(0), rc::gen::just<int64_t>(-1),
                                         rc::gen::inRange<int64_t>(1, 100000));
        return l;
    });
}

} // namespace

RC_GTEST_PROP(AudioUtilWavGenerated, DecodesTheSamplesWrittenOracleGeneratorAndG711Definition, ())
{
    const Layout l = *layout();
    const bool mono = *rc::gen::arbitrary<bool>();
    SoundFolder folder;
    folder.write("g.wav", wavBytes(l));
    AudioBufferDesc desc;
    RecordingLogSink log;
    RC_ASSERT(AudioUtil::readWav("g.wav", desc));
    RC_ASSERT(log.contains("'g.wav' is shorter than its header says") == (l.missingBytes != 0));
    std::unique_ptr<unsigned char[]> owned(desc.data);
    if (mono)
        AudioUtil::downmixToMono(desc);

    // What the samples must read as, as signed 16-bit values or bytes.
    const bool wide = l.bits == 16 || l.encoding != PCM;
    std::vector<int> expected;
    for (int s : l.samples)
        expected.push_back(l.encoding == PCM ? s : g711ByDefinition(l.encoding, s));
    int channels = l.channels;
    if (mono && channels == 2) {
        std::vector<int> mixed;
        for (size_t i = 0; i + 1 < expected.size(); i += 2)
            mixed.push_back((expected[i] + expected[i + 1]) / 2);
        expected = mixed;
        channels = 1;
    }
    RC_ASSERT(desc.kind == (channels == 1 ? 0 : 1) + (wide ? 2 : 0));
    RC_ASSERT(desc.frequency == l.rate);
    RC_ASSERT(desc.channels == channels);
    RC_ASSERT(desc.size == static_cast<int>(expected.size()) * (wide ? 2 : 1));
    std::vector<int> actual;
    for (int i = 0; i < desc.size; i += wide ? 2 : 1)
        actual.push_back(wide ? static_cast<int16_t>(desc.data[i] | (desc.data[i + 1] << 8)) : desc.data[i]);
    RC_ASSERT(actual == expected);
}

// Tags and depths outside what the devices play: refused, with the file and
// what it holds named, whatever chunks surround them.
RC_GTEST_PROP(AudioUtilWavGenerated, RefusesOtherTagsAndDepthsNamingThem, ())
{
    Layout l = *layout();
    const bool otherTag = *rc::gen::arbitrary<bool>();
    if (otherTag) {
        // Any tag but the three read (and the extensible marker itself).
        l.encoding = *rc::gen::suchThat(rc::gen::inRange(0, 0x10000), [](int tag) {
            return tag != PCM && tag != ALAW && tag != MULAW && tag != 0xFFFE;
        });
    } else {
        l.encoding = *rc::gen::element<int>(PCM, ALAW, MULAW);
        l.bits = *rc::gen::suchThat(rc::gen::inRange(1, 65), [&](int bits) {
            return l.encoding == PCM ? bits != 8 && bits != 16 : bits != 8;
        });
    }
    l.samples.clear();
    l.partialFrame.clear();
    SoundFolder folder;
    folder.write("r.wav", wavBytes(l));
    AudioBufferDesc desc;
    RecordingLogSink log;
    RC_ASSERT(!AudioUtil::readWav("r.wav", desc));
    RC_ASSERT(log.contains("WAV file 'r.wav'"));
    if (otherTag) {
        char tag[8];
        std::snprintf(tag, sizeof tag, "0x%04X", static_cast<unsigned>(l.encoding));
        RC_ASSERT(log.contains(tag));
    } else {
        RC_ASSERT(log.contains(std::to_string(l.bits) + "-bit"));
    }
}
