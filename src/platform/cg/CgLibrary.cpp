// The table of Cg's standard library and the preamble made from it.
#include "platform/cg/CgLibrary.h"

#include "platform/cg/CgTextUtil.h"

#include <algorithm>
#include <cstring>
#include <map>

const char* CgLibrary::kCompare1D = "cgCompare1D";
const char* CgLibrary::kCompare2D = "cgCompare2D";
const char* CgLibrary::kRefusedMarker = "cgRefusedForm";

namespace {

const char* const kNoDerivatives =
    "explicit level-of-detail lookups (tex2Dlod and its kind) are not supported by the profile";
const char* const kNoFetch =
    "ARBfp1.0 reads textures through filtered lookups only (a texel fetch is NV_gpu_program4's TXF)";
const char* const kNoSize = "ARBfp1.0 cannot ask a texture its size (NV_gpu_program4's TXQ)";
const char* const kNoOffset = "ARBfp1.0 lookups take no texel offset (NV_gpu_program4's offset operand)";
const char* const kNoArrays = "ARBfp1.0 has no texture arrays or buffer textures (NV_gpu_program4's targets)";
const char* const kNoPacking = "ARBfp1.0 keeps every value a float and has no pack or unpack instruction "
                               "(NV_fragment_program's PK2H and kin)";
const char* const kNoIntegers = "the ARB profiles compute in floats only and have no integer bit operations "
                                "(NV_gpu_program4's)";
const char* const kNoRectBias = "a rectangle texture has no mipmaps, and ARBfp1.0's TXB takes no RECT target";
const char* const kNoCompareLevels = "ARBfp1.0 has no compare lookup with a bias or a level of its own "
                                     "(NV_gpu_program4's)";
const char* const kNoCubeCompare = "ARBfp1.0 has no shadow cube target (SHADOWCUBE is NV_gpu_program4's)";

struct Builder {
    std::vector<CgLibraryRow> rows;

    CgLibraryRow& add(const std::string& returns, const std::string& name, std::vector<std::string> parameters,
        CgLowering lowering = CgLowering::FrontEnd, const std::string& body = "", const std::string& note = "")
    {
        CgLibraryRow row;
        row.name = name;
        row.returns = returns;
        row.parameters = std::move(parameters);
        row.lowering = lowering;
        row.body = body;
        row.note = note;
        rows.push_back(row);
        return rows.back();
    }

    // One row per vector size: "F" is float, float2, float3, float4 in
    // turn, "B" the bool vector of the same size; "f" stays float.
    void sizes(const std::string& returns, const std::string& name, const std::vector<std::string>& parameters,
        CgLowering lowering = CgLowering::FrontEnd, const std::string& note = "", int smallest = 1)
    {
        for (int n = smallest; n <= 4; ++n) {
            const std::string suffix = n == 1 ? "" : std::to_string(n);
            auto expand = [&](const std::string& type) -> std::string {
                if (type == "F&")
                    return "float" + suffix + "&";
                if (type == "F")
                    return "float" + suffix;
                if (type == "B")
                    return "bool" + suffix;
                if (type == "f")
                    return std::string("float");
                return type;
            };
            std::vector<std::string> expanded;
            for (const std::string& p : parameters)
                expanded.push_back(expand(p));
            add(expand(returns), name, expanded, lowering, "", note);
        }
    }

