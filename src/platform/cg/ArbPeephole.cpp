// Rewrites of ARB instructions that leave every value the program computes
// where it was: the program is read back from its text, rewritten, and
// written out again, each untouched operand exactly as it came in.
//
// Two kinds of rewrite, repeated until neither applies:
// - algebra: a multiply by a literal that is 1 on every written lane, an add
//   or subtract of a literal 0 on every written lane and a multiply-add by 1
//   or of 0 drop the literal; a copy of a register onto itself disappears.
//   (x * 1 is x exactly; x + 0 only turns -0 into +0, and ARB programs do not
//   keep zeros apart by sign.)
// - copy folding: "MOV D, Rt" whose lanes of the temporary Rt were written by
//   instructions in the window just before it has those instructions write D
//   in its place, lane by lane, when nothing in the window but its first
//   instruction reads Rt or D (an instruction reads before it writes),
//   nothing else in it writes the copied lanes of D, and the lanes of Rt they
//   no longer write are dead after the copy. A saturating copy makes them
//   saturate. The registers every instruction reads stay the same, so the
//   profiles' per-instruction limits and texture indirections cannot grow.
#include "platform/cg/ArbPeephole.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

namespace {

const char kLanes[] = "xyzw";

enum Kind {
    PER_LANE,   // lane i of the result is made of lane i of each source
    REPLICATED, // one scalar result in every written lane
    OTHER       // lanes of their own (XPD, DST, LIT, EXP, LOG, SCS, textures)
};

struct OpcodeInfo {
    const char* name;
    int sources;
    Kind kind;
};

const OpcodeInfo kOpcodes[] = {{"MOV", 1, PER_LANE}, {"ABS", 1, PER_LANE}, {"FLR", 1, PER_LANE},
    {"FRC", 1, PER_LANE}, {"ADD", 2, PER_LANE}, {"SUB", 2, PER_LANE}, {"MUL", 2, PER_LANE}, {"MIN", 2, PER_LANE},
    {"MAX", 2, PER_LANE}, {"SLT", 2, PER_LANE}, {"SGE", 2, PER_LANE}, {"MAD", 3, PER_LANE}, {"CMP", 3, PER_LANE},
    {"LRP", 3, PER_LANE}, {"DP3", 2, REPLICATED}, {"DP4", 2, REPLICATED}, {"DPH", 2, REPLICATED},
    {"POW", 2, REPLICATED}, {"RCP", 1, REPLICATED}, {"RSQ", 1, REPLICATED}, {"EX2", 1, REPLICATED},
    {"LG2", 1, REPLICATED}, {"SIN", 1, REPLICATED}, {"COS", 1, REPLICATED}, {"XPD", 2, OTHER}, {"DST", 2, OTHER},
    {"LIT", 1, OTHER}, {"EXP", 1, OTHER}, {"LOG", 1, OTHER}, {"SCS", 1, OTHER}, {"ARL", 1, OTHER},
    {"TEX", 1, OTHER}, {"TXP", 1, OTHER}, {"TXB", 1, OTHER}, {"KIL", 1, OTHER}};

const OpcodeInfo* findOpcode(const std::string& name)
{
    for (const OpcodeInfo& info : kOpcodes)
        if (name == info.name)
            return &info;
    return nullptr;
}

// One source operand: a register with a swizzle, or a literal vector.
struct Source {
    std::string text; // as written; written out again unless `edited`
    bool edited = false;
    bool negate = false;
    std::string reg; // "R3", "program.local[6]", "P0[A0.x + 0]"; empty for literals
    int swizzle[4] = {0, 1, 2, 3};
    bool scalar = false; // written with one lane letter, as scalar instructions need
    bool literal = false;
    bool known = false;             // a literal whose four lanes are certain
    float values[4] = {0, 0, 0, 0}; // such a literal's lanes, swizzle and sign applied
};

struct Instruction {
    const OpcodeInfo* info = nullptr;
    std::string opcode; // without "_SAT"
    bool saturate = false;
    bool hasDst = false;
    std::string dst;
    int mask = 0xF; // bit i: lane i is written
    std::vector<Source> sources;
    std::string extra; // a texture lookup's "texture[0], 2D", as written
    bool removed = false;
};

std::string trim(const std::string& text)
{
    size_t begin = text.find_first_not_of(' ');
    size_t end = text.find_last_not_of(' ');
    return begin == std::string::npos ? std::string() : text.substr(begin, end - begin + 1);
}

int laneOf(char c)
{
    const char* at = std::strchr(kLanes, c);
    return c && at ? static_cast<int>(at - kLanes) : -1;
}

// Splits "reg.suffix" where the suffix is one to four lane letters after the
// last closing bracket; "vertex.position" and "P0[A0.x + 0]" have none.
void splitSuffix(const std::string& text, std::string* reg, std::string* suffix)
{
    size_t dot = text.rfind('.');
    size_t bracket = text.rfind(']');
    suffix->clear();
    *reg = text;
    if (dot == std::string::npos || (bracket != std::string::npos && dot < bracket))
        return;
    std::string tail = text.substr(dot + 1);
    if (tail.empty() || tail.size() > 4)
        return;
    for (char c : tail)
        if (laneOf(c) < 0)
            return;
    *reg = text.substr(0, dot);
    *suffix = tail;
}

bool parseSource(const std::string& text, Source* out)
{
    out->text = text;
    std::string rest = text;
    if (!rest.empty() && rest[0] == '-') {
        out->negate = true;
        rest = rest.substr(1);
    }
    if (rest.empty())
        return false;
    std::string body;
    std::string suffix;
    if (rest[0] == '{') {
        size_t close = rest.find('}');
        if (close == std::string::npos)
            return false;
        body = rest.substr(1, close - 1);
        std::string tail = rest.substr(close + 1);
        if (!tail.empty()) {
            if (tail[0] != '.')
                return false;
            splitSuffix("{}" + tail, &rest, &suffix);
            if (suffix.empty())
                return false;
        }
        out->literal = true;
    } else {
        splitSuffix(rest, &out->reg, &suffix);
        if (out->reg.empty() || out->reg.find_first_of("{},-") != std::string::npos)
            return false;
    }
    if (suffix.size() == 1) {
        out->scalar = true;
        for (int& s : out->swizzle)
            s = laneOf(suffix[0]);
    } else if (suffix.size() == 4) {
        for (int i = 0; i < 4; ++i)
            out->swizzle[i] = laneOf(suffix[i]);
    } else if (!suffix.empty()) {
        return false;
    }
    if (!out->literal)
        return true;
    // How a literal of one to three values fills its other lanes differs
    // between readings of the grammar; only four values, or a single lane
    // picked by its swizzle, are taken as known.
    std::vector<float> parsed;
    size_t at = 0;
    while (at <= body.size()) {
        size_t comma = body.find(',', at);
        std::string piece = trim(body.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        char* end = nullptr;
        float v = std::strtof(piece.c_str(), &end);
        if (piece.empty() || *end)
            return false;
        parsed.push_back(v);
        if (comma == std::string::npos)
            break;
        at = comma + 1;
    }
    if (parsed.empty() || parsed.size() > 4)
        return false;
    bool oneLane = suffix.size() == 1 && static_cast<size_t>(out->swizzle[0]) < parsed.size();
    out->known = parsed.size() == 4 || oneLane;
    if (out->known)
        for (int i = 0; i < 4; ++i)
            out->values[i] = (out->negate ? -1.0f : 1.0f) * parsed[out->swizzle[i]];
    return true;
}

bool parseDestination(const std::string& text, Instruction* out)
{
    std::string suffix;
    splitSuffix(text, &out->dst, &suffix);
    if (out->dst.empty() || out->dst.find_first_of("{}[- ") == 0)
        return false;
    out->hasDst = true;
    if (suffix.empty())
        return true;
    out->mask = 0;
    int last = -1;
    for (char c : suffix) {
        int lane = laneOf(c);
        if (lane <= last)
            return false;
        out->mask |= 1 << lane;
        last = lane;
    }
    return true;
}

// Operands at the top level of an instruction: commas inside {...} and [...]
// belong to their operand.
std::vector<std::string> splitOperands(const std::string& text)
{
    std::vector<std::string> parts;
    int depth = 0;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '{' || c == '[')
            ++depth;
        else if (c == '}' || c == ']')
            --depth;
        else if (c == ',' && depth == 0) {
            parts.push_back(trim(text.substr(start, i - start)));
            start = i + 1;
        }
    }
    parts.push_back(trim(text.substr(start)));
    return parts;
}

