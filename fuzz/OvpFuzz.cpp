// Scrambled archive reading. Random bytes almost never decrypt to a usable
// directory, so the input is taken as plain text: the fuzzer writes the
// preamble, the plain directory records and the plain entry data, and this
// harness encrypts them the way the archive writer does before the reader
// sees the file.
#include "base/io/CryptoFileArchive.h"
#include "base/io/File.h"
#include "base/util/Rijndael.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The archive reader opens files by path: one scratch file a process,
// removed when the process ends.
struct ScratchArchive {
    std::string path = "/tmp/orv-fuzz-ovp-" + std::to_string(getpid()) + ".ovp";
    ~ScratchArchive() { std::remove(path.c_str()); }
};

const std::string& archivePath() {
    static const ScratchArchive archive;
    return archive.path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const uint8_t mode = data[0];
    std::vector<uint8_t> file(data + 1, data + size);
    RijndaelContext cipher;
    Rijndael::setupContext(cipher);
    if ((mode & 1) && file.size() >= 108) {
        // Encrypt the declared directory (as far as it is present) the way
        // the writer does: all but its last 16 bytes, then the padding block.
        uint32_t count = uint32_t(file[104]) | uint32_t(file[105]) << 8 | uint32_t(file[106]) << 16 |
                         uint32_t(file[107]) << 24;
        size_t available = file.size() > 512 ? (file.size() - 512) / 512 : 0;
        size_t records = count < available ? count : available;
        if (records > 0) {
            size_t bytes = records * 512;
            std::vector<uint8_t> out(bytes);
            Rijndael::padEncrypt(int(bytes - 16), out.data(), file.data() + 512, cipher);
            std::memcpy(file.data() + 512, out.data(), bytes);
            // Mode bit 1: everything after the directory becomes one
            // encrypted stream, so records can point at decryptable data.
            size_t rest = 512 + bytes;
            if ((mode & 2) && file.size() > rest) {
                size_t plain = file.size() - rest;
                std::vector<uint8_t> stream(static_cast<size_t>(Rijndael::getPaddedSize(int(plain))));
                Rijndael::padEncrypt(int(plain), stream.data(), file.data() + rest, cipher);
                file.resize(rest);
                file.insert(file.end(), stream.begin(), stream.end());
            }
        }
    }
    FILE* out = std::fopen(archivePath().c_str(), "wb");
    if (!out)
        return 0;
    std::fwrite(file.data(), 1, file.size(), out);
    std::fclose(out);

    CryptoFileArchive archive(archivePath());
    if (archive.isOpen()) {
        // Ask for the names the fuzzer is most likely to have written.
        for (const char* name : {"a", "data/x.png", ""}) {
            std::unique_ptr<File> entry(archive.openFile(name));
            if (entry) {
                std::vector<uint8_t> content(size_t(entry->size()));
                if (!content.empty() && entry->read(content.data(), int(content.size())) != int(content.size()))
                    __builtin_trap();
            }
        }
    }
    return 0;
}
