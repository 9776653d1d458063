// The process-wide render device: an SdlGLRenderDevice made on first use and
// deleted by the application's shut-down (or at process exit).
#pragma once

#include <string>

class IRenderDevice;

class RenderDeviceHolder {
public:
    static IRenderDevice* getRenderDevice();
    // Deletes the device and clears the pointer; nothing without one.
    static void deleteRenderDevice();
    static bool hasRenderDevice();
    // Why the held device's last init() failed; empty without a device.
    static std::string getInitFailure();
};
