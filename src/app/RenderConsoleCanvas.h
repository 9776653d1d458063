// The console's drawing onto the render device and the text renderer.
#pragma once

#include "base/log/IConsoleCanvas.h"

class IRenderDevice;
class ITextRenderer;

class RenderConsoleCanvas : public IConsoleCanvas {
public:
    // Neither is owned. Without a text renderer the panel is drawn and the
    // text skipped.
    RenderConsoleCanvas(IRenderDevice& device, ITextRenderer* text) : device_(device), text_(text) {}

    void setProjectionMatrix(const Matrix4& matrix) override;
    void setViewMatrix(const Matrix4& matrix) override;
    void setWorldMatrix(const Matrix4& matrix) override;
    void enableDepthTest() override;
    void disableDepthTest() override;
    void setBlendFunc(BlendFactor source, BlendFactor destination) override;
    void drawUserPrimitives(const float* positions, int positionStride, const float* colors, int colorStride,
                            PrimitiveType type, unsigned vertexCount) override;
    void setTextColor(float r, float g, float b, float a) override;
    void drawText(float x, float y, float size, bool monospace, const char* text) override;

private:
    IRenderDevice& device_;
    ITextRenderer* text_;
};
