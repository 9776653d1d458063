// Golden outputs of the text preprocessor: text, comments, strings, macro
// calls, includes, output rules and its limits.
#include "render/Preprocessor.h"

#include "PreprocessorTestSupport.h"
#include "base/io/File.h"
#include "base/io/FileSystem.h"
#include "base/io/NativeFileLoader.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using pptest::run;
using pptest::runCompact;

namespace {

using pptest::Golden;

// Runs short sources through the preprocessor and checks output bytes, the result flag and the
// logged messages, from plain text and macro calls to include files and the limits on nesting and
// output. Tables of cases drive the golden, line-keeping and unclosed-conditional tests; the
// others build their input and options by hand. A source given as text loses its first character,
// which is only look-behind, so it starts with a newline that is neither written nor counted as a
// line. The include tests use the shared file system, set up on a temporary folder before each
// test and emptied afterwards.
class PreprocessorGoldenTest : public ::testing::TestWithParam<Golden> {};

TEST_P(PreprocessorGoldenTest, ProducesExactBytes)
{
    pptest::expectGolden(GetParam());
}

// A #define line leaves its own newline, which is why many expected texts open with a CRLF. In
// positionalArguments, #2-#1#0 called with (x,y) gives y-x#0: positions count from 1 and #0 is
// plain text. In unclosedCallIsCallWithoutArguments the list never closes, so F expands with an
// empty argument to <> and the rest is written as text. Row names become test names, so they must
// be unique and free of blanks.
INSTANTIATE_TEST_SUITE_P(
    Text, PreprocessorGoldenTest,
    ::testing::Values(
        Golden{"plain", "\nabc def\nxyz", "abc def\r\nxyz"},
        Golden{"firstCharacterIsLookBehind", "abc", "bc"},
        Golden{"carriageReturnsNeverReachOutput", "\na\r\nb\r\n", "a\r\nb\r\n"},
        Golden{"defineOnFirstLine", "\n#define A 1\nA\n", "\r\n1\r\n"},
        Golden{"defineAfterTextIsText", "\nx #define A 1\nA\n", "x #define A 1\r\nA\r\n"},
        Golden{"indentedDirective", "\n  #  define A 1\nA\n", "\r\n1\r\n"},
        Golden{"namedArguments", "\n#define F(a,b) [a|b]\nF(1, 2)\n", "\r\n[1| 2]\r\n"},
        Golden{"argumentsAreExpandedFirst", "\n#define ONE 1\n#define F(a) <a>\nF(ONE)\n", "\r\n\r\n<1>\r\n"},
        Golden{"nestedParenthesesInArgument", "\n#define F(a,b) a;b\nF((1,2),3)\n", "\r\n(1,2);3\r\n"},
        Golden{"positionalArguments", "\n#define G #2-#1#0\nG(x,y)\n", "\r\ny-x#0\r\n"},
        Golden{"missingPositionalArgumentIsEmpty", "\n#define G [#3]\nG(x)\n", "\r\n[]\r\n"},
        Golden{"blankBeforeParenthesisIsNoCall", "\n#define A X\nA (1)\n", "\r\nX (1)\r\n"},
        Golden{"argumentlessMacroKeepsItsList", "\n#define A X  \nA(1 ,B)\n", "\r\nX(1 ,B)\r\n"},
        Golden{"emptyParenthesesDefineHasNoParameters", "\n#define F() x\nF()\n", "\r\nx()\r\n"},
        Golden{"bodyKeepsTrailingBlanks", "\n#define A 1  \n[A]\n", "\r\n[1  ]\r\n"},
        Golden{"emptyBodyWritesNothing", "\n#define E\n[E][E(1,2)]\n", "\r\n[][]\r\n"},
        Golden{"quoteSuppressesExpansion", "\n#define A X\n\\A A \\( \\\\\n", "\r\nA X ( \\\r\n"},
        Golden{"trailingQuoteDropped", "\nab\\", "ab"},
        Golden{"blockComment", "\na/* x\ny */b\n", "ab\r\n"},
        Golden{"lineComment", "\na // c\nb", "a \r\nb"},
        Golden{"lineCommentAtEndOfInput", "\na //x", "a "},
        Golden{"backslashNewline", "\na\\\nb\n", "ab\r\n"},
        Golden{"commentInsideString", "\n\"a/*x*/b\" a/*x*/b\n", "\"a/*x*/b\" ab\r\n"},
        Golden{"noExpansionInStrings", "\n#define A X\n\"A\" 'A' A\n", "\r\n\"A\" 'A' X\r\n"},
        Golden{"characterLiteralEndsAtNewline", "\n'a\nb\n", "'a\r\nb\r\n"},
        Golden{"commentInArgument", "\n#define F(a) <a>\nF(1/*,*/)\n", "\r\n<1>\r\n"},
        Golden{"stringInArgument", "\n#define F(a) <a>\nF(\",\")\n", "\r\n<\",\">\r\n"},
        Golden{"unclosedCallIsCallWithoutArguments", "\n#define F(a) <a>\nF(1,", "\r\n<>(1,"},
        Golden{"pragmaLineExpanded", "\n#define R row_major\n#pragma pack_matrix(R)\n",
               "\r\n#pragma pack_matrix(row_major)\r\n"},
        Golden{"macroNamesAreWholeIdentifiers", "\n#define A X\nAB A_ A1 _A A\n", "\r\nAB A_ A1 _A X\r\n"},
        Golden{"bodyMacrosExpandAtUse", "\n#define A B\n#define B 1\nA\n#undef B\nA\n", "\r\n\r\n1\r\n\r\nB\r\n"},
        Golden{"redefinitionReplaces", "\n#define A 1\n#define A 2\nA\n", "\r\n\r\n2\r\n"},
        Golden{"bodyCommentsRemoved", "\n#define A 1/*x*/2 // y\nA\n", "\r\n12 \r\n"}),
    [](const ::testing::TestParamInfo<Golden>& info) { return std::string(info.param.name); });

struct LineKept {
    const char* name;
    std::string input;
    std::string expected;
};

void PrintTo(const LineKept& g, std::ostream* os) { *os << g.name; }

class PreprocessorLineKeepingTest : public ::testing::TestWithParam<LineKept> {};

TEST_P(PreprocessorLineKeepingTest, KeepsTheInputsLineCount)
{
    // No option is changed here. With line keeping on, a dropped stretch still gives its newlines,
    // so the lines after it keep their numbers.
    pptest::Result r = run(GetParam().input);
    EXPECT_TRUE(r.ok) << r.log;
    EXPECT_EQ(GetParam().expected, r.output);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, PreprocessorLineKeepingTest,
    ::testing::Values(
        LineKept{"offBranchLeavesNewlines", "\n#if 0\na\nb\n#endif\nc", "\r\n\r\n\r\n\r\nc"},
        LineKept{"blockCommentLeavesNewlines", "\na/*\n\n*/b", "a\r\n\r\nb"},
        LineKept{"continuedDefineLeavesItsLines", "\n#define A 1 \\\n 2\nA\n", "\r\n\r\n1  2\r\n"},
        LineKept{"defineInOffBranch", "\n#if 0\n#define A 1\n#endif\nA", "\r\n\r\n\r\nA"}),
    [](const ::testing::TestParamInfo<LineKept>& info) { return std::string(info.param.name); });

TEST(PreprocessorTest, LineFeedOutputWithoutCrlf)
{
    pptest::Result r = run("\na\nb\n", [](PreprocessorOptions& o) {
        o.crlfOutput = false;
        o.lineKeeping = false;
    });
    EXPECT_EQ("a\nb\n", r.output);
}

TEST(PreprocessorTest, KeepCommentsCopiesRemovedComments)
{
    pptest::Result r = run("\na/*x*/b//y\n", [](PreprocessorOptions& o) {
        o.keepComments = true;
        o.lineKeeping = false;
    });
    EXPECT_EQ("a/*x*/b//y\r\n", r.output);
}

TEST(PreprocessorTest, OutputSinkReceivesTheSameBytes)
{
    struct Sink : IPreprocessorOutputSink {
        std::string text;
        void write(const char* t, size_t n) override { text.append(t, n); }
    } sink;
    pptest::Result r = run("\n#define A 7\nx A\n", [&](PreprocessorOptions& o) { o.outputSink = &sink; });
    EXPECT_EQ(r.output, sink.text);
    EXPECT_EQ("\r\nx 7\r\n", sink.text);
}

TEST(PreprocessorTest, NoInputIsAnError)
{
    // The sink is not handed to the preprocessor: it catches messages while it exists, so it must
    // be created before the run.
    RecordingLogSink sink;
    std::string out;
    PreprocessorOptions options;
    options.outputString = &out;
    Preprocessor preprocessor(options);
    EXPECT_FALSE(preprocessor.run());
    EXPECT_TRUE(sink.contains("defaultFilename(1) : error: no input data set\n")) << sink.text();
}

TEST(PreprocessorTest, ErrorsNameFileAndLine)
{
    pptest::Result r = run("\na\nb\n#endif\n");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(std::string::npos, r.log.find("test.cg(3) : error: #endif without #if\n")) << r.log;
    EXPECT_NE(std::string::npos, r.output.find("Preprocession failed, check log"));
}

TEST(PreprocessorTest, UnterminatedBlockCommentFails)
{
    pptest::Result r = runCompact("\na /* open\n");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(std::string::npos, r.log.find("test.cg(1) : error: input ended while scanning a comment/string"));
}

TEST(PreprocessorTest, CharacterLiteralAtNewlineWarnsWhenWarningsAreOn)
{
    pptest::Result quiet = runCompact("\n'a\n");
    EXPECT_TRUE(quiet.ok);
    EXPECT_EQ("", quiet.log);
    pptest::Result loud = run("\n'a\n", [](PreprocessorOptions& o) { o.warnings = true; });
    EXPECT_TRUE(loud.ok);
    EXPECT_NE(std::string::npos, loud.log.find("test.cg(1) : warning: possible comment/string termination problem"));
}

std::string callWithArguments(int count)
{
    std::string text = "\n#define F(a) <a>\nF(";
    for (int i = 0; i < count; ++i)
        text += i ? ",x" : "x";
    return text + ")\n";
}

TEST(PreprocessorTest, HundredArgumentsWorkAndTheNextFails)
{
    // The limit counts the arguments written in the call, not the parameters declared. F declares
    // one, so the other 99 are dropped and the result is still <x>.
    pptest::Result hundred = runCompact(callWithArguments(100));
    EXPECT_TRUE(hundred.ok) << hundred.log;
    EXPECT_EQ("\r\n<x>\r\n", hundred.output);
    pptest::Result more = runCompact(callWithArguments(101));
    EXPECT_FALSE(more.ok);
    EXPECT_NE(std::string::npos, more.log.find("error: too many macro parameters"));
}

TEST(PreprocessorTest, SelfCallingMacrosStopWithAnError)
{
    // The cycles are a plain macro, one with a parameter and a pair calling each other. A standard
    // C preprocessor would leave the repeated name as text; this one expands until the nesting
    // limit ends the run.
    for (const char* text : {"\n#define A A\nA\n", "\n#define A(x) A(x)\nA(1)\n", "\n#define A B\n#define B A\nA\n"}) {
        pptest::Result r = runCompact(text);
        EXPECT_FALSE(r.ok) << text;
        EXPECT_NE(std::string::npos, r.log.find(") : error: macro expansion nested too deeply: ")) << r.log;
    }
}

TEST(PreprocessorTest, DeepButFiniteNestingWorks)
{
    std::string text = "\n#define M0 x\n";
    // Each macro calls the one below, so M59 goes through 60 bodies before it ends at x. A nesting
    // limit lowered under that makes this test fail.
    for (int i = 1; i < 60; ++i)
        text += "#define M" + std::to_string(i) + " M" + std::to_string(i - 1) + "\n";
    text += "M59\n";
    pptest::Result r = runCompact(text);
    EXPECT_TRUE(r.ok) << r.log;
    EXPECT_NE(std::string::npos, r.output.find("x\r\n"));
}

namespace {

// Macros that each stand for the one before twice, D0 standing for "ab":
// Dn is 2^n copies of "ab ".
std::string doublingMacros(int levels)
{
    std::string text = "\n#define D0 ab\n";
    for (int i = 1; i <= levels; ++i)
        text += "#define D" + std::to_string(i) + " D" + std::to_string(i - 1) + " D" + std::to_string(i - 1) + "\n";
    return text;
}

} // namespace

TEST(PreprocessorTest, DoublingMacrosStopAtTheBoundForWhatTheInputRead)
{
    // 22 levels are 4 million copies of "ab ", from some 500 bytes: the run
    // stops once it has produced the allowance and 16 bytes a byte read,
    // not after the work of 4 MiB.
    const std::string text = doublingMacros(22) + "D22\n";
    pptest::Result r = runCompact(text);
    EXPECT_FALSE(r.ok);
    const size_t limit = Preprocessor::outputLimit(text.size());
    // Full expansion would be 3 * 4194304, about 12.6 million bytes, so a limit under 64 KiB shows
    // that the small input's own bound is what stops this run.
    EXPECT_LT(limit, 64u * 1024);
    EXPECT_NE(std::string::npos, r.log.find(") : error: expansion produces more than " + std::to_string(limit) +
                                            " bytes from " + std::to_string(text.size()) + " bytes of input"))
        << r.log;
    // (Each nesting level it stops adds the failure text.)
    EXPECT_LE(r.output.size(), limit + 32 * 1024);
    EXPECT_NE(std::string::npos, r.output.rfind("Preprocession failed, check log"));

    // Within the bound the same macros expand in full.
    pptest::Result fine = runCompact(doublingMacros(10) + "D10\n");
    EXPECT_TRUE(fine.ok) << fine.log;
    // D10 is 1024 times ab with 1023 blanks between, 3071 bytes, and the line's CRLF makes 3073.
    // Starting at the first ab skips the newlines that the #define lines leave.
    EXPECT_EQ(1024u * 3 - 1 + 2, fine.output.size() - fine.output.find("ab"));
}

TEST(PreprocessorTest, TheOutputBoundGrowsWithTheInputUpToItsCap)
{
    // A long source produces about as much as it reads, far past the
    // allowance; macros in it expand as anywhere.
    std::string longText = "\n#define N 7\n";
    // A line of 23 bytes comes out as 24, since N and 7 are equally long and the newline becomes
    // CRLF; 600 KiB in therefore gives more than 500 KiB out.
    while (longText.size() < 600 * 1024)
        longText += "float value = N * 2.0;\n";
    pptest::Result plain = runCompact(longText);
    EXPECT_TRUE(plain.ok) << plain.log.substr(0, 500);
    EXPECT_GT(plain.output.size(), 500u * 1024);
    EXPECT_NE(std::string::npos, plain.output.find("float value = 7 * 2.0;"));

    // With that much input the doubling macros go on to the cap itself.
    pptest::Result doubled = runCompact(longText + doublingMacros(22) + "D22\n");
    EXPECT_FALSE(doubled.ok);
    EXPECT_NE(std::string::npos, doubled.log.find(") : error: expansion produces more than " +
                                                  std::to_string(Preprocessor::MAX_OUTPUT_BYTES) + " bytes"))
        << doubled.log.substr(0, 500);
    // When the cap and not the input's size sets the limit, the message ends after the number of
    // bytes, so the part about the input must be missing.
    EXPECT_EQ(std::string::npos, doubled.log.find("bytes of input")) << doubled.log.substr(0, 500);

    EXPECT_EQ(Preprocessor::MAX_OUTPUT_BYTES, Preprocessor::outputLimit(Preprocessor::MAX_OUTPUT_BYTES));
    // Plain arithmetic would wrap here: 16 times the largest size_t plus the allowance comes to 16
    // less than the allowance, far below the cap. The limit has to stop at the cap instead.
    EXPECT_EQ(Preprocessor::MAX_OUTPUT_BYTES, Preprocessor::outputLimit(~size_t(0)));
    EXPECT_EQ(Preprocessor::OUTPUT_ALLOWANCE_BYTES, Preprocessor::outputLimit(0));
}

TEST(PreprocessorTest, FormatMessageHoldsLongNames)
{
    std::string name(5000, 'n');
    std::string message = Preprocessor::formatMessage("Could find include file: %s", name.c_str());
    EXPECT_EQ("Could find include file: " + name, message);
}

// ---------------------------------------------------------------------------
// Include files

class PreprocessorIncludeTest : public ::testing::Test {
protected:
    // The file system is shared by the whole test program, so loaders left from elsewhere go
    // first; otherwise an include could be found outside this test's folder. The new loader reads
    // from dir_, which exists once the fixture is constructed.
    void SetUp() override
    {
        FileSystem::getInstance().removeAllLoaders();
        FileSystem::getInstance().addLoader(new NativeFileLoader(dir_.path(), 10));
    }
    // Runs before dir_ is destroyed, so that no loader for the folder outlives it.
    void TearDown() override { FileSystem::getInstance().removeAllLoaders(); }

