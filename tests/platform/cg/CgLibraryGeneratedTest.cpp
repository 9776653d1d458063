// Oracles: closed forms, and the glslang reference. Every case calls an
// eighth of the rows of the library table that lower (every eighth row,
// from a drawn one), each once, with arguments drawn for it
// (CgLibraryCallProgram: argument k from the uniform pk), in a fragment or
// a vertex program drawn for it, and compares the four values the program
// writes:
// - lookups with textures of their sampler's target whose texels are known,
//   against the texel OpenGL's rules pick (CgLibraryTextures); the compare
//   (shadow-map) forms with a depth texture in compare mode (1 where the
//   compare value is at most the stored depth) or a colour texture (its
//   texel: the texture decides), the sampler2DShadow ones with a depth
//   texture;
// - the forms the preamble or the pre-pass lowers (fmod, ldexp, modf,
//   frexp, lit, mul, all and any of one bool) against their closed forms
//   in double;
// - the forms the front end has against the same front-end module turned
//   into GLSL by SPIRV-Cross and run by the driver.
//
// CI draws a fixed seed and count (tests/support/GeneratedTestSeed.h). A
// longer run with fresh seeds, by hand:
//   RC_PARAMS="max_success=500" ./build/tests/platform/cg/platform_cg_tests --gtest_filter='CgLibraryGenerated*'
// (add "seed=N" to repeat a run; RapidCheck prints the seed it drew).
#include "CgLibraryCallProgram.h"
#include "CgLibraryTextures.h"
#include "CgValueProbe.h"

#include "platform/cg/CgContext.h"
#include "platform/cg/CgLibrary.h"

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <sstream>
#include <string>

namespace {

using CgLibraryTextures::Target;
using CgLibraryTextures::Texel;
using CgValueProbe::Value;
using Vec4 = std::array<double, 4>;

bool lowers(const CgLibraryRow& row)
{
    return row.lowering == CgLowering::FrontEnd || row.lowering == CgLowering::Preamble
        || row.lowering == CgLowering::Prepass;
}

bool isLookup(const CgLibraryRow& row)
{
    return !row.parameters.empty() && row.parameters[0].compare(0, 7, "sampler") == 0;
}

// One compiled form: the ARB program and, for the front end's own forms,
// the GLSL reference, both kept for every case.
struct Compiled {
    std::unique_ptr<CgContext> context;
    CgProgram* program = nullptr;
    GLuint arb = 0;
    GLuint glsl = 0;
    CgLibraryCallProgram::Program call;
};

class Runner {
public:
    static Runner& get()
    {
        static Runner runner;
        return runner;
    }

    Compiled& compiled(size_t row, bool vertex)
    {
        auto found = compiled_.find({row, vertex});
        if (found != compiled_.end())
            return found->second;
        Compiled& c = compiled_[{row, vertex}];
        const CgLibraryRow& r = CgLibrary::rows()[row];
        c.call = CgLibraryCallProgram::make(r, vertex);
        c.context.reset(new CgContext);
        c.program = c.context->createProgram(
            c.call.source.c_str(), vertex ? CG_PROFILE_ARBVP1 : CG_PROFILE_ARBFP1, c.call.entry.c_str(), nullptr);
        if (!c.program)
            return c;
        c.arb = CgValueProbe::loadArb(vertex ? GL_VERTEX_PROGRAM_ARB : GL_FRAGMENT_PROGRAM_ARB,
            c.program->getProgramString());
        if (r.lowering == CgLowering::FrontEnd && !isLookup(r)) {
            const std::string passVertex = "#version 130\nin vec4 a_POSITION;\nvoid main() { gl_Position = a_POSITION; }\n";
            const std::string passFragment =
                "#version 130\nin vec4 v_TEXCOORD0;\nout vec4 colour;\nvoid main() { colour = v_TEXCOORD0; }\n";
            const GLuint vs = CgValueProbe::compileGlsl(
                GL_VERTEX_SHADER, vertex ? CgValueProbe::toGlsl(*c.program, true) : passVertex);
            const GLuint fs = CgValueProbe::compileGlsl(
                GL_FRAGMENT_SHADER, vertex ? passFragment : CgValueProbe::toGlsl(*c.program, false));
            c.glsl = CgValueProbe::linkGlsl(vs, fs, {{"a_POSITION", 0}});
            glDeleteShader(vs);
            glDeleteShader(fs);
        }
        return c;
    }

