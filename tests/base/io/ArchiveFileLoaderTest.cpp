// The archive loader: the prefix walk over leading folders, the failure
// cache, zip and scrambled archives side by side, and damaged .ovp files.
#include "base/io/ArchiveFileLoader.h"

#include "OvpWriter.h"
#include "base/io/CryptoFileArchive.h"
#include "base/io/File.h"
#include "base/util/Rijndael.h"
#include "base/io/ZIPFileArchive.h"
#include "support/MemoryCeiling.h"
#include "support/RecordingLogSink.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Builds zip and .ovp archives in a temporary folder and reads their entries back, through
// ArchiveFileLoader for path handling or through the archive classes directly for damaged data.
// writeZip and writeOvp produce well-formed archives, while RawArchive lays out an .ovp by hand so
// that single fields can be wrong. Results pass through readAll, which turns a file or a null
// pointer into a string to compare. A loader remembers both opened and failed archives, so tests
// that need a fresh look at the disk create another loader.
std::vector<uint8_t> toBytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

struct ZipEntry {
    ZipEntry(const std::string& n, const std::string& d, const char* p = nullptr) : name(n), data(d), password(p) {}
    std::string name;
    std::string data;
    // Null stores the entry without encryption. The pointer is not owned, so it must outlive the
    // entry; the tests pass literals.
    const char* password;
};

bool writeZip(const std::string& path, const std::vector<ZipEntry>& entries) {
    zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    if (!zip)
        return false;
    for (const ZipEntry& e : entries) {
        zip_fileinfo info = {};
        // The checksum is of the uncompressed data and is computed in advance, because minizip
        // wants it when the entry is opened if a password is used.
        uLong crc = crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), uInt(e.data.size()));
        if (zipOpenNewFileInZip3(zip, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                 Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, e.password,
                                 crc) != ZIP_OK)
            return false;
        zipWriteInFileInZip(zip, e.data.data(), unsigned(e.data.size()));
        zipCloseFileInZip(zip);
    }
    return zipClose(zip, nullptr) == ZIP_OK;
}

// Entries are added before the single write, since the writer produces the file from what it has
// collected. An entry that is refused ends the helper before a file is written.
bool writeOvp(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries) {
    OvpWriter writer;
    for (const auto& e : entries)
        if (!writer.add(e.first, toBytes(e.second)))
            return false;
    std::string error;
    return writer.write(path, error);
}

// Takes ownership of the file. A null pointer becomes "<null>", so a failed open can be told apart
// from an empty entry, which gives "".
std::string readAll(File* file) {
    std::unique_ptr<File> owner(file);
    if (!file)
        return "<null>";
    std::string out(size_t(file->size()), '\0');
    if (!out.empty())
        file->read(&out[0], int(out.size()));
    return out;
}

class ArchiveFileLoaderTest : public ::testing::Test {
protected:
    TempDir dir_;
};

TEST_F(ArchiveFileLoaderTest, WalksEveryLeadingFolderAsAnArchive) {
    ASSERT_TRUE(writeOvp(dir_.file("textures.ovp"), {{"trees/oak.png", "oak in textures"}}));
    dir_.writeFile("textures/readme.txt", "a folder beside the archive");
    ASSERT_TRUE(writeZip(dir_.file("textures/trees.zip"), {{"pine.png", "pine"}}));
    ArchiveFileLoader loader(dir_.path());
    EXPECT_EQ(25u, loader.getPriority());
    // The walk tries textures first, finds textures.ovp and looks up the rest of the path,
    // trees/oak.png, inside it.
    EXPECT_EQ("oak in textures", readAll(loader.open("textures/trees/oak.png", File::MODE_READ, false)));
    // Not in textures.ovp: the walk goes on to the archive textures/trees.
    EXPECT_EQ("pine", readAll(loader.open("textures/trees/pine.png", File::MODE_READ, false)));
    EXPECT_NE(nullptr, loader.findCachedArchive(dir_.file("textures")));
    EXPECT_NE(nullptr, loader.findCachedArchive(dir_.file("textures/trees")));
    // Both archives are open by now and neither holds this name, so the walk runs out of leading
    // folders and returns null.
    EXPECT_EQ(nullptr, loader.open("textures/trees/elm.png", File::MODE_READ, false));
    // Backslashes count as separators.
    EXPECT_EQ("pine", readAll(loader.open("textures\\trees\\pine.png", File::MODE_READ, false)));
}

