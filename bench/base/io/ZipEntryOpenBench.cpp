// Opening one entry of a zip archive of 10,000 small files, at the start and
// at the end of its central directory: with the name index built when the
// archive is mounted both cost the same (bench/ratios.sh shows last / first).
#include "base/io/ArchiveFileLoader.h"
#include "base/io/File.h"
#include "BenchFolder.h"

#include "support/BenchSink.h"

#include <benchmark/benchmark.h>
#include <zip.h>

#include <memory>
#include <string>

namespace {

const int kEntries = 10000;

std::string entryName(int index)
{
    return "Levels/Part" + std::to_string(index / 100) + "/Entry" + std::to_string(index) + ".xml";
}

struct BigZip {
    BenchFolder folder;
    std::unique_ptr<ArchiveFileLoader> loader;

    BigZip()
    {
        zipFile zip = zipOpen((folder.path() + "big.zip").c_str(), APPEND_STATUS_CREATE);
        for (int i = 0; i < kEntries && zip; ++i) {
            const std::string name = entryName(i);
            const std::string body = "<entry index=\"" + std::to_string(i) + "\"/>\n";
            zip_fileinfo info = {};
            zipOpenNewFileInZip(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                Z_DEFAULT_COMPRESSION);
            zipWriteInFileInZip(zip, body.data(), unsigned(body.size()));
            zipCloseFileInZip(zip);
        }
        if (zip)
            zipClose(zip, nullptr);
        loader.reset(new ArchiveFileLoader(folder.path()));
        // Mounted here, outside the timed loop: the index is built once.
        std::unique_ptr<File> first(loader->open(("big/" + entryName(0)).c_str(), File::MODE_READ, false));
    }
};

BigZip& bigZip()
{
    static BigZip instance;
    return instance;
}

// Argument 0: the first entry of the directory; 1: the last. The inner
// path is asked in lower case, as game scripts often spell it.
void BM_ZipEntryOpen(benchmark::State& state)
{
    BigZip& zip = bigZip();
    std::string path = "big/" + entryName(state.range(0) == 0 ? 0 : kEntries - 1);
    for (char& c : path)
        c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    for (auto _ : state) {
        std::unique_ptr<File> file(zip.loader->open(path.c_str(), File::MODE_READ, false));
        if (!file) {
            state.SkipWithError("the entry did not open");
            break;
        }
        BenchSink::keep(file.get());
    }
}
BENCHMARK(BM_ZipEntryOpen)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
