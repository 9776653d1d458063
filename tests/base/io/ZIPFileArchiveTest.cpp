// Zip archives as zip tools write them and as damaged input makes them: real
// archives keep reading back whole, and malformed ones are refused without
// reading or allocating past what the file holds.
#include "base/io/ZIPFileArchive.h"

#include "base/io/ArchiveFileLoader.h"
#include "base/io/File.h"
#include "support/RecordingLogSink.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <zip.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace {

std::string readAll(File* opened) {
    std::unique_ptr<File> file(opened);
    if (!file)
        return "<null>";
    std::string out(size_t(file->size()), '\0');
    if (!out.empty() && file->read(&out[0], int(out.size())) != int(out.size()))
        return "<short read>";
    return out;
}

// tests/data/base/io/zip/ holds archives made by Info-ZIP zip 3.0 and by
// Python's zipfile: stored and deflated entries, folder entries, an archive
// comment, zip64 records (-fz), and streamed archives written to a pipe,
// whose entries carry data descriptors (zip64 ones for zip's stdin entry
// "-"). Sizes and checksums are those the tools listed.
TEST(ZIPFileArchiveTest, ArchivesOfCommonZipToolsReadBackWhole) {
    const struct {
        const char* path;
        size_t size;
        uint32_t crc;
    } entries[] = {
        {"stored/readme.txt", 13, 0xed575274},
        {"stored/scripts/main.lua", 26, 0xaf2bd843},
        {"deflated/readme.txt", 13, 0xed575274},
        {"deflated/scripts/main.lua", 26, 0xaf2bd843},
        {"deflated/Textures/Trees/Oak.txt", 10806, 0x3c394dad},
        {"deflated/empty.txt", 0, 0},
        {"deflated-with-comment/readme.txt", 13, 0xed575274},
        {"deflated-with-comment/textures/trees/oak.txt", 10806, 0x3c394dad},
        {"folders/Textures/Trees/Oak.txt", 10806, 0x3c394dad},
        {"folders/scripts/main.lua", 26, 0xaf2bd843},
        {"zip64/readme.txt", 13, 0xed575274},
        {"zip64/Textures/Trees/Oak.txt", 10806, 0x3c394dad},
        {"streamed/-", 10806, 0x3c394dad},
        {"streamed-files/readme.txt", 13, 0xed575274},
        {"streamed-files/scripts/main.lua", 26, 0xaf2bd843},
        {"streamed-files/empty.txt", 0, 0},
        {"python-streamed/scripts/main.lua", 26, 0xaf2bd843},
        {"python-streamed/readme.txt", 13, 0xed575274},
        {"python-streamed/Textures/Trees/Oak.txt", 10806, 0x3c394dad},
    };
    ArchiveFileLoader loader(ORV_TEST_DATA_DIR "/base/io/zip/");
    for (const auto& entry : entries) {
        const std::string data = readAll(loader.open(entry.path, File::MODE_READ, false));
        EXPECT_EQ(entry.size, data.size()) << entry.path << ": " << data.substr(0, 16);
        EXPECT_EQ(entry.crc, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size()))))
            << entry.path;
    }
    EXPECT_EQ(nullptr, loader.open("deflated/missing.txt", File::MODE_READ, false));
}

std::string fixture(const std::string& name) {
    std::ifstream in(ORV_TEST_DATA_DIR "/base/io/zip/" + name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void putLE(std::string& bytes, size_t at, uint64_t value, int count) {
    for (int i = 0; i < count; ++i)
        bytes[at + size_t(i)] = char((value >> (8 * i)) & 0xff);
}

// zip -fz gives every directory record the zip64 size marker, with the size
// in the record's zip64 field. The first entry, readme.txt, is stored: its
// field (id 1, length 8, the size) follows the name, its data the local
// header's name and 20 bytes of local zip64 field.
TEST(ZIPFileArchiveTest, Zip64SizesComeFromTheZip64FieldAndAreChecked) {
    const std::string original = fixture("zip64.zip");
    const size_t record = original.find("PK\x01\x02");
    ASSERT_NE(std::string::npos, record);
    ASSERT_EQ(std::string("\xff\xff\xff\xff", 4), original.substr(record + 24, 4));
    const size_t field = record + 46 + 10;
    ASSERT_EQ(std::string("\x01\x00\x08\x00\x0d\x00", 6), original.substr(field, 6));
    const size_t data = 30 + 10 + 20;
    ASSERT_EQ("stored as is\n", original.substr(data, 13));

    const struct {
        const char* name;
        size_t at;
        uint64_t value;
        int count;
        const char* expected;
    } cases[] = {
        {"as written", 0, 'P', 1, "stored as is\n"},
        {"data that fails the checksum", data, 'S', 1, nullptr},
        {"zip64 size short of the data", field + 4, 12, 8, nullptr},
        {"zip64 size beyond the data", field + 4, 14, 8, nullptr},
        {"zip64 size beyond any entry", field + 4, uint64_t(1) << 40, 8, nullptr},
        {"no zip64 field", field, 0x9999, 2, nullptr},
        {"zip64 field too short for a size", field + 2, 4, 2, nullptr},
        {"zip64 field past the extra data", field + 2, 9, 2, nullptr},
    };
    TempDir dir;
    RecordingLogSink log;
    for (const auto& c : cases) {
        std::string bytes = original;
        putLE(bytes, c.at, c.value, c.count);
        dir.writeFile("patched.zip", bytes);
        ZIPFileArchive archive(dir.file("patched.zip"));
        ASSERT_TRUE(archive.isOpen()) << c.name;
        EXPECT_EQ(c.expected ? std::string(c.expected) : "<null>", readAll(archive.openFile("readme.txt"))) << c.name;
        // The second entry is untouched and still reads.
        EXPECT_EQ(10806u, readAll(archive.openFile("textures/trees/oak.txt")).size()) << c.name;
    }
    EXPECT_TRUE(log.contains("Error: zip entry readme.txt claims 1099511627776 bytes")) << log.text();
}

// Names that differ only in letter case (a zip made on a case-sensitive
// system): the exact spelling wins, else the byte-wise smallest matching
// name, whatever the order in the central directory.
TEST(ZIPFileArchiveTest, ExactSpellingFirstThenTheSmallestMatchingName) {
    TempDir dir;
    zipFile zip = zipOpen(dir.file("cases.zip").c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(nullptr, zip);
    for (const char* name : {"readme.TXT", "Readme.txt", "readme.txt", "Docs/Guide.txt", "docs/guide.TXT"}) {
        zip_fileinfo info = {};
        ASSERT_EQ(ZIP_OK, zipOpenNewFileInZip(zip, name, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 1));
        zipWriteInFileInZip(zip, name, unsigned(std::strlen(name)));
        zipCloseFileInZip(zip);
    }
    ASSERT_EQ(ZIP_OK, zipClose(zip, nullptr));
    ZIPFileArchive archive(dir.file("cases.zip"));
    ASSERT_TRUE(archive.isOpen());
    EXPECT_EQ(5u, archive.getEntryCount());
    const struct {
        const char* asked;
        const char* found;
    } cases[] = {
        {"readme.txt", "readme.txt"}, {"readme.TXT", "readme.TXT"}, {"Readme.txt", "Readme.txt"},
        {"README.TXT", "Readme.txt"}, {"rEADME.tXT", "Readme.txt"}, {"docs/guide.txt", "Docs/Guide.txt"},
        {"docs/guide.TXT", "docs/guide.TXT"}, {"docs/guide.tx", "<null>"}, {"guide.txt", "<null>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.found, readAll(archive.openFile(c.asked))) << c.asked;
}

} // namespace