    GLuint texture(Target target, bool depth)
    {
        const int key = static_cast<int>(target) * 2 + (depth ? 1 : 0);
        auto found = textures_.find(key);
        if (found != textures_.end())
            return found->second;
        return textures_[key] = CgLibraryTextures::make(target, depth, 0);
    }

    Value runArb(const Compiled& c, bool vertex, const CgValueProbe::Uniforms& uniforms)
    {
        const GLenum target = vertex ? GL_VERTEX_PROGRAM_ARB : GL_FRAGMENT_PROGRAM_ARB;
        CgValueProbe::gl().bindProgram(target, c.arb);
        for (int i = 0; i < c.program->getLeafParameterCount(); ++i) {
            const CgParameter& p = c.program->getLeafParameter(i);
            const auto it = uniforms.find(p.name);
            if (p.resource == CG_RESOURCE_LOCAL && it != uniforms.end())
                CgValueProbe::gl().programLocalParameter4fv(target, p.resourceIndex, it->second.data());
        }
        if (vertex) {
            if (!copy_)
                copy_ = CgValueProbe::loadArb(
                    GL_FRAGMENT_PROGRAM_ARB, "!!ARBfp1.0\nMOV result.color, fragment.texcoord[0];\nEND\n");
            CgValueProbe::gl().bindProgram(GL_FRAGMENT_PROGRAM_ARB, copy_);
            glEnable(GL_VERTEX_PROGRAM_ARB);
        }
        glEnable(GL_FRAGMENT_PROGRAM_ARB);
        CgValueProbe::drawQuad(false);
        glDisable(GL_VERTEX_PROGRAM_ARB);
        glDisable(GL_FRAGMENT_PROGRAM_ARB);
        return CgValueProbe::readBack();
    }

    Value runGlsl(const Compiled& c, const CgValueProbe::Uniforms& uniforms)
    {
        glUseProgram(c.glsl);
        for (const auto& u : uniforms) {
            const GLint location = glGetUniformLocation(c.glsl, ("G." + u.first).c_str());
            if (location >= 0)
                glUniform4fv(location, 1, u.second.data());
        }
        CgValueProbe::drawQuad(true);
        glUseProgram(0);
        return CgValueProbe::readBack();
    }

private:
    std::map<std::pair<size_t, bool>, Compiled> compiled_;
    std::map<int, GLuint> textures_;
    GLuint copy_ = 0;
};

// ---- Drawing values.

// An integer in [lo, hi), each equally likely whatever the size: every
// case draws the whole range (RapidCheck's inRange narrows with the size).
int pick(int lo, int hi)
{
    return *rc::gen::resize(rc::kNominalSize, rc::gen::inRange(lo, hi));
}

// Multiples of 1/16 moved by 1/64: never an integer or a half, so floor,
// round and kin sit away from their steps.
double draw(double lo, double hi)
{
    const int steps = static_cast<int>(std::floor((hi - lo) * 16));
    return lo + pick(0, std::max(1, steps)) / 16.0 + 1.0 / 64;
}

Vec4 drawVector(double lo, double hi)
{
    return {draw(lo, hi), draw(lo, hi), draw(lo, hi), draw(lo, hi)};
}

// The range of argument k of a function of the table.
void domain(const std::string& name, size_t k, double* lo, double* hi)
{
    *lo = -2;
    *hi = 2;
    if (name == "acos" || name == "asin") {
        *lo = -0.95, *hi = 0.9;
    } else if (name == "log" || name == "log2" || name == "log10" || name == "sqrt" || name == "rsqrt"
        || (name == "pow" && k == 0)) {
        *lo = 0.1, *hi = 4;
    } else if (name == "exp" || name == "exp2") {
        *lo = -3, *hi = 3;
    } else if (name == "tan") {
        *lo = -1.2, *hi = 1.1;
    } else if (name == "floor" || name == "ceil" || name == "frac" || name == "trunc" || name == "round"
        || name == "sign" || name == "abs") {
        *lo = -4, *hi = 4;
    } else if (name == "clamp" && k > 0) {
        *lo = k == 1 ? -2 : 0.1, *hi = k == 1 ? -0.1 : 2; // the low bound below the high one
    } else if (name == "smoothstep" && k < 2) {
        *lo = k == 0 ? -2 : 0.5, *hi = k == 0 ? -0.5 : 2; // edge0 below edge1
    } else if (name == "refract" && k == 2) {
        *lo = 0.5, *hi = 1.5;
    } else if (name == "lit" && k == 2) {
        *lo = 0.5, *hi = 8;
    }
}

struct Drawn {
    CgValueProbe::Uniforms uniforms;
    std::map<std::string, Vec4> exact; // the same values in double
    Vec4 expected = {0, 0, 0, 0};
    bool closedForm = false; // false: the GLSL reference judges
    std::string what;        // the texture and coordinates, for the report
};

void put(Drawn& d, const std::string& name, const Vec4& v)
{
    d.exact[name] = v;
    d.uniforms[name] = {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]),
        static_cast<float>(v[3])};
}

