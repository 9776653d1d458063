// The memory that the reflection and depth-blend maps of every material of
// every loaded scene may occupy together. Each map is made at most as large
// as what the maps already made leave, so a file of many mirrors at a huge
// resolution costs no more than one scene's share, however many it lists.
#pragma once

#include <cstdint>

class RenderMapBudget {
public:
    static constexpr uint64_t SCENE_BYTES = uint64_t(512) << 20;
    // A smaller map than this is not worth making.
    static constexpr int SMALLEST_SIDE = 16;

    // What a map of that side holds: a 2D map is rendered into, with a depth
    // buffer of 4 bytes a texel beside its own 4; a cube map has six faces
    // of 4 bytes a texel.
    static uint64_t bytesOf(int side, bool cube);
    // Takes the largest side up to requested that still fits and returns
    // it, or 0 (taking nothing) when not even SMALLEST_SIDE fits.
    static int reserve(int requested, bool cube);
    // Gives back what reserve took for a map of that side.
    static void release(int side, bool cube);
    static uint64_t used();
};
