// A scrambled .ovp archive: a 512-byte preamble whose bytes 96..107 hold
// three little-endian words (the third is the record count N), then N
// encrypted 512-byte directory records, then each entry's encrypted bytes.
// Entry names match exactly.
#pragma once

#include "base/io/FileArchive.h"
#include "base/util/Rijndael.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

class CryptoFileArchive : public FileArchive {
public:
    static const int kRecordSize = 512;
    static const int kNameOffset = 40;
    static const int kDirectoryOffset = 512;

    // Not open when the file does not open or is damaged: a record count
    // whose directory would not fit in the file, a short directory read, or
    // a name not terminated inside its record.
    explicit CryptoFileArchive(const std::string& fileName);
    ~CryptoFileArchive() override;
    CryptoFileArchive(const CryptoFileArchive&) = delete;
    CryptoFileArchive& operator=(const CryptoFileArchive&) = delete;

    bool isOpen() const override { return stream_ != nullptr; }
    File* openFile(const char* innerPath) override;
    size_t getEntryCount() const { return records_.size(); }

private:
    bool readDirectory();

    // Shared by every entry read: seek, then read. Not for concurrent use.
    FILE* stream_ = nullptr;
    uint64_t fileSize_ = 0;
    // Name to its record inside directory_ (first record wins).
    std::map<std::string, const uint8_t*> records_;
    std::vector<uint8_t> directory_;
    RijndaelContext cipher_;
};
