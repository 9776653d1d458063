// Format dispatch, row flipping and resampling; the codecs live in
// ImageUtilPNG.cpp, ImageUtilJPEG.cpp and ImageUtilDDS.cpp.
#include "base/io/ImageUtil.h"

#include "base/io/File.h"
#include "base/io/FileSystem.h"
#include "base/io/NativeFile.h"
#include "base/log/Log.h"
#include "base/util/StringUtil.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// Loads images by the extension found in their names, and turns, resizes or saves pixel data.
// loadImageFile drives the loading: loadImage fills an ImageInfo through one codec, flipVertically
// runs only if that codec left flipAfterLoad set, and the buffer is then moved into the returned
// Image. Flipping works on plain rows or on DXT blocks, where the rows inside each block have to
// be reversed too. saveThroughTemporary wraps an encoder passed as a function, so that a target on
// disk is replaced only by a completely written image.
Image* ImageUtil::loadImageFile(const char* fileName, int flip, int skipLevels, bool keepSixteenBits) {
    Image* image = new Image();
    ImageInfo info;
    info.flip = flip;
    info.keepSixteenBits = keepSixteenBits ? 1 : 0;
    if (!loadImage(fileName, info, skipLevels))
        return image;
    image->width = info.width;
    image->height = info.height;
    image->channels = info.channels;
    image->mipCount = info.mipCount;
    image->layout = info.layout;
    // Stays 1 even for kept 16-bit samples; bitDepth is what tells the two kinds apart.
    image->componentType = 1;
    image->reserved = 0;
    image->bitDepth = info.bitDepth == 16 ? 16 : 8;
    // The image count is bit depth / 8 for the 8-bit loaders' data; a kept
    // 16-bit image is still one image whose rows are twice as long.
    if (info.flipAfterLoad)
        flipVertically(info.layout, info.bitDepth == 16 ? 1 : info.bitDepth / 8, info.height, info.data.data(),
                       info.data.size(), info.width);
    image->data = std::move(info.data);
    image->loaded = true;
    return image;
}

void ImageUtil::freeImage(Image* image) { delete image; }

bool ImageUtil::loadImage(const char* fileName, ImageInfo& info, int skipLevels) {
    if (!fileName)
        return false;
    // The tests search the whole name in this order, so "a.png.dds" goes to the PNG loader.
    if (StringUtil::findNoCase(fileName, ".png"))
        return loadPNG(fileName, info);
    if (StringUtil::findNoCase(fileName, ".jpg"))
        return loadJPEG(fileName, info);
    if (!StringUtil::findNoCase(fileName, ".dds"))
        return false;
    std::unique_ptr<File> file(FileSystem::getInstance().open(fileName, File::MODE_READ));
    if (!file || !file->isOpen())
        return false;
    int size = file->size();
    if (size < 0)
        return false;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    // A short read counts as failure. An empty file goes on to loadDDS, which refuses anything
    // under 128 bytes.
    if (size > 0 && file->read(bytes.data(), size) != size)
        return false;
    return loadDDS(fileName, bytes.data(), bytes.size(), info, skipLevels);
}

bool ImageUtil::saveImage(const ImageInfo& info, const char* fileName) {
    if (!fileName)
        return false;
    if (StringUtil::findNoCase(fileName, ".png"))
        return savePNG(info, fileName);
    if (StringUtil::findNoCase(fileName, ".jpg"))
        return saveJPEG(info, fileName);
    if (StringUtil::findNoCase(fileName, ".dds"))
        return false;
    Log::getInstance() << "Error: Can't save image file '" << fileName << "'. Format is not supported\n";
    return false;
}

