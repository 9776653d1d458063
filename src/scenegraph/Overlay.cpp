// Screen overlays: six vertices in target pixels, rewritten only when a
// value or the target size changed, drawn with alpha blending over the frame.
#include "scenegraph/Overlay.h"

#include "base/io/ResourceManager.h"
#include "base/math/MathUtil.h"
#include "render/IRenderDevice.h"
#include "render/IVertexBuffer.h"
#include "render/IVertexDeclaration.h"
#include "render/TextureResource.h"
#include "render/VertexBufferDesc.h"
#include "render/VertexDeclarationDesc.h"

// Keeps a rectangle's place, size, tint and UVs and draws it on demand. The setters only store
// values and raise dirty_; render() does the device work, creating the vertex layout and buffer
// when they are missing and refilling the buffer through fillVertices() when the data or the
// target size is stale. One layout serves all overlays and is remade when a different device
// draws, while each overlay has its own buffer. After drawing, depth test and blending get fixed
// values, not the ones found on entry.
IVertexDeclaration* Overlay::vertexDeclaration_ = nullptr;
IRenderDevice* Overlay::declarationDevice_ = nullptr;

namespace {

const unsigned FLOATS_PER_VERTEX = 9; // position 3, colour 4, UV 2
const unsigned VERTEX_COUNT = 6;
const unsigned DYNAMIC_USAGE = 12;

}  // namespace

Overlay::Overlay(const std::string& name, Texture* texture, float x, float y, float width, float height,
                 float uMin, float vMin, float uMax, float vMax)
    : Entity(name, true), texture_(texture), width_(width), height_(height), x_(x), y_(y),
      uvs_{uMin, vMin, uMin, vMax, uMax, vMin, uMax, vMax}
{
}

Overlay::~Overlay()
{
    ResourceManager::getInstance().release(texture_);
    delete vertexBuffer_;
}

// Clearing both pointers makes the next render() build a new layout. With no layout made yet, the
// delete acts on null and does nothing.
void Overlay::releaseSharedDeclaration()
{
    delete vertexDeclaration_;
    vertexDeclaration_ = nullptr;
    declarationDevice_ = nullptr;
}

void Overlay::setDimension(float x, float y, float width, float height)
{
    if (x != x_ || y != y_ || width != width_ || height != height_) {
        x_ = x;
        y_ = y;
        width_ = width;
        height_ = height;
        dirty_ = true;
    }
}

void Overlay::setColor(float r, float g, float b, float a)
{
    if (r != color_[0] || g != color_[1] || b != color_[2] || a != color_[3]) {
        color_[0] = r;
        color_[1] = g;
        color_[2] = b;
        color_[3] = a;
        dirty_ = true;
    }
}

void Overlay::setUVs(const float uvs[8])
{
    // There is no early exit, since each differing value has to be copied; when all eight match,
    // dirty_ stays as it was.
    for (int i = 0; i < 8; ++i) {
        if (uvs[i] != uvs_[i]) {
            uvs_[i] = uvs[i];
            dirty_ = true;
        }
    }
}

void Overlay::fillVertices(float* out, float px, float py, float pw, float ph) const
{
    // Corner per vertex, as two triangles: 0, 2, 3 and 3, 1, 0.
    static const int corners[VERTEX_COUNT] = {0, 2, 3, 3, 1, 0};
    for (unsigned v = 0; v < VERTEX_COUNT; ++v) {
        const int corner = corners[v];
        // Corners 2 and 3 lie on the right edge, 1 and 3 on the top one. With px 200, py 300, pw
        // 400 and ph 150, corner 0 lands on (200, 300) and corner 3 on (600, 450).
        const bool right = corner >= 2;
        const bool top = corner == 1 || corner == 3;
        float* vertex = out + v * FLOATS_PER_VERTEX;
        vertex[0] = right ? px + pw : px;
        vertex[1] = top ? py + ph : py;
        vertex[2] = 0.0f;
        for (int c = 0; c < 4; ++c)
            vertex[3 + c] = color_[c];
        vertex[7] = uvs_[corner * 2];
        vertex[8] = uvs_[corner * 2 + 1];
    }
}

