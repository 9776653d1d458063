// The preprocessor's work budget: macros that write nothing, calls in off
// branches and files included again and again end promptly, with an error
// line naming the file and line where the work ran out, or with the right
// text when nothing of it can reach the output.
#include "render/Preprocessor.h"

#include "PreprocessorTestSupport.h"
#include "base/io/FileSystem.h"
#include "base/io/NativeFileLoader.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>

using pptest::runCompact;

namespace {

// M0(x) has an empty body and Mn(x) calls M(n-1) twice with an empty
// argument: Mn() costs 2^n calls and writes not a byte.
std::string silentChain(int levels)
{
    std::string text = "\n#define M0(x)\n";
    for (int i = 1; i <= levels; ++i)
        text += "#define M" + std::to_string(i) + "(x) M" + std::to_string(i - 1) + "()M" + std::to_string(i - 1) +
                "()\n";
    return text;
}

// D0 is "ab" and Dn is D(n-1) twice: Dn writes 2^n words.
std::string doublingChain(int levels)
{
    std::string text = "\n#define D0 ab\n";
    for (int i = 1; i <= levels; ++i)
        text += "#define D" + std::to_string(i) + " D" + std::to_string(i - 1) + " D" + std::to_string(i - 1) + "\n";
    return text;
}

const char kWorkLine[] = " : error: preprocessing takes more than ";

} // namespace

TEST(PreprocessorWorkBudgetTest, MacrosThatWriteNothingStopWithTheLineOfTheirCall)
{
    // Each case calls 40 levels on line 42 (the defines take lines 1 to 41).
    struct Case {
        const char* name;
        std::string call;
    };
    const Case cases[] = {
        {"a call in the text", "M40()\n"},
        {"a call in a condition", "#if M40() == 0\n#endif\n"},
        {"a call in an evaluated definition", "#defeval X M40()\n"},
        {"a call in an argument", "M1(M40())\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pptest::Result r = runCompact(silentChain(40) + c.call);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(std::string::npos, r.log.find(std::string("test.cg(42)") + kWorkLine)) << r.log.substr(0, 400);
        EXPECT_NE(std::string::npos, r.log.find(" units of work from ")) << r.log.substr(0, 400);
        EXPECT_NE(std::string::npos, r.output.rfind("Preprocession failed, check log"));
    }

    // A chain short enough for the budget runs to its end and writes nothing.
    pptest::Result fine = runCompact(silentChain(10) + "<M10()>\n");
    EXPECT_TRUE(fine.ok) << fine.log;
    EXPECT_EQ("<>\r\n", fine.output.substr(fine.output.find('<')));
}

TEST(PreprocessorWorkBudgetTest, TheWorkDoneStaysWithinTheBudget)
{
    const std::string text = silentChain(40) + "M40()\n";
    std::string output;
    PreprocessorOptions options;
    options.inputText = text.data();
    options.inputLength = text.size();
    options.outputString = &output;
    options.lineKeeping = false;
    Preprocessor preprocessor(options);
    EXPECT_FALSE(preprocessor.run());
    const uint64_t limit = Preprocessor::workLimit(text.size());
    EXPECT_GT(preprocessor.getWorkDone(), limit);
    // Only the charge that crossed the limit goes past it.
    EXPECT_LE(preprocessor.getWorkDone(), limit + text.size());
}

TEST(PreprocessorWorkBudgetTest, CallsInOffBranchesAreNotExpanded)
{
    // D40 alone would be 2^40 words; in a branch that is off it costs one
    // step, whatever the branch that is on holds.
    struct Case {
        const char* name;
        std::string text;
        bool lineKeeping;
        std::string expected;
    };
    const std::string chain = doublingChain(40);
    const Case cases[] = {
        {"#if 0", chain + "#if 0\nD40\n#endif\nafter\n", false, "after\r\n"},
        {"#else of a taken #if", chain + "#if 1\nD1\n#else\nD40 D40(D40)\n#endif\n", false, "ab ab\r\n\r\n"},
        {"#elif that is false", chain + "#if 0\n#elif 0\nD40\n#endif\nD0\n", false, "ab\r\n"},
        {"nested off levels", chain + "#if 0\n#if 1\nD40\n#endif\n#endif\nD0\n", false, "ab\r\n"},
        // Lines kept: an off call over two lines leaves both newlines, so
        // the seven input lines stay seven.
        {"line keeping", "\n#define D0 ab\n#define D1(x) D0 D0\n#if 0\nD1(1,\n2)\n#endif\nD0\n", true,
         "\r\n\r\n\r\n\r\n\r\n\r\nab\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pptest::Result r = pptest::run(c.text, [&](PreprocessorOptions& o) { o.lineKeeping = c.lineKeeping; });
        EXPECT_TRUE(r.ok) << r.log.substr(0, 400);
        // Without line keeping the lines the defines leave come first.
        const size_t start = c.lineKeeping ? 0 : r.output.find_first_not_of("\r\n");
        EXPECT_EQ(c.expected, start == std::string::npos ? r.output : r.output.substr(start));
    }
}

class PreprocessorIncludeBudgetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FileSystem::getInstance().removeAllLoaders();
        FileSystem::getInstance().addLoader(new NativeFileLoader(dir_.path(), 10));
    }
    void TearDown() override { FileSystem::getInstance().removeAllLoaders(); }

    // f0 to f(levels-1) each include the next file twice; the last holds last.
    void writeChain(int levels, const std::string& last)
    {
        for (int i = 0; i < levels; ++i) {
            const std::string next = "f" + std::to_string(i + 1) + ".cg";
            dir_.writeFile("shared/shader/f" + std::to_string(i) + ".cg",
                           "#include " + next + "\n#include " + next + "\n");
        }
        dir_.writeFile("shared/shader/f" + std::to_string(levels) + ".cg", last);
    }

    TempDir dir_;
};

TEST_F(PreprocessorIncludeBudgetTest, FilesIncludedAgainAndAgainStopWithAnError)
{
    // 2^40 inclusions of the last file: one that is empty costs work and
    // writes nothing; one that writes adds nothing to the input each time
    // it is read again.
    struct Case {
        const char* name;
        std::string last;
    };
    const Case cases[] = {
        {"an empty last file", ""},
        {"a last file that writes", "x\n"},
        {"a last file of a comment", "// nothing\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeChain(40, c.last);
        pptest::Result r = pptest::run("\n#include f0.cg\n", [](PreprocessorOptions& o) {
            o.fileName = "shared/shader/tempFile.cg";
            o.lineKeeping = false;
        });
        EXPECT_FALSE(r.ok);
        // The line names the file being read when the budget ran out.
        const bool work = r.log.find(kWorkLine) != std::string::npos;
        const bool output = r.log.find(" : error: expansion produces more than ") != std::string::npos;
        EXPECT_TRUE(work || output) << r.log.substr(0, 400);
        EXPECT_NE(std::string::npos, r.log.find(".cg(")) << r.log.substr(0, 400);
        EXPECT_LT(r.output.size(), Preprocessor::MAX_OUTPUT_BYTES);
    }

    // Six levels are 64 readings of the last file, each read in full.
    writeChain(6, "x\n");
    pptest::Result fine = pptest::run("\n#include f0.cg\n", [](PreprocessorOptions& o) {
        o.fileName = "shared/shader/tempFile.cg";
        o.lineKeeping = false;
    });
    EXPECT_TRUE(fine.ok) << fine.log;
    size_t count = 0;
    for (size_t at = fine.output.find('x'); at != std::string::npos; at = fine.output.find('x', at + 1))
        ++count;
    EXPECT_EQ(64u, count);
}

