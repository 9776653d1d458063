// The shared account of the scene's render maps.
#include "render/RenderMapBudget.h"

#include <algorithm>
#include <cmath>

namespace {

uint64_t usedBytes = 0;

} // namespace

uint64_t RenderMapBudget::bytesOf(int side, bool cube)
{
    const uint64_t s = uint64_t(std::max(side, 0));
    return s * s * (cube ? 6u * 4u : 4u + 4u);
}

int RenderMapBudget::reserve(int requested, bool cube)
{
    if (requested < 1)
        return 0;
    const uint64_t left = SCENE_BYTES > usedBytes ? SCENE_BYTES - usedBytes : 0;
    const uint64_t texels = left / (cube ? 6u * 4u : 4u + 4u);
    // The square root in doubles, then put right by a step either way.
    uint64_t side = uint64_t(std::sqrt(double(texels)));
    while (side * side > texels)
        --side;
    while ((side + 1) * (side + 1) <= texels)
        ++side;
    side = std::min<uint64_t>(side, uint64_t(requested));
    if (side < uint64_t(std::min(requested, SMALLEST_SIDE)))
        return 0;
    usedBytes += bytesOf(int(side), cube);
    return int(side);
}

void RenderMapBudget::release(int side, bool cube)
{
    const uint64_t bytes = bytesOf(side, cube);
    usedBytes = usedBytes > bytes ? usedBytes - bytes : 0;
}

uint64_t RenderMapBudget::used()
{
    return usedBytes;
}
