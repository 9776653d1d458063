// The process-wide render device.
#include "app/RenderDeviceHolder.h"

#include "render/SdlGLRenderDevice.h"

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

} // namespace

IRenderDevice* RenderDeviceHolder::getRenderDevice()
{
    if (!holder.device)
        holder.device = new SdlGLRenderDevice();
    return holder.device;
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
