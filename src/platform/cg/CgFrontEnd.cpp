// glslang's HLSL front end set up the way Cg source needs it: DX9 sampler
// semantics, semantic strings kept on every input and output.
#include "platform/cg/CgFrontEnd.h"

#include "platform/cg/CgFrontEndChild.h"
#include "platform/cg/CgFrontEndMessages.h"
#include "platform/cg/CgLibrary.h"
#include "platform/cg/CgLibraryCalls.h"
#include "platform/cg/CgShadowLookups.h"
#include "platform/cg/CgSourcePrepass.h"
#include "platform/cg/SpirvModule.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <glslang/SPIRV/spirv.hpp>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

namespace {

bool isNameChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Cg lets a program declare its entry function before defining it; glslang
// takes the declaration for the entry and fails to link with no line. Each
// top-level declaration of the entry without a body is blanked (its line
// ends kept) when a definition follows. Comments are already blanks here.
void dropEntryPrototypes(std::string* text, const std::string& entry)
{
    std::string& s = *text;
    std::vector<std::pair<size_t, size_t>> prototypes; // [start, end] inclusive of ';'
    bool defined = false;
    int depth = 0;
    size_t statementStart = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '{') {
            ++depth;
            continue;
        }
        if (c == '}') {
            depth = std::max(0, depth - 1);
            if (depth == 0)
                statementStart = i + 1;
            continue;
        }
        if (depth == 0 && c == ';') {
            statementStart = i + 1;
            continue;
        }
        if (depth != 0 || s.compare(i, entry.size(), entry) != 0 || (i > 0 && isNameChar(s[i - 1]))
            || (i + entry.size() < s.size() && isNameChar(s[i + entry.size()])))
            continue;
        size_t j = i + entry.size();
        while (j < s.size() && std::isspace(static_cast<unsigned char>(s[j])))
            ++j;
        if (j >= s.size() || s[j] != '(')
            continue;
        int parentheses = 0;
        for (; j < s.size(); ++j) {
            if (s[j] == '(')
                ++parentheses;
            else if (s[j] == ')' && --parentheses == 0)
                break;
        }
        if (j >= s.size())
            return;
        ++j;
        // An optional ": SEMANTIC", then a body or the end of a declaration.
        while (j < s.size() && std::isspace(static_cast<unsigned char>(s[j])))
            ++j;
        if (j < s.size() && s[j] == ':') {
            ++j;
            while (j < s.size() && std::isspace(static_cast<unsigned char>(s[j])))
                ++j;
            while (j < s.size() && isNameChar(s[j]))
                ++j;
            while (j < s.size() && std::isspace(static_cast<unsigned char>(s[j])))
                ++j;
        }
        // A call in an initialiser is no declaration.
        bool declaration = s.find('=', statementStart) >= i;
        if (j < s.size() && s[j] == ';' && declaration)
            prototypes.push_back({statementStart, j});
        else if (j < s.size() && s[j] == '{')
            defined = true;
        i = j - 1;
    }
    if (!defined)
        return;
    for (const auto& p : prototypes)
        for (size_t k = p.first; k <= p.second; ++k)
            if (s[k] != '\n')
                s[k] = ' ';
}

// Cg's `%` is C's: the rest takes the dividend's sign, which is SPIR-V's
// SRem and FRem, where the HLSL front end emits the divisor-signed SMod and
// FMod. The operands are the same, so only the opcode changes.
void keepDividendSign(std::vector<unsigned int>* spirv)
{
    std::vector<unsigned int>& words = *spirv;
    for (size_t pos = 5; pos < words.size();) {
        const unsigned int count = words[pos] >> 16;
        const unsigned int opcode = words[pos] & 0xffff;
        if (count == 0)
            return;
        if (opcode == spv::OpSMod)
            words[pos] = (count << 16) | spv::OpSRem;
        else if (opcode == spv::OpFMod)
            words[pos] = (count << 16) | spv::OpFRem;
        pos += count;
    }
}

