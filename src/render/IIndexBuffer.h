// A buffer of 16- or 32-bit indices in video memory; lock modes as IVertexBuffer's.
#pragma once

class IIndexBuffer {
public:
    virtual ~IIndexBuffer() {}
    virtual void* lock(unsigned offset, unsigned size, int mode) = 0;
    virtual void unlock() = 0;
    virtual bool isLocked() = 0;
    virtual void getData(unsigned offset, unsigned size, void* destination) = 0;
    virtual void setData(unsigned offset, unsigned size, const void* source, bool discard) = 0;
    virtual unsigned getSize() = 0;
};
