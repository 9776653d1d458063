// The OpenGL side of a GPU program: what the device calls on the programs it
// binds. The ARB program class (GLArbShader) implements it.
#pragma once

#include "render/IShaderObject.h"

class IShaderParameters;

class GLShader : public IShaderObject {
public:
    virtual void bind() = 0;
    virtual void unbind() = 0;
    virtual void setLocalParameter(int index, const float v[4]) = 0;
    virtual void applyParameters(IShaderParameters* block) = 0;
};
