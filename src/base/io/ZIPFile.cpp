// minizip may end a corrupt deflate stream early and still close the entry
// without complaint, so the byte count is compared with the entry's size.
#include "base/io/ZIPFile.h"

#include <cstring>
#include <vector>

namespace {
// minizip's case-insensitive name comparison.
const int kIgnoreCase = 2;
const size_t kMaxNameLength = 255;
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
    if (info.uncompressed_size > 0x7FFFFFFF)
        return;
    if (unzOpenCurrentFile(archive) != UNZ_OK)
        return;
    unsigned size = unsigned(info.uncompressed_size);
    std::vector<uint8_t> data(size);
    int read = size > 0 ? unzReadCurrentFile(archive, data.data(), size) : 0;
    int closed = unzCloseCurrentFile(archive);
    if (read != int(size) || closed != UNZ_OK)
        return;
    setData(std::move(data), size);
}
