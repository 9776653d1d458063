// Struct sizes from the struct definitions of the text, each type counted
// once (a type is defined before it is used, so one pass in order does).
#include "platform/cg/CgStructSize.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <vector>

namespace {

// Above every real bound, so that sums and products cannot overflow.
const uint64_t kSaturated = uint64_t(1) << 40;

uint64_t saturatingProduct(uint64_t a, uint64_t b)
{
    return b != 0 && a > kSaturated / b ? kSaturated : std::min(kSaturated, a * b);
}

// The registers one value of a built-in type takes: a matrix one a row
// ("float3x4", "matrix<float, 3, 4>"), anything else one.
uint64_t registersOf(const std::string& type, const std::string& templateArguments)
{
    if (type == "matrix") {
        const size_t comma = templateArguments.find(',');
        const unsigned long rows = comma == std::string::npos ? 1 : std::strtoul(templateArguments.c_str() + comma + 1, nullptr, 10);
        return std::max<unsigned long>(1, rows);
    }
    const size_t x = type.size() >= 3 ? type.size() - 2 : std::string::npos;
    if (x != std::string::npos && type[x] == 'x' && type[x - 1] >= '1' && type[x - 1] <= '4' && type[x + 1] >= '1'
        && type[x + 1] <= '4')
        return static_cast<uint64_t>(type[x - 1] - '0');
    return 1;
}

} // namespace

bool CgStructSize::check(const std::string& text, std::string* error)
{
    std::map<std::string, uint64_t> sizes;
    StructDefinition definition;
    for (size_t from = 0; findStructDefinition(text, from, definition); from = definition.end) {
        const std::string name = text.substr(definition.nameBegin, definition.nameEnd - definition.nameBegin);
        const std::string body = text.substr(definition.bodyBegin, definition.bodyEnd - definition.bodyBegin);
        uint64_t total = 0;
        for (size_t start = 0; start < body.size();) {
            size_t end = body.find(';', start);
            if (end == std::string::npos)
                end = body.size();
            std::string member = body.substr(start, end - start);
            start = end + 1;
            // "const float4 a, b[2][3] : COLOR": the type, then declarators.
            member = member.substr(0, member.find(':'));
            size_t at = skipSpaces(member, 0);
            std::string type;
            while (at < member.size() && isIdentStart(member[at])) {
                const size_t wordEnd = CgTextUtil::wordEnd(member, at);
                type = member.substr(at, wordEnd - at);
                at = skipSpaces(member, wordEnd);
                if (type != "uniform" && type != "const" && type != "static" && type != "row_major"
                    && type != "column_major")
                    break;
            }
            if (type.empty())
                continue;
            // A template type's arguments are no declarators.
            std::string arguments;
            if (at < member.size() && member[at] == '<') {
                const size_t close = member.find('>', at);
                arguments = member.substr(at, close == std::string::npos ? std::string::npos : close - at);
                at = close == std::string::npos ? member.size() : close + 1;
            }
            const auto known = sizes.find(type);
            const uint64_t each = known == sizes.end() ? registersOf(type, arguments) : known->second;
            for (const std::string& declarator : splitTopLevel(member.substr(at))) {
                if (trim(declarator).empty())
                    continue;
                uint64_t count = each;
                for (size_t open = declarator.find('['); open != std::string::npos;
                     open = declarator.find('[', open + 1)) {
                    // A size that is no plain number counts as one.
                    const uint64_t length = std::strtoull(declarator.c_str() + open + 1, nullptr, 10);
                    count = saturatingProduct(count, std::max<uint64_t>(1, length));
                }
                total = std::min(kSaturated, total + count);
            }
        }
        if (total > kMaxRegisters) {
            *error = compileError(text, definition.begin,
                "struct '" + name + "' needs " + (total >= kSaturated ? std::string("too many")
                                                                       : std::to_string(total))
                    + " registers once its members are flattened, more than the " + std::to_string(kMaxRegisters)
                    + " a program can hold");
            return false;
        }
        sizes[name] = total;
    }
    return true;
}
