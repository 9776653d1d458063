// Generated zip archives of 1 to 20,000 entries read back through the
// archive loader. Oracle: the entries the generator wrote, and minizip
// walking the same archive on its own.
#include "base/io/ArchiveFileLoader.h"
#include "base/io/File.h"
#include "base/io/ZIPFileArchive.h"
#include "support/TempDir.h"
#include "support/gen/ArchiveGen.h"

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>
#include <unzip.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Entries opened per archive: every one up to this count, else a sample
// that always holds the first and the last. A long run (RC_PARAMS) draws
// more archives rather than more opens of each.
const size_t kOpensPerArchive = 2000;

std::string readAll(File* opened)
{
    std::unique_ptr<File> file(opened);
    if (!file)
        return "<null>";
    std::string out(size_t(file->size()), '\0');
    if (!out.empty() && file->read(&out[0], int(out.size())) != int(out.size()))
        return "<short read>";
    return out;
}

// What minizip alone reads from the archive, entry by entry in directory
// order: (name, bytes).
std::vector<std::pair<std::string, std::string>> minizipWalk(const std::string& path)
{
    std::vector<std::pair<std::string, std::string>> out;
    unzFile zip = unzOpen(path.c_str());
    if (!zip)
        return out;
    for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip)) {
        char name[1024];
        unz_file_info info;
        if (unzGetCurrentFileInfo(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK ||
            unzOpenCurrentFile(zip) != UNZ_OK)
            break;
        std::string bytes(info.uncompressed_size, '\0');
        int read = bytes.empty() ? 0 : unzReadCurrentFile(zip, &bytes[0], unsigned(bytes.size()));
        unzCloseCurrentFile(zip);
        if (read != int(bytes.size()))
            bytes = "<short read>";
        out.emplace_back(name, bytes);
    }
    unzClose(zip);
    return out;
}

} // namespace

RC_GTEST_PROP(ZIPFileArchiveGenerated, EveryEntryReadsBackOracleGeneratorAndMinizip, ())
{
    const ArchiveGen::Archive archive = *ArchiveGen::archive(20000);
    TempDir dir;
    RC_ASSERT(ArchiveGen::writeZip(dir.file("Pack.zip"), archive));

    // The archive is what the generator meant, as minizip reads it.
    const auto walked = minizipWalk(dir.file("Pack.zip"));
    RC_ASSERT(walked.size() == archive.entries.size());
    for (size_t i = 0; i < walked.size(); ++i) {
        RC_ASSERT(walked[i].first == archive.entries[i].name);
        RC_ASSERT(walked[i].second == archive.entries[i].data);
    }

    std::vector<size_t> chosen;
    std::mt19937 random(archive.seed);
    const size_t count = archive.entries.size();
    if (count <= kOpensPerArchive) {
        for (size_t i = 0; i < count; ++i)
            chosen.push_back(i);
    } else {
        chosen = {0, count - 1};
        while (chosen.size() < kOpensPerArchive)
            chosen.push_back(random() % count);
    }

    // Through the loader, the archive itself named in another case.
    ArchiveFileLoader loader(dir.path());
    for (size_t i : chosen) {
        const ArchiveGen::Entry& entry = archive.entries[i];
        RC_ASSERT(readAll(loader.open(("pack/" + entry.name).c_str(), File::MODE_READ, false)) == entry.data);
    }
    ZIPFileArchive* opened = dynamic_cast<ZIPFileArchive*>(loader.findCachedArchive(dir.file("pack")));
    RC_ASSERT(opened != nullptr);
    RC_ASSERT(opened->getEntryCount() == count);

    // Other spellings find the entry the case rule names; a few hundred, as
    // the oracle searches every name.
    for (size_t n = 0; n < 300 && n < chosen.size(); ++n) {
        const std::string spelling = ArchiveGen::caseVariant(archive.entries[chosen[n]].name, random);
        const ArchiveGen::Entry* expected = ArchiveGen::expectedFor(archive, spelling);
        RC_ASSERT(expected != nullptr);
        RC_ASSERT(readAll(opened->openFile(spelling.c_str())) == expected->data);
    }
    RC_ASSERT(opened->openFile("no/such/entry.xml") == nullptr);
}