bool parseInstruction(const std::string& line, Instruction* out)
{
    if (line.size() < 2 || line.back() != ';')
        return false;
    size_t space = line.find(' ');
    if (space == std::string::npos)
        return false;
    out->opcode = line.substr(0, space);
    if (out->opcode.size() > 4 && out->opcode.compare(out->opcode.size() - 4, 4, "_SAT") == 0) {
        out->saturate = true;
        out->opcode.resize(out->opcode.size() - 4);
    }
    out->info = findOpcode(out->opcode);
    if (!out->info)
        return false;
    std::vector<std::string> parts = splitOperands(line.substr(space + 1, line.size() - space - 2));
    bool kill = out->opcode == "KIL";
    bool texture = out->opcode == "TEX" || out->opcode == "TXP" || out->opcode == "TXB";
    size_t first = kill ? 0 : 1;
    size_t expected = first + out->info->sources + (texture ? 2 : 0);
    if (parts.size() != expected)
        return false;
    if (!kill && !parseDestination(parts[0], out))
        return false;
    for (int i = 0; i < out->info->sources; ++i) {
        Source s;
        if (!parseSource(parts[first + i], &s))
            return false;
        out->sources.push_back(s);
    }
    if (texture)
        out->extra = parts[expected - 2] + ", " + parts[expected - 1];
    return true;
}

