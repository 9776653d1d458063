// Zip entry names as other tools write them: "./" in front (bsdtar run on
// "."), code page 437 without the UTF-8 flag (Windows tools), UTF-8 with
// the flag, and UTF-8 without it; and entries the engine refuses (encrypted,
// an unknown method) reported as such. Archives are written by minizip;
// code page 437 bytes come from iconv, so the decoding is judged by a table
// other than the engine's.
#include "base/io/ZIPFileArchive.h"

#include "base/io/File.h"
#include "support/RecordingLogSink.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <rapidcheck/gtest.h>
#include <zip.h>
#include <zlib.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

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

// UTF-8 text as code page 437 bytes, by iconv; false when a character has
// no byte there.
bool toCp437(const std::string& utf8, std::string& out)
{
    iconv_t cd = iconv_open("CP437", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    std::string in = utf8;
    out.assign(in.size() * 4 + 4, '\0');
    char* from = &in[0];
    size_t left = in.size();
    char* to = &out[0];
    size_t room = out.size();
    const size_t done = iconv(cd, &from, &left, &to, &room);
    iconv_close(cd);
    if (done == size_t(-1) || left != 0)
        return false;
    out.resize(out.size() - room);
    return true;
}

struct ZipEntry {
    std::string storedName; // the bytes of the name field
    bool utf8Flag = false;
    std::string data;
    int method = Z_DEFLATED; // 0 stored
};

bool writeZip(const std::string& path, const std::vector<ZipEntry>& entries)
{
    zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    if (!zip)
        return false;
    bool ok = true;
    for (const ZipEntry& e : entries) {
        zip_fileinfo info = {};
        ok = zipOpenNewFileInZip4(zip, e.storedName.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, e.method,
                                  e.method == 0 ? 0 : Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS,
                                  DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, 0,
                                  e.utf8Flag ? 0x800 : 0) == ZIP_OK &&
             zipWriteInFileInZip(zip, e.data.data(), unsigned(e.data.size())) == ZIP_OK &&
             zipCloseFileInZip(zip) == ZIP_OK;
        if (!ok)
            break;
    }
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

// Changes a 16-bit field of every entry in its local record and its
// directory record (the flags at offsets 6 and 8, the method at 8 and 10),
// as a tool minizip cannot stand in for would have written it.
void patchRecords(std::string& bytes, size_t localOffset, size_t directoryOffset, unsigned orBits, int value)
{
    for (size_t at = 0; at + 12 < bytes.size(); ++at) {
        size_t field = 0;
        if (bytes.compare(at, 4, std::string("PK\x03\x04", 4)) == 0)
            field = at + localOffset;
        else if (bytes.compare(at, 4, std::string("PK\x01\x02", 4)) == 0)
            field = at + directoryOffset;
        else
            continue;
        if (value >= 0) {
            bytes[field] = char(value & 0xFF);
            bytes[field + 1] = char(value >> 8);
        } else {
            bytes[field] = char(bytes[field] | orBits);
        }
    }
}

} // namespace

TEST(ZIPFileArchiveNamesTest, NamesAreFoundByTheirPlainUtf8Path)
{
    std::string cp437;
    ASSERT_TRUE(toCp437("Textures/Bäume/Eiche_é.txt", cp437));
    const std::vector<ZipEntry> entries = {
        {"./scripts/main.lua", false, "dot"},
        {"././deep/x.txt", false, "dotdot"},
        {cp437, false, "cp437"},
        {"Sounds/Grüße.ogg", true, "utf8"},
        {"Maps/Straße.xml", false, "utf8 without the flag"},
        {"./", false, "only a dot"},
    };
    TempDir dir;
    ASSERT_TRUE(writeZip(dir.file("names.zip"), entries));
    ZIPFileArchive archive(dir.file("names.zip"));
    ASSERT_TRUE(archive.isOpen());
    const std::pair<const char*, const char*> lookups[] = {
        {"scripts/main.lua", "dot"},
        {"deep/x.txt", "dotdot"},
        {"Textures/Bäume/Eiche_é.txt", "cp437"},
        {"textures/bäume/eiche_é.txt", "cp437"},
        {"Sounds/Grüße.ogg", "utf8"},
        {"Maps/Straße.xml", "utf8 without the flag"},
    };
    for (const auto& lookup : lookups)
        EXPECT_EQ(readAll(archive.openFile(lookup.first)), lookup.second) << lookup.first;
    EXPECT_EQ(archive.getEntryCount(), entries.size());
}

TEST(ZIPFileArchiveNamesTest, RefusedEntriesSayWhyInsteadOfLookingMissing)
{
    TempDir dir;
    ASSERT_TRUE(writeZip(dir.file("stored.zip"), {{"a.txt", false, "BZh91AY&SY", 0}}));
    std::string bytes = dir.readFile("stored.zip");
    patchRecords(bytes, 8, 10, 0, 12); // bzip2
    dir.writeFile("bz.zip", bytes);
    ASSERT_TRUE(writeZip(dir.file("plain.zip"), {{"secret.txt", false, "hidden"}}));
    bytes = dir.readFile("plain.zip");
    patchRecords(bytes, 6, 8, 1, -1);
    dir.writeFile("locked.zip", bytes);
    const struct {
        const char* archive;
        const char* entry;
        const char* line;
    } cases[] = {
        {"bz.zip", "a.txt", "Error: zip entry a.txt is compressed with method 12; only stored (0) and deflated (8)"},
        {"locked.zip", "secret.txt", "Error: zip entry secret.txt is encrypted, which the engine does not read"},
    };
    for (const auto& c : cases) {
        RecordingLogSink log;
        ZIPFileArchive archive(dir.file(c.archive));
        ASSERT_TRUE(archive.isOpen());
        EXPECT_EQ(archive.openFile(c.entry), nullptr);
        EXPECT_TRUE(log.contains(c.line)) << log.text();
    }
}

// Random paths of ASCII and of characters code page 437 has, each written
// either in UTF-8 with the flag or in code page 437 without it, with "./"
// in front or not; every entry must open by its UTF-8 path without "./".
RC_GTEST_PROP(ZIPFileArchiveNamesGenerated, EveryEntryOpensByItsUtf8PathOracleMinizipAndIconv, ())
{
    static const std::vector<std::string> pieces = {
        "a", "b", "Z", "0", "_", "-", " ", ".", "é", "ü", "Ä", "ñ", "ß", "£", "¿", "α", "Σ", "µ", "░", "═", "√", "ÿ",
        "\xc2\xa0" /* no-break space */};
    const int count = *rc::gen::inRange(1, 30);
    std::vector<ZipEntry> entries;
    std::vector<std::string> paths;
    std::set<std::string> seen;
    for (int i = 0; i < count; ++i) {
        std::string path;
        const int parts = *rc::gen::inRange(1, 4);
        for (int p = 0; p < parts; ++p) {
            if (p > 0)
                path += "/";
            const int length = *rc::gen::inRange(1, 9);
            for (int k = 0; k < length; ++k)
                path += *rc::gen::elementOf(pieces);
        }
        // A name is told apart from the others by an index, whatever the
        // case rule folds together.
        path += "#" + std::to_string(i);
        if (path.compare(0, 2, "./") == 0 || !seen.insert(path).second)
            continue;
        ZipEntry entry;
        entry.utf8Flag = *rc::gen::arbitrary<bool>();
        std::string stored = path;
        if (!entry.utf8Flag)
            RC_ASSERT(toCp437(path, stored));
        const int dots = *rc::gen::element(0, 0, 1, 2);
        for (int d = 0; d < dots; ++d)
            stored = "./" + stored;
        entry.storedName = stored;
        entry.data = "entry " + std::to_string(i);
        entry.method = *rc::gen::element(0, int(Z_DEFLATED));
        entries.push_back(entry);
        paths.push_back(path);
    }
    TempDir dir;
    RC_ASSERT(writeZip(dir.file("g.zip"), entries));
    ZIPFileArchive archive(dir.file("g.zip"));
    RC_ASSERT(archive.isOpen());
    RC_ASSERT(archive.getEntryCount() == entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        RC_ASSERT(readAll(archive.openFile(paths[i].c_str())) == entries[i].data);
}
