// Packing and unpacking costs of message streams and of chunked HTTP bodies.
#include "base/net/BitStream.h"
#include "base/net/HttpClient.h"

#include "support/BenchSink.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

// The write and read benchmarks share writeFields, which puts four fields per round into a stream,
// led by a single flag that shifts the wider fields off byte boundaries. The writers build a new
// stream in each pass, so its set-up is timed too, while the reader fills one stream beforehand
// and rewinds it. The last benchmark decodes a prepared chunked HTTP body.
void writeFields(BitStream& stream, int count)
{
    for (int i = 0; i < count; ++i) {
        stream.writeBool(i & 1);
        stream.writeCompressed(static_cast<uint32_t>(i * 37));
        stream.writeUInt32(static_cast<uint32_t>(i));
        stream.writeUnsigned(static_cast<uint32_t>(i), 5);
    }
}

void BM_BitStreamWriteUnaligned(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        BitStream stream;
        writeFields(stream, count);
        BenchSink::keep(stream.getData());
    }
    state.SetItemsProcessed(state.iterations() * count * 4);
}
BENCHMARK(BM_BitStreamWriteUnaligned)->Arg(1000);

void BM_BitStreamReadUnaligned(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    BitStream stream;
    writeFields(stream, count);
    for (auto _ : state) {
        // Rewinding lets each pass read the same fields again. The reads must follow the order of
        // writeFields, with the same 5 for readUnsigned, or the values no longer line up.
        stream.resetReadPointer();
        bool flag;
        uint32_t value;
        for (int i = 0; i < count; ++i) {
            stream.readBool(flag);
            stream.readCompressed(value);
            stream.readUInt32(value);
            stream.readUnsigned(value, 5);
        }
        BenchSink::keep(value);
    }
    state.SetItemsProcessed(state.iterations() * count * 4);
}
BENCHMARK(BM_BitStreamReadUnaligned)->Arg(1000);

void BM_BitStreamAlignedText(benchmark::State& state)
{
    const std::string text(static_cast<size_t>(state.range(0)), 'x');
    for (auto _ : state) {
        BitStream stream;
        stream.writeUInt8(18);
        stream.writeAlignedString(text);
        BenchSink::keep(stream.getData());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BitStreamAlignedText)->Arg(64)->Arg(4096);

void BM_HttpDechunk(benchmark::State& state)
{
    const size_t chunkSize = static_cast<size_t>(state.range(0));
    std::string data;
    // Each chunk is its size in hex, CRLF, the data and CRLF: size 64 gives the header "40", size
    // 4096 gives "1000". The zero-size chunk after the loop ends the body.
    for (int i = 0; i < 256; ++i) {
        char line[32];
        std::snprintf(line, sizeof(line), "%zx\r\n", chunkSize);
        data += line + std::string(chunkSize, 'd') + "\r\n";
    }
    data += "0\r\n\r\n";
    for (auto _ : state) {
        // dechunk takes the position by name and advances through the data, so it starts from 0
        // with an empty body in each pass.
        size_t position = 0;
        std::string body;
        BenchSink::keep(HttpClient::dechunk(data, position, body, HttpClient::DEFAULT_MAX_BODY_SIZE));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_HttpDechunk)->Arg(64)->Arg(4096);

}  // namespace
