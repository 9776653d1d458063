// The OpenGL device's per-frame operations: matrices, render state, texture
// units, vertex streams, drawing and clears.
#include "render/GLRenderDevice.h"

#include "render/GLEnumUtil.h"
#include "render/GLFunctionTable.h"
#include "render/GLIndexBuffer.h"
#include "render/GLRenderTargetManager.h"
#include "render/GLShader.h"
#include "render/GLTexture.h"
#include "render/GLVertexBuffer.h"
#include "render/GLVertexDeclaration.h"
#include "render/IRenderTarget.h"
#include "render/TextureDesc.h"

#include <algorithm>

// --- matrices: the model-view stack keeps two levels, view below, view x world above

void GLRenderDevice::setWorldMatrix(const Matrix4& m)
{
    // The top level holds view x world. Popping it uncovers the bare view matrix, and pushing
    // duplicates that, so the new world matrix multiplies a clean view. Without the pop and push,
    // each call would multiply onto the previous world matrix. The stack must already be two
    // levels deep here, or the pop underflows.
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPushMatrix();
    glMultMatrixf(m.data());
    worldMatrix_ = m;
}

void GLRenderDevice::setViewMatrix(const Matrix4& m)
{
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    // Replaces the lower level, which setWorldMatrix later copies from. The upper level is then
    // rebuilt with the remembered world matrix, so a view change keeps the current world transform
    // and the two setters can be called in either order.
    glLoadMatrixf(m.data());
    glPushMatrix();
    glMultMatrixf(worldMatrix_.data());
    viewMatrix_ = m;
}

void GLRenderDevice::setProjectionMatrix(const Matrix4& m)
{
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(m.data());
    projectionMatrix_ = m;
    // Hands the matrix mode back as model-view, the mode the other two setters also leave, so
    // matrix calls that follow do not land on the projection stack.
    glMatrixMode(GL_MODELVIEW);
}

// --- rectangles (given with y from the top of the current target)

void GLRenderDevice::setViewport(int x, int y, int width, int height)
{
    int targetHeight = currentTarget_ ? currentTarget_->getHeight() : 0;
    viewport_.x = x;
    // OpenGL counts y from the bottom edge, so the rectangle's lower side becomes its origin: in a
    // target 600 high, y = 10 and height = 100 give 600 - 110 = 490. The stored y is this
    // converted one, which disableScissor passes on unchanged.
    viewport_.y = targetHeight - (y + height);
    viewport_.width = width;
    viewport_.height = height;
    glViewport(viewport_.x, viewport_.y, width, height);
    // The scissor box follows the viewport, so this overwrites a box given by setScissorRect. A
    // caller that wants both sets the viewport first and the scissor rectangle after it.
    glScissor(viewport_.x, viewport_.y, width, height);
}

void GLRenderDevice::setScissorRect(int x, int y, int width, int height)
{
    int targetHeight = currentTarget_ ? currentTarget_->getHeight() : 0;
    glEnable(GL_SCISSOR_TEST);
    // The same flip from top to bottom as in setViewport. The height is that of the target current
    // at this moment; after a change of target the rectangle has to be given again.
    glScissor(x, targetHeight - y - height, width, height);
}

void GLRenderDevice::disableScissor()
{
    glDisable(GL_SCISSOR_TEST);
    // Puts the box back to the viewport's rectangle, already in OpenGL's bottom-up coordinates, so
    // the smaller box does not linger for whoever enables the test next.
    glScissor(viewport_.x, viewport_.y, viewport_.width, viewport_.height);
}

// --- depth, colour, alpha

void GLRenderDevice::enableDepthTest() { glEnable(GL_DEPTH_TEST); }
void GLRenderDevice::disableDepthTest() { glDisable(GL_DEPTH_TEST); }

