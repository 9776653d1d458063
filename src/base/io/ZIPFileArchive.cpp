// Entries are served as ZIPFiles; a failed entry is deleted here.
#include "base/io/ZIPFileArchive.h"

#include "base/io/ZIPFile.h"
#include "base/io/ZipNameUtil.h"
#include "base/log/Log.h"

#include <cstring>

namespace {

std::string folded(const char* name)
{
    std::string out(name);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

} // namespace

ZIPFileArchive::ZIPFileArchive(const std::string& fileName) : handle_(unzOpen(fileName.c_str()))
{
    // minizip's own search would stop at the damage too: what was indexed
    // before it stays readable.
    if (handle_ && !buildIndex())
        Log::getInstance() << "Warning: zip archive " << fileName << " has a damaged central directory; only its first "
                           << std::to_string(entryCount_) << " entries can be opened\n";
}

ZIPFileArchive::~ZIPFileArchive()
{
    if (handle_)
        unzClose(handle_);
}

bool ZIPFileArchive::buildIndex()
{
    int status = unzGoToFirstFile(handle_);
    std::vector<char> name(256);
    while (status == UNZ_OK) {
        unz_file_info info;
        if (unzGetCurrentFileInfo(handle_, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
            return false;
        // A name field is at most 65535 bytes (a 16-bit length).
        if (name.size() < size_t(info.size_filename) + 1)
            name.resize(size_t(info.size_filename) + 1);
        Entry entry;
        if (unzGetCurrentFileInfo(handle_, &info, name.data(), uLong(name.size()), nullptr, 0, nullptr, 0) !=
                UNZ_OK ||
            unzGetFilePos64(handle_, &entry.position) != UNZ_OK)
            return false;
        name[info.size_filename] = '\0';
        // Looked up by the path a game names: without the "./" an archiver
        // run on "." writes, and in UTF-8. Without the UTF-8 flag the name
        // is code page 437 by the format's rule, but some tools write UTF-8
        // and leave the flag off, so such a name is found by both readings.
        const std::string stored = ZipNameUtil::withoutDotPrefix(name.data());
        const bool utf8 = (info.flag & ZipNameUtil::kUtf8Flag) != 0;
        if (!utf8 && ZipNameUtil::hasHighBytes(stored)) {
            Entry decoded = entry;
            decoded.name = ZipNameUtil::fromCp437(stored);
            index_[folded(decoded.name.c_str())].push_back(std::move(decoded));
        }
        entry.name = stored;
        index_[folded(entry.name.c_str())].push_back(std::move(entry));
        ++entryCount_;
        status = unzGoToNextFile(handle_);
    }
    // An empty archive has no first file; anything else must end the walk
    // at the directory's end.
    return status == UNZ_END_OF_LIST_OF_FILE || (status == UNZ_OK && entryCount_ == 0);
}

const ZIPFileArchive::Entry* ZIPFileArchive::find(const char* innerPath) const
{
    auto found = index_.find(folded(innerPath));
    if (found == index_.end())
        return nullptr;
    const Entry* best = nullptr;
    for (const Entry& entry : found->second) {
        if (entry.name == innerPath)
            return &entry;
        if (!best || entry.name < best->name)
            best = &entry;
    }
    return best;
}

File* ZIPFileArchive::openFile(const char* innerPath)
{
    if (!handle_ || !innerPath || std::strlen(innerPath) > kMaxNameLength)
        return nullptr;
    const Entry* entry = find(innerPath);
    if (!entry)
        return nullptr;
    ZIPFile* file = new ZIPFile(handle_, entry->position, entry->name.c_str());
    if (file->isOpen())
        return file;
    delete file;
    return nullptr;
}
