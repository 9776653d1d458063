// An ARB assembly program (vertex or fragment) with its parameter-name table
// and sampler names. Made by the device from compiled Cg or from assembly
// text stored in the shader cache.
#pragma once

#include "render/GLShader.h"
#include "render/ShaderParameterTable.h"

#include <GL/gl.h>

#include <string>
#include <utility>
#include <vector>

struct ShaderDesc;

class GLArbShader : public GLShader {
public:
    // Loads desc.source (ARB text, not null) for the vertex target when
    // desc.vertexLevel is not 0, else for the fragment target. Text the
    // driver refuses is logged; the object then holds no valid program.
    explicit GLArbShader(const ShaderDesc& desc);
    ~GLArbShader() override;
    GLArbShader(const GLArbShader&) = delete;
    GLArbShader& operator=(const GLArbShader&) = delete;

    int getParameterIndex(const char* name) override;
    IShaderParameters* createShaderParameters() override;
    void setParameterNames(const std::vector<std::pair<std::string, int>>& pairs) override;
    void setTextureNames(const std::vector<std::string>& names) override;

    void bind() override;
    void unbind() override;
    void setParameterIndex(const std::string& name, int index);
    void addTextureName(const std::string& name);
    void setLocalParameter(int index, const float v[4]) override;
    void applyParameters(IShaderParameters* block) override;

    GLenum getTarget() const { return target_; }
    GLuint getProgramId() const { return programId_; }
    // Whether the driver accepted the text.
    bool isValid() const override { return valid_; }

private:
    GLenum target_;
    GLuint programId_ = 0;
    ShaderParameterTable parameterIndices_;
    std::vector<std::string> textureNames_;
    bool valid_ = false;
};
