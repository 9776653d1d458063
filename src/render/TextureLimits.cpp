// Device and memory limits of requested texture sizes.
#include "render/TextureLimits.h"

#include "base/log/Log.h"
#include "render/IRenderDevice.h"

#include <algorithm>
#include <cmath>

// These functions bound the side of a square texture by two limits: the largest side the device
// reports for its kind and the largest side that fits a fixed byte budget. The smaller one is the
// bound a caller can pass on to the clamp, which brings a requested size into 1 to that bound and
// logs each correction. No state is kept between calls. A null device, or a reported side of zero
// or less, falls back to a fixed side, so the device limit is positive in every case.
int TextureLimits::deviceSide(IRenderDevice* device, Kind kind)
{
    int side = 0;
    if (device) {
        switch (kind) {
        case TEXTURE_2D: side = device->getMaxTextureSize(); break;
        case CUBE_MAP: side = device->getMaxCubeMapSize(); break;
        case RENDER_TARGET_2D: side = device->getMaxRenderTargetSize(); break;
        }
    }
    return side > 0 ? side : FALLBACK_MAX_SIZE;
}

int TextureLimits::budgetSide(uint64_t bytesPerTexel)
{
    // Raising a zero texel size to 1 avoids a division by zero. With 8 bytes a texel, 268435456 /
    // 8 leaves 33554432 texels, and the result is 5792, since 5793 x 5793 is already 33558849.
    const uint64_t texels = MAX_REQUESTED_BYTES / std::max<uint64_t>(bytesPerTexel, 1);
    // The square root in doubles, then put right by a step either way.
    uint64_t side = uint64_t(std::sqrt(double(texels)));
    while (side * side > texels)
        --side;
    while ((side + 1) * (side + 1) <= texels)
        ++side;
    return int(std::min<uint64_t>(side, uint64_t(INT32_MAX)));
}

int TextureLimits::largestSide(IRenderDevice* device, Kind kind, uint64_t bytesPerTexel)
{
    return std::min(deviceSide(device, kind), budgetSide(bytesPerTexel));
}

int TextureLimits::clampSide(const std::string& owner, const std::string& what, int64_t requested, int largest)
{
    // The comparison is made on the 64-bit request, so the narrowing cast only sees values that
    // fit. With largest 4096, a request of -5 becomes 1 and 16384 becomes 4096.
    if (requested >= 1 && requested <= largest)
        return int(requested);
    const int side = requested < 1 ? 1 : largest;
    Log::getInstance() << "Error: " << owner << ": " << what << " " << std::to_string(requested) << " must be 1 to "
                       << largest << ", using " << side << "\n";
    return side;
}