// The linker finds recursion and names the function only in its mangled
// form ("Recursion detected: ... calling f(f1;"), with no line. The error
// names the function and the line of its definition in the text the front
// end read, whose lines are the source's.
std::string recursionError(const std::string& text, const std::string& log)
{
    const size_t found = log.find("Recursion detected");
    if (found == std::string::npos)
        return std::string();
    const size_t calling = log.find("calling ", found);
    if (calling == std::string::npos)
        return std::string();
    size_t end = calling + 8;
    while (end < log.size() && isNameChar(log[end]))
        ++end;
    const std::string name = log.substr(calling + 8, end - calling - 8);
    if (name.empty())
        return std::string();
    // The first use of the name at brace depth 0 followed by "(": its
    // definition or a prototype.
    int depth = 0;
    int line = 1;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n')
            ++line;
        else if (c == '{')
            ++depth;
        else if (c == '}')
            depth = std::max(0, depth - 1);
        else if (depth == 0 && text.compare(i, name.size(), name) == 0 && (i == 0 || !isNameChar(text[i - 1]))
            && (i + name.size() >= text.size() || !isNameChar(text[i + name.size()]))) {
            size_t j = i + name.size();
            while (j < text.size() && (text[j] == ' ' || text[j] == '\t'))
                ++j;
            if (j < text.size() && text[j] == '(')
                return "(" + std::to_string(line) + ") : error: function '" + name
                    + "' calls itself, and the profiles have no recursion\n";
        }
    }
    return "error: function '" + name + "' calls itself, and the profiles have no recursion\n";
}

// The preamble's functions are numbered from the preamble's own first line,
// which is no line of the program: their line instructions go, so that once
// inlined their code takes the line of the statement that calls them.
void dropPreambleLines(std::vector<unsigned int>* spirv)
{
    SpirvModule module;
    std::string error;
    if (!module.parse(*spirv, &error))
        return;
    std::set<uint32_t> preamble;
    for (const SpirvInstruction& inst : module.instructions())
        if (inst.opcode == spv::OpName && inst.operands.size() >= 2
            && CgLibrary::isLibraryFunction(inst.stringOperand(1)))
            preamble.insert(inst.operands[0]);
    if (preamble.empty())
        return;
    bool inside = false;
    std::vector<SpirvInstruction> kept;
    for (SpirvInstruction& inst : module.instructions()) {
        if (inst.opcode == spv::OpFunction)
            inside = preamble.count(inst.result) != 0;
        // The front end puts a function's line just before it.
        if (inside && inst.opcode == spv::OpFunction)
            while (!kept.empty() && kept.back().opcode == spv::OpLine)
                kept.pop_back();
        if (!(inside && (inst.opcode == spv::OpLine || inst.opcode == spv::OpNoLine)))
            kept.push_back(inst);
    }
    if (kept.size() == module.instructions().size())
        return;
    module.instructions().swap(kept);
    *spirv = module.serialize();
}

} // namespace

void CgFrontEnd::initialise()
{
    // glslang's process set-up is global and costs tens of milliseconds; it
    // is done once and never torn down, as other users may share it.
    static std::once_flag once;
    std::call_once(once, [] { glslang::InitializeProcess(); });
}