TEST_F(ArchiveFileLoaderTest, SinglePiecePathsNeverReachAnArchive) {
    // The archive is named after the whole path, so it would be found if the last piece were
    // treated as a folder. With one piece there is no leading folder to try.
    ASSERT_TRUE(writeZip(dir_.file("readme.txt.zip"), {{"readme.txt", "x"}}));
    ArchiveFileLoader loader(dir_.path());
    EXPECT_EQ(nullptr, loader.open("readme.txt", File::MODE_READ, false));
    EXPECT_EQ(nullptr, loader.findCachedArchive(dir_.file("readme.txt")));
}

TEST_F(ArchiveFileLoaderTest, ScrambledArchiveWinsOverZipOfTheSameName) {
    ASSERT_TRUE(writeOvp(dir_.file("data.ovp"), {{"x.png", "from ovp"}}));
    ASSERT_TRUE(writeZip(dir_.file("data.zip"), {{"x.png", "from zip"}, {"y.png", "only zip"}}));
    ArchiveFileLoader loader(dir_.path());
    EXPECT_EQ("from ovp", readAll(loader.open("data/x.png", File::MODE_READ, false)));
    // Once data.ovp has opened, it alone stands for the folder name: a miss in it does not fall
    // back to data.zip.
    EXPECT_EQ(nullptr, loader.open("data/y.png", File::MODE_READ, false));
}

TEST_F(ArchiveFileLoaderTest, ZipWhenTheScrambledArchiveDoesNotOpen) {
    // The header takes 512 bytes and this file has 100. Unlike a missing entry, an archive that
    // fails to open does let the zip take its place.
    dir_.writeFile("data.ovp", std::string(100, 'x')); // too short for a header
    ASSERT_TRUE(writeZip(dir_.file("data.zip"), {{"y.png", "only zip"}}));
    ArchiveFileLoader loader(dir_.path());
    EXPECT_EQ("only zip", readAll(loader.open("data/y.png", File::MODE_READ, false)));
}

TEST_F(ArchiveFileLoaderTest, NamesMatchIgnoringCaseInZipsAndExactlyInOvps) {
    ASSERT_TRUE(writeZip(dir_.file("z.zip"), {{"Textures/A.png", "zip entry"}}));
    ASSERT_TRUE(writeOvp(dir_.file("o.ovp"), {{"Textures/A.png", "ovp entry"}}));
    ArchiveFileLoader loader(dir_.path());
    // The same entry name is stored in both archives, so the different results come from the
    // archive type alone.
    EXPECT_EQ("zip entry", readAll(loader.open("z/textures/a.png", File::MODE_READ, false)));
    EXPECT_EQ("ovp entry", readAll(loader.open("o/Textures/A.png", File::MODE_READ, false)));
    EXPECT_EQ(nullptr, loader.open("o/textures/a.png", File::MODE_READ, false));
}

