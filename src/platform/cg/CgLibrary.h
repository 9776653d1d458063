// Cg's standard library as one table: every function and overload the
// language defines, each row with the way the ARB profiles get it (the
// front end's own function, a preamble function, the text pre-pass) or the
// reason they cannot. The preamble's library functions are generated from
// the table, so a form the table lists is a form the compiler takes or
// refuses by name at the line that calls it.
#pragma once

#include <set>
#include <string>
#include <vector>

enum class CgLowering {
    // The front end has the function with Cg's meaning.
    FrontEnd,
    // A preamble function with the row's body (calls are renamed to it).
    Preamble,
    // Rewritten by the text pre-pass or the optimiser before the back end
    // sees it; the note says where.
    Prepass,
    // The front end takes the call and the back end refuses it at its line,
    // with the note's text.
    RefusedLater,
    // Refused at the line of the call, with the note, before the front end
    // lowers anything.
    Refused,
};

struct CgLibraryRow {
    std::string name;
    std::string returns;
    std::vector<std::string> parameters; // Cg's types, e.g. "sampler2D", "float3"
    CgLowering lowering = CgLowering::FrontEnd;
    // Preamble: the expression returned, over the parameters a, b, c, d
    // (or, in braces, the statements of the function's body).
    std::string body;
    // Refused rows: why the profiles cannot express the form. Otherwise a
    // profile note (empty when there is nothing to say).
    std::string note;
    // A shadow-map form: the lookup compares a coordinate with the stored
    // depth where the texture is a depth texture in compare mode.
    bool compares = false;
    // Texture lookups exist in fragment programs only.
    bool fragmentOnly = false;

    // "float4 tex2D(sampler2D, float3)".
    std::string signature() const;
};

class CgLibrary {
public:
    // The whole table, in the order of Cg's reference: math, then textures
    // by sampler type, then the typed-result lookups (f1tex2D and kin).
    static const std::vector<CgLibraryRow>& rows();

    // The functions the table gives preamble functions to: every overload
    // of such a name is a preamble function, and calls are renamed to
    // frontEndName(name) unless the program defines a function of that
    // name itself.
    static const std::vector<std::string>& wrappedNames();
    static std::string frontEndName(const std::string& name);

    // The preamble put before the pre-pass's output `text`: Cg's fixed
    // types and row-major packing, then the library functions `text`
    // calls (by their front-end names).
    static std::string preamble(const std::string& text);

    // Whether a function the front end names `mangledName` ("cg_tex2D(s21;vf3;")
    // is one the preamble defines.
    static bool isLibraryFunction(const std::string& mangledName);

    // Refuses (false, with the line in `error`) a declaration of a sampler
    // type the profiles have no target for (texture arrays, buffers).
    static bool refuseSamplerTypes(const std::string& text, std::string* error);

    // The preamble functions that every compare form calls: their first
    // argument is the sampler whose texture unit compares.
    static const char* kCompare1D;
    static const char* kCompare2D;
    // The prefix of the function a refused row's preamble function calls,
    // followed by the row's index in rows().
    static const char* kRefusedMarker;
};
