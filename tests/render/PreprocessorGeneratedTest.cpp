// Oracle: a reference expander written here (recursive substitution of the
// macro and include graph, off branches left out, no budget), against
// random graphs of macros and include files: any depth and fan-out, empty
// bodies, calls in off branches. A run whose graph is small must give the
// reference's words; one whose graph is far too large must end with an
// error line naming a file and line; every run stays within its work budget.
#include "render/Preprocessor.h"

#include "base/io/FileSystem.h"
#include "base/io/NativeFileLoader.h"
#include "support/RecordingLogSink.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Counts that stop growing at a ceiling instead of wrapping.
const uint64_t kSaturated = uint64_t(1) << 62;
uint64_t add(uint64_t a, uint64_t b) { return std::min(kSaturated, a + b); }

struct Item {
    bool isCall = false;
    int index = 0; // the word wN, or the macro MN
};

struct Macro {
    std::vector<Item> body;
    bool hasParameter = false; // "#define Mi(x) ...", called as "Mi()"
};

// One line of a file: words and calls, an include, or a conditional group.
struct Line {
    enum Kind { ITEMS, INCLUDE, GROUP } kind = ITEMS;
    std::vector<Item> items;
    int include = 0;
    // A group: the directive opening it, whether its first part is on, and
    // the lines of its first part and (with hasElse) of its #else part.
    std::string opening;
    bool firstOn = false;
    bool hasElse = false;
    std::vector<Line> first, second;
};

struct Graph {
    std::vector<Macro> macros;
    std::vector<std::vector<Line>> files; // files[0] is the input text
};

// --- generation --------------------------------------------------------

std::vector<Item> genItems(int macroCount, int maxItems)
{
    std::vector<Item> items;
    const int count = *rc::gen::resize(100, rc::gen::inRange(0, maxItems + 1));
    for (int i = 0; i < count; ++i) {
        Item item;
        item.isCall = macroCount > 0 && *rc::gen::inRange(0, 3) > 0;
        item.index = item.isCall ? *rc::gen::inRange(0, macroCount) : *rc::gen::inRange(0, 10);
        items.push_back(item);
    }
    return items;
}

std::vector<Line> genLines(int file, int fileCount, int macroCount, int depth)
{
    std::vector<Line> lines;
    const int count = *rc::gen::inRange(1, 5);
    for (int i = 0; i < count; ++i) {
        Line line;
        const int kind = *rc::gen::inRange(0, depth > 0 ? 4 : 3);
        if (kind == 1 && file + 1 < fileCount) {
            line.kind = Line::INCLUDE;
            line.include = *rc::gen::inRange(file + 1, fileCount);
        } else if (kind == 3) {
            line.kind = Line::GROUP;
            const int opening = *rc::gen::inRange(0, 4);
            const std::string name = macroCount > 0 ? "M" + std::to_string(*rc::gen::inRange(0, macroCount)) : "Q";
            switch (opening) {
            case 0: line.opening = "#if 0"; line.firstOn = false; break;
            case 1: line.opening = "#if 1"; line.firstOn = true; break;
            case 2: line.opening = "#ifdef " + name; line.firstOn = macroCount > 0; break;
            default: line.opening = "#ifndef " + name; line.firstOn = macroCount == 0; break;
            }
            line.hasElse = *rc::gen::arbitrary<bool>();
            line.first = genLines(file, fileCount, macroCount, depth - 1);
            if (line.hasElse)
                line.second = genLines(file, fileCount, macroCount, depth - 1);
        } else {
            line.items = genItems(macroCount, 4);
        }
        lines.push_back(line);
    }
    return lines;
}