// Archives and the folders they sit in are found under any letter case, by
// the rule the folder loaders use for files: the exact spelling when it is
// on disk, else the byte-wise smallest name that matches.
TEST_F(ArchiveFileLoaderTest, ArchivesAreFoundInAnyLetterCaseLikeFolders) {
    ASSERT_TRUE(writeZip(dir_.file("Levels.zip"), {{"l1.xml", "<level one/>"}}));
    dir_.writeFile("Maps/readme.txt", "a folder of archives");
    ASSERT_TRUE(writeZip(dir_.file("Maps/Outdoor.ZIP"), {{"Hills.xml", "<hills/>"}}));
    // The spelling data matches the zip exactly and the scrambled archive only without regard to
    // case, yet the scrambled one must win.
    ASSERT_TRUE(writeOvp(dir_.file("DATA.OVP"), {{"x.png", "scrambled x"}}));
    ASSERT_TRUE(writeZip(dir_.file("data.zip"), {{"x.png", "zipped x"}}));
    ASSERT_TRUE(writeZip(dir_.file("twice.zip"), {{"a.txt", "lower"}}));
    ASSERT_TRUE(writeZip(dir_.file("Twice.zip"), {{"a.txt", "capital"}}));
    // Capitals sort before small letters, so TWICE comes before Twice and twice, and tWICE, which
    // is not on disk, resolves to it. The three files can exist together only on a case-sensitive
    // file system.
    ASSERT_TRUE(writeZip(dir_.file("TWICE.zip"), {{"a.txt", "upper"}}));
    const struct {
        const char* path;
        const char* expected;
    } cases[] = {
        {"levels/l1.xml", "<level one/>"},
        {"LEVELS/L1.XML", "<level one/>"},
        {"maps/outdoor/hills.xml", "<hills/>"},
        {"MAPS/OUTDOOR/HILLS.XML", "<hills/>"},
        // The scrambled archive still wins over a zip of the same name.
        {"data/x.png", "scrambled x"},
        {"Data/x.png", "scrambled x"},
        // Spelled as on disk: that one; otherwise the smallest spelling.
        {"twice/a.txt", "lower"},
        {"Twice/a.txt", "capital"},
        {"TWICE/a.txt", "upper"},
        {"tWICE/a.txt", "upper"},
        {"levels2/l1.xml", "<null>"},
    };
    // One loader serves the whole list, so later spellings are also answered while archives from
    // earlier cases are cached.
    ArchiveFileLoader loader(dir_.path());
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, readAll(loader.open(c.path, File::MODE_READ, false))) << c.path;
    // Two spellings of one archive share the opened archive.
    ASSERT_NE(nullptr, loader.findCachedArchive(dir_.file("levels")));
    EXPECT_EQ(loader.findCachedArchive(dir_.file("levels")), loader.findCachedArchive(dir_.file("LEVELS")));
}

TEST_F(ArchiveFileLoaderTest, FailedArchivesAreNotRetried) {
    ArchiveFileLoader loader(dir_.path());
    // This failed attempt is what puts the folder name in the failure cache; the zip is created
    // only afterwards.
    EXPECT_EQ(nullptr, loader.open("levels/one.xml", File::MODE_READ, false));
    ASSERT_TRUE(writeZip(dir_.file("levels.zip"), {{"one.xml", "<level/>"}}));
    EXPECT_EQ(nullptr, loader.open("levels/one.xml", File::MODE_READ, false));
    EXPECT_EQ(nullptr, loader.getArchive(dir_.file("levels")));
    // A new loader starts with an empty cache and finds the zip, which shows that the file itself
    // was fine.
    ArchiveFileLoader fresh(dir_.path());
    EXPECT_EQ("<level/>", readAll(fresh.open("levels/one.xml", File::MODE_READ, false)));
}

TEST_F(ArchiveFileLoaderTest, WriteModeIsRefused) {
    ASSERT_TRUE(writeZip(dir_.file("w.zip"), {{"a.txt", "abc"}}));
    ArchiveFileLoader loader(dir_.path());
    EXPECT_EQ(nullptr, loader.open("w/a.txt", File::MODE_WRITE, false));
    File* file = loader.open("w/a.txt", File::MODE_READ, false);
    ASSERT_NE(nullptr, file);
    // A write to a file opened for reading reports 0 bytes and must leave the content and read
    // position alone, as the full "abc" read below shows.
    EXPECT_EQ(0, file->write("xyz", 3));
    EXPECT_EQ("abc", readAll(file));
}

TEST_F(ArchiveFileLoaderTest, AbsolutePathsSkipTheBaseFolder) {
    ASSERT_TRUE(writeZip(dir_.file("abs.zip"), {{"in.txt", "absolute"}}));
    // The base folder does not exist, so the open can succeed only if the true argument keeps it
    // from being put in front of the path.
    ArchiveFileLoader loader("/nonexistent/base/");
    std::string path = dir_.file("abs/in.txt");
    EXPECT_EQ("absolute", readAll(loader.open(path.c_str(), File::MODE_READ, true)));
}

