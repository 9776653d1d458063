// Loading a configuration file of each ordinary shape (a flat list, wide
// rows, a deep tree, long text values) beside expat alone parsing the same
// bytes with handlers that only count what it reads: what the load costs
// beyond the parse.
#include "BenchFolder.h"

#include "base/io/NativeFile.h"
#include "base/io/XMLConfigFile.h"
#include "support/BenchSink.h"

#include <benchmark/benchmark.h>
#include <expat.h>

#include <string>

namespace {

enum Shape { FLAT, WIDE, DEEP, LONG_VALUES, LATIN1, DOCTYPE_WIDE, LATIN1_DECLARED, UTF16, SHAPES };

// About a megabyte or more of each shape, as a game would write it.
std::string fileOfShape(int shape)
{
    if (shape == DOCTYPE_WIDE)
        return "<!DOCTYPE table>\n" + fileOfShape(WIDE);
    if (shape == LATIN1_DECLARED)
        return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n" + fileOfShape(LATIN1);
    if (shape == UTF16) {
        // The flat list as a Windows tool saves it: UTF-16 LE with its mark.
        const std::string flat = fileOfShape(FLAT);
        std::string text = "\xff\xfe";
        for (char c : flat) {
            text += c;
            text += '\0';
        }
        return text;
    }
    std::string text = "<table>\n";
    switch (shape) {
    case FLAT:
        // 120,000 siblings of one list.
        for (int i = 0; i < 120000; ++i)
            text += "    <e v=\"" + std::to_string(i) + "\" />\n";
        break;
    case WIDE:
        // 600 rows of 300 attributes, the way setXMLInt writes a table.
        for (int r = 0; r < 600; ++r) {
            text += "    <r";
            for (int c = 0; c < 300; ++c)
                text += " c" + std::to_string(c) + "=\"" + std::to_string(r * 300 + c) + "\"";
            text += " />\n";
        }
        break;
    case DEEP:
        // Chains 500 elements deep, each level with a leaf, to about 1 MB.
        while (text.size() < (1u << 20)) {
            for (int d = 0; d < 500; ++d)
                text += "<c d=\"" + std::to_string(d) + "\"><l/>";
            for (int d = 0; d < 500; ++d)
                text += "</c>";
            text += "\n";
        }
        break;
    case LONG_VALUES:
        // 16 texts of 64 KB.
        for (int i = 0; i < 16; ++i) {
            text += "    <v>";
            for (int k = 0; k < 64 * 1024 / 16; ++k)
                text += "abcdefghij" + std::to_string(100000 + k);
            text += "</v>\n";
        }
        break;
    case LATIN1:
        // The flat list with 8-bit names and values (a Latin-1 file), read
        // byte for byte.
        for (int i = 0; i < 120000; ++i)
            text += "    <e v=\"Jos\xe9 " + std::to_string(i) + "\" />\n";
        break;
    default:
        break;
    }
    return text + "</table>\n";
}

const char* const SHAPE_NAMES[SHAPES] = {"flat",    "wide",           "deep",   "longValues",
                                         "latin1",  "doctypeWide",    "latin1Declared", "utf16"};

const std::string& textOf(int shape)
{
    static std::string texts[SHAPES];
    if (texts[shape].empty())
        texts[shape] = fileOfShape(shape);
    return texts[shape];
}

// The file read from disk (the page cache) and loaded, as the engine loads
// its files.
void BM_XmlLoad(benchmark::State& state)
{
    const std::string& text = textOf(static_cast<int>(state.range(0)));
    state.SetLabel(SHAPE_NAMES[state.range(0)]);
    BenchFolder folder;
    folder.write("bench.xml", text);
    const std::string path = folder.path() + "bench.xml";
    for (auto _ : state) {
        XMLConfigFile config(new NativeFile(path, File::MODE_READ), path);
        if (!config.isLoaded()) {
            state.SkipWithError("the file was not loaded");
            return;
        }
        BenchSink::keep(config.getValue("table.e#v"));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_XmlLoad)->DenseRange(0, SHAPES - 1)->Unit(benchmark::kMillisecond);

struct Counts {
    long elements = 0;
    long attributes = 0;
    long characters = 0;
};

void countStart(void* data, const char*, const char** attributes)
{
    Counts& counts = *static_cast<Counts*>(data);
    ++counts.elements;
    for (const char** a = attributes; *a; a += 2)
        ++counts.attributes;
}

void countEnd(void*, const char*) {}

void countText(void* data, const char*, int length)
{
    static_cast<Counts*>(data)->characters += length;
}

// The same bytes (copied into a buffer first, as the load reads its file)
// parsed by expat in one piece, the undeclared 8-bit file told it is
// Latin-1 (the others say what they are).
void BM_XmlExpatParse(benchmark::State& state)
{
    const std::string& text = textOf(static_cast<int>(state.range(0)));
    state.SetLabel(SHAPE_NAMES[state.range(0)]);
    for (auto _ : state) {
        std::string copy(text);
        Counts counts;
        XML_Parser parser = XML_ParserCreate(state.range(0) == LATIN1 ? "ISO-8859-1" : nullptr);
        XML_SetUserData(parser, &counts);
        XML_SetElementHandler(parser, &countStart, &countEnd);
        XML_SetCharacterDataHandler(parser, &countText);
        const bool ok = XML_Parse(parser, copy.data(), static_cast<int>(copy.size()), 1) != XML_STATUS_ERROR;
        XML_ParserFree(parser);
        if (!ok) {
            state.SkipWithError("expat refused the file");
            return;
        }
        BenchSink::keep(counts.attributes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_XmlExpatParse)->DenseRange(0, SHAPES - 1)->Unit(benchmark::kMillisecond);

}  // namespace
