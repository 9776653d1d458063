// Oracle: the same loop nest run in C++ as the test draws it. Random nests of
// one to three counted loops (for and while forms, steps up and down, trip
// counts 0 to 3, counters read in the body), in the entry or in a helper
// that returns from the innermost body when a uniform passes a value of the
// counters, go through the whole layer to ARB programs, which run on the
// device in the fragment and the vertex profile and must write the sum the
// nest adds up. Every term is a small integer, so the sums are exact.
//
// CI draws a fixed seed and count (tests/support/GeneratedTestSeed.h); a
// longer run by hand:
//   RC_PARAMS="max_success=2000" ./build/tests/platform/cg/platform_cg_tests --gtest_filter='CgLoopNestGenerated*'
#include "CgValueProbe.h"
#include "support/gen/CgGen.h"

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <array>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Loop {
    int start = 0;
    int count = 0; // iterations
    int step = 1;  // -2, -1, 1 or 2
    bool whileForm = false;
};

struct Nest {
    std::vector<Loop> loops; // outermost first
    std::array<int, 3> weights = {{1, 1, 1}};
    bool inHelper = false;
    bool returnsEarly = false; // in the helper: leaves when x < the counters' value
    float x = 0;               // a.x, a multiple of 0.5 that no counter value equals
    std::array<double, 4> expected = {{0, 0, 0, 0}};

    std::string counter(size_t k) const { return "c" + std::to_string(k); }

    std::string source(bool vertex) const
    {
        std::ostringstream s;
        const std::string sig = inHelper ? "float4 nest(float x)\n{\n" : "";
        std::ostringstream body;
        body << "    float4 acc = 0;\n";
        std::string indent = "    ";
        for (size_t k = 0; k < loops.size(); ++k) {
            const Loop& l = loops[k];
            const int bound = l.start + l.count * l.step;
            const std::string test = counter(k) + (l.step > 0 ? " < " : " > ") + std::to_string(bound);
            const std::string step = counter(k) + " += " + std::to_string(l.step);
            if (l.whileForm) {
                body << indent << "int " << counter(k) << " = " << l.start << ";\n"
                     << indent << "while (" << test << ") {\n";
            } else {
                body << indent << "for (int " << counter(k) << " = " << l.start << "; " << test << "; " << step
                     << ") {\n";
            }
            indent += "    ";
        }
        std::string value = "0";
        for (size_t k = 0; k < loops.size(); ++k)
            value += " + " + counter(k) + " * " + std::to_string(weights[k]);
        if (returnsEarly)
            body << indent << "if (x < " << value << ")\n" << indent << "    return acc + float4(0, 0, 0, 100);\n";
        body << indent << "acc += float4(";
        for (size_t k = 0; k < 3; ++k)
            body << (k < loops.size() ? counter(k) : std::string("0")) << ", ";
        body << "1);\n";
        for (size_t k = loops.size(); k-- > 0;) {
            indent.resize(indent.size() - 4);
            if (loops[k].whileForm)
                body << indent << "    " << counter(k) << " += " << loops[k].step << ";\n";
            body << indent << "}\n";
        }
        if (inHelper) {
            s << sig << body.str() << "    return acc;\n}\n";
            if (vertex)
                s << "void main_vp(float4 p : POSITION, uniform float4 a, out float4 o : POSITION,"
                     " out float4 t : TEXCOORD0)\n{\n    o = p;\n    t = nest(a.x);\n}\n";
            else
                s << "float4 main_fp(uniform float4 a) : COLOR\n{\n    return nest(a.x);\n}\n";
        } else if (vertex) {
            s << "void main_vp(float4 p : POSITION, uniform float4 a, out float4 o : POSITION,"
                 " out float4 t : TEXCOORD0)\n{\n    o = p;\n" << body.str() << "    t = acc + a * 0;\n}\n";
        } else {
            s << "float4 main_fp(uniform float4 a) : COLOR\n{\n" << body.str() << "    return acc + a * 0;\n}\n";
        }
        return s.str();
    }
};