void GLRenderDevice::setDepthFunc(int func)
{
    // Repeated requests are dropped by comparing with the cached value. The cache starts at
    // CMP_LESS, matching the default of a new context. Code that calls glDepthFunc directly would
    // make the cache stale, and a later request could then be skipped wrongly.
    if (func == depthFuncCache_)
        return;
    depthFuncCache_ = func;
    glDepthFunc(GLEnumUtil::compareFunc(func));
}

void GLRenderDevice::enableDepthWrite()
{
    if (depthWriteCache_)
        return;
    // Besides saving calls, this flag tells clear whether it must open the depth mask for a moment
    // and close it again.
    depthWriteCache_ = true;
    glDepthMask(GL_TRUE);
}

void GLRenderDevice::disableDepthWrite()
{
    if (!depthWriteCache_)
        return;
    depthWriteCache_ = false;
    glDepthMask(GL_FALSE);
}

void GLRenderDevice::setColorWriteMask(bool r, bool g, bool b, bool a)
{
    // The four channels are compared together and sent together. The cached values are also what
    // clear restores after it has opened the mask.
    if (colorMaskCache_[0] == r && colorMaskCache_[1] == g && colorMaskCache_[2] == b && colorMaskCache_[3] == a)
        return;
    colorMaskCache_[0] = r;
    colorMaskCache_[1] = g;
    colorMaskCache_[2] = b;
    colorMaskCache_[3] = a;
    glColorMask(r, g, b, a);
}

void GLRenderDevice::setAlphaTest(int func, float reference)
{
    // CMP_ALWAYS lets every fragment through, so the test is switched off instead and the
    // reference value is not used.
    if (func == CMP_ALWAYS) {
        glDisable(GL_ALPHA_TEST);
        return;
    }
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GLEnumUtil::compareFunc(func), reference);
}

// --- stencil

void GLRenderDevice::enableStencilTest() { glEnable(GL_STENCIL_TEST); }
void GLRenderDevice::disableStencilTest() { glDisable(GL_STENCIL_TEST); }

void GLRenderDevice::applyStencilFace(GLenum face, int func, int reference, unsigned mask, int stencilFail,
                                      int depthFail, int pass, bool swap)
{
    // One mask serves twice: it limits the bits written and the bits compared. The swap flag goes
    // to all three operations, so a face is translated either wholly swapped or wholly unswapped.
    glExt.glStencilMaskSeparate(face, mask);
    glExt.glStencilFuncSeparate(face, GLEnumUtil::compareFunc(func), reference, mask);
    glExt.glStencilOpSeparate(face, GLEnumUtil::stencilOp(stencilFail, swap), GLEnumUtil::stencilOp(depthFail, swap),
                              GLEnumUtil::stencilOp(pass, swap));
}

void GLRenderDevice::setStencilOps(int func, int reference, unsigned mask, int stencilFail, int depthFail, int pass,
                                   bool twoSided)
{
    if (!twoSided) {
        // An earlier two-sided call may have left this mode on, and back faces would then keep
        // using their own older state.
        if (caps_.hasStencilTwoSideExt)
            glDisable(GL_STENCIL_TEST_TWO_SIDE_EXT);
        glStencilMask(mask);
        glStencilFunc(GLEnumUtil::compareFunc(func), reference, mask);
        glStencilOp(GLEnumUtil::stencilOp(stencilFail, false), GLEnumUtil::stencilOp(depthFail, false),
                    GLEnumUtil::stencilOp(pass, false));
        return;
    }
    // Without two-sided support the call changes nothing; callers can ask hasTwoSidedStencil
    // first.
    if (!caps_.hasTwoSidedStencil)
        return;
    // The winding is read now and not tracked. After a change of render target or of flip culling,
    // two-sided operations must be set again to match.
    bool inverted = isWindingInverted();
    if (glExt.separateStencilLoaded) {
        // The two faces receive opposite swap values. With normal winding the back face is swapped
        // and the front is not; with inverted winding it is the other way round, because OpenGL's
        // idea of front and back has changed places.
        applyStencilFace(GL_BACK, func, reference, mask, stencilFail, depthFail, pass, !inverted);
        applyStencilFace(GL_FRONT, func, reference, mask, stencilFail, depthFail, pass, inverted);
        return;
    }
    glEnable(GL_STENCIL_TEST_TWO_SIDE_EXT);
    // The extension directs the plain stencil calls to the active face. Front comes last on
    // purpose of correctness: it stays active after the loop, and front state is what applies once
    // two-sided mode is disabled, so later one-sided calls write the state that is used.
    const GLenum faces[2] = {GL_BACK, GL_FRONT};
    for (int i = 0; i < 2; ++i) {
        bool swap = i == 0 ? !inverted : inverted;
        glExt.glActiveStencilFaceEXT(faces[i]);
        glStencilMask(mask);
        glStencilFunc(GLEnumUtil::compareFunc(func), reference, mask);
        glStencilOp(GLEnumUtil::stencilOp(stencilFail, swap), GLEnumUtil::stencilOp(depthFail, swap),
                    GLEnumUtil::stencilOp(pass, swap));
    }
}

