// An allocator the application may hand to the SDK or the controller
// manager. When one is given to NxCreatePhysicsSDK, the simulation's own
// allocations (Bullet's included) go through it until the SDK is released.
// May be called on the simulation's worker thread.
#pragma once

#include <cstddef>

enum NxMemoryType {
    NX_MEMORY_PERSISTENT = 0,
    NX_MEMORY_TEMP = 1
};

class NxUserAllocator {
public:
    virtual void* mallocDEBUG(size_t size, const char* fileName, int line, const char* className, NxMemoryType type)
    {
        (void)className;
        (void)type;
        return mallocDEBUG(size, fileName, line);
    }
    virtual void* mallocDEBUG(size_t size, const char* fileName, int line)
    {
        (void)fileName;
        (void)line;
        return malloc(size);
    }
    virtual void* malloc(size_t size, NxMemoryType type)
    {
        (void)type;
        return malloc(size);
    }
    virtual void* malloc(size_t size) = 0;
    virtual void* realloc(void* memory, size_t size) = 0;
    // A null address must be accepted and do nothing.
    virtual void free(void* memory) = 0;
    virtual void check() {}
    virtual ~NxUserAllocator() {}
};
