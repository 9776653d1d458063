// The connection to an external visual debugger. No such debugger exists
// for this layer: connect always fails and isConnected answers false.
#pragma once

#include "platform/physx/NxTypes.h"

const unsigned int NX_DBG_DEFAULT_PORT = 5425;
const NxU32 NX_DBG_EVENTMASK_EVERYTHING = 0xffffffffu;

class NxRemoteDebugger {
public:
    virtual void connect(const char* host, unsigned int port = NX_DBG_DEFAULT_PORT,
                         NxU32 eventMask = NX_DBG_EVENTMASK_EVERYTHING) = 0;
    virtual void disconnect() = 0;
    virtual bool isConnected() = 0;

protected:
    virtual ~NxRemoteDebugger() {}
};
