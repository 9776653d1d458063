// MD5 throughput over a 64 MiB buffer.
#include "base/util/MD5.h"

#include "support/BenchSink.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Fills the buffer with a varying pattern before timing whole-buffer digests; its 67,108,864 bytes
// fit the 32-bit length argument, which a buffer of 4 GiB would overflow.
void BM_MD5Digest64MiB(benchmark::State& state) {
    std::vector<uint8_t> data(64u << 20);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 131 + (i >> 12));
    uint8_t digest[16];
    for (auto _ : state) {
        MD5::digest(data.data(), uint32_t(data.size()), digest);
        BenchSink::keep(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_MD5Digest64MiB)->Unit(benchmark::kMillisecond);

} // namespace
