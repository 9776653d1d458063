// The SDK's foundation services: the error stream and the remote debugger.
#pragma once

#include "platform/physx/NxRemoteDebugger.h"
#include "platform/physx/NxUserOutputStream.h"

class NxFoundationSDK {
public:
    virtual NxRemoteDebugger* getRemoteDebugger() = 0;
    // The stream given to NxCreatePhysicsSDK, or null.
    virtual NxUserOutputStream* getErrorStream() = 0;

protected:
    virtual ~NxFoundationSDK() {}
};