    // The file name is only a label, as no such file is written: its folder, shared/shader, is
    // where the lookup of include names starts.
    pptest::Result runAs(const std::string& text, bool lineKeeping)
    {
        return run(text, [&](PreprocessorOptions& o) {
            o.fileName = "shared/shader/tempFile.cg";
            o.lineKeeping = lineKeeping;
        });
    }

    TempDir dir_;
};

TEST_F(PreprocessorIncludeTest, PlainNameOpensBesideTheInput)
{
    dir_.writeFile("shared/shader/inc.cg", "#define FROM_INC 5\r\nint a;\r\n");
    pptest::Result r = runAs("\n#include \"inc.cg\"\nFROM_INC\n", false);
    EXPECT_TRUE(r.ok) << r.log;
    // The first three CRLFs come from the #define line, from int a; and from the #include line
    // itself. The 5 shows that a macro defined in the included file stays known to the input.
    EXPECT_EQ("\r\nint a;\r\n\r\n5\r\n", r.output);
}

TEST_F(PreprocessorIncludeTest, IncludedFilesCountAsInputForTheOutputBound)
{
    // A short source that includes a long one produces what the long one
    // holds, far past what the short source alone would allow.
    std::string body;
    // The input itself is under 30 bytes, and in the doubling test some 500 bytes allow less than
    // 64 KiB, so 200 KiB can pass only if the included file's bytes are counted.
    while (body.size() < 200 * 1024)
        body += "float4 c = tex2D(s, uv);\n";
    dir_.writeFile("shared/shader/long.cg", body);
    pptest::Result r = runAs("\n#include \"long.cg\"\nend\n", false);
    EXPECT_TRUE(r.ok) << r.log.substr(0, 500);
    EXPECT_GT(r.output.size(), 200u * 1024);
}

TEST_F(PreprocessorIncludeTest, LineKeepingWritesMarkers)
{
    dir_.writeFile("shared/shader/inc.cg", "x\n");
    pptest::Result r = runAs("\na\n#include <inc.cg>\nb\n", true);
    EXPECT_TRUE(r.ok) << r.log;
    // The first marker has the name as the directive writes it, the second the input's name and
    // the line of the #include. Markers end in a bare line feed; the CRLF after the second is the
    // #include line's own.
    EXPECT_EQ("a\r\n//include inc.cg(1):1\nx\r\n//include shared/shader/tempFile.cg(2):2\n\r\nb\r\n", r.output);
}

TEST_F(PreprocessorIncludeTest, MissingFileReportsTheNameAsWritten)
{
    pptest::Result r = runAs("\n\n\n#include nope.cg\n", false);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(std::string::npos,
              r.log.find("shared/shader/tempFile.cg(3) : error: Could find include file: nope.cg\n")) << r.log;
}

TEST_F(PreprocessorIncludeTest, ErrorsInsideIncludedFileNameItAndItsLine)
{
    dir_.writeFile("shared/shader/bad.cg", "a\r\nb\r\n#endif\r\n");
    pptest::Result r = runAs("\n#include bad.cg\n", false);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(std::string::npos, r.log.find("bad.cg(3) : error: #endif without #if\n")) << r.log;
}

TEST_F(PreprocessorIncludeTest, NestedIncludeStartsFromTheIncludingFilesFolder)
{
    dir_.writeFile("shared/shader/lib/outer.cg", "#include inner.cg\n");
    // inner.cg exists only in lib, so it is found only if the search starts from the folder of
    // outer.cg, not from that of the input.
    dir_.writeFile("shared/shader/lib/inner.cg", "inner\n");
    pptest::Result r = runAs("\n#include lib/outer.cg\n", false);
    EXPECT_TRUE(r.ok) << r.log;
    EXPECT_EQ("inner\r\n\r\n\r\n", r.output);
}

TEST_F(PreprocessorIncludeTest, SelfIncludeStopsWithAnError)
{
    dir_.writeFile("shared/shader/self.cg", "x\n#include self.cg\n");
    pptest::Result r = runAs("\n#include self.cg\n", false);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(std::string::npos, r.log.find("error: include files nested too deeply: self.cg")) << r.log;
}

TEST_F(PreprocessorIncludeTest, AbsoluteNameIsUsedAsIs)
{
    dir_.writeFile("abs.cg", "abs\n");
    pptest::Result r = runAs("\n#include " + dir_.file("abs.cg") + "\n", false);
    EXPECT_TRUE(r.ok) << r.log;
    EXPECT_EQ("abs\r\n\r\n", r.output);
}

TEST_F(PreprocessorIncludeTest, ReadsAnInputFile)
{
    // Input from a file needs no leading newline: the #define on its first line takes effect.
    dir_.writeFile("in.cg", "#define A 3\r\nA\r\n");
    File* file = FileSystem::getInstance().open("in.cg", File::MODE_READ);
    ASSERT_NE(nullptr, file);
    std::string out;
    PreprocessorOptions options;
    options.inputFile = file;
    options.outputString = &out;
    options.lineKeeping = false;
    Preprocessor preprocessor(options);
    EXPECT_TRUE(preprocessor.run());
    // The caller still owns the file after the run. The preprocessor object is alive at this
    // point, so its destructor must not touch the file.
    delete file;
    EXPECT_EQ("\r\n3\r\n", out);
}

} // namespace

