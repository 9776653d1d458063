// The engine's synthesised sounds, as float PCM one vector a channel.
#pragma once

#include <vector>

namespace SoundSynth {

// A sine of hz at the amplitude (fraction of full scale), the same in every
// channel.
std::vector<std::vector<float>> tone(int channels, int rate, int frames, float hz, float amplitude);

// The demo's ambient loop of `frames` frames: a soft wind (low-passed noise
// that swells and falls) over a quiet low drone, stereo. Its end runs on
// into its start, so it loops without a click: the drone's partials and the
// gusts make whole cycles over the length.
std::vector<std::vector<float>> ambient(int rate, int frames);

// The demo car's engine loop of `frames` frames, mono (a positional source
// must be mono to be placed in space): a low firing pulse with a rough
// edge. Its partials make whole cycles over the length, so it loops
// without a click; the game raises its pitch with the car's speed.
std::vector<std::vector<float>> engine(int rate, int frames);

}  // namespace SoundSynth
