// OpenGL textures: creation, upload with or without a mip chain, read-back.
#include "render/GLTexture.h"

#include "base/3d/PixelFormatUtil.h"
#include "base/log/Log.h"
#include "render/GLEnumUtil.h"
#include "render/GLFunctionTable.h"
#include "render/GLRenderDevice.h"
#include "render/RenderMapBudget.h"
#include "render/SoftwareMipUtil.h"
#include "render/TextureDesc.h"

#include <algorithm>
#include <vector>

namespace {

// Turns a texture description into an OpenGL texture object, fills its images and copies level 0
// back out. The constructor creates and binds the object, then uploads the supplied pixels or
// reserves empty level 0 storage. Uploads there and in unlock go through upload, which sends one
// image at a time and returns the highest level it filled; limitLevels then lowers mipLevels_ to
// match. mipLevels_ is the highest level index, not a count, so 0 means a single image. The upload
// helpers and limitLevels act on the texture bound to target_, so callers must bind first.
int halve(int side) { return side > 1 ? side / 2 : 1; }

} // namespace

GLTexture::GLFormat GLTexture::getGLFormat(int pixelFormat)
{
    // Rows are indexed directly by the pixel format value, so their order must follow the format
    // enumeration. Each holds the internal format, then the layout and component type of the
    // pixels in client memory.
    static const GLFormat table[PF_COUNT] = {
        {GL_RGBA8, 0, 0},
        {GL_LUMINANCE8, GL_LUMINANCE, GL_UNSIGNED_BYTE},
        {GL_ALPHA8, GL_ALPHA, GL_UNSIGNED_BYTE},
        {GL_LUMINANCE16, GL_LUMINANCE, GL_UNSIGNED_SHORT},
        {GL_LUMINANCE8_ALPHA8, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE},
        {GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE},
        {GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE},
        {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE},
        {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE},
        {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, GL_UNSIGNED_BYTE},
        {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, GL_UNSIGNED_BYTE},
        {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, GL_UNSIGNED_BYTE},
        {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, GL_UNSIGNED_BYTE},
        {GL_LUMINANCE16F_ARB, GL_LUMINANCE, GL_HALF_FLOAT_ARB},
        {GL_RGB16F_ARB, GL_RGB, GL_HALF_FLOAT_ARB},
        {GL_RGBA16F_ARB, GL_RGBA, GL_HALF_FLOAT_ARB},
        {GL_LUMINANCE32F_ARB, GL_LUMINANCE, GL_FLOAT},
        {GL_RGB32F_ARB, GL_RGB, GL_FLOAT},
        {GL_RGBA32F_ARB, GL_RGBA, GL_FLOAT},
        {GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT},
        {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT},
        {GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT},
        {GL_DEPTH_COMPONENT32, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT},
    };
    // Row 0 also serves out-of-range values. Its zero format and type are not legal for a pixel
    // transfer, so it supplies only an internal format.
    if (pixelFormat < 1 || pixelFormat >= PF_COUNT)
        return table[0];
    return table[pixelFormat];
}

// Counts halvings until every side is 1, which gives the index of the smallest level: 8x4x1 goes
// to 4x2, 2x1 and 1x1, so the result is 3. A 1x1x1 texture still yields 1.
unsigned GLTexture::getMipLimit(int width, int height, int depth)
{
    unsigned rounds = 0;
    while (width > 1 || height > 1 || depth > 1) {
        width = halve(width);
        height = halve(height);
        depth = halve(depth);
        ++rounds;
    }
    return std::max(rounds, 1u);
}