// --- clip planes

void GLRenderDevice::enableClipPlane(int index) { glEnable(GL_CLIP_PLANE0 + index); }
void GLRenderDevice::disableClipPlane(int index) { glDisable(GL_CLIP_PLANE0 + index); }

void GLRenderDevice::setClipPlane(int index, const float plane[4])
{
    // The plane arrives as a normal and a distance, while OpenGL keeps points where ax + by + cz +
    // d >= 0, hence the changed sign. For example, (0, 1, 0, 2) becomes y - 2 >= 0 and keeps what
    // lies at y = 2 or higher. OpenGL transforms the equation by the model-view matrix current at
    // this call, so the matrices must be set beforehand.
    const GLdouble equation[4] = {plane[0], plane[1], plane[2], -double(plane[3])};
    glClipPlane(GL_CLIP_PLANE0 + index, equation);
}

// --- texture units (each setter leaves unit 0 active)

void GLRenderDevice::setTexture(unsigned unit, ITextureObject* texture)
{
    if (unit >= unsigned(caps_.numTextureUnits))
        return;
    glExt.glActiveTextureARB(GL_TEXTURE0_ARB + unit);
    if (texture) {
        GLTexture* glTexture = static_cast<GLTexture*>(texture);
        GLenum target = glTexture->getTarget();
        // unitTargets_ records the one texture target enabled on this unit, 0 for none. The old
        // target is disabled before the new one is enabled, since with two enabled fixed-function
        // texturing picks by target kind and not by which was set last.
        if (unitTargets_[unit] != target) {
            if (unitTargets_[unit])
                glDisable(unitTargets_[unit]);
            glEnable(target);
            unitTargets_[unit] = target;
        }
        boundTextures_[unit] = texture;
        // Textures that can be rendered to are bound through the target manager when there is one;
        // others are bound directly by name. Either way the unit selected above must still be
        // active.
        if ((glTexture->getUsage() & TextureDesc::USAGE_RENDER_TARGET) && targetManager_)
            targetManager_->bindTexture(texture);
        else
            glBindTexture(target, glTexture->getName());
    } else {
        // A null texture turns the unit off by disabling its target. The zero recorded here also
        // makes the wrap and border setters ignore the unit until it gets a texture again.
        if (unitTargets_[unit]) {
            glDisable(unitTargets_[unit]);
            unitTargets_[unit] = 0;
        }
        boundTextures_[unit] = nullptr;
    }
    glExt.glActiveTextureARB(GL_TEXTURE0_ARB);
}

ITextureObject* GLRenderDevice::getTexture(unsigned unit)
{
    return unit < unsigned(caps_.numTextureUnits) ? boundTextures_[unit] : nullptr;
}

