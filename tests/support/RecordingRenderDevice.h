// A render device that draws nothing and writes the calls the scene
// renderer's pass tree makes as short text lines, so tests can compare the
// order of clears, state changes, draw buffers and draws. Textures, programs
// and parameter calls are the material tests' recording device's.
#pragma once

#include "support/MaterialTestSupport.h"

#include "render/IRenderTexture.h"
#include "render/RenderTextureDesc.h"

#include <string>
#include <vector>

namespace renderertest {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

// A render texture that holds what is attached to it.
class FakeRenderTexture : public IRenderTexture {
public:
    FakeRenderTexture(int width, int height) : width_(width), height_(height) {}
    bool isRenderTexture() override { return true; }
    int getWidth() override { return width_; }
    int getHeight() override { return height_; }
    void readPixels(void* destination, IRenderDevice* device) override {}
    unsigned getPixelDataSize() override { return 0; }
    bool isFlipped() override { return false; }
    ITextureObject* getTexture() override { return attached; }
    // There is a single slot whatever the index, face or slice: a second attach replaces the
    // first, and detaching any index empties it.
    bool attachTexture(unsigned index, ITextureObject* texture, int cubeFace, int zSlice) override
    {
        attached = texture;
        return true;
    }
    void detachTexture(unsigned index) override { attached = nullptr; }
    void bind() override {}
    int getLastError() override { return 0; }
    // Not owned: nothing here deletes it, so the texture must outlive its use through this
    // pointer.
    ITextureObject* attached = nullptr;

private:
    int width_, height_;
};

// Logging calls append to one shared list, which keeps the order between different kinds of call.
// Matrices and the clear colour are state beside it, where only the latest value survives.
class RecordingRenderDevice : public materialtest::RecordingDevice {
public:
    void clear(int flags, const float* rgba, float depth, int stencil) override
    {
        log("clear " + std::to_string(flags));
        // A clear without a colour leaves the earlier one in place, so lastClearColor can be older
        // than the last clear line.
        if (rgba)
            lastClearColor.assign(rgba, rgba + 4);
    }
    void setDrawBuffer(int buffer) override { log("drawBuffer " + std::to_string(buffer)); }
    void setFillMode(int mode) override { log("fill " + std::to_string(mode)); }
    void setBlendFunc(int source, int destination) override
    {
        log("blend " + std::to_string(source) + " " + std::to_string(destination));
    }
    void setViewport(int x, int y, int width, int height) override
    {
        // The position is left out: a 64 by 32 viewport at any x and y reads "viewport 64x32".
        log("viewport " + std::to_string(width) + "x" + std::to_string(height));
    }
    void drawPrimitives(unsigned count, unsigned first, int type, unsigned minVertex, unsigned numVertices) override
    {
        // Draws that differ only in first, type or vertex range give the same line.
        log("draw " + std::to_string(count));
    }
    void drawLines(const float* positions, int positionStride, const float* colors, int colorStride, unsigned lineCount,
                   float width) override
    {
        log("lines " + std::to_string(lineCount));
    }
    IRenderTexture* createRenderTexture(const RenderTextureDesc& desc) override
    {
        log("renderTexture " + std::to_string(desc.width) + "x" + std::to_string(desc.height));
        // The device keeps no pointer to the new object, so deleting it falls to the caller.
        return new FakeRenderTexture(desc.width, desc.height);
    }
    int copyFramebufferRect(IRenderTarget* source, int srcX, int srcY, int srcWidth, int srcHeight,
                            IRenderTarget* destination, int dstX, int dstY, int dstWidth, int dstHeight) override
    {
        // Source size first, then destination size, as in "grab 64x64 to 32x32"; offsets and
        // targets are not recorded.
        log("grab " + std::to_string(srcWidth) + "x" + std::to_string(srcHeight) + " to " +
            std::to_string(dstWidth) + "x" + std::to_string(dstHeight));
        return 0;
    }
    void setViewMatrix(const Matrix4& m) override { view = m; }
    void setProjectionMatrix(const Matrix4& m) override { projection = m; }
    // The order of candidates decides, not that of supportedFormats: candidates 5, 7 with
    // supportedFormats 7, 5 give 5. The bit counts are ignored, and with supportedFormats empty,
    // as it starts out, the result is 0.
    int chooseRenderTargetFormat(int depthBits, int stencilBits, const int* candidates, unsigned count) override
    {
        // The first candidate the test allows.
        for (unsigned i = 0; i < count; ++i)
            for (int allowed : supportedFormats)
                if (candidates[i] == allowed)
                    return candidates[i];
        return 0;
    }

    // The lines that start with prefix, in order.
    std::vector<std::string> linesStartingWith(const std::string& prefix) const
    {
        // A line shorter than prefix does not match, and an empty prefix returns the whole list.
        // The prefix "draw" also picks up "drawBuffer 1"; pass "draw " with the space to get draws
        // alone.
        std::vector<std::string> out;
        for (const std::string& line : lines)
            if (line.compare(0, prefix.size(), prefix) == 0)
                out.push_back(line);
        return out;
    }

    std::vector<std::string> lines;
    std::vector<float> lastClearColor;
    std::vector<int> supportedFormats;
    Matrix4 view;
    Matrix4 projection;

private:
    void log(const std::string& line) { lines.push_back(line); }
};

#pragma GCC diagnostic pop

} // namespace renderertest
