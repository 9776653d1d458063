// A test game with sound on: game.xml enables audio, so the engine opens
// OpenAL Soft at start-up; the script plays a static sample, a looped stream
// and an audio-source node that the camera first comes near and then moves
// away from. Under the null back end the run must be clean; under the wave
// back end the mixed output is read back and each sound looked for by its
// own frequency.
#include "GameRun.h"

#include "OggVorbisWriter.h"
#include "SoundSynth.h"
#include "support/AudioTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

const char* const STARTUP = "scripts/test.lua";
const int RATE = 44100;
const float STATIC_HZ = 440.0f;
const float STREAM_HZ = 660.0f;
const float NODE_HZ = 990.0f;
// A stereo stream at 44100 Hz is read in chunks of 11025 frames; the loop
// is two chunks long exactly, the length at which a restart used to queue a
// chunk of silence. 660 Hz fits it in whole cycles, so the passes join.
const int STREAM_FRAMES = 2 * 11025;
const int STREAM_PASSES = 3;  // played with loop count 2

// The camera starts out of the node's range (30), comes within its inner
// range (1) and then moves 12 units away: the gain falls from 1 to about
// 1 / (1 + 19/29 * 11) = 0.12.
const char* const SCRIPT = R"(
local elapsed = 0
local phase = 0
local camera, static, music, node
function init()
    camera = getCamera()
    setTranslation(camera, 0, 0, 100)
    static = createSample("static")
    loadSample(static, "sounds/static.ogg", false)
    music = createStreamedSample("music")
    loadStreamedSample(music, "sounds/loop.ogg")
    node = createAudioSource("hum", "sounds/node.ogg", 30, 1, 1, 0)
    link(getRootNode(), node)
    setTranslation(node, 0, 0, -2)
    testLog(string.format("loaded %.0f %.0f %.1f", getSampleDuration(static),
        getSampleDuration(getAudioSourceSample(node)), getStreamedSampleVolume(music)))
end
local function step(ms, action)
    if elapsed >= ms then
        action()
        phase = phase + 1
    end
end
function update(frameTime)
    elapsed = elapsed + frameTime
    if phase == 0 then step(300, function() playSample(static, 1, 1, 0) end)
    elseif phase == 1 then step(1000, function() playStreamedSample(music, 2) end)
    elseif phase == 2 then step(3000, function() setTranslation(camera, 0, 0, -1) end)
    elseif phase == 3 then step(4000, function() setTranslation(camera, 0, 0, 10) end)
    elseif phase == 4 then step(5000, function() setTranslation(camera, 0, 0, 100) end)
    elseif phase == 5 then step(5300, function() testLog("done"); requestExit() end)
    end
end
)";

void writeGame(const GameRun& game)
{
    game.writeGameXml(false, true, true);
    game.writeGameFile(STARTUP, SCRIPT);
    // 0.4 s, stereo: a sound that always plays at the listener.
    game.writeGameFile("sounds/static.ogg",
                       OggVorbisWriter::encode(SoundSynth::tone(2, RATE, RATE * 2 / 5, STATIC_HZ, 0.5f), RATE));
    game.writeGameFile("sounds/loop.ogg",
                       OggVorbisWriter::encode(SoundSynth::tone(2, RATE, STREAM_FRAMES, STREAM_HZ, 0.5f), RATE));
    // Positional sounds are mixed down to mono anyway.
    game.writeGameFile("sounds/node.ogg",
                       OggVorbisWriter::encode(SoundSynth::tone(1, RATE, RATE / 2, NODE_HZ, 0.5f), RATE));
}

