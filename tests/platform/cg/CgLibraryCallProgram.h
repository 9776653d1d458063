// A program that makes one call of a library form, for the tests that walk
// the library table and draw calls from it. Argument k of the call is read
// from the float4 uniform "pk" (a matrix from "pk", "pkr1", "pkr2" and
// "pkr3", one row each), or is the sampler "pk"; the value written is the
// call's result followed by its out arguments, component by component
// (matrices row by row), cut to four and padded with zeros.
#pragma once

#include "platform/cg/CgLibrary.h"

#include <algorithm>
#include <string>
#include <vector>

namespace CgLibraryCallProgram {

struct Shape {
    std::string base; // "float", "half", "fixed", "int", "bool", a sampler type, "void"
    int rows = 1;     // a vector's size, a matrix's rows
    int columns = 0;  // 0 for scalars and vectors
    bool out = false; // "float2&": an out argument
};

inline Shape shapeOf(std::string type)
{
    Shape s;
    if (!type.empty() && type.back() == '&') {
        s.out = true;
        type.pop_back();
    }
    if (type.compare(0, 7, "sampler") == 0 || type == "void") {
        s.base = type;
        return s;
    }
    size_t digits = 0;
    while (digits < type.size() && !(type[digits] >= '0' && type[digits] <= '9'))
        ++digits;
    s.base = type.substr(0, digits);
    if (digits < type.size()) {
        s.rows = type[digits] - '0';
        if (digits + 2 < type.size() && type[digits + 1] == 'x')
            s.columns = type[digits + 2] - '0';
    }
    return s;
}

inline bool isSampler(const Shape& s)
{
    return s.base.compare(0, 7, "sampler") == 0;
}

inline std::string typeName(const Shape& s)
{
    if (s.columns)
        return s.base + std::to_string(s.rows) + "x" + std::to_string(s.columns);
    return s.rows == 1 ? s.base : s.base + std::to_string(s.rows);
}

// The components of a value of shape `s` named `name`, in the order the
// program writes them.
inline std::vector<std::string> components(const Shape& s, const std::string& name)
{
    static const char xyzw[] = "xyzw";
    std::vector<std::string> out;
    if (s.columns) {
        for (int r = 0; r < s.rows; ++r)
            for (int c = 0; c < s.columns; ++c)
                out.push_back(name + "[" + std::to_string(r) + "][" + std::to_string(c) + "]");
    } else if (s.rows == 1) {
        out.push_back(name);
    } else {
        for (int k = 0; k < s.rows; ++k)
            out.push_back(name + "." + xyzw[k]);
    }
    return out;
}

// The expression that reads argument k of shape `s` from its uniforms.
inline std::string argument(const Shape& s, size_t k)
{
    const std::string u = "p" + std::to_string(k);
    static const char* const swizzles[] = {"", ".x", ".xy", ".xyz", ""};
    if (isSampler(s))
        return u;
    if (s.columns) {
        std::string e = typeName(s) + "(";
        for (int r = 0; r < s.rows; ++r)
            e += std::string(r ? ", " : "") + (r ? u + "r" + std::to_string(r) : u) + swizzles[s.columns];
        return e + ")";
    }
    const std::string read = u + swizzles[s.rows];
    if (s.base == "bool")
        return "(" + read + " > 0)";
    if (s.base == "int")
        return "(" + typeName(s) + ")(" + read + ")";
    return read;
}

struct Program {
    std::string source;
    std::string entry;
    int callLine = 0;
    std::vector<std::string> uniforms; // float4 uniforms the program declares
};

// The program for `row`; `vertex` puts the call in a vertex program that
// hands the value on in TEXCOORD0.
inline Program make(const CgLibraryRow& row, bool vertex)
{
    Program p;
    std::string globals;
    std::string locals;
    std::vector<std::string> args;
    std::vector<std::pair<Shape, std::string>> written;
    const Shape result = shapeOf(row.returns);
    if (result.base != "void")
        written.push_back({result, "res"});
    for (size_t k = 0; k < row.parameters.size(); ++k) {
        const Shape s = shapeOf(row.parameters[k]);
        const std::string name = "p" + std::to_string(k);
        if (isSampler(s)) {
            globals += "uniform " + row.parameters[k] + " " + name + ";\n";
            args.push_back(name);
            continue;
        }
        if (s.out) {
            const std::string local = "o" + std::to_string(k);
            locals += "    " + typeName(s) + " " + local + ";\n";
            args.push_back(local);
            written.push_back({s, local});
            continue;
        }
        globals += "uniform float4 " + name + ";\n";
        p.uniforms.push_back(name);
        for (int r = 1; s.columns && r < s.rows; ++r) {
            globals += "uniform float4 " + name + "r" + std::to_string(r) + ";\n";
            p.uniforms.push_back(name + "r" + std::to_string(r));
        }
        args.push_back(argument(s, k));
    }
    std::string call = row.name + "(";
    for (size_t k = 0; k < args.size(); ++k)
        call += (k ? ", " : "") + args[k];
    call += ")";
    std::string text = globals;
    if (vertex) {
        p.entry = "main_vp";
        text += "void main_vp(float4 position : POSITION, out float4 oPosition : POSITION, "
                "out float4 value : TEXCOORD0)\n{\n    oPosition = position;\n";
    } else {
        p.entry = "main_fp";
        text += "float4 main_fp() : COLOR\n{\n";
    }
    text += locals;
    p.callLine = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
    text += "    " + (result.base == "void" ? call : typeName(result) + " res = " + call) + ";\n";
    text += "    float4 o = 0;\n";
    static const char xyzw[] = "xyzw";
    int next = 0;
    for (const auto& w : written)
        for (const std::string& c : components(w.first, w.second))
            if (next < 4)
                text += std::string("    o.") + xyzw[next++] + " = (float)(" + c + ");\n";
    text += vertex ? "    value = o;\n}\n" : "    return o;\n}\n";
    p.source = text;
    return p;
}

} // namespace CgLibraryCallProgram
