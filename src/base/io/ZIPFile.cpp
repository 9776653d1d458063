// minizip may end a corrupt deflate stream early and still close the entry
// without complaint, so the byte count is compared with the entry's size.
// This minizip also leaves a zip64 size marker in place of the real size
// (zip -fz writes one for every entry), so that size is read here from the
// record's zip64 field, and the checksum minizip then skips is checked here.
#include "base/io/ZIPFile.h"

#include "base/log/Log.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

namespace {
// Entries are held whole in memory.
const unsigned long kMaxEntrySize = 1ul << 30;
const size_t kFirstReadSize = 64 * 1024;
// A 32-bit size field holding this says the size is in the zip64 field.
const unsigned long kZip64Marker = 0xFFFFFFFFul;
const unsigned kZip64FieldId = 0x0001;

uint64_t littleEndian(const uint8_t* bytes, int count) {
    uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = value << 8 | bytes[i];
    return value;
}

// The uncompressed size from the zip64 field of a directory record's extra
// data (id, length, then one 8-byte value per marked size, uncompressed
// first). False when the data holds no such field or a field runs past it.
bool zip64UncompressedSize(const std::vector<uint8_t>& extra, uint64_t& size) {
    size_t at = 0;
    while (extra.size() - at >= 4) {
        const unsigned id = unsigned(littleEndian(&extra[at], 2));
        const size_t length = size_t(littleEndian(&extra[at + 2], 2));
        at += 4;
        if (length > extra.size() - at)
            return false;
        if (id == kZip64FieldId) {
            if (length < 8)
                return false;
            size = littleEndian(&extra[at], 8);
            return true;
        }
        at += length;
    }
    return false;
}
} // namespace

ZIPFile::ZIPFile(unzFile archive, const unz64_file_pos& entry, const char* name) {
    if (!archive || !name)
        return;
    if (unzGoToFilePos64(archive, &entry) != UNZ_OK)
        return;
    unz_file_info info;
    if (unzGetCurrentFileInfo(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return;
    // Refused entries say so: the search would otherwise go on to the next
    // loader and end in a missing-file message.
    if (info.flag & 1) {
        Log::getInstance() << "Error: zip entry " << name << " is encrypted, which the engine does not read\n";
        return;
    }
    if (info.compression_method != 0 && info.compression_method != Z_DEFLATED) {
        Log::getInstance() << "Error: zip entry " << name << " is compressed with method "
                           << std::to_string(info.compression_method)
                           << "; only stored (0) and deflated (8) entries are read\n";
        return;
    }
    uint64_t claimed = info.uncompressed_size;
    const bool zip64Size = info.uncompressed_size == kZip64Marker;
    if (zip64Size) {
        // The extra data is at most 64 KiB (a 16-bit length).
        std::vector<uint8_t> extra(info.size_file_extra);
        if (extra.empty() ||
            unzGetCurrentFileInfo(archive, &info, nullptr, 0, extra.data(), uLong(extra.size()), nullptr, 0) != UNZ_OK ||
            !zip64UncompressedSize(extra, claimed))
            return;
    }
    if (claimed > kMaxEntrySize) {
        Log::getInstance() << "Error: zip entry " << name << " claims " << std::to_string(claimed)
                           << " bytes, more than the " << std::to_string(kMaxEntrySize) << " an entry may hold\n";
        return;
    }
    if (unzOpenCurrentFile(archive) != UNZ_OK)
        return;
    // The claimed size is only the directory's word: the buffer grows with
    // what really inflates, so a tiny archive can't make it huge.
    const size_t size = size_t(claimed);
    std::vector<uint8_t> data;
    size_t have = 0;
    bool failed = false;
    while (have < size) {
        if (have == data.size())
            data.resize(std::min(size, std::max(data.size() * 2, kFirstReadSize)));
        int read = unzReadCurrentFile(archive, data.data() + have, unsigned(data.size() - have));
        if (read <= 0) {
            failed = read < 0 || have < size;
            break;
        }
        have += size_t(read);
    }
    if (zip64Size && !failed && have == size) {
        // minizip still counts down from the marker: it neither stops at
        // the real end nor checks the checksum, so both are done here.
        uint8_t beyond;
        failed = unzReadCurrentFile(archive, &beyond, 1) != 0 ||
                 crc32(0, data.data(), uInt(size)) != info.crc;
    }
    int closed = unzCloseCurrentFile(archive);
    if (failed || have != size || closed != UNZ_OK)
        return;
    setData(std::move(data), unsigned(size));
}