Graph genGraph()
{
    Graph graph;
    // The graph's shape is drawn from its whole range at every size, so
    // that deep and wide graphs come up in a short run too. Dense graphs
    // call the one or two macros just below two to four times each: deep
    // chains whose expansion grows as the fan-out to the power of the
    // depth, and writes nothing when the bottom macro is empty.
    const bool dense = *rc::gen::resize(100, rc::gen::inRange(0, 4)) > 0;
    const int macroCount = dense ? *rc::gen::resize(100, rc::gen::inRange(8, 22))
                                 : *rc::gen::resize(100, rc::gen::inRange(0, 12));
    const int fanOut = dense ? *rc::gen::resize(100, rc::gen::inRange(2, 5))
                             : *rc::gen::resize(100, rc::gen::inRange(0, 5));
    for (int i = 0; i < macroCount; ++i) {
        Macro macro;
        macro.hasParameter = *rc::gen::arbitrary<bool>();
        // Calls only go down: no macro calls itself.
        if (dense && i > 0) {
            for (int k = 0; k < fanOut; ++k)
                macro.body.push_back(Item{true, *rc::gen::resize(100, rc::gen::inRange(std::max(0, i - 2), i))});
        } else if (dense && *rc::gen::arbitrary<bool>()) {
            // an empty bottom
        } else {
            macro.body = genItems(i, fanOut);
        }
        graph.macros.push_back(macro);
    }
    const int fileCount = *rc::gen::resize(100, rc::gen::inRange(1, 8));
    for (int f = 0; f < fileCount; ++f)
        graph.files.push_back(genLines(f, fileCount, macroCount, 2));
    // Each file ends by calling the top of the graph, in a branch that is
    // on or off.
    if (macroCount > 0) {
        for (std::vector<Line>& file : graph.files) {
            Line call;
            call.items.push_back(Item{true, macroCount - 1});
            if (*rc::gen::arbitrary<bool>()) {
                Line group;
                group.kind = Line::GROUP;
                group.opening = "#if 0";
                group.first.push_back(call);
                file.push_back(group);
            } else {
                file.push_back(call);
            }
        }
    }
    return graph;
}

// --- the text ----------------------------------------------------------

std::string fileName(int file) { return "i" + std::to_string(file) + ".cg"; }

std::string itemsText(const Graph& graph, const std::vector<Item>& items)
{
    std::string text;
    for (const Item& item : items) {
        if (!text.empty())
            text += " ";
        if (!item.isCall)
            text += "w" + std::to_string(item.index);
        else
            text += "M" + std::to_string(item.index) + (graph.macros[item.index].hasParameter ? "()" : "");
    }
    return text;
}

void writeLines(const Graph& graph, const std::vector<Line>& lines, std::string& text)
{
    for (const Line& line : lines) {
        switch (line.kind) {
        case Line::ITEMS: text += itemsText(graph, line.items) + "\n"; break;
        case Line::INCLUDE: text += "#include " + fileName(line.include) + "\n"; break;
        case Line::GROUP:
            text += line.opening + "\n";
            writeLines(graph, line.first, text);
            if (line.hasElse) {
                text += "#else\n";
                writeLines(graph, line.second, text);
            }
            text += "#endif\n";
            break;
        }
    }
}

std::string inputText(const Graph& graph)
{
    std::string text = "\n";
    for (size_t i = 0; i < graph.macros.size(); ++i) {
        const Macro& macro = graph.macros[i];
        text += "#define M" + std::to_string(i) + (macro.hasParameter ? "(x)" : "");
        const std::string body = itemsText(graph, macro.body);
        if (!body.empty())
            text += " " + body;
        text += "\n";
    }
    writeLines(graph, graph.files[0], text);
    return text;
}

// --- the reference -----------------------------------------------------

// What expanding a macro or reading a file costs and yields, counted.
struct Cost {
    uint64_t words = 0;
    uint64_t calls = 0;
    uint64_t includes = 0;
};

class Reference {
public:
    explicit Reference(const Graph& graph) : graph_(graph)
    {
        for (size_t i = 0; i < graph.macros.size(); ++i)
            macroCosts_.push_back(itemsCost(graph.macros[i].body));
        fileCosts_.resize(graph.files.size());
        for (size_t f = graph.files.size(); f-- > 0;)
            fileCosts_[f] = linesCost(graph.files[f]);
    }

    Cost total() const { return fileCosts_[0]; }

    // The words of the whole input, in order (only for small totals).
    std::vector<std::string> words() const
    {
        std::vector<std::string> out;
        lineWords(graph_.files[0], out);
        return out;
    }

private:
    Cost itemsCost(const std::vector<Item>& items) const
    {
        Cost cost;
        for (const Item& item : items) {
            if (!item.isCall) {
                cost.words = add(cost.words, 1);
                continue;
            }
            const Cost& callee = macroCosts_[item.index];
            cost.calls = add(add(cost.calls, 1), callee.calls);
            cost.words = add(cost.words, callee.words);
        }
        return cost;
    }

