// minizip may end a corrupt deflate stream early and still close the entry
// without complaint, so the byte count is compared with the entry's size.
#include "base/io/ZIPFile.h"

#include "base/log/Log.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {
// minizip's case-insensitive name comparison.
const int kIgnoreCase = 2;
const size_t kMaxNameLength = 255;
// Entries are held whole in memory.
const unsigned long kMaxEntrySize = 1ul << 30;
const size_t kFirstReadSize = 64 * 1024;
} // namespace

ZIPFile::ZIPFile(unzFile archive, const char* innerPath) {
    if (!archive || !innerPath || std::strlen(innerPath) > kMaxNameLength)
        return;
    if (unzLocateFile(archive, innerPath, kIgnoreCase) != UNZ_OK)
        return;
    unz_file_info info;
    if (unzGetCurrentFileInfo(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return;
    if (info.flag & 1) // encrypted
        return;
    if (info.uncompressed_size > kMaxEntrySize) {
        Log::getInstance() << "Error: zip entry " << innerPath << " claims " << std::to_string(info.uncompressed_size)
                           << " bytes, more than the " << std::to_string(kMaxEntrySize) << " an entry may hold\n";
        return;
    }
    if (unzOpenCurrentFile(archive) != UNZ_OK)
        return;
    // The claimed size is only the directory's word: the buffer grows with
    // what really inflates, so a tiny archive can't make it huge.
    const size_t size = size_t(info.uncompressed_size);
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
    int closed = unzCloseCurrentFile(archive);
    if (failed || have != size || closed != UNZ_OK)
        return;
    setData(std::move(data), unsigned(size));
}
