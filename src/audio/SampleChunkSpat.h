// A sound file decoded to mono for positional playback (resource type 2).
#pragma once

#include "audio/SampleChunk.h"

class SampleChunkSpat : public SampleChunk {
public:
    SampleChunkSpat(const std::string& name, int type) : SampleChunk(name, type) { mono_ = true; }
};
