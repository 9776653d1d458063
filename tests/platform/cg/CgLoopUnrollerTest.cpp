// Loops that leave early, unrolled and run on the device: the values read
// after the loop (its counter above all) against the same loop run here by
// hand, for every way of leaving a bounded loop that Cg programs use.
#include "CgValueProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using CgValueProbe::Value;

struct LoopCase {
    const char* label;
    // Helpers the body calls, then the body of a function of the uniform
    // `u` that returns a float4.
    const char* helpers;
    const char* body;
    std::function<Value(const float* u)> truth;
    double tolerance;
};

void PrintTo(const LoopCase& c, std::ostream* os)
{
    *os << c.label;
}

// u.x starts the sum, u.y is added each time round; the loop leaves once
// the sum passes 1. The four settings leave at once, on the third, the
// second and the fourth time round.
const std::vector<std::array<float, 4>> kSettings = {
    {2, 0.5f, 0, 0}, {0, 0.6f, 0, 0}, {0.5f, 0.6f, 0, 0}, {0, 0.4f, 0, 0}};

// The counted march by hand: the counter starts at `first`, steps by `step`
// while below `bound`; the march leaves when the sum passes 1.
Value march(const float* u, float first, float step, float bound)
{
    float x = u[0];
    float i = first;
    for (; i < bound; i += step) {
        if (x > 1)
            break;
        x += u[1];
    }
    return {i, x, 0, 1};
}

double sinc(double t)
{
    return std::fabs(t) < 0.0001 ? 1.0 : std::sin(t) / t;
}

const LoopCase kCases[] = {
    {"ForIntCounter", "",
        "float x = u.x; int i;\n"
        "for (i = 0; i < 6; i++) { if (x > 1) break; x += u.y; }\n"
        "return float4(i, x, 0, 1);\n",
        [](const float* u) { return march(u, 0, 1, 6); }, 1e-5},
    {"ForFloatCounter", "",
        "float x = u.x; float f;\n"
        "for (f = 0; f < 3; f += 0.5) { if (x > 1) break; x += u.y; }\n"
        "return float4(f, x, 0, 1);\n",
        [](const float* u) { return march(u, 0, 0.5f, 3); }, 1e-5},
    {"ForStepOfTwo", "",
        "float x = u.x; int i;\n"
        "for (i = 1; i < 13; i += 2) { if (x > 1) break; x += u.y; }\n"
        "return float4(i, x, 0, 1);\n",
        [](const float* u) { return march(u, 1, 2, 13); }, 1e-5},
    {"WhileWithCounterBound", "",
        "float x = u.x; int i = 0;\n"
        "while (i < 6) { if (x > 1) break; x += u.y; i++; }\n"
        "return float4(i, x, 0, 1);\n",
        [](const float* u) { return march(u, 0, 1, 6); }, 1e-5},
    {"DoWithCounterBound", "",
        "float x = u.x; int i = 0;\n"
        "do { if (x > 1) break; x += u.y; i++; } while (i < 6);\n"
        "return float4(i, x, 0, 1);\n",
        [](const float* u) { return march(u, 0, 1, 6); }, 1e-5},
    {"EndlessForWithCounterBreak", "",
        "float x = u.x; int i = 0;\n"
        "for (;;) { if (i >= 6) break; if (x > 1) break; x += u.y; i++; }\n"
        "return float4(i, x, 0, 1);\n",
        [](const float* u) { return march(u, 0, 1, 6); }, 1e-5},
    {"ForWithCounterAndDataTest", "",
        "float x = u.x; int i;\n"
        "for (i = 0; i < 6 && x <= 1; i++) x += u.y;\n"
        "return float4(i, x, 0, 1);\n",
        [](const float* u) { return march(u, 0, 1, 6); }, 1e-5},
    // The sum is taken before the test, the counter stepped after it.
    {"WhileWithCounterSteppedAfterTheBreak", "",
        "float4 s = 0; int i = 0;\n"
        "while (i < 8) { s += u.yyyy; if (s.x > 2.0) break; i++; }\n"
        "return float4(s.x, i, 0, 1);\n",
        [](const float* u) {
            float s = 0;
            int i = 0;
            while (i < 8) {
                s += u[1];
                if (s > 2.0f)
                    break;
                i++;
            }
            return Value{s, static_cast<float>(i), 0, 1};
        },
        1e-5},
    {"ReturnInsideLoop", "",
        "float x = u.x;\n"
        "for (int i = 0; i < 6; i++) { if (x > 1) return float4(i, x, 1, 1); x += u.y; }\n"
        "return float4(-1, x, 0, 1);\n",
        [](const float* u) {
            Value v = march(u, 0, 1, 6);
            return v[0] < 6 ? Value{v[0], v[1], 1, 1} : Value{-1, v[1], 0, 1};
        },
        1e-5},
    // A windowed-sinc filter: a constant loop over a helper that returns
    // early where its quotient would be 0 / 0.
    {"ConstantLoopOverHelperThatReturnsEarly",
        "float sinc(float t) { if (abs(t) < 0.0001) return 1; return sin(t) / t; }\n",
        "float s = 0;\n"
        "for (int k = -3; k <= 3; k++) s += sinc(k * u.y) * (0.5 + 0.5 * cos(k * 0.785398));\n"
        "return float4(s, 0, 0, 1);\n",
        [](const float* u) {
            double s = 0;
            for (int k = -3; k <= 3; ++k)
                s += sinc(k * static_cast<double>(u[1])) * (0.5 + 0.5 * std::cos(k * 0.785398));
            return Value{static_cast<float>(s), 0, 0, 1};
        },
        2e-3},
};

class CgLoopUnrollerTest : public ::testing::TestWithParam<LoopCase> {
public:
    static void SetUpTestSuite() { CgValueProbe::open(); }
    static void TearDownTestSuite() { CgValueProbe::close(); }

protected:
    void check(bool vertex)
    {
        const LoopCase& c = GetParam();
        std::string source = std::string("uniform float4 u;\n") + c.helpers;
        if (vertex)
            source += std::string("float4 shape()\n{\n") + c.body
                + "}\nvoid main_vp(float4 p : POSITION, out float4 o : POSITION, out float4 v : TEXCOORD0)\n"
                  "{\n    o = p;\n    v = shape();\n}\n";
        else
            source += std::string("float4 main_fp() : COLOR\n{\n") + c.body + "}\n";
        CgContext context;
        CgProgram* program = context.createProgram(
            source.c_str(), vertex ? CG_PROFILE_ARBVP1 : CG_PROFILE_ARBFP1, vertex ? "main_vp" : "main_fp", nullptr);
        ASSERT_NE(program, nullptr) << source << context.getLastListing();
        for (const auto& u : kSettings) {
            const Value got = CgValueProbe::runArb(*program, {{"u", u}});
            const Value want = c.truth(u.data());
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(got[k], want[k], c.tolerance)
                    << "component " << k << " for u = (" << u[0] << ", " << u[1] << ")\n" << source;
        }
    }
};

TEST_P(CgLoopUnrollerTest, FragmentProgramReadsTheValuesTheLoopLeftWith)
{
    check(false);
}

TEST_P(CgLoopUnrollerTest, VertexProgramReadsTheValuesTheLoopLeftWith)
{
    check(true);
}

INSTANTIATE_TEST_SUITE_P(EarlyExits, CgLoopUnrollerTest, ::testing::ValuesIn(kCases),
    [](const ::testing::TestParamInfo<LoopCase>& info) { return std::string(info.param.label); });

} // namespace
