// Translation tables from engine enumerations to OpenGL.
#include "render/GLEnumUtil.h"

#include <GL/glext.h>

// Maps the engine's integer render settings to OpenGL constants through fixed tables and switches.
// The functions make no GL calls and hold no changing state, so they need no context. Numbers
// outside the known range get a default, except in magFilter, which reports them by returning
// false.
GLenum GLEnumUtil::compareFunc(int func)
{
    // The position is the engine's number, and the order differs from OpenGL's: 1 gives GL_ALWAYS,
    // while GL_NEVER + 1 would be GL_LESS.
    static const GLenum table[] = {GL_NEVER, GL_ALWAYS, GL_LESS, GL_LEQUAL, GL_EQUAL, GL_NOTEQUAL, GL_GEQUAL, GL_GREATER};
    return func >= 0 && func < 8 ? table[func] : GL_ALWAYS;
}

GLenum GLEnumUtil::blendFactor(int factor)
{
    static const GLenum table[] = {GL_ONE,       GL_ZERO,      GL_DST_COLOR,           GL_SRC_COLOR,
                                   GL_ONE_MINUS_DST_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_DST_ALPHA,
                                   GL_SRC_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_ONE_MINUS_SRC_ALPHA};
    // The bound must match the number of table entries; 7 gives GL_SRC_ALPHA, 10 falls back.
    return factor >= 0 && factor < 10 ? table[factor] : GL_ONE;
}

GLenum GLEnumUtil::stencilOp(int op, bool swap)
{
    switch (op) {
    case 1: return GL_ZERO;
    case 2: return GL_REPLACE;
    case 3: return swap ? GL_DECR : GL_INCR;
    case 4: return swap ? GL_INCR : GL_DECR;
    case 5: return swap ? GL_DECR_WRAP : GL_INCR_WRAP;
    case 6: return swap ? GL_INCR_WRAP : GL_DECR_WRAP;
    case 7: return GL_INVERT;
    default: return GL_KEEP;
    }
}

GLenum GLEnumUtil::textureWrap(int wrap)
{
    switch (wrap) {
    case 1: return GL_MIRRORED_REPEAT;
    case 2: return GL_CLAMP_TO_EDGE;
    case 3: return GL_CLAMP_TO_BORDER;
    default: return GL_REPEAT;
    }
}

bool GLEnumUtil::magFilter(int filter, GLenum& out)
{
    if (filter == 0 || filter == 1) {
        out = GL_NEAREST;
        return true;
    }
    if (filter == 2 || filter == 3) {
        out = GL_LINEAR;
        return true;
    }
    // out is left untouched here, so the caller must not use it.
    return false;
}

GLenum GLEnumUtil::minFilter(int minFilter, int mipFilter)
{
    bool nearest = minFilter == 0 || minFilter == 1;
    bool linear = minFilter == 2 || minFilter == 3;
    // An unknown minification filter wins over the mip filter: the result is GL_NEAREST, which
    // needs no mipmaps.
    if (!nearest && !linear)
        return GL_NEAREST;
    switch (mipFilter) {
    case 0: return nearest ? GL_NEAREST : GL_LINEAR;
    case 1: return nearest ? GL_NEAREST_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_NEAREST;
    case 2:
    case 3: return nearest ? GL_NEAREST_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_LINEAR;
    default: return GL_NEAREST;
    }
}

GLenum GLEnumUtil::primitiveMode(int type)
{
    switch (type) {
    case 1: return GL_TRIANGLE_STRIP;
    case 2: return GL_LINES;
    case 3: return GL_LINE_STRIP;
    case 4: return GL_POINTS;
    default: return GL_TRIANGLES;
    }
}
