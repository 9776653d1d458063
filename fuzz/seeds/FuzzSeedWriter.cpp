// Writes the binary seed files of the fuzz corpora with the engine's own
// writers (and, for formats the engine only reads, by laying out the bytes
// the reader expects). Run by hand: fuzz_seed_writer <fuzz/corpus folder>;
// the files it writes are kept in the repository. Text seeds (scene files,
// configuration files, shader sources, HTTP responses) are written by hand.
#include "base/io/FileSystem.h"
#include "base/io/ImageInfo.h"
#include "base/io/ImageUtil.h"
#include "base/io/NativeFile.h"
#include "base/io/NativeFileLoader.h"
#include "base/io/VKDMFile.h"
#include "base/net/BitStream.h"
#include "base/util/BitVector.h"
#include "base/util/Rijndael.h"
#include "platform/physx/CookedMeshUtil.h"
#include "platform/physx/NxStream.h"
#include "script/DebugMessage.h"

#include <vorbis/vorbisenc.h>
#include <zlib.h>

#include <cmath>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Set once by main before the first writer runs. writeSeed puts it in front of each output path.
std::string g_root;

// Creates the corpus subfolder on demand and truncates an existing file, so a second run replaces
// seeds instead of adding to them. The writers hand over complete buffers, including any leading
// option or mode byte.
void writeSeed(const std::string& corpus, const std::string& name, const Bytes& bytes)
{
    fs::create_directories(g_root + "/" + corpus);
    std::ofstream out(g_root + "/" + corpus + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    std::printf("%s/%s: %zu bytes\n", corpus.c_str(), name.c_str(), bytes.size());
}

// Stores the low width bytes of value, least significant first: 0x1234 with width 2 becomes 34 12.
// It serves both to patch a field inside a buffer and, through appendLE, to extend one. The width
// must not exceed 4, since value has only 32 bits to shift.
void putLE(Bytes& bytes, size_t offset, uint32_t value, int width = 4)
{
    // Grows the buffer only if the field reaches past its end. The added bytes are zero, and
    // patching an earlier field leaves the length alone.
    if (bytes.size() < offset + width)
        bytes.resize(offset + width);
    for (int i = 0; i < width; ++i)
        bytes[offset + i] = uint8_t(value >> (8 * i));
}

// Writing at offset size() makes putLE grow the buffer by exactly width bytes.
void appendLE(Bytes& bytes, uint32_t value, int width = 4)
{
    putLE(bytes, bytes.size(), value, width);
}

void appendFloat(Bytes& bytes, float value)
{
    // The bit pattern is copied rather than converted, so 1.0f goes out as 0x3F800000 and not as
    // the integer 1. appendLE then fixes the byte order whatever the host uses.
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    appendLE(bytes, bits);
}

// --- DDS: option byte, then the file --------------------------------------

Bytes ddsHeader(uint32_t width, uint32_t height, uint32_t mipLevels, uint32_t pixelFlags, uint32_t fourCC,
                uint32_t rgbBits, uint32_t redMask, uint32_t blueMask, uint32_t alphaMask, bool cube)
{
    // 4 bytes of magic and the 124-byte header. In the offsets below, 4 skips the magic and the
    // second number is the position within the header structure. Fields that are not set here,
    // such as the green mask at 92, stay zero.
    Bytes file(128, 0);
    std::memcpy(file.data(), "DDS ", 4);
    putLE(file, 4, 124);
    putLE(file, 4 + 8, height);
    putLE(file, 4 + 12, width);
    putLE(file, 4 + 24, mipLevels);
    // Size of the pixel format structure that starts here. The flags, the fourCC, the bit count
    // and the masks after it belong to that structure.
    putLE(file, 4 + 72, 32);
    putLE(file, 4 + 76, pixelFlags);
    putLE(file, 4 + 80, fourCC);
    putLE(file, 4 + 84, rgbBits);
    putLE(file, 4 + 88, redMask);
    putLE(file, 4 + 96, blueMask);
    putLE(file, 4 + 100, alphaMask);
    // 0x1000 marks a texture. A mip chain adds the mipmap and complex bits (0x400008), and a cube
    // map needs the complex bit (0x8) even with a single level.
    putLE(file, 4 + 104, 0x1000 | (mipLevels > 1 ? 0x400008 : 0) | (cube ? 0x8 : 0));
    // The cube map bit 0x200 together with the six face bits 0xFC00, so all faces are declared
    // present.
    putLE(file, 4 + 108, cube ? 0xFE00 : 0);
    return file;
}

void writeDds()
{
    struct Seed {
        const char* name;
        uint8_t options;
        uint32_t width, height, mips, flags, fourCC, bits, red, blue, alpha;
        bool cube;
        // Bytes of pixel data after the header, over all mip levels and faces. It is given by hand
        // and has to agree with the size, format and mip count of its row.
        size_t payload;
    };
    // Block formats store whole 4x4 blocks, 8 bytes each for DXT1 and 16 for DXT3 and DXT5. The
    // 8x8 DXT1 seed has 4 blocks (32 bytes) and then one block each for 4x4, 2x2 and 1x1. The 10x6
    // DXT5 seed rounds up to 3x2 blocks, 96 bytes. The 1x1 cube needs 6 faces of 3 bytes, 18 in
    // all.
    const Seed seeds[] = {
        {"dxt1-8x8-mips.dds", 0, 8, 8, 4, 0x4, 0x31545844, 0, 0, 0, 0, false, 32 + 8 + 8 + 8},
        {"dxt3-4x4-flip.dds", 1, 4, 4, 1, 0x4, 0x33545844, 0, 0, 0, 0, false, 16},
        {"dxt5-8x4-skip1.dds", 3, 8, 4, 2, 0x4, 0x35545844, 0, 0, 0, 0, false, 32 + 16},
        {"rgb24-4x2.dds", 0, 4, 2, 1, 0x40, 0, 24, 0xFF0000, 0xFF, 0, false, 24},
        {"bgra32-2x2-flip.dds", 1, 2, 2, 2, 0x41, 0, 32, 0xFF, 0xFF0000, 0xFF000000u, false, 16 + 4},
        {"rgb24-cube-1x1.dds", 0, 1, 1, 1, 0x40, 0, 24, 0xFF0000, 0xFF, 0, true, 18},
        {"r5g6b5-refused.dds", 0, 2, 2, 1, 0x40, 0, 16, 0xF800, 0x1F, 0, false, 8},
        // Heights a block shuffle cannot flip: decoded to texels when flipped.
        {"dxt1-6x6-mips-flip.dds", 1, 6, 6, 3, 0x4, 0x31545844, 0, 0, 0, 0, false, 32 + 8 + 8},
        {"dxt5-10x6-flip.dds", 1, 10, 6, 1, 0x4, 0x35545844, 0, 0, 0, 0, false, 96},
        {"dxt3-8x2-flip.dds", 1, 8, 2, 1, 0x4, 0x33545844, 0, 0, 0, 0, false, 32},
    };
    for (const Seed& seed : seeds) {
        Bytes file = ddsHeader(seed.width, seed.height, seed.mips, seed.flags, seed.fourCC, seed.bits, seed.red,
                               seed.blue, seed.alpha, seed.cube);
        // A fixed pattern (11, 48, 85, ...) keeps the seeds the same on each run. As 37 is odd,
        // byte values repeat only after 256 steps, so blocks and rows within a seed differ and a
        // wrong flip or offset shows.
        for (size_t i = 0; i < seed.payload; ++i)
            file.push_back(uint8_t(i * 37 + 11));
        // The option byte goes in last, because ddsHeader places its fields at offsets counted
        // from the start of the DDS file.
        file.insert(file.begin(), seed.options);
        writeSeed("dds", seed.name, file);
    }
}

// --- Scrambled archives: mode byte, then the plain archive -----------------
// The fuzz harness encrypts the directory (mode bit 0) and everything after
// it as one stream (mode bit 1) the way the archive writer does.

Bytes plainArchive(const std::vector<std::pair<std::string, std::string>>& entries)
{
    // Layout: one 512-byte header, one 512-byte record per entry, then the data of all entries
    // back to back. The buffers start zeroed, so the copied texts are followed by zero bytes.
    Bytes file(512, 0);
    const char* text = "orvane data archive";
    std::memcpy(file.data(), text, std::strlen(text));
    putLE(file, 96, 1);
    putLE(file, 100, 0);
    putLE(file, 104, uint32_t(entries.size()));
    // The records store absolute file offsets, so the size of the whole directory must be known
    // before the first record is built. With two entries the data starts at 512 + 1024 = 1536.
    const size_t dataStart = 512 + 512 * entries.size();
    Bytes data;
    for (const auto& entry : entries) {
        Bytes record(512, 0);
        // Every entry points at the single stream after the directory: the
        // first decrypts, the others start inside it.
        const uint32_t plain = uint32_t(entry.second.size());
        // Rounds up to a multiple of 16 with at least one byte of padding: 6 becomes 16, 16
        // becomes 32 and 32 becomes 48. A length that already is a multiple still gains a full
        // block.
        putLE(record, 8, (plain + 16) & ~15u);
        putLE(record, 16, plain);
        // The offset counts plain sizes, not the padded ones stored above. With a first entry of
        // 16 bytes the second starts at 1536 + 16 = 1552, although the first one's padded size is
        // 32. The offset is taken before this entry's data is added.
        putLE(record, 24, uint32_t(dataStart + data.size()));
        // The name has 472 bytes from here to the end of the record. It must be shorter than that
        // for a zero byte to follow it.
        std::memcpy(record.data() + 40, entry.first.c_str(), entry.first.size());
        file.insert(file.end(), record.begin(), record.end());
        data.insert(data.end(), entry.second.begin(), entry.second.end());
    }
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

// The leading byte picks what the harness encrypts: 3 the directory and the data, 1 the directory
// alone, 0 nothing. It is put in front after plainArchive returns, so the stored offsets do not
// count it.
void writeOvp()
{
    Bytes one = plainArchive({{"a", "print('hello from the archive')\n"}});
    one.insert(one.begin(), uint8_t(3));
    writeSeed("ovp", "one-entry.ovp", one);
    Bytes two = plainArchive({{"data/x.png", "not really a png"}, {"a", "second"}});
    two.insert(two.begin(), uint8_t(3));
    writeSeed("ovp", "two-entries.ovp", two);
    // With mode 0 the directory reaches the reader in plain form, where a scrambled one is
    // expected.
    Bytes plainDirectory = plainArchive({{"a", "x"}});
    plainDirectory.insert(plainDirectory.begin(), uint8_t(0));
    writeSeed("ovp", "unscrambled-directory.ovp", plainDirectory);
    Bytes empty = plainArchive({});
    empty.insert(empty.begin(), uint8_t(1));
    writeSeed("ovp", "empty-directory.ovp", empty);
}

// --- Zip archives: headers laid out by hand, data deflated with zlib -------
// The engine only reads zips, so the bytes are put together here the way
// zip tools write them: local header and data per entry (with a data
// descriptor after the data when streamed), the central directory, the end
// record; zip64 records where an archive asks for them.

struct ZipSeedEntry {
    // Lets entry lists be written as pairs of name and data. Such an entry is stored uncompressed
    // with no extras; other kinds are named variables whose fields are set afterwards.
    ZipSeedEntry(const std::string& entryName, const std::string& entryData) : name(entryName), data(entryData) {}
    std::string name;
    std::string data;
    bool deflate = false;
    bool descriptor = false; // sizes and checksum after the data (flag bit 3)
    bool zip64 = false;      // sizes in zip64 fields, as zip -fz writes them (see below)
    // One or more complete blocks of id, length and data. For a zip64 entry the size block is
    // added behind them.
    Bytes extra;             // written in both headers
    // Written to the central directory only, as local headers have no comment field.
    std::string comment;
};

// Compresses everything in one call. That works because the output buffer is at least deflateBound
// bytes, so deflate with Z_FINISH never has to stop for more room.
Bytes rawDeflate(const std::string& data)
{
    z_stream stream = {};
    // A negative window size gives a bare deflate stream without zlib's header and checksum. Zip
    // entries need this form, since the zip headers carry the checksum themselves.
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&stream, uLong(data.size())) + 16);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = uInt(data.size());
    stream.next_out = out.data();
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    // Cuts the buffer from its upper bound to the bytes produced. total_out has to be read before
    // deflateEnd releases the stream.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

void appendBytes(Bytes& bytes, const std::string& text)
{
    bytes.insert(bytes.end(), text.begin(), text.end());
}

Bytes zipArchive(const std::vector<ZipSeedEntry>& entries, const std::string& comment = "",
                 bool zip64End = false, const std::string& prefix = "")
{
    // Entries go straight to the file while their directory records collect in a second buffer,
    // because the central directory has to follow the last entry.
    Bytes file;
    appendBytes(file, prefix); // a self-extracting stub before the archive
    Bytes directory;
    for (const ZipSeedEntry& entry : entries) {
        // Offsets count from the start of the archive and leave the prefix out. With a 64-byte
        // stub the first entry is recorded at 0 but lies at file position 64, so a reader has to
        // work out the shift.
        const uint32_t offset = uint32_t(file.size() - prefix.size());
        const Bytes packed = entry.deflate ? rawDeflate(entry.data)
                                           : Bytes(entry.data.begin(), entry.data.end());
        // Zip checksums cover the uncompressed data, for deflated entries as well.
        const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(entry.data.data()), uInt(entry.data.size())));
        const uint16_t flag = entry.descriptor ? 8 : 0;
        const uint16_t method = entry.deflate ? 8 : 0;
        // Version needed to extract: 4.5 is the first with zip64, and 2.0 covers deflate.
        const uint16_t version = entry.zip64 ? 45 : 20;
        // zip64: the local header marks both sizes and its zip64 field
        // holds both; the directory record marks only the uncompressed size.
        Bytes localExtra = entry.extra, directoryExtra = entry.extra;
        if (entry.zip64) {
            // Each block is id 1, a length, then 64-bit sizes written as a low half and a zero
            // high half. For the 12-byte stored entry the local block is 4 + 16 bytes long and the
            // directory block 4 + 8.
            for (Bytes* extra : {&localExtra, &directoryExtra}) {
                appendLE(*extra, 1, 2);
                appendLE(*extra, extra == &localExtra ? 16 : 8, 2);
                appendLE(*extra, uint32_t(entry.data.size()));
                appendLE(*extra, 0);
            }
            // The packed size comes after the plain size, the order zip64 prescribes. It completes
            // the 16 bytes announced for the local block.
            appendLE(localExtra, uint32_t(packed.size()));
            appendLE(localExtra, 0);
        }
        const uint32_t shownPlain = entry.zip64 ? 0xFFFFFFFFu : uint32_t(entry.data.size());
        // The run of fields from version to extra length is the same in both kinds of header, so
        // one lambda writes it. The caller adds the signature first and, for the directory, the
        // "made by" field that sits between the two.
        auto common = [&](Bytes& header, bool local) {
            appendLE(header, version, 2);
            appendLE(header, flag, 2);
            appendLE(header, method, 2);
            // Hours start at bit 11: 12 << 11 is 0x6000.
            appendLE(header, 0x6000, 2); // 12:00
            // Years since 1980 start at bit 9 and months at bit 5: 45 << 9 | 1 << 5 | 1 is 0x5a21.
            // The fixed date keeps the files identical between runs.
            appendLE(header, 0x5a21, 2); // 2025-01-01
            // A streaming writer does not know these values when it writes the local header, so it
            // leaves zeros there. The central directory still gets the real ones.
            const bool blank = local && entry.descriptor;
            appendLE(header, blank ? 0 : crc);
            // The packed size is replaced by the marker in the local header only. The directory
            // keeps the real value, which is why its zip64 block holds one size and not two.
            appendLE(header, blank ? 0 : local && entry.zip64 ? 0xFFFFFFFFu : uint32_t(packed.size()));
            appendLE(header, blank ? 0 : shownPlain);
            appendLE(header, uint32_t(entry.name.size()), 2);
            appendLE(header, uint32_t((local ? localExtra : directoryExtra).size()), 2);
        };
        appendLE(file, 0x04034b50);
        common(file, true);
        appendBytes(file, entry.name);
        file.insert(file.end(), localExtra.begin(), localExtra.end());
        file.insert(file.end(), packed.begin(), packed.end());
        // Signature, checksum, packed size, plain size. The sizes take 4 bytes each, the form for
        // entries without zip64; none of the seeds sets both descriptor and zip64.
        if (entry.descriptor) {
            appendLE(file, 0x08074b50);
            appendLE(file, crc);
            appendLE(file, uint32_t(packed.size()));
            appendLE(file, uint32_t(entry.data.size()));
        }
        appendLE(directory, 0x02014b50);
        appendLE(directory, 0x031e, 2); // made by: unix, 3.0
        common(directory, false);
        appendLE(directory, uint32_t(entry.comment.size()), 2);
        appendLE(directory, 0, 2);          // disk
        appendLE(directory, 0, 2);          // internal attributes
        // With unix as the maker, the upper 16 bits hold the file mode: 0x81a4 is octal 100644, a
        // regular file.
        appendLE(directory, 0x81a40000u);   // -rw-r--r--
        appendLE(directory, offset);
        appendBytes(directory, entry.name);
        directory.insert(directory.end(), directoryExtra.begin(), directoryExtra.end());
        appendBytes(directory, entry.comment);
    }
    // Must be taken after the last entry and before the directory is appended. Like the entry
    // offsets it leaves out the prefix.
    const uint32_t directoryAt = uint32_t(file.size() - prefix.size());
    file.insert(file.end(), directory.begin(), directory.end());
    const uint32_t count = uint32_t(entries.size());
    if (zip64End) {
        const uint32_t recordAt = uint32_t(file.size() - prefix.size());
        appendLE(file, 0x06064b50);
        // Size of the rest of this record, not counting the signature and this 8-byte field: two
        // versions (4), two disk numbers (8) and four 64-bit values (32) make 44.
        appendLE(file, 44);
        appendLE(file, 0);
        appendLE(file, 45, 2);
        appendLE(file, 45, 2);
        appendLE(file, 0); // this disk
        appendLE(file, 0); // directory's disk
        // The entry count appears twice, first for this disk and then for the whole archive. The
        // two are equal because there is only one disk.
        appendLE(file, count);
        appendLE(file, 0);
        appendLE(file, count);
        appendLE(file, 0);
        appendLE(file, uint32_t(directory.size()));
        appendLE(file, 0);
        appendLE(file, directoryAt);
        appendLE(file, 0);
        // The locator has a fixed size and stands directly before the end record, so a reader that
        // has found the end record can step back to it. It gives the position of the zip64 record
        // and the number of disks, 1.
        appendLE(file, 0x07064b50);
        appendLE(file, 0);
        appendLE(file, recordAt);
        appendLE(file, 0);
        appendLE(file, 1);
    }
    // Readers look for this record from the end of the file. An archive without entries, comment
    // or prefix consists of these 22 bytes alone.
    appendLE(file, 0x06054b50);
    appendLE(file, 0, 2);
    appendLE(file, 0, 2);
    // All ones in the counts, the size and the offset mean that the real values are in the zip64
    // record.
    appendLE(file, zip64End ? 0xFFFF : count, 2);
    appendLE(file, zip64End ? 0xFFFF : count, 2);
    appendLE(file, zip64End ? 0xFFFFFFFFu : uint32_t(directory.size()));
    appendLE(file, zip64End ? 0xFFFFFFFFu : directoryAt);
    appendLE(file, uint32_t(comment.size()), 2);
    appendBytes(file, comment);
    return file;
}