void GLRenderDevice::setTextureWrap(unsigned unit, int s, int t, int r)
{
    // Needs a texture set on the unit first, because the parameters go to whatever is bound there.
    // They belong to the texture object, so they stay with it when it moves to another unit.
    if (unit >= unsigned(caps_.numTextureUnits) || !unitTargets_[unit])
        return;
    glExt.glActiveTextureARB(GL_TEXTURE0_ARB + unit);
    GLenum target = unitTargets_[unit];
    glTexParameteri(target, GL_TEXTURE_WRAP_S, GLint(GLEnumUtil::textureWrap(s)));
    glTexParameteri(target, GL_TEXTURE_WRAP_T, GLint(GLEnumUtil::textureWrap(t)));
    // The third coordinate is sent for 3D textures only; r is ignored for the other targets.
    if (target == GL_TEXTURE_3D)
        glTexParameteri(target, GL_TEXTURE_WRAP_R, GLint(GLEnumUtil::textureWrap(r)));
    glExt.glActiveTextureARB(GL_TEXTURE0_ARB);
}

void GLRenderDevice::setTextureBorderColor(unsigned unit, const float rgba[4])
{
    // As with setTextureWrap, a unit without an enabled target has nothing to receive the colour,
    // and the call is dropped.
    if (unit >= unsigned(caps_.numTextureUnits) || !unitTargets_[unit])
        return;
    glExt.glActiveTextureARB(GL_TEXTURE0_ARB + unit);
    glTexParameterfv(unitTargets_[unit], GL_TEXTURE_BORDER_COLOR, rgba);
    glExt.glActiveTextureARB(GL_TEXTURE0_ARB);
}

// --- vertex input

void GLRenderDevice::setVertexStream(IVertexBuffer* buffer)
{
    // Only the slot is recorded; OpenGL is not called. The slots are handed over when
    // setVertexDeclaration binds a declaration, so streams are set before it.
    vertexStreams_[0] = buffer;
    numVertexStreams_ = 1;
}

void GLRenderDevice::setVertexStreams(IVertexBuffer* const* buffers, unsigned count)
{
    // Extra buffers are dropped without an error: a count of 6 stores the first 4. The clamp keeps
    // the loop inside the fixed array.
    numVertexStreams_ = std::min(count, MAX_VERTEX_STREAMS);
    for (unsigned i = 0; i < numVertexStreams_; ++i)
        vertexStreams_[i] = buffers[i];
}

void GLRenderDevice::setIndexBuffer(IIndexBuffer* buffer)
{
    if (buffer == indexBuffer_)
        return;
    indexBuffer_ = buffer;
    // Null clears just the remembered pointer. The old binding in OpenGL can stay, since
    // drawPrimitives then uses glDrawArrays, which reads no index buffer.
    if (buffer)
        glExt.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, static_cast<GLIndexBuffer*>(buffer)->getName());
}

void GLRenderDevice::setVertexDeclaration(IVertexDeclaration* declaration)
{
    // A declaration is not replaced while another is bound: call unsetVertexDeclaration first, or
    // the new one is ignored. Null is ignored as well and does not unbind.
    if (vertexDeclaration_ || !declaration)
        return;
    vertexDeclaration_ = declaration;
    static_cast<GLVertexDeclaration*>(declaration)->bind(vertexStreams_);
}

void GLRenderDevice::forgetVertexBuffer(GLVertexBuffer* buffer)
{
    // The whole array is searched without stopping at the first match, as one buffer may sit in
    // several slots.
    for (IVertexBuffer*& stream : vertexStreams_) {
        if (stream == static_cast<IVertexBuffer*>(buffer))
            stream = nullptr;
    }
    vertexBuffers_.erase(buffer);
}