GLTexture::GLTexture(const TextureDesc& desc, GLRenderDevice* device)
    : usage_(desc.usage),
      width_(desc.width ? desc.width : 1),
      height_(desc.height ? desc.height : 1),
      depth_(desc.depth ? desc.depth : 1),
      type_(desc.type),
      format_(desc.format)
{
    switch (type_) {
    case TEX_1D: target_ = GL_TEXTURE_1D; break;
    case TEX_3D: target_ = GL_TEXTURE_3D; break;
    case TEX_CUBE: target_ = GL_TEXTURE_CUBE_MAP; break;
    default: target_ = GL_TEXTURE_2D; break;
    }
    // Both early returns come before glGenTextures, so an unsupported format creates no GL object.
    // The name_ checks in the other methods cover that state.
    bool compressed = PixelFormatUtil::isCompressed(format_);
    if (compressed && !device->supportsS3TC())
        return;
    if (PixelFormatUtil::isFloat(format_) && !device->supportsFloatTextures()) {
        Log::getInstance() << "GLTexture::GLTexture: current video card does not support floating point textures\n";
        return;
    }

    mipLevels_ = std::min(unsigned(desc.mipLevels), getMipLimit(width_, height_, depth_));
    glGenTextures(1, &name_);
    glBindTexture(target_, name_);
    // GL's default maximum level is 1000, which would make a mipmapped filter expect a full chain
    // down to 1x1.
    glTexParameteri(target_, GL_TEXTURE_MAX_LEVEL, GLint(mipLevels_));

    const GLFormat gl = getGLFormat(format_);
    if (desc.data) {
        // The upload may fill fewer levels than requested, so its result goes straight to
        // limitLevels.
        limitLevels(upload(desc.data, desc.mipsInData != 0));
    } else if (!compressed) {
        GLenum format = gl.format;
        GLenum type = gl.type;
        // No pixels are passed below, but GL still validates the format and type. Colour targets
        // therefore use a pair that is legal for any colour format, while depth formats must keep
        // GL_DEPTH_COMPONENT.
        if ((usage_ & TextureDesc::USAGE_RENDER_TARGET) && !PixelFormatUtil::isDepth(format_)) {
            format = GL_RGBA;
            type = GL_UNSIGNED_BYTE;
        }
        if (target_ == GL_TEXTURE_CUBE_MAP) {
            for (int face = 0; face < 6; ++face)
                glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, gl.internalFormat, width_, height_, 0, format,
                             type, nullptr);
        } else if (target_ == GL_TEXTURE_3D) {
            glExt.glTexImage3D(target_, 0, gl.internalFormat, width_, height_, depth_, 0, format, type, nullptr);
        } else if (target_ == GL_TEXTURE_1D) {
            glTexImage1D(target_, 0, gl.internalFormat, width_, 0, format, type, nullptr);
        } else {
            glTexImage2D(target_, 0, gl.internalFormat, width_, height_, 0, format, type, nullptr);
        }
        // Level 0 now has storage, so a later uploadLevel call replaces its contents instead of
        // allocating it again.
        storedLevels_ = 0;
    }

    glTexParameteri(target_, GL_TEXTURE_MIN_FILTER, GLint(GLEnumUtil::minFilter(desc.minFilter, desc.mipFilter)));
    // If the helper returns false, the texture keeps GL's default magnification filter.
    GLenum magFilter = 0;
    if (GLEnumUtil::magFilter(desc.magFilter, magFilter))
        glTexParameteri(target_, GL_TEXTURE_MAG_FILTER, GLint(magFilter));
    glTexParameteri(target_, GL_TEXTURE_WRAP_S, GLint(GLEnumUtil::textureWrap(desc.wrapS)));
    glTexParameteri(target_, GL_TEXTURE_WRAP_T, GLint(GLEnumUtil::textureWrap(desc.wrapT)));
    if (target_ == GL_TEXTURE_3D)
        glTexParameteri(target_, GL_TEXTURE_WRAP_R, GLint(GLEnumUtil::textureWrap(desc.wrapR)));
    // The R wrap mode counts only for 3D textures, the only ones that have it set above.
    if (desc.wrapS == WRAP_CLAMP_TO_BORDER || desc.wrapT == WRAP_CLAMP_TO_BORDER ||
        (desc.wrapR == WRAP_CLAMP_TO_BORDER && target_ == GL_TEXTURE_3D))
        glTexParameterfv(target_, GL_TEXTURE_BORDER_COLOR, desc.borderColor);
    if (PixelFormatUtil::isDepth(format_)) {
        // Sampling a depth texture returns the result of comparing the R coordinate with the
        // stored depth, passing when R is less than or equal to it, as shadow lookups need.
        glTexParameteri(target_, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_R_TO_TEXTURE);
        glTexParameteri(target_, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    }
    // Either filter can ask for anisotropy, and the request is capped by the device: 16 on a
    // device limited to 8 becomes 8.
    if (desc.minFilter == FILTER_ANISOTROPIC || desc.magFilter == FILTER_ANISOTROPIC)
        glTexParameterf(target_, GL_TEXTURE_MAX_ANISOTROPY_EXT, std::min(desc.maxAnisotropy, device->getMaxAnisotropy()));

    // The amount added is remembered so that the destructor subtracts exactly the same number from
    // the shared total.
    countedMemory_ = getMemorySize();
    GLRenderDevice::textureMemory_ += countedMemory_;
}