void writeZips()
{
    const std::string script = "-- the level's start\nlocal x = 1\nprint('hello from the zip', x)\n";
    // Twelve nearly equal lines, so that deflate finds long matches and the packed size is well
    // below the plain size.
    std::string text;
    for (int i = 0; i < 12; ++i)
        text += "texture row " + std::to_string(i) + ": grass grass grass stone\n";
    writeSeed("zip", "empty.zip", zipArchive({}));
    writeSeed("zip", "stored.zip", zipArchive({{"readme.txt", "stored as it is\n"}}));
    ZipSeedEntry deflated{"scripts/main.lua", script};
    deflated.deflate = true;
    writeSeed("zip", "deflated.zip", zipArchive({deflated}));
    ZipSeedEntry rows{"Textures/Trees/Oak.txt", text};
    rows.deflate = true;
    // Covers a folder entry, whose name ends in a slash and which has no data, an empty file, and
    // two names that spell the textures folder in different case.
    writeSeed("zip", "several-entries.zip",
              zipArchive({{"textures/", ""}, rows, {"textures/trees/pine.png", std::string("\x89PNG\r\n\x1a\n", 8)},
                          {"data/levels/one.xml", "<level name=\"one\"/>\n"}, {"empty.txt", ""}}));
    // The extra bytes below are two blocks, each with a 2-byte id and a 2-byte length: 4 + 5 for
    // the timestamp and 4 + 11 for the ids, 24 in all. The lengths inside must match if the bytes
    // are changed.
    ZipSeedEntry extra{"config/settings.xml", "<settings fullscreen=\"0\"/>\n"};
    // Extended timestamp (0x5455) and unix ids (0x7875), as Info-ZIP writes.
    extra.extra = {0x55, 0x54, 0x05, 0x00, 0x03, 0x00, 0x6e, 0x75, 0x67,
                   0x75, 0x78, 0x0b, 0x00, 0x01, 0x04, 0xe8, 0x03, 0x00, 0x00, 0x04, 0xe8, 0x03, 0x00, 0x00};
    extra.comment = "the player's settings";
    writeSeed("zip", "extra-field-and-comments.zip", zipArchive({extra}, "a mod's data, version 1"));
    // One streamed entry of each kind. Deflated data marks its own end, but stored data does not,
    // so its length has to come from the directory.
    ZipSeedEntry streamedDeflated{"music/theme.txt", text};
    streamedDeflated.deflate = true;
    streamedDeflated.descriptor = true;
    ZipSeedEntry streamedStored{"notes.txt", "written without seeking back\n"};
    streamedStored.descriptor = true;
    writeSeed("zip", "data-descriptors.zip", zipArchive({streamedDeflated, streamedStored}));
    // The data is small; only the form of the size fields is that of a large archive. The end of
    // this archive uses the zip64 records too.
    ZipSeedEntry large{"maps/big.vkdm", text};
    large.deflate = true;
    large.zip64 = true;
    ZipSeedEntry largeStored{"maps/small.txt", "zip64 sizes\n"};
    largeStored.zip64 = true;
    writeSeed("zip", "zip64.zip", zipArchive({large, largeStored}, "", true));
    writeSeed("zip", "self-extracting-stub.zip",
              zipArchive({{"a.txt", "after a stub"}, deflated}, "", false, std::string(64, '\x90')));
}