void Overlay::render(const OverlayRenderContext& context)
{
    if (!context.device)
        return;
    IRenderDevice& device = *context.device;
    const float w = float(context.width);
    const float h = float(context.height);

    // Device objects only work on the device that made them.
    if (vertexDeclaration_ && declarationDevice_ != context.device)
        releaseSharedDeclaration();
    if (vertexBuffer_ && bufferDevice_ != context.device) {
        delete vertexBuffer_;
        vertexBuffer_ = nullptr;
    }
    if (!vertexDeclaration_) {
        VertexDeclarationDesc desc;
        desc.position.type = VET_FLOAT3;
        desc.color.type = VET_FLOAT4;
        desc.texCoord[0].type = VET_FLOAT2;
        vertexDeclaration_ = device.createVertexDeclaration(desc);
        if (!vertexDeclaration_)
            return;
        declarationDevice_ = context.device;
    }
    if (!vertexBuffer_) {
        VertexBufferDesc desc;
        // The upload below passes this whole size, so the stride has to match the local array: 9
        // floats are 36 bytes, six vertices 216.
        desc.size = VERTEX_COUNT * unsigned(vertexDeclaration_->getStride(0));
        desc.usage = DYNAMIC_USAGE;
        vertexBuffer_ = device.createVertexBuffer(desc);
        // Returning here leaves the device's drawing state untouched, and the next call tries
        // again.
        if (!vertexBuffer_)
            return;
        bufferDevice_ = context.device;
        // A new buffer holds none of the vertices yet, so they are uploaded even if no value
        // changed.
        dirty_ = true;
    }
    // The vertices are in pixels: a new target size needs them again too.
    if (dirty_ || context.width != uploadedWidth_ || context.height != uploadedHeight_) {
        float vertices[VERTEX_COUNT * FLOATS_PER_VERTEX];
        // Fractions become pixels here: on a target 800 wide, an x_ of 0.25 gives 200.
        fillVertices(vertices, x_ * w, y_ * h, width_ * w, height_ * h);
        vertexBuffer_->setData(0, vertexBuffer_->getSize(), vertices, true);
        dirty_ = false;
        uploadedWidth_ = context.width;
        uploadedHeight_ = context.height;
        ++uploadCount_;
    }

    Matrix4 projection;
    // One unit is one pixel with the origin at the bottom-left, as fillVertices() assumes; its z
    // of 0 lies within the depth range.
    MathUtil::buildOrthographic(projection, 0.0f, w, 0.0f, h, -1.0f, 1.0f);
    const Matrix4 identity;
    device.setProjectionMatrix(projection);
    device.setWorldMatrix(identity);
    device.setViewMatrix(identity);

    device.setTexture(0, texture_ ? texture_->getTextureObject() : nullptr);
    device.disableDepthTest();
    device.setBlendFunc(BLEND_SRC_ALPHA, BLEND_ONE_MINUS_SRC_ALPHA);
    // The device keeps a declaration that is still set and ignores a new
    // one: a layout left behind by earlier drawing must go first.
    device.unsetVertexDeclaration();
    device.setVertexStream(vertexBuffer_);
    device.setIndexBuffer(nullptr);
    device.setVertexDeclaration(vertexDeclaration_);
    // In stereo the left eye is drawn inside this block and the right eye by the call after it;
    // otherwise that call is the only draw.
    if (context.stereo) {
        device.setDrawBuffer(context.leftDrawBuffer);
        device.drawPrimitives(VERTEX_COUNT, 0, PRIM_TRIANGLE_LIST, 0, 0);
        device.setDrawBuffer(context.rightDrawBuffer);
    }
    device.drawPrimitives(VERTEX_COUNT, 0, PRIM_TRIANGLE_LIST, 0, 0);

    device.unsetVertexDeclaration();
    device.setTexture(0, nullptr);
    device.enableDepthTest();
    device.setBlendFunc(BLEND_ONE, BLEND_ZERO);
}
