// PNG reading and writing through libpng, over engine files. libpng reports
// errors by longjmp back into the function that set the jump buffer, so those
// functions keep only plain locals alive across the library calls.
#include "base/io/ImageUtil.h"

#include "base/io/File.h"
#include "base/io/FileSystem.h"
#include "base/log/LibraryMessageLog.h"
#include "base/log/Log.h"

#include <png.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

void readCallback(png_structp png, png_bytep data, png_size_t length) {
    File* file = static_cast<File*>(png_get_io_ptr(png));
    if (length > 0x7FFFFFFF || file->read(data, int(length)) != int(length))
        png_error(png, "Read error");
}

void writeCallback(png_structp png, png_bytep data, png_size_t length) {
    File* file = static_cast<File*>(png_get_io_ptr(png));
    if (length > 0x7FFFFFFF || file->write(data, int(length)) != int(length))
        png_error(png, "Write error");
}

void flushCallback(png_structp) {}

// libpng's own handlers print to the terminal; these send its words to the
// log instead (one line per distinct message, see LibraryMessageLog).
void warningCallback(png_structp png, png_const_charp message) {
    static_cast<LibraryMessageLog*>(png_get_error_ptr(png))->add(message);
}

// Must not return: the jump goes back to the decode or encode function.
void errorCallback(png_structp png, png_const_charp message) {
    warningCallback(png, message);
    png_longjmp(png, 1);
}

// Walks the chunk headers after the signature: every chunk must fit in the
// file. libpng trusts a chunk's declared length until it reads, so a tiny
// file claiming a chunk of hundreds of megabytes would cost that much time
// and memory before the read fails. Leaves the file where it found it.
bool chunksFitTheFile(File& file) {
    const int size = file.size();
    if (size < 8)
        return false;
    int64_t position = 8;
    // Until the end chunk is seen the file is short: a file cut between
    // chunks or inside a chunk header is as incomplete as one cut inside a
    // chunk's data.
    bool fits = false;
    while (position + 8 <= size) {
        uint8_t header[8];
        if (file.seek(int(position)) != 0 || file.read(header, 8) != 8) {
            fits = false;
            break;
        }
        const uint32_t length = uint32_t(header[0]) << 24 | uint32_t(header[1]) << 16 | uint32_t(header[2]) << 8 |
                                header[3];
        if (int64_t(length) > size - position - 12) {
            fits = false;
            break;
        }
        position += 12 + int64_t(length);
        if (header[4] == 'I' && header[5] == 'E' && header[6] == 'N' && header[7] == 'D') {
            fits = true;
            break;
        }
    }
    return file.seek(8) == 0 && fits;
}

struct ReadState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<png_bytep> rows;
};

