// The compile driver: pre-pass and front end, optimiser and predication,
// ARB back end; every failure becomes an error code and a listing.
#include "platform/cg/CgContext.h"

#include "platform/cg/ArbProgramWriter.h"
#include "platform/cg/CgFrontEnd.h"
#include "platform/cg/CgOptimizer.h"
#include "platform/cg/CgSourcePrepass.h"
#include "platform/cg/SpirvModule.h"

#include <glslang/SPIRV/spirv.hpp>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <memory>

namespace {

// The line of the entry function in a module with line information: the
// front end puts the wrapper it calls first, under the entry's line.
int entryLine(const std::vector<unsigned int>& words)
{
    int line = 0;
    for (size_t pos = 5; pos < words.size();) {
        const unsigned int count = words[pos] >> 16;
        const unsigned int opcode = words[pos] & 0xffff;
        if (count == 0)
            return 0;
        if (opcode == spv::OpLine && count >= 4 && pos + 2 < words.size())
            line = static_cast<int>(words[pos + 2]);
        else if (opcode == spv::OpFunction)
            return line;
        pos += count;
    }
    return 0;
}

// The line of the first declaration ": semantic" (case aside, as Cg reads
// semantics) in the source outside comments, 0 when none is found.
int semanticLine(const std::string& source, const std::string& semantic)
{
    auto same = [](char a, char b) {
        return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
    };
    auto nameChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    int line = 1;
    for (size_t i = 0; i < source.size(); ++i) {
        const char c = source[i];
        if (c == '\n') {
            ++line;
        } else if (c == '/' && i + 1 < source.size() && source[i + 1] == '/') {
            while (i + 1 < source.size() && source[i + 1] != '\n')
                ++i;
        } else if (c == '/' && i + 1 < source.size() && source[i + 1] == '*') {
            for (i += 2; i + 1 < source.size() && !(source[i] == '*' && source[i + 1] == '/'); ++i)
                line += source[i] == '\n' ? 1 : 0;
            ++i;
        } else if (c == ':') {
            size_t j = i + 1;
            while (j < source.size() && (source[j] == ' ' || source[j] == '\t'))
                ++j;
            size_t k = 0;
            while (k < semantic.size() && j + k < source.size() && same(source[j + k], semantic[k]))
                ++k;
            if (k == semantic.size() && (j + k >= source.size() || !nameChar(source[j + k])))
                return line;
        }
    }
    return 0;
}

} // namespace

CgContext::~CgContext()
{
    for (CgProgram* program : programs_)
        delete program;
}

CgProgram* CgContext::failWith(CgError error, const std::string& listing)
{
    lastError_ = error;
    lastListing_ = listing;
    return nullptr;
}