    Cost linesCost(const std::vector<Line>& lines) const
    {
        Cost cost;
        for (const Line& line : lines) {
            Cost part;
            if (line.kind == Line::ITEMS) {
                part = itemsCost(line.items);
            } else if (line.kind == Line::INCLUDE) {
                part = fileCosts_[line.include];
                part.includes = add(part.includes, 1);
            } else {
                part = linesCost(line.firstOn ? line.first : line.second);
            }
            cost.words = add(cost.words, part.words);
            cost.calls = add(cost.calls, part.calls);
            cost.includes = add(cost.includes, part.includes);
        }
        return cost;
    }

    void itemWords(const std::vector<Item>& items, std::vector<std::string>& out) const
    {
        for (const Item& item : items) {
            if (item.isCall)
                itemWords(graph_.macros[item.index].body, out);
            else
                out.push_back("w" + std::to_string(item.index));
        }
    }

    void lineWords(const std::vector<Line>& lines, std::vector<std::string>& out) const
    {
        for (const Line& line : lines) {
            if (line.kind == Line::ITEMS)
                itemWords(line.items, out);
            else if (line.kind == Line::INCLUDE)
                lineWords(graph_.files[line.include], out);
            else
                lineWords(line.firstOn ? line.first : line.second, out);
        }
    }

    const Graph& graph_;
    std::vector<Cost> macroCosts_;
    std::vector<Cost> fileCosts_;
};

// The words of the output; the markers kept lines write around an include
// ("//include name(line):1") are not text of the input.
std::vector<std::string> splitWords(const std::string& text)
{
    std::vector<std::string> words;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.compare(0, 10, "//include ") == 0)
            continue;
        std::istringstream in(line);
        std::string word;
        while (in >> word)
            words.push_back(word);
    }
    return words;
}

} // namespace

RC_GTEST_PROP(PreprocessorGenerated, MacroAndIncludeGraphsMatchTheReferenceExpanderOrStopWithALine, ())
{
    const Graph graph = genGraph();
    static TempDir dir;
    size_t allBytes = 0;
    for (size_t f = 1; f < graph.files.size(); ++f) {
        std::string text;
        writeLines(graph, graph.files[f], text);
        dir.writeFile(fileName(int(f)), text);
        allBytes += text.size();
    }
    FileSystem::getInstance().removeAllLoaders();
    FileSystem::getInstance().addLoader(new NativeFileLoader(dir.path(), 10));

    const std::string text = inputText(graph);
    allBytes += text.size();
    const Reference reference(graph);
    const Cost cost = reference.total();

    std::string output;
    RecordingLogSink log;
    PreprocessorOptions options;
    options.fileName = "main.cg";
    options.inputText = text.data();
    options.inputLength = text.size();
    options.outputString = &output;
    options.lineKeeping = *rc::gen::arbitrary<bool>();
    Preprocessor preprocessor(options);
    const bool ok = preprocessor.run();
    FileSystem::getInstance().removeAllLoaders();

    RC_LOG() << text << "\nwords " << cost.words << " calls " << cost.calls << " includes " << cost.includes;
    // Within the budget, but for the one charge that crossed it.
    RC_ASSERT(preprocessor.getWorkDone() <= Preprocessor::workLimit(allBytes) + allBytes);

    const bool small = cost.words <= 2000 && cost.calls <= 10000 && cost.includes <= 200;
    const bool huge = cost.calls > Preprocessor::MAX_WORK_UNITS || cost.includes > Preprocessor::MAX_WORK_UNITS ||
                      cost.words > Preprocessor::MAX_OUTPUT_BYTES / 2;
    RC_CLASSIFY(small, "small");
    RC_CLASSIFY(huge, "huge");
    RC_CLASSIFY(!ok, "stopped");
    if (small)
        RC_ASSERT(ok);
    if (huge)
        RC_ASSERT(!ok);
    if (ok && cost.words <= 200000u) {
        RC_ASSERT(splitWords(output) == reference.words());
    } else if (ok) {
        RC_ASSERT(splitWords(output).size() == cost.words);
    } else {
        static const std::regex line(R"(\.cg\(\d+\) : error: )");
        RC_ASSERT(std::regex_search(log.text(), line));
    }
}