namespace {

void swapBytes(uint8_t* a, uint8_t* b, size_t n) { std::swap_ranges(a, a + n, b); }

// Each flip reverses the first `rows` pixel rows of one block in place (4 for
// a whole block; fewer for a level under 4 rows high, whose other rows are
// padding).
void reverseUnits(uint8_t* first, int units, int unitBytes) {
    // The pairs meet in the middle, so an odd count leaves its middle row in place and a count of
    // 1 changes nothing.
    for (int top = 0, bottom = units - 1; top < bottom; ++top, --bottom)
        std::swap_ranges(first + top * unitBytes, first + (top + 1) * unitBytes, first + bottom * unitBytes);
}

void flipDxt1Block(uint8_t* block, int rows) {
    // One index byte a row in bytes 4 to 7.
    reverseUnits(block + 4, rows, 1);
}

void flipDxt3Block(uint8_t* block, int rows) {
    // Four 16-bit alpha rows in bytes 0 to 7, then a DXT1-like colour part.
    reverseUnits(block, rows, 2);
    // Bytes 8 to 11 hold the two colour endpoints, which serve the whole block and so stay where
    // they are.
    reverseUnits(block + 12, rows, 1);
}

void flipDxt5Block(uint8_t* block, int rows) {
    // 48 bits of 3-bit alpha indices: four 12-bit rows, row 0 lowest.
    uint64_t bits = 0;
    // Gathers bytes 2 to 7 with the lowest byte first. Bytes 0 and 1 are the alpha endpoints and
    // are not moved.
    for (int i = 0; i < 6; ++i)
        bits |= uint64_t(block[2 + i]) << (8 * i);
    uint64_t flipped = bits;
    for (int row = 0; row < rows; ++row) {
        // Each target row is cleared and refilled from the unchanged copy in bits. With 4 rows,
        // row 0 moves from bits 0-11 to bits 36-47; with 2 rows, rows 0 and 1 swap and the padding
        // rows keep their bits.
        const int to = rows - 1 - row;
        flipped &= ~(uint64_t(0xFFF) << (12 * to));
        flipped |= ((bits >> (12 * row)) & 0xFFF) << (12 * to);
    }
    for (int i = 0; i < 6; ++i)
        block[2 + i] = uint8_t(flipped >> (8 * i));
    reverseUnits(block + 12, rows, 1);
}

} // namespace

void ImageUtil::flipVertically(int layout, int imageCount, int height, uint8_t* data, size_t dataSize, int width) {
    if (!data || height <= 0 || width <= 0)
        return;
    if (layout >= IL_LUMINANCE && layout <= IL_BGRA) {
        if (imageCount <= 0)
            return;
        // The row size comes from the buffer size, not from width and channels, so dataSize has to
        // cover exactly the packed images. Two images of height 4 in 96 bytes give 48 bytes an
        // image and 12 a row.
        size_t imageBytes = dataSize / size_t(imageCount);
        size_t rowBytes = imageBytes / size_t(height);
        if (rowBytes == 0)
            return;
        for (int image = 0; image < imageCount; ++image) {
            uint8_t* base = data + size_t(image) * imageBytes;
            for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom)
                swapBytes(base + size_t(top) * rowBytes, base + size_t(bottom) * rowBytes, rowBytes);
        }
        return;
    }
    void (*flipBlock)(uint8_t*, int);
    size_t blockBytes;
    switch (layout) {
    case IL_DXT1: flipBlock = flipDxt1Block; blockBytes = 8; break;
    case IL_DXT3: flipBlock = flipDxt3Block; blockBytes = 16; break;
    case IL_DXT5: flipBlock = flipDxt5Block; blockBytes = 16; break;
    default: return;
    }
    // Partial blocks at the right edge are whole blocks in memory.
    size_t rowBytes = size_t((width + 3) / 4) * blockBytes;
    // Nothing moves until the whole level is known to fit. A 10x8 DXT1 level has 3 blocks a row,
    // 24 bytes, and 2 block rows, so it needs 48 bytes.
    if (!canFlipDxtInBlocks(height) || rowBytes * size_t((height + 3) / 4) > dataSize)
        return;
    auto flipRow = [&](uint8_t* row, int rows) {
        for (size_t offset = 0; offset < rowBytes; offset += blockBytes)
            flipBlock(row + offset, rows);
    };
    if (height < 4) {
        // One block row, of which only the first height rows are texels.
        flipRow(data, height);
        return;
    }
    int blockRows = height / 4;
    // Block rows trade places and then every block is turned inside; either step alone would leave
    // the texels out of order. At height 8, texel row 0 lands on row 4 by the swap and on row 7 by
    // the block flip.
    for (int top = 0, bottom = blockRows - 1; top < bottom; ++top, --bottom) {
        uint8_t* a = data + size_t(top) * rowBytes;
        uint8_t* b = data + size_t(bottom) * rowBytes;
        swapBytes(a, b, rowBytes);
        flipRow(a, 4);
        flipRow(b, 4);
    }
    // The middle block row has no partner to swap with, but its blocks still need turning. At
    // height 4 it is the only block row.
    if (blockRows % 2 == 1)
        flipRow(data + size_t(blockRows / 2) * rowBytes, 4);
}

bool ImageUtil::canFlipDxtInBlocks(int height) { return height > 0 && (height < 4 || height % 4 == 0); }

