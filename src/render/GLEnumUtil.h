// Translation of the engine's render enumerations into OpenGL values. Values
// outside an enumeration fall back to the documented defaults.
#pragma once

#include <GL/gl.h>

class GLEnumUtil {
public:
    static GLenum compareFunc(int func);  // other values: GL_ALWAYS
    static GLenum blendFactor(int factor); // other values: GL_ONE
    // swap exchanges increment and decrement (wrapping or not): the face swap
    // of two-sided stencil.
    static GLenum stencilOp(int op, bool swap);
    static GLenum textureWrap(int wrap); // other values: GL_REPEAT
    // Returns false for values that leave the filter unset.
    static bool magFilter(int filter, GLenum& out);
    static GLenum minFilter(int minFilter, int mipFilter);
    static GLenum primitiveMode(int type); // other values: GL_TRIANGLES
};
