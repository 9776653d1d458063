// The in-memory stream cooked meshes travel through from the cooking library
// to the SDK: writes append, reads take the bytes in the order written.
// Cooking never goes through files.
#pragma once

#include "platform/physx/NxStream.h"

#include <cstddef>
#include <cstdint>

class UserMemoryStream : public NxStream {
public:
    UserMemoryStream() = default;
    ~UserMemoryStream() override;

    UserMemoryStream(const UserMemoryStream&) = delete;
    UserMemoryStream& operator=(const UserMemoryStream&) = delete;

    // A read past what was written yields zero bytes for the missing part
    // (and does not move past the end), never memory beyond the buffer.
    NxU8 readByte() const override;
    NxU16 readWord() const override;
    NxU32 readDword() const override;
    NxF32 readFloat() const override;
    NxF64 readDouble() const override;
    void readBuffer(void* buffer, NxU32 size) const override;
    size_t getBytesLeft() const override { return size_ - readOffset_; }

    NxStream& storeByte(NxU8 b) override;
    NxStream& storeWord(NxU16 w) override;
    NxStream& storeDword(NxU32 d) override;
    NxStream& storeFloat(NxF32 f) override;
    NxStream& storeDouble(NxF64 f) override;
    // Grows the buffer to (needed size + 4096) bytes when it is too small;
    // the read position keeps its offset.
    NxStream& storeBuffer(const void* buffer, NxU32 size) override;

    size_t getSize() const { return size_; }
    size_t getCapacity() const { return capacity_; }
    const uint8_t* getData() const { return data_; }
    size_t getReadOffset() const { return readOffset_; }

private:
    size_t size_ = 0;
    size_t capacity_ = 0;
    uint8_t* data_ = nullptr;  // owned
    // Reads are const in the stream interface; the position is the only
    // state they change.
    mutable size_t readOffset_ = 0;
};
