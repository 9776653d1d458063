// Tone and ambient synthesis.
#include "SoundSynth.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace SoundSynth {

namespace {

const double PI = 3.14159265358979323846;

// A fixed generator, so the tool writes the same file every run.
class Noise {
public:
    explicit Noise(uint32_t seed) : state_(seed) {}
    float next()
    {
        state_ = state_ * 1664525u + 1013904223u;
        return static_cast<float>(state_ >> 8) / 8388608.0f - 1.0f;
    }

private:
    uint32_t state_;
};

}  // namespace

std::vector<std::vector<float>> tone(int channels, int rate, int frames, float hz, float amplitude)
{
    std::vector<float> samples(static_cast<size_t>(frames > 0 ? frames : 0));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = amplitude * static_cast<float>(std::sin(2.0 * PI * hz * static_cast<double>(i) / rate));
    return std::vector<std::vector<float>>(static_cast<size_t>(channels > 0 ? channels : 0), samples);
}

std::vector<std::vector<float>> ambient(int rate, int frameCount)
{
    const size_t frames = static_cast<size_t>(frameCount > 0 ? frameCount : 0);
    const double length = static_cast<double>(frames) / rate;
    // The nearest frequency that makes whole cycles over the loop.
    auto fitted = [length](double hz) { return std::max(1.0, std::round(hz * length)) / length; };
    const double droneLow = fitted(55.0);
    const double droneHigh = fitted(82.5);
    // Noise is made a little longer than the loop; the extra part is faded
    // into the start, so the last frame leads into the first.
    const size_t fade = std::min(frames, static_cast<size_t>(rate) / 2);
    std::vector<std::vector<float>> out(2, std::vector<float>(frames));
    for (int c = 0; c < 2; ++c) {
        Noise noise(0x5eed + 977u * static_cast<uint32_t>(c));
        std::vector<float> wind(frames + fade);
        float low = 0.0f;
        float lower = 0.0f;
        for (float& sample : wind) {
            // Two one-pole low-passes: a dull rush, no hiss.
            low += 0.06f * (noise.next() - low);
            lower += 0.06f * (low - lower);
            sample = lower;
        }
        for (size_t i = 0; i < fade; ++i) {
            const float w = static_cast<float>(i) / static_cast<float>(fade);
            wind[i] = wind[i] * w + wind[frames + i] * (1.0f - w);
        }
        for (size_t i = 0; i < frames; ++i) {
            const double t = static_cast<double>(i) / rate;
            // Gusts: one slow swell a loop and a faster flutter.
            const double gust = 0.55 + 0.3 * std::sin(2.0 * PI * t / length + c) +
                                0.15 * std::sin(2.0 * PI * 3.0 * t / length);
            const double drone = 0.05 * std::sin(2.0 * PI * droneLow * t) + 0.03 * std::sin(2.0 * PI * droneHigh * t);
            out[static_cast<size_t>(c)][i] = static_cast<float>(2.2 * gust * wind[i] + drone);
        }
    }
    return out;
}

std::vector<std::vector<float>> engine(int rate, int frameCount)
{
    const size_t frames = static_cast<size_t>(frameCount > 0 ? frameCount : 0);
    const double length = static_cast<double>(frames) / rate;
    auto fitted = [length](double hz) { return std::max(1.0, std::round(hz * length)) / length; };
    // Firing at 30 Hz with its first few harmonics falling off; a slow
    // wobble of a whole cycle per loop keeps it from sounding like a tone.
    const double firing = fitted(30.0);
    Noise noise(0xca7);
    std::vector<std::vector<float>> out(1, std::vector<float>(frames));
    float rough = 0.0f;
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        double sample = 0.0;
        for (int h = 1; h <= 6; ++h)
            sample += std::sin(2.0 * PI * firing * h * t + 0.7 * h) / (h * h * 0.6 + 0.4);
        const double wobble = 1.0 + 0.15 * std::sin(2.0 * PI * t / length);
        rough += 0.2f * (noise.next() - rough);
        out[0][i] = static_cast<float>(0.3 * wobble * sample * (1.0 + 0.6 * rough));
    }
    return out;
}

}  // namespace SoundSynth
