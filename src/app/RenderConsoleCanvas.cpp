// The console canvas over the render device. The console's blend factors
// and primitive types carry the render device's own numbers.
#include "app/RenderConsoleCanvas.h"

#include "render/IRenderDevice.h"
#include "render/ITextRenderer.h"

// Passes the console's drawing calls straight on, text calls to the text renderer and the rest to
// the render device. Nothing here saves or restores device state, so a caller that needs the
// earlier matrices, depth test or blending has to set them again.
void RenderConsoleCanvas::setProjectionMatrix(const Matrix4& matrix)
{
    device_.setProjectionMatrix(matrix);
}

void RenderConsoleCanvas::setViewMatrix(const Matrix4& matrix)
{
    device_.setViewMatrix(matrix);
}

void RenderConsoleCanvas::setWorldMatrix(const Matrix4& matrix)
{
    device_.setWorldMatrix(matrix);
}

void RenderConsoleCanvas::enableDepthTest()
{
    device_.enableDepthTest();
}

void RenderConsoleCanvas::disableDepthTest()
{
    device_.disableDepthTest();
}

void RenderConsoleCanvas::setBlendFunc(BlendFactor source, BlendFactor destination)
{
    device_.setBlendFunc(source, destination);
}

void RenderConsoleCanvas::drawUserPrimitives(const float* positions, int positionStride, const float* colors,
                                             int colorStride, PrimitiveType type, unsigned vertexCount)
{
    // Pointers, strides and count go through unchecked, so the arrays must cover vertexCount
    // vertices at the given strides.
    device_.drawUserPrimitives(positions, positionStride, colors, colorStride, type, vertexCount);
}

void RenderConsoleCanvas::setTextColor(float r, float g, float b, float a)
{
    // The text renderer may be null, unlike the device, which is held by reference.
    if (text_)
        text_->setTextColor(r, g, b, a);
}

void RenderConsoleCanvas::drawText(float x, float y, float size, bool monospace, const char* text)
{
    if (text_)
        text_->drawText(x, y, size, monospace, text);
}