// --- VKDM maps: element width byte, then the file ---------------------------

Bytes readBack(const std::string& path)
{
    // The stream buffer iterators take each byte as it is, without skipping whitespace. A file
    // that cannot be opened gives an empty result.
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// VKDMFile::save gets a bare file name, while the result is read back from the scratch folder.
// This relies on main having registered a loader for that folder before the call.
void writeVkdm(const std::string& scratch)
{
    struct Seed {
        const char* name;
        uint32_t width, height, bits;
        int pattern; // 0 empty, 1 stripes, 2 noise
    };
    const Seed seeds[] = {
        {"empty-4x4x1.vkdm", 4, 4, 1, 0},  {"stripes-16x8x4.vkdm", 16, 8, 4, 1},
        {"noise-8x8x8.vkdm", 8, 8, 8, 2},  {"stripes-5x3x12.vkdm", 5, 3, 12, 1},
        {"noise-3x7x16.vkdm", 3, 7, 16, 2}, {"runs-64x2x2.vkdm", 64, 2, 2, 1},
    };
    // The state runs on from seed to seed, so adding or reordering noise seeds changes the
    // contents of later ones. The shift by 7 drops the low bits, which repeat quickly in a
    // generator of this kind.
    uint32_t noise = 12345;
    for (const Seed& seed : seeds) {
        BitVector map(seed.width * seed.height * seed.bits);
        for (uint32_t i = 0; i < seed.width * seed.height; ++i) {
            uint32_t value = 0;
            // Stripes are runs of three elements, alternately 1 and the largest value: for 4 bits
            // 1, 1, 1, 15, 15, 15. The index runs on across rows, so the stripes shift from row to
            // row if the width is not a multiple of 6.
            if (seed.pattern == 1)
                value = (i / 3) % 2 ? (1u << seed.bits) - 1 : 1;
            else if (seed.pattern == 2)
                value = (noise = noise * 1103515245 + 12345) >> 7;
            // The mask cuts noise values down to the element width, for example to 0..255 for 8
            // bits.
            BitVector::orElement16(map, i, seed.bits, seed.bits, uint16_t(value & ((1u << seed.bits) - 1)));
        }
        // A map that cannot be saved is reported and skipped; the remaining ones are still
        // written.
        if (!VKDMFile::save(seed.name, map, seed.width, seed.height, seed.bits)) {
            std::fprintf(stderr, "cannot write %s\n", seed.name);
            continue;
        }
        Bytes file = readBack(scratch + "/" + seed.name);
        file.insert(file.begin(), uint8_t(seed.bits));
        writeSeed("vkdm", seed.name, file);
    }
}

// --- PNG and JPEG: the engine's savers ---------------------------------------

ImageInfo gradient(int width, int height, int channels)
{
    ImageInfo info;
    info.width = width;
    info.height = height;
    info.channels = channels;
    info.bitDepth = 8;
    info.componentType = 1;
    // One and two channels both get IL_LUMINANCE; for gray with alpha only the channel count tells
    // them apart.
    info.layout = channels >= 4 ? IL_RGBA : channels == 3 ? IL_RGB : IL_LUMINANCE;
    // Appends row by row with the channels of a pixel next to each other. The values step by 40
    // per column, 25 per row and 80 per channel and wrap at 256: column 2, row 1, channel 1 gives
    // 80 + 25 + 80 = 185.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c)
                info.data.push_back(uint8_t((x * 40 + y * 25 + c * 80) & 0xFF));
    return info;
}

void writeImages(const std::string& scratch)
{
    struct Seed {
        const char* name;
        int width, height, channels;
    };
    const Seed pngs[] = {{"gray-4x4.png", 4, 4, 1}, {"gray-alpha-3x2.png", 3, 2, 2}, {"rgb-8x8.png", 8, 8, 3},
                         {"rgba-5x3.png", 5, 3, 4}, {"rgb-1x1.png", 1, 1, 3}};
    for (const Seed& seed : pngs) {
        const std::string path = scratch + "/" + seed.name;
        // The inner block ends the life of the NativeFile before readBack opens the same path, so
        // the file is complete and closed by then.
        bool saved;
        {
            NativeFile file(path, File::MODE_WRITE);
            saved = file.isOpen() && ImageUtil::savePNG(gradient(seed.width, seed.height, seed.channels), file);
        }
        if (saved)
            writeSeed("png", seed.name, readBack(path));
    }
    // One and three channels only, as JPEG has no alpha. The 5x3 image does not fill a whole 8x8
    // block, so the encoder has to pad it.
    const Seed jpegs[] = {{"gray-8x8.jpg", 8, 8, 1}, {"rgb-16x16.jpg", 16, 16, 3}, {"rgb-5x3.jpg", 5, 3, 3}};
    for (const Seed& seed : jpegs) {
        const std::string path = scratch + "/" + seed.name;
        bool saved;
        {
            NativeFile file(path, File::MODE_WRITE);
            saved = file.isOpen() && ImageUtil::saveJPEG(gradient(seed.width, seed.height, seed.channels), file);
        }
        if (saved)
            writeSeed("jpeg", seed.name, readBack(path));
    }
}

// --- WAV: RIFF chunks laid out by hand -------------------------------------

// tag 1 is PCM, 6 A-law and 7 mu-law (whose codes are written like 8-bit
// samples); extensible writes the 40-byte format chunk with tag as its
// sub-format.
Bytes wav(int channels, int bits, int rate, int frames, bool extraChunk, uint16_t tag = 1, bool extensible = false)
{
    // The samples are made first, because the data chunk states its length before them. They are
    // interleaved, and the sine advances with each sample, so the two channels of a stereo file
    // get neighbouring points of one wave.
    Bytes pcm;
    for (int i = 0; i < frames * channels; ++i) {
        const double sample = std::sin(i * 0.3);
        // 8-bit WAV samples are unsigned around 128, here within 28..228. Wider ones are signed,
        // and the mask keeps the low 16 bits of a negative value: -1 goes out as FF FF.
        if (bits == 8)
            pcm.push_back(uint8_t(128 + sample * 100));
        else
            appendLE(pcm, uint32_t(int16_t(sample * 20000)) & 0xFFFF, 2);
    }
    Bytes file;
    file.insert(file.end(), {'R', 'I', 'F', 'F'});
    // Placeholder for the RIFF size, filled in at the end once the length is known.
    appendLE(file, 0);
    file.insert(file.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    appendLE(file, extensible ? 40 : 16);
    appendLE(file, extensible ? 0xFFFE : tag, 2);
    appendLE(file, uint32_t(channels), 2);
    appendLE(file, uint32_t(rate));
    // Bytes per second, then bytes per frame: 22050 Hz mono with 16 bits gives 44100 and 2.
    appendLE(file, uint32_t(rate * channels * bits / 8));
    appendLE(file, uint32_t(channels * bits / 8), 2);
    appendLE(file, uint32_t(bits), 2);
    if (extensible) {
        // Length of the extension: valid bits (2), speaker mask (4) and sub-format (16). With the
        // 16 basic bytes and this field itself the chunk comes to 40.
        appendLE(file, 22, 2);
        appendLE(file, uint32_t(bits), 2);
        // Speaker mask: front centre for mono, front left and right for stereo.
        appendLE(file, channels == 1 ? 0x4 : 0x3);
        // The sub-format is a 16-byte GUID whose first two bytes are the format tag. The 14 bytes
        // after it are the fixed rest shared by the wave formats.
        appendLE(file, tag, 2);
        file.insert(file.end(), {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71});
    }
    // A chunk that carries no sound, placed between the format and the data. Its size says 5 but
    // it takes up 6 bytes, so a reader that forgets the padding misses the data chunk.
    if (extraChunk) {
        file.insert(file.end(), {'L', 'I', 'S', 'T'});
        appendLE(file, 5);
        file.insert(file.end(), {'o', 'r', 'v', 'a', 'n'});
        file.push_back(0); // pad byte of the odd-sized chunk
    }
    file.insert(file.end(), {'d', 'a', 't', 'a'});
    // Each WAV seed has an even number of data bytes, so no pad byte is needed after them.
    appendLE(file, uint32_t(pcm.size()));
    file.insert(file.end(), pcm.begin(), pcm.end());
    // The RIFF size leaves out its own tag and size field. The 100-byte mono seed is 144 bytes
    // long and stores 136.
    putLE(file, 4, uint32_t(file.size() - 8));
    return file;
}

void writeWavs()
{
    writeSeed("wav", "mono8-100.wav", wav(1, 8, 8000, 100, false));
    writeSeed("wav", "mono16-64.wav", wav(1, 16, 22050, 64, false));
    writeSeed("wav", "stereo8-50.wav", wav(2, 8, 11025, 50, true));
    writeSeed("wav", "stereo16-80.wav", wav(2, 16, 44100, 80, true));
    // The data chunk is present with length 0, so the file consists of its 44 header bytes.
    writeSeed("wav", "empty-data.wav", wav(1, 16, 44100, 0, false));
    writeSeed("wav", "extensible-stereo16-40.wav", wav(2, 16, 48000, 40, true, 1, true));
    writeSeed("wav", "mulaw-mono-60.wav", wav(1, 8, 8000, 60, false, 7));
    writeSeed("wav", "alaw-stereo-30.wav", wav(2, 8, 8000, 30, true, 6));
    writeSeed("wav", "float-refused.wav", wav(1, 16, 44100, 10, false, 3));
}

// --- Ogg Vorbis: libvorbis's encoder over a generated tone ----------------

Bytes oggTone(int channels, int rate, int frames)
{
    vorbis_info info;
    vorbis_info_init(&info);
    Bytes file;
    // The setup has to succeed before the encoder state is built from info. A refused combination
    // of channels and rate returns no bytes.
    if (vorbis_encode_init_vbr(&info, channels, rate, 0.1f) != 0)
        return file;
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_comment_add_tag(&comment, "ENCODER", "orvane fuzz seed writer");
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    // A fixed serial number, since a random one would change the file on each run.
    ogg_stream_init(&stream, 12345);
    ogg_packet header, commentPacket, codebook;
    vorbis_analysis_headerout(&dsp, &comment, &header, &commentPacket, &codebook);
    // A decoder needs the three header packets in this order: identification, comments, codebooks.
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &commentPacket);
    ogg_stream_packetin(&stream, &codebook);
    ogg_page page;
    // The page only points into memory of the ogg stream, so its bytes are copied before the next
    // call on the stream can replace them.
    auto takePage = [&](const ogg_page& p) {
        file.insert(file.end(), p.header, p.header + p.header_len);
        file.insert(file.end(), p.body, p.body + p.body_len);
    };
    // Flushing forces the headers out even if their page is not full. The audio then starts on a
    // new page, as Vorbis in Ogg requires.
    while (ogg_stream_flush(&stream, &page))
        takePage(page);
    // The encoder takes one float array per channel, not interleaved samples. Channel c gets c + 1
    // times the base frequency, so the stereo channels differ.
    float** buffer = vorbis_analysis_buffer(&dsp, frames);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            buffer[c][i] = float(std::sin(i * 0.05 * (c + 1)) * 0.5);
    vorbis_analysis_wrote(&dsp, frames);
    // Zero samples tell the encoder that the input is over. The last packet is then marked as the
    // end of the stream, which the loop below looks for.
    vorbis_analysis_wrote(&dsp, 0);
    bool ended = false;
    // Each block is analysed, handed to the bitrate stage and collected from there as packets.
    // That is why vorbis_analysis gets no packet of its own.
    while (!ended && vorbis_analysis_blockout(&dsp, &block) == 1) {
        vorbis_analysis(&block, nullptr);
        vorbis_bitrate_addblock(&block);
        ogg_packet packet;
        while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
            ogg_stream_packetin(&stream, &packet);
            // pageout gives a page only when enough data has gathered, so short input may yield
            // none here. The flush after the loop collects what is left.
            while (!ended && ogg_stream_pageout(&stream, &page)) {
                takePage(page);
                ended = ogg_page_eos(&page) != 0;
            }
        }
    }
    while (ogg_stream_flush(&stream, &page))
        takePage(page);
    // The states are released before the data they were built on: dsp refers to info, so info is
    // cleared last.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return file;
}