GLTexture::~GLTexture()
{
    if (name_)
        glDeleteTextures(1, &name_);
    GLRenderDevice::textureMemory_ -= countedMemory_;
    RenderMapBudget::releaseTarget(this);
}

unsigned GLTexture::getMemorySize()
{
    return PixelFormatUtil::getMemorySize(width_, height_, format_, depth_);
}

// Only records the mode for unlock; the rectangle and the region are ignored.
void GLTexture::lock(int, int, int, int, int, int, int, int, int mode, LockedRegion*)
{
    locked_ = true;
    lockMode_ = mode;
}

void GLTexture::unlock(LockedRegion* info)
{
    // Mode 2 ends the lock without an upload. Otherwise info->data must hold the complete level 0
    // image, all six faces for a cube map, because the whole texture is replaced and further
    // levels are rebuilt from it.
    if (lockMode_ != 2 && name_ && info && info->data) {
        glBindTexture(target_, name_);
        limitLevels(upload(info->data, false));
        glBindTexture(target_, 0);
    }
    locked_ = false;
}

// Copies level 0 of one image, so the destination needs room for that whole image. Compressed
// formats arrive as their raw blocks.
void GLTexture::readBack(void* destination, int cubeFace)
{
    if (!name_ || !destination)
        return;
    glBindTexture(target_, name_);
    GLenum imageTarget = target_;
    // The face is clamped to 0..5, so 7 reads face 5. The six face targets have consecutive
    // values, which makes the addition valid.
    if (target_ == GL_TEXTURE_CUBE_MAP)
        imageTarget = GL_TEXTURE_CUBE_MAP_POSITIVE_X + GLenum(std::min(std::max(cubeFace, 0), 5));
    if (PixelFormatUtil::isCompressed(format_)) {
        glExt.glGetCompressedTexImageARB(imageTarget, 0, destination);
        return;
    }
    const GLFormat gl = getGLFormat(format_);
    // Rows are written without padding: a 5-pixel row of 8-bit RGB takes 15 bytes, where the
    // default alignment of 4 would make it 16. The default is restored afterwards because this is
    // context-wide state.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(imageTarget, 0, gl.format, gl.type, destination);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
}

void GLTexture::limitLevels(unsigned uploaded)
{
    // Levels above the last one uploaded would leave the texture
    // incomplete, and an incomplete texture samples black.
    if (uploaded < mipLevels_) {
        // The limit only ever goes down, so a later upload cannot bring back levels dropped here.
        mipLevels_ = uploaded;
        glTexParameteri(target_, GL_TEXTURE_MAX_LEVEL, GLint(mipLevels_));
    }
}

void GLTexture::uploadLevel(GLenum imageTarget, unsigned level, int width, int height, int depth, const void* pixels)
{
    const GLFormat gl = getGLFormat(format_);
    // Levels up to storedLevels_ already have storage and are overwritten in place; higher ones
    // are allocated by the calls further down. The signed comparison sends every level to
    // allocation if storedLevels_ is negative.
    if (int(level) <= storedLevels_) {
        if (target_ == GL_TEXTURE_3D)
            glExt.glTexSubImage3D(imageTarget, GLint(level), 0, 0, 0, width, height, depth, gl.format, gl.type, pixels);
        else if (target_ == GL_TEXTURE_1D)
            glTexSubImage1D(imageTarget, GLint(level), 0, width, gl.format, gl.type, pixels);
        else
            glTexSubImage2D(imageTarget, GLint(level), 0, 0, width, height, gl.format, gl.type, pixels);
        return;
    }
    if (target_ == GL_TEXTURE_3D)
        glExt.glTexImage3D(imageTarget, GLint(level), gl.internalFormat, width, height, depth, 0, gl.format, gl.type,
                           pixels);
    else if (target_ == GL_TEXTURE_1D)
        glTexImage1D(imageTarget, GLint(level), gl.internalFormat, width, 0, gl.format, gl.type, pixels);
    else
        glTexImage2D(imageTarget, GLint(level), gl.internalFormat, width, height, 0, gl.format, gl.type, pixels);
}

