// Record fields (little-endian): stored size at 8, plain size at 16, data
// offset at 24.
#include "base/io/CryptoFile.h"

#include "base/util/Rijndael.h"

#include <vector>

namespace {
uint32_t field(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
} // namespace

CryptoFile::CryptoFile(FILE* stream, uint64_t archiveSize, const uint8_t* record, RijndaelContext& cipher) {
    if (!stream || !record)
        return;
    uint32_t storedSize = field(record + 8);
    uint32_t plainSize = field(record + 16);
    uint32_t offset = field(record + 24);
    if (storedSize == 0 || storedSize % 16 != 0 || storedSize > 0x7FFFFFF0u || plainSize > storedSize)
        return;
    if (uint64_t(offset) + storedSize > archiveSize)
        return;
    // Decrypted in place: the scrambled bytes never need a buffer of their own.
    std::vector<uint8_t> data(storedSize);
    if (std::fseek(stream, long(offset), SEEK_SET) != 0 || std::fread(data.data(), 1, storedSize, stream) != storedSize)
        return;
    int length = Rijndael::padDecrypt(int(storedSize), data.data(), data.data(), cipher);
    if (length < 0 || uint32_t(length) < plainSize)
        return;
    setData(std::move(data), plainSize);
}