void writeOggs()
{
    writeSeed("ogg", "mono-8k-400.ogg", oggTone(1, 8000, 400));
    writeSeed("ogg", "stereo-11k-300.ogg", oggTone(2, 11025, 300));
}

// --- Bit streams: the read list, then the stream ----------------------------

void writeBitStreams()
{
    {
        // The order of these writes and the list of read codes below belong together. Fields have
        // no tags in the stream, so a change on one side needs the same change on the other.
        BitStream stream;
        stream.writeBool(true);
        stream.writeUnsigned(5, 3);
        stream.writeCompressed(70000);
        stream.writeFloat32(1.5f);
        stream.writeString("hello");
        stream.writeAlignedString("world");
        stream.writeUInt16(0xBEEF);
        const Bytes ops = {1, 0x10, 2, 3, 4, 5, 13, 14};
        // The first byte is the number of read codes, here 8; the codes follow, and the stream
        // takes the rest of the file.
        Bytes file = {uint8_t(ops.size())};
        file.insert(file.end(), ops.begin(), ops.end());
        file.insert(file.end(), stream.getData(), stream.getData() + stream.getNumberOfBytesUsed());
        writeSeed("bitstream", "mixed-fields.bin", file);
    }
    {
        // Same file layout, with the fields written by the debugger's own message helpers instead
        // of the plain stream calls.
        BitStream stream;
        DebugMessage::writeText(stream, "file.lua");
        const DebugValue number = DebugValue::makeFloat(42.0f);
        DebugMessage::writeValue(stream, number);
        DebugVariable variable;
        variable.key = DebugValue::makeString("answer");
        variable.value = number;
        DebugMessage::writeVariable(stream, variable);
        const Bytes ops = {12, 10, 11, 8, 6 | 0x10};
        Bytes file = {uint8_t(ops.size())};
        file.insert(file.end(), ops.begin(), ops.end());
        file.insert(file.end(), stream.getData(), stream.getData() + stream.getNumberOfBytesUsed());
        writeSeed("bitstream", "debug-values.bin", file);
    }
}

