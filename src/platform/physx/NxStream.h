// A byte stream through which cooked meshes travel from the cooking
// interface to the SDK (NxCookingInterface, NxPhysicsSDK::create*Mesh).
// Reads are const because the SDK reads from streams it is lent.
#pragma once

#include "platform/physx/NxTypes.h"

#include <cstddef>

class NxStream {
public:
    virtual ~NxStream() {}

    virtual NxU8 readByte() const = 0;
    virtual NxU16 readWord() const = 0;
    virtual NxU32 readDword() const = 0;
    virtual NxF32 readFloat() const = 0;
    virtual NxF64 readDouble() const = 0;
    virtual void readBuffer(void* buffer, NxU32 size) const = 0;
    // The bytes the reads can still give. Readers bound the counts a stream
    // claims by it, so a damaged count is refused before any allocation.
    virtual size_t getBytesLeft() const = 0;

    virtual NxStream& storeByte(NxU8 b) = 0;
    virtual NxStream& storeWord(NxU16 w) = 0;
    virtual NxStream& storeDword(NxU32 d) = 0;
    virtual NxStream& storeFloat(NxF32 f) = 0;
    virtual NxStream& storeDouble(NxF64 f) = 0;
    virtual NxStream& storeBuffer(const void* buffer, NxU32 size) = 0;
};