void ImageUtil::resampleBilinear(const uint8_t* source, int sourceWidth, int sourceHeight, int channels,
                                 uint8_t* target, int targetWidth, int targetHeight) {
    if (!source || !target || sourceWidth <= 0 || sourceHeight <= 0 || channels <= 0 || targetWidth <= 0 ||
        targetHeight <= 0)
        return;
    // A step is the number of source texels per target texel, with 48 fraction bits. That leaves
    // 16 bits for the whole part, so source sides have to stay below 65536.
    const uint64_t stepX = (uint64_t(sourceWidth) << 48) / uint64_t(targetWidth);
    const uint64_t stepY = (uint64_t(sourceHeight) << 48) / uint64_t(targetHeight);
    // The top 32 bits of a position are a 16.16 coordinate; the sample point
    // is that less half a pixel, in 20.12.
    auto sampleCoordinate = [](uint64_t position) -> uint64_t {
        // Positions within the first half pixel give 0, because the unsigned subtraction would
        // wrap below it. 32784 is the first position with a result above 0: shifted right by 4 it
        // is 2049, less 2048 leaves 1.
        uint64_t p = position >> 32;
        return p < 32784 ? 0 : (p >> 4) - 2048;
    };
    const size_t sourceRow = size_t(sourceWidth) * size_t(channels);
    uint8_t* out = target;
    // Sampling starts one unit below the centre of the first target pixel. Stretching 2 texels to
    // 4, the first centre, 0.25, clamps to 0; the second, 0.75, becomes 1023/4096, so texel 1
    // contributes just under a quarter.
    uint64_t positionY = stepY / 2 - 1;
    for (int ty = 0; ty < targetHeight; ++ty, positionY += stepY) {
        uint64_t hy = sampleCoordinate(positionY);
        uint64_t y0 = std::min<uint64_t>(hy >> 12, uint64_t(sourceHeight - 1));
        // At the last row or column the neighbour is the texel itself, so the edge is repeated
        // rather than read past.
        uint64_t y1 = std::min<uint64_t>(y0 + 1, uint64_t(sourceHeight - 1));
        uint64_t fy = hy & 0xFFF;
        const uint8_t* row0 = source + y0 * sourceRow;
        const uint8_t* row1 = source + y1 * sourceRow;
        uint64_t positionX = stepX / 2 - 1;
        for (int tx = 0; tx < targetWidth; ++tx, positionX += stepX) {
            uint64_t hx = sampleCoordinate(positionX);
            uint64_t x0 = std::min<uint64_t>(hx >> 12, uint64_t(sourceWidth - 1));
            uint64_t x1 = std::min<uint64_t>(x0 + 1, uint64_t(sourceWidth - 1));
            uint64_t fx = hx & 0xFFF;
            // The four weights sum to exactly 1 << 24, so a flat colour comes out unchanged;
            // adding 0x800000 rounds to nearest before the shift. With fx and fy both 2048, each
            // weight is 4194304, a quarter.
            uint64_t w11 = fx * fy;
            uint64_t w10 = fx * 4096 - w11;
            uint64_t w01 = fy * 4096 - w11;
            uint64_t w00 = (uint64_t(1) << 24) - fx * 4096 - fy * 4096 + w11;
            const uint8_t* p00 = row0 + x0 * size_t(channels);
            const uint8_t* p10 = row0 + x1 * size_t(channels);
            const uint8_t* p01 = row1 + x0 * size_t(channels);
            const uint8_t* p11 = row1 + x1 * size_t(channels);
            for (int c = 0; c < channels; ++c)
                *out++ = uint8_t((w00 * p00[c] + w10 * p10[c] + w01 * p01[c] + w11 * p11[c] + 0x800000) >> 24);
        }
    }
}

bool ImageUtil::saveThroughTemporary(const ImageInfo& info, const char* fileName,
                                     bool (*encode)(const ImageInfo& info, File& file)) {
    // The suffix has to stay four characters long, because the target path is found below by
    // cutting four characters off the temporary's path.
    const std::string temporaryName = std::string(fileName) + ".tmp";
    std::unique_ptr<File> file(FileSystem::getInstance().open(temporaryName.c_str(), File::MODE_WRITE));
    if (!file || !file->isOpen())
        return false;
    // Only a NativeFile offers a disk path to rename. For other kinds the target itself is opened
    // and encoded into.
    const NativeFile* native = dynamic_cast<const NativeFile*>(file.get());
    if (!native) {
        file.reset(FileSystem::getInstance().open(fileName, File::MODE_WRITE));
        return file && file->isOpen() && encode(info, *file) && !file->hasError();
    }
    const std::string temporaryPath = native->getPath();
    const bool written = encode(info, *file) && !file->hasError();
    // Deleting the File closes it, so that no handle of ours is open on the path when it is
    // renamed or removed.
    file.reset();
    // The loader put the temporary beside where it puts the target.
    const std::string targetPath = temporaryPath.substr(0, temporaryPath.size() - 4);
    // The rename is tried only after a complete write, and a failure of either removes the
    // temporary.
    if (!written || std::rename(temporaryPath.c_str(), targetPath.c_str()) != 0) {
        std::remove(temporaryPath.c_str());
        if (written)
            Log::getInstance() << "Error: Can't replace image file '" << fileName << "'\n";
        return false;
    }
    return true;
}
