// ARB programs: loading the assembly text, binding, local parameters.
#include "render/GLArbShader.h"

#include "base/log/Log.h"
#include "render/GLFunctionTable.h"
#include "render/ShaderDesc.h"
#include "render/ShaderParameters.h"

#include <GL/glext.h>

#include <cstring>

// Wraps one ARB assembly program: loads its text into the driver, then feeds it constants by
// number. The constructor picks the target, loads the text and records whether it was accepted.
// Names map to local parameter indices through a table filled after loading, and parameter blocks
// are created from that table and the texture names. Bind the program before applying parameters,
// as the values go to whichever program is bound on the target.
GLArbShader::GLArbShader(const ShaderDesc& desc)
    : target_(desc.vertexLevel != 0 ? GL_VERTEX_PROGRAM_ARB : GL_FRAGMENT_PROGRAM_ARB)
{
    // Drains errors left by earlier GL calls; otherwise the check after loading could pick one up
    // and mark a good program invalid.
    while (glGetError() != GL_NO_ERROR) {
    }
    glExt.glGenProgramsARB(1, &programId_);
    glExt.glBindProgramARB(target_, programId_);
    const char* text = desc.source ? desc.source : "";
    glExt.glProgramStringARB(target_, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(std::strlen(text)), text);
    GLenum error = glGetError();
    valid_ = error == GL_NO_ERROR;
    if (error == GL_INVALID_OPERATION) {
        GLint position = -1;
        glGetIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &position);
        const GLubyte* message = glGetString(GL_PROGRAM_ERROR_STRING_ARB);
        Log::getInstance() << "Failed to load ARB " << (desc.vertexLevel != 0 ? "vertex" : "fragment")
                           << " program. Line " << int(position) << ":\n "
                           << (message ? reinterpret_cast<const char*>(message) : "") << "\n";
    }
    glExt.glBindProgramARB(target_, 0);
}

GLArbShader::~GLArbShader() { glExt.glDeleteProgramsARB(1, &programId_); }

int GLArbShader::getParameterIndex(const char* name) { return name ? parameterIndices_.find(name) : -1; }

IShaderParameters* GLArbShader::createShaderParameters()
{
    return new ShaderParameters(parameterIndices_, textureNames_, true);
}

void GLArbShader::setParameterNames(const std::vector<std::pair<std::string, int>>& pairs)
{
    // Replaces the whole table, so names from an earlier call do not survive; setParameterIndex
    // changes a single name instead.
    parameterIndices_.clear();
    for (const auto& pair : pairs)
        parameterIndices_.set(pair.first, pair.second);
}

void GLArbShader::setTextureNames(const std::vector<std::string>& names) { textureNames_ = names; }

void GLArbShader::bind()
{
    glEnable(target_);
    glExt.glBindProgramARB(target_, programId_);
}

void GLArbShader::unbind()
{
    glExt.glBindProgramARB(target_, 0);
    glDisable(target_);
}

void GLArbShader::setParameterIndex(const std::string& name, int index) { parameterIndices_.set(name, index); }

void GLArbShader::addTextureName(const std::string& name) { textureNames_.push_back(name); }

void GLArbShader::setLocalParameter(int index, const float v[4])
{
    // Local parameters belong to the bound program of the target: callers
    // set them on the program the device has bound.
    glExt.glProgramLocalParameter4fvARB(target_, GLuint(index), v);
}

void GLArbShader::applyParameters(IShaderParameters* block)
{
    if (!block)
        return;
    // The cast is unchecked: the block must be a ShaderParameters, such as createShaderParameters
    // makes.
    const std::vector<ShaderParameters::ValueSlot>& values = static_cast<ShaderParameters*>(block)->getValues();
    // A value's position is its local parameter index. Unset slots are skipped: with 0 and 2 set,
    // parameter 1 keeps its earlier value.
    for (size_t i = 0; i < values.size(); ++i)
        if (values[i].isSet)
            setLocalParameter(int(i), values[i].values);
}
