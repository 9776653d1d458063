// The renderer tests' recording device, also writing what shadow,
// reflection and depth-blend maps do: target switches (by level target or
// the window), the cube face attached, winding flips and polygon offset.
#pragma once

#include "support/RecordingRenderDevice.h"

#include <map>
#include <string>

namespace renderertest {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

class MapRecordingDevice : public RecordingRenderDevice {
public:
    // A render texture writing its attachments into the device's lines.
    class FaceRenderTexture : public FakeRenderTexture {
    public:
        FaceRenderTexture(MapRecordingDevice& device, int width, int height)
            : FakeRenderTexture(width, height), device_(device)
        {
        }
        bool attachTexture(unsigned index, ITextureObject* texture, int cubeFace, int zSlice) override
        {
            device_.lines.push_back("attach face " + std::to_string(cubeFace));
            if (device_.refuseAttachments)
                return false;
            return FakeRenderTexture::attachTexture(index, texture, cubeFace, zSlice);
        }

    private:
        MapRecordingDevice& device_;
    };

    IRenderTexture* createRenderTexture(const RenderTextureDesc& desc) override
    {
        lines.push_back("renderTexture " + std::to_string(desc.width) + "x" + std::to_string(desc.height));
        if (failRenderTextures)
            return nullptr;
        FaceRenderTexture* target = new FaceRenderTexture(*this, desc.width, desc.height);
        names[target] = "target" + std::to_string(desc.width);
        return target;
    }
    void setRenderTarget(IRenderTarget* target) override
    {
        current = target;
        lines.push_back(target ? "target " + names[target] : std::string("target window"));
    }
    IRenderTarget* getRenderTarget() override { return current; }
    void setFlipCulling(bool flip) override { lines.push_back(flip ? "flip 1" : "flip 0"); }
    void enablePolygonOffset(float factor, float units, bool lineMode) override
    {
        lines.push_back("offset " + std::to_string(factor));
    }
    void disablePolygonOffset(bool lineMode) override { lines.push_back("offset off"); }

    // The lines between the first and the last occurrence of from and to
    // (both excluded) that start with prefix.
    int countBetween(const std::string& from, const std::string& to, const std::string& prefix) const
    {
        int count = 0;
        bool inside = false;
        for (const std::string& line : lines) {
            if (line == from)
                inside = true;
            else if (line == to)
                inside = false;
            else if (inside && line.compare(0, prefix.size(), prefix) == 0)
                ++count;
        }
        return count;
    }

    bool failRenderTextures = false;
    // Render textures refuse every texture attached to them.
    bool refuseAttachments = false;
    IRenderTarget* current = nullptr;
    std::map<IRenderTarget*, std::string> names;
};

#pragma GCC diagnostic pop

} // namespace renderertest
