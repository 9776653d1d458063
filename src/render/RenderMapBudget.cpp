// The shared account of the scene's render maps.
#include "render/RenderMapBudget.h"

#include "base/log/Log.h"
#include "render/TextureLimits.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>

namespace {

uint64_t usedBytes = 0;
uint64_t peakBytes = 0;
// The room each texture made by a device holds, by its address.
std::unordered_map<const ITextureObject*, uint64_t>& heldBytes()
{
    static std::unordered_map<const ITextureObject*, uint64_t> held;
    return held;
}
// The owner of the last clamp reported: a material or light that asks for
// many maps in a row says so once, not once for each. Room given back (a
// scene unloaded) makes the next clamp worth a line again.
std::string& lastReportedOwner()
{
    static std::string owner;
    return owner;
}

uint64_t bytesPerTexel(bool cube)
{
    return cube ? 6u * 4u : 4u + 4u;
}

// The largest s with s x s texels in bytes.
uint64_t sideFor(uint64_t bytes, bool cube)
{
    const uint64_t texels = bytes / bytesPerTexel(cube);
    // The square root in doubles, then put right by a step either way.
    uint64_t side = uint64_t(std::sqrt(double(texels)));
    while (side * side > texels)
        --side;
    while ((side + 1) * (side + 1) <= texels)
        ++side;
    return side;
}

bool isPowerOfTwo(int value)
{
    return value > 0 && (value & (value - 1)) == 0;
}

void take(uint64_t bytes)
{
    usedBytes += bytes;
    peakBytes = std::max(peakBytes, usedBytes);
}

void report(const TextureDesc& desc, int requested, int side, const char* outcome)
{
    const std::string owner = desc.owner ? desc.owner : "render target";
    if (owner == lastReportedOwner())
        return;
    lastReportedOwner() = owner;
    Log::getInstance() << "Error: " << owner << ": " << outcome << ", " << (desc.what ? desc.what : "side") << " "
                       << std::to_string(requested)
                       << (side > 0 ? " made at " + std::to_string(side) : std::string(" not made")) << "\n";
}

} // namespace

uint64_t RenderMapBudget::bytesOf(int side, bool cube)
{
    const uint64_t s = uint64_t(std::max(side, 0));
    return s * s * bytesPerTexel(cube);
}

void RenderMapBudget::release(int side, bool cube)
{
    const uint64_t bytes = bytesOf(side, cube);
    usedBytes = usedBytes > bytes ? usedBytes - bytes : 0;
    lastReportedOwner().clear();
}

uint64_t RenderMapBudget::used()
{
    return usedBytes;
}

uint64_t RenderMapBudget::peak()
{
    return peakBytes;
}

void RenderMapBudget::resetPeak()
{
    peakBytes = usedBytes;
}

bool RenderMapBudget::reserveTarget(TextureDesc& desc)
{
    const bool cube = desc.type == TEX_CUBE;
    if (!(desc.usage & TextureDesc::USAGE_RENDER_TARGET) || (desc.type != TEX_2D && !cube) ||
        desc.width != desc.height)
        return true;
    const int requested = desc.width;
    int wanted = requested;
    if (wanted < SMALLEST_SIDE) {
        wanted = SMALLEST_SIDE;
        report(desc, requested, wanted,
               ("the smallest render target the device takes is " + std::to_string(SMALLEST_SIDE)).c_str());
    }
    const uint64_t left = SCENE_BYTES > usedBytes ? SCENE_BYTES - usedBytes : 0;
    // No one map takes more than a requested texture may.
    uint64_t side = std::min({sideFor(left, cube), sideFor(TextureLimits::MAX_REQUESTED_BYTES, cube),
                              uint64_t(wanted)});
    // Shaders and level targets count on power-of-two maps staying so.
    if (isPowerOfTwo(wanted) && side > 0) {
        uint64_t power = 1;
        while (power * 2 <= side)
            power *= 2;
        side = power;
    }
    if (side < uint64_t(SMALLEST_SIDE)) {
        report(desc, requested, 0, "the render maps of the scene may take 512 MiB");
        return false;
    }
    if (int(side) != wanted)
        report(desc, requested, int(side), "the render maps of the scene may take 512 MiB");
    take(bytesOf(int(side), cube));
    desc.width = desc.height = int(side);
    return true;
}

void RenderMapBudget::adoptTarget(const ITextureObject* texture, const TextureDesc& desc)
{
    const bool cube = desc.type == TEX_CUBE;
    if (!(desc.usage & TextureDesc::USAGE_RENDER_TARGET) || (desc.type != TEX_2D && !cube) ||
        desc.width != desc.height)
        return;
    if (!texture) {
        release(desc.width, cube);
        return;
    }
    heldBytes()[texture] += bytesOf(desc.width, cube);
}

void RenderMapBudget::releaseTarget(const ITextureObject* texture)
{
    auto it = heldBytes().find(texture);
    if (it == heldBytes().end())
        return;
    usedBytes = usedBytes > it->second ? usedBytes - it->second : 0;
    heldBytes().erase(it);
    lastReportedOwner().clear();
}