void GLRenderDevice::forgetIndexBuffer(GLIndexBuffer* buffer)
{
    // Clearing the pointer also keeps setIndexBuffer honest: a new buffer allocated at the same
    // address would otherwise look like the current one and never be bound.
    if (indexBuffer_ == static_cast<IIndexBuffer*>(buffer))
        indexBuffer_ = nullptr;
    indexBuffers_.erase(buffer);
}

void GLRenderDevice::forgetVertexDeclaration(GLVertexDeclaration* declaration)
{
    // Unbinding calls into the declaration, so this must run while the object is still alive.
    // Removing it from the list afterwards does nothing if it is not there.
    if (vertexDeclaration_ == declaration)
        unsetVertexDeclaration();
    declarations_.erase(std::remove(declarations_.begin(), declarations_.end(), declaration), declarations_.end());
}

void GLRenderDevice::unsetVertexDeclaration()
{
    if (!vertexDeclaration_)
        return;
    static_cast<GLVertexDeclaration*>(vertexDeclaration_)->unbind();
    vertexDeclaration_ = nullptr;
}

// --- drawing

void GLRenderDevice::setPointSize(float size)
{
    if (pointSizeKnown_ && pointSizeCache_ == size)
        return;
    pointSizeKnown_ = true;
    pointSizeCache_ = size;
    glPointSize(size);
}

void GLRenderDevice::drawPrimitives(unsigned count, unsigned first, int type, unsigned, unsigned)
{
    // The bound declaration supplies the vertex arrays, so without one there is nothing to draw
    // from. The last two parameters, the vertex range, are not used.
    if (!vertexDeclaration_)
        return;
    GLenum mode = GLEnumUtil::primitiveMode(type);
    // Sets the size again for point lists because drawPoints shares the same OpenGL state and may
    // have left another one; the cache drops the call when nothing changed.
    if (mode == GL_POINTS)
        setPointSize(5.0f);
    if (indexBuffer_) {
        GLIndexBuffer* indices = static_cast<GLIndexBuffer*>(indexBuffer_);
        // Any index buffer's own operations rebind the element-array buffer
        // to themselves, so the remembered pointer alone does not prove the
        // binding; without this a draw after filling another index buffer
        // reads that buffer's indices.
        glExt.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, indices->getName());
        // With an index buffer bound, the pointer argument is read as a byte offset into it.
        // Starting at index 6 with 2-byte indices gives offset 12. The multiplication is done in
        // size_t, so a large start does not wrap at 32 bits where size_t is wider.
        size_t offset = size_t(first) * indices->getIndexSize();
        glDrawElements(mode, GLsizei(count), indices->getIndexType(), reinterpret_cast<const void*>(offset));
    } else {
        glDrawArrays(mode, GLint(first), GLsizei(count));
    }
}

void GLRenderDevice::setUserPrimitiveColor(float r, float g, float b, float a)
{
    userPrimitiveColor_[0] = r;
    userPrimitiveColor_[1] = g;
    userPrimitiveColor_[2] = b;
    userPrimitiveColor_[3] = a;
}

void GLRenderDevice::drawUserPrimitives(const float* positions, int positionStride, const float* colors,
                                        int colorStride, int type, unsigned vertexCount)
{
    // The range test relies on PRIM_TRIANGLE_LIST and PRIM_POINT_LIST being the lowest and highest
    // primitive values; a type added outside them would be refused here.
    if (!positions || type < PRIM_TRIANGLE_LIST || type > PRIM_POINT_LIST)
        return;
    // The arrays lie in the caller's memory. With a vertex buffer still bound, OpenGL would take
    // these pointers as offsets into that buffer.
    glExt.glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, positionStride, positions);
    if (colors) {
        glEnableClientState(GL_COLOR_ARRAY);
        glColorPointer(4, GL_FLOAT, colorStride, colors);
    } else {
        // One colour for all vertices: the array is turned off so that the colour from
        // setUserPrimitiveColor applies.
        glDisableClientState(GL_COLOR_ARRAY);
        glColor4fv(userPrimitiveColor_);
    }
    glDrawArrays(GLEnumUtil::primitiveMode(type), 0, GLsizei(vertexCount));
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    // Drawing from a colour array leaves the current colour undefined, and the other branch leaves
    // the user colour. White is a known state for later draws, but it also replaces a colour given
    // by setColor.
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
}