// The value the program writes when its call gives `components` (result,
// then out arguments), cut to four.
Vec4 written(const std::vector<double>& components)
{
    Vec4 out = {0, 0, 0, 0};
    for (size_t i = 0; i < components.size() && i < 4; ++i)
        out[i] = components[i];
    return out;
}

// "f3tex2D" is tex2D cut to three components.
std::string baseLookup(const std::string& name, int* kept)
{
    *kept = 4;
    if (name.size() > 2 && (name[0] == 'f' || name[0] == 'h' || name[0] == 'x') && name[1] >= '1' && name[1] <= '4'
        && name.compare(2, 3, "tex") == 0) {
        *kept = name[1] - '0';
        return name.substr(2);
    }
    return name;
}

Target targetOf(const std::string& sampler)
{
    if (sampler == "sampler1D")
        return Target::T1D;
    if (sampler == "sampler3D")
        return Target::T3D;
    if (sampler == "samplerCUBE")
        return Target::CUBE;
    if (sampler == "samplerRECT")
        return Target::RECT;
    return Target::T2D;
}

// A coordinate in the middle half of a texel of `size` texels, in [0, 1]
// (or in texels for `texels`).
double midTexel(int size, bool texels)
{
    const double at = pick(0, size) + 0.25 + pick(0, 9) / 16.0;
    return texels ? at : at / size;
}

Drawn drawLookup(const CgLibraryRow& row)
{
    Drawn d;
    d.closedForm = true;
    int kept = 4;
    const std::string base = baseLookup(row.name, &kept);
    const Target target = targetOf(row.parameters[0]);
    const bool shadowSpelling = row.parameters[0] == "sampler2DShadow";
    const bool depth = shadowSpelling || (row.compares && pick(0, 2) == 1);
    const bool proj = base.find("proj") != std::string::npos;
    const int size = CgLibraryCallProgram::shapeOf(row.parameters[1]).rows;
    // Negative ones too: the division by q turns a cube direction round.
    static const double quotients[] = {-2, -0.75, 0.5, 0.75, 1.25, 2};
    const double q = proj ? quotients[pick(0, 6)] : 1;
    const CgLibraryTextures::Size extent = CgLibraryTextures::sizeOf(target);
    const bool texels = target == Target::RECT;
    double s = midTexel(extent.w, texels);
    // tex2D of one float looks up (s, s).
    double t = target == Target::T2D && size == 1 ? s : midTexel(extent.h, texels);
    double r = midTexel(extent.d, false);
    if (target == Target::CUBE) {
        // A direction whose major axis is drawn: (sc, tc) in the middle of a
        // face texel, scaled.
        const int axis = pick(0, 3);
        const double sign = pick(0, 2) ? 1 : -1;
        const double scale = pick(1, 5) * 0.5;
        std::array<double, 3> v;
        v[axis] = sign * scale;
        v[(axis + 1) % 3] = (midTexel(2, false) * 2 - 1) * scale;
        v[(axis + 2) % 3] = (midTexel(2, false) * 2 - 1) * scale;
        s = v[0], t = v[1], r = v[2];
    }
    // The compare value: half the spacing of the stored depths away from
    // the texel's, either side.
    const int i = CgLibraryTextures::texelIndex(static_cast<float>(texels ? s : s * extent.w), extent.w);
    const int j = target == Target::T1D
        ? 0
        : CgLibraryTextures::texelIndex(static_cast<float>(texels ? t : t * extent.h), extent.h);
    const double reference = CgLibraryTextures::depth(i, j) + (pick(0, 2) ? 0.025 : -0.025);
    const double junk = draw(-1, 1);
    Vec4 coordinate = {0, 0, 0, 0};
    if (target == Target::T1D) {
        if (base == "tex1Dproj" && size == 4)
            coordinate = {s * q, junk, junk, q}; // (s, -, -, q)
        else if (proj && row.compares)
            coordinate = {s * q, reference * q, q, 0};
        else if (proj)
            coordinate = {s * q, q, 0, 0};
        else if (row.compares)
            coordinate = {s, reference, 0, 0};
        else
            coordinate = {s, 0, 0, junk}; // tex1D, and tex1Dbias with its bias in w
    } else if (target == Target::T3D || target == Target::CUBE) {
        coordinate = proj ? Vec4{s * q, t * q, r * q, q} : Vec4{s, t, r, junk};
    } else {
        if (proj && row.compares)
            coordinate = {s * q, t * q, reference * q, q};
        else if (proj)
            coordinate = {s * q, t * q, q, 0};
        else if (row.compares)
            coordinate = {s, t, reference, 0};
        else
            coordinate = {s, t, junk, junk}; // tex2Dbias's bias in w
    }
    put(d, "p1", coordinate);
    const Texel texel = CgLibraryTextures::lookup(target, depth, s, t, r, reference);
    std::vector<double> components(texel.begin(), texel.begin() + kept);
    d.expected = written(components);
    std::ostringstream what;
    what << (depth ? "depth texture in compare mode" : "colour texture") << ", lookup at (" << s << ", " << t
         << ", " << r << "), compare value " << reference << ", q " << q;
    d.what = what.str();
    Runner::get().texture(target, depth);
    return d;
}

