// Directive lines of the text preprocessor: conditionals, definitions,
// evaluation and their error messages.
#include "render/Preprocessor.h"

#include "PreprocessorTestSupport.h"

#include <gtest/gtest.h>

using pptest::run;
using pptest::runCompact;

namespace {

using pptest::Golden;

// The two counter rows rest on #defeval and #eval inside a macro body. In the texcoord row the
// counter starts at 1: the first use writes 1 and then stores 1 + 2 = 3, the second writes 3 and
// stores 3 + 1 = 4, and the last reads 4. The blank before "]" or ";" is what stays behind where
// the increment was expanded.
class PreprocessorDirectiveGoldenTest : public ::testing::TestWithParam<Golden> {};

TEST_P(PreprocessorDirectiveGoldenTest, ProducesExactBytes)
{
    pptest::expectGolden(GetParam());
}

// The leading newline of an input gives no output. A directive leaves its newline if the text
// after it is active, so a branch that is switched off leaves none. In ifdefNotTaken the #ifdef
// and y vanish, #else leaves "\r\n", n follows with its own, and #endif leaves the last. #else
// merely toggles, which is why a second one brings the text back. #define keeps its body
// unexpanded until use, while #defeval expands it at once: after #undef A the first yields A, the
// second 1.
INSTANTIATE_TEST_SUITE_P(
    Directives, PreprocessorDirectiveGoldenTest,
    ::testing::Values(
        Golden{"ifdefTaken", "\n#define A\n#ifdef A\ny\n#else\nn\n#endif\n", "\r\n\r\ny\r\n\r\n"},
        Golden{"ifdefNotTaken", "\n#ifdef A\ny\n#else\nn\n#endif\n", "\r\nn\r\n\r\n"},
        Golden{"ifndef", "\n#ifndef A\ny\n#endif\n", "\r\ny\r\n\r\n"},
        Golden{"elifTaken", "\n#if 0\na\n#elif 1\nb\n#else\nc\n#endif\n", "\r\nb\r\n\r\n"},
        Golden{"elseAfterTakenElifStaysOffAndSecondElseTogglesBack",
               "\n#if 0\na\n#elif 1\nb\n#else\nc\n#else\nd\n#endif\n", "\r\nb\r\n\r\nd\r\n\r\n"},
        Golden{"elifAfterTakenIfIsOff", "\n#if 1\na\n#elif 1\nb\n#else\nc\n#endif\n", "\r\na\r\n\r\n"},
        Golden{"nestedInOffBranchStaysOff", "\n#if 0\n#if 1\na\n#else\nb\n#endif\n#endif\nc\n", "\r\nc\r\n"},
        Golden{"negativeIsFalse", "\n#if -1\na\n#endif\n#if 2\nb\n#endif\n", "\r\n\r\nb\r\n\r\n"},
        Golden{"definedAndNotDefined", "\n#if defined(A)\na\n#endif\n#if !defined(A)\nb\n#endif\n",
               "\r\n\r\nb\r\n\r\n"},
        Golden{"definedSeesMacros", "\n#define A 0\n#if defined( A ) && A == 0\ny\n#endif\n", "\r\n\r\ny\r\n\r\n"},
        Golden{"nameThatIsNoMacroComparesAsText", "\n#if B == 1\na\n#else\nb\n#endif\n", "\r\nb\r\n\r\n"},
        Golden{"textComparison", "\n#define M fog\n#if M == fog\na\n#endif\n", "\r\n\r\na\r\n\r\n"},
        Golden{"conditionMacrosExpand", "\n#define N 3\n#if N * 2 == 6\na\n#endif\n", "\r\n\r\na\r\n\r\n"},
        Golden{"multiLineCondition", "\n#if (1 &&\n 1)\na\n#endif\n", "\r\na\r\n\r\n"},
        Golden{"continuedCondition", "\n#if 1 && \\\n 0\na\n#endif\n", "\r\n"},
        Golden{"commentAfterCondition", "\n#if 1 // why\na\n#endif /* done */\n", "\r\na\r\n\r\n"},
        Golden{"elseAtLevelZeroChangesNothing", "\n#else\na\n", "\r\na\r\n"},
        Golden{"eval", "\n#eval 2*3\n#eval 0-5\n", "6\r\n-5\r\n"},
        Golden{"evalInOffBranchWritesNothing", "\n#if 0\n#eval 7\n#endif\n", "\r\n"},
        Golden{"defevalCounter", "\n#define N 0\n#defeval N #eval N+1\n#defeval N #eval N+1\nN\n",
               "\r\n\r\n\r\n2\r\n"},
        Golden{"defevalExpandsAtDefinition", "\n#define A 1\n#defeval B A\n#undef A\nB\n", "\r\n\r\n\r\n1\r\n"},
        Golden{"defineExpandsAtUse", "\n#define A 1\n#define B A\n#undef A\nB\n", "\r\n\r\n\r\nA\r\n"},
        Golden{"undef", "\n#define A 1\n#undef A\nA\n", "\r\n\r\nA\r\n"},
        Golden{"undefOfUnknownIsFine", "\n#undef Q\nQ\n", "\r\nQ\r\n"},
        Golden{"defineInOffBranchDefinesNothing", "\n#if 0\n#define A 1\n#endif\nA\n", "\r\nA\r\n"},
        Golden{"unknownDirectiveIsText", "\n#line 5\n#version 1\n", "#line 5\r\n#version 1\r\n"},
        Golden{"textureUnitCounter",
               "\n#define curUnit 0\n#define IncrementCurUnit #defeval curUnit #eval curUnit+1\n"
               "#define TEXUNITN_(number) TEXUNIT#1\n#define TEXUNITN TEXUNITN_(curUnit) IncrementCurUnit\n"
               "a : TEXUNITN; b : TEXUNITN;\n",
               "\r\n\r\n\r\n\r\na : TEXUNIT0 ; b : TEXUNIT1 ;\r\n"},
        Golden{"texcoordCounterWithStep",
               "\n#define NUM_TEXCOORDS 1\n"
               "#define INCREMENT_NUM_TEXCOORDS(step) #defeval NUM_TEXCOORDS #eval NUM_TEXCOORDS+step\n"
               "#define NEXT_I_TEXCOORD(step) NUM_TEXCOORDS INCREMENT_NUM_TEXCOORDS(step)\n"
               "[NEXT_I_TEXCOORD(2)][NEXT_I_TEXCOORD(1)][NUM_TEXCOORDS]\n",
               "\r\n\r\n\r\n[1 ][3 ][4]\r\n"}),
    [](const ::testing::TestParamInfo<Golden>& info) { return std::string(info.param.name); });

struct Failure {
    const char* name;
    std::string input;
    // The bare message text; the test adds the ") : error: " before it and the newline after it.
    const char* message;
};

// GoogleTest finds this by argument lookup and prints the row's name in place of the raw bytes of
// the struct.
void PrintTo(const Failure& f, std::ostream* os) { *os << f.name; }

class PreprocessorDirectiveErrorTest : public ::testing::TestWithParam<Failure> {};

TEST_P(PreprocessorDirectiveErrorTest, FailsWithTheMessage)
{
    pptest::Result r = runCompact(GetParam().input);
    EXPECT_FALSE(r.ok);
    // The prefix and the newline pin the message at both ends, so "unfinished macro" does not
    // match a log that says "unfinished macro argument". File and line are left open.
    EXPECT_NE(std::string::npos, r.log.find(std::string(") : error: ") + GetParam().message + "\n")) << r.log;
}

// The messages are compared letter by letter, so a change to their wording or spelling in the
// preprocessor has to be made here too. Close neighbours show where the checks differ: an empty or
// lone quote after #include counts as a missing filename, whereas a lone "<" is taken as a name
// and fails at the file lookup. An open parenthesis gives one message as the first argument of #if
// and another after a complete one.
INSTANTIATE_TEST_SUITE_P(
    Errors, PreprocessorDirectiveErrorTest,
    ::testing::Values(
        Failure{"definedWithoutParentheses", "\n#if defined A\n#endif\n", "failed to compute arithmetic evalulation"},
        Failure{"endifWithoutIf", "\n#endif\n", "#endif without #if"},
        Failure{"elifWithoutIf", "\n#elif 1\n", "#elif without #if"},
        Failure{"missingArgument", "\n#ifdef\n#endif\n", "missing argument in meta macro"},
        Failure{"defineWithoutName", "\n#define\n", "#define requires an identifier"},
        Failure{"defineWithoutNameBeforeList", "\n#define (a) x\n", "#define requires an identifier"},
        Failure{"defevalWithoutNameBeforeList", "\n#defeval (a) x\n", "#defeval requires an identifier"},
        Failure{"badParameter", "\n#define F(a,+) x\n", "#define with named args needs identifiers as arg names"},
        Failure{"badDefevalParameter", "\n#defeval F(a b) x\n",
                "#defeval with named args needs identifiers as arg names"},
        Failure{"bodyRightAfterList", "\n#define F(a)x\n",
                "#define/#defeval requires an identifier or a single macro call"},
        Failure{"undefOfOperator", "\n#undef +\n", "#undef requires an identififier"},
        Failure{"ifdefOfExpression", "\n#ifdef a+b\n#endif\n", "#ifdef requires an identififier"},
        Failure{"ifndefOfNumber", "\n#ifndef (A)\n#endif\n", "#ifndef requires an identififier"},
        Failure{"emptyInclude", "\n#include \"\"\n", "missing filename in #include"},
        Failure{"loneQuoteInclude", "\n#include \"\n", "missing filename in #include"},
        Failure{"loneAngleIsAName", "\n#include <\n", "Could find include file: <"},
        Failure{"unfinishedArgument", "\n#if (1\n", "unfinished macro argument"},
        Failure{"unfinishedSecondArgument", "\n#if 1 (2\n", "unfinished macro"},
        Failure{"badExpression", "\n#if 1 +\n#endif\n", "failed to compute arithmetic evalulation"},
        Failure{"evalOfText", "\n#eval x\n", "failed to compute arithmetic evalulation"}),
    [](const ::testing::TestParamInfo<Failure>& info) { return std::string(info.param.name); });

// Each #if has its #endif, so depth is the one thing that can make this text fail.
std::string nestedIfs(int count)
{
    std::string text = "\n";
    for (int i = 0; i < count; ++i)
        text += "#if 1\n";
    text += "in\n";
    for (int i = 0; i < count; ++i)
        text += "#endif\n";
    return text;
}

TEST(PreprocessorDirectiveTest, FortyNineNestedIfsWorkTheFiftiethFails)
{
    pptest::Result ok = runCompact(nestedIfs(49));
    EXPECT_TRUE(ok.ok) << ok.log;
    EXPECT_NE(std::string::npos, ok.output.find("in\r\n"));
    pptest::Result tooDeep = runCompact(nestedIfs(50));
    EXPECT_FALSE(tooDeep.ok);
    EXPECT_NE(std::string::npos, tooDeep.log.find("test.cg(50) : error: too many nested #ifs\n")) << tooDeep.log;
}

TEST(PreprocessorDirectiveTest, DivisionByZeroTurnsTheBranchOffWithOneWarning)
{
    pptest::Result r = runCompact("\n#if 1/0\na\n#else\nb\n#endif\n");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ("\r\nb\r\n\r\n", r.output);
    // The whole log is compared, which proves that the warning appears once and carries no file or
    // line. The division yields 0, so the condition is false and the run still succeeds.
    EXPECT_EQ("Warning: dividing by zero in string arithmetic evaluation\n", r.log);
}

TEST(PreprocessorDirectiveTest, WarningsOnlyWhenSwitchedOn)
{
    // The first #ifndef is taken because A has no definition, and the #undef stands outside the
    // conditionals. Each extra word is thus met by an active directive.
    const std::string text = "\n#define defined 1\n#ifndef A B\n#endif x\n#if 1\n#else y\n#endif\n#undef Q R\n";
    pptest::Result quiet = runCompact(text);
    EXPECT_TRUE(quiet.ok);
    EXPECT_EQ("", quiet.log);
    pptest::Result loud = run(text, [](PreprocessorOptions& o) {
        o.lineKeeping = false;
        o.warnings = true;
    });
    EXPECT_TRUE(loud.ok);
    for (const char* w : {"test.cg(2) : warning: extra argument to #ifndef ignored\n",
                          "test.cg(3) : warning: extra argument to #endif ignored\n",
                          "test.cg(5) : warning: extra argument to #else ignored\n",
                          "test.cg(4) : warning: macro defined() already defined\n",
                          "test.cg(7) : warning: extra argument to #undef ignored\n"})
        EXPECT_NE(std::string::npos, loud.log.find(w)) << w << "\n" << loud.log;
}

TEST(PreprocessorDirectiveTest, DigitsMakeAnIdentifier)
{
    // Identifiers run over letters, digits and "_", so a number can be a name.
    pptest::Result r = runCompact("\n#define 1 one\n1 12\n");
    EXPECT_TRUE(r.ok) << r.log;
    // A macro replaces whole identifiers only, so the 1 inside 12 stays as it is.
    EXPECT_EQ("\r\none 12\r\n", r.output);
}

TEST(PreprocessorDirectiveTest, OffBranchIfdefWarnsNothing)
{
    // Both extra words stand in the branch that A switches off. The inner pair must still be
    // counted there: if its #endif closed the outer #ifdef, the last #endif would fail for want of
    // an #if.
    pptest::Result r = run("\n#ifdef A\n#ifdef B C\n#endif x\n#endif\n", [](PreprocessorOptions& o) { o.warnings = true; });
    EXPECT_TRUE(r.ok);
    EXPECT_EQ("", r.log);
}

TEST(PreprocessorDirectiveTest, DefineKeepsLineCountWithLineKeeping)
{
    // Each line of the input is one line of the output.
    pptest::Result r = run("\n#define A(x) x \\\n + 1\n#undef B\nA(2)\n");
    EXPECT_TRUE(r.ok) << r.log;
    EXPECT_EQ("\r\n\r\n\r\n2  + 1\r\n", r.output);
}

TEST(PreprocessorDirectiveTest, NewlineKeptByDirectivesWhenKeepNewlineIsOff)
{
    // The line's newline is consumed with the directive; line keeping writes
    // one in its place.
    pptest::Result r = run("\n#ifdef A\nx\n#endif\ny\n", [](PreprocessorOptions& o) { o.keepNewlineAfterEnd = false; });
    EXPECT_TRUE(r.ok) << r.log;
    EXPECT_EQ("\r\n\r\n\r\ny\r\n", r.output);
}

} // namespace
