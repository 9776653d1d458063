// The preprocessor's configurable syntax: comment kinds, character-set
// descriptions and the checks on comment definitions.
#include "render/Preprocessor.h"

#include "PreprocessorTestSupport.h"
#include "render/PreprocessorCharSet.h"

#include <gtest/gtest.h>

using pptest::run;

namespace {

// Feeds short texts to the preprocessor under a changed syntax, either one added comment
// definition or other marks for macro calls, and compares the output bytes, the result flag and
// the log. The added definition goes in through the options callback, with line keeping off so
// that a dropped comment leaves no newlines behind. The character-set tests run no text: they
// build sets from description strings and probe single characters.
pptest::Result runWithComment(const std::string& text, PreprocessorCommentSpec comment)
{
    return run(text, [&](PreprocessorOptions& o) {
        o.lineKeeping = false;
        o.comments.push_back(comment);
    });
}

struct KindCase {
    const char* kinds;
    std::string expected;
};

void PrintTo(const KindCase& c, std::ostream* os) { *os << c.kinds; }

class PreprocessorCommentKindTest : public ::testing::TestWithParam<KindCase> {};

TEST_P(PreprocessorCommentKindTest, CopiesAndExpandsAsTheKindSays)
{
    pptest::Result r = runWithComment("\n#define A X\n<[A]> A\n", {"<[", "]>", GetParam().kinds, 0, 0});
    EXPECT_TRUE(r.ok) << r.log;
    EXPECT_EQ(GetParam().expected, r.output);
}

// The input defines A as X and then holds <[A]> A. The rows show what the letters do: c drops the
// comment, q copies only what is inside and s keeps the marks too, while Q and S also expand the
// inner A to X.
INSTANTIATE_TEST_SUITE_P(Kinds, PreprocessorCommentKindTest,
                         ::testing::Values(KindCase{"ccc", "\r\n X\r\n"}, KindCase{"qqq", "\r\nA X\r\n"},
                                           KindCase{"sss", "\r\n<[A]> X\r\n"}, KindCase{"QQQ", "\r\nX X\r\n"},
                                           KindCase{"SSS", "\r\n<[X]> X\r\n"}, KindCase{"CCC", "\r\n X\r\n"},
                                           KindCase{"IIi", "\r\n<[X]> X\r\n"}));

TEST(PreprocessorSyntaxTest, ExpandedCommentRunsItsDirectives)
{
    // B is defined only inside the comment, so the 2 proves that directives there run although the
    // comment's text and newlines are dropped.
    pptest::Result r = runWithComment("\n<[\n#define B 2\n]>B\n", {"<[", "]>", "CCC", 0, 0});
    EXPECT_TRUE(r.ok) << r.log;
    EXPECT_EQ("2\r\n", r.output);
}

TEST(PreprocessorSyntaxTest, InvalidKindLetterIsLoggedAndDrops)
{
    pptest::Result r = runWithComment("\na<[x]>b\n", {"<[", "]>", "cxc", 0, 0});
    EXPECT_TRUE(r.ok);
    EXPECT_EQ("ab\r\n", r.output);
    EXPECT_EQ("error: invalid comment/string definition\n", r.log);
}

TEST(PreprocessorSyntaxTest, SameStartWithOtherEndIsAnError)
{
    pptest::Result same = runWithComment("\na\n", {"/*", "*/", "sss", 0, 0});
    EXPECT_TRUE(same.ok) << "the first form stays";
    pptest::Result other = runWithComment("\na\n", {"/*", "**/", "ccc", 0, 0});
    EXPECT_FALSE(other.ok);
    EXPECT_NE(std::string::npos, other.log.find("error: Comment/string already exists with a differen end"));
}

TEST(PreprocessorSyntaxTest, PatternCodesInAUserSyntax)
{
    // Calls written "@name" with arguments in brackets separated by blanks;
    // parameter references in the body are calls as well.
    pptest::Result r = run("\n#define F[a b] <@a|@b>\n@F[1   2] F(3,4)\n", [](PreprocessorOptions& o) {
        o.lineKeeping = false;
        o.userSyntax.callStart = "@";
        o.userSyntax.argStart = "[";
        // This code matches a run of blanks, so the three blanks in [1   2] separate two
        // arguments, not four.
        o.userSyntax.argSeparator = "\001";
        o.userSyntax.argEnd = "]";
        o.userSyntax.nestOpen = "[";
        o.userSyntax.nestClose = "]";
    });
    EXPECT_TRUE(r.ok) << r.log;
    EXPECT_EQ("\r\n<1|2> F(3,4)\r\n", r.output);
}

TEST(PreprocessorCharSetTest, DescriptionsBuildTheirSets)
{
    // The minus between a and c marks a range and is no member itself; code 7 adds the digits, and
    // the tab does not bring in the blank.
    PreprocessorCharSet set = PreprocessorCharSet::fromDescription("a-c_\007\t");
    for (unsigned char c : std::string("abc_0123456789"))
        EXPECT_TRUE(set.contains(c)) << c;
    for (unsigned char c : std::string("dA-\t "))
        EXPECT_EQ(c == '\t', set.contains(c)) << int(c);
    // A range that runs backwards is no range: its minus becomes a member and the letters between
    // stay out.
    PreprocessorCharSet reversed = PreprocessorCharSet::fromDescription("z-a");
    EXPECT_TRUE(reversed.contains('z'));
    EXPECT_TRUE(reversed.contains('-'));
    EXPECT_FALSE(reversed.contains('m'));
    EXPECT_TRUE(PreprocessorCharSet::operators().contains('%'));
    EXPECT_TRUE(PreprocessorCharSet::operators().contains('-'));
    EXPECT_FALSE(PreprocessorCharSet::operators().contains('('));
    EXPECT_TRUE(PreprocessorCharSet::brackets().contains('}'));
    EXPECT_TRUE(PreprocessorCharSet::identifiers().contains('Q'));
}

TEST(PreprocessorCharSetTest, ForbiddenCodesAreLoggedAndEndTheDescription)
{
    struct Case {
        const char* description;
        const char* message;
    };
    for (const Case& c : {Case{"a\002b", "Preprocessor:: Special sequence not allowed in charset definitions\n"},
                          Case{"a\205b", "Preprocessor:: Negated special sequences not allowed in charset definitions\n"},
                          Case{"a\016b", ""}}) {
        RecordingLogSink sink;
        PreprocessorCharSet set = PreprocessorCharSet::fromDescription(c.description);
        EXPECT_EQ(c.message, sink.text());
        EXPECT_TRUE(set.contains('a'));
        // An empty message doubles as the sign that reading goes on: only then does the b after
        // the code get into the set.
        EXPECT_EQ(c.message[0] == 0, set.contains('b')) << "codes 13 to 31 are skipped";
    }
}

} // namespace