void GLTexture::uploadCompressedLevel(GLenum imageTarget, unsigned level, int width, int height, int depth,
                                      unsigned size, const void* pixels)
{
    const GLenum internalFormat = GLenum(getGLFormat(format_).internalFormat);
    if (target_ == GL_TEXTURE_3D)
        glExt.glCompressedTexImage3DARB(imageTarget, GLint(level), internalFormat, width, height, depth, 0,
                                        GLsizei(size), pixels);
    else if (target_ == GL_TEXTURE_1D)
        glExt.glCompressedTexImage1DARB(imageTarget, GLint(level), internalFormat, width, 0, GLsizei(size), pixels);
    else
        glExt.glCompressedTexImage2DARB(imageTarget, GLint(level), internalFormat, width, height, 0, GLsizei(size),
                                        pixels);
}

// Expects level-major data: all faces of level 0, then all faces of level 1, and so on. Returns
// the highest level index filled.
unsigned GLTexture::upload(const void* data, bool mipsInData)
{
    const int faces = getNumFaces();
    const GLenum firstTarget = target_ == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X : target_;
    const unsigned char* source = static_cast<const unsigned char*>(data);
    int w = width_, h = height_, d = depth_;

    if (PixelFormatUtil::isCompressed(format_)) {
        // Smaller levels are not generated for compressed data, so without supplied mips only
        // level 0 is sent.
        unsigned levels = (!mipsInData && mipLevels_ > 0) ? 0 : mipLevels_;
        for (unsigned level = 0; level <= levels; ++level) {
            unsigned size = PixelFormatUtil::getMemorySize(w, h, format_, d);
            for (int face = 0; face < faces; ++face) {
                // The compressed call specifies the whole image each time, so this path neither
                // reads nor updates storedLevels_.
                uploadCompressedLevel(firstTarget + GLenum(face), level, w, h, d, size, source);
                source += size;
            }
            w = halve(w);
            h = halve(h);
            d = halve(d);
        }
        return levels;
    }

    // Source rows are tightly packed, so the default 4-byte row alignment would skew images whose
    // row size is not a multiple of 4.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    unsigned levels = mipLevels_;
    std::vector<unsigned char> scratch;
    if (!mipsInData && mipLevels_ > 0) {
        // If generation fails, only level 0 is uploaded, and the returned 0 makes limitLevels cut
        // the chain to match.
        if (!SoftwareMipUtil::generate(data, width_, height_, depth_, format_, mipLevels_, faces, scratch))
            levels = 0;
    }
    // Generated levels start at level 1, while level 0 still comes from the caller's data. With
    // supplied mips this pointer stays null and is never read.
    const unsigned char* further = mipsInData ? nullptr : scratch.data();
    for (unsigned level = 0; level <= levels; ++level) {
        // Size of one face at this level. For a 4x4 RGBA8 cube map, level 0 advances the source by
        // 6 x 64 = 384 bytes and level 1 by 6 x 16 = 96.
        size_t size = PixelFormatUtil::getMemorySize(w, h, format_, d);
        for (int face = 0; face < faces; ++face) {
            const unsigned char* pixels;
            if (level == 0 || mipsInData) {
                pixels = source;
                source += size;
            } else {
                pixels = further;
                further += size;
            }
            uploadLevel(firstTarget + GLenum(face), level, w, h, d, pixels);
        }
        w = halve(w);
        h = halve(h);
        d = halve(d);
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Storage outlives a shorter upload: after levels 0 to 3 were stored, an upload of level 0
    // alone leaves the value at 3.
    storedLevels_ = std::max(storedLevels_, int(levels));
    return levels;
}