void GLRenderDevice::drawPoints(const float* positions, int positionStride, const float* colors, int colorStride,
                                unsigned pointCount, float size)
{
    // Goes through the cached setter, so the next point list in drawPrimitives sees the difference
    // and returns to its own size.
    setPointSize(size);
    drawUserPrimitives(positions, positionStride, colors, colorStride, PRIM_POINT_LIST, pointCount);
}

void GLRenderDevice::drawLines(const float* positions, int positionStride, const float* colors, int colorStride,
                               unsigned lineCount, float width)
{
    glLineWidth(width);
    // Each line takes two vertices of its own: 3 lines read 6 positions, and 6 colours when a
    // colour array is given.
    drawUserPrimitives(positions, positionStride, colors, colorStride, PRIM_LINE_LIST, 2 * lineCount);
}

// --- other state

void GLRenderDevice::setBlendFunc(int source, int destination)
{
    if (source == blendSourceCache_ && destination == blendDestinationCache_)
        return;
    blendSourceCache_ = source;
    blendDestinationCache_ = destination;
    // Source times one plus destination times zero is plain replacement, so blending is switched
    // off. The caches are updated before this return; a later request for other factors therefore
    // differs from them and enables blending again.
    if (source == BLEND_ONE && destination == BLEND_ZERO) {
        glDisable(GL_BLEND);
        return;
    }
    glEnable(GL_BLEND);
    glBlendFunc(GLEnumUtil::blendFactor(source), GLEnumUtil::blendFactor(destination));
}

bool GLRenderDevice::isWindingInverted()
{
    bool flipped = currentTarget_ && currentTarget_->isFlipped();
    // Comparing the two flags for inequality is an exclusive or: a flipped target or flipped
    // culling alone inverts the winding, and both together cancel out.
    return flipped != flipCulling_;
}

void GLRenderDevice::setCullMode(int mode)
{
    if (mode == CULL_NONE) {
        glDisable(GL_CULL_FACE);
        return;
    }
    glEnable(GL_CULL_FACE);
    bool inverted = currentTarget_ ? isWindingInverted() : false;
    // For CULL_BACK on a flipped target without flipped culling, the winding is inverted and
    // GL_FRONT is culled. Like the stencil faces, this is decided at the call, so the mode must be
    // set again after a change of target or of setFlipCulling. Values other than the two named
    // modes are passed to OpenGL as they are.
    if (mode == CULL_BACK)
        glCullFace(inverted ? GL_FRONT : GL_BACK);
    else if (mode == CULL_FRONT)
        glCullFace(inverted ? GL_BACK : GL_FRONT);
    else
        glCullFace(GLenum(mode));
}

void GLRenderDevice::setFillMode(int mode)
{
    fillMode_ = mode;
    switch (mode) {
    case FILL_POINTS: glPolygonMode(GL_FRONT_AND_BACK, GL_POINT); break;
    case FILL_LINES: glPolygonMode(GL_FRONT_AND_BACK, GL_LINE); break;
    case FILL_SOLID: glPolygonMode(GL_FRONT_AND_BACK, GL_FILL); break;
    default: break;
    }
}

void GLRenderDevice::enablePolygonOffset(float factor, float units, bool lines)
{
    // Lines here means polygons rasterized as outlines, as with FILL_LINES, not line primitives.
    // One kind is enabled and the other disabled, because factor and units are a single setting
    // shared by both.
    if (lines) {
        glEnable(GL_POLYGON_OFFSET_LINE);
        glDisable(GL_POLYGON_OFFSET_FILL);
    } else {
        glEnable(GL_POLYGON_OFFSET_FILL);
        glDisable(GL_POLYGON_OFFSET_LINE);
    }
    glPolygonOffset(factor, units);
}

