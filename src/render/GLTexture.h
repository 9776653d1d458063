// The OpenGL texture behind ITextureObject: one-dimensional, two-dimensional,
// volume and cube-map textures in every PixelFormat, uploaded with a ready
// mip chain or with levels generated on the processor.
#pragma once

#include "render/ITextureObject.h"

#include <GL/gl.h>

class GLRenderDevice;
struct TextureDesc;

class GLTexture : public ITextureObject {
public:
    // The OpenGL forms of a PixelFormat (formats outside the table: GL_RGBA8, no format, no type).
    struct GLFormat {
        GLint internalFormat;
        GLenum format;
        GLenum type;
    };
    static GLFormat getGLFormat(int pixelFormat);
    // max(1, floor(log2(largest side))).
    static unsigned getMipLimit(int width, int height, int depth);

    // A refused texture (a format the card lacks) is an object with name 0.
    GLTexture(const TextureDesc& desc, GLRenderDevice* device);
    ~GLTexture() override;
    GLTexture(const GLTexture&) = delete;
    GLTexture& operator=(const GLTexture&) = delete;

    int getType() override { return type_; }
    int getFormat() override { return format_; }
    int getWidth() override { return width_; }
    int getHeight() override { return height_; }
    int getNumFaces() override { return type_ == 4 ? 6 : 1; }
    void lock(int left, int top, int front, int right, int bottom, int back, int level, int face, int mode,
              LockedRegion* info) override;
    void unlock(LockedRegion* info) override;
    void readBack(void* destination, int cubeFace) override;
    unsigned getMemorySize() override;

    GLenum getTarget() const { return target_; }
    GLuint getName() const { return name_; }
    unsigned getUsage() const { return usage_; }
    unsigned getMipLevels() const { return mipLevels_; }
    int getDepth() const { return depth_; }
    bool isLocked() const { return locked_; }

private:
    // With the texture bound. Returns the highest level it uploaded.
    unsigned upload(const void* data, bool mipsInData);
    // With the texture bound: lowers the highest level to the last one uploaded.
    void limitLevels(unsigned uploaded);
    // A level whose storage is already defined (a replaced image) is written
    // in place: the driver copies the texels into the storage it has instead
    // of making, zero-filling and filling new storage.
    void uploadLevel(GLenum imageTarget, unsigned level, int width, int height, int depth, const void* pixels);
    void uploadCompressedLevel(GLenum imageTarget, unsigned level, int width, int height, int depth,
                               unsigned size, const void* pixels);

    unsigned usage_ = 0;
    int width_ = 1;
    int height_ = 1;
    int depth_ = 1;
    unsigned mipLevels_ = 0;
    int type_ = 2;
    int format_ = 0;
    GLenum target_ = GL_TEXTURE_2D;
    GLuint name_ = 0;
    bool locked_ = false;
    int lockMode_ = 0;
    unsigned countedMemory_ = 0; // what creation added to the texture-memory counter
    int storedLevels_ = -1;      // highest level with storage of its size defined (uncompressed); -1 none
};
