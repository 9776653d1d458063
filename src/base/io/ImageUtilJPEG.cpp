// JPEG reading and writing through libjpeg over engine files, with 4096-byte
// buffers. Fatal library errors return to the calling function by longjmp
// instead of ending the process.
#include "base/io/ImageUtil.h"

#include "base/io/File.h"
#include "base/io/FileSystem.h"
#include "base/log/LibraryMessageLog.h"
#include "base/log/Log.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <jerror.h>
#include <jpeglib.h>
}

namespace {

const size_t kBufferSize = 4096;

// `base` comes first: libjpeg hands back a pointer to it.
struct ErrorManager {
    jpeg_error_mgr base;
    jmp_buf jump;
    // The library's warnings and its fatal error go to the log, one line
    // each, when the state that holds this manager is deleted.
    LibraryMessageLog messages{"libjpeg"};
};

void outputMessage(j_common_ptr cinfo) {
    char message[JMSG_LENGTH_MAX];
    cinfo->err->format_message(cinfo, message);
    reinterpret_cast<ErrorManager*>(cinfo->err)->messages.add(message);
}

void errorExit(j_common_ptr cinfo) {
    outputMessage(cinfo);
    longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

void installErrorManager(ErrorManager& manager) {
    jpeg_std_error(&manager.base);
    manager.base.error_exit = errorExit;
    manager.base.output_message = outputMessage;
}

struct Source {
    jpeg_source_mgr base;
    File* file;
    JOCTET* buffer;
};

void initSource(j_decompress_ptr) {}

boolean fillInputBuffer(j_decompress_ptr cinfo) {
    Source* source = reinterpret_cast<Source*>(cinfo->src);
    int n = source->file->read(source->buffer, int(kBufferSize));
    if (n <= 0) {
        // Let a truncated stream end as if it were complete.
        WARNMS(cinfo, JWRN_JPEG_EOF);
        source->buffer[0] = 0xFF;
        source->buffer[1] = JPEG_EOI;
        n = 2;
    }
    source->base.next_input_byte = source->buffer;
    source->base.bytes_in_buffer = size_t(n);
    return TRUE;
}

void skipInputData(j_decompress_ptr cinfo, long count) {
    if (count <= 0)
        return;
    Source* source = reinterpret_cast<Source*>(cinfo->src);
    while (size_t(count) > source->base.bytes_in_buffer) {
        count -= long(source->base.bytes_in_buffer);
        fillInputBuffer(cinfo);
    }
    source->base.next_input_byte += count;
    source->base.bytes_in_buffer -= size_t(count);
}

void termSource(j_decompress_ptr) {}

struct Destination {
    jpeg_destination_mgr base;
    File* file;
    JOCTET* buffer;
};

void initDestination(j_compress_ptr cinfo) {
    Destination* destination = reinterpret_cast<Destination*>(cinfo->dest);
    destination->buffer = static_cast<JOCTET*>(
        (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, kBufferSize));
    destination->base.next_output_byte = destination->buffer;
    destination->base.free_in_buffer = kBufferSize;
}

boolean emptyOutputBuffer(j_compress_ptr cinfo) {
    Destination* destination = reinterpret_cast<Destination*>(cinfo->dest);
    if (destination->file->write(destination->buffer, int(kBufferSize)) != int(kBufferSize))
        ERREXIT(cinfo, JERR_FILE_WRITE);
    destination->base.next_output_byte = destination->buffer;
    destination->base.free_in_buffer = kBufferSize;
    return TRUE;
}

void termDestination(j_compress_ptr cinfo) {
    Destination* destination = reinterpret_cast<Destination*>(cinfo->dest);
    int used = int(kBufferSize - destination->base.free_in_buffer);
    if (used > 0 && destination->file->write(destination->buffer, used) != used)
        ERREXIT(cinfo, JERR_FILE_WRITE);
}

// One row of CMYK to RGB: each colour is what its ink and the black ink let
// through, (255 - ink) x (255 - black) / 255, rounded.
void cmykToRgb(const uint8_t* inks, uint8_t* rgb, int width, bool inverted) {
    for (int x = 0; x < width; ++x, inks += 4, rgb += 3) {
        const unsigned flip = inverted ? 0 : 255;
        const unsigned black = inks[3] ^ flip;
        for (int c = 0; c < 3; ++c)
            rgb[c] = uint8_t(((inks[c] ^ flip) * black + 127) / 255);
    }
}

struct DecodeState {
    jpeg_decompress_struct cinfo;
    ErrorManager error;
    bool created = false;
    std::vector<uint8_t> inks; // one CMYK row
};

bool decode(File& file, ImageInfo& out, DecodeState& state, const char* fileName) {
    if (setjmp(state.error.jump))
        return false;
    jpeg_create_decompress(&state.cinfo);
    state.created = true;
    Source* source = static_cast<Source*>((*state.cinfo.mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(&state.cinfo), JPOOL_PERMANENT, sizeof(Source)));
    source->buffer = static_cast<JOCTET*>((*state.cinfo.mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(&state.cinfo), JPOOL_PERMANENT, kBufferSize));
    source->file = &file;
    source->base.init_source = initSource;
    source->base.fill_input_buffer = fillInputBuffer;
    source->base.skip_input_data = skipInputData;
    source->base.resync_to_restart = jpeg_resync_to_restart;
    source->base.term_source = termSource;
    source->base.bytes_in_buffer = 0;
    source->base.next_input_byte = nullptr;
    state.cinfo.src = &source->base;

    jpeg_read_header(&state.cinfo, TRUE);
    // The colour space the file declares decides what the engine holds:
    // grey stays grey, YCbCr and RGB come out as RGB, and CMYK (or YCCK,
    // which the library turns into CMYK) is turned into RGB below; its four
    // channels must never pass for RGBA.
    const J_COLOR_SPACE declared = state.cinfo.jpeg_color_space;
    const bool cmyk = declared == JCS_CMYK || declared == JCS_YCCK;
    if (cmyk) {
        state.cinfo.out_color_space = JCS_CMYK;
    } else if (declared != JCS_GRAYSCALE && declared != JCS_YCbCr && declared != JCS_RGB) {
        Log::getInstance() << "Error: JPEG file '" << (fileName ? fileName : "") << "' declares colour space "
                           << std::to_string(int(declared)) << " with " << std::to_string(state.cinfo.num_components)
                           << " components; only grey, YCbCr, RGB, CMYK and YCCK are read\n";
        return false;
    }
    jpeg_start_decompress(&state.cinfo);
    int width = int(state.cinfo.output_width);
    int height = int(state.cinfo.output_height);
    const int decoded = state.cinfo.output_components;
    int channels = cmyk ? 3 : decoded;
    uint64_t rowBytes = uint64_t(channels) * uint64_t(width);
    if (width <= 0 || height <= 0 || rowBytes * uint64_t(height) > ImageUtil::kMaxImageBytes)
        return false;
    if (cmyk ? decoded != 4 : decoded != 1 && decoded != 3)
        return false;
    out.width = width;
    out.height = height;
    out.channels = channels;
    out.bitDepth = state.cinfo.data_precision;
    out.componentType = 1;
    out.mipCount = 0;
    out.cubeMap = 0;
    out.layout = channels == 1 ? IL_LUMINANCE : channels == 4 ? IL_RGBA : IL_RGB;
    out.data.assign(size_t(rowBytes) * size_t(height), 0);
    // Adobe's applications write CMYK inverted (0 is full ink) and mark the
    // file with their APP14 segment; other CMYK files store ink amounts.
    const bool inverted = state.cinfo.saw_Adobe_marker != 0;
    // A longjmp would skip a local's destructor: the row lives in the state.
    std::vector<uint8_t>& inks = state.inks;
    inks.assign(cmyk ? size_t(width) * 4 : 0, 0);
    while (state.cinfo.output_scanline < state.cinfo.output_height) {
        uint8_t* target = out.data.data() + size_t(state.cinfo.output_scanline) * size_t(rowBytes);
        JSAMPROW row = cmyk ? inks.data() : target;
        if (jpeg_read_scanlines(&state.cinfo, &row, 1) == 0)
            break;
        if (cmyk)
            cmykToRgb(inks.data(), target, width, inverted);
    }
    jpeg_finish_decompress(&state.cinfo);
    return true;
}

struct EncodeState {
    jpeg_compress_struct cinfo;
    ErrorManager error;
    bool created = false;
};

bool encode(const uint8_t* pixels, const ImageInfo& in, File& file, EncodeState& state) {
    if (setjmp(state.error.jump))
        return false;
    jpeg_create_compress(&state.cinfo);
    state.created = true;
    Destination* destination = static_cast<Destination*>((*state.cinfo.mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(&state.cinfo), JPOOL_PERMANENT, sizeof(Destination)));
    destination->file = &file;
    destination->buffer = nullptr;
    destination->base.init_destination = initDestination;
    destination->base.empty_output_buffer = emptyOutputBuffer;
    destination->base.term_destination = termDestination;
    state.cinfo.dest = &destination->base;

    state.cinfo.image_width = JDIMENSION(in.width);
    state.cinfo.image_height = JDIMENSION(in.height);
    state.cinfo.input_components = in.channels;
    state.cinfo.in_color_space = in.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&state.cinfo);
    state.cinfo.data_precision = 8;
    state.cinfo.input_gamma = 1.0;
    jpeg_set_quality(&state.cinfo, 100, FALSE);
    jpeg_start_compress(&state.cinfo, TRUE);
    size_t rowBytes = size_t(in.channels) * size_t(in.width);
    while (state.cinfo.next_scanline < state.cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels + size_t(state.cinfo.next_scanline) * rowBytes);
        jpeg_write_scanlines(&state.cinfo, &row, 1);
    }
    jpeg_finish_compress(&state.cinfo);
    return true;
}

} // namespace