std::string formatFloat(float value)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.9g", value);
    return buffer;
}

std::string sourceText(const Source& s)
{
    if (!s.edited)
        return s.text;
    if (s.literal && s.scalar)
        return "{" + formatFloat(s.values[0]) + "}.x";
    if (s.literal) {
        std::string text = "{";
        for (int i = 0; i < 4; ++i)
            text += (i ? ", " : "") + formatFloat(s.values[i]);
        return text + "}";
    }
    std::string text = (s.negate ? "-" : "") + s.reg;
    if (s.scalar)
        return text + "." + kLanes[s.swizzle[0]];
    if (s.swizzle[0] == 0 && s.swizzle[1] == 1 && s.swizzle[2] == 2 && s.swizzle[3] == 3)
        return text;
    text += '.';
    for (int lane : s.swizzle)
        text += kLanes[lane];
    return text;
}

std::string instructionText(const Instruction& in)
{
    std::string text = in.opcode + (in.saturate ? "_SAT " : " ");
    bool first = true;
    if (in.hasDst) {
        text += in.dst;
        if (in.mask != 0xF) {
            text += '.';
            for (int lane = 0; lane < 4; ++lane)
                if (in.mask & 1 << lane)
                    text += kLanes[lane];
        }
        first = false;
    }
    for (const Source& s : in.sources) {
        text += (first ? "" : ", ") + sourceText(s);
        first = false;
    }
    if (!in.extra.empty())
        text += ", " + in.extra;
    return text + ";";
}

// Lanes of `reg` an instruction may read: every lane its swizzles name.
int readLanes(const Instruction& in, const std::string& reg)
{
    int lanes = 0;
    for (const Source& s : in.sources)
        if (!s.literal && s.reg == reg)
            for (int lane : s.swizzle)
                lanes |= 1 << lane;
    return lanes;
}

// The vertex result bindings that name one register ("result.color" is
// "result.color.front.primary") compare equal after this.
std::string resultKey(std::string name)
{
    for (const char* part : {".front", ".primary"}) {
        size_t at = name.find(part);
        if (at != std::string::npos)
            name.erase(at, std::strlen(part));
    }
    if (name == "result.texcoord")
        name += "[0]";
    return name;
}

// True when `s` is a literal equal to `value` on every lane in `mask`.
bool literalOn(const Source& s, int mask, float value)
{
    if (!s.literal || !s.known)
        return false;
    for (int lane = 0; lane < 4; ++lane)
        if ((mask & 1 << lane) && s.values[lane] != value)
            return false;
    return true;
}

void becomes(Instruction& in, const char* opcode, std::vector<Source> sources)
{
    in.opcode = opcode;
    in.info = findOpcode(opcode);
    in.sources = sources;
}

