// The memory stream of the cooking path.
#include "physics/UserMemoryStream.h"

#include <cstdlib>
#include <cstring>

// Keeps one heap buffer that stores append to at size_ and reads consume from readOffset_. The
// typed calls pass their value's raw bytes through storeBuffer and readBuffer, with no tags,
// padding or byte swapping, so a reader must ask for the same types in the same order.
UserMemoryStream::~UserMemoryStream()
{
    std::free(data_);
}

void UserMemoryStream::readBuffer(void* buffer, NxU32 size) const
{
    // Cannot wrap below zero, because readOffset_ advances only by what was available and size_
    // never shrinks.
    size_t available = size_ - readOffset_;
    size_t taken = size < available ? size : available;
    // An empty stream still has a null data_, which must not reach memcpy.
    if (taken > 0) {
        std::memcpy(buffer, data_ + readOffset_, taken);
        readOffset_ += taken;
    }
    if (taken < size) {
        // With 2 bytes left, readDword gets those 2 followed by 2 zero bytes.
        std::memset(static_cast<uint8_t*>(buffer) + taken, 0, size - taken);
    }
}

NxU8 UserMemoryStream::readByte() const
{
    NxU8 value;
    readBuffer(&value, sizeof(value));
    return value;
}

NxU16 UserMemoryStream::readWord() const
{
    NxU16 value;
    readBuffer(&value, sizeof(value));
    return value;
}

NxU32 UserMemoryStream::readDword() const
{
    NxU32 value;
    readBuffer(&value, sizeof(value));
    return value;
}

NxF32 UserMemoryStream::readFloat() const
{
    NxF32 value;
    readBuffer(&value, sizeof(value));
    return value;
}

NxF64 UserMemoryStream::readDouble() const
{
    NxF64 value;
    readBuffer(&value, sizeof(value));
    return value;
}

NxStream& UserMemoryStream::storeBuffer(const void* buffer, NxU32 size)
{
    if (size == 0) {
        return *this;
    }
    size_t needed = size_ + size;
    if (needed > capacity_) {
        // The slack spares a realloc per small write: a first 4-byte store allocates 4100 bytes,
        // enough for 1024 more such stores.
        size_t capacity = needed + 4096;
        // The result goes to a local first since a failed realloc leaves the old block allocated,
        // and data_ must still own it.
        uint8_t* grown = static_cast<uint8_t*>(std::realloc(data_, capacity));
        if (grown == nullptr) {
            return *this;  // out of memory: the write is lost, the data so far stays
        }
        data_ = grown;
        capacity_ = capacity;
    }
    std::memcpy(data_ + size_, buffer, size);
    size_ = needed;
    return *this;
}

NxStream& UserMemoryStream::storeByte(NxU8 b)
{
    return storeBuffer(&b, sizeof(b));
}

NxStream& UserMemoryStream::storeWord(NxU16 w)
{
    return storeBuffer(&w, sizeof(w));
}

NxStream& UserMemoryStream::storeDword(NxU32 d)
{
    return storeBuffer(&d, sizeof(d));
}

NxStream& UserMemoryStream::storeFloat(NxF32 f)
{
    // The float's bytes are copied unconverted, so no rounding occurs.
    return storeBuffer(&f, sizeof(f));
}

NxStream& UserMemoryStream::storeDouble(NxF64 f)
{
    return storeBuffer(&f, sizeof(f));
}