TEST_F(ArchiveFileLoaderTest, BadZipEntriesAreRefused) {
    // Text-like but not trivially compressible, so the deflated data is long.
    std::string big(20000, '\0');
    // A fixed seed makes the data the same on each run. The letters come from the higher bits
    // because the low bits of such a generator repeat quickly.
    uint32_t seed = 1;
    for (size_t i = 0; i < big.size(); ++i) {
        seed = seed * 1103515245u + 12345u;
        big[i] = char('a' + (seed >> 16) % 20);
    }
    ASSERT_TRUE(writeZip(dir_.file("bad.zip"), {{"secret.txt", "hidden", "password"}, {"big.bin", big},
                                                {"empty.txt", ""}}));
    ArchiveFileLoader loader(dir_.path());
    // No password is passed when opening, so the encrypted entry must give null, not scrambled
    // bytes.
    EXPECT_EQ(nullptr, loader.open("bad/secret.txt", File::MODE_READ, false));
    EXPECT_EQ(big, readAll(loader.open("bad/big.bin", File::MODE_READ, false)));
    EXPECT_EQ("", readAll(loader.open("bad/empty.txt", File::MODE_READ, false)));
    EXPECT_EQ(nullptr, loader.open(("bad/" + std::string(300, 'n')).c_str(), File::MODE_READ, false));

    // Damage the middle of the deflated data: the entry must not be served.
    std::string bytes = dir_.readFile("bad.zip");
    // The first match is the name in the entry's local header, which stands directly before its
    // data. The deflated data runs to roughly 10,000 bytes, so offsets 200 to 400 after the name
    // fall well inside it.
    size_t at = bytes.find("big.bin");
    ASSERT_NE(std::string::npos, at);
    ASSERT_GT(bytes.size(), at + 400);
    for (size_t i = at + 200; i < at + 400; ++i)
        bytes[i] = char(bytes[i] ^ 0x5A);
    // The damaged copy gets its own name, so the intact archive stays as it was.
    dir_.writeFile("broken.zip", bytes);
    ArchiveFileLoader second(dir_.path());
    EXPECT_EQ(nullptr, second.open("broken/big.bin", File::MODE_READ, false));
}

// --- damaged scrambled archives ---------------------------------------------

struct RawRecord {
    std::string name;
    // stored is the encrypted length in the file, plain the length after decryption, and offset
    // the position counted from the start of the archive.
    uint32_t stored = 0, plain = 0, offset = 0;
    // When false, the name field is filled with letters up to the end of the record, with no
    // closing zero.
    bool terminate = true;
};

// Builds an archive byte by byte so tests can damage any field; entries are
// appended after the directory and referenced by records that the caller
// fills (offset 0 means "the next payload").
class RawArchive {
public:
    // One cipher context encrypts both the entries and the directory.
    RawArchive() { Rijndael::setupContext(cipher_); }

    // Record and payload are kept at the same index in two lists, and bytes() relies on that
    // pairing.
    void addRecord(RawRecord record, const std::vector<uint8_t>& payload) {
        records_.push_back(record);
        payloads_.push_back(payload);
    }

    // Plain bytes encrypted with padding, as a well-formed entry.
    std::vector<uint8_t> encrypt(const std::string& plain) {
        // Padding rounds up to the next multiple of 16: 4 bytes become 16 and 20 become 32. The
        // buffer needs that full size before the encryption writes to it.
        std::vector<uint8_t> out(size_t(Rijndael::getPaddedSize(int(plain.size()))));
        Rijndael::padEncrypt(int(plain.size()), out.data(),
                             reinterpret_cast<const uint8_t*>(plain.data()), cipher_);
        return out;
    }

