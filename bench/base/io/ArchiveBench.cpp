// Reading an archive entry (decrypt or inflate whole on open) beside reading
// the same bytes from a plain file, and PNG decoding.
#include "base/io/ArchiveFileLoader.h"
#include "base/io/File.h"
#include "base/io/FileSystem.h"
#include "base/io/ImageUtil.h"
#include "base/io/NativeFileLoader.h"
#include "OvpWriter.h"

#include "support/BenchSink.h"

#include <benchmark/benchmark.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Times reading the same 1 MiB entry from a plain folder, an .ovp archive and a deflated zip, and
// decoding one PNG. A Fixture built on first use writes the four files into a temporary folder and
// removes it when the process exits. The three read benchmarks each make their own loader on that
// folder and hand every opened file to readWhole, so they differ in loader and path alone. The PNG
// benchmark goes through the FileSystem singleton instead, where the Fixture has registered a
// loader.
const size_t kEntryBytes = 1u << 20;

struct Fixture {
    std::string folder;
    std::vector<uint8_t> bytes;

    Fixture() {
        // A writable array, because mkdtemp replaces the X's in place.
        char pattern[] = "/tmp/orv-bench-XXXXXX";
        folder = std::string(mkdtemp(pattern)) + "/";
        bytes.resize(kEntryBytes);
        uint32_t seed = 7;
        for (auto& b : bytes) {
            seed = seed * 1103515245u + 12345u;
            // The fixed seed gives the same bytes on every run. Using just 26 letters leaves
            // deflate something to compress, and the shift skips the generator's low bits, which
            // repeat after short periods.
            b = uint8_t('a' + (seed >> 16) % 26);
        }
        std::filesystem::create_directories(folder + "plain");
        // The temporary stream closes at the end of the statement, so the whole entry is on disk
        // before it is read.
        std::ofstream(folder + "plain/entry.bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        OvpWriter writer;
        writer.add("entry.bin", bytes);
        std::string error;
        writer.write(folder + "packed.ovp", error);
        zipFile zip = zipOpen((folder + "zipped.zip").c_str(), APPEND_STATUS_CREATE);
        zip_fileinfo info = {};
        zipOpenNewFileInZip(zip, "entry.bin", &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                            Z_DEFAULT_COMPRESSION);
        zipWriteInFileInZip(zip, bytes.data(), unsigned(bytes.size()));
        zipCloseFileInZip(zip);
        zipClose(zip, nullptr);

        // A 512 x 512 RGB screenshot-like image for the decoder.
        ImageInfo image;
        image.width = image.height = 512;
        image.channels = 3;
        image.layout = IL_RGB;
        image.bitDepth = 8;
        image.componentType = 1;
        image.data.resize(512 * 512 * 3);
        // A row is 512 * 3 = 1536 bytes. The first term climbs from 0 to 255 along it and the
        // second adds the row number modulo 32, wrapping past 255: the last byte of row 31 is 255
        // + 31 = 286, stored as 30.
        for (size_t i = 0; i < image.data.size(); ++i)
            image.data[i] = uint8_t((i % 1536) / 6 + (i / 1536) % 32);
        // Registered before savePNG, which is given a bare name and no folder.
        FileSystem::getInstance().addLoader(new NativeFileLoader(folder, 10));
        ImageUtil::savePNG(image, "image.png");
    }
    ~Fixture() { std::filesystem::remove_all(folder); }
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

// Takes ownership of the file and closes it on return; for a null file the buffer keeps its old
// contents.
void readWhole(File* file, std::vector<uint8_t>& buffer) {
    std::unique_ptr<File> owner(file);
    if (!file)
        return;
    // The caller reuses the buffer, so this allocates on the first pass and later passes time the
    // open and the read.
    buffer.resize(size_t(file->size()));
    file->read(buffer.data(), int(buffer.size()));
}

void BM_PlainFileRead(benchmark::State& state) {
    Fixture& f = fixture();
    NativeFileLoader loader(f.folder, 10);
    std::vector<uint8_t> buffer;
    for (auto _ : state) {
        readWhole(loader.open("plain/entry.bin", File::MODE_READ, false), buffer);
        BenchSink::keep(buffer.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kEntryBytes));
}
BENCHMARK(BM_PlainFileRead);

void BM_OvpEntryRead(benchmark::State& state) {
    Fixture& f = fixture();
    ArchiveFileLoader loader(f.folder);
    std::vector<uint8_t> buffer;
    for (auto _ : state) {
        // The archive is addressed as a folder named after its file without the extension:
        // packed.ovp becomes packed/.
        readWhole(loader.open("packed/entry.bin", File::MODE_READ, false), buffer);
        BenchSink::keep(buffer.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kEntryBytes));
}
BENCHMARK(BM_OvpEntryRead);

void BM_ZipEntryRead(benchmark::State& state) {
    Fixture& f = fixture();
    ArchiveFileLoader loader(f.folder);
    std::vector<uint8_t> buffer;
    for (auto _ : state) {
        readWhole(loader.open("zipped/entry.bin", File::MODE_READ, false), buffer);
        BenchSink::keep(buffer.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kEntryBytes));
}
BENCHMARK(BM_ZipEntryRead);

void BM_PngDecode512(benchmark::State& state) {
    // Called for its side effects: the image and its loader must exist before the loop.
    fixture();
    for (auto _ : state) {
        ImageInfo info;
        bool ok = ImageUtil::loadPNG("image.png", info);
        BenchSink::keep(ok);
        BenchSink::keep(info.data.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_PngDecode512)->Unit(benchmark::kMillisecond);

} // namespace