// The amplitude of the frequency in each 20 ms window (Goertzel over a
// Hann window).
std::vector<float> levels(const std::vector<float>& samples, float hz)
{
    const int window = RATE / 50;
    const double coefficient = 2.0 * std::cos(2.0 * M_PI * hz / RATE);
    std::vector<float> out;
    for (size_t start = 0; start + window <= samples.size(); start += window) {
        double s1 = 0.0;
        double s2 = 0.0;
        double weights = 0.0;
        for (int i = 0; i < window; ++i) {
            const double hann = 0.5 - 0.5 * std::cos(2.0 * M_PI * i / (window - 1));
            weights += hann;
            const double s0 = samples[start + i] * hann + coefficient * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
        out.push_back(static_cast<float>(2.0 * std::sqrt(std::max(power, 0.0)) / weights));
    }
    return out;
}

struct Span {
    int first = -1;
    int last = -1;
    int length() const { return first < 0 ? 0 : last - first + 1; }
};

// The first and last window at or above the threshold.
Span spanAbove(const std::vector<float>& level, float threshold)
{
    Span span;
    for (int i = 0; i < static_cast<int>(level.size()); ++i) {
        if (level[static_cast<size_t>(i)] >= threshold) {
            if (span.first < 0)
                span.first = i;
            span.last = i;
        }
    }
    return span;
}

float median(std::vector<float> values)
{
    if (values.empty())
        return 0.0f;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

std::vector<float> slice(const std::vector<float>& level, int from, int to)
{
    from = std::max(from, 0);
    to = std::min(to, static_cast<int>(level.size()));
    return from < to ? std::vector<float>(level.begin() + from, level.begin() + to) : std::vector<float>();
}

// Runs the game with OpenAL Soft's wave output into a stereo file of the
// game folder; it must end cleanly, say "Test: done" and log no AL error.
// left: the file's left channel.
void runIntoWaveFile(const GameRun& game, double timeoutSeconds, std::vector<float>& left)
{
    const std::string wave = game.gameFolder() + "mixed.wav";
    const std::string conf = game.gameFolder() + "alsoft.conf";
    game.writeGameFile("alsoft.conf", "[general]\nfrequency=44100\nchannels=stereo\n[wave]\nfile=" + wave + "\n");
    RunResult result = game.run({"-script", STARTUP}, timeoutSeconds, {"ALSOFT_DRIVERS=wave", "ALSOFT_CONF=" + conf});
    ASSERT_EQ(0, result.exitCode) << result.output;
    const std::string log = game.readLog();
    ASSERT_NE(std::string::npos, log.find("Test: done\n")) << log;
    EXPECT_EQ(std::string::npos, log.find("AL: error")) << log;
    int channels = 0;
    left = audiotest::readCapturedChannel(GameRun::readFile(wave), &channels);
    ASSERT_EQ(channels, 2);
}

float peak(const std::vector<float>& level)
{
    return level.empty() ? 0.0f : *std::max_element(level.begin(), level.end());
}

}  // namespace

TEST(AudioGameTest, AGameWithSoundOnRunsCleanlyOnOpenAL)
{
    GameRun game;
    writeGame(game);
    RunResult result = game.run({"-script", STARTUP}, GameRun::HANG_SECONDS, {"ALSOFT_DRIVERS=null"});
    ASSERT_EQ(0, result.exitCode) << result.output;
    const std::string log = game.readLog();
    EXPECT_NE(std::string::npos, log.find("Sound\n  Driver: OpenAL\n")) << log;
    EXPECT_NE(std::string::npos, log.find("  EFX extensions initialized \n")) << log;
    // The real device decodes: 400 ms and 500 ms, and the stream has a source.
    EXPECT_NE(std::string::npos, log.find("Test: loaded 400 500 1.0\n")) << log;
    EXPECT_NE(std::string::npos, log.find("Test: done\n")) << log;
    EXPECT_EQ(std::string::npos, log.find("AL: error")) << log;
    EXPECT_EQ(std::string::npos, log.find("Error")) << log;
}

TEST(AudioGameTest, TheMixedOutputHoldsEverySoundWhereTheGamePlayedIt)
{
    GameRun game;
    writeGame(game);
    // OpenAL Soft's wave back end writes what it mixes into the file its
    // configuration names.
    std::vector<float> left;
    ASSERT_NO_FATAL_FAILURE(runIntoWaveFile(game, GameRun::HANG_SECONDS, left));
    ASSERT_GT(left.size(), static_cast<size_t>(RATE * 4)) << "the output covers the run";

    // The static sample: once, for its 0.4 s.
    const std::vector<float> statics = levels(left, STATIC_HZ);
    const float staticPeak = peak(statics);
    EXPECT_GT(staticPeak, 0.2f);
    EXPECT_NEAR(spanAbove(statics, staticPeak / 2).length(), 20, 3);

    // The stream: three passes back to back, 1.5 s with no dip between them.
    const std::vector<float> stream = levels(left, STREAM_HZ);
    const float streamPeak = peak(stream);
    ASSERT_GT(streamPeak, 0.2f);
    const Span streamSpan = spanAbove(stream, streamPeak / 2);
    EXPECT_NEAR(streamSpan.length(), STREAM_PASSES * STREAM_FRAMES * 50 / RATE, 4);
    const std::vector<float> inside = slice(stream, streamSpan.first + 1, streamSpan.last);
    const float streamLevel = median(inside);
    for (size_t i = 0; i < inside.size(); ++i)
        EXPECT_GT(inside[i], 0.3f * streamLevel) << "a gap " << (streamSpan.first + 1 + i) * 20 << " ms in";

    // The node: heard while the camera is in range, louder near than far.
    // The camera spends a second near it and then a second far from it.
    const std::vector<float> node = levels(left, NODE_HZ);
    const float nodePeak = peak(node);
    const Span nearSpan = spanAbove(node, nodePeak / 2);
    // A second of script time; a slow frame stretches it (frame times are
    // clamped), the 100 ms audio and audible-walk steps blur its edges.
    EXPECT_GE(nearSpan.length(), 35) << "a second near the node";
    EXPECT_LE(nearSpan.length(), 90) << "a second near the node";
    const float nearLevel = median(slice(node, nearSpan.first + 5, nearSpan.last - 5));
    const float farLevel = median(slice(node, nearSpan.last + 10, nearSpan.last + 40));
    EXPECT_GT(nearLevel, 0.15f);
    EXPECT_GT(farLevel, 0.01f) << "still in range, still heard";
    EXPECT_GT(nearLevel, 4.0f * farLevel) << nearLevel << " near, " << farLevel << " far";
    // It starts only when the camera comes in range, after the stream has
    // ended, and stops when the camera leaves.
    EXPECT_GT(nearSpan.first, streamSpan.last);
    const Span heard = spanAbove(node, 0.02f);
    EXPECT_LT(heard.last + 8, static_cast<int>(node.size())) << "silent again before the game ends";
}

TEST(AudioGameTest, TheDemoRunsHeadlessWithItsAmbientSound)
{
    GameRun game;
    RunResult result = game.run({"-script", "dataS/scripts/startup.lua"}, GameRun::HANG_SECONDS,
                                {"ALSOFT_DRIVERS=null", "ORV_DEMO_SECONDS=2"});
    ASSERT_EQ(0, result.exitCode) << result.output;
    const std::string log = game.readLog();
    EXPECT_NE(std::string::npos, log.find("Sound\n  Driver: OpenAL\n")) << log;
    EXPECT_NE(std::string::npos, log.find("Demo game started")) << log;
    EXPECT_EQ(std::string::npos, log.find("Ambient sound")) << log;
    EXPECT_EQ(std::string::npos, log.find("AL: error")) << log;
    EXPECT_EQ(std::string::npos, log.find("stream sample")) << log;
    EXPECT_EQ(std::string::npos, log.find("streamed sampled")) << log;
    EXPECT_EQ(std::string::npos, log.find("OpenALStreamedSample")) << log;
}

namespace {

// A game whose every frame takes frameSeconds of wall time (the script's
// update waits in a child process), streaming an endless 8 s track of
// 32 whole chunks from its second frame for about 7 s.
struct SlowFrames {
    const char* name;
    double frameSeconds;
};

void PrintTo(const SlowFrames& c, std::ostream* os)
{
    *os << c.name;
}

const int TRACK_FRAMES = 8 * RATE;

std::string slowScript(double frameSeconds)
{
    const int frames = static_cast<int>(std::ceil(7.0 / frameSeconds));
    char wait[64];
    snprintf(wait, sizeof wait, "sleep %.3f", frameSeconds);
    return std::string(R"(
local music
local frames = 0
local last, longest = nil, 0
-- The machine's uptime, a wall clock to the hundredth of a second.
local function now()
    local file = io.open("/proc/uptime")
    local seconds = file:read("*n")
    file:close()
    return seconds
end
function init()
    music = createStreamedSample("music")
    loadStreamedSample(music, "sounds/track.ogg")
end
function update(frameTime)
    frames = frames + 1
    local t = now()
    if frames > 2 then longest = math.max(longest, t - last) end
    last = t
    if frames == 2 then playStreamedSample(music, 0) end
    if frames == )") + std::to_string(2 + frames) + R"( then
        testLog(string.format("longest frame %.2f", longest))
        testLog("done")
        requestExit()
    end
    os.execute(")" + wait + R"(")
end
)";
}

// The longest run of samples that are all near silence (the track's tone
// has an amplitude of 0.5 and crosses zero every 0.76 ms).
int longestSilence(const std::vector<float>& samples, size_t from, size_t to, size_t& end)
{
    int longest = 0;
    int run = 0;
    for (size_t i = from; i < to; ++i) {
        run = std::fabs(samples[i]) < 0.05f ? run + 1 : 0;
        if (run > longest) {
            longest = run;
            end = i;
        }
    }
    return longest;
}

class SlowFrameStreamTest : public ::testing::TestWithParam<SlowFrames> {};

TEST_P(SlowFrameStreamTest, TheStreamPlaysWithoutAGapThroughFramesUpToASecondLong)
{
    const SlowFrames& c = GetParam();
    GameRun game;
    game.writeGameXml(false, true, true);
    game.writeGameFile(STARTUP, slowScript(c.frameSeconds));
    game.writeGameFile("sounds/track.ogg",
                       OggVorbisWriter::encode(SoundSynth::tone(2, RATE, TRACK_FRAMES, STREAM_HZ, 0.5f), RATE));
    std::vector<float> left;
    ASSERT_NO_FATAL_FAILURE(runIntoWaveFile(game, GameRun::HANG_SECONDS, left));
    const std::string log = game.readLog();
    size_t first = 0;
    while (first < left.size() && std::fabs(left[first]) < 0.25f)
        ++first;
    size_t last = left.size();
    while (last > first && std::fabs(left[last - 1]) < 0.25f)
        --last;
    ASSERT_LT(first, last) << "the stream is heard";
    // Heard from its start to the game's end, about 7 s.
    EXPECT_GT(last - first, static_cast<size_t>(6 * RATE)) << (last - first) / double(RATE) << " s";
    size_t end = 0;
    const int gap = longestSilence(left, first, last, end);
    const size_t longest = log.find("Test: longest frame ");
    ASSERT_NE(std::string::npos, longest) << log;
    // What is judged is frames up to a second long, with half as much again
    // for a busy machine (the stream keeps two seconds queued). A machine
    // too busy to keep the game's frame near its second (the sanitizer
    // build under load) may stretch one further; such a run cannot tell a
    // gap of the engine's from the machine's, and says so.
    const double longestFrame = std::atof(log.c_str() + longest + std::strlen("Test: longest frame "));
    if (longestFrame > 1.5) {
        std::printf("a frame took %.2f s, longer than the stream's queue: its gap of %.0f ms is not judged\n",
                    longestFrame, gap * 1000.0 / RATE);
        return;
    }
    EXPECT_LE(gap, RATE / 50) << "a gap of " << gap * 1000.0 / RATE << " ms ending "
                              << (end - first) * 1000.0 / RATE << " ms into the stream; "
                              << log.substr(longest, log.find('\n', longest) - longest);
}

INSTANTIATE_TEST_SUITE_P(FrameRate, SlowFrameStreamTest,
                         ::testing::Values(SlowFrames{"threeFramesASecond", 1.0 / 3.0},
                                           SlowFrames{"oneFrameASecond", 1.0}),
                         [](const ::testing::TestParamInfo<SlowFrames>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