// --- Debugger frames: what the debugger tool sends ---------------------------

void appendFrame(Bytes& bytes, const BitStream& stream)
{
    // Frames are appended back to back, as they would arrive over a connection. A message that
    // cannot be framed adds nothing.
    std::vector<uint8_t> frame;
    if (DebugMessage::toFrame(stream, frame))
        bytes.insert(bytes.end(), frame.begin(), frame.end());
}

void writeDebuggerFrames()
{
    {
        Bytes bytes;
        // create starts a message of the given kind. The fields are added in the order the
        // receiver reads them, and appendFrame turns the finished stream into a frame.
        BitStream add = DebugMessage::create(DBG_ADD_BREAKPOINT);
        DebugMessage::writeText(add, "scripts/startup.lua");
        add.writeUInt32(12);
        appendFrame(bytes, add);
        // Same script and line number as above, so the removal matches the breakpoint just added.
        BitStream remove = DebugMessage::create(DBG_REMOVE_BREAKPOINT);
        DebugMessage::writeText(remove, "scripts/startup.lua");
        remove.writeUInt32(12);
        appendFrame(bytes, remove);
        appendFrame(bytes, DebugMessage::create(DBG_NOP));
        writeSeed("debugger", "breakpoints.bin", bytes);
    }
    {
        Bytes bytes;
        BitStream set = DebugMessage::create(DBG_SET_GLOBAL);
        DebugVariable variable;
        variable.key = DebugValue::makeString("answer");
        variable.value = DebugValue::makeInt(7);
        DebugMessage::writeVariable(set, variable);
        set.writeUInt16(0); // no path
        appendFrame(bytes, set);
        BitStream nested = DebugMessage::create(DBG_SET_GLOBAL);
        // Only the key changes. The value 7 stays in variable and is also sent by the two messages
        // that follow.
        variable.key = DebugValue::makeString("b");
        DebugMessage::writeVariable(nested, variable);
        // Number of path elements, which has to equal the number of values written after it.
        nested.writeUInt16(2);
        DebugMessage::writeValue(nested, DebugValue::makeString("nested"));
        DebugMessage::writeValue(nested, DebugValue::makeString("a"));
        appendFrame(bytes, nested);
        BitStream local = DebugMessage::create(DBG_SET_LOCAL);
        local.writeUInt16(1);
        DebugMessage::writeVariable(local, variable);
        local.writeUInt16(0);
        appendFrame(bytes, local);
        BitStream locals = DebugMessage::create(DBG_GET_LOCALS);
        locals.writeUInt32(0);
        appendFrame(bytes, locals);
        writeSeed("debugger", "set-variables.bin", bytes);
    }
    {
        Bytes bytes;
        for (DebugMessageId id : {DBG_PAUSE, DBG_STEP_INTO, DBG_STEP_OVER, DBG_STEP_OUT, DBG_CONTINUE,
                                  DBG_GET_FULL_LOG, DBG_DETACH})
            appendFrame(bytes, DebugMessage::create(id));
        writeSeed("debugger", "stepping-then-detach.bin", bytes);
        // A separate buffer, so these bytes do not follow the detach message of the previous seed.
        Bytes stop;
        appendFrame(stop, DebugMessage::create(DBG_STOP));
        // Three loose bytes after a complete frame, so the reader has input left once the stop
        // message is handled.
        stop.insert(stop.end(), {0xFF, 0xFF, 1});
        writeSeed("debugger", "stop-then-garbage.bin", stop);
    }
}