bool CgFrontEnd::compile(const std::string& source, const std::string& entry, bool vertexStage,
    std::vector<unsigned int>* spirv, std::map<std::string, int>* textureUnits, std::string* listing,
    std::set<std::string>* shadowSamplers, bool lineInfo, CgIdentifierMap* names, CgThinMatrices::Shapes* thinMatrices,
    std::set<std::string>* rectSamplers, const std::string& profile)
{
    initialise();
    std::string hlsl;
    std::string error;
    CgIdentifierMap ownNames;
    if (!names)
        names = &ownNames;
    if (!CgSourcePrepass::run(source, entry, vertexStage, &hlsl, textureUnits, &error, shadowSamplers, names,
            thinMatrices, rectSamplers, profile)) {
        *listing = error + "\n";
        return false;
    }

    const std::string frontEndEntry = names->frontEndName(entry);
    dropEntryPrototypes(&hlsl, frontEndEntry);
    const bool translated =
        CgFrontEndChild::isEnabled()
            ? CgFrontEndChild::translate(source, hlsl, frontEndEntry, vertexStage, lineInfo, spirv, listing)
            : translate(hlsl, frontEndEntry, vertexStage, lineInfo, spirv, listing);
    if (!translated) {
        *listing = CgFrontEndMessages::rewrite(*listing);
        return false;
    }
    // What fills the caller's own results runs here, after either front end.
    std::set<std::string> compared;
    std::string shadowError;
    if (!CgLibraryCalls::refuseForms(*spirv, &shadowError)
        || !CgShadowLookups::find(*spirv, shadowSamplers ? shadowSamplers : &compared, &shadowError,
            rectSamplers ? *rectSamplers : std::set<std::string>())) {
        *listing += shadowError + "\n";
        return false;
    }
    dropPreambleLines(spirv);
    return true;
}

bool CgFrontEnd::translate(const std::string& hlsl, const std::string& entry, bool vertexStage, bool lineInfo,
    std::vector<unsigned int>* spirv, std::string* listing)
{
    initialise();
    EShLanguage stage = vertexStage ? EShLangVertex : EShLangFragment;
    glslang::TShader shader(stage);
    const char* text = hlsl.c_str();
    int length = static_cast<int>(hlsl.size());
    const char* name = "";
    shader.setStringsWithLengthsAndNames(&text, &length, &name, 1);
    const std::string preamble = CgLibrary::preamble(hlsl);
    shader.setPreamble(preamble.c_str());
    shader.setEntryPoint(entry.c_str());
    shader.setSourceEntryPoint(entry.c_str());
    shader.setEnvInput(glslang::EShSourceHlsl, stage, glslang::EShClientVulkan, 100);
    shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
    shader.setEnvTargetHlslFunctionality1();
    shader.setAutoMapBindings(true);
    shader.setAutoMapLocations(true);

    EShMessages messages = static_cast<EShMessages>(
        EShMsgReadHlsl | EShMsgSpvRules | EShMsgVulkanRules | EShMsgHlslDX9Compatible);
    bool parsed = shader.parse(GetDefaultResources(), 100, false, messages);
    *listing = shader.getInfoLog();
    if (!parsed)
        return false;

    glslang::TProgram program;
    program.addShader(&shader);
    if (!program.link(messages) || !program.mapIO()) {
        const std::string log = program.getInfoLog();
        *listing += recursionError(hlsl, log) + log;
        return false;
    }
    glslang::SpvOptions options;
    options.disableOptimizer = true;
    options.generateDebugInfo = lineInfo;
    options.validate = false;
    spv::SpvBuildLogger logger;
    spirv->clear();
    glslang::GlslangToSpv(*program.getIntermediate(stage), *spirv, &logger, &options);
    keepDividendSign(spirv);
    std::string messagesText = logger.getAllMessages();
    if (!messagesText.empty())
        *listing += messagesText;
    return !spirv->empty();
}

int CgFrontEnd::findExplicitLodLine(const std::string& source, const std::string& entry, bool vertexStage)
{
    std::vector<unsigned int> spirv;
    std::string listing;
    if (!compile(source, entry, vertexStage, &spirv, nullptr, &listing, nullptr, true))
        return 0;
    SpirvModule module;
    std::string error;
    if (!module.parse(spirv, &error))
        return 0;
    // A lookup inside the library's functions has no line of its own: the
    // line is that of the program's call of the function.
    return CgLibraryCalls::firstLineOf(module, spv::OpImageSampleExplicitLod);
}
