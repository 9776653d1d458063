// The process-wide render device.
#include "app/RenderDeviceHolder.h"

#include "base/log/Log.h"
#include "platform/cg/CgWorkerPool.h"
#include "platform/os/OsPaths.h"
#include "render/SdlGLRenderDevice.h"

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct Holder {
    IRenderDevice* device = nullptr;
    ~Holder()
    {
        delete device;
        device = nullptr;
    }
};

Holder holder;

// The shader compiler runs as `cgc --worker` beside the executable, so that
// a fault inside it fails one program instead of ending the game; without a
// program there that can run, the workers are forked copies of the engine.
// ORV_SHADER_WORKERS (1 to 8) overrides the worker count the core count
// gives.
void useCompileWorkers(SdlGLRenderDevice& device)
{
    std::string executable;
    if (!OsPaths::getExecutablePath(executable))
        executable.clear();
    const size_t slash = executable.rfind('/');
    std::string worker = slash == std::string::npos ? std::string() : executable.substr(0, slash + 1) + "cgc";
    struct stat info;
    if (worker.empty() || stat(worker.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        access(worker.c_str(), X_OK) != 0) {
        Log::getInstance() << "Warning: no shader compiler program at '" << worker
                           << "', shaders are compiled in child processes of the engine\n";
        worker.clear();
    }
    int workers = CgWorkerPool::defaultWorkerCount();
    if (const char* wanted = std::getenv("ORV_SHADER_WORKERS")) {
        char* end = nullptr;
        const long n = std::strtol(wanted, &end, 10);
        if (end != wanted && *end == 0 && n >= 1 && n <= 8)
            workers = static_cast<int>(n);
        else
            Log::getInstance() << "Warning: ORV_SHADER_WORKERS is not a count from 1 to 8: '" << wanted << "'\n";
    }
    std::vector<std::string> command;
    if (!worker.empty())
        command = {worker, "--worker"};
    device.setShaderCompilerWorkers(command, workers, CgWorkerPool::DEFAULT_TIME_LIMIT_MS);
}

} // namespace

IRenderDevice* RenderDeviceHolder::getRenderDevice()
{
    if (!holder.device) {
        SdlGLRenderDevice* device = new SdlGLRenderDevice();
        useCompileWorkers(*device);
        holder.device = device;
    }
    return holder.device;
}

std::string RenderDeviceHolder::getInitFailure()
{
    // The holder only ever makes SdlGLRenderDevice.
    return holder.device ? static_cast<SdlGLRenderDevice*>(holder.device)->getInitFailure() : std::string();
}

void RenderDeviceHolder::deleteRenderDevice()
{
    delete holder.device;
    holder.device = nullptr;
}

bool RenderDeviceHolder::hasRenderDevice()
{
    return holder.device != nullptr;
}