// --- Navigation mesh payloads ----------------------------------------------

Bytes navPayload()
{
    Bytes bytes;
    appendLE(bytes, 0xD00BBABE);
    appendLE(bytes, 1);
    for (float f : {0.f, 1.f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.5f})
        appendFloat(bytes, f);
    // The counts must match the lists below: 15 floats make 5 vertices, and 3 triangles with 3
    // edges each make 9. A shared edge counts once for each polygon.
    appendLE(bytes, 5); // vertices
    appendLE(bytes, 3); // polygons
    appendLE(bytes, 9); // edges
    for (float f : {0.f, 0.f, 0.f, 4.f, 0.f, 0.f, 4.f, 0.f, 4.f, 0.f, 0.f, 4.f, 8.f, 0.f, 2.f})
        appendFloat(bytes, f);
    struct Polygon {
        float value;
        std::vector<int32_t> vertices, neighbours;
    };
    // Neighbour i lies across the edge from vertex i to the next one, and -1 means that there is
    // none. Polygon 0 has edge 1-2 in second place and names polygon 2 there; polygon 2 has 2-1 in
    // third place and names polygon 0. Such links have to agree on both sides.
    const Polygon polygons[] = {{1.f, {0, 1, 2}, {-1, 2, 1}}, {1.f, {0, 2, 3}, {0, -1, -1}}, {2.f, {1, 4, 2}, {-1, -1, 0}}};
    for (const Polygon& polygon : polygons) {
        appendFloat(bytes, polygon.value);
        // One count serves both lists, so each polygon needs as many neighbours as vertices.
        appendLE(bytes, uint32_t(polygon.vertices.size()));
        for (int32_t v : polygon.vertices)
            appendLE(bytes, uint32_t(v));
        for (int32_t n : polygon.neighbours)
            appendLE(bytes, uint32_t(n));
    }
    // The route the fuzz target asks for: bytes read from the end.
    for (int8_t c : {4, 0, 4, 24, 0, 8, 2, 0, 2, 12, 0, 2})
        bytes.push_back(uint8_t(c));
    // The twelve route bytes have to stay last, because the target takes them from the end. A new
    // mesh field belongs before them.
    return bytes;
}