    void squareMatrices(const std::string& name, bool scalarResult)
    {
        // A matrix of one row and one column is a scalar to the front end.
        for (int n = 2; n <= 4; ++n) {
            const std::string m = "float" + std::to_string(n) + "x" + std::to_string(n);
            add(scalarResult ? "float" : m, name, {m});
        }
    }
};

// A texture row and its typed-result forms.
struct Lookup {
    std::string name;
    std::vector<std::string> parameters;
    CgLowering lowering;
    std::string body;
    std::string note;
    bool compares;
};

void addLookup(Builder& b, const Lookup& l)
{
    CgLibraryRow& row = b.add("float4", l.name, l.parameters, l.lowering, l.body, l.note);
    row.compares = l.compares;
    row.fragmentOnly = true;
}

// f1tex2D .. f4tex2D, h1.. and x1..: the same lookup, its first components
// as float, half or fixed (all computed in float here).
void addTypedLookups(Builder& b, const Lookup& l)
{
    static const char* const swizzles[] = {".x", ".xy", ".xyz", ""};
    static const char* const kinds[][2] = {{"f", "float"}, {"h", "half"}, {"x", "fixed"}};
    std::string call = l.name + "(";
    for (size_t i = 0; i < l.parameters.size(); ++i)
        call += std::string(i ? ", " : "") + static_cast<char>('a' + i);
    call += ")";
    const std::string whole = l.lowering == CgLowering::Preamble ? l.body : call;
    for (const auto& kind : kinds)
        for (int n = 1; n <= 4; ++n) {
            const std::string returns = std::string(kind[1]) + (n == 1 ? "" : std::to_string(n));
            const std::string name = std::string(kind[0]) + std::to_string(n) + l.name;
            const CgLowering lowering = l.lowering == CgLowering::FrontEnd ? CgLowering::Preamble : l.lowering;
            std::string body = lowering == CgLowering::Preamble ? "(" + whole + ")" + swizzles[n - 1] : "";
            CgLibraryRow& row = b.add(returns, name, l.parameters, lowering, body, l.note);
            row.compares = l.compares;
            row.fragmentOnly = true;
        }
}

std::vector<CgLibraryRow> buildTable()
{
    Builder b;
    using L = CgLowering;
    // ---- Math, as Cg's reference lists it. The half and fixed overloads
    // are the float ones: the preamble makes fixed half, and the front end
    // computes half in float.
    for (const char* name : {"abs", "acos", "asin", "atan", "ceil", "cos", "cosh", "degrees", "exp", "exp2", "floor",
             "frac", "log", "log10", "log2", "radians", "round", "rsqrt", "saturate", "sign", "sin", "sinh", "sqrt",
             "tan", "tanh", "trunc"})
        b.sizes("F", name, {"F"});
    // Of vectors only.
    b.sizes("F", "normalize", {"F"}, L::FrontEnd, "", 2);
    for (const char* name : {"atan2", "max", "min", "pow", "step"})
        b.sizes("F", name, {"F", "F"});
    b.sizes("F", "fmod", {"F", "F"}, L::Prepass,
        "a macro of the preamble: C's remainder, which keeps the dividend's sign");
    b.sizes("F", "ldexp", {"F", "F"}, L::Prepass, "the optimiser makes it x * exp2(e)");
    b.sizes("F", "modf", {"F", "F&"}, L::Prepass, "the optimiser makes it x - trunc(x), trunc(x) stored");
    // The front end's frexp is an instruction the ARB profiles lack: the
    // exponent from the logarithm, put right where the logarithm rounded
    // across a power of two. 0 gives 0 and 0.
    for (int n = 1; n <= 4; ++n) {
        const std::string t = n == 1 ? "float" : "float" + std::to_string(n);
        b.add(t, "frexp", {t, t + "&"}, L::Preamble,
            "{\n    " + t + " e = floor(log2(abs(a) + (a == 0))) + 1;\n"
            "    " + t + " m = a * exp2(-e);\n"
            "    e += (abs(m) >= 1) - (abs(m) < 0.5 && a != 0);\n"
            "    b = (a == 0) ? 0 : e;\n"
            "    return (a == 0) ? 0 : a * exp2(-e);\n}");
    }
    for (const char* name : {"clamp", "lerp", "smoothstep"})
        b.sizes("F", name, {"F", "F", "F"});
    b.sizes("F", "lerp", {"F", "F", "f"}, L::FrontEnd, "", 2);
    b.sizes("F", "faceforward", {"F", "F", "F"}, L::FrontEnd, "", 2);
    b.sizes("F", "reflect", {"F", "F"}, L::FrontEnd, "", 2);
    b.sizes("F", "refract", {"F", "F", "f"}, L::FrontEnd, "", 2);
    for (const char* name : {"length"})
        b.sizes("f", name, {"F"});
    for (const char* name : {"distance", "dot"})
        b.sizes("f", name, {"F", "F"});
    for (const char* name : {"isfinite", "isinf", "isnan"})
        b.sizes("B", name, {"F"});
    for (const char* name : {"all", "any"}) {
        // Of one bool the value itself; the front end has vectors only.
        b.add("bool", name, {"bool"}, L::Preamble, "a");
        b.sizes("bool", name, {"B"}, L::FrontEnd, "", 2);
    }
    b.sizes("void", "sincos", {"F", "F&", "F&"});
    b.sizes("void", "clip", {"F"}, L::FrontEnd, "fragment programs only (KIL)");
    for (CgLibraryRow& row : b.rows)
        row.fragmentOnly = row.fragmentOnly || row.name == "clip";
    // The integer forms, computed in float as every value of the profiles.
    for (int n = 1; n <= 4; ++n) {
        const std::string t = n == 1 ? "int" : "int" + std::to_string(n);
        b.add(t, "abs", {t});
        b.add(t, "sign", {t});
        b.add(t, "min", {t, t});
        b.add(t, "max", {t, t});
        b.add(t, "clamp", {t, t, t});
    }
    b.add("float3", "cross", {"float3", "float3"});
    b.add("float4", "lit", {"float", "float", "float"}, L::Prepass,
        "the preamble's cgLit, the LIT instruction's terms (calls are renamed unless the program has a lit)");
    b.squareMatrices("determinant", true);
    for (int r = 2; r <= 4; ++r)
        for (int c = 2; c <= 4; ++c)
            b.add("float" + std::to_string(c) + "x" + std::to_string(r), "transpose",
                {"float" + std::to_string(r) + "x" + std::to_string(c)});
    for (int r = 1; r <= 4; ++r)
        for (int c = 1; c <= 4; ++c) {
            const std::string m = "float" + std::to_string(r) + "x" + std::to_string(c);
            const std::string row = r == 1 ? "float" : "float" + std::to_string(r);
            const std::string column = c == 1 ? "float" : "float" + std::to_string(c);
            if (r == 1 || c == 1)
                continue; // a matrix of one row or one column is a vector to the front end
            b.add(row, "mul", {m, column}, L::Prepass, "", "matrix shapes are read by the pre-pass");
            b.add(column, "mul", {row, m}, L::Prepass, "", "matrix shapes are read by the pre-pass");
        }
    for (int r = 2; r <= 4; ++r)
        for (int k = 2; k <= 4; ++k)
            for (int c = 2; c <= 4; ++c) {
                auto m = [](int rows, int columns) {
                    return "float" + std::to_string(rows) + "x" + std::to_string(columns);
                };
                b.add(m(r, c), "mul", {m(r, k), m(k, c)}, L::Prepass, "", "matrix shapes are read by the pre-pass");
            }
    for (const char* name : {"ddx", "ddy", "fwidth"})
        b.sizes("F", name, {"F"}, L::RefusedLater, "derivatives (ddx, ddy, fwidth) are not supported");
    for (const char* name : {"pack_2half", "pack_2ushort"})
        b.add("float", name, {"float2"}, L::Refused, "", kNoPacking);
    for (const char* name : {"pack_4byte", "pack_4ubyte"})
        b.add("float", name, {"float4"}, L::Refused, "", kNoPacking);
    for (const char* name : {"unpack_2half", "unpack_2ushort"})
        b.add("float2", name, {"float"}, L::Refused, "", kNoPacking);
    for (const char* name : {"unpack_4byte", "unpack_4ubyte"})
        b.add("float4", name, {"float"}, L::Refused, "", kNoPacking);
    for (const char* name : {"bitCount", "bitfieldReverse", "findLSB", "findMSB"})
        b.add("int", name, {"int"}, L::Refused, "", kNoIntegers);
    b.add("int", "bitfieldExtract", {"int", "int", "int"}, L::Refused, "", kNoIntegers);
    b.add("int", "bitfieldInsert", {"int", "int", "int", "int"}, L::Refused, "", kNoIntegers);
    for (const char* name : {"floatToIntBits", "floatToRawIntBits"})
        b.add("int", name, {"float"}, L::Refused, "", kNoIntegers);
    b.add("float", "intBitsToFloat", {"int"}, L::Refused, "", kNoIntegers);
    b.add("void", "debug", {"float4"}, L::Refused, "", "the ARB profiles have no debug output");

    // ---- Textures. Every lookup of a name the table wraps goes through
    // the preamble, so the compare forms are found by the sampler they are
    // called with (see CgShadowLookups). samplerRECT reaches the front end
    // as a sampler2D; its lookups take texel coordinates, as the RECT
    // target does. The engine's sampler2DShadow, a 2D sampler whose unit
    // always compares, reaches it as a sampler3D.
    std::vector<Lookup> lookups = {
        {"tex1D", {"sampler1D", "float"}, L::FrontEnd, "", "", false},
        {"tex1D", {"sampler1D", "float2"}, L::Preamble, "cgCompare1D(a, float4(b.x, 0, b.y, 1))",
            "compares the second coordinate (SHADOW1D)", true},
        {"tex1D", {"sampler1D", "float", "float", "float"}, L::RefusedLater, "", kNoDerivatives, false},
        {"tex1D", {"sampler1D", "float2", "float", "float"}, L::Refused, "", kNoDerivatives, true},
        {"tex1D", {"sampler1D", "float", "int"}, L::Refused, "", kNoOffset, false},
        {"tex1Dproj", {"sampler1D", "float2"}, L::Preamble, "tex1Dproj(a, float4(b.x, 0, 0, b.y))", "", false},
        {"tex1Dproj", {"sampler1D", "float3"}, L::Preamble, "cgCompare1D(a, float4(b.x, 0, b.y, b.z))",
            "compares r / q (SHADOW1D)", true},
        {"tex1Dproj", {"sampler1D", "float4"}, L::FrontEnd, "", "the Direct3D spelling: (s, -, -, q)", false},
        {"tex1Dbias", {"sampler1D", "float4"}, L::FrontEnd, "", "", false},
        {"tex1Dlod", {"sampler1D", "float4"}, L::RefusedLater, "", kNoDerivatives, false},
        {"tex1Dfetch", {"sampler1D", "int4"}, L::Refused, "", kNoFetch, false},
        {"tex1Dsize", {"sampler1D", "int"}, L::Refused, "", kNoSize, false},

        {"tex2D", {"sampler2D", "float2"}, L::FrontEnd, "", "", false},
        {"tex2D", {"sampler2D", "float3"}, L::Preamble, "cgCompare2D(a, float4(b, 1))", "compares the third coordinate (SHADOW2D)",
            true},
        {"tex2D", {"sampler2D", "float2", "float2", "float2"}, L::RefusedLater, "", kNoDerivatives, false},
        {"tex2D", {"sampler2D", "float3", "float2", "float2"}, L::Refused, "", kNoDerivatives, true},
        {"tex2D", {"sampler2D", "float2", "int2"}, L::Refused, "", kNoOffset, false},
        {"tex2D", {"sampler2DShadow", "float3"}, L::Preamble, "tex3D(a, b)",
            "a sampler2DShadow: the unit compares the third coordinate", true},
        {"tex2Dproj", {"sampler2D", "float3"}, L::Preamble, "tex2Dproj(a, float4(b.xy, 0, b.z))", "", false},
        {"tex2Dproj", {"sampler2D", "float4"}, L::Preamble, "cgCompare2D(a, b)",
            "compares r / q (SHADOW2D)", true},
        {"tex2Dproj", {"sampler2DShadow", "float4"}, L::Preamble, "tex3Dproj(a, b)",
            "a sampler2DShadow: the unit compares r / q", true},
        {"tex2Dproj", {"sampler2D", "float3", "int2"}, L::Refused, "", kNoOffset, false},
        {"tex2Dbias", {"sampler2D", "float4"}, L::FrontEnd, "", "", false},
        {"tex2Dlod", {"sampler2D", "float4"}, L::RefusedLater, "", kNoDerivatives, false},
        {"tex2Dfetch", {"sampler2D", "int4"}, L::Refused, "", kNoFetch, false},
        {"tex2Dsize", {"sampler2D", "int"}, L::Refused, "", kNoSize, false},

        {"tex3D", {"sampler3D", "float3"}, L::FrontEnd, "", "", false},
        {"tex3D", {"sampler3D", "float3", "float3", "float3"}, L::RefusedLater, "", kNoDerivatives, false},
        {"tex3D", {"sampler3D", "float3", "int3"}, L::Refused, "", kNoOffset, false},
        {"tex3Dproj", {"sampler3D", "float4"}, L::FrontEnd, "", "", false},
        {"tex3Dbias", {"sampler3D", "float4"}, L::FrontEnd, "", "", false},
        {"tex3Dlod", {"sampler3D", "float4"}, L::RefusedLater, "", kNoDerivatives, false},
        {"tex3Dfetch", {"sampler3D", "int4"}, L::Refused, "", kNoFetch, false},
        {"tex3Dsize", {"sampler3D", "int"}, L::Refused, "", kNoSize, false},

        {"texCUBE", {"samplerCUBE", "float3"}, L::FrontEnd, "", "", false},
        {"texCUBE", {"samplerCUBE", "float4"}, L::Refused, "", kNoCubeCompare, true},
        {"texCUBE", {"samplerCUBE", "float3", "float3", "float3"}, L::RefusedLater, "", kNoDerivatives, false},
        {"texCUBEproj", {"samplerCUBE", "float4"}, L::Preamble, "texCUBE(a, b.xyz / b.w)",
            "the direction (s, t, r) / q", false},
        {"texCUBEbias", {"samplerCUBE", "float4"}, L::FrontEnd, "", "", false},
        {"texCUBElod", {"samplerCUBE", "float4"}, L::RefusedLater, "", kNoDerivatives, false},
        {"texCUBEsize", {"samplerCUBE", "int"}, L::Refused, "", kNoSize, false},

        {"texRECT", {"samplerRECT", "float2"}, L::Preamble, "tex2D(a, b)", "texel coordinates (RECT)", false},
        {"texRECT", {"samplerRECT", "float3"}, L::Preamble, "cgCompare2D(a, float4(b, 1))",
            "compares the third coordinate (SHADOWRECT)", true},
        {"texRECT", {"samplerRECT", "float2", "float2", "float2"}, L::Refused, "", kNoDerivatives, false},
        {"texRECT", {"samplerRECT", "float2", "int2"}, L::Refused, "", kNoOffset, false},
        {"texRECTproj", {"samplerRECT", "float3"}, L::Preamble, "tex2Dproj(a, float4(b.xy, 0, b.z))",
            "texel coordinates (RECT)", false},
        {"texRECTproj", {"samplerRECT", "float4"}, L::Preamble, "cgCompare2D(a, b)",
            "compares r / q (SHADOWRECT)", true},
        {"texRECTbias", {"samplerRECT", "float4"}, L::Refused, "", kNoRectBias, false},
        {"texRECTlod", {"samplerRECT", "float4"}, L::Refused, "", kNoRectBias, false},
        {"texRECTfetch", {"samplerRECT", "int4"}, L::Refused, "", kNoFetch, false},
        {"texRECTsize", {"samplerRECT", "int"}, L::Refused, "", kNoSize, false},

        {"tex1Dcmpbias", {"sampler1D", "float4"}, L::Refused, "", kNoCompareLevels, true},
        {"tex1Dcmplod", {"sampler1D", "float4"}, L::Refused, "", kNoCompareLevels, true},
        {"tex2Dcmpbias", {"sampler2D", "float4"}, L::Refused, "", kNoCompareLevels, true},
        {"tex2Dcmplod", {"sampler2D", "float4"}, L::Refused, "", kNoCompareLevels, true},
        {"tex1DARRAY", {"sampler1DARRAY", "float2"}, L::Refused, "", kNoArrays, false},
        {"tex2DARRAY", {"sampler2DARRAY", "float3"}, L::Refused, "", kNoArrays, false},
        {"texCUBEARRAY", {"samplerCUBEARRAY", "float4"}, L::Refused, "", kNoArrays, false},
        {"texBUF", {"samplerBUF", "int"}, L::Refused, "", kNoArrays, false},
    };
    for (const Lookup& l : lookups)
        addLookup(b, l);
    // The typed-result forms of the lookups of one coordinate vector.
    for (const Lookup& l : lookups) {
        const bool typed = l.name == "tex1D" || l.name == "tex1Dproj" || l.name == "tex2D" || l.name == "tex2Dproj"
            || l.name == "tex3D" || l.name == "tex3Dproj" || l.name == "texCUBE" || l.name == "texCUBEproj"
            || l.name == "texRECT" || l.name == "texRECTproj";
        if (typed && l.parameters.size() == 2)
            addTypedLookups(b, l);
    }
    // Not forms of Cg's library: calls the front end took before every
    // lookup went through the preamble, kept as it read them (its own
    // tex2D cuts a float4 to (s, t) and widens a float to (s, s)); without
    // them the two float forms above would make such a call ambiguous.
    const char* const kept = "not a form of Cg's: read as before, the front end's own tex2D";
    addLookup(b, {"tex2D", {"sampler2D", "float4"}, L::Preamble, "tex2D(a, b.xy)", kept, false});
    addLookup(b, {"tex2D", {"sampler2D", "float"}, L::Preamble, "tex2D(a, b.xx)", kept, false});
    return b.rows;
}

} // namespace