bool ImageUtil::loadJPEG(const char* fileName, ImageInfo& info) {
    std::unique_ptr<File> file(FileSystem::getInstance().open(fileName, File::MODE_READ));
    if (!file || !file->isOpen())
        return false;
    if (!loadJPEGNamed(*file, info, fileName))
        return false;
    info.flipAfterLoad = info.flip != 0;
    return true;
}

bool ImageUtil::loadJPEG(File& file, ImageInfo& info) { return loadJPEGNamed(file, info, nullptr); }

bool ImageUtil::loadJPEGNamed(File& file, ImageInfo& info, const char* fileName) {
    std::unique_ptr<DecodeState> state(new DecodeState());
    installErrorManager(state->error);
    state->cinfo.err = &state->error.base;
    bool ok = decode(file, info, *state, fileName);
    if (state->created)
        jpeg_destroy_decompress(&state->cinfo);
    if (!ok)
        info.data.clear();
    return ok;
}

bool ImageUtil::saveJPEG(const ImageInfo& info, const char* fileName) {
    if ((info.layout != IL_LUMINANCE && info.layout != IL_RGB) || (info.channels != 1 && info.channels != 3))
        return false;
    return saveThroughTemporary(info, fileName,
                                [](const ImageInfo& image, File& file) { return saveJPEG(image, file); });
}

bool ImageUtil::saveJPEG(const ImageInfo& info, File& file) {
    // libjpeg codes only grey and RGB input here; a two-channel image would
    // be read as RGB and come out garbled.
    if ((info.layout != IL_LUMINANCE && info.layout != IL_RGB) || (info.channels != 1 && info.channels != 3))
        return false;
    if (info.width <= 0 || info.height <= 0)
        return false;
    size_t imageBytes = size_t(info.channels) * size_t(info.width) * size_t(info.height);
    if (info.data.size() < imageBytes)
        return false;
    // Bottom-up rows are flipped in a copy; the caller's rows stay as given.
    std::vector<uint8_t> flipped;
    const uint8_t* pixels = info.data.data();
    if (info.flip == 1) {
        flipped.assign(info.data.begin(), info.data.begin() + imageBytes);
        flipVertically(info.layout, 1, info.height, flipped.data(), flipped.size(), info.width);
        pixels = flipped.data();
    }
    std::unique_ptr<EncodeState> state(new EncodeState());
    installErrorManager(state->error);
    state->cinfo.err = &state->error.base;
    bool ok = encode(pixels, info, file, *state);
    if (state->created)
        jpeg_destroy_compress(&state->cinfo);
    return ok;
}