bool simplify(Instruction& in)
{
    std::vector<Source>& s = in.sources;
    if (in.opcode == "MUL") {
        for (int k = 0; k < 2; ++k)
            if (literalOn(s[k], in.mask, 1.0f)) {
                becomes(in, "MOV", {s[1 - k]});
                return true;
            }
    } else if (in.opcode == "ADD") {
        for (int k = 0; k < 2; ++k)
            if (literalOn(s[k], in.mask, 0.0f)) {
                becomes(in, "MOV", {s[1 - k]});
                return true;
            }
    } else if (in.opcode == "SUB") {
        if (literalOn(s[1], in.mask, 0.0f)) {
            becomes(in, "MOV", {s[0]});
            return true;
        }
    } else if (in.opcode == "MAD") {
        if (literalOn(s[2], in.mask, 0.0f)) {
            becomes(in, "MUL", {s[0], s[1]});
            return true;
        }
        for (int k = 0; k < 2; ++k)
            if (literalOn(s[k], in.mask, 1.0f)) {
                becomes(in, "ADD", {s[1 - k], s[2]});
                return true;
            }
    } else if (in.opcode == "MOV" && !in.saturate && !s[0].literal && !s[0].negate && s[0].reg == in.dst) {
        for (int lane = 0; lane < 4; ++lane)
            if ((in.mask & 1 << lane) && s[0].swizzle[lane] != lane)
                return false;
        in.removed = true;
        return true;
    }
    return false;
}

// Lane `lane` of `s` made to read what lane from[lane] read, for each lane
// of `mask`; the other lanes repeat a written one.
void remapSource(Source& s, int mask, const int from[4])
{
    int swizzle[4];
    float values[4];
    int fill = -1;
    for (int lane = 0; lane < 4; ++lane)
        if (mask & 1 << lane) {
            swizzle[lane] = s.swizzle[from[lane]];
            values[lane] = s.values[from[lane]];
            if (fill < 0)
                fill = lane;
        }
    for (int lane = 0; lane < 4; ++lane) {
        if (mask & 1 << lane)
            fill = lane;
        else {
            swizzle[lane] = swizzle[fill];
            values[lane] = values[fill];
        }
    }
    for (int lane = 0; lane < 4; ++lane) {
        s.edited = s.edited || swizzle[lane] != s.swizzle[lane] || values[lane] != s.values[lane];
        s.swizzle[lane] = swizzle[lane];
        s.values[lane] = values[lane];
    }
}

class Folder {
public:
    Folder(std::vector<Instruction>& code, const std::set<std::string>& temps) : code_(code), temps_(temps) {}
    bool foldCopy(size_t j);
    bool foldIntoReader(size_t i);
    bool repeatsACopy(size_t j);

private:
    bool deadAfter(size_t j, const std::string& reg, int lanes) const;

    std::vector<Instruction>& code_;
    const std::set<std::string>& temps_;
};

// True when no instruction after j reads a lane of `lanes` of `reg` before
// writing it; temporaries are dead at the end.
bool Folder::deadAfter(size_t j, const std::string& reg, int lanes) const
{
    for (size_t k = j + 1; k < code_.size() && lanes; ++k) {
        const Instruction& in = code_[k];
        if (in.removed)
            continue;
        if (readLanes(in, reg) & lanes)
            return false;
        if (in.hasDst && in.dst == reg)
            lanes &= ~in.mask;
    }
    return true;
}

