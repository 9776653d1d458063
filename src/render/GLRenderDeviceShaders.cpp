// The OpenGL device's GPU programs: profile choice, Cg compilation into ARB
// assembly, loading stored assembly, and the parameter table of a compiled
// program.
#include "render/GLRenderDevice.h"

#include "base/log/Log.h"
#include "platform/cg/CgContext.h"
#include "platform/cg/CgWorkerPool.h"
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

namespace {

CgCompileRequest compileRequest(const ShaderDesc& desc, CgProfile profile, const std::string& argument)
{
    CgCompileRequest request;
    request.source = desc.source ? desc.source : "";
    request.profile = profile;
    request.entry = desc.entry;
    request.arguments.push_back(argument);
    request.sourceName = desc.sourceName ? desc.sourceName : "";
    return request;
}

} // namespace

void GLRenderDevice::setShaderCompilerWorkers(const std::vector<std::string>& command, int workers, int timeLimitMs)
{
    compiler_.reset();
    workerCommand_ = command;
    workerCount_ = workers > 0 ? workers : 1;
    workerTimeLimitMs_ = timeLimitMs;
}

ICgCompiler* GLRenderDevice::getShaderCompiler()
{
    // Without a worker program the workers are forked copies of this
    // process: a compiler fault still ends a child, never the engine.
    if (!compiler_)
        compiler_ = std::make_unique<CgWorkerPool>(workerCommand_, workerCount_, workerTimeLimitMs_);
    return compiler_.get();
}

uint64_t GLRenderDevice::submitShader(const ShaderDesc& desc)
{
    // Only what would reach a worker is started early; every refusal is
    // left to finishShader, which reports it as createShader does.
    if (desc.kind != ShaderDesc::KIND_CG_SOURCE || !initialized_ || !desc.source)
        return 0;
    CgProfile profile = chooseProgramProfile(desc, caps_);
    if (profile == CG_PROFILE_UNKNOWN)
        return 0;
    const bool vertex = desc.vertexLevel != 0;
    return getShaderCompiler()->submit(compileRequest(desc, profile, vertex ? vertexCompilerArg_ : fragmentCompilerArg_));
}

int GLRenderDevice::startShaderCompilers(int count)
{
    if (count <= 0)
        return 0;
    CgWorkerPool* pool = dynamic_cast<CgWorkerPool*>(getShaderCompiler());
    return pool ? pool->startWorkers(count) : 0;
}

IShaderObject* GLRenderDevice::finishShader(uint64_t ticket, const ShaderDesc& desc)
{
    if (ticket == 0)
        return createShader(desc);
    return completeShader(ticket, desc);
}

IShaderObject* GLRenderDevice::compileShader(const ShaderDesc& desc)
{
    lastError_ = RDE_UNKNOWN;
    CgProfile profile = chooseProgramProfile(desc, caps_);
    if (profile == CG_PROFILE_UNKNOWN) {
        lastError_ = RDE_UNSUPPORTED_SHADER_VERSION;
        return nullptr;
    }
    const bool vertex = desc.vertexLevel != 0;
    if (!desc.source) {
        Log::getInstance() << (vertex ? "Failed to create vertex shader, " : "Failed to create fragment shader, ")
                           << CgContext::getErrorString(CG_NULL_SOURCE_ERROR) << "\n";
        return nullptr;
    }
    ICgCompiler* compiler = getShaderCompiler();
    return completeShader(compiler->submit(compileRequest(desc, profile, vertex ? vertexCompilerArg_ : fragmentCompilerArg_)), desc);
}

IShaderObject* GLRenderDevice::completeShader(uint64_t ticket, const ShaderDesc& desc)
{
    lastError_ = RDE_UNKNOWN;
    const bool vertex = desc.vertexLevel != 0;
    CgCompileResult compiled = getShaderCompiler()->wait(ticket);
    if (compiled.error != CG_NO_ERROR) {
        Log& log = Log::getInstance();
        log << (vertex ? "Failed to create vertex shader, " : "Failed to create fragment shader, ")
            << CgContext::getErrorString(compiled.error);
        if (compiled.error == CG_COMPILER_FAILED_ERROR) {
            // The compiler's fault, not the program's: say which program so
            // that its author can find it; the listing names the file.
            log << ": " << compiled.listing << "\n";
        } else if (desc.sourceName && *desc.sourceName) {
            // The listing's lines name no file: this line says whose they are.
            log << ": " << desc.sourceName << "\n";
        } else {
            log << "\n";
        }
        if (compiled.error == CG_COMPILER_ERROR) {
            lastError_ = RDE_INVALID_SHADER_CODE;
            log << "Listing: " << compiled.listing << "\n";
        } else {
            lastError_ = RDE_UNKNOWN;
        }
        return nullptr;
    }

    const std::string& assembly = compiled.programString;
    if (desc.keepProgramString)
        lastProgramString_ = assembly;
    ShaderDesc loaded = desc;
    loaded.source = assembly.c_str();
    std::unique_ptr<GLArbShader> program(new GLArbShader(loaded));

    for (const CgParameter& parameter : compiled.parameters) {
        if (parameter.variability != CG_VARIABILITY_UNIFORM || parameter.direction == CG_DIRECTION_OUT)
            continue;
        if (cgIsSamplerType(parameter.type))
            program->addTextureName(parameter.name);
        else if (parameter.referenced && parameter.resource == CG_RESOURCE_LOCAL && parameter.resourceIndex >= 0)
            program->setParameterIndex(parameter.name, parameter.resourceIndex);
    }
    lastError_ = RDE_NONE;
    return program.release();
}
