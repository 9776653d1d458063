// What the console needs to draw itself: a few render-device calls for its
// panel and the text renderer for its lines. The engine start-up passes an
// adapter over the real device and texture font; tests pass a recorder.
#pragma once

struct Matrix4;

class IConsoleCanvas {
public:
    // The render device's blend factors and primitive types the panel uses.
    enum BlendFactor { BLEND_ONE = 0, BLEND_ZERO = 1, BLEND_SRC_ALPHA = 7, BLEND_ONE_MINUS_SRC_ALPHA = 9 };
    enum PrimitiveType { PRIMITIVE_TRIANGLE_LIST = 0 };

    virtual ~IConsoleCanvas() = default;

    // --- Render device ----------------------------------------------------
    virtual void setProjectionMatrix(const Matrix4& matrix) = 0;
    virtual void setViewMatrix(const Matrix4& matrix) = 0;
    virtual void setWorldMatrix(const Matrix4& matrix) = 0;
    virtual void enableDepthTest() = 0;
    virtual void disableDepthTest() = 0;
    virtual void setBlendFunc(BlendFactor source, BlendFactor destination) = 0;
    // Positions of three floats and colours of four, strides in bytes.
    virtual void drawUserPrimitives(const float* positions, int positionStride, const float* colors,
                                    int colorStride, PrimitiveType type, unsigned vertexCount) = 0;

    // --- Texture font -----------------------------------------------------
    virtual void setTextColor(float r, float g, float b, float a) = 0;
    // x and y are screen fractions, y from the bottom and the bottom edge of
    // the first line; lines are separated by "\n".
    virtual void drawText(float x, float y, float size, bool monospace, const char* text) = 0;
};
