// A buffer of vertex data in video memory.
#pragma once

#include <atomic>
#include <cstdint>

class IVertexBuffer {
public:
    // Lock modes: 0 read-write, 1 discard then write, 2 read only, 3 read-write.
    virtual ~IVertexBuffer() {}
    virtual void* lock(unsigned offset, unsigned size, int mode) = 0;
    virtual void unlock() = 0;
    virtual bool isLocked() = 0;
    virtual void getData(unsigned offset, unsigned size, void* destination) = 0;
    virtual void setData(unsigned offset, unsigned size, const void* source, bool discard) = 0;
    virtual unsigned getSize() = 0;

    // The order buffers were made in (process-wide, from 1): what draw lists
    // sort by where a heap address would make the order differ from run to
    // run.
    uint64_t getCreationSequence() const { return creationSequence_; }

protected:
    IVertexBuffer() : creationSequence_(nextCreationSequence()) {}

private:
    static uint64_t nextCreationSequence()
    {
        static std::atomic<uint64_t> next{0};
        return ++next;
    }

    uint64_t creationSequence_;
};