    // The default count stands for the real number of records; another value is written to the
    // header without changing the layout. A nonzero cutDirectory shortens the result so that it
    // ends that many bytes before the end of the directory, which also drops the payloads.
    std::string bytes(uint32_t declaredCount = 0xFFFFFFFF, size_t cutDirectory = 0) {
        uint32_t count = uint32_t(records_.size());
        std::vector<uint8_t> out(512 + count * 512, 0);
        uint32_t declared = declaredCount == 0xFFFFFFFF ? count : declaredCount;
        // The count is stored at byte 104 of the header, lowest byte first.
        for (int i = 0; i < 4; ++i)
            out[104 + i] = uint8_t(declared >> (8 * i));
        std::vector<uint8_t> directory(count * 512, 0);
        for (uint32_t r = 0; r < count; ++r) {
            // Works on a copy, so a filled-in offset is not kept and bytes() can be called again
            // with other arguments.
            RawRecord rec = records_[r];
            if (rec.offset == 0)
                rec.offset = uint32_t(out.size());
            out.insert(out.end(), payloads_[r].begin(), payloads_[r].end());
            uint8_t* p = directory.data() + r * 512;
            for (int i = 0; i < 4; ++i) {
                p[8 + i] = uint8_t(rec.stored >> (8 * i));
                p[16 + i] = uint8_t(rec.plain >> (8 * i));
                p[24 + i] = uint8_t(rec.offset >> (8 * i));
            }
            if (rec.terminate)
                std::memcpy(p + 40, rec.name.c_str(), rec.name.size() + 1);
            else
                std::memset(p + 40, 'n', 472);
        }
        // Without records there is nothing to encrypt, and the length passed below would be
        // negative.
        if (count > 0) {
            std::vector<uint8_t> scrambled(directory.size());
            // Padding adds 16 bytes, so encrypting 16 fewer makes the result exactly as long as
            // the directory. For one record that is 496 bytes plus 16, which leaves the last 16
            // bytes of the final record to the padding.
            Rijndael::padEncrypt(int(directory.size()) - 16, scrambled.data(), directory.data(), cipher_);
            std::copy(scrambled.begin(), scrambled.end(), out.begin() + 512);
        }
        std::string result(out.begin(), out.end());
        if (cutDirectory)
            result.resize(512 + count * 512 - cutDirectory);
        return result;
    }

private:
    RijndaelContext cipher_;
    std::vector<RawRecord> records_;
    std::vector<std::vector<uint8_t>> payloads_;
};

TEST_F(ArchiveFileLoaderTest, HandMadeArchiveMatchesTheWriter) {
    RawArchive raw;
    std::vector<uint8_t> payload = raw.encrypt("hello archive");
    // The 13 characters are stored as 16 bytes; offset 0 lets bytes() fill in the position.
    raw.addRecord({"a/b.txt", uint32_t(payload.size()), 13, 0, true}, payload);
    dir_.writeFile("raw.ovp", raw.bytes());
    CryptoFileArchive archive(dir_.file("raw.ovp"));
    ASSERT_TRUE(archive.isOpen());
    EXPECT_EQ("hello archive", readAll(archive.openFile("a/b.txt")));
    EXPECT_EQ(nullptr, archive.openFile("a/B.txt"));
}

TEST_F(ArchiveFileLoaderTest, DamagedDirectoriesLeaveTheArchiveClosed) {
    RawArchive raw;
    std::vector<uint8_t> payload = raw.encrypt("data");
    raw.addRecord({"ok.txt", uint32_t(payload.size()), 4, 0, true}, payload);
    RawArchive unterminated;
    // The bad record comes first and a good one follows. The archive must still be refused as a
    // whole, so ok.txt is not reachable either.
    unterminated.addRecord({"", 16, 4, 0, false}, unterminated.encrypt("data"));
    unterminated.addRecord({"ok.txt", 16, 4, 0, true}, unterminated.encrypt("data"));
    // In the last record the name runs into the directory's padding block.
    RawArchive intoPadding;
    intoPadding.addRecord({"", 16, 4, 0, false}, intoPadding.encrypt("data"));
    // A count of 0x800000 times 512 bytes is 2 to the power 32, which becomes 0 in 32-bit
    // arithmetic. A count of 7 needs 4096 bytes with the header, but the file has 1040. The short
    // read leaves 300 of the 512 directory bytes.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"count that overflows the directory size", raw.bytes(0x800000)},
        {"count beyond the file", raw.bytes(7)},
        {"short directory read", raw.bytes(0xFFFFFFFF, 100).substr(0, 512 + 300)},
        {"name not terminated in its record", unterminated.bytes()},
        {"last name runs into the padding", intoPadding.bytes()},
        {"header cut short", std::string(100, '\0')},
    };
    for (const auto& c : cases) {
        dir_.writeFile("damaged.ovp", c.bytes);
        CryptoFileArchive archive(dir_.file("damaged.ovp"));
        EXPECT_FALSE(archive.isOpen()) << c.name;
        // A refused archive must not keep records read before the damage was noticed.
        EXPECT_EQ(0u, archive.getEntryCount()) << c.name;
        EXPECT_EQ(nullptr, archive.openFile("ok.txt")) << c.name;
    }
    CryptoFileArchive missing(dir_.file("nothing.ovp"));
    EXPECT_FALSE(missing.isOpen());
}

