// soundgen OUTPUT.ogg [seconds] [ambient|engine]: writes the demo's ambient
// loop (22050 Hz stereo Ogg Vorbis, about 8 seconds unless given) or the
// demo car's engine loop (mono). The length is a whole
// number of the chunks a stream of that format is read in, so the streamed
// loop ends exactly on a chunk and restarts with no silent tail.
#include "OggVorbisWriter.h"
#include "SoundSynth.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: soundgen OUTPUT.ogg [seconds] [ambient|engine]\n");
        return 2;
    }
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 8;
    if (seconds < 1 || seconds > 600) {
        std::fprintf(stderr, "soundgen: seconds must be 1 to 600\n");
        return 2;
    }
    const std::string kind = argc > 3 ? argv[3] : "ambient";
    if (kind != "ambient" && kind != "engine") {
        std::fprintf(stderr, "soundgen: the sound is ambient or engine, not %s\n", kind.c_str());
        return 2;
    }
    const bool mono = kind == "engine";
    const int rate = 22050;
    // A stream's chunk: a quarter second of whole 16-bit frames.
    const int chunkFrames = (rate - rate % 4) / 4;
    const int frames = (seconds * rate + chunkFrames / 2) / chunkFrames * chunkFrames;
    const std::string bytes = OggVorbisWriter::encode(
        mono ? SoundSynth::engine(rate, frames) : SoundSynth::ambient(rate, frames), rate, 0.3f);
    if (bytes.empty() || !OggVorbisWriter::writeFile(argv[1], bytes)) {
        std::fprintf(stderr, "soundgen: could not write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
