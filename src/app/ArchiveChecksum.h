// The checksum that guards the main data archive: a reflected, table-driven
// 64-bit CRC without final inversion. The same constants are used by the
// build step that computes the expected value of a packed archive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class ArchiveChecksum {
public:
    // The reflected ECMA-182 polynomial and an all-ones start value.
    static constexpr uint64_t POLYNOMIAL = 0xC96C5795D7870F42ull;
    static constexpr uint64_t START_VALUE = 0xFFFFFFFFFFFFFFFFull;

    ArchiveChecksum();

    void initTable();
    void update(const uint8_t* data, size_t size);
    uint64_t getValue() const { return register_; }

    // The checksum of a whole file; false when it cannot be read.
    static bool computeFile(const std::string& path, uint64_t& out);
    // True when the file exists and its checksum equals expected.
    static bool verifyFile(const std::string& path, uint64_t expected);

private:
    uint64_t table_[256];
    uint64_t register_ = START_VALUE;
};
