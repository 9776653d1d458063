// The render targets shared by square render textures of one size class:
// shadow maps, reflection and depth-blend maps and the screen grab attach
// their texture to their level's target before drawing into it.
#pragma once

class IRenderTexture;
class ITextureObject;
class SceneRendererSettings;

class RenderTargetLevelUtil {
public:
    // Width clamped to 128..4096, log2 - 7 (0..5), plus 6 for depth formats.
    static unsigned computeLevel(int width, int format);
    // The level's target, created on first need with the texture's size
    // (and a depth buffer unless the texture is a depth format itself);
    // null (logged) when the device cannot make one.
    static IRenderTexture* getLevelTarget(SceneRendererSettings& settings, ITextureObject* texture);
};
