// Encodes float PCM (one vector a channel, samples in [-1, 1]) as an Ogg
// Vorbis stream. The stream keeps the exact frame count.
#pragma once

#include <string>
#include <vector>

namespace OggVorbisWriter {

// The Ogg bytes, or empty when the encoder refuses the rate, channel count
// or quality (-0.1 to 1). Every channel must hold the same number of frames.
std::string encode(const std::vector<std::vector<float>>& channels, int rate, float quality = 0.4f);

// Writes the bytes to the path; false when the file cannot be written.
bool writeFile(const std::string& path, const std::string& bytes);

}  // namespace OggVorbisWriter
