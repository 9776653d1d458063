// Cooked convex and triangle mesh streams of arbitrary bytes, read back the
// way the physics layer reads what its cooking wrote.
#include "platform/physx/CookedMeshUtil.h"
#include "platform/physx/NxStream.h"
#include "platform/os/IOsMessageSink.h"
#include "platform/os/OsMessages.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Reads the input in order; past its end every read gives zero bytes, as
// the physics layer's memory stream does.
class FuzzReadStream : public NxStream {
public:
    FuzzReadStream(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    NxU8 readByte() const override { NxU8 v; readBuffer(&v, 1); return v; }
    NxU16 readWord() const override { NxU16 v; readBuffer(&v, 2); return v; }
    NxU32 readDword() const override { NxU32 v; readBuffer(&v, 4); return v; }
    NxF32 readFloat() const override { NxF32 v; readBuffer(&v, 4); return v; }
    NxF64 readDouble() const override { NxF64 v; readBuffer(&v, 8); return v; }
    void readBuffer(void* buffer, NxU32 size) const override
    {
        const size_t available = offset_ < size_ ? size_ - offset_ : 0;
        const size_t taken = size < available ? size : available;
        std::memcpy(buffer, data_ + offset_, taken);
        std::memset(static_cast<uint8_t*>(buffer) + taken, 0, size - taken);
        offset_ += taken;
    }
    size_t getBytesLeft() const override { return size_ - offset_; }
    NxStream& storeByte(NxU8) override { return *this; }
    NxStream& storeWord(NxU16) override { return *this; }
    NxStream& storeDword(NxU32) override { return *this; }
    NxStream& storeFloat(NxF32) override { return *this; }
    NxStream& storeDouble(NxF64) override { return *this; }
    NxStream& storeBuffer(const void*, NxU32) override { return *this; }

private:
    const uint8_t* data_;
    size_t size_;
    mutable size_t offset_ = 0;
};

// The reader says why it refuses a stream; a fuzz run refuses millions, and
// the target has no log to send them to, so they are counted, not printed.
class CountingMessageSink : public IOsMessageSink {
public:
    CountingMessageSink() { OsMessages::setSink(this); }
    ~CountingMessageSink() override { OsMessages::setSink(nullptr); }
    void write(const char*) override { ++count_; }

private:
    size_t count_ = 0;
};

CountingMessageSink gMessages;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzReadStream stream(data, size);
    std::vector<float> points;
    if (CookedMeshUtil::readConvex(stream, points)) {
        if (points.size() % 3 != 0)
            __builtin_trap();
    }
    FuzzReadStream again(data, size);
    std::vector<float> vertices;
    std::vector<NxU32> triangles;
    std::vector<NxU16> materials;
    if (CookedMeshUtil::readTriangles(again, vertices, triangles, materials)) {
        if (vertices.size() % 3 != 0 || triangles.size() % 3 != 0)
            __builtin_trap();
        for (NxU32 index : triangles)
            if (size_t(index) >= vertices.size() / 3)
                __builtin_trap();
    }
    return 0;
}