void writeNavMeshes()
{
    const Bytes payload = navPayload();
    writeSeed("navmesh", "three-polygons.bin", payload);
    RijndaelContext context;
    Rijndael::setupContext(context);
    // The cipher works on whole blocks, so the output is sized by the padded length and not by
    // that of the payload.
    std::vector<uint8_t> cipher(size_t(Rijndael::getPaddedSize(int(payload.size()))));
    Rijndael::padEncrypt(int(payload.size()), cipher.data(), payload.data(), context);
    // The text starts with 'h', followed by two lower-case digits per cipher byte, high half
    // first: 0xD0 becomes "d0". The enciphered payload includes the route bytes.
    Bytes hex = {'h'};
    const char* digits = "0123456789abcdef";
    for (uint8_t b : cipher) {
        hex.push_back(uint8_t(digits[b >> 4]));
        hex.push_back(uint8_t(digits[b & 15]));
    }
    writeSeed("navmesh", "three-polygons-enciphered.txt", hex);
}

// --- Cooked mesh streams: the cooking library's writer ----------------------

class SeedStream : public NxStream {
public:
    Bytes bytes;
    // The mesh writers only store, so the read half of the interface returns zeros and reports
    // nothing left.
    NxU8 readByte() const override { return 0; }
    NxU16 readWord() const override { return 0; }
    NxU32 readDword() const override { return 0; }
    NxF32 readFloat() const override { return 0; }
    NxF64 readDouble() const override { return 0; }
    void readBuffer(void*, NxU32) const override {}
    size_t getBytesLeft() const override { return 0; }
    // The typed stores pass the address of their value to storeBuffer, so numbers are kept in the
    // byte order of the machine that runs this tool.
    NxStream& storeByte(NxU8 b) override { return storeBuffer(&b, 1); }
    NxStream& storeWord(NxU16 w) override { return storeBuffer(&w, 2); }
    NxStream& storeDword(NxU32 d) override { return storeBuffer(&d, 4); }
    NxStream& storeFloat(NxF32 f) override { return storeBuffer(&f, 4); }
    NxStream& storeDouble(NxF64 f) override { return storeBuffer(&f, 8); }
    NxStream& storeBuffer(const void* buffer, NxU32 size) override
    {
        const uint8_t* p = static_cast<const uint8_t*>(buffer);
        bytes.insert(bytes.end(), p, p + size);
        return *this;
    }
};