bool Folder::foldCopy(size_t j)
{
    Instruction& copy = code_[j];
    if (copy.opcode != "MOV")
        return false;
    const Source& s = copy.sources[0];
    const std::string temp = s.reg;
    if (s.literal || s.negate || !temps_.count(temp) || copy.dst == temp)
        return false;
    const bool toTemp = temps_.count(copy.dst) != 0;
    if (!toTemp && copy.dst.compare(0, 7, "result.") != 0)
        return false;
    const std::string key = toTemp ? copy.dst : resultKey(copy.dst);

    // Lane d of the destination takes lane from[d] of the temporary.
    int from[4] = {0, 1, 2, 3};
    int need = 0;
    for (int lane = 0; lane < 4; ++lane)
        if (copy.mask & 1 << lane) {
            from[lane] = s.swizzle[lane];
            need |= 1 << from[lane];
        }

    // Back to the earliest writer the copied lanes need.
    std::vector<size_t> writers;
    int covered = 0;
    size_t first = j;
    while (covered != need) {
        if (first == 0)
            return false;
        const Instruction& in = code_[--first];
        if (in.removed)
            continue;
        // Writes of other lanes of the destination may stay where they are.
        if (in.hasDst && (in.mask & copy.mask) && resultKey(in.dst) == key)
            return false;
        // A writer of lanes that a later one writes again keeps writing
        // the temporary.
        if (in.hasDst && in.dst == temp && (in.mask & need & ~covered)) {
            covered |= in.mask & need;
            writers.push_back(first);
        }
    }

    struct Retarget {
        size_t at;
        int mask;   // lanes of the destination it writes instead
        bool remap; // its lanes move, so a per-lane instruction's swizzles follow
    };
    std::vector<Retarget> retargets; // latest first
    for (size_t w : writers) {
        const Instruction& in = code_[w];
        int mask = 0;
        bool identity = true;
        for (int lane = 0; lane < 4; ++lane)
            if ((copy.mask & 1 << lane) && (in.mask & 1 << from[lane])) {
                mask |= 1 << lane;
                identity = identity && from[lane] == lane;
            }
        if (in.info->kind == OTHER && !identity)
            return false;
        if (in.info->kind == PER_LANE && !identity)
            for (const Source& source : in.sources)
                if (source.literal && !source.known)
                    return false;
        retargets.push_back({w, mask, !identity});
    }

    // From the first writer to the copy, nothing may read a lane of the
    // temporary whose last writer no longer writes it, nor a lane of the
    // destination a writer now writes before its reader. Each instruction
    // reads before it writes.
    int moved = 0; // lanes of the temporary last written by a moved writer
    int early = 0; // lanes of the destination written early
    size_t next = retargets.size();
    for (size_t k = first; k < j; ++k) {
        const Instruction& in = code_[k];
        if (in.removed)
            continue;
        if ((readLanes(in, temp) & moved) || (toTemp && (readLanes(in, key) & early)))
            return false;
        if (next > 0 && retargets[next - 1].at == k) {
            moved |= in.mask;
            early |= retargets[--next].mask;
        } else if (in.hasDst && in.dst == temp) {
            moved &= ~in.mask;
        }
    }
    if (!deadAfter(j, temp, moved))
        return false;

    for (const Retarget& r : retargets) {
        Instruction& in = code_[r.at];
        if (in.info->kind == PER_LANE && r.remap)
            for (Source& source : in.sources)
                remapSource(source, r.mask, from);
        in.dst = copy.dst;
        in.mask = r.mask;
        in.saturate = in.saturate || copy.saturate;
    }
    copy.removed = true;
    return true;
}

// `s`, which read a temporary, reads what was copied into it from `from`.
void substitute(Source& s, const Source& from)
{
    if (from.literal) {
        float values[4];
        for (int lane = 0; lane < 4; ++lane)
            values[lane] = (s.negate ? -1.0f : 1.0f) * from.values[s.swizzle[lane]];
        std::copy(values, values + 4, s.values);
        s.literal = true;
        s.known = true;
        s.negate = false;
        s.reg.clear();
    } else {
        for (int& lane : s.swizzle)
            lane = from.swizzle[lane];
        s.reg = from.reg;
        s.negate = s.negate != from.negate;
    }
    s.edited = true;
}

// "MOV Rt, X" whose lanes are all read by one later instruction, before X
// changes, reads X there instead. When X is no temporary, the reader must
// read no other register that is not one either, so that no instruction
// comes to read more parameters or attributes than before.
bool Folder::foldIntoReader(size_t i)
{
    Instruction& copy = code_[i];
    if (copy.opcode != "MOV" || copy.saturate || !temps_.count(copy.dst))
        return false;
    const Source& from = copy.sources[0];
    const std::string temp = copy.dst;
    if ((from.literal && !from.known) || (!from.literal && from.reg == temp))
        return false;
    const bool relative = from.reg.find('[') != std::string::npos;
    size_t k = i + 1;
    for (; k < code_.size(); ++k) {
        const Instruction& in = code_[k];
        if (in.removed)
            continue;
        if (readLanes(in, temp))
            break;
        if (in.hasDst && in.dst == temp && (in.mask & copy.mask))
            return false;
        if (in.hasDst && !from.literal && in.dst == from.reg)
            return false;
        if (relative && in.opcode == "ARL")
            return false;
    }
    if (k == code_.size())
        return false;
    Instruction& reader = code_[k];
    if (from.literal && reader.info->kind == OTHER)
        return false;
    const bool fromTemp = !from.literal && temps_.count(from.reg);
    for (const Source& s : reader.sources) {
        bool readsTemp = !s.literal && s.reg == temp;
        if (readsTemp && (readLanes(reader, temp) & ~copy.mask))
            return false;
        if (!fromTemp && !readsTemp && (s.literal || !temps_.count(s.reg)))
            return false;
    }
    int pending = copy.mask;
    if (reader.hasDst && reader.dst == temp)
        pending &= ~reader.mask;
    if (!deadAfter(k, temp, pending))
        return false;
    for (Source& s : reader.sources)
        if (!s.literal && s.reg == temp)
            substitute(s, from);
    copy.removed = true;
    return true;
}

