// One entry of a scrambled archive, read and decrypted whole when constructed.
#pragma once

#include "base/io/MemoryBufferedFile.h"

#include <cstdint>
#include <cstdio>

struct RijndaelContext;

class CryptoFile : public MemoryBufferedFile {
public:
    // record: the entry's 512-byte decrypted directory record. Open only when
    // the stored size is a non-zero multiple of 16 inside the archive, the
    // plain size is no larger than what decrypts, and the padding checks.
    CryptoFile(FILE* stream, uint64_t archiveSize, const uint8_t* record, RijndaelContext& cipher);
};
