// Receives the results of an overlap query in batches.
#pragma once

#include "platform/physx/NxTypes.h"

template <class T>
class NxUserEntityReport {
public:
    // Answer false to stop further batches.
    virtual bool onEvent(NxU32 nbEntities, T* entities) = 0;
    virtual ~NxUserEntityReport() {}
};
