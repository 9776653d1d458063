// Sizes from the header are checked in 64 bits against the file and a cap
// before anything is allocated.
#include "base/io/VKDMFile.h"

#include "base/log/Log.h"

#include "base/io/File.h"
#include "base/io/FileSystem.h"
#include "base/util/BitVector.h"
#include "base/util/RLEUtil.h"

#include <cstring>
#include <vector>

namespace {

// 4 bytes of magic, 1 of version and four 32-bit fields: 4 + 1 + 4 * 4 = 21.
const int kHeaderSize = 21;

// Works by shifts, so the file bytes do not depend on the machine's byte order: 0x01020304 is
// stored as 04 03 02 01.
void putLE(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

uint32_t getLE(const uint8_t* p) {
    // Each byte is widened to uint32_t before its shift. Left as an int, a top byte of 0x80 or
    // more would be shifted into the sign bit.
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

} // namespace

bool VKDMFile::writeHeader(uint32_t width, uint32_t height, uint32_t bytesPerElement, uint32_t payloadSize,
                           File& file) {
    // The fields are placed by offset rather than through a struct, where padding after the
    // version byte would usually move the width away from offset 5.
    uint8_t header[kHeaderSize];
    std::memcpy(header, "VKDM", 4);
    header[4] = 1;
    putLE(header + 5, width);
    putLE(header + 9, height);
    putLE(header + 13, bytesPerElement);
    putLE(header + 17, payloadSize);
    return file.write(header, kHeaderSize) == kHeaderSize;
}

bool VKDMFile::readHeader(File& file, uint32_t& width, uint32_t& height, uint32_t& bytesPerElement,
                          uint32_t& payloadSize, uint8_t& version) {
    uint8_t header[kHeaderSize];
    // The magic is read on its own, so a file of another kind is refused after 4 bytes. The output
    // arguments are set only once all 21 bytes have been read.
    if (file.read(header, 4) != 4 || std::memcmp(header, "VKDM", 4) != 0)
        return false;
    if (file.read(header + 4, kHeaderSize - 4) != kHeaderSize - 4)
        return false;
    // The version is handed back unchecked; load is the one that refuses anything but 1.
    version = header[4];
    width = getLE(header + 5);
    height = getLE(header + 9);
    bytesPerElement = getLE(header + 13);
    payloadSize = getLE(header + 17);
    return true;
}

bool VKDMFile::save(const char* fileName, const BitVector& vector, uint32_t width, uint32_t height,
                    uint32_t bitsPerElement) {
    // Every failure says so: the caller's edits are not on disk.
    Log& log = Log::getInstance();
    // The arguments are checked before the file is opened for writing, so a refused call does not
    // touch a file already there.
    if (bitsPerElement == 0 || bitsPerElement > 16) {
        log << "Error: VKDM file " << fileName << " not written, it holds 1 to 16 bits an element, not "
            << bitsPerElement << "\n";
        return false;
    }
    // Widened before the multiplication: 65536 x 65536 would come out as 0 in 32 bits.
    uint64_t count = uint64_t(width) * height;
    if (count * bitsPerElement > kMaxBits) {
        log << "Error: VKDM file " << fileName << " not written, " << width << " x " << height
            << " elements are too many\n";
        return false;
    }
    std::unique_ptr<File> file(FileSystem::getInstance().open(fileName, File::MODE_WRITE));
    if (!file) {
        log << "Error: VKDM file " << fileName << " not written, it cannot be opened\n";
        return false;
    }
    std::vector<uint8_t> payload;
    // The split has to agree with the element bytes put in the header, (bitsPerElement + 7) / 8: 8
    // bits give 1 byte, 9 bits give 2.
    if (bitsPerElement <= 8)
        RLEUtil::encode8(vector, uint32_t(count), bitsPerElement, bitsPerElement, payload);
    else
        RLEUtil::encode16(vector, uint32_t(count), bitsPerElement, bitsPerElement, payload);
    // The payload is coded before the header is written because the header holds its size. The
    // size is tested first, since the write below takes its count as an int, and an empty payload
    // leaves a file of just the header.
    if (payload.size() > 0x7FFFFFFF ||
        !writeHeader(width, height, (bitsPerElement + 7) / 8, uint32_t(payload.size()), *file) ||
        (!payload.empty() && file->write(payload.data(), int(payload.size())) != int(payload.size()))) {
        log << "Error: VKDM file " << fileName << " not written in full\n";
        return false;
    }
    return true;
}

bool VKDMFile::load(const char* fileName, std::unique_ptr<BitVector>& out, uint32_t bitsPerElement,
                    uint32_t& width, uint32_t& height, uint32_t& bytesPerElement) {
    std::unique_ptr<File> file(FileSystem::getInstance().open(fileName, File::MODE_READ));
    if (!file || !file->isOpen())
        return false;
    // The file is deleted when this overload returns; the overload called here leaves its file to
    // the caller.
    return load(*file, out, bitsPerElement, width, height, bytesPerElement);
}

bool VKDMFile::load(File& file, std::unique_ptr<BitVector>& out, uint32_t bitsPerElement, uint32_t& width,
                    uint32_t& height, uint32_t& bytesPerElement) {
    int fileSize = file.size();
    // This also catches a negative size, and it keeps fileSize - kHeaderSize from going below
    // zero, which the unsigned cast further down would turn into a huge allowance.
    if (fileSize < kHeaderSize)
        return false;
    // The header goes into locals first, so a refused file changes none of the caller's values.
    uint32_t w, h, bpe, payloadSize;
    uint8_t version;
    if (!readHeader(file, w, h, bpe, payloadSize, version) || version != 1)
        return false;
    if (bitsPerElement == 0 || bitsPerElement > 16)
        return false;
    // A map coded with other element bytes than the caller's width needs
    // decodes into wrong values (a 16-bit map read as 8-bit cuts every
    // value): refused. Widths the decoder does not know report there.
    const uint32_t expectedBytes = (bitsPerElement + 7) / 8;
    if ((bpe == 1 || bpe == 2) && bpe != expectedBytes) {
        Log::getInstance() << "Error: VKDM map has " << bpe << "-byte elements, " << bitsPerElement
                           << "-bit elements need " << expectedBytes << "\n";
        return false;
    }
    uint64_t bits = uint64_t(w) * h * bitsPerElement;
    if (bits > kMaxBits || uint64_t(payloadSize) > uint64_t(fileSize - kHeaderSize))
        return false;
    // payloadSize is at most fileSize - 21 by now, so a header announcing more than the file could
    // hold allocates nothing here, and the size fits the int that read takes.
    std::vector<uint8_t> payload(payloadSize);
    if (payloadSize > 0 && file.read(payload.data(), int(payloadSize)) != int(payloadSize))
        return false;
    auto vector = std::make_unique<BitVector>(uint32_t(bits));
    if (!RLEUtil::decodeToBitVector(*vector, bitsPerElement, bitsPerElement, payload.data(), payloadSize, bpe))
        return false;
    // The four outputs are set together, only after the whole payload has decoded. On a decoding
    // failure the new map is deleted and the caller keeps the one it had.
    out = std::move(vector);
    width = w;
    height = h;
    bytesPerElement = bpe;
    return true;
}
