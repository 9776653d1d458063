// The data-archive checksum.
#include "app/ArchiveChecksum.h"

#include <cstdio>
#include <vector>

// Folds a file's bytes through a 256-entry table into one 64-bit register. The constructor builds
// the table, computeFile streams the file through a fresh instance in 64 KiB blocks, and
// verifyFile compares the result.
ArchiveChecksum::ArchiveChecksum()
{
    initTable();
}

void ArchiveChecksum::initTable()
{
    for (uint64_t i = 0; i < 256; ++i) {
        uint64_t value = 0;
        uint64_t bits = i;
        for (int bit = 0; bit < 8; ++bit) {
            if ((value ^ bits) & 1)
                value = (value >> 1) ^ POLYNOMIAL;
            else
                value >>= 1;
            bits >>= 1;
        }
        table_[i] = value;
    }
    register_ = START_VALUE;
}

void ArchiveChecksum::update(const uint8_t* data, size_t size)
{
    // The register carries over between calls, so splitting the data into blocks does not change
    // the result; initTable starts it afresh.
    for (size_t i = 0; i < size; ++i)
        register_ = (register_ >> 8) ^ table_[(register_ ^ data[i]) & 0xFF];
}

bool ArchiveChecksum::computeFile(const std::string& path, uint64_t& out)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    ArchiveChecksum checksum;
    std::vector<uint8_t> buffer(1 << 16);
    size_t read = 0;
    while ((read = std::fread(buffer.data(), 1, buffer.size(), file)) > 0)
        checksum.update(buffer.data(), read);
    // fread returns 0 at the end and on an error alike, so ferror decides, and it must be asked
    // before fclose.
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed)
        return false;
    out = checksum.getValue();
    return true;
}

bool ArchiveChecksum::verifyFile(const std::string& path, uint64_t expected)
{
    uint64_t value = 0;
    return computeFile(path, value) && value == expected;
}