std::string CgLibraryRow::signature() const
{
    std::string s = returns + " " + name + "(";
    for (size_t i = 0; i < parameters.size(); ++i)
        s += (i ? ", " : "") + parameters[i];
    return s + ")";
}

const std::vector<CgLibraryRow>& CgLibrary::rows()
{
    static const std::vector<CgLibraryRow> table = buildTable();
    return table;
}

namespace {

// Cg's sampler types as the front end reads them.
std::string frontEndType(const std::string& type)
{
    if (type == "samplerRECT")
        return "sampler2D";
    if (type == "sampler2DShadow")
        return "sampler3D";
    return type;
}

// A name is wrapped when one of its forms needs a preamble function, and
// every lookup is, so that the compare forms can be told from the others
// by the functions they reach.
bool needsWrapper(const CgLibraryRow& row)
{
    if (row.lowering == CgLowering::Preamble || row.lowering == CgLowering::Refused)
        return true;
    for (const std::string& p : row.parameters)
        if (p.compare(0, 7, "sampler") == 0)
            return true;
    return false;
}

// Fixed types, packing and the functions the pre-pass renames calls to.
const char* const kHeader =
    "#pragma pack_matrix(row_major)\n"
    "#define fixed half\n"
    "#define fixed2 half2\n"
    "#define fixed3 half3\n"
    "#define fixed4 half4\n"
    "#define fixed2x2 half2x2\n"
    "#define fixed3x3 half3x3\n"
    "#define fixed4x4 half4x4\n"
    // Cg's fmod is C's: the rest keeps the dividend's sign. The front
    // end's own folds and lowers it as GLSL's mod (the divisor's sign).
    "#define fmod(x, y) ((x) - (y) * trunc((x) / (y)))\n"
    // Cg's lit is the LIT instruction: the specular term is
    // pow(NdotH, m) where both cosines are positive; the front end's
    // own gives NdotH * m, and also where NdotL is 0. The power is
    // taken of 1 where it is not used, so the vertex profile's
    // arithmetic select meets no Inf or NaN. Calls of lit are renamed
    // to it unless the program defines a lit of its own.
    // See keepRemaindersFromFolding.
    "static int cgRemainderOne = 1;\n"
    "float4 cgLit(float l, float h, float m)\n"
    "{\n"
    "    float on = (l > 0 && h > 0) ? 1.0 : 0.0;\n"
    "    return float4(1, max(l, 0), on * pow(on * h + (1 - on), m), 1);\n"
    "}\n"
    // mul() of a column and a row (see CgThinMatrices), which reach
    // the front end as vectors.
    "float2x2 cgOuter(float2 c, float2 r) { return float2x2(c.x * r, c.y * r); }\n"
    "float2x3 cgOuter(float2 c, float3 r) { return float2x3(c.x * r, c.y * r); }\n"
    "float2x4 cgOuter(float2 c, float4 r) { return float2x4(c.x * r, c.y * r); }\n"
    "float3x2 cgOuter(float3 c, float2 r) { return float3x2(c.x * r, c.y * r, c.z * r); }\n"
    "float3x3 cgOuter(float3 c, float3 r) { return float3x3(c.x * r, c.y * r, c.z * r); }\n"
    "float3x4 cgOuter(float3 c, float4 r) { return float3x4(c.x * r, c.y * r, c.z * r); }\n"
    "float4x2 cgOuter(float4 c, float2 r) { return float4x2(c.x * r, c.y * r, c.z * r, c.w * r); }\n"
    "float4x3 cgOuter(float4 c, float3 r) { return float4x3(c.x * r, c.y * r, c.z * r, c.w * r); }\n"
    "float4x4 cgOuter(float4 c, float4 r) { return float4x4(c.x * r, c.y * r, c.z * r, c.w * r); }\n";

// The compare lookups every shadow form comes to, both of (s, t, r, q).
// One dimension: the unit takes (s, -, r, q) (SHADOW1D). Two: the lookup
// carries (s, t, q) as its coordinate and r as its bias, which the back end
// reads as the compare value of a sampler whose unit compares (SHADOW2D or
// SHADOWRECT, through TXP).
const char* const kCompareFunctions =
    "float4 cgCompare1D(sampler1D s, float4 t) { return tex1Dproj(s, t); }\n"
    "float4 cgCompare2D(sampler2D s, float4 t) { return tex2Dbias(s, float4(t.x, t.y, t.w, t.z)); }\n";

std::string wrapperOf(const CgLibraryRow& row, size_t index)
{
    std::string head = row.returns + " " + CgLibrary::frontEndName(row.name) + "(";
    std::string arguments;
    for (size_t i = 0; i < row.parameters.size(); ++i) {
        const char name = static_cast<char>('a' + i);
        std::string type = row.parameters[i];
        if (!type.empty() && type.back() == '&')
            type = "out " + type.substr(0, type.size() - 1);
        head += (i ? ", " : "") + frontEndType(type) + " " + name;
        arguments += std::string(i ? ", " : "") + name;
    }
    head += ")";
    const std::string give = row.returns == "void" ? "" : "return ";
    switch (row.lowering) {
    case CgLowering::Preamble:
        // A body of statements, or the expression returned.
        if (!row.body.empty() && row.body[0] == '{')
            return head + "\n" + row.body + "\n";
        return head + " { return " + row.body + "; }\n";
    case CgLowering::Refused: {
        const std::string marker = CgLibrary::kRefusedMarker + std::to_string(index);
        return "void " + marker + "() {}\n" + head + " { " + marker + "(); "
            + (row.returns == "void" ? "" : "return (" + row.returns + ")0; ") + "}\n";
    }
    default:
        return head + " { " + give + row.name + "(" + arguments + "); }\n";
    }
}

bool hasArrayOrBufferSampler(const CgLibraryRow& row)
{
    for (const std::string& p : row.parameters)
        if (p.find("ARRAY") != std::string::npos || p == "samplerBUF")
            return true;
    return false;
}

} // namespace

