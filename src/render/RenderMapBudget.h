// The memory that the render-target textures of every loaded scene may
// occupy together: shadow maps (2D and cube), reflection and depth-blend
// maps and whatever else a device is asked to make as a render target. The
// device reserves each one where it creates it, so no kind of map escapes
// the account; a map is made at most as large as what the maps already made
// leave, so a file of many lamps or mirrors at a huge resolution costs no
// more than one scene's share, however many it lists.
#pragma once

#include "render/TextureDesc.h"

#include <cstdint>

class ITextureObject;

class RenderMapBudget {
public:
    static constexpr uint64_t SCENE_BYTES = uint64_t(512) << 20;
    // The side at which the device's render-target formats are probed: the
    // smallest one known to be taken. Smaller requests are made this size.
    static constexpr int SMALLEST_SIDE = 16;

    // What a map of that side holds: a 2D map is rendered into, with a depth
    // buffer of 4 bytes a texel beside its own 4; a cube map has six faces
    // of 4 bytes a texel.
    static uint64_t bytesOf(int side, bool cube);
    static uint64_t used();
    // The most that was reserved at once since the last resetPeak.
    static uint64_t peak();
    static void resetPeak();

    // For render devices, around the creation of every texture: a square
    // 2D or cube render target is clamped to the side that fits what is
    // left and what one requested texture may take (a power of two stays
    // one), and at least SMALLEST_SIDE, with one log line naming desc.owner
    // and desc.what; false (logged) when not even SMALLEST_SIDE fits. A
    // target of another shape is halved until it fits. Other textures pass
    // unchanged.
    static bool reserveTarget(TextureDesc& desc);
    // After the creation: the texture holds the room reserveTarget took for
    // desc, or, when it is null, the room goes back.
    static void adoptTarget(const ITextureObject* texture, const TextureDesc& desc);
    // From a texture's destructor: gives back what it holds, if anything.
    static void releaseTarget(const ITextureObject* texture);
};
