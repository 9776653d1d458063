// Cost of opening a file through the layered file system when only the last
// of three folder loaders has it, and when the path needs its case matched.
#include "BenchFolder.h"

#include "base/io/File.h"
#include "base/io/FileSystem.h"
#include "base/io/NativeFileLoader.h"

#include "support/BenchSink.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Times FileSystem::open over three folder loaders for a path spelled exactly, one spelled
// differently, and one that does not exist. Each benchmark builds its own FileSystem on a
// temporary folder, so nothing registered elsewhere takes part. Only archives/ is created on disk
// for the two successful cases, so the exe/ and base/ loaders have nothing to offer. A failed open
// ends the run with an error instead of timing misses as hits.
void openThroughThreeLoaders(benchmark::State& state, const char* path)
{
    BenchFolder folder;
    folder.write("archives/Shared/Textures/Stone.png", std::string(1024, 'x'));
    FileSystem fs;
    fs.addLoader(new NativeFileLoader(folder.path() + "exe/", 10));
    fs.addLoader(new NativeFileLoader(folder.path() + "base/", 20));
    fs.addLoader(new NativeFileLoader(folder.path() + "archives/", 25));
    for (auto _ : state) {
        std::unique_ptr<File> file(fs.open(path, File::MODE_READ));
        if (!file) {
            state.SkipWithError("file did not open");
            break;
        }
        BenchSink::keep(file.get());
    }
}

void BM_OpenInLastOfThreeLoaders(benchmark::State& state)
{
    openThroughThreeLoaders(state, "Shared/Textures/Stone.png");
}
BENCHMARK(BM_OpenInLastOfThreeLoaders);

void BM_OpenInLastOfThreeLoadersOtherCase(benchmark::State& state)
{
    // Differs from the stored name in separators as well as case, so both have to be matched.
    openThroughThreeLoaders(state, "shared\\textures\\stone.PNG");
}
BENCHMARK(BM_OpenInLastOfThreeLoadersOtherCase);

void BM_OpenMissingInThreeLoaders(benchmark::State& state)
{
    // Nothing is written here, so none of the three loader folders exists and the file cannot be
    // found.
    BenchFolder folder;
    FileSystem fs;
    fs.addLoader(new NativeFileLoader(folder.path() + "exe/", 10));
    fs.addLoader(new NativeFileLoader(folder.path() + "base/", 20));
    fs.addLoader(new NativeFileLoader(folder.path() + "archives/", 25));
    for (auto _ : state)
        BenchSink::keep(fs.open("shared/missing.png", File::MODE_READ));
}
BENCHMARK(BM_OpenMissingInThreeLoaders);

}  // namespace
