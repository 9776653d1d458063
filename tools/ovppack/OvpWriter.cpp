// The preamble carries a short text and, at offset 96, the words (format 1,
// reserved 0, record count) the reader takes the count from.
#include "OvpWriter.h"

#include "base/util/Rijndael.h"

#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Builds an archive in memory from named byte blobs and writes it to disk. Entries gather in a
// name-sorted map, filled singly or from a folder walk. The build step reserves a plain preamble
// and the directory, appends each encrypted entry behind them while noting its sizes and offset,
// and encrypts the finished directory into the reserved gap last.
const size_t kRecordSize = 512;
const size_t kDirectoryOffset = 512;

// Low byte first whatever the host's byte order: 512 becomes 00 02 00 00.
void putLE(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

} // namespace

bool OvpWriter::add(const std::string& name, const std::vector<uint8_t>& data) {
    // The name is stored with a zero terminator, so a zero inside it would end it early.
    if (name.empty() || name.size() > kMaxNameLength || name.find('\0') != std::string::npos)
        return false;
    // The sizes are passed as int; this limit leaves room for the padding, which adds up to 16
    // bytes.
    if (data.size() > 0x7FFFFF00u)
        return false;
    entries_[name] = data;
    return true;
}

bool OvpWriter::addFolder(const std::string& folder, std::string& error) {
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, ec), end;
    if (ec) {
        error = "cannot read folder " + folder + ": " + ec.message();
        return false;
    }
    for (; it != end; it.increment(ec)) {
        if (ec) {
            error = "cannot read folder " + folder + ": " + ec.message();
            return false;
        }
        if (!it->is_regular_file())
            continue;
        std::string name = fs::relative(it->path(), folder).generic_string();
        std::ifstream in(it->path(), std::ios::binary);
        std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A file that fails to open has neither state set, so the walk stops here. Entries added
        // earlier stay in the map.
        if (!in.good() && !in.eof()) {
            error = "cannot read " + it->path().string();
            return false;
        }
        if (!add(name, data)) {
            error = "entry name too long or file too large: " + name;
            return false;
        }
    }
    return true;
}

std::vector<uint8_t> OvpWriter::build() const {
    RijndaelContext cipher;
    Rijndael::setupContext(cipher);
    const size_t count = entries_.size();
    std::vector<uint8_t> out(kDirectoryOffset + count * kRecordSize, 0);
    const char banner[] = "ORVANE scrambled data archive\n";
    std::memcpy(out.data(), banner, sizeof(banner) - 1);
    putLE(&out[96], 1);
    putLE(&out[100], 0);
    putLE(&out[104], uint32_t(count));

    std::vector<uint8_t> directory(count * kRecordSize, 0);
    size_t index = 0;
    for (const auto& entry : entries_) {
        const std::vector<uint8_t>& plain = entry.second;
        int stored = Rijndael::getPaddedSize(int(plain.size()));
        // The offset counts from the start of the archive and is taken before the resize. With two
        // entries the first lands at 512 + 2 x 512 = 1536.
        size_t offset = out.size();
        out.resize(offset + size_t(stored));
        Rijndael::padEncrypt(int(plain.size()), out.data() + offset, plain.data(), cipher);
        uint8_t* record = directory.data() + index * kRecordSize;
        putLE(record + 8, uint32_t(stored));
        putLE(record + 16, uint32_t(plain.size()));
        putLE(record + 24, uint32_t(offset));
        // The buffer starts zeroed, which supplies the terminator. The longest name, 455 bytes
        // from 40, ends at 494, with its zero at 495, just before the last 16 bytes.
        std::memcpy(record + 40, entry.first.data(), entry.first.size());
        ++index;
    }
    // Without entries the length below would be -16; the archive is then the 512-byte preamble
    // alone.
    if (count > 0) {
        // Encrypting all but the last 16 bytes yields exactly count x 512
        // bytes, the final block being the padding.
        int length = int(directory.size()) - 16;
        Rijndael::padEncrypt(length, out.data() + kDirectoryOffset, directory.data(), cipher);
    }
    return out;
}

bool OvpWriter::write(const std::string& path, std::string& error) const {
    std::vector<uint8_t> bytes = build();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        error = "cannot create " + path;
        return false;
    }
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Closing flushes what is still buffered, so the check has to follow it to see a late write
    // error.
    out.close();
    if (!out) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}
