// Loading PNG, JPEG and DDS files into decoded images, saving PNG and JPEG,
// flipping rows (also of DXT data) and bilinear resampling. Files go through
// the engine's file system.
#pragma once

#include "base/io/Image.h"
#include "base/io/ImageInfo.h"

#include <cstddef>
#include <cstdint>

class File;

class ImageUtil {
public:
    // A new image the caller frees with freeImage; loaded is false when the
    // file could not be read or decoded. flip 1 gives bottom-up rows;
    // skipLevels drops that many top mip levels of a DDS file. By default the
    // rows stay in storage order and every level is kept. keepSixteenBits
    // keeps a 16-bit PNG's samples whole (see ImageInfo::keepSixteenBits);
    // every other file loads as 8-bit channels either way.
    static Image* loadImageFile(const char* fileName, int flip = 0, int skipLevels = 0,
                                bool keepSixteenBits = false);
    static void freeImage(Image* image);

    // Chooses the loader by the first of ".png", ".jpg", ".dds" found
    // anywhere in the name, ignoring case; other names give false silently.
    static bool loadImage(const char* fileName, ImageInfo& info, int skipLevels);
    // ".png" and ".jpg" save; ".dds" gives false silently; anything else is
    // logged as not supported.
    static bool saveImage(const ImageInfo& info, const char* fileName);

    static bool loadPNG(const char* fileName, ImageInfo& info);
    static bool loadPNG(File& file, ImageInfo& info);
    static bool savePNG(const ImageInfo& info, const char* fileName);
    static bool savePNG(const ImageInfo& info, File& file);
    static bool loadJPEG(const char* fileName, ImageInfo& info);
    static bool loadJPEG(File& file, ImageInfo& info);
    static bool saveJPEG(const ImageInfo& info, const char* fileName);
    static bool saveJPEG(const ImageInfo& info, File& file);
    // Parses a whole DDS file held in memory; fileName is for messages.
    static bool loadDDS(const char* fileName, const uint8_t* bytes, size_t length, ImageInfo& info,
                        int skipLevels);

    // Reverses the row order in place of imageCount images of dataSize bytes
    // in all (layouts 1 to 5), or of one level of DXT data: its 4x4 block
    // rows swap and every block is flipped; a level under 4 rows high has
    // its rows reversed inside its blocks. A DXT level higher than 4 whose
    // height is not a multiple of 4 cannot be flipped by moving blocks (its
    // last block row is partly padding) and is left as it is: see
    // canFlipDxtInBlocks.
    static void flipVertically(int layout, int imageCount, int height, uint8_t* data, size_t dataSize, int width);
    // Whether flipVertically can turn a DXT level of this height upside down.
    static bool canFlipDxtInBlocks(int height);

    // Bilinear resize of interleaved 8-bit channels in 16.16 / 20.12 fixed
    // point. target holds targetWidth x targetHeight x channels bytes.
    static void resampleBilinear(const uint8_t* source, int sourceWidth, int sourceHeight, int channels,
                                 uint8_t* target, int targetWidth, int targetHeight);

    // Largest decoded image the loaders accept, in bytes; bigger headers are
    // treated as damaged rather than allocated.
    static const uint64_t kMaxImageBytes = uint64_t(1) << 30;

private:
    // loadPNG and loadJPEG of an open file; fileName (may be null) names it
    // in messages.
    static bool loadPNGNamed(File& file, ImageInfo& info, const char* fileName);
    static bool loadJPEGNamed(File& file, ImageInfo& info, const char* fileName);
    // The file-name savers: encode into fileName + ".tmp" and rename it over
    // the target only once the whole image is written, so a refused image
    // or a failed write leaves an existing file as it was. A loader that
    // hands out no file on disk gets the target written directly.
    static bool saveThroughTemporary(const ImageInfo& info, const char* fileName,
                                     bool (*encode)(const ImageInfo& info, File& file));
};