// Everything libpng may abandon by longjmp lives in the caller's frame.
bool decode(File& file, ImageInfo& out, ReadState& state) {
    if (setjmp(png_jmpbuf(state.png)))
        return false;
    png_set_read_fn(state.png, &file, readCallback);
    png_set_sig_bytes(state.png, 8);
    png_read_info(state.png, state.info);

    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colourType = 0;
    png_get_IHDR(state.png, state.info, &width, &height, &bitDepth, &colourType, nullptr, nullptr, nullptr);
    if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)
        png_set_expand_gray_1_2_4_to_8(state.png);
    if (colourType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(state.png);
    if (png_get_valid(state.png, state.info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(state.png);
    if (bitDepth < 8)
        png_set_packing(state.png);
    // PNG stores 16-bit samples big-endian; kept ones are swapped to the
    // little-endian words the rest of the engine (and savePNG) holds.
    const bool keepSixteen = bitDepth == 16 && out.keepSixteenBits == 1;
    if (keepSixteen)
        png_set_swap(state.png);
    else if (bitDepth == 16)
        png_set_strip_16(state.png);
    // Adam7 images are de-interlaced by the library into whole rows.
    png_set_interlace_handling(state.png);
    png_read_update_info(state.png, state.info);
    png_get_IHDR(state.png, state.info, &width, &height, &bitDepth, &colourType, nullptr, nullptr, nullptr);

    int channels = png_get_channels(state.png, state.info);
    uint64_t rowBytes = uint64_t(channels) * uint64_t(bitDepth) * width / 8;
    if (width == 0 || height == 0 || rowBytes != png_get_rowbytes(state.png, state.info) ||
        rowBytes * height > ImageUtil::kMaxImageBytes)
        return false;
    out.width = int(width);
    out.height = int(height);
    out.bitDepth = bitDepth;
    out.channels = channels;
    out.componentType = bitDepth == 16 ? 2 : 1;
    out.mipCount = 0;
    out.cubeMap = 0;
    out.layout = channels == 1 ? IL_LUMINANCE : channels == 4 ? IL_RGBA : IL_RGB;
    out.data.assign(size_t(rowBytes * height), 0);
    state.rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y)
        state.rows[y] = out.data.data() + size_t(y) * size_t(rowBytes);
    png_read_image(state.png, state.rows.data());
    png_read_end(state.png, nullptr);
    return true;
}

struct WriteState {
    png_structp png = nullptr;
    png_infop info = nullptr;
};

bool encode(const ImageInfo& in, File& file, WriteState& state, int colourType, int bitDepth, size_t rowBytes) {
    if (setjmp(png_jmpbuf(state.png)))
        return false;
    png_set_write_fn(state.png, &file, writeCallback, flushCallback);
    png_set_IHDR(state.png, state.info, png_uint_32(in.width), png_uint_32(in.height), bitDepth, colourType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    static char keyGenerated[] = "Generated by";
    static char textGenerated[] = "Generated by the ORVANE game engine";
    static char keyAuthor[] = "Author's name";
    static char keyComments[] = "Author's comments";
    static char empty[] = "";
    png_text text[3] = {};
    text[0].compression = text[1].compression = text[2].compression = PNG_TEXT_COMPRESSION_NONE;
    text[0].key = keyGenerated;
    text[0].text = textGenerated;
    text[1].key = keyAuthor;
    text[1].text = empty;
    text[2].key = keyComments;
    text[2].text = empty;
    png_set_text(state.png, state.info, text, 3);
    png_write_info(state.png, state.info);
    if (bitDepth == 16)
        png_set_swap(state.png); // samples are little-endian in memory
    const uint8_t* data = in.data.data();
    for (int y = 0; y < in.height; ++y) {
        int row = in.flip == 1 ? in.height - 1 - y : y;
        png_write_row(state.png, const_cast<png_bytep>(data + size_t(row) * rowBytes));
    }
    png_write_end(state.png, state.info);
    return true;
}

} // namespace

bool ImageUtil::loadPNG(const char* fileName, ImageInfo& info) {
    std::unique_ptr<File> file(FileSystem::getInstance().open(fileName, File::MODE_READ));
    if (!file || !file->isOpen())
        return false;
    if (!loadPNGNamed(*file, info, fileName))
        return false;
    info.flipAfterLoad = info.flip != 0;
    return true;
}

bool ImageUtil::loadPNG(File& file, ImageInfo& info) { return loadPNGNamed(file, info, nullptr); }

bool ImageUtil::loadPNGNamed(File& file, ImageInfo& info, const char* fileName) {
    png_byte signature[8];
    if (file.read(signature, 8) != 8 || png_sig_cmp(signature, 0, 8) != 0)
        return false;
    if (!chunksFitTheFile(file)) {
        // libpng would say why, but the walk refuses the file before it runs.
        Log::getInstance() << "Error: PNG file '" << (fileName ? fileName : "") << "' ends before its chunks do"
                           << " (the file is cut short or a chunk length is damaged)\n";
        return false;
    }
    ReadState state;
    LibraryMessageLog messages("libpng");
    state.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &messages, errorCallback, warningCallback);
    if (!state.png)
        return false;
    state.info = png_create_info_struct(state.png);
    if (!state.info) {
        png_destroy_read_struct(&state.png, nullptr, nullptr);
        return false;
    }
    // Huge declared sizes are refused before any row is allocated, and so
    // are ancillary chunks (text, profiles) that claim more than a few
    // megabytes: a 100-byte file could otherwise make libpng allocate the
    // length its chunk header states before finding the data missing.
    png_set_user_limits(state.png, 1u << 16, 1u << 16);
    png_set_chunk_malloc_max(state.png, 1u << 22);
    bool ok = decode(file, info, state);
    png_destroy_read_struct(&state.png, &state.info, nullptr);
    if (!ok)
        info.data.clear();
    return ok;
}

bool ImageUtil::savePNG(const ImageInfo& info, const char* fileName) {
    // The checks of the File overload run before anything is opened.
    if (info.layout != IL_LUMINANCE && info.layout != IL_RGB && info.layout != IL_RGBA)
        return false;
    if (info.componentType != 1 && info.componentType != 2)
        return false;
    return saveThroughTemporary(info, fileName,
                                [](const ImageInfo& image, File& file) { return savePNG(image, file); });
}

bool ImageUtil::savePNG(const ImageInfo& info, File& file) {
    if (info.layout != IL_LUMINANCE && info.layout != IL_RGB && info.layout != IL_RGBA)
        return false;
    if (info.componentType != 1 && info.componentType != 2)
        return false;
    // Colour type and row stride follow the channel count and sample size.
    int colourType;
    switch (info.channels) {
    case 1: colourType = PNG_COLOR_TYPE_GRAY; break;
    case 2: colourType = PNG_COLOR_TYPE_GRAY_ALPHA; break;
    case 3: colourType = PNG_COLOR_TYPE_RGB; break;
    case 4: colourType = PNG_COLOR_TYPE_RGB_ALPHA; break;
    default: return false;
    }
    int bitDepth = info.bitDepth != 0 ? info.bitDepth : (info.componentType == 2 ? 16 : 8);
    if (bitDepth != 8 && bitDepth != 16)
        return false;
    if (info.width <= 0 || info.height <= 0)
        return false;
    size_t rowBytes = size_t(info.channels) * size_t(info.width) * size_t(bitDepth / 8);
    if (info.data.size() < rowBytes * size_t(info.height))
        return false;
    WriteState state;
    LibraryMessageLog messages("libpng");
    state.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &messages, errorCallback, warningCallback);
    if (!state.png)
        return false;
    state.info = png_create_info_struct(state.png);
    if (!state.info) {
        png_destroy_write_struct(&state.png, nullptr);
        return false;
    }
    bool ok = encode(info, file, state, colourType, bitDepth, rowBytes);
    png_destroy_write_struct(&state.png, &state.info);
    return ok;
}