const std::vector<std::string>& CgLibrary::wrappedNames()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        std::set<std::string> seen;
        for (const CgLibraryRow& row : rows())
            if (needsWrapper(row) && seen.insert(row.name).second)
                out.push_back(row.name);
        return out;
    }();
    return names;
}

std::string CgLibrary::frontEndName(const std::string& name)
{
    return "cg_" + name;
}

std::string CgLibrary::preamble(const std::string& text)
{
    std::string out = kHeader;
    // The library names the text calls, by their front-end names.
    std::set<std::string> called;
    for (size_t at = text.find("cg_"); at != std::string::npos; at = text.find("cg_", at + 1)) {
        if (at > 0 && CgTextUtil::isIdentChar(text[at - 1]))
            continue;
        size_t end = at;
        while (end < text.size() && CgTextUtil::isIdentChar(text[end]))
            ++end;
        called.insert(text.substr(at + 3, end - at - 3));
    }
    if (called.empty())
        return out;
    out += kCompareFunctions;
    const std::vector<CgLibraryRow>& table = rows();
    for (size_t i = 0; i < table.size(); ++i)
        if (called.count(table[i].name) && !hasArrayOrBufferSampler(table[i]))
            out += wrapperOf(table[i], i);
    return out;
}

bool CgLibrary::isLibraryFunction(const std::string& mangledName)
{
    for (const char* name : {"cgLit(", "cgOuter(", "cg_", "cgCompare1D(", "cgCompare2D(", kRefusedMarker})
        if (mangledName.compare(0, std::strlen(name), name) == 0)
            return true;
    return false;
}

bool CgLibrary::refuseSamplerTypes(const std::string& text, std::string* error)
{
    for (const char* type : {"sampler1DARRAY", "sampler2DARRAY", "samplerCUBEARRAY", "samplerBUF"}) {
        size_t at = CgTextUtil::findWordStart(text, type, 0);
        while (at != std::string::npos && at + std::strlen(type) < text.size()
            && CgTextUtil::isIdentChar(text[at + std::strlen(type)]))
            at = CgTextUtil::findWordStart(text, type, at + 1);
        if (at == std::string::npos)
            continue;
        *error = CgTextUtil::compileError(text, at, std::string(type) + " is not supported: " + kNoArrays);
        return false;
    }
    return true;
}
