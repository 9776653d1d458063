// A textured, tinted rectangle drawn straight onto the render target in
// screen fractions, on top of what is there, with no scene node behind it.
// Scripts make and draw them; nothing draws them by itself.
#pragma once

#include "base/util/Entity.h"

#include <string>

class IRenderDevice;
class IVertexBuffer;
class IVertexDeclaration;
class Texture;

// Where an overlay is drawn: the device and the target size in pixels; in
// stereo it is drawn into both eyes' back buffers.
struct OverlayRenderContext {
    IRenderDevice* device = nullptr; // not owned
    unsigned width = 0;
    unsigned height = 0;
    bool stereo = false;
    int leftDrawBuffer = 1;
    int rightDrawBuffer = 2;
};

class Overlay : public Entity {
public:
    // Takes over the caller's reference of texture (may be null: then the
    // quad is drawn untextured). x, y: the corner of UV corner 0, measured
    // from the target's bottom-left; all four values are fractions of the
    // target size. UV corners 0 to 3 belong to (x, y), (x, y + height),
    // (x + width, y) and (x + width, y + height).
    Overlay(const std::string& name, Texture* texture, float x, float y, float width, float height,
            float uMin, float vMin, float uMax, float vMax);
    // Releases the texture through the resource manager; deletes the buffer.
    ~Overlay() override;

    const char* getClassName() const override { return "Overlay"; }

    // Each marks the vertex data dirty only when a value differs.
    void setDimension(float x, float y, float width, float height);
    void setColor(float r, float g, float b, float a);
    // u and v of corners 0 to 3.
    void setUVs(const float uvs[8]);

    // Draws now: orthographic projection over the target's pixels, identity
    // world and view, depth test off and alpha blending during the draw;
    // afterwards the depth test is on and blending off.
    void render(const OverlayRenderContext& context);

    bool isDirty() const { return dirty_; }
    Texture* getTexture() const { return texture_; }
    float getX() const { return x_; }
    float getY() const { return y_; }
    float getWidth() const { return width_; }
    float getHeight() const { return height_; }
    const float* getUVs() const { return uvs_; }
    const float* getColor() const { return color_; }
    // How many times the vertex data was uploaded.
    unsigned getUploadCount() const { return uploadCount_; }

    // The layout all overlays share, made by the first draw. Call before the
    // device goes away.
    static void releaseSharedDeclaration();

private:
    void fillVertices(float* out, float pixelX, float pixelY, float pixelWidth, float pixelHeight) const;

    Texture* texture_ = nullptr; // one reference held
    float width_ = 0.0f;
    float height_ = 0.0f;
    float x_ = 0.0f;
    float y_ = 0.0f;
    float uvs_[8] = {};
    float color_[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    bool dirty_ = true;
    // Also dirty when the target size changed since the last upload.
    unsigned uploadedWidth_ = 0;
    unsigned uploadedHeight_ = 0;
    unsigned uploadCount_ = 0;
    IVertexBuffer* vertexBuffer_ = nullptr; // owned
    IRenderDevice* bufferDevice_ = nullptr; // the device that made vertexBuffer_

    // Shared, owned by the class; made again when another device draws.
    static IVertexDeclaration* vertexDeclaration_;
    static IRenderDevice* declarationDevice_;
};