// The nest run as written: the sum, or what the early return gives.
std::array<double, 4> run(const Nest& nest)
{
    std::array<double, 4> acc = {{0, 0, 0, 0}};
    std::array<int, 3> c = {{0, 0, 0}};
    bool left = false;
    std::array<double, 4> result = {{0, 0, 0, 0}};
    // Depth-first over the levels, in the order the loops run.
    auto level = [&](auto&& self, size_t k) -> void {
        if (left)
            return;
        if (k == nest.loops.size()) {
            int value = 0;
            for (size_t m = 0; m < nest.loops.size(); ++m)
                value += c[m] * nest.weights[m];
            if (nest.returnsEarly && nest.x < value) {
                result = acc;
                result[3] += 100;
                left = true;
                return;
            }
            for (size_t m = 0; m < 3; ++m)
                acc[m] += m < nest.loops.size() ? c[m] : 0;
            acc[3] += 1;
            return;
        }
        const Loop& l = nest.loops[k];
        for (int i = 0; i < l.count && !left; ++i) {
            c[k] = l.start + i * l.step;
            self(self, k + 1);
        }
    };
    level(level, 0);
    return left ? result : acc;
}

rc::Gen<Nest> nests()
{
    return rc::gen::exec([]() {
        Nest nest;
        const int depth = CgGen::pick(1, 4);
        for (int k = 0; k < depth; ++k) {
            Loop l;
            l.start = CgGen::pick(-2, 3);
            l.count = CgGen::pick(0, 4);
            static const int steps[] = {-2, -1, 1, 2};
            l.step = steps[CgGen::pick(0, 4)];
            l.whileForm = CgGen::pick(0, 2) == 1;
            nest.loops.push_back(l);
        }
        for (int k = 0; k < 3; ++k)
            nest.weights[k] = CgGen::pick(1, 4);
        nest.inHelper = CgGen::pick(0, 2) == 1;
        nest.returnsEarly = nest.inHelper && CgGen::pick(0, 3) != 0;
        nest.x = CgGen::pick(-12, 13) + 0.5f;
        nest.expected = run(nest);
        return nest;
    });
}

void ensureOpen()
{
    static bool opened = false;
    if (!opened) {
        CgValueProbe::open();
        opened = true;
    }
}

std::string difference(const Nest& nest, bool vertex)
{
    const std::string source = nest.source(vertex);
    CgContext context;
    CgProgram* program = context.createProgram(
        source.c_str(), vertex ? CG_PROFILE_ARBVP1 : CG_PROFILE_ARBFP1, vertex ? "main_vp" : "main_fp", nullptr);
    if (!program)
        return "refused:\n" + context.getLastListing() + source;
    const CgValueProbe::Value got = CgValueProbe::runArb(*program, {{"a", {{nest.x, 0, 0, 0}}}});
    std::ostringstream out;
    for (int k = 0; k < 4; ++k)
        if (!(std::fabs(got[k] - nest.expected[k]) <= 1e-4))
            out << "component " << k << ": got " << got[k] << ", want " << nest.expected[k] << "\n";
    if (!out.str().empty())
        out << "a.x = " << nest.x << "\n" << source << "\n" << program->getProgramString();
    return out.str();
}

RC_GTEST_PROP(CgLoopNestGenerated, FragmentProgramAddsUpWhatTheNestRuns, ())
{
    ensureOpen();
    const Nest nest = *nests();
    const std::string found = difference(nest, false);
    if (!found.empty())
        RC_FAIL(found);
}

RC_GTEST_PROP(CgLoopNestGenerated, VertexProgramAddsUpWhatTheNestRuns, ())
{
    ensureOpen();
    const Nest nest = *nests();
    const std::string found = difference(nest, true);
    if (!found.empty())
        RC_FAIL(found);
}

} // namespace
