// The search for the statement a compiler fault comes from, over a stand-in
// compiler that faults on every piece holding a marked construct, if the
// piece is a whole program (its blocks and conditionals closed).
#include "platform/cg/CgFaultLocator.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Braces and preprocessor conditionals that close as they open.
bool isWhole(const std::string& text)
{
    // Both counts must end at zero and must not dip below it on the way, so "} {" is refused
    // although its braces balance. Braces in comments count too, as the text is read raw.
    int braces = 0;
    int conditionals = 0;
    size_t lineStart = 0;
    // The index runs one past the last character so that a last line without a line break is still
    // checked as a line.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\n') {
            const std::string line = text.substr(lineStart, i - lineStart);
            // Three characters are enough to match "#ifdef" and "#ifndef" as well. A directive has
            // to start its line; an indented one is not counted.
            if (line.compare(0, 3, "#if") == 0)
                ++conditionals;
            else if (line.compare(0, 6, "#endif") == 0 && --conditionals < 0)
                return false;
            lineStart = i + 1;
            continue;
        }
        if (text[i] == '{')
            ++braces;
        else if (text[i] == '}' && --braces < 0)
            return false;
    }
    return braces == 0 && conditionals == 0;
}

// One row of the table; the what text goes into the trace, so a failing row can be told from the
// others in the loop.
struct LocateCase {
    const char* what;
    const char* source;
    const char* expected; // empty: the fault is the whole program's
};

const LocateCase CASES[] = {
    {"a statement of the entry",
     "float4 main_fp(float2 uv : TEXCOORD0) : COLOR\n{\n    float4 a = uv.xyxy;\n    a.x = FAULT(a);\n"
     "    return a;\n}\n",
     "(4) : error: the compiler faults on this statement: a.x = FAULT(a);\n"},
    {"a helper's statement, the entry after it",
     "float helper(float x)\n{\n    float y = x * 2;\n    if (y > 1) {\n        y = FAULT y;\n    }\n"
     "    return y;\n}\nfloat4 main_fp(float2 uv : TEXCOORD0) : COLOR\n{\n    return helper(uv.x);\n}\n",
     "(5) : error: the compiler faults on this statement: y = FAULT y;\n"},
    {"a function's head",
     "float4 main_fp(float2 uv : FAULT) : COLOR\n{\n    return uv.xyxy;\n}\n",
     "(1) : error: the compiler faults on this statement: float4 main_fp(float2 uv : FAULT) : COLOR {\n"},
    {"a global between functions",
     "float f(float x) { return x; }\nuniform float4 k[2 FAULT];\nstruct S { float4 v; };\n"
     "float4 main_fp(float2 uv : TEXCOORD0) : COLOR\n{\n    S s;\n    s.v = k[0];\n    return s.v;\n}\n",
     "(2) : error: the compiler faults on this statement: uniform float4 k[2 FAULT];\n"},
    {"inside a conditional inside a function inside a conditional",
     "#define A\n#ifdef A\nfloat4 main_fp(float2 uv : TEXCOORD0) : COLOR\n{\n    float4 a = uv.xyxy;\n#if 1\n"
     "    a = a * 2;\n    a = FAULT;\n    a = a + 1;\n#endif\n    return a;\n}\n#endif\n",
     "(8) : error: the compiler faults on this statement: a = FAULT;\n"},
    {"a statement over lines, after a line directive and comments",
     "#line 70\n// a = FAULT in a comment is no statement\nfloat4 main_fp(float2 uv : TEXCOORD0) : COLOR\n{\n"
     "    /* neither */ float4 a =\n        uv.x > 0.5 ? uv.xyxy\n                   : FAULT uv.yxyx;\n    return a;\n}\n",
     "(73) : error: the compiler faults on this statement: float4 a = uv.x > 0.5 ? uv.xyxy : FAULT uv.yxyx;\n"},
    {"a loop's parts are one statement",
     "float4 main_fp(float2 uv : TEXCOORD0) : COLOR\n{\n    float4 a = 0;\n"
     "    for (int i = 0; i < FAULT; i++)\n        a += uv.xyxy;\n    return a;\n}\n",
     "(4) : error: the compiler faults on this statement: for (int i = 0; i < FAULT; i++) a += uv.xyxy;\n"},
    {"no piece faults", "float4 main_fp(float2 uv : TEXCOORD0) : COLOR\n{\n    return uv.xyxy;\n}\n", ""},
};

} // namespace

TEST(CgFaultLocatorTest, NamesTheFirstStatementWhosePieceFaults)
{
    for (const LocateCase& c : CASES) {
        SCOPED_TRACE(c.what);
        const std::string source = c.source;
        // The fault: the marker outside comments, in a whole piece.
        auto faults = [](const std::string& piece) {
            std::string code = piece;
            // Each pass removes one comment up to its line break, which stays, so the loop ends.
            // For a comment on a last line without a break, the huge count makes erase cut to the
            // end of the text. Block comments stay in.
            for (size_t at; (at = code.find("//")) != std::string::npos;)
                code.erase(at, code.find('\n', at) - at);
            // A piece that is not whole counts as clean even with the marker in it, so badly cut
            // pieces would hide the fault from the search.
            return isWhole(piece) && code.find("FAULT") != std::string::npos ? CgFaultLocator::PROBE_FAULTS
                                                                              : CgFaultLocator::PROBE_CLEAN;
        };
        const CgFaultLocator locator(source);
        EXPECT_EQ(c.expected, locator.locate(faults));
        // Every cut has to give a whole piece, also one that falls inside a nested block or
        // conditional, and not just the cuts the search happened to probe.
        for (size_t i = 0; i < locator.getCutCount(); ++i)
            EXPECT_TRUE(isWhole(locator.piece(i))) << locator.piece(i);
    }
}