void GLRenderDevice::disablePolygonOffset(bool lines)
{
    // Turns off one kind only, so pass the same flag that enabled the offset.
    glDisable(lines ? GL_POLYGON_OFFSET_LINE : GL_POLYGON_OFFSET_FILL);
}

void GLRenderDevice::setColor(const float rgba[4]) { glColor4fv(rgba); }

uint32_t GLRenderDevice::packColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    // Red takes the lowest byte: 0x11, 0x22, 0x33, 0x44 pack to 0x44332211, which a little-endian
    // machine stores as the bytes r, g, b, a. Each channel is widened before its shift, so alpha
    // does not run into a sign bit.
    return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24;
}

void GLRenderDevice::flush() { glFlush(); }

void GLRenderDevice::clear(int flags, const float* rgba, float depth, int stencil)
{
    GLbitfield bits = 0;
    bool restoreColorMask = false;
    bool restoreDepthMask = false;
    if (flags & CLEAR_COLOR) {
        if (rgba)
            glClearColor(rgba[0], rgba[1], rgba[2], rgba[3]);
        else
            glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        // glClear obeys the write masks, so a masked channel would keep its old contents. The mask
        // is opened directly, without touching the cache, which still holds the caller's values
        // for the restore below.
        if (!colorMaskCache_[0] || !colorMaskCache_[1] || !colorMaskCache_[2] || !colorMaskCache_[3]) {
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            restoreColorMask = true;
        }
        bits |= GL_COLOR_BUFFER_BIT;
    }
    if (flags & CLEAR_DEPTH) {
        // The same for depth: with depth writes off the clear would have no effect on the depth
        // buffer.
        if (!depthWriteCache_) {
            glDepthMask(GL_TRUE);
            restoreDepthMask = true;
        }
        // The clear depth is kept between calls and sent only when it changes; the cache starts at
        // 1, OpenGL's own default.
        if (depth != clearDepthCache_) {
            clearDepthCache_ = depth;
            glClearDepth(depth);
        }
        bits |= GL_DEPTH_BUFFER_BIT;
    }
    if (flags & CLEAR_STENCIL) {
        glClearStencil(stencil);
        bits |= GL_STENCIL_BUFFER_BIT;
    }
    glClear(bits);
    // Restoring must wait until glClear has run. Afterwards OpenGL agrees with the caches again,
    // which the early returns in the mask setters depend on.
    if (restoreDepthMask)
        glDepthMask(GL_FALSE);
    if (restoreColorMask)
        glColorMask(colorMaskCache_[0], colorMaskCache_[1], colorMaskCache_[2], colorMaskCache_[3]);
}

void GLRenderDevice::clearTarget(IRenderTarget* target, int flags, const float* rgba, float depth, int stencil)
{
    if (target == currentTarget_ || !targetManager_) {
        clear(flags, rgba, depth, stencil);
        return;
    }
    // Binds the other target just for the clear. currentTarget_ is left alone, so it still names
    // the target to bind again afterwards.
    targetManager_->bindTarget(target);
    clear(flags, rgba, depth, stencil);
    if (currentTarget_)
        targetManager_->bindTarget(currentTarget_);
}

void GLRenderDevice::setDrawBuffer(int buffer)
{
    // 1 selects the left and 2 the right back buffer, as used for stereo; other values select
    // GL_BACK.
    drawBuffer_ = buffer == 1 ? GL_BACK_LEFT : buffer == 2 ? GL_BACK_RIGHT : GL_BACK;
    glDrawBuffer(drawBuffer_);
}

// --- program slots (the programs themselves come from createShader)

GLShader* GLRenderDevice::programSlot(bool fragment)
{
    // The cast keeps null as null, so callers test the result to find out whether a program is
    // set.
    return static_cast<GLShader*>(fragment ? fragmentShader_ : vertexShader_);
}