void writeCookedMeshes()
{
    // Eight corners of three coordinates. The first four, 12 floats, form the face at z = -1,
    // which the two triangle meshes use as their quad.
    const std::vector<float> cube = {-1, -1, -1, 1, -1, -1, 1, 1, -1, -1, 1, -1, -1, -1, 1, 1, -1, 1, 1, 1, 1, -1, 1, 1};
    SeedStream convex;
    CookedMeshUtil::writeConvex(convex, cube);
    writeSeed("cookedmesh", "convex-cube.bin", convex.bytes);
    // Two triangles that share the diagonal from corner 0 to corner 2.
    const std::vector<NxU32> quad = {0, 1, 2, 0, 2, 3};
    SeedStream triangles;
    CookedMeshUtil::writeTriangles(triangles, std::vector<float>(cube.begin(), cube.begin() + 12), quad, {});
    writeSeed("cookedmesh", "triangles-quad.bin", triangles.bytes);
    SeedStream materials;
    // One number for each of the two triangles. The mesh before it passes an empty list and so
    // covers the form without them.
    CookedMeshUtil::writeTriangles(materials, std::vector<float>(cube.begin(), cube.begin() + 12), quad, {3, 7});
    writeSeed("cookedmesh", "triangles-quad-materials.bin", materials.bytes);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    g_root = argv[1];
    // Scratch space for the savers that write to files. Their output is read back from here and
    // passed to writeSeed.
    const std::string scratch = fs::temp_directory_path().string() + "/orv-fuzz-seeds";
    fs::create_directories(scratch);
    // Has to come before writeVkdm, which saves by bare name. The folder is created first so that
    // it exists when files are opened in it.
    FileSystem::getInstance().addLoader(new NativeFileLoader(scratch + "/", 10));

    writeDds();
    writeOvp();
    writeZips();
    writeVkdm(scratch);
    writeImages(scratch);
    writeWavs();
    writeOggs();
    writeBitStreams();
    writeDebuggerFrames();
    writeNavMeshes();
    writeCookedMeshes();
    // Only after writeVkdm and writeImages have read their files back; the other writers build
    // their seeds in memory.
    fs::remove_all(scratch);
    return 0;
}
