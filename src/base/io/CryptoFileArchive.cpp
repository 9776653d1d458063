// The directory is decrypted once, as one stream; entries are decrypted when
// opened, each as its own stream.
#include "base/io/CryptoFileArchive.h"

#include "base/io/CryptoFile.h"

#include <algorithm>
#include <cstring>

namespace {
const long kHeaderOffset = 96;
// N x 512 must stay a positive int.
const uint32_t kMaxRecords = 0x800000 - 1;

uint32_t field(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
} // namespace

CryptoFileArchive::CryptoFileArchive(const std::string& fileName) {
    Rijndael::setupContext(cipher_);
    FILE* stream = std::fopen(fileName.c_str(), "rb");
    if (!stream)
        return;
    stream_ = stream;
    if (!readDirectory()) {
        std::fclose(stream_);
        stream_ = nullptr;
        records_.clear();
        directory_.clear();
    }
}

CryptoFileArchive::~CryptoFileArchive() {
    if (stream_)
        std::fclose(stream_);
}

bool CryptoFileArchive::readDirectory() {
    if (std::fseek(stream_, 0, SEEK_END) != 0)
        return false;
    long end = std::ftell(stream_);
    if (end < 0)
        return false;
    fileSize_ = uint64_t(end);
    uint8_t header[12];
    if (std::fseek(stream_, kHeaderOffset, SEEK_SET) != 0 || std::fread(header, 1, 12, stream_) != 12)
        return false;
    uint32_t count = field(header + 8);
    if (count > kMaxRecords || kDirectoryOffset + uint64_t(count) * kRecordSize > fileSize_)
        return false;
    size_t size = size_t(count) * kRecordSize;
    std::vector<uint8_t> scrambled(size);
    if (std::fseek(stream_, kDirectoryOffset, SEEK_SET) != 0 ||
        (size > 0 && std::fread(scrambled.data(), 1, size, stream_) != size))
        return false;
    directory_.assign(size, 0);
    int length = Rijndael::padDecrypt(int(size), directory_.data(), scrambled.data(), cipher_);
    // The directory's padding need not check: the last 16 bytes then stay
    // unused. Bytes past the decrypted length read as zeros, but a name must
    // end inside the decrypted part of its record.
    size_t valid = length >= 0 ? size_t(length) : (size >= 16 ? size - 16 : 0);
    if (valid < size)
        std::memset(directory_.data() + valid, 0, size - valid);
    for (uint32_t i = 0; i < count; ++i) {
        size_t nameStart = size_t(i) * kRecordSize + kNameOffset;
        size_t nameEnd = std::min(nameStart + (kRecordSize - kNameOffset), valid);
        const uint8_t* record = directory_.data() + size_t(i) * kRecordSize;
        const uint8_t* name = record + kNameOffset;
        if (nameEnd <= nameStart || !std::memchr(name, 0, nameEnd - nameStart))
            return false;
        records_.emplace(std::string(reinterpret_cast<const char*>(name)), record);
    }
    return true;
}

File* CryptoFileArchive::openFile(const char* innerPath) {
    if (!stream_ || !innerPath)
        return nullptr;
    auto found = records_.find(innerPath);
    if (found == records_.end())
        return nullptr;
    CryptoFile* file = new CryptoFile(stream_, fileSize_, found->second, cipher_);
    if (file->isOpen())
        return file;
    delete file;
    return nullptr;
}