// A stand-in for a front end that dies on a construct only when it reads a
// call of the function holding it: the piece faults when a helper's body
// holds the marker and a later body calls that helper.
CgFaultLocator::ProbeResult faultsWhenCalled(const std::string& piece)
{
    if (!isWhole(piece))
        return CgFaultLocator::PROBE_CLEAN;
    // Each marker is tried in turn, since the first may sit in a function that nothing later
    // calls.
    for (size_t marker = piece.find("FAULT"); marker != std::string::npos; marker = piece.find("FAULT", marker + 1)) {
        // The function around the marker, and whether a call of it follows.
        const size_t previous = piece.rfind("\n}", marker);
        // A function is taken to end at a brace in the first column, so the indented braces of
        // inner blocks do not split it. The sources below have to keep that layout.
        const size_t head = previous == std::string::npos ? 0 : previous + 2;
        const size_t open = piece.find('(', head);
        // The name lies between the last blank before the parenthesis and the parenthesis itself:
        // "float inner(float x)" gives the call text "inner(".
        const size_t nameBegin = piece.rfind(' ', open) + 1;
        const std::string call = piece.substr(nameBegin, open - nameBegin) + "(";
        // The search for a call starts at the end of the marked function, so its own head does not
        // count as a call.
        const size_t close = piece.find("\n}", marker);
        if (close != std::string::npos && piece.find(call, close) != std::string::npos)
            return CgFaultLocator::PROBE_FAULTS;
    }
    return CgFaultLocator::PROBE_CLEAN;
}

TEST(CgFaultLocatorTest, AFaultInACalleeNamesTheCalleesStatementInCallOrder)
{
    struct Case {
        const char* what;
        const char* source;
        const char* expected;
    };
    const Case cases[] = {
        {"a helper the entry calls",
            "float4 helper(float4 r)\n{\n    float4 s = r * 2;\n    s.x = FAULT(s);\n    return s;\n}\n"
            "float4 main_fp(float4 c : COLOR0) : COLOR\n{\n    float4 r = c;\n    return helper(r);\n}\n",
            "(4) : error: the compiler faults on this statement: s.x = FAULT(s);\n"},
        {"a helper's helper, through the first of two calls",
            "float inner(float x)\n{\n    float y = x;\n    y = FAULT y;\n    return y;\n}\n"
            "float plain(float x)\n{\n    return x;\n}\n"
            "float outer(float x)\n{\n    float z = x + 1;\n    z = inner(z);\n    return z;\n}\n"
            "float4 main_fp(float4 c : COLOR0) : COLOR\n{\n    return plain(c.x) * outer(c.y);\n}\n",
            "(4) : error: the compiler faults on this statement: y = FAULT y;\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string source = c.source;
        const CgFaultLocator locator(source);
        EXPECT_EQ(c.expected, locator.locate(faultsWhenCalled));
    }
}

TEST(CgFaultLocatorTest, AFewCompilesFindOneStatementOfMany)
{
    std::string source = "float4 main_fp(float2 uv : TEXCOORD0) : COLOR\n{\n    float a = uv.x;\n";
    // Three lines come before the loop, so statement i stands on line i + 4, and 613 gives the 617
    // expected below.
    for (int i = 0; i < 1000; ++i)
        source += i == 613 ? "    a = FAULT;\n" : "    a = a * 1.01;\n";
    source += "    return a;\n}\n";
    int probes = 0;
    const CgFaultLocator locator(source);
    // The count is captured by reference, so it adds up here even if the callable gets copied.
    const std::string found = locator.locate([&](const std::string& piece) {
        ++probes;
        return piece.find("FAULT") != std::string::npos ? CgFaultLocator::PROBE_FAULTS : CgFaultLocator::PROBE_CLEAN;
    });
    EXPECT_EQ("(617) : error: the compiler faults on this statement: a = FAULT;\n", found);
    // Ten halvings tell 1,024 places apart, which covers the thousand statements and the few lines
    // around them; the limit leaves one probe to spare. A scan statement by statement would need
    // hundreds.
    EXPECT_LE(probes, 11) << "a binary search over about 1,000 statements";
}

TEST(CgFaultLocatorTest, AProbeThatGivesUpNamesNothing)
{
    const std::string source = CASES[0].source;
    int probes = 0;
    const CgFaultLocator locator(source);
    const std::string found = locator.locate([&](const std::string&) {
        // The first probe answers clean and the second gives up, so the search is stopped midway,
        // with one real answer already in hand. That answer must not be turned into a statement.
        return ++probes < 2 ? CgFaultLocator::PROBE_CLEAN : CgFaultLocator::PROBE_GAVE_UP;
    });
    EXPECT_EQ("", found);
    // A search that went on after giving up would raise the count to 3 or more.
    EXPECT_EQ(2, probes) << "no compile after it gave up";
}
