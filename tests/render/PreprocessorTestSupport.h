// Runs the text preprocessor over a string and keeps its output and log.
#pragma once

#include "render/Preprocessor.h"
#include "support/RecordingLogSink.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

namespace pptest {

struct Result {
    bool ok = false;
    std::string output;
    std::string log;
};

// text is handed over as it is: its first character is the look-behind one.
inline Result run(const std::string& text, const std::function<void(PreprocessorOptions&)>& tweak = {})
{
    RecordingLogSink sink;
    Result result;
    PreprocessorOptions options;
    options.fileName = "test.cg";
    options.inputText = text.data();
    options.inputLength = text.size();
    options.outputString = &result.output;
    if (tweak)
        tweak(options);
    {
        Preprocessor preprocessor(options);
        result.ok = preprocessor.run();
    }
    result.log = sink.text();
    return result;
}

// The shader builder's settings: no line keeping.
inline Result runCompact(const std::string& text)
{
    return run(text, [](PreprocessorOptions& o) { o.lineKeeping = false; });
}

// One golden case: the input, compact, gives exactly these bytes.
struct Golden {
    const char* name;
    std::string input;
    std::string expected;
};

inline void PrintTo(const Golden& g, std::ostream* os) { *os << g.name; }

inline void expectGolden(const Golden& golden)
{
    Result r = runCompact(golden.input);
    EXPECT_TRUE(r.ok) << r.log;
    EXPECT_EQ(golden.expected, r.output) << r.log;
}

} // namespace pptest