void GLRenderDevice::setVertexShader(IShaderObject* program)
{
    if (program == vertexShader_)
        return;
    // The old program is unbound before the new one is bound, so its unbind cannot undo the new
    // binding. It is called through the stored pointer, so a program must still exist when it is
    // replaced. Passing null just empties the slot.
    if (vertexShader_)
        static_cast<GLShader*>(vertexShader_)->unbind();
    vertexShader_ = program;
    if (program)
        static_cast<GLShader*>(program)->bind();
}

void GLRenderDevice::unsetVertexShader()
{
    if (vertexShader_)
        static_cast<GLShader*>(vertexShader_)->unbind();
    vertexShader_ = nullptr;
}

void GLRenderDevice::setFragmentShader(IShaderObject* program)
{
    if (program == fragmentShader_)
        return;
    // Same order and lifetime rule as for the vertex slot; the two slots are independent of each
    // other.
    if (fragmentShader_)
        static_cast<GLShader*>(fragmentShader_)->unbind();
    fragmentShader_ = program;
    if (program)
        static_cast<GLShader*>(program)->bind();
}

void GLRenderDevice::unsetFragmentShader()
{
    if (fragmentShader_)
        static_cast<GLShader*>(fragmentShader_)->unbind();
    fragmentShader_ = nullptr;
}

void GLRenderDevice::applyShaderParameters(bool fragment, IShaderParameters* block)
{
    if (GLShader* program = programSlot(fragment))
        program->applyParameters(block);
}

int GLRenderDevice::getShaderParameterIndex(bool fragment, const char* name)
{
    GLShader* program = programSlot(fragment);
    // -1 stands for no program in the slot. The ByName setters treat a negative index as nothing
    // to set and return it, so the caller can tell, or keep a valid index for the calls that take
    // one.
    return program ? program->getParameterIndex(name) : -1;
}

void GLRenderDevice::setShaderParameter(bool fragment, int index, const float v[4])
{
    if (GLShader* program = programSlot(fragment))
        program->setLocalParameter(index, v);
}

void GLRenderDevice::setShaderParameterArray(bool fragment, int index, const float* v, unsigned count)
{
    // Each element is four floats and fills one local parameter: index 10 with count 3 writes 10,
    // 11 and 12 from v[0], v[4] and v[8]. A count of 0 writes nothing.
    for (unsigned i = 0; i < count; ++i)
        setShaderParameter(fragment, index + int(i), v + 4 * i);
}

void GLRenderDevice::setShaderMatrix(bool fragment, int index, const Matrix4& m)
{
    for (int row = 0; row < 4; ++row) {
        // The matrix is stored by columns, as glLoadMatrixf takes it, so the elements of a row lie
        // 4 apart: row 1 is m[1], m[5], m[9], m[13] and goes to index + 1. The program thus gets
        // one row per parameter and can transform a vector with four dot products.
        const float values[4] = {m[row], m[4 + row], m[8 + row], m[12 + row]};
        setShaderParameter(fragment, index + row, values);
    }
}

int GLRenderDevice::setShaderParameterByName(bool fragment, const char* name, const float v[4])
{
    int index = getShaderParameterIndex(fragment, name);
    if (index >= 0)
        setShaderParameter(fragment, index, v);
    return index;
}

int GLRenderDevice::setShaderParameterArrayByName(bool fragment, const char* name, const float* v, unsigned count)
{
    int index = getShaderParameterIndex(fragment, name);
    if (index >= 0)
        setShaderParameterArray(fragment, index, v, count);
    return index;
}

int GLRenderDevice::setShaderMatrixByName(bool fragment, const char* name, const Matrix4& m)
{
    int index = getShaderParameterIndex(fragment, name);
    if (index >= 0)
        setShaderMatrix(fragment, index, m);
    return index;
}