// The shader builder's check that every conditional is closed: an open one
// is an error at the line of its directive, whatever follows it; without
// the check the run goes on as before.
struct UnclosedCase {
    const char* name;
    std::string input;
    bool refuse;
    bool ok;
    std::string log;
};

void PrintTo(const UnclosedCase& c, std::ostream* os) { *os << c.name; }

class PreprocessorUnclosedTest : public ::testing::TestWithParam<UnclosedCase> {};

TEST_P(PreprocessorUnclosedTest, NamesTheLineThatOpenedIt)
{
    const UnclosedCase& c = GetParam();
    pptest::Result r = pptest::run(c.input, [&](PreprocessorOptions& o) {
        o.lineKeeping = false;
        o.refuseUnclosedConditionals = c.refuse;
    });
    EXPECT_EQ(c.ok, r.ok) << r.log;
    EXPECT_EQ(c.log, r.log);
}

INSTANTIATE_TEST_SUITE_P(
    Conditionals, PreprocessorUnclosedTest,
    ::testing::Values(
        UnclosedCase{"an #if left open", "\nint a;\n#if 1\nint b;\nint c;\n", true, false,
                     "test.cg(2) : error: '#if' at line 2 is never closed\n"},
        UnclosedCase{"an #ifdef left open around a closed #if", "\nx\ny\n#ifdef A\n#if 0\nz\n#endif\n", true, false,
                     "test.cg(3) : error: '#ifdef' at line 3 is never closed\n"},
        UnclosedCase{"two levels left open", "\n#ifndef B\n#else\n#if 2\n", true, false,
                     "test.cg(1) : error: '#ifndef' at line 1 is never closed\n"
                     "test.cg(3) : error: '#if' at line 3 is never closed\n"},
        UnclosedCase{"every level closed", "\n#if 1\n#ifdef A\n#endif\n#endif\nint a;\n", true, true, ""},
        UnclosedCase{"an open #if without the check", "\n#if 1\nint a;\n", false, true, ""}));

// A message name and a first line: the messages name the file and lines
// the caller shows the text in; includes still resolve from the file name.
TEST(PreprocessorMessageName, NamesTheCallersFileAndLines)
{
    pptest::Result r = pptest::run("\nint a;\n#endif\n", [](PreprocessorOptions& o) {
        o.messageName = "materials/rock.xml: report.txt";
        o.firstLine = 3;
    });
    EXPECT_FALSE(r.ok);
    EXPECT_EQ("materials/rock.xml: report.txt(4) : error: #endif without #if\n", r.log);
}
