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

namespace {

// Render targets of two dimensions (2D maps and cube faces) are counted;
// a volume target is no scene map.
bool isCounted(const TextureDesc& desc)
{
    return (desc.usage & TextureDesc::USAGE_RENDER_TARGET) && (desc.type == TEX_2D || desc.type == TEX_CUBE);
}

uint64_t targetBytes(const TextureDesc& desc)
{
    return uint64_t(std::max(desc.width, 0)) * uint64_t(std::max(desc.height, 0)) *
           bytesPerTexel(desc.type == TEX_CUBE);
}

std::string budgetWords()
{
    return "the render maps of the scene may take " + std::to_string(RenderMapBudget::SCENE_BYTES >> 20) + " MiB";
}

} // namespace

bool RenderMapBudget::reserveTarget(TextureDesc& desc)
{
    if (!isCounted(desc))
        return true;
    const bool cube = desc.type == TEX_CUBE;
    const int requested = desc.width;
    const uint64_t left = SCENE_BYTES > usedBytes ? SCENE_BYTES - usedBytes : 0;
    // No one map takes more than a requested texture may.
    const uint64_t allowed = std::min(left, TextureLimits::MAX_REQUESTED_BYTES);
    if (desc.width != desc.height) {
        // A target of another shape keeps it, halved until it fits.
        TextureDesc made = desc;
        made.width = std::max(made.width, 1);
        made.height = std::max(made.height, 1);
        while (targetBytes(made) > allowed && (made.width > 1 || made.height > 1)) {
            made.width = std::max(made.width / 2, 1);
            made.height = std::max(made.height / 2, 1);
        }
        if (targetBytes(made) > allowed) {
            report(desc, requested, 0, budgetWords().c_str());
            return false;
        }
        if (made.width != desc.width || made.height != desc.height)
            report(desc, requested, made.width, budgetWords().c_str());
        desc.width = made.width;
        desc.height = made.height;
        take(targetBytes(desc));
        return true;
    }
    int wanted = requested;
    if (wanted < SMALLEST_SIDE) {
        wanted = SMALLEST_SIDE;
        report(desc, requested, wanted,
               ("the smallest render target the device takes is " + std::to_string(SMALLEST_SIDE)).c_str());
    }
    uint64_t side = std::min(sideFor(allowed, cube), uint64_t(wanted));
    // Shaders and level targets count on power-of-two maps staying so.
    if (isPowerOfTwo(wanted) && side > 0) {
        uint64_t power = 1;
        while (power * 2 <= side)
            power *= 2;
        side = power;
    }
    if (side < uint64_t(SMALLEST_SIDE)) {
        report(desc, requested, 0, budgetWords().c_str());
        return false;
    }
    if (int(side) != wanted)
        report(desc, requested, int(side), budgetWords().c_str());
    desc.width = desc.height = int(side);
    take(targetBytes(desc));
    return true;
}

void RenderMapBudget::adoptTarget(const ITextureObject* texture, const TextureDesc& desc)
{
    if (!isCounted(desc))
        return;
    const uint64_t bytes = targetBytes(desc);
    if (!texture) {
        usedBytes = usedBytes > bytes ? usedBytes - bytes : 0;
        lastReportedOwner().clear();
        return;
    }
    heldBytes()[texture] += bytes;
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
