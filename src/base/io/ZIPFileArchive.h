// A zip archive opened through minizip. Its central directory is read once,
// when the archive opens, into a name index folded to ASCII lower case, so
// opening an entry costs the same wherever it stands in the archive. Names
// are indexed without a leading "./" and in UTF-8 (see ZipNameUtil).
#pragma once

#include "base/io/FileArchive.h"

#include <string>
#include <unordered_map>
#include <vector>

#include <unzip.h>

class ZIPFileArchive : public FileArchive {
public:
    // Inner paths longer than this are never found (minizip's own limit).
    static const size_t kMaxNameLength = 255;

    explicit ZIPFileArchive(const std::string& fileName);
    ~ZIPFileArchive() override;
    ZIPFileArchive(const ZIPFileArchive&) = delete;
    ZIPFileArchive& operator=(const ZIPFileArchive&) = delete;

    bool isOpen() const override { return handle_ != nullptr; }
    // The entry spelled exactly as innerPath when there is one, else the
    // byte-wise smallest name that equals it ignoring ASCII case: the rule
    // folders on disk follow too.
    File* openFile(const char* innerPath) override;
    size_t getEntryCount() const { return entryCount_; }

private:
    struct Entry {
        std::string name;
        unz64_file_pos position;
    };

    // False when the directory cannot be walked to its end; the entries
    // before the damage stay in the index.
    bool buildIndex();
    const Entry* find(const char* innerPath) const;

    unzFile handle_ = nullptr;
    // Folded name to every entry of that name, in directory order.
    std::unordered_map<std::string, std::vector<Entry>> index_;
    size_t entryCount_ = 0;
};
