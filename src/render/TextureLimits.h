// The largest square textures the engine makes at the request of a scene
// file or a script (reflection and depth-blend maps, a terrain's colour
// map): the device's own limit for the kind of texture, and a memory
// budget, so that a size such as 16384 is refused before it takes
// gigabytes and seconds a frame.
#pragma once

#include <cstdint>
#include <string>

class IRenderDevice;

class TextureLimits {
public:
    // What one requested texture may occupy, counted with what goes with
    // each of its texels (a render target's depth buffer, copies kept in
    // memory).
    static constexpr uint64_t MAX_REQUESTED_BYTES = uint64_t(256) << 20;
    // The device limit taken when there is no device or it tells none.
    static constexpr int FALLBACK_MAX_SIZE = 8192;

    enum Kind { TEXTURE_2D, CUBE_MAP, RENDER_TARGET_2D };

    // The device's largest side for that kind of texture, or
    // FALLBACK_MAX_SIZE; device may be null.
    static int deviceSide(IRenderDevice* device, Kind kind);
    // The largest side s with s x s x bytesPerTexel within the budget
    // (bytesPerTexel at least 1).
    static int budgetSide(uint64_t bytesPerTexel);
    // The smaller of the two.
    static int largestSide(IRenderDevice* device, Kind kind, uint64_t bytesPerTexel);

    // requested when it is 1 to largest; otherwise the nearest of the two
    // bounds, after the line "Error: <owner>: <what> <requested> must be 1
    // to <largest>, using <that bound>".
    static int clampSide(const std::string& owner, const std::string& what, int64_t requested, int largest);
};