double lit(double l, double h, double m, int k)
{
    const double terms[4] = {1, std::max(l, 0.0), (l > 0 && h > 0) ? std::pow(h, m) : 0, 1};
    return terms[k];
}

Drawn drawMath(const CgLibraryRow& row)
{
    Drawn d;
    std::vector<CgLibraryCallProgram::Shape> shapes;
    for (size_t k = 0; k < row.parameters.size(); ++k) {
        const CgLibraryCallProgram::Shape s = CgLibraryCallProgram::shapeOf(row.parameters[k]);
        shapes.push_back(s);
        if (s.out)
            continue;
        double lo = 0, hi = 0;
        domain(row.name, k, &lo, &hi);
        const std::string name = "p" + std::to_string(k);
        Vec4 v = drawVector(lo, hi);
        if (row.name == "ldexp" && k == 1)
            v = {static_cast<double>(pick(-4, 5)), static_cast<double>(pick(-4, 5)),
                static_cast<double>(pick(-4, 5)), static_cast<double>(pick(-4, 5))};
        if (row.name == "fmod" && k == 1)
            for (double& c : v)
                c = (c < 0 ? -1 : 1) * (0.5 + std::fabs(c) * 0.75);
        if (row.name == "frexp")
            for (double& c : v)
                c *= 4;
        put(d, name, v);
        for (int r = 1; s.columns && r < s.rows; ++r)
            put(d, name + "r" + std::to_string(r), drawVector(lo, hi));
    }
    const CgLibraryCallProgram::Shape result = CgLibraryCallProgram::shapeOf(row.returns);
    const int n = result.base == "void" ? 0 : result.rows;
    const Vec4& a = d.exact["p0"];
    std::vector<double> out;
    d.closedForm = row.lowering != CgLowering::FrontEnd;
    if (row.name == "fmod" || row.name == "ldexp") {
        const Vec4& b = d.exact["p1"];
        for (int c = 0; c < n; ++c)
            out.push_back(row.name == "fmod" ? std::fmod(a[c], b[c]) : a[c] * std::pow(2.0, b[c]));
    } else if (row.name == "modf") {
        for (int c = 0; c < n; ++c)
            out.push_back(a[c] - std::trunc(a[c]));
        for (int c = 0; c < n; ++c)
            out.push_back(std::trunc(a[c]));
    } else if (row.name == "frexp") {
        std::vector<double> exponents;
        for (int c = 0; c < n; ++c) {
            int e = 0;
            out.push_back(std::frexp(a[c], &e));
            exponents.push_back(e);
        }
        out.insert(out.end(), exponents.begin(), exponents.end());
    } else if (row.name == "lit") {
        for (int c = 0; c < 4; ++c)
            out.push_back(lit(a[0], d.exact["p1"][0], d.exact["p2"][0], c));
    } else if (row.name == "all" || row.name == "any") {
        out.push_back(a[0] > 0 ? 1 : 0);
    } else if (row.name == "mul" && shapes[0].columns && shapes[1].columns) {
        // mul(A, B): the matrix product, row by row.
        auto element = [&](const std::string& name, int r, int c) {
            return d.exact[r == 0 ? name : name + "r" + std::to_string(r)][c];
        };
        for (int r = 0; r < shapes[0].rows; ++r)
            for (int c = 0; c < shapes[1].columns; ++c) {
                double sum = 0;
                for (int k = 0; k < shapes[0].columns; ++k)
                    sum += element("p0", r, k) * element("p1", k, c);
                out.push_back(sum);
            }
    } else if (row.name == "mul") {
        // mul(M, v): row r of M times v; mul(v, M): v times column c.
        const bool matrixFirst = shapes[0].columns != 0;
        const CgLibraryCallProgram::Shape& m = shapes[matrixFirst ? 0 : 1];
        const std::string mn = matrixFirst ? "p0" : "p1";
        const Vec4& v = d.exact[matrixFirst ? "p1" : "p0"];
        auto element = [&](int r, int c) {
            return d.exact[r == 0 ? mn : mn + "r" + std::to_string(r)][c];
        };
        if (matrixFirst) {
            for (int r = 0; r < m.rows; ++r) {
                double sum = 0;
                for (int c = 0; c < m.columns; ++c)
                    sum += element(r, c) * v[c];
                out.push_back(sum);
            }
        } else {
            for (int c = 0; c < m.columns; ++c) {
                double sum = 0;
                for (int r = 0; r < m.rows; ++r)
                    sum += v[r] * element(r, c);
                out.push_back(sum);
            }
        }
    }
    d.expected = written(out);
    return d;
}

