// Identifier renaming between Cg and the HLSL front end.
#include "platform/cg/CgIdentifierMap.h"

#include "platform/cg/CgTextUtil.h"

#include <set>

namespace {

// The words of glslang's HLSL keyword table that are no keyword of Cg: its
// interpolation and storage qualifiers, geometry primitive and stream types,
// the minimum-precision types and the Direct3D 10+ resource types. The words
// both languages reserve (struct, sampler2D, uniform, ...) and the HLSL
// types Cg programs use as HLSL does (uint, half, vector, matrix, string)
// are not in it.
const std::set<std::string>& reservedWords()
{
    static const std::set<std::string> words = [] {
        std::set<std::string> w = {"unorm", "snorm", "precise", "groupshared", "linear", "centroid",
            "nointerpolation", "noperspective", "sample", "packoffset", "layout", "globallycoherent", "point", "line",
            "triangle", "lineadj", "triangleadj", "PointStream", "LineStream", "TriangleStream", "InputPatch",
            "OutputPatch", "Buffer", "uint64_t", "SamplerState", "SamplerComparisonState", "texture", "Texture1D",
            "Texture1DArray", "Texture2D", "Texture2DArray", "Texture3D", "TextureCube", "TextureCubeArray",
            "Texture2DMS", "Texture2DMSArray", "RWTexture1D", "RWTexture1DArray", "RWTexture2D", "RWTexture2DArray",
            "RWTexture3D", "RWBuffer", "SubpassInput", "SubpassInputMS", "AppendStructuredBuffer",
            "ByteAddressBuffer", "ConsumeStructuredBuffer", "RWByteAddressBuffer", "RWStructuredBuffer",
            "StructuredBuffer", "TextureBuffer", "cbuffer", "ConstantBuffer", "tbuffer"};
        for (const char* base : {"min16float", "min10float", "min16int", "min12int", "min16uint"}) {
            w.insert(base);
            for (char n = '1'; n <= '4'; ++n)
                w.insert(std::string(base) + n);
        }
        return w;
    }();
    return words;
}

std::set<std::string> wordsOf(const std::string& text)
{
    std::set<std::string> words;
    for (size_t i = 0; i < text.size();) {
        if (!CgTextUtil::isIdentStart(text[i]) || (i > 0 && CgTextUtil::isIdentChar(text[i - 1]))) {
            ++i;
            continue;
        }
        const size_t end = CgTextUtil::wordEnd(text, i);
        words.insert(text.substr(i, end - i));
        i = end;
    }
    return words;
}

// A name of `word`'s length that is not in `taken`: its first letter, '_'
// and a number in base 36 (at least 36 * 36 of them, as every reserved word
// has four letters or more).
std::string freeNameFor(const std::string& word, const std::set<std::string>& taken)
{
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    const size_t width = word.size() - 2;
    for (unsigned long n = 0;; ++n) {
        std::string name(word.size(), '0');
        name[0] = word[0];
        name[1] = '_';
        unsigned long rest = n;
        for (size_t k = 0; k < width; ++k) {
            name[word.size() - 1 - k] = digits[rest % 36];
            rest /= 36;
        }
        if (rest != 0)
            return std::string();
        if (!taken.count(name))
            return name;
    }
}

std::string replaceWords(const std::string& text, const std::map<std::string, std::string>& names)
{
    if (names.empty())
        return text;
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (!CgTextUtil::isIdentStart(text[i]) || (i > 0 && CgTextUtil::isIdentChar(text[i - 1]))) {
            out += text[i++];
            continue;
        }
        const size_t end = CgTextUtil::wordEnd(text, i);
        const auto found = names.find(text.substr(i, end - i));
        if (found != names.end())
            out += found->second;
        else
            out.append(text, i, end - i);
        i = end;
    }
    return out;
}

} // namespace

bool CgIdentifierMap::isReservedByFrontEnd(const std::string& word)
{
    return reservedWords().count(word) != 0;
}

void CgIdentifierMap::renameReserved(std::string* text)
{
    std::string& s = *text;
    std::set<std::string> taken = wordsOf(s);
    for (const std::string& word : taken) {
        if (!isReservedByFrontEnd(word) || frontEndNames_.count(word))
            continue;
        std::set<std::string> all = taken;
        for (const auto& used : authorNames_)
            all.insert(used.first);
        const std::string name = freeNameFor(word, all);
        if (name.empty())
            continue;
        frontEndNames_[word] = name;
        authorNames_[name] = word;
    }
    if (frontEndNames_.empty())
        return;
    // Line by line, leaving the directives the preprocessor kept ("#line",
    // "#pragma") as they are.
    std::string out;
    out.reserve(s.size());
    for (size_t begin = 0; begin < s.size();) {
        size_t end = s.find('\n', begin);
        end = end == std::string::npos ? s.size() : end + 1;
        const std::string line = s.substr(begin, end - begin);
        const size_t first = line.find_first_not_of(" \t");
        if (first != std::string::npos && line[first] == '#')
            out += line;
        else
            out += replaceWords(line, frontEndNames_);
        begin = end;
    }
    s.swap(out);
}

std::string CgIdentifierMap::restore(const std::string& text) const
{
    return replaceWords(text, authorNames_);
}

std::string CgIdentifierMap::addAlias(const std::string& authorName, const std::string& text)
{
    std::set<std::string> taken = wordsOf(text);
    for (const auto& used : authorNames_)
        taken.insert(used.first);
    std::string base = authorName;
    // Names of one or two letters leave no room for a number: they grow.
    while (base.size() < 4)
        base += '_';
    std::string name = freeNameFor(base, taken);
    while (name.empty()) {
        base += '_';
        name = freeNameFor(base, taken);
    }
    authorNames_[name] = authorName;
    return name;
}

std::string CgIdentifierMap::frontEndName(const std::string& name) const
{
    const auto found = frontEndNames_.find(name);
    return found == frontEndNames_.end() ? name : found->second;
}