TEST_F(ArchiveFileLoaderTest, DamagedEntriesAreNotServed) {
    RawArchive raw;
    std::vector<uint8_t> good = raw.encrypt("twenty bytes of data");
    std::vector<uint8_t> badPadding = good;
    // Changing one bit of an encrypted block alters the whole block when it is decrypted, so the
    // padding at its end no longer checks out.
    badPadding.back() ^= 0x01; // the last block decrypts to garbage
    raw.addRecord({"good", uint32_t(good.size()), 20, 0, true}, good);
    // The 20 characters are stored as 32 bytes, so 40 is more than the stored data.
    raw.addRecord({"plain larger than stored", uint32_t(good.size()), 40, 0, true}, good);
    // 25 would fit in the 32 stored bytes but not in the 20 that remain without padding, so this
    // shows only after decryption.
    raw.addRecord({"plain larger than decrypted", uint32_t(good.size()), 25, 0, true}, good);
    raw.addRecord({"stored not a multiple of 16", 31, 20, 0, true}, good);
    raw.addRecord({"stored zero", 0, 0, 0, true}, {});
    raw.addRecord({"padding check fails", uint32_t(badPadding.size()), 20, 0, true}, badPadding);
    // Offset and length add up to 0x80000010, which is past the end of the file and also beyond a
    // signed 32-bit value.
    raw.addRecord({"data beyond the file", 32, 20, 0x7FFFFFF0, true}, {});
    // A plain size below the decrypted length is accepted and cuts the result: 6 of the 20 bytes
    // give "twenty".
    raw.addRecord({"shorter plain size", uint32_t(good.size()), 6, 0, true}, good);
    dir_.writeFile("entries.ovp", raw.bytes());
    CryptoFileArchive archive(dir_.file("entries.ovp"));
    ASSERT_TRUE(archive.isOpen());
    // Bad entries still count, because their sizes and data are checked when an entry is opened
    // and do not close the archive.
    EXPECT_EQ(8u, archive.getEntryCount());
    EXPECT_EQ("twenty bytes of data", readAll(archive.openFile("good")));
    EXPECT_EQ("twenty", readAll(archive.openFile("shorter plain size")));
    for (const char* name : {"plain larger than stored", "plain larger than decrypted", "stored not a multiple of 16",
                             "stored zero", "padding check fails", "data beyond the file"})
        EXPECT_EQ(nullptr, archive.openFile(name)) << name;
}

// The zip's bytes with every header's uncompressed size set to a claim.
std::string withClaimedSize(std::string zip, uint32_t claim) {
    // Overwrites four bytes, lowest first, at the given offset after each place the signature
    // occurs. The search goes through the whole file, so the entry data must not contain the
    // signature itself.
    auto patch = [&](const char* signature, size_t offset) {
        for (size_t at = zip.find(signature); at != std::string::npos; at = zip.find(signature, at + 4))
            for (int i = 0; i < 4; ++i)
                zip[at + offset + i] = char((claim >> (8 * i)) & 0xff);
    };
    // The uncompressed size is at byte 22 of a local header and at byte 24 of a central directory
    // header. Both are changed so that the two agree on the claim.
    patch("PK\x03\x04", 22);
    patch("PK\x01\x02", 24);
    return zip;
}

TEST_F(ArchiveFileLoaderTest, ZipEntryClaimingMoreThanItHoldsIsNotAllocatedUpFront) {
    ASSERT_TRUE(writeZip(dir_.file("plain.zip"), {{"big.bin", "only these bytes"}}));
    const std::string plain = dir_.readFile("plain.zip");
    // Under the cap, but far more than the archive could hold.
    dir_.writeFile("liar.zip", withClaimedSize(plain, 0x3FFFFFF0u));
    // This claim is 2147483632 bytes, above the cap of 1073741824, while the one before it is 16
    // bytes below the cap. The first must therefore fail for lack of data and the second on the
    // claim alone.
    dir_.writeFile("huge.zip", withClaimedSize(plain, 0x7FFFFFF0u));
    const std::string liar = dir_.file("liar.zip");
    // The limit is 256 MiB, about a quarter of the claimed size, so reserving the claim in advance
    // would not fit.
    EXPECT_EQ("ok", memoryceiling::runWithin(256u << 20, [&] {
                  ZIPFileArchive archive(liar);
                  return archive.isOpen() && archive.openFile("big.bin") == nullptr;
              }));
    // Created before the archive is opened, so the message about the claimed size is captured.
    RecordingLogSink log;
    ZIPFileArchive huge(dir_.file("huge.zip"));
    EXPECT_EQ(nullptr, huge.openFile("big.bin"));
    EXPECT_TRUE(log.contains("Error: zip entry big.bin claims 2147483632 bytes, more than the 1073741824")) << log.text();
    // The unchanged archive still reads, so the refusals above come from the altered sizes.
    ZIPFileArchive good(dir_.file("plain.zip"));
    EXPECT_EQ("only these bytes", readAll(good.openFile("big.bin")));
}