std::string show(const Value& v)
{
    std::ostringstream os;
    os << "(" << v[0] << ", " << v[1] << ", " << v[2] << ", " << v[3] << ")";
    return os.str();
}

void ensureOpen()
{
    static bool opened = false;
    if (!opened) {
        CgValueProbe::open();
        opened = true;
    }
}

} // namespace

RC_GTEST_PROP(CgLibraryGenerated, EveryFormOfTheTableComputesItsClosedFormOrTheReferenceValue, ())
{
    ensureOpen();
    // A case calls one part of the table, every eighth row from a drawn
    // one, so that a run's cost stays that of a few whole-table walks; a
    // run of the fixed count draws every part many times (the tags). The
    // sanitizer build runs each program some twenty times slower: there a
    // case calls a twenty-fourth, so the run costs about half as much (its
    // cases look for memory faults; the plain build judges every row).
#if defined(__SANITIZE_ADDRESS__)
    const int parts = 24;
#else
    const int parts = 8;
#endif
    const int part = pick(0, parts);
    RC_TAG(part);
    const std::vector<CgLibraryRow>& rows = CgLibrary::rows();
    for (size_t index = static_cast<size_t>(part); index < rows.size(); index += parts) {
        const CgLibraryRow& row = rows[index];
        if (!lowers(row))
            continue;
        const bool vertex = !row.fragmentOnly && pick(0, 2) == 1;
        Compiled& compiled = Runner::get().compiled(index, vertex);
        RC_ASSERT(compiled.program != nullptr);
        Drawn drawn = isLookup(row) ? drawLookup(row) : drawMath(row);
        if (isLookup(row)) {
            const CgParameter* sampler = compiled.program->findLeafParameter("p0");
            RC_ASSERT(sampler != nullptr);
            const Target target = targetOf(row.parameters[0]);
            const bool depth = drawn.what.compare(0, 5, "depth") == 0;
            glActiveTexture(GL_TEXTURE0 + sampler->resourceIndex);
            glBindTexture(CgLibraryTextures::glTarget(target), Runner::get().texture(target, depth));
            glActiveTexture(GL_TEXTURE0);
        }
        const Value arb = Runner::get().runArb(compiled, vertex, drawn.uniforms);
        Value reference = {0, 0, 0, 0};
        if (drawn.closedForm) {
            for (int c = 0; c < 4; ++c)
                reference[c] = static_cast<float>(drawn.expected[c]);
        } else {
            reference = Runner::get().runGlsl(compiled, drawn.uniforms);
        }
        bool same = true;
        for (int c = 0; c < 4; ++c)
            same = same && std::fabs(arb[c] - reference[c]) <= 2e-3 + 2e-3 * std::fabs(reference[c]);
        if (!same) {
            std::ostringstream report;
            report << row.signature() << (vertex ? " (vertex)" : " (fragment)") << ": ARB " << show(arb)
                   << (drawn.closedForm ? ", closed form " : ", GLSL reference ") << show(reference) << "\n"
                   << drawn.what << "\n";
            for (const auto& u : drawn.uniforms)
                report << u.first << " = " << show(u.second) << "\n";
            report << compiled.call.source << compiled.program->getProgramString();
            RC_FAIL(report.str());
        }
    }
}
