// The OpenGL device's GPU programs: profile choice, Cg compilation into ARB
// assembly, loading stored assembly, and the parameter table of a compiled
// program.
#include "render/GLRenderDevice.h"

#include "base/log/Log.h"
#include "platform/cg/CgContext.h"
#include "render/GLArbShader.h"
#include "render/ShaderDesc.h"

#include <memory>

CgProfile GLRenderDevice::chooseProgramProfile(const ShaderDesc& desc, const GLCapabilities& caps)
{
    if (desc.vertexLevel != 0) {
        if (!caps.hasArbVertexProgram || desc.profileOption != 0)
            return CG_PROFILE_UNKNOWN;
        if (desc.vertexLevel <= 1)
            return CG_PROFILE_ARBVP1;
        if (desc.vertexLevel == 2 && caps.hasNvVertexProgram2Option)
            return CG_PROFILE_ARBVP1;
        if (desc.vertexLevel == 3 && caps.hasNvVertexProgram3)
            return CG_PROFILE_VP40;
        return CG_PROFILE_UNKNOWN;
    }
    if (!caps.hasArbFragmentProgram)
        return CG_PROFILE_UNKNOWN;
    if (desc.fragmentLevel <= 3) {
        if (desc.profileOption == 0)
            return CG_PROFILE_ARBFP1;
        if (desc.profileOption == 1 && caps.hasNvFragmentProgramOption)
            return CG_PROFILE_FP30;
        return CG_PROFILE_UNKNOWN;
    }
    if (desc.fragmentLevel == 4 && caps.hasNvFragmentProgram2 && desc.profileOption == 0)
        return CG_PROFILE_FP40;
    return CG_PROFILE_UNKNOWN;
}

IShaderObject* GLRenderDevice::createShader(const ShaderDesc& desc)
{
    if (desc.kind != ShaderDesc::KIND_CG_SOURCE && desc.kind != ShaderDesc::KIND_ARB_ASSEMBLY) {
        lastError_ = RDE_UNSUPPORTED_SHADER_FORMAT;
        return nullptr;
    }
    const char* kindName = desc.vertexLevel != 0 ? "vertex" : "fragment";
    // Without a context there are no program entry points to call.
    if (!initialized_) {
        Log::getInstance() << "Failed to create " << kindName << " shader, no OpenGL context\n";
        lastError_ = RDE_UNKNOWN;
        return nullptr;
    }
    if (desc.kind == ShaderDesc::KIND_CG_SOURCE)
        return compileShader(desc);
    // Stored assembly: the error code stays as it is. Text for a program
    // target the card lacks, or no text at all, is refused before it reaches
    // the driver.
    bool targetSupported = desc.vertexLevel != 0 ? caps_.hasArbVertexProgram : caps_.hasArbFragmentProgram;
    if (!targetSupported) {
        lastError_ = RDE_UNSUPPORTED_SHADER_VERSION;
        return nullptr;
    }
    if (!desc.source) {
        Log::getInstance() << "Failed to create " << kindName << " shader, no program text\n";
        lastError_ = RDE_UNKNOWN;
        return nullptr;
    }
    return new GLArbShader(desc);
}

IShaderObject* GLRenderDevice::compileShader(const ShaderDesc& desc)
{
    lastError_ = RDE_UNKNOWN;
    const bool vertex = desc.vertexLevel != 0;
    CgProfile profile = chooseProgramProfile(desc, caps_);
    if (profile == CG_PROFILE_UNKNOWN) {
        lastError_ = RDE_UNSUPPORTED_SHADER_VERSION;
        return nullptr;
    }

    const char* const* arguments = vertex ? vertexCompilerArgs_ : fragmentCompilerArgs_;
    CgProgram* compiled = cgContext_->createProgram(desc.source, profile, desc.entry, arguments);
    if (!compiled) {
        CgError error = cgContext_->getLastError();
        Log& log = Log::getInstance();
        log << (vertex ? "Failed to create vertex shader, " : "Failed to create fragment shader, ")
            << CgContext::getErrorString(error) << "\n";
        if (error == CG_COMPILER_ERROR) {
            lastError_ = RDE_INVALID_SHADER_CODE;
            log << "Listing: " << cgContext_->getLastListing() << "\n";
        } else {
            lastError_ = RDE_UNKNOWN;
        }
        return nullptr;
    }

    const std::string& assembly = compiled->getProgramString();
    if (desc.keepProgramString)
        lastProgramString_ = assembly;
    ShaderDesc loaded = desc;
    loaded.source = assembly.c_str();
    std::unique_ptr<GLArbShader> program(new GLArbShader(loaded));

    for (int i = 0; i < compiled->getLeafParameterCount(); ++i) {
        const CgParameter& parameter = compiled->getLeafParameter(i);
        if (parameter.variability != CG_VARIABILITY_UNIFORM || parameter.direction == CG_DIRECTION_OUT)
            continue;
        if (cgIsSamplerType(parameter.type))
            program->addTextureName(parameter.name);
        else if (parameter.referenced && parameter.resource == CG_RESOURCE_LOCAL && parameter.resourceIndex >= 0)
            program->setParameterIndex(parameter.name, parameter.resourceIndex);
    }
    cgContext_->destroyProgram(compiled);
    lastError_ = RDE_NONE;
    return program.release();
}