CgProgram* CgContext::createProgram(const char* source, CgProfile profile, const char* entry, const char* const* arguments)
{
    if (!source)
        return failWith(CG_NULL_SOURCE_ERROR, std::string());
    if (profile == CG_PROFILE_UNKNOWN || profile > CG_PROFILE_FP40)
        return failWith(CG_INVALID_PROFILE_ERROR, std::string());
    int maxLocals = 0;
    for (const char* const* a = arguments; a && *a; ++a) {
        const char* prefix = "MaxLocalParams=";
        size_t length = std::strlen(prefix);
        char* end = nullptr;
        long value = std::strncmp(*a, prefix, length) == 0 ? std::strtol(*a + length, &end, 10) : -1;
        if (value < 0 || !end || *end != 0)
            return failWith(CG_INVALID_ARGUMENT_ERROR, std::string("error: unknown compiler argument '") + *a + "'\n");
        maxLocals = static_cast<int>(value);
    }
    std::string entryName = entry && *entry ? entry : "main";
    bool vertex = cgIsVertexProfile(profile);

    std::unique_ptr<CgProgram> program(new CgProgram);
    program->profile_ = profile;
    program->entry_ = entryName;
    std::map<std::string, int> textureUnits;
    std::set<std::string> shadowSamplers;
    std::set<std::string> rectSamplers;
    std::string listing;
    // Every message and parameter name leaves here with the author's names.
    CgIdentifierMap names;
    CgThinMatrices::Shapes thinMatrices;
    if (!CgFrontEnd::compile(source, entryName, vertex, &program->frontEndSpirv_, &textureUnits, &listing,
            &shadowSamplers, true, &names, &thinMatrices, &rectSamplers, getProfileName(profile)))
        return failWith(CG_COMPILER_ERROR, names.restore(listing));
    SpirvModule frontEndModule;
    std::string error;
    if (!frontEndModule.parse(program->frontEndSpirv_, &error)) {
        listing += "error: " + error + "\n";
        return failWith(CG_COMPILER_ERROR, names.restore(listing));
    }
    if (!program->table_.build(frontEndModule, textureUnits, &error, shadowSamplers, thinMatrices, rectSamplers)) {
        // Too many registers or texture units: the line of the uniform that
        // passed the bound.
        const int line =
            CgSourcePrepass::uniformDeclarationLine(source, vertex, names.restore(program->table_.overflowingUniform()));
        listing += (line > 0 ? "(" + std::to_string(line) + ") : " : std::string()) + "error: " + error + "\n";
        return failWith(CG_COMPILER_ERROR, names.restore(listing));
    }
    program->flattenedSpirv_ = program->frontEndSpirv_;
    if (!CgOptimizer::run(&program->flattenedSpirv_, &listing))
        return failWith(CG_COMPILER_ERROR, names.restore(listing));
    // Vertex and fragment profiles all emit plain ARB programs: the NV
    // options vp40, fp30 and fp40 would use are refused by the drivers here.
    if (!ArbProgramWriter::write(program->flattenedSpirv_, vertex, maxLocals, &program->table_,
            &program->programString_, &listing)) {
        // The flattened module has no lines left; a lookup the profile
        // cannot do is found again in a compile that keeps them.
        const size_t at = listing.find("error: explicit level-of-detail");
        if (at != std::string::npos) {
            const int line = CgFrontEnd::findExplicitLodLine(source, entryName, vertex);
            if (line > 0)
                listing.insert(at, "(" + std::to_string(line) + ") : ");
        }
        // A varying the profile has no register for: the line that
        // declares it.
        const size_t unknown = listing.find("error: unknown ");
        const size_t quote = listing.find("semantic '", unknown);
        if (unknown != std::string::npos && quote != std::string::npos) {
            const size_t begin = quote + 10;
            const size_t end = listing.find('\'', begin);
            int line = end == std::string::npos ? 0 : semanticLine(source, listing.substr(begin, end - begin));
            // A semantic the front end spelled its own way (POSITION as
            // SV_POSITION) on an output: the entry function's line.
            if (line == 0 && listing.compare(unknown, 30, "error: unknown fragment output") == 0)
                line = entryLine(program->frontEndSpirv_);
            if (line == 0 && listing.compare(unknown, 28, "error: unknown vertex output") == 0)
                line = entryLine(program->frontEndSpirv_);
            if (line > 0 && (unknown == 0 || listing[unknown - 1] == '\n'))
                listing.insert(unknown, "(" + std::to_string(line) + ") : ");
        }
        // A varying the profile has no binding for, or one without a
        // semantic: the line that declares it.
        for (const char* marker : {"error: varying '", "error: input '", "error: output '"}) {
            const size_t at = listing.find(marker);
            if (at == std::string::npos || (at > 0 && listing[at - 1] != '\n'))
                continue;
            const size_t begin = at + std::strlen(marker);
            const size_t end = listing.find('\'', begin);
            const int line = end == std::string::npos
                ? 0
                : CgSourcePrepass::varyingDeclarationLine(source, vertex, names.restore(listing.substr(begin, end - begin)));
            if (line > 0)
                listing.insert(at, "(" + std::to_string(line) + ") : ");
        }
        // Too many parameters, or a return value without a semantic, is
        // the entry function's fault: its line.
        size_t locals = listing.find("error: the program needs ");
        if (locals == std::string::npos)
            locals = listing.find("error: the entry function's return value");
        if (locals != std::string::npos && (locals == 0 || listing[locals - 1] == '\n')) {
            const int line = entryLine(program->frontEndSpirv_);
            if (line > 0)
                listing.insert(locals, "(" + std::to_string(line) + ") : ");
        }
        return failWith(CG_COMPILER_ERROR, names.restore(listing));
    }

    for (CgParameter& parameter : program->table_.parameters())
        parameter.name = names.restore(parameter.name);
    program->listing_ = names.restore(listing);
    lastListing_ = program->listing_;
    lastError_ = CG_NO_ERROR;
    programs_.push_back(program.get());
    return program.release();
}

void CgContext::destroyProgram(CgProgram* program)
{
    auto it = std::find(programs_.begin(), programs_.end(), program);
    if (it == programs_.end())
        return;
    programs_.erase(it);
    delete program;
}

const char* CgContext::getErrorString(CgError error)
{
    switch (error) {
    case CG_NO_ERROR:
        return "no error";
    case CG_COMPILER_ERROR:
        return "the compile returned an error";
    case CG_INVALID_PROFILE_ERROR:
        return "invalid profile";
    case CG_INVALID_ARGUMENT_ERROR:
        return "invalid compiler argument";
    case CG_INVALID_CONTEXT_ERROR:
        return "invalid context";
    case CG_NULL_SOURCE_ERROR:
        return "no source text";
    case CG_COMPILER_FAILED_ERROR:
        return "the shader compiler failed on this program";
    }
    return "unknown error";
}

CgProfile CgContext::getProfileByName(const std::string& name)
{
    if (name == "arbvp1")
        return CG_PROFILE_ARBVP1;
    if (name == "vp40")
        return CG_PROFILE_VP40;
    if (name == "arbfp1")
        return CG_PROFILE_ARBFP1;
    if (name == "fp30")
        return CG_PROFILE_FP30;
    if (name == "fp40")
        return CG_PROFILE_FP40;
    return CG_PROFILE_UNKNOWN;
}

const char* CgContext::getProfileName(CgProfile profile)
{
    switch (profile) {
    case CG_PROFILE_ARBVP1:
        return "arbvp1";
    case CG_PROFILE_VP40:
        return "vp40";
    case CG_PROFILE_ARBFP1:
        return "arbfp1";
    case CG_PROFILE_FP30:
        return "fp30";
    case CG_PROFILE_FP40:
        return "fp40";
    default:
        return "unknown";
    }
}