// A copy made again, to the same lanes from the same unchanged source, with
// nothing written to those lanes since the first: the lanes hold the value.
bool Folder::repeatsACopy(size_t j)
{
    Instruction& copy = code_[j];
    if (copy.opcode != "MOV")
        return false;
    const Source& from = copy.sources[0];
    if (!from.literal && resultKey(from.reg) == resultKey(copy.dst))
        return false;
    const bool relative = from.reg.find('[') != std::string::npos;
    const std::string key = resultKey(copy.dst);
    const std::string text = sourceText(from);
    for (size_t i = j; i-- > 0;) {
        const Instruction& in = code_[i];
        if (in.removed)
            continue;
        if (in.opcode == "MOV" && in.saturate == copy.saturate && in.mask == copy.mask && resultKey(in.dst) == key
            && sourceText(in.sources[0]) == text) {
            copy.removed = true;
            return true;
        }
        if (in.hasDst && (in.mask & copy.mask) && resultKey(in.dst) == key)
            return false;
        if (in.hasDst && !from.literal && in.dst == from.reg)
            return false;
        if (relative && in.opcode == "ARL")
            return false;
    }
    return false;
}

struct Line {
    std::string text; // a line kept as it is
    int instruction = -1;
    bool temps = false; // the TEMP declaration, written again from what is used
};

} // namespace

std::string ArbPeephole::run(const std::string& program)
{
    std::vector<Line> lines;
    std::vector<Instruction> code;
    std::vector<std::string> declared;
    size_t at = 0;
    bool ended = false;
    while (at < program.size()) {
        size_t end = program.find('\n', at);
        if (end == std::string::npos)
            return program;
        std::string text = program.substr(at, end - at);
        at = end + 1;
        Line line;
        if (lines.empty()) {
            if (text != "!!ARBvp1.0" && text != "!!ARBfp1.0")
                return program;
            line.text = text;
        } else if (ended) {
            return program;
        } else if (text == "END") {
            ended = true;
            line.text = text;
        } else if (text.compare(0, 5, "TEMP ") == 0 && text.back() == ';') {
            if (!declared.empty())
                return program;
            for (const std::string& name : splitOperands(text.substr(5, text.size() - 6)))
                declared.push_back(name);
            line.temps = true;
        } else if (text.compare(0, 7, "OPTION ") == 0 || text.compare(0, 8, "ADDRESS ") == 0
            || text.compare(0, 6, "PARAM ") == 0 || text.compare(0, 7, "ATTRIB ") == 0) {
            line.text = text;
        } else {
            Instruction in;
            if (!parseInstruction(text, &in))
                return program;
            line.instruction = static_cast<int>(code.size());
            code.push_back(in);
        }
        lines.push_back(line);
    }
    if (!ended)
        return program;

    std::set<std::string> temps(declared.begin(), declared.end());
    Folder folder(code, temps);
    bool changed = true;
    for (int round = 0; changed && round < 64; ++round) {
        changed = false;
        for (size_t i = 0; i < code.size(); ++i)
            if (!code[i].removed
                && (simplify(code[i])
                    || (!code[i].removed
                        && (folder.repeatsACopy(i) || folder.foldCopy(i) || folder.foldIntoReader(i)))))
                changed = true;
    }

    std::set<std::string> used;
    for (const Instruction& in : code) {
        if (in.removed)
            continue;
        if (in.hasDst)
            used.insert(in.dst);
        for (const Source& s : in.sources)
            used.insert(s.reg);
    }
    std::string out;
    for (const Line& line : lines) {
        if (line.temps) {
            std::string list;
            for (const std::string& name : declared)
                if (used.count(name))
                    list += (list.empty() ? "" : ", ") + name;
            if (!list.empty())
                out += "TEMP " + list + ";\n";
        } else if (line.instruction >= 0) {
            if (!code[line.instruction].removed)
                out += instructionText(code[line.instruction]) + "\n";
        } else {
            out += line.text + "\n";
        }
    }
    return out;
}