TEST_F(ArchiveFileLoaderTest, DuplicateNamesKeepTheFirstRecord) {
    RawArchive raw;
    std::vector<uint8_t> first = raw.encrypt("first"), second = raw.encrypt("second");
    // The two payloads differ in text and length, so the result shows which record was used.
    raw.addRecord({"same", uint32_t(first.size()), 5, 0, true}, first);
    raw.addRecord({"same", uint32_t(second.size()), 6, 0, true}, second);
    dir_.writeFile("dup.ovp", raw.bytes());
    CryptoFileArchive archive(dir_.file("dup.ovp"));
    EXPECT_EQ("first", readAll(archive.openFile("same")));
}

TEST_F(ArchiveFileLoaderTest, WriterRefusesNamesThatCannotBeStored) {
    OvpWriter writer;
    EXPECT_FALSE(writer.add("", toBytes("x")));
    // The name starts at byte 40 of a 512-byte record and the last 16 bytes may be padding, which
    // leaves 456 bytes. One is for the closing zero, so 455 characters is the longest name.
    EXPECT_FALSE(writer.add(std::string(456, 'a'), toBytes("x")));
    EXPECT_TRUE(writer.add(std::string(455, 'a'), toBytes("longest")));
    std::string error;
    ASSERT_TRUE(writer.write(dir_.file("long.ovp"), error));
    CryptoFileArchive archive(dir_.file("long.ovp"));
    // Reading the entry back shows that the longest name also survives as the last record, where
    // the padding takes its share.
    EXPECT_EQ("longest", readAll(archive.openFile(std::string(455, 'a').c_str())));
}

TEST_F(ArchiveFileLoaderTest, PackedFolderReadsBackThroughTheLoader) {
    dir_.writeFile("src/scripts/main.lua", "print('hi')");
    // The length is given because the text begins with a zero byte. Eight bytes are written out
    // and the ninth is the literal's own closing zero, so the data has zeros at both ends.
    dir_.writeFile("src/shared/shader/font.cg", std::string("\0binary\xff", 9));
    dir_.writeFile("src/empty.txt", "");
    OvpWriter writer;
    std::string error;
    ASSERT_TRUE(writer.addFolder(dir_.file("src"), error)) << error;
    EXPECT_EQ(3u, writer.getEntryCount());
    // Writing this file also creates the out folder that the archive goes into.
    dir_.writeFile("out/readme.txt", "the archive's folder");
    ASSERT_TRUE(writer.write(dir_.file("out/dataS.ovp"), error)) << error;
    ArchiveFileLoader loader(dir_.file("out/"));
    // The archive's name takes the place of the packed folder, so entries are stored relative to
    // src and src is not part of the path.
    EXPECT_EQ("print('hi')", readAll(loader.open("dataS/scripts/main.lua", File::MODE_READ, false)));
    EXPECT_EQ(std::string("\0binary\xff", 9), readAll(loader.open("dataS/shared/shader/font.cg", File::MODE_READ, false)));
    // An empty file must come back as an opened entry with no content, not as "<null>".
    EXPECT_EQ("", readAll(loader.open("dataS/empty.txt", File::MODE_READ, false)));
    EXPECT_FALSE(writer.addFolder(dir_.file("no-such-folder"), error));
}

TEST_F(ArchiveFileLoaderTest, EmptyArchiveOpensWithNoEntries) {
    ASSERT_TRUE(writeOvp(dir_.file("empty.ovp"), {}));
    CryptoFileArchive archive(dir_.file("empty.ovp"));
    // An archive with no entries is valid, so a count of 0 does not mean that opening failed;
    // isOpen() tells the two apart.
    EXPECT_TRUE(archive.isOpen());
    EXPECT_EQ(0u, archive.getEntryCount());
}

} // namespace
