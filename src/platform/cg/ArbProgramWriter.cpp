// SPIR-V to ARB assembly. The module is one basic block (plus a final kill
// branch), so every id gets a value once, in order: a register run with a
// swizzle, a literal, or a composite of such values. Swizzles, extracts and
// negation cost no instruction; temporaries are reused after their last use.
#include "platform/cg/ArbProgramWriter.h"

#include "platform/cg/ArbPeephole.h"
#include "platform/cg/CgParameterTable.h"
#include "platform/cg/SpirvReflection.h"

#include <glslang/SPIRV/GLSL.std.450.h>
#include <glslang/SPIRV/spirv.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cctype>
#include <cstdlib>
#include <map>

namespace {

// Off only while a test compares programs before and after the peephole.
std::atomic<bool> peepholeEnabled{true};

// A source of one to four components.
struct Operand {
    std::string base; // "R3", "program.local[2]", "vertex.color"; empty for literals
    // Entry i names the register component that component i of the value reads. Entries at and
    // past `count` carry no meaning, because src() and component() clamp the index to count - 1.
    // With base R3, swizzle {2, 0} and count 2 the operand prints as R3.zxxx.
    int swizzle[4] = {0, 1, 2, 3};
    int count = 4;
    // Applies to the whole operand after the swizzle. A literal keeps its stored numbers and its
    // sign apart as well, so code that looks at `values` directly has to take this flag into
    // account, as gather() and src() do.
    bool negate = false;
    // Index into tempLive_ and tempLastUse_ when `base` is a temporary, and -1 for literals,
    // attributes and program locals. Copies of an operand keep it, and that lets track() extend
    // the life of a register seen through a swizzle or an extract.
    int temp = -1;
    bool literal = false;
    float values[4] = {0, 0, 0, 0}; // literals keep their components in order
};

// A tagged union in spirit: `kind` says which group of fields counts. Scalars and booleans are
// VECTOR with a count of 1, and a matrix is a COMPOSITE whose members are its column vectors.
// Copying a Value copies names of registers, not their contents, so two values may share one
// temporary.
struct Value {
    enum Kind { NONE, VECTOR, COMPOSITE, SAMPLER, POINTER };
    Kind kind = NONE;
    Operand op;
    std::vector<Value> members;
    // Samplers.
    int unit = -1;
    // The target word printed at the end of a lookup. loadSamplers() picks it from the table
    // entry, and texture() tests it to tell comparing lookups from plain ones.
    std::string target;
    // Pointers: a root variable, the type pointed at and a position in it.
    uint32_t root = 0;
    // The type reached so far. resolvePointer() goes on from here when an access chain starts at
    // the result of another chain, and markUniform() takes the size of the bytes read from it.
    uint32_t pointeeType = 0;
    // Chooses between two ways of addressing. Uniform data is found by byte offset through the
    // parameter table, while other variables are found by walking `path` through the value held in
    // slots_.
    bool uniform = false;
    int offset = 0;                // uniform data: byte offset in the root
    // 0 means that there is no computed index, which works because 0 is not a valid SPIR-V id.
    uint32_t dynamicIndex = 0;     // uniform data: id of a computed array index
    // Once a computed index is met, `offset` goes on growing with the constant steps behind it, so
    // offset - arrayOffset is the position inside one element. For an array at byte 32 and a
    // member 16 bytes into its element, arrayOffset is 32 and offset 48.
    int arrayOffset = 0;           // byte offset of element 0 of that array
    uint32_t arrayType = 0;
    std::vector<uint32_t> path;    // other variables: constant member path
    // With path {2, 1} and dynamicPath 1 the access is: member 2, then the computed element, then
    // member 1 of that element. The value means nothing while dynamicIndex is 0.
    size_t dynamicPath = 0;        // other variables: where in `path` the computed index goes
};

// `count` must be at least 1, since the last given component is read to fill the remaining ones.
Operand literalOperand(const float* values, int count)
{
    Operand op;
    op.literal = true;
    op.count = count;
    // All four entries are filled by repeating the last component, so {5} is stored as 5, 5, 5, 5.
    // clamp() and the literal divisor case of OpFDiv read the four entries without looking at
    // `count`, and they depend on the padding.
    for (int i = 0; i < 4; ++i)
        op.values[i] = values[std::min(i, count - 1)];
    return op;
}

// Usable next to an operand of any width, because src() repeats its single component four times.
Operand literalScalar(float value)
{
    return literalOperand(&value, 1);
}

// ARB assembly has no spelling for NaN or infinity, so NaN is written as 0 and an infinity as the
// large finite number 3.4e38 with its sign. Nine significant digits are enough for a 32-bit float
// to read back as the same value: 0.1f becomes 0.100000001.
std::string formatFloat(float value)
{
    if (std::isnan(value))
        value = 0.0f;
    if (std::isinf(value))
        value = value > 0 ? 3.4e38f : -3.4e38f;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.9g", value);
    return buffer;
}

// The position of a letter is its component number. The table is read both ways: an index gives
// the letter to print, and determinant() looks up a letter to get the index.
const char kComponents[] = "xyzw";

// Holds the state of one translation and is meant for one call of run(). Globals are set up first,
// then the uniforms read by the body are marked and numbered, then each body instruction appends
// text to code_, and last the outputs are written and the program is put together. The header has
// to wait until the end because the number of temporaries, the options and the parameter arrays
// are only known by then.
class Writer {
public:
    // The module, table and listing are kept by reference and must outlive the writer. `vertex`
    // selects between the ARBvp1.0 and ARBfp1.0 forms of the code, and a `maxLocals` of 0 or less
    // turns off the limit checked in allocateLocals().
    Writer(const SpirvModule& module, bool vertex, int maxLocals, CgParameterTable& table, std::string& listing)
        : module_(module), info_(module), vertex_(vertex), maxLocals_(maxLocals), table_(table), listing_(listing)
    {
    }
    // On failure a message has been added to the listing and `*text` is left as it was, since it
    // is assigned only at the very end. The parameter table, however, may already have been
    // changed by then.
    bool run(std::string* text);

private:
    // A binding the profile has no register for is its declaration's
    // fault, not the last statement's: the caller finds the line that
    // declares the varying (or its semantic).
    bool failBinding(const std::string& message)
    {
        // A line of 0 makes fail() leave out the "(line) : " prefix. Nothing sets it back, which
        // is fine as the failure ends the run.
        line_ = 0;
        return fail(message);
    }

    // Returns false in every case so that callers can write `return fail(...)`. Only the first
    // message reaches the listing, because later ones are mostly consequences of it. Functions
    // that return an Operand cannot pass the failure on, so run() also tests failed_ after each
    // instruction.
    bool fail(const std::string& message)
    {
        // The line of the instruction refused, where the module still
        // carries it; the explicit level-of-detail message gets its line
        // from the caller, which looks it up in an unoptimised compile.
        if (!failed_) {
            // 24 is the length of "explicit level-of-detail". The message in texture() has to keep
            // that beginning, or it would be given a line number here in spite of the caller's
            // lookup.
            if (line_ > 0 && message.compare(0, 24, "explicit level-of-detail") != 0)
                listing_ += "(" + std::to_string(line_) + ") : ";
            listing_ += "error: " + message + "\n";
        }
        failed_ = true;
        return false;
    }

    // Registers.
    int allocTemp(int lastUse);
    Operand newResult(int count, uint32_t id);
    Operand scratch(int count);
    void track(const Value& value, uint32_t id);
    void freeTemps(int index);

    // Text.
    std::string src(const Operand& op) const;
    std::string srcScalar(const Operand& op, int component) const;
    std::string dst(const Operand& op) const;
    // The order of calls is the order of the instructions in the program. Declarations must come
    // before the code that uses them, so they are collected apart in declarations_.
    void line(const std::string& text) { code_.push_back(text); }
    // The width of the result is set by the write mask of `d` alone, while sources are printed for
    // four components. With a two-component R0 and R1 and a scalar R2, op2("ADD", ...) prints ADD
    // R0.xy, R1.xyyy, R2.xxxx; and the scalar is thereby spread over the vector.
    void op1(const char* name, const Operand& d, const Operand& a) { line(std::string(name) + " " + dst(d) + ", " + src(a) + ";"); }
    void op2(const char* name, const Operand& d, const Operand& a, const Operand& b)
    {
        line(std::string(name) + " " + dst(d) + ", " + src(a) + ", " + src(b) + ";");
    }
    void op3(const char* name, const Operand& d, const Operand& a, const Operand& b, const Operand& c)
    {
        line(std::string(name) + " " + dst(d) + ", " + src(a) + ", " + src(b) + ", " + src(c) + ";");
    }

    // Values.
    Operand vectorOf(uint32_t id);
    // Returns null after reporting an id that has no value yet. The pointer leads into values_, a
    // std::map, so it stays usable while other ids are added, but it shows the new contents if the
    // same id is assigned again.
    const Value* valueOf(uint32_t id);
    Operand component(const Operand& op, int index) const;
    Operand negated(Operand op) const;
    bool reusableTemp(const Operand& op) const;
    Operand gather(const std::vector<Operand>& components, uint32_t id);
    Operand binary(const char* name, uint32_t id, const Operand& a, const Operand& b, int count);
    Operand perComponent(const char* name, uint32_t id, const Operand& a, const Operand* b, int count);
    Operand select(uint32_t id, const Operand& condition, const Operand& a, const Operand& b, int count);
    Value selectValue(uint32_t id, const Operand& condition, const Value& a, const Value& b);
    Operand dot(uint32_t id, const Operand& a, const Operand& b, int count, Operand* into = nullptr, int slot = 0);
    Operand clamp(uint32_t id, const Operand& x, const Operand& low, const Operand& high, int count);
    Operand sineCosine(uint32_t id, const Operand& x, int count, bool cosine);
    Operand truncate(uint32_t id, const Operand& x, int count);
    Operand sqrtOf(uint32_t id, const Operand& x, int count);
    Operand arcCosine(uint32_t id, const Operand& x, int count, bool sine);
    Operand arcTangent(uint32_t id, const Operand& y, const Operand* x, int count);
    Operand hyperbolic(uint32_t id, const Operand& x, int count, uint32_t code);
    Operand integerQuotient(uint32_t id, const Operand& a, const Operand& b, int count);
    Operand determinant(uint32_t id, const Value& matrix);
    Value constantValue(const SpirvInstruction& inst);

    // Memory.
    bool resolvePointer(const SpirvInstruction& inst, Value* pointer);
    bool markUniform(const Value& pointer);
    bool loadUniform(const Value& pointer, uint32_t type, int offset, uint32_t id, Value* out);
    bool loadPointer(const Value& pointer, uint32_t type, uint32_t id, Value* out);
    bool holdsSamplers(uint32_t type) const;
    bool loadSamplers(uint32_t root, uint32_t type, int offset, Value* out);
    bool storePointer(const Value& pointer, const Value& value);
    bool loadElement(const Value& pointer, const Value& slot, uint32_t id, Value* out);
    void assignAutomaticTexcoords();
    bool automaticTexcoord(uint32_t variable, std::string* name, int* index) const;
    Value varyingValue(uint32_t type, const std::string& binding);
    bool inputBinding(uint32_t variable, std::string* binding);
    bool checkAliasedAttributes();
    bool outputBinding(uint32_t variable, std::string* binding, bool* scalarOnly);
    uint32_t elementsOf(uint32_t variable) const;
    std::string varyingName(uint32_t variable) const;
    bool returnsValue(uint32_t variable) const;
    bool checkNumberedBinding(uint32_t variable, const std::string& name, int index, bool automatic);
    bool allocateLocals();
    Value zeroValue(uint32_t type);

    bool instruction(const SpirvInstruction& inst);
    bool extended(const SpirvInstruction& inst);
    bool texture(const SpirvInstruction& inst);

    const SpirvModule& module_;
    SpirvReflection info_;
    bool vertex_;
    int maxLocals_;
    CgParameterTable& table_;
    std::string& listing_;
    bool failed_ = false;
    int line_ = 0; // source line of the instruction being written, 0 when unknown

    // Filled by run() for globals and by instruction() for the body. An id of pointer type maps to
    // a POINTER value here, while the contents of the variable it points at are in slots_.
    std::map<uint32_t, Value> values_;
    // Position in the body of the last instruction that mentions the id. An id missing here is not
    // mentioned by the body at all, which checkAliasedAttributes() and run() use to find inputs
    // that are not read.
    std::map<uint32_t, int> lastUse_;
    std::map<uint32_t, Value> slots_; // current contents of non-uniform variables
    std::vector<uint32_t> outputs_;   // output variables in declaration order
    // Varyings without a semantic: the first texture-coordinate set each uses.
    std::map<uint32_t, int> automaticTexcoords_;
    // The body position after which each temporary may be reused. Values held by variables get 1
    // << 30, a position no body reaches, so they stay reserved until the outputs are written.
    std::vector<int> tempLastUse_;
    // One entry for each temporary ever created. It never shrinks, so its size at the end is the
    // number of registers in the TEMP line.
    std::vector<bool> tempLive_;
    // Position in the body of the SPIR-V instruction being translated. Register lifetimes are
    // counted in these positions and not in lines of ARB code, of which one SPIR-V instruction may
    // give none or many.
    int index_ = 0;
    std::vector<std::string> code_;
    // PARAM lines for arrays read through the address register. The current size also supplies the
    // number in the "T" names of constant tables, so a new table has to be named before its line
    // is added.
    std::vector<std::string> declarations_;
    // Keyed by first register and register count, so that several computed accesses to one uniform
    // array share a single PARAM declaration.
    std::map<std::pair<int, int>, std::string> paramArrays_;
    bool usesAddress_ = false;
    bool usesShadow_ = false; // a SHADOW2D lookup needs its option line
    std::map<uint32_t, std::string> inputBindings_; // input variable -> its (first) binding
    bool usesDrawBuffers_ = false; // so does a second colour output
    // True while A0.x holds the index of the load in progress. loadPointer() clears it before and
    // after each uniform load, since the next load may use another index or another element size.
    bool addressLoaded_ = false;
    // The label whose block begins with OpKill, or 0 when the entry function has none. It tells
    // OpBranchConditional which of its two targets means discard.
    uint32_t killLabel_ = 0;
};

// ---------------------------------------------------------------- registers

int Writer::allocTemp(int lastUse)
{
    // Takes the lowest free number, so registers released by freeTemps() are used again before the
    // TEMP list grows. A new register is added only when those that exist are all live.
    for (size_t t = 0; t < tempLive_.size(); ++t) {
        if (!tempLive_[t]) {
            tempLive_[t] = true;
            tempLastUse_[t] = lastUse;
            return static_cast<int>(t);
        }
    }
    tempLive_.push_back(true);
    tempLastUse_.push_back(lastUse);
    return static_cast<int>(tempLive_.size()) - 1;
}

Operand Writer::newResult(int count, uint32_t id)
{
    Operand op;
    // The register lives until the last instruction that mentions `id`. The max with index_ covers
    // a result nobody reads: its register must still last through the current instruction, because
    // other code of that instruction may be allocating registers too.
    op.temp = allocTemp(std::max(index_, lastUse_.count(id) ? lastUse_[id] : index_));
    op.base = "R" + std::to_string(op.temp);
    op.count = count;
    return op;
}

// For intermediate results. The register stays taken until the current SPIR-V instruction is done,
// so several scratch registers of one instruction are distinct, and after that it may be handed to
// anyone. A value that has to last longer needs newResult() or a later track().
Operand Writer::scratch(int count)
{
    Operand op;
    op.temp = allocTemp(index_);
    op.base = "R" + std::to_string(op.temp);
    op.count = count;
    return op;
}

// Needed because extracts, swizzles and loads give a second id to a register that already exists.
// If R2 was to be released after position 10 and an extract from it is read at position 25, its
// last use is raised to 25. The max means that a life is only ever made longer. Members of a
// composite are treated in the same way.
void Writer::track(const Value& value, uint32_t id)
{
    int last = lastUse_.count(id) ? lastUse_[id] : index_;
    if (value.kind == Value::VECTOR && value.op.temp >= 0)
        tempLastUse_[value.op.temp] = std::max(tempLastUse_[value.op.temp], last);
    for (const Value& member : value.members)
        track(member, id);
}

// To be called once the instruction at `index` has been written out completely. Doing it earlier
// would let a result share a register with an operand that is still to be read.
void Writer::freeTemps(int index)
{
    for (size_t t = 0; t < tempLive_.size(); ++t)
        if (tempLive_[t] && tempLastUse_[t] <= index)
            tempLive_[t] = false;
}

// --------------------------------------------------------------------- text

std::string Writer::src(const Operand& op) const
{
    // The sign is folded into the printed numbers here, as a literal has no swizzle and needs no
    // separate minus. Four numbers are always written, with the last component repeated.
    if (op.literal) {
        std::string text = "{";
        for (int i = 0; i < 4; ++i) {
            float v = op.values[std::min(i, op.count - 1)];
            text += (i ? ", " : "") + formatFloat(op.negate ? -v : v);
        }
        return text + "}";
    }
    std::string text = (op.negate ? "-" : "") + op.base;
    int s[4];
    for (int i = 0; i < 4; ++i)
        s[i] = op.swizzle[std::min(i, op.count - 1)];
    // The suffix is dropped only for a plain xyzw read. A three-component value in natural order
    // repeats its last component and so prints as .xyzz.
    if (s[0] == 0 && s[1] == 1 && s[2] == 2 && s[3] == 3)
        return text;
    text += '.';
    for (int i = 0; i < 4; ++i)
        text += kComponents[s[i]];
    return text;
}

// One component in the form the scalar instructions need. The index is clamped, so a scalar
// operand gives its only component for whatever index is asked. R4 with swizzle {2} and count 1
// prints as R4.z, and the literal 2 as {2}.x.
std::string Writer::srcScalar(const Operand& op, int component) const
{
    int i = std::min(component, op.count - 1);
    if (op.literal) {
        float v = op.values[i];
        return "{" + formatFloat(op.negate ? -v : v) + "}.x";
    }
    return (op.negate ? "-" : "") + op.base + "." + kComponents[op.swizzle[i]];
}

std::string Writer::dst(const Operand& op) const
{
    if (op.count >= 4)
        return op.base;
    // Here the swizzle serves as the write mask. ARB masks must list components in xyzw order, so
    // an operand used as a destination needs either the untouched swizzle of a fresh register or a
    // single chosen component.
    std::string text = op.base + ".";
    for (int i = 0; i < op.count; ++i)
        text += kComponents[op.swizzle[i]];
    return text;
}

// ------------------------------------------------------------------- values

const Value* Writer::valueOf(uint32_t id)
{
    auto it = values_.find(id);
    if (it == values_.end()) {
        fail("internal: value %" + std::to_string(id) + " used before it is defined");
        return nullptr;
    }
    return &it->second;
}

Operand Writer::vectorOf(uint32_t id)
{
    // After a failure a zero scalar is returned so that the caller can finish its instruction
    // without a check of its own. The text written from it is thrown away, because run() stops on
    // failed_ before the next instruction.
    const Value* value = valueOf(id);
    if (!value)
        return literalScalar(0);
    if (value->kind != Value::VECTOR) {
        fail("internal: %" + std::to_string(id) + " is not a vector");
        return literalScalar(0);
    }
    return value->op;
}

Operand Writer::component(const Operand& op, int index) const
{
    // The copy keeps `temp` and `negate`, so the component still counts as a use of its register
    // and has the right sign. The index is clamped, so any component of a scalar is the scalar
    // itself. Component 1 of {1, 2, 3} becomes 2, 2, 2, 2 with count 1, and component 1 of R3.zx
    // becomes R3.x.
    Operand c = op;
    int i = std::min(index, op.count - 1);
    c.count = 1;
    if (op.literal) {
        float v = op.values[i];
        for (float& x : c.values)
            x = v;
    } else {
        c.swizzle[0] = op.swizzle[i];
    }
    return c;
}

// A temporary whose every reader is the current instruction, read whole and
// unswizzled, may be overwritten by it.
bool Writer::reusableTemp(const Operand& op) const
{
    // The contents of a variable have a last use of 1 << 30 and therefore fail this test, so an
    // insert cannot change a stored variable behind its back.
    if (op.temp < 0 || op.negate || op.literal || tempLastUse_[op.temp] > index_)
        return false;
    // Only the first `count` entries matter. A value that is a rearranged view of its register is
    // refused, since writing component k of the value would have to go to another component of the
    // register.
    for (int i = 0; i < op.count; ++i)
        if (op.swizzle[i] != i)
            return false;
    return true;
}

// Costs no instruction: the minus is printed by whoever reads the operand, and negating twice
// gives the operand back.
Operand Writer::negated(Operand op) const
{
    op.negate = !op.negate;
    return op;
}

// A vector made of single components: a swizzle when they all come from one
// register, a literal when all are literal, else one MOV per source.
Operand Writer::gather(const std::vector<Operand>& components, uint32_t id)
{
    // Expects between one and four entries with a count of 1 each. Only swizzle[0] or values[0] of
    // an entry is looked at.
    int count = static_cast<int>(components.size());
    bool allLiteral = true;
    bool oneSource = true;
    for (const Operand& c : components) {
        allLiteral = allLiteral && c.literal;
        // The sign has to agree as well as the register, because an ARB source operand has one
        // minus for the whole vector and not one per component.
        oneSource = oneSource && !c.literal && c.base == components[0].base && c.negate == components[0].negate;
    }
    if (allLiteral) {
        float values[4];
        // Negation is folded in, so the new literal starts with `negate` unset.
        for (int i = 0; i < count; ++i)
            values[i] = components[i].negate ? -components[i].values[0] : components[i].values[0];
        return literalOperand(values, count);
    }
    if (oneSource) {
        // The result is a new view of an existing register, with no copy made. Its life must
        // therefore be extended by the caller, either through track() or by setting the last use
        // directly as storePointer() does.
        Operand op = components[0];
        op.count = count;
        for (int i = 0; i < count; ++i)
            op.swizzle[i] = components[i].swizzle[0];
        return op;
    }
    // Taken while the source registers are still live, so it differs from them, and an early MOV
    // cannot destroy a component that a later MOV reads.
    Operand result = newResult(count, id);
    std::vector<bool> done(count, false);
    for (int i = 0; i < count; ++i) {
        if (done[i])
            continue;
        const Operand& first = components[i];
        Operand source = first;
        source.count = 4;
        std::string mask;
        float values[4] = {0, 0, 0, 0};
        for (int j = i; j < count; ++j) {
            const Operand& c = components[j];
            // Gathers the entries from here on that can share one MOV: literals together, or
            // components of one register with one sign. The parts R1.x, 0, R1.z, 1 collected into
            // R5 give MOV R5.xz, R1.xxzx; and then MOV R5.yw, {0, 0, 0, 1};.
            bool same = first.literal ? c.literal : (!c.literal && c.base == first.base && c.negate == first.negate);
            if (done[j] || !same)
                continue;
            done[j] = true;
            mask += kComponents[j];
            if (c.literal)
                values[j] = c.negate ? -c.values[0] : c.values[0];
            else
                source.swizzle[j] = c.swizzle[0];
        }
        if (first.literal) {
            source = literalOperand(values, 4);
        } else {
            // Components outside the mask are not written, but the source swizzle still needs four
            // valid letters, so they repeat the first one of the group.
            for (int j = 0; j < 4; ++j)
                if (mask.find(kComponents[j]) == std::string::npos)
                    source.swizzle[j] = first.swizzle[0];
        }
        line("MOV " + result.base + (mask.size() == 4 ? std::string() : "." + mask) + ", " + src(source) + ";");
    }
    return result;
}

// `count` is the width of the result, and either source may be a scalar, which src() spreads. The
// result register is allocated while the operands are live and so is not one of theirs.
Operand Writer::binary(const char* name, uint32_t id, const Operand& a, const Operand& b, int count)
{
    Operand result = newResult(count, id);
    op2(name, result, a, b);
    return result;
}

// For the scalar instructions (RCP, RSQ, EX2, LG2, POW, SIN, COS), one
// instruction per component.
Operand Writer::perComponent(const char* name, uint32_t id, const Operand& a, const Operand* b, int count)
{
    // An id of 0 asks for a scratch register, for a result that is only a step inside the current
    // instruction. `a` must not be held in the result register, as component 0 is written before
    // component 1 is read.
    Operand result = id ? newResult(count, id) : scratch(count);
    for (int i = 0; i < count; ++i) {
        std::string text = std::string(name) + " " + result.base + "." + kComponents[i] + ", " + srcScalar(a, i);
        // POW is the instruction that takes this second scalar.
        if (b)
            text += ", " + srcScalar(*b, i);
        line(text + ";");
    }
    return result;
}

// Booleans are 0 or 1. ARBfp1.0 has CMP; ARBvp1.0 selects arithmetically.
Operand Writer::select(uint32_t id, const Operand& condition, const Operand& a, const Operand& b, int count)
{
    Operand result = newResult(count, id);
    if (!vertex_) {
        // CMP takes its second operand where the first is below zero. A true condition becomes -1
        // and picks `a`, while a false one becomes -0, which is not below zero, and picks `b`.
        op3("CMP", result, negated(condition), a, b);
    } else {
        // Computes b + condition * (a - b), which gives b for 0 and a for 1. It relies on the
        // condition being exactly 0 or 1, since any other number would blend the two.
        Operand difference = scratch(count);
        op2("SUB", difference, a, b);
        op3("MAD", result, condition, difference, b);
    }
    return result;
}

// Both sides have the same type, so their members pair up. Each vector inside gets its own
// selection on the one condition, and a matrix of four columns therefore costs four selections.
Value Writer::selectValue(uint32_t id, const Operand& condition, const Value& a, const Value& b)
{
    Value result;
    if (a.kind == Value::VECTOR && b.kind == Value::VECTOR) {
        result.kind = Value::VECTOR;
        result.op = select(id, condition, a.op, b.op, a.op.count);
        return result;
    }
    result.kind = Value::COMPOSITE;
    for (size_t i = 0; i < a.members.size() && i < b.members.size(); ++i)
        result.members.push_back(selectValue(id, condition, a.members[i], b.members[i]));
    return result;
}

// The result goes to one of three places: a register that lives as long as `id`, a scratch
// register when `id` is 0, or component `slot` of the register `into`. The last form builds a
// vector out of several dot products without moves, as OpVectorTimesMatrix does.
Operand Writer::dot(uint32_t id, const Operand& a, const Operand& b, int count, Operand* into, int slot)
{
    Operand result;
    if (into) {
        result = *into;
        result.count = 1;
        result.swizzle[0] = slot;
    } else {
        result = id ? newResult(1, id) : scratch(1);
    }
    if (count == 1) {
        op2("MUL", result, a, b);
    } else if (count == 2) {
        // The profiles have DP3 and DP4 but no two-component form, so the two products are added
        // by hand. A single component is just a multiplication.
        Operand product = scratch(2);
        op2("MUL", product, a, b);
        line("ADD " + dst(result) + ", " + srcScalar(product, 0) + ", " + srcScalar(product, 1) + ";");
    } else {
        op2(count == 3 ? "DP3" : "DP4", result, a, b);
    }
    if (into) {
        result.count = 1;
        result.swizzle[0] = slot;
    }
    return result;
}

Operand Writer::clamp(uint32_t id, const Operand& x, const Operand& low, const Operand& high, int count)
{
    bool unit = low.literal && high.literal && !low.negate && !high.negate;
    // All four literal entries are tested whatever the width, which works because literalOperand()
    // pads them. Only bounds of exactly 0 and 1 qualify for the saturating move.
    for (int i = 0; unit && i < 4; ++i)
        unit = low.values[i] == 0.0f && high.values[i] == 1.0f;
    Operand result = newResult(count, id);
    if (unit && !vertex_) {
        op1("MOV_SAT", result, x);
    } else {
        // ARBvp1.0 has no saturation, and other bounds need both steps in any case. The upper
        // bound is applied last, so if `low` is greater than `high` the result is `high`.
        op2("MAX", result, x, low);
        op2("MIN", result, result, high);
    }
    return result;
}

// ARBvp1.0 has no SIN or COS: reduce to [-pi, pi), fold that onto
// [-pi/2, pi/2] (sin(t) = sin(pi - t)) and use an odd polynomial there
// (Taylor to x^11, truncation error under 6e-8; the float arithmetic adds a
// few 1e-7).
Operand Writer::sineCosine(uint32_t id, const Operand& x, int count, bool cosine)
{
    if (!vertex_)
        return perComponent(cosine ? "COS" : "SIN", id, x, nullptr, count);
    // Work is done in turns: x is divided by 2 pi, an offset is added, and the fraction is taken.
    // The offset 0.5 centres the range on zero, and 0.75 is the same plus a quarter turn, which
    // makes the sine a cosine.
    const float twoPi = 6.28318530718f;
    Operand t = scratch(count);
    // cos(x) = sin(x + pi/2)
    op3("MAD", t, x, literalScalar(1.0f / twoPi), literalScalar(cosine ? 0.75f : 0.5f));
    // Leaves [0, 1), which the next step maps onto [-pi, pi) at an angle equal to x up to whole
    // turns. For x = 3 pi / 2 the sine path has 0.75 + 0.5 = 1.25, a fraction of 0.25 and an angle
    // of -pi / 2, whose sine is -1 as it should be.
    op1("FRC", t, t);
    op3("MAD", t, t, literalScalar(twoPi), literalScalar(-3.14159265359f));
    Operand mirrored = scratch(count);
    // The minimum with pi - t folds the angles above pi / 2, so 3 pi / 4 becomes pi / 4, and the
    // maximum with -pi - t does the same below -pi / 2. `mirrored` is recomputed for the second
    // fold from the t the first one left.
    op2("ADD", mirrored, negated(t), literalScalar(3.14159265359f));
    op2("MIN", t, t, mirrored);
    op2("ADD", mirrored, negated(t), literalScalar(-3.14159265359f));
    op2("MAX", t, t, mirrored);
    Operand t2 = scratch(count);
    op2("MUL", t2, t, t);
    // Ordered from the highest power down for Horner's scheme in t^2. The first MAD uses two of
    // the six, the loop adds the remaining four, and the final multiplication by t turns the even
    // polynomial into the odd one.
    const float coefficients[] = {-1.0f / 39916800.0f, 1.0f / 362880.0f, -1.0f / 5040.0f, 1.0f / 120.0f,
        -1.0f / 6.0f, 1.0f};
    Operand p = scratch(count);
    op3("MAD", p, t2, literalScalar(coefficients[0]), literalScalar(coefficients[1]));
    for (int i = 2; i < 6; ++i)
        op3("MAD", p, p, t2, literalScalar(coefficients[i]));
    Operand result = newResult(count, id);
    op2("MUL", result, p, t);
    return result;
}

// Truncation towards zero: floor of the magnitude with the sign put back.
Operand Writer::truncate(uint32_t id, const Operand& x, int count)
{
    // Worked through for -2.7: the magnitude 2.7 is floored to 2, the sign factor is -1, and the
    // product is -2. A plain FLR would give -3.
    Operand magnitude = scratch(count);
    op1("ABS", magnitude, x);
    op1("FLR", magnitude, magnitude);
    Operand negative = scratch(count);
    op2("SLT", negative, x, literalScalar(0));
    // Maps the 0 or 1 of SLT to a factor of 1 or -1, as 1 * -2 + 1 = -1. The same step turns up in
    // other helpers that put a sign back.
    op3("MAD", negative, negative, literalScalar(-2), literalScalar(1));
    Operand result = id ? newResult(count, id) : scratch(count);
    op2("MUL", result, magnitude, negative);
    return result;
}

// sqrt(x) as 1 / rsqrt(x): exact 0 at 0, where x * rsqrt(x) would be NaN.
Operand Writer::sqrtOf(uint32_t id, const Operand& x, int count)
{
    // The inner result is only a step, so it is asked for with id 0. `id` may be 0 too, when the
    // root itself is an intermediate value of a longer formula.
    Operand inverse = perComponent("RSQ", 0, x, nullptr, count);
    return perComponent("RCP", id, inverse, nullptr, count);
}

// acos by the Abramowitz-Stegun approximation 4.4.45, sqrt(1 - x) times a
// cubic in x on [0, 1] (error under 7e-5 rad), mirrored for negative x:
// acos(-x) = pi - acos(x). asin(x) = pi/2 - acos(x).
Operand Writer::arcCosine(uint32_t id, const Operand& x, int count, bool sine)
{
    const float pi = 3.14159265359f;
    // The polynomial is evaluated on |x| so that one set of coefficients serves both halves of the
    // range. `p` holds first the cubic, then the arc cosine of |x|, and in the asin case the arc
    // cosine of x.
    Operand a = scratch(count);
    op1("ABS", a, x);
    Operand p = scratch(count);
    op3("MAD", p, a, literalScalar(-0.0187293f), literalScalar(0.0742610f));
    op3("MAD", p, p, a, literalScalar(-0.2121144f));
    op3("MAD", p, p, a, literalScalar(1.5707288f));
    Operand rest = scratch(count);
    // At |x| = 1 the rest is 0 and so is its root, which makes acos(1) come out as exactly 0.
    op2("SUB", rest, literalScalar(1), a);
    Operand root = sqrtOf(0, rest, count);
    op2("MUL", p, p, root);
    // r + negative (pi - 2 r)
    Operand negative = scratch(count);
    op2("SLT", negative, x, literalScalar(0));
    Operand mirrored = scratch(count);
    // Adding pi - 2r to r gives pi - r, and the factor `negative` switches that addition on. For x
    // = -1 the value r is 0, `mirrored` is pi, and the result is pi.
    op3("MAD", mirrored, p, literalScalar(-2), literalScalar(pi));
    if (!sine) {
        Operand result = newResult(count, id);
        op3("MAD", result, negative, mirrored, p);
        return result;
    }
    // The fixed-up arc cosine is kept in `p` here, as the subtraction from pi / 2 below makes the
    // final result.
    op3("MAD", p, negative, mirrored, p);
    return binary("SUB", id, literalScalar(pi / 2), p, count);
}

// atan2(y, x), or atan(y) without x: an odd minimax polynomial of degree 11
// for atan on [0, 1] (error about 1e-5 rad) on min(|x|, |y|) / max(|x|, |y|),
// then the octant and quadrant fix-ups.
Operand Writer::arcTangent(uint32_t id, const Operand& y, const Operand* x, int count)
{
    const float pi = 3.14159265359f;
    const Operand one = literalScalar(1);
    // atan(y) is treated as atan2(y, 1). `one` has to be a named local because `xs` is a reference
    // and is read until the end of the function.
    const Operand& xs = x ? *x : one;
    Operand ax = scratch(count);
    op1("ABS", ax, xs);
    Operand ay = scratch(count);
    op1("ABS", ay, y);
    Operand high = scratch(count);
    op2("MAX", high, ax, ay);
    // atan2(0, 0) is 0 here rather than NaN.
    op2("MAX", high, high, literalScalar(1e-30f));
    Operand low = scratch(count);
    op2("MIN", low, ax, ay);
    // Dividing the smaller magnitude by the larger keeps t within [0, 1], the range the polynomial
    // was fitted to.
    Operand inverse = perComponent("RCP", 0, high, nullptr, count);
    Operand t = scratch(count);
    op2("MUL", t, low, inverse);
    Operand t2 = scratch(count);
    op2("MUL", t2, t, t);
    const float coefficients[] = {-0.013480470f, 0.057477314f, -0.121239071f, 0.195635925f, -0.332994597f, 0.999995630f};
    Operand p = scratch(count);
    op3("MAD", p, t2, literalScalar(coefficients[0]), literalScalar(coefficients[1]));
    for (int i = 2; i < 6; ++i)
        op3("MAD", p, p, t2, literalScalar(coefficients[i]));
    op2("MUL", p, p, t);
    // |y| > |x|: pi/2 - r
    Operand flip = scratch(count);
    Operand other = scratch(count);
    // Where |y| is the larger, t is the inverse ratio and the angle has to be taken from pi / 2.
    // The MAD adds flip * (pi/2 - 2r) to r. For y = 1 and x = 0 the ratio is 0, r is 0, and this
    // step makes it pi / 2.
    op2("SLT", flip, ax, ay);
    op3("MAD", other, p, literalScalar(-2), literalScalar(pi / 2));
    op3("MAD", p, flip, other, p);
    // Without x the denominator is the constant 1, which is never negative, so the quadrant step
    // can be left out. This step must come before the sign of y is applied: for y = -1 and x = -1
    // the angle goes from pi / 4 to 3 pi / 4 and only then to -3 pi / 4.
    if (x) {
        // x < 0: pi - r
        op2("SLT", flip, xs, literalScalar(0));
        op3("MAD", other, p, literalScalar(-2), literalScalar(pi));
        op3("MAD", p, flip, other, p);
    }
    // y < 0: -r
    op2("SLT", flip, y, literalScalar(0));
    op3("MAD", flip, flip, literalScalar(-2), literalScalar(1));
    return binary("MUL", id, p, flip, count);
}

// sinh, cosh and tanh from e^x; tanh from e^(-2|x|) so that it never
// divides infinity by infinity.
Operand Writer::hyperbolic(uint32_t id, const Operand& x, int count, uint32_t code)
{
    // EX2 raises 2 and not e to a power, so exponents are scaled first: e^x = 2^(x * log2(e)).
    const float log2e = 1.44269504f;
    if (code == GLSLstd450Tanh) {
        Operand u = scratch(count);
        op1("ABS", u, x);
        // The exponent is at most 0, so e^(-2|x|) stays in (0, 1] and both the numerator 1 - e and
        // the denominator 1 + e are finite. For large |x| the quotient tends to 1, and the sign of
        // x is put back at the end.
        op2("MUL", u, u, literalScalar(-2 * log2e));
        Operand e = perComponent("EX2", 0, u, nullptr, count);
        Operand numerator = scratch(count);
        op2("SUB", numerator, literalScalar(1), e);
        Operand denominator = scratch(count);
        op2("ADD", denominator, literalScalar(1), e);
        Operand inverse = perComponent("RCP", 0, denominator, nullptr, count);
        op2("MUL", numerator, numerator, inverse);
        Operand sign = scratch(count);
        op2("SLT", sign, x, literalScalar(0));
        op3("MAD", sign, sign, literalScalar(-2), literalScalar(1));
        return binary("MUL", id, numerator, sign, count);
    }
    Operand scaled = scratch(count);
    op2("MUL", scaled, x, literalScalar(log2e));
    Operand e = perComponent("EX2", 0, scaled, nullptr, count);
    // e^(-x) is obtained as the reciprocal of e^x, which saves a second exponential per component.
    // The sum or the difference of the two is then halved.
    Operand inverse = perComponent("RCP", 0, e, nullptr, count);
    Operand sum = scratch(count);
    op2(code == GLSLstd450Sinh ? "SUB" : "ADD", sum, e, inverse);
    return binary("MUL", id, sum, literalScalar(0.5f), count);
}

// The truncated quotient of two integers held as floats. The reciprocal is
// not exact (6 / 3 may come out as 1.9999999), so the dividend is moved half
// a unit away from zero first: |a / b| is then off a whole number by at
// least 1 / (2 |b|) and truncates right for every |a| below 2^21.
Operand Writer::integerQuotient(uint32_t id, const Operand& a, const Operand& b, int count)
{
    // The sign is (0 < a) - (a < 0), that is 1, -1 or 0, so a dividend of 0 is not nudged and
    // gives 0.
    Operand sign = scratch(count);
    op2("SLT", sign, literalScalar(0), a);
    Operand negative = scratch(count);
    op2("SLT", negative, a, literalScalar(0));
    op2("SUB", sign, sign, negative);
    Operand nudged = scratch(count);
    // 6 / 3 is computed as 6.5 / 3 = 2.17 and truncates to 2. For -7 / 2 it is -7.5 / 2 = -3.75,
    // which truncates to -3, the quotient rounded towards zero that integer division asks for.
    op3("MAD", nudged, sign, literalScalar(0.5f), a);
    // Uses the width of `b`, so a scalar divisor needs only one RCP, and its result is spread in
    // the multiplication.
    Operand inverse = perComponent("RCP", 0, b, nullptr, b.count);
    op2("MUL", nudged, nudged, inverse);
    return truncate(id, nudged, count);
}

// Square matrices up to 4x4, column by column (the determinant of the
// transpose is the same).
Operand Writer::determinant(uint32_t id, const Value& matrix)
{
    // Relies on extended() having checked that there are 2 to 4 columns, because anything that is
    // not 2 or 3 is treated as 4x4 below.
    const std::vector<Value>& c = matrix.members;
    size_t n = c.size();
    // Picks components by letter through whatever swizzle the operand already has. On R3.zx the
    // pattern "yx" gives R3.xz.
    auto swizzled = [&](const Operand& op, const char* pattern) {
        Operand s = op;
        auto index = [](char c) { return static_cast<int>(std::strchr(kComponents, c) - kComponents); };
        int k = 0;
        for (; pattern[k]; ++k)
            s.swizzle[k] = op.literal ? k : op.swizzle[std::min(index(pattern[k]), op.count - 1)];
        if (op.literal) {
            // src() ignores the swizzle of a literal, so the rearranged numbers have to go into a
            // new literal. The raw numbers are copied, and the sign flag is carried over
            // separately.
            float values[4];
            for (int i = 0; i < k; ++i)
                values[i] = op.values[std::min(index(pattern[i]), op.count - 1)];
            s = literalOperand(values, k);
            s.negate = op.negate;
        }
        s.count = k;
        return s;
    };
    if (n == 2) {
        // a.x b.y - a.y b.x
        Operand t = scratch(1);
        op2("MUL", t, swizzled(c[0].op, "y"), swizzled(c[1].op, "x"));
        Operand result = newResult(1, id);
        op3("MAD", result, swizzled(c[0].op, "x"), swizzled(c[1].op, "y"), negated(t));
        return result;
    }
    if (n == 3) {
        // The determinant of three columns is the triple product a . (b x c).
        Operand cross = scratch(3);
        op2("XPD", cross, c[1].op, c[2].op);
        return dot(id, c[0].op, cross, 3);
    }
    // 4x4: Laplace expansion over the 2x2 minors of the first two columns
    // and the complementary minors of the last two.
    Operand low = scratch(4); // minors 01 02 03 12 of (a, b)
    // Two instructions give four minors at once. The MUL computes the products to be subtracted,
    // such as a.y * b.x, and the MAD then computes a.x * b.y minus that. The lanes of `low` are
    // paired with those of `lowRest`, so a change of order in one needs the same change in the
    // other.
    op2("MUL", low, swizzled(c[0].op, "yzwz"), swizzled(c[1].op, "xxxy"));
    op3("MAD", low, swizzled(c[0].op, "xxxy"), swizzled(c[1].op, "yzwz"), negated(low));
    Operand high = scratch(2); // minors 13 23 of (a, b)
    op2("MUL", high, swizzled(c[0].op, "ww"), swizzled(c[1].op, "yz"));
    op3("MAD", high, swizzled(c[0].op, "yz"), swizzled(c[1].op, "ww"), negated(high));
    Operand lowRest = scratch(4); // minors 23 13 12 03 of (c, d)
    op2("MUL", lowRest, swizzled(c[2].op, "wwzw"), swizzled(c[3].op, "zyyx"));
    op3("MAD", lowRest, swizzled(c[2].op, "zyyx"), swizzled(c[3].op, "wwzw"), negated(lowRest));
    Operand highRest = scratch(2); // minors 02 01 of (c, d)
    op2("MUL", highRest, swizzled(c[2].op, "zy"), swizzled(c[3].op, "xx"));
    op3("MAD", highRest, swizzled(c[2].op, "xx"), swizzled(c[3].op, "zy"), negated(highRest));
    // The signs of the expansion for the minors 01, 02, 03 and 12. Their partners are 23, 13, 12
    // and 03, so the DP4 below adds up four of the six terms.
    const float signs[4] = {1, -1, 1, 1};
    op2("MUL", low, low, literalOperand(signs, 4));
    Operand sum = scratch(1);
    op2("DP4", sum, low, lowRest);
    // The last two terms: minor 13 times its partner 02 is subtracted, then minor 23 times its
    // partner 01 is added.
    op3("MAD", sum, negated(component(high, 0)), component(highRest, 0), sum);
    Operand result = newResult(1, id);
    op3("MAD", result, component(high, 1), component(highRest, 1), sum);
    return result;
}

// Turns a module-level constant into literals, with booleans and integers becoming floats like all
// other numbers here. Integers are exact as floats up to 2^24 in magnitude.
Value Writer::constantValue(const SpirvInstruction& inst)
{
    Value value;
    value.kind = Value::VECTOR;
    switch (inst.opcode) {
    case spv::OpConstantTrue:
        value.op = literalScalar(1);
        return value;
    case spv::OpConstantFalse:
        value.op = literalScalar(0);
        return value;
    case spv::OpConstant: {
        // The type decides how the word is read. The bits 0x3F800000 are 1.0 for a float type but
        // 1065353216 for an integer type, and for integers operand 1 of the type tells signed from
        // unsigned.
        const SpirvInstruction* type = info_.definition(inst.type);
        float v = 0;
        if (type && type->opcode == spv::OpTypeFloat)
            std::memcpy(&v, &inst.operands[0], 4);
        else if (type && type->opcode == spv::OpTypeInt && type->operands[1])
            v = static_cast<float>(static_cast<int32_t>(inst.operands[0]));
        else
            v = static_cast<float>(inst.operands[0]);
        value.op = literalScalar(v);
        return value;
    }
    case spv::OpConstantComposite: {
        uint32_t op = info_.opcodeOf(inst.type);
        if (op == spv::OpTypeVector) {
            float v[4] = {0, 0, 0, 0};
            int n = std::min<int>(4, static_cast<int>(inst.operands.size()));
            for (int i = 0; i < n; ++i) {
                // The parts of a constant are defined before it in the module, so they are already
                // in values_. A component that is not a literal leaves its 0 in place.
                auto it = values_.find(inst.operands[i]);
                if (it != values_.end() && it->second.op.literal)
                    v[i] = it->second.op.values[0];
            }
            value.op = literalOperand(v, n);
            return value;
        }
        value.kind = Value::COMPOSITE;
        for (uint32_t member : inst.operands)
            value.members.push_back(values_[member]);
        return value;
    }
    default:
        // Null constants and undefined values arrive here and become zeros.
        return zeroValue(inst.type);
    }
}

// Builds a value of the same shape as the type, so that later code can walk into members of a
// variable that nothing has written yet. A struct lists a type for each member, while a matrix or
// an array has a single one for all of them.
Value Writer::zeroValue(uint32_t type)
{
    Value value;
    const SpirvInstruction* inst = info_.definition(type);
    uint32_t op = inst ? inst->opcode : 0;
    if (op == spv::OpTypeMatrix || op == spv::OpTypeStruct || op == spv::OpTypeArray) {
        value.kind = Value::COMPOSITE;
        for (uint32_t i = 0; i < info_.componentCount(type); ++i)
            value.members.push_back(zeroValue(op == spv::OpTypeStruct ? inst->operands[i] : inst->operands[0]));
        return value;
    }
    value.kind = Value::VECTOR;
    float zero[4] = {0, 0, 0, 0};
    value.op = literalOperand(zero, static_cast<int>(info_.componentCount(type)));
    return value;
}

// ------------------------------------------------------------------- memory

bool Writer::resolvePointer(const SpirvInstruction& inst, Value* pointer)
{
    const Value* base = valueOf(inst.operands[0]);
    if (!base || base->kind != Value::POINTER)
        return fail("internal: access chain on a non-pointer");
    // Work is done on a copy, so the base pointer keeps its own position and may serve several
    // chains. The result is handed out only when the whole chain has been followed.
    Value p = *base;
    uint32_t type = p.pointeeType;
    for (size_t i = 1; i < inst.operands.size(); ++i) {
        uint32_t indexId = inst.operands[i];
        const SpirvInstruction* indexDef = info_.definition(indexId);
        // Only a plain OpConstant counts as a known index. Whatever else the id may be, it is
        // treated as computed at run time.
        bool constant = indexDef && indexDef->opcode == spv::OpConstant;
        uint32_t index = constant ? indexDef->operands[0] : 0;
        const SpirvInstruction* typeInst = info_.definition(type);
        if (!typeInst)
            return fail("internal: unknown type in an access chain");
        if (!constant) {
            if (typeInst->opcode != spv::OpTypeArray)
                return fail("dynamic indexing of a vector or matrix is not supported by the profile");
            if (p.dynamicIndex)
                return fail("only one dynamic index per access is supported");
            if (!p.uniform) {
                // A local array or table: the elements are chosen among at
                // the load.
                p.dynamicIndex = indexId;
                p.dynamicPath = p.path.size();
                p.arrayType = type;
                type = typeInst->operands[0];
                continue;
            }
            // The offset reached so far is where element 0 begins, and it is saved before the
            // steps inside the element are added to it.
            p.dynamicIndex = indexId;
            p.arrayOffset = p.offset;
            p.arrayType = type;
            type = typeInst->operands[0];
            continue;
        }
        switch (typeInst->opcode) {
        case spv::OpTypeStruct:
            if (p.uniform)
                p.offset += static_cast<int>(CgParameterTable::memberOffset(info_, type, index));
            else
                p.path.push_back(index);
            type = typeInst->operands[index];
            break;
        case spv::OpTypeArray:
            if (p.uniform)
                p.offset += static_cast<int>(index * CgParameterTable::arrayStride(info_, type));
            else
                p.path.push_back(index);
            type = typeInst->operands[0];
            break;
        case spv::OpTypeMatrix:
            // Each vector of a matrix takes a whole 16-byte register, so consecutive ones are 16
            // bytes apart whatever their width.
            if (p.uniform)
                p.offset += static_cast<int>(16 * index);
            else
                p.path.push_back(index);
            type = typeInst->operands[0];
            break;
        case spv::OpTypeVector:
            // Components are 4 bytes each. Vector 2, component 1 of a matrix at offset 0 is at 16
            // * 2 + 4 * 1 = 36, which loadUniform() turns back into register 2, component y.
            if (p.uniform)
                p.offset += static_cast<int>(4 * index);
            else
                p.path.push_back(index);
            type = typeInst->operands[0];
            break;
        default:
            return fail("internal: access chain into a scalar");
        }
    }
    p.pointeeType = type;
    *pointer = p;
    return true;
}

// Marks the parameters whose bytes overlap those the pointer covers. It has to run for all uniform
// reads before allocateLocals(), as a parameter left unmarked gets no register and loading it
// fails.
bool Writer::markUniform(const Value& pointer)
{
    // With a computed index any element may be the one read, so the range is the whole array from
    // its element 0.
    int begin = pointer.dynamicIndex ? pointer.arrayOffset : pointer.offset;
    int size = pointer.dynamicIndex
        ? static_cast<int>(CgParameterTable::sizeOf(info_, pointer.arrayType))
        : std::max<int>(4, static_cast<int>(CgParameterTable::sizeOf(info_, pointer.pointeeType)));
    // For scalars and vectors the exact number of bytes is used, so a parameter that is packed
    // right behind a short vector is not marked along with it. A three-component vector covers 12
    // bytes.
    if (!pointer.dynamicIndex && info_.opcodeOf(pointer.pointeeType) != spv::OpTypeStruct
        && info_.opcodeOf(pointer.pointeeType) != spv::OpTypeArray && info_.opcodeOf(pointer.pointeeType) != spv::OpTypeMatrix)
        size = 4 * static_cast<int>(info_.componentCount(pointer.pointeeType));
    // An overlap test on half-open ranges: a parameter that ends where the read begins, or begins
    // where it ends, does not count.
    for (CgParameter& p : table_.parameters())
        if (p.variable == pointer.root && p.variability == CG_VARIABILITY_UNIFORM && p.bufferOffset >= 0
            && p.bufferOffset < begin + size && begin < p.bufferOffset + p.bufferSize)
            p.referenced = true;
    return true;
}

bool Writer::loadUniform(const Value& pointer, uint32_t type, int offset, uint32_t id, Value* out)
{
    // `offset` is absolute within the root variable and `type` is the part wanted there.
    // Composites are split up recursively until each call deals with a single scalar or vector.
    const SpirvInstruction* inst = info_.definition(type);
    if (!inst)
        return fail("internal: unknown uniform type");
    if (inst->opcode == spv::OpTypeStruct || inst->opcode == spv::OpTypeArray || inst->opcode == spv::OpTypeMatrix) {
        out->kind = Value::COMPOSITE;
        for (uint32_t i = 0; i < info_.componentCount(type); ++i) {
            Value member;
            uint32_t memberType = inst->opcode == spv::OpTypeStruct ? inst->operands[i] : inst->operands[0];
            int memberOffset = offset
                + static_cast<int>(inst->opcode == spv::OpTypeStruct ? CgParameterTable::memberOffset(info_, type, i)
                        : inst->opcode == spv::OpTypeArray           ? i * CgParameterTable::arrayStride(info_, type)
                                                                     : 16 * i);
            // The same `id` is passed down, so the copies made for members live as long as the
            // composite they belong to.
            if (!loadUniform(pointer, memberType, memberOffset, id, &member))
                return false;
            out->members.push_back(member);
        }
        return true;
    }
    // A negative register index is what allocateLocals() leaves on parameters that were not marked
    // as read.
    CgParameter* leaf = table_.findByOffset(pointer.root, offset);
    if (!leaf || leaf->resourceIndex < 0)
        return fail("internal: no parameter at uniform offset " + std::to_string(offset));
    // Turns bytes into registers. For a parameter at byte 64 held in register 5, a load at byte 88
    // is 24 bytes in: register 5 + 24 / 16 = 6, and first component (24 % 16) / 4 = 2, which is z.
    int relative = offset - leaf->bufferOffset;
    int reg = leaf->resourceIndex + relative / 16;
    int first = (relative % 16) / 4;
    Operand op;
    op.count = static_cast<int>(info_.componentCount(type));
    for (int i = 0; i < op.count; ++i)
        op.swizzle[i] = std::min(3, first + i);
    if (leaf->column) {
        // A matrix of one column: the vector's elements are the x of
        // consecutive registers.
        if (pointer.dynamicIndex)
            return fail("a computed index into an array of matrices of one column is not supported by the profile");
        const auto row = [&](int k) {
            Operand element;
            element.base = "program.local[" + std::to_string(reg + k) + "]";
            element.count = 1;
            return element;
        };
        out->kind = Value::VECTOR;
        if (op.count == 1) {
            out->op = row(first);
            return true;
        }
        // A swizzle cannot reach across registers, so the elements are moved together with one MOV
        // each. component() makes the destination here, and its swizzle becomes the write mask of
        // lane i.
        Operand gathered = newResult(op.count, id);
        for (int i = 0; i < op.count; ++i)
            op1("MOV", component(gathered, i), row(first + i));
        out->op = gathered;
        return true;
    }
    // A program local can be read directly by any instruction, so no copy is made and `temp` stays
    // -1.
    if (!pointer.dynamicIndex) {
        op.base = "program.local[" + std::to_string(reg) + "]";
        out->kind = Value::VECTOR;
        out->op = op;
        return true;
    }
    if (!vertex_) {
        // ARBfp1.0 has no address register: compare the index with every
        // element's and keep the matching one.
        uint32_t stride = CgParameterTable::arrayStride(info_, pointer.arrayType);
        uint32_t length = info_.arrayLength(pointer.arrayType);
        int within = offset - pointer.arrayOffset;
        Operand index = vectorOf(pointer.dynamicIndex);
        // Starts out as element 0 and is overwritten by the element whose number matches. An index
        // outside the array matches nothing and leaves element 0.
        Operand result = newResult(op.count, id);
        Value element;
        Value plain = pointer;
        // With the computed index cleared, the nested calls take the direct path above and give
        // the plain register of each element.
        plain.dynamicIndex = 0;
        if (!loadUniform(plain, type, pointer.arrayOffset + within, id, &element))
            return false;
        op1("MOV", result, element.op);
        for (uint32_t k = 1; k < length; ++k) {
            if (!loadUniform(plain, type, pointer.arrayOffset + static_cast<int>(k * stride) + within, id, &element))
                return false;
            Operand miss = scratch(1);
            op2("ADD", miss, component(index, 0), literalScalar(-static_cast<float>(k)));
            op1("ABS", miss, miss);
            // The index is a float, so it is matched with a tolerance of half a unit. With index 2
            // and k = 2 the distance is 0 and SLT gives 1, which the negated CMP operand turns
            // into a choice of this element. For other k the distance is 1 or more, and the result
            // keeps what it had.
            op2("SLT", miss, miss, literalScalar(0.5f));
            op3("CMP", result, negated(component(miss, 0)), element.op, result);
        }
        out->kind = Value::VECTOR;
        out->op = result;
        return true;
    }
    // Relative addressing goes through a parameter array over the whole
    // uniform array; A0.x holds the element's first register.
    CgParameter* element0 = table_.findByOffset(pointer.root, pointer.arrayOffset);
    uint32_t stride = CgParameterTable::arrayStride(info_, pointer.arrayType);
    uint32_t length = info_.arrayLength(pointer.arrayType);
    // A0.x counts registers, so elements must begin at register boundaries, which takes a stride
    // that is a multiple of 16 bytes.
    if (!element0 || stride % 16 != 0)
        return fail("dynamic indexing needs an array of whole registers");
    int registersPerElement = static_cast<int>(stride / 16);
    CgParameter* last = table_.findByOffset(pointer.root, pointer.arrayOffset + static_cast<int>((length - 1) * stride));
    // Checks that the last element sits where equal steps from the first would put it, since a
    // PARAM array can only cover one unbroken run of registers.
    if (!last || last->resourceIndex != element0->resourceIndex + registersPerElement * static_cast<int>(length - 1))
        return fail("dynamic indexing needs an array of whole registers");
    int first0 = element0->resourceIndex;
    int count = registersPerElement * static_cast<int>(length);
    auto key = std::make_pair(first0, count);
    if (!paramArrays_.count(key)) {
        std::string name = "P" + std::to_string(paramArrays_.size());
        paramArrays_[key] = name;
        declarations_.push_back("PARAM " + name + "[" + std::to_string(count) + "] = { program.local[" + std::to_string(first0)
            + ".." + std::to_string(first0 + count - 1) + "] };");
    }
    // Offset within element 0 of the part being loaded.
    int within = offset - pointer.arrayOffset;
    CgParameter* part = table_.findByOffset(pointer.root, pointer.arrayOffset + within);
    // The register of the wanted part, counted from the start of the array as if element 0 were
    // read. In an array of two-register structs a member in the second register gives 1, and A0.x
    // adds the distance to the chosen element.
    int partRegister = part ? part->resourceIndex + (pointer.arrayOffset + within - part->bufferOffset) / 16 - first0 : 0;
    if (!addressLoaded_) {
        // Once per load: a matrix or struct element reads several registers
        // from the same A0.x.
        Operand index = vectorOf(pointer.dynamicIndex);
        // A0.x has to count registers and not elements. Index 3 into an array of four-register
        // matrices must load 12.
        if (registersPerElement != 1) {
            Operand address = scratch(1);
            line("MUL " + dst(address) + ", " + srcScalar(index, 0) + ", {" + std::to_string(registersPerElement) + "}.x;");
            line("ARL A0.x, " + srcScalar(address, 0) + ";");
        } else {
            line("ARL A0.x, " + srcScalar(index, 0) + ";");
        }
        addressLoaded_ = true;
        usesAddress_ = true;
    }
    op.base = paramArrays_[key] + "[A0.x + " + std::to_string(partRegister) + "]";
    // The value is copied into a temporary at once, because A0.x may be loaded with another index
    // before the value is used.
    Operand copy = newResult(op.count, id);
    op1("MOV", copy, op);
    out->kind = Value::VECTOR;
    out->op = copy;
    return true;
}

// A sampler or an array of them (of any rank).
bool Writer::holdsSamplers(uint32_t type) const
{
    // Array types are peeled off until the element type is left, so arrays of arrays are handled
    // as well.
    while (info_.opcodeOf(type) == spv::OpTypeArray)
        type = info_.definition(type)->operands[0];
    return info_.isOpaque(type);
}

// The sampler of `root` at `offset`, or the array of them there, as the
// values its lookups (or a copy of the array) take.
bool Writer::loadSamplers(uint32_t root, uint32_t type, int offset, Value* out)
{
    if (info_.opcodeOf(type) == spv::OpTypeArray) {
        const uint32_t element = info_.definition(type)->operands[0];
        const int stride = static_cast<int>(CgParameterTable::arrayStride(info_, type));
        out->kind = Value::COMPOSITE;
        // Each element becomes a sampler value with its own unit. An extract with a constant index
        // can later pick one out of the copy without any instruction.
        out->members.assign(info_.arrayLength(type), Value());
        for (size_t k = 0; k < out->members.size(); ++k)
            if (!loadSamplers(root, element, offset + static_cast<int>(k) * stride, &out->members[k]))
                return false;
        return true;
    }
    CgParameter* sampler = table_.findSampler(root, offset);
    if (!sampler)
        return fail("internal: unknown sampler");
    // A sampler counts as used from the moment it is loaded. Its unit number is already in
    // resourceIndex, which allocateLocals() leaves alone for samplers.
    sampler->referenced = true;
    out->kind = Value::SAMPLER;
    out->unit = sampler->resourceIndex;
    switch (sampler->type) {
    case CG_TYPE_SAMPLER1D:
        out->target = sampler->shadow ? "SHADOW1D" : "1D";
        break;
    case CG_TYPE_SAMPLER3D:
        out->target = "3D";
        break;
    case CG_TYPE_SAMPLERCUBE:
        out->target = "CUBE";
        break;
    case CG_TYPE_SAMPLERRECT:
        out->target = sampler->shadow ? "SHADOWRECT" : "RECT";
        break;
    default:
        out->target = sampler->shadow ? "SHADOW2D" : "2D";
        break;
    }
    return true;
}

bool Writer::loadPointer(const Value& pointer, uint32_t type, uint32_t id, Value* out)
{
    if (pointer.uniform) {
        // A matrix or a struct is loaded through several calls of loadUniform() that share one
        // index, so the flag is cleared here, around the whole load, and not in loadUniform()
        // itself.
        addressLoaded_ = false;
        bool loaded = loadUniform(pointer, type, pointer.offset, id, out);
        addressLoaded_ = false;
        return loaded;
    }
    auto slot = slots_.find(pointer.root);
    if (slot == slots_.end())
        return fail("internal: load of an unknown variable");
    if (pointer.dynamicIndex)
        return loadElement(pointer, slot->second, id, out);
    // Reading a variable writes no instruction: the result is whatever operand was stored last, or
    // a part of it. OpLoad calls track() afterwards so that the registers live long enough for the
    // new id.
    Value value = slot->second;
    for (uint32_t index : pointer.path) {
        if (value.kind == Value::COMPOSITE && index < value.members.size()) {
            // The member is copied out first, since assigning it to the value that contains it
            // would destroy it in the middle of the copy. The same two steps occur wherever a path
            // is walked by value.
            Value member = value.members[index];
            value = member;
        } else if (value.kind == Value::VECTOR) {
            Operand c = component(value.op, static_cast<int>(index));
            value.op = c;
        } else {
            return fail("internal: bad access path");
        }
    }
    *out = value;
    return true;
}

// An element of a table of constants at a computed index. A vertex program
// reads it through the address register, as it does uniform arrays; a
// fragment program compares the index with each element's.
bool Writer::loadElement(const Value& pointer, const Value& slot, uint32_t id, Value* out)
{
    // Follows the entries `from` up to, but not including, `to` of the constant path. It is used
    // once for the part before the computed index and then once per element for the part behind
    // it.
    auto walk = [&](Value value, size_t from, size_t to, Value* result) {
        for (size_t k = from; k < to; ++k) {
            uint32_t index = pointer.path[k];
            if (value.kind == Value::COMPOSITE && index < value.members.size()) {
                Value member = value.members[index];
                value = member;
            } else if (value.kind == Value::VECTOR) {
                value.op = component(value.op, static_cast<int>(index));
            } else {
                return false;
            }
        }
        *result = value;
        return true;
    };
    Value array;
    if (!walk(slot, 0, pointer.dynamicPath, &array) || array.kind != Value::COMPOSITE || array.members.empty())
        return fail("internal: computed index into something that is not an array");
    std::vector<Operand> elements;
    bool literal = true;
    for (const Value& member : array.members) {
        // The rest of the path is taken inside each element.
        Value element;
        if (!walk(member, pointer.dynamicPath, pointer.path.size(), &element))
            return fail("internal: bad access path");
        if (element.kind != Value::VECTOR)
            return fail("a computed index into a local array of matrices or structs is not supported by the profile");
        // A single element that is not a literal is enough to rule the table out.
        literal = literal && element.op.literal;
        elements.push_back(element.op);
    }
    // Only tables of constants: the profiles cannot address temporaries.
    if (!literal)
        return fail("dynamic indexing of a local array or varying is not supported by the profile");
    Operand index = component(vectorOf(pointer.dynamicIndex), 0);
    int count = elements[0].count;
    out->kind = Value::VECTOR;
    if (vertex_ && literal) {
        // declarations_ gains at least the line added below, so the next table gets a different
        // number. The "P" arrays are in the same list, which may leave gaps in the numbering but
        // no duplicates.
        std::string name = "T" + std::to_string(declarations_.size());
        std::string declaration = "PARAM " + name + "[" + std::to_string(elements.size()) + "] = { ";
        // src() writes four numbers per element whatever the width, so each row fills one register
        // and the index needs no scaling.
        for (size_t k = 0; k < elements.size(); ++k)
            declaration += (k ? ", " : "") + src(elements[k]);
        declarations_.push_back(declaration + " };");
        line("ARL A0.x, " + srcScalar(index, 0) + ";");
        usesAddress_ = true;
        Operand element;
        element.base = name + "[A0.x]";
        element.count = count;
        // The element is moved into a temporary because A0.x will not keep this index for long.
        out->op = newResult(count, id);
        op1("MOV", out->op, element);
        return true;
    }
    // The same search as for uniform arrays in a fragment program: start with element 0 and
    // replace it when the index is within half a unit of k.
    Operand result = newResult(count, id);
    op1("MOV", result, elements[0]);
    for (size_t k = 1; k < elements.size(); ++k) {
        Operand hit = scratch(1);
        op2("ADD", hit, index, literalScalar(-static_cast<float>(k)));
        op1("ABS", hit, hit);
        op2("SLT", hit, hit, literalScalar(0.5f));
        if (!vertex_) {
            op3("CMP", result, negated(component(hit, 0)), elements[k], result);
        } else {
            Operand difference = scratch(count);
            op2("SUB", difference, elements[k], result);
            op3("MAD", result, component(hit, 0), difference, result);
        }
    }
    out->op = result;
    return true;
}

// Storing writes no instruction when a whole value or member is replaced: the slot simply names
// the new operand. Ids have one value each and registers of live values are not overwritten, so
// the old contents need no copy either.
bool Writer::storePointer(const Value& pointer, const Value& value)
{
    if (pointer.uniform)
        return fail("internal: store to uniform data");
    if (pointer.dynamicIndex)
        return fail("a store at a computed index into a local array is not supported by the profile");
    auto slot = slots_.find(pointer.root);
    if (slot == slots_.end())
        return fail("internal: store to an unknown variable");
    Value* target = &slot->second;
    for (size_t k = 0; k < pointer.path.size(); ++k) {
        uint32_t index = pointer.path[k];
        if (target->kind == Value::COMPOSITE && index < target->members.size()) {
            target = &target->members[index];
        } else if (target->kind == Value::VECTOR && k + 1 == pointer.path.size() && value.kind == Value::VECTOR) {
            // A store to one component builds a new vector from the other components of the old
            // one. Writing 0 to y of a vector held in R1.xyz gathers R1.x, 0 and R1.z, and ids
            // that were loaded before the store still see the old register.
            std::vector<Operand> parts;
            for (int i = 0; i < target->op.count; ++i)
                parts.push_back(i == static_cast<int>(index) ? component(value.op, 0) : component(target->op, i));
            target->op = gather(parts, 0);
            // The gathered value may be a fresh register or a view of an old one. In both cases it
            // now belongs to a variable and has to last until the end.
            if (target->op.temp >= 0)
                tempLastUse_[target->op.temp] = 1 << 30;
            return true;
        } else {
            return fail("internal: bad store path");
        }
    }
    *target = value;
    // A stored value lives until the outputs are written at the end.
    std::vector<const Value*> stack = {&value};
    // Composites may be nested, so the members are visited with an explicit stack until each
    // vector that sits in a temporary has been reached.
    while (!stack.empty()) {
        const Value* v = stack.back();
        stack.pop_back();
        if (v->kind == Value::VECTOR && v->op.temp >= 0)
            tempLastUse_[v->op.temp] = 1 << 30;
        for (const Value& m : v->members)
            stack.push_back(&m);
    }
    return true;
}

// Semantic string to fixed-function binding; a missing number means 0.
static bool splitSemantic(const std::string& semantic, std::string* name, int* index)
{
    // Upper-cases the text so that spelling does not matter to the comparisons, then cuts off the
    // trailing digits. "TexCoord3" gives TEXCOORD and 3, "COLOR" gives COLOR and 0, and an empty
    // text or one made of digits alone is reported as no semantic.
    std::string upper;
    for (char c : semantic)
        upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    size_t digits = upper.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(upper[digits - 1])))
        --digits;
    *name = upper.substr(0, digits);
    *index = digits < upper.size() ? std::atoi(upper.c_str() + digits) : 0;
    return !name->empty();
}

// "prefix[n]" with n raised by k: the binding of element k of an array
// varying that starts at "prefix[n]".
static std::string elementBinding(const std::string& binding, uint32_t k)
{
    size_t open = binding.rfind('[');
    // A binding without a trailing index, such as vertex.color, is returned unchanged for each k.
    // For "vertex.texcoord[2]" and k = 3 the result is "vertex.texcoord[5]".
    if (open == std::string::npos || binding.back() != ']')
        return binding;
    int first = std::atoi(binding.c_str() + open + 1);
    return binding.substr(0, open + 1) + std::to_string(first + static_cast<int>(k)) + "]";
}

// As Cg does, a varying without a binding semantic is given texture
// coordinates: the sets no semantic of the stage's varyings names, in
// declaration order, one set per element of an array. Both stages see the
// same declarations, so a vertex output and the fragment input of the same
// member meet in the same set.
void Writer::assignAutomaticTexcoords()
{
    // The table lists the front end's varyings, before the optimiser drops
    // those a stage does not read: the same list in both stages.
    const CgDirection direction = vertex_ ? CG_DIRECTION_OUT : CG_DIRECTION_IN;
    std::vector<const CgParameter*> unbound;
    // Larger than the 8 sets of the profile on purpose of the checks that follow: a varying placed
    // at set 8 or above is reported by checkNumberedBinding(), which can name it and the limit.
    std::vector<bool> taken(32, false);
    for (const CgParameter& p : table_.parameters()) {
        if (p.variability != CG_VARIABILITY_VARYING || p.direction != direction || p.builtIn)
            continue;
        std::string name;
        int index = 0;
        if (!splitSemantic(p.semantic, &name, &index)) {
            unbound.push_back(&p);
            continue;
        }
        if (name != "TEXCOORD")
            continue;
        // An array with a semantic takes one set per element, so TEXCOORD2 on three elements marks
        // sets 2, 3 and 4.
        for (int k = 0; k < p.elementCount && index + k < static_cast<int>(taken.size()); ++k)
            taken[index + k] = true;
    }
    // Runs only after all named sets are marked, so a varying without a semantic cannot take a set
    // that a later declaration names. Each one gets the first gap with enough consecutive sets:
    // with sets 0 and 2 taken, a single vector goes to 1 and an array of two to 3 and 4.
    for (const CgParameter* p : unbound) {
        const size_t count = static_cast<size_t>(std::max(1, p->elementCount));
        size_t first = 0;
        while (first + count <= taken.size()) {
            bool free = true;
            for (size_t k = 0; k < count; ++k)
                free = free && !taken[first + k];
            if (free)
                break;
            ++first;
        }
        // Without a long enough gap the varying gets no entry, and its binding function then
        // reports it as having no semantic.
        if (first + count > taken.size())
            continue;
        for (size_t k = 0; k < count; ++k)
            taken[first + k] = true;
        automaticTexcoords_[p->variable] = static_cast<int>(first);
    }
}

bool Writer::automaticTexcoord(uint32_t variable, std::string* name, int* index) const
{
    // Both results are left as they were when there is no entry.
    auto found = automaticTexcoords_.find(variable);
    if (found == automaticTexcoords_.end())
        return false;
    *name = "TEXCOORD";
    *index = found->second;
    return true;
}

// An input's value: a vector read from its binding, or for an array one
// vector per element from consecutive bindings.
Value Writer::varyingValue(uint32_t type, const std::string& binding)
{
    Value value;
    const SpirvInstruction* def = info_.definition(type);
    if (def && def->opcode == spv::OpTypeArray) {
        value.kind = Value::COMPOSITE;
        for (uint32_t k = 0; k < info_.arrayLength(type); ++k)
            value.members.push_back(varyingValue(def->operands[0], elementBinding(binding, k)));
        return value;
    }
    value.kind = Value::VECTOR;
    // The operand names the attribute itself, so reading an input costs no instruction and takes
    // up no temporary.
    value.op.base = binding;
    value.op.count = static_cast<int>(info_.componentCount(type));
    return value;
}

// What the ARB profiles name, which every device running them has: the
// bindings past these are refused by the driver at load time ("invalid
// texture coordinate unit selector"), so they are refused here, with the
// varying's name, before a program can reach it.
static const int kTexcoordSets = 8;     // texcoord[0..7], both stages
static const int kTextureUnits = 16;    // texture[0..15] of ARBfp1.0
static const int kVertexAttributes = 16; // vertex.attrib[0..15]

// A varying as the author wrote it: the front end calls the entry's return
// value "@entryPointOutput", its members "@entryPointOutput.name".
std::string Writer::varyingName(uint32_t variable) const
{
    static const std::string returned = "@entryPointOutput";
    const std::string name = info_.name(variable);
    if (name.compare(0, returned.size(), returned) != 0)
        return name;
    // "@entryPointOutput.uv" is shown as "uv". The size test makes sure that something follows the
    // dot, so the name in a message cannot be empty.
    if (name.size() > returned.size() + 1 && name[returned.size()] == '.')
        return name.substr(returned.size() + 1);
    return name;
}

bool Writer::returnsValue(uint32_t variable) const
{
    // Matches the whole name, so it is true for a value returned directly and false for a member
    // of a returned struct.
    return info_.name(variable) == "@entryPointOutput";
}

uint32_t Writer::elementsOf(uint32_t variable) const
{
    const SpirvInstruction* def = info_.definition(variable);
    if (!def)
        return 1;
    // A variable's own type is a pointer, so the array, if there is one, is behind it. The result
    // is at least 1, which keeps the last-index arithmetic in checkNumberedBinding() right.
    const uint32_t type = info_.pointee(def->type);
    const SpirvInstruction* typeDef = info_.definition(type);
    return typeDef && typeDef->opcode == spv::OpTypeArray ? std::max(1u, info_.arrayLength(type)) : 1;
}

// A numbered binding (a texture-coordinate set or a generic attribute) and
// every further element of an array must lie in the profile's table.
bool Writer::checkNumberedBinding(uint32_t variable, const std::string& name, int index, bool automatic)
{
    const bool texcoord = name == "TEXCOORD";
    if (!texcoord && name != "ATTR")
        return true;
    const int limit = texcoord ? kTexcoordSets : kVertexAttributes;
    // The highest number the varying reaches. TEXCOORD6 on an array of three needs set 8 and is
    // refused, although its first two elements would fit.
    const int last = index + static_cast<int>(elementsOf(variable)) - 1;
    if (last < limit)
        return true;
    const std::string what = texcoord ? "texture-coordinate set" : "vertex attribute";
    const std::string range = texcoord ? "TEXCOORD0-" + std::to_string(limit - 1) : "ATTR0-" + std::to_string(limit - 1);
    // A set chosen by assignAutomaticTexcoords() is not in the user's source, so the message
    // speaks of the missing semantic and not of a number the user never wrote.
    if (automatic)
        return failBinding("varying '" + varyingName(variable) + "' has no semantic and no " + what
            + " is left for it: the profile has " + std::to_string(limit) + " (" + range + ")");
    return failBinding("varying '" + varyingName(variable) + "' needs " + what + " " + std::to_string(last)
        + ", past the profile's " + std::to_string(limit) + " (" + range + ")");
}

bool Writer::inputBinding(uint32_t variable, std::string* binding)
{
    std::string name;
    int index = 0;
    // 0xffffffff is the value handed in for the case that the variable has no such decoration, and
    // it equals none of the built-ins tested here.
    uint32_t builtIn = info_.decoration(variable, spv::DecorationBuiltIn, 0xffffffffu);
    if (builtIn == spv::BuiltInFragCoord) {
        *binding = "fragment.position";
        return true;
    }
    std::string semantic = info_.semantic(variable);
    // Remembers whether the semantic was written in the source, as automaticTexcoord() overwrites
    // `name` and `index` when it was not.
    const bool written = splitSemantic(semantic, &name, &index);
    if (!written && !automaticTexcoord(variable, &name, &index))
        return failBinding("input '" + varyingName(variable) + "' has no semantic");
    // Runs before the names are matched, so the bindings built from `n` below have a number within
    // the profile's range.
    if (!checkNumberedBinding(variable, name, index, !written))
        return false;
    std::string n = std::to_string(index);
    if (vertex_) {
        if (name == "POSITION" || name == "SV_POSITION")
            *binding = "vertex.position";
        else if (name == "NORMAL")
            *binding = "vertex.normal";
        else if ((name == "COLOR" || name == "DIFFUSE") && index == 0)
            *binding = "vertex.color";
        else if ((name == "COLOR" && index == 1) || name == "SPECULAR")
            *binding = "vertex.color.secondary";
        else if (name == "TEXCOORD")
            *binding = "vertex.texcoord[" + n + "]";
        else if (name == "BLENDWEIGHT")
            *binding = "vertex.attrib[1]";
        else if (name == "BLENDINDICES")
            *binding = "vertex.attrib[7]";
        else if (name == "TANGENT")
            *binding = "vertex.attrib[14]";
        else if (name == "BINORMAL")
            *binding = "vertex.attrib[15]";
        else if (name == "ATTR")
            *binding = "vertex.attrib[" + n + "]";
        else if (name == "FOG" || name == "FOGCOORD")
            *binding = "vertex.fogcoord";
        else
            return failBinding("unknown vertex input semantic '" + semantic + "'");
        return true;
    }
    if ((name == "COLOR" || name == "COL") && index == 0)
        *binding = "fragment.color";
    else if ((name == "COLOR" || name == "COL") && index == 1)
        *binding = "fragment.color.secondary";
    else if (name == "TEXCOORD")
        *binding = "fragment.texcoord[" + n + "]";
    else if (name == "WPOS" || name == "SV_POSITION" || name == "POSITION")
        *binding = "fragment.position";
    else if (name == "FOG" || name == "FOGCOORD")
        *binding = "fragment.fogcoord";
    else if (name == "FACE" || name == "VFACE")
        // ARBfp1.0 has no facing attribute (only an NV option has one).
        return failBinding("unknown fragment input semantic '" + semantic
            + "' (the fragment profile cannot tell front faces from back faces)");
    else
        return failBinding("unknown fragment input semantic '" + semantic + "'");
    return true;
}

// The generic attribute a vertex binding is, or shares its slot with: the
// ARB vertex profile's aliasing of conventional attributes (position 0,
// normal 2, colours 3 and 4, fog 5, texture-coordinate set n at 8 + n).
static int attributeSlot(const std::string& binding, bool* generic)
{
    *generic = false;
    // Gives the number behind the prefix, or -1 when the binding begins differently. std::atoi
    // stops at the closing bracket.
    auto numbered = [&](const char* prefix) {
        const size_t length = std::strlen(prefix);
        return binding.compare(0, length, prefix) == 0 ? std::atoi(binding.c_str() + length) : -1;
    };
    if (numbered("vertex.attrib[") >= 0) {
        *generic = true;
        return numbered("vertex.attrib[");
    }
    if (numbered("vertex.texcoord[") >= 0)
        return 8 + numbered("vertex.texcoord[");
    if (binding == "vertex.position")
        return 0;
    if (binding == "vertex.normal")
        return 2;
    if (binding == "vertex.color")
        return 3;
    if (binding == "vertex.color.secondary")
        return 4;
    if (binding == "vertex.fogcoord")
        return 5;
    return -1;
}

// A generic attribute and the conventional one it aliases cannot both be
// read: the driver refuses such a program when it loads it ("illegal use
// of generic attribute and name attribute"), so it is refused here, naming
// both inputs (TANGENT is generic 14, which texture-coordinate set 6
// shares; BINORMAL 15 shares set 7's).
bool Writer::checkAliasedAttributes()
{
    struct Read {
        uint32_t variable;
        std::string semantic;
        std::string binding;
        int slot;
        bool generic;
    };
    std::vector<Read> reads;
    for (const auto& input : inputBindings_) {
        // Only inputs that the body mentions can clash, since declaring an attribute without
        // reading it puts nothing into the program. The check therefore needs lastUse_ and is
        // called late in run().
        if (!lastUse_.count(input.first))
            continue;
        bool generic = false;
        const int first = attributeSlot(input.second, &generic);
        if (first < 0)
            continue;
        // POSITION reaches the front end as SV_Position.
        std::string semantic = info_.semantic(input.first);
        std::string upper;
        for (char c : semantic)
            upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (upper == "SV_POSITION")
            semantic = "POSITION";
        // Arrays are spread out so that a clash with a later element is found too.
        for (uint32_t k = 0; k < elementsOf(input.first); ++k)
            reads.push_back({input.first, semantic, elementBinding(input.second, k),
                first + static_cast<int>(k), generic});
    }
    for (const Read& g : reads) {
        if (!g.generic)
            continue;
        // Compares generic attributes with conventional ones only, as two inputs of the same sort
        // do not alias each other. An input with the semantic ATTR2 clashes with NORMAL, which has
        // slot 2.
        for (const Read& c : reads) {
            if (c.generic || c.slot != g.slot)
                continue;
            return failBinding("input '" + varyingName(g.variable) + "' (" + g.semantic + ", " + g.binding
                + ") and input '" + varyingName(c.variable) + "' (" + c.semantic + ", " + c.binding
                + ") are one vertex attribute of the profile (generic attribute " + std::to_string(g.slot)
                + " is the conventional " + c.binding + "); a program reads only one of them");
        }
    }
    return true;
}

// `*scalarOnly` is set when the binding already names one component, as result.depth.z does. run()
// then writes a scalar and adds no mask of its own.
bool Writer::outputBinding(uint32_t variable, std::string* binding, bool* scalarOnly)
{
    std::string name;
    int index = 0;
    *scalarOnly = false;
    uint32_t builtIn = info_.decoration(variable, spv::DecorationBuiltIn, 0xffffffffu);
    if (builtIn == spv::BuiltInPosition) {
        *binding = "result.position";
        return true;
    }
    if (builtIn == spv::BuiltInFragDepth) {
        *binding = "result.depth.z";
        *scalarOnly = true;
        return true;
    }
    std::string semantic = info_.semantic(variable);
    // As for inputs, a varying without a semantic falls back on its automatic texture-coordinate
    // set, which is what lets the two stages meet.
    const bool written = splitSemantic(semantic, &name, &index);
    if (!written && !automaticTexcoord(variable, &name, &index))
        return failBinding(returnsValue(variable) ? "the entry function's return value has no semantic"
                                           : "output '" + varyingName(variable) + "' has no semantic");
    if (!checkNumberedBinding(variable, name, index, !written))
        return false;
    std::string n = std::to_string(index);
    if (vertex_) {
        if (name == "POSITION" || name == "SV_POSITION" || name == "HPOS")
            *binding = "result.position";
        else if ((name == "COLOR" || name == "COL") && index == 0)
            *binding = "result.color";
        else if ((name == "COLOR" || name == "COL") && index == 1)
            *binding = "result.color.secondary";
        else if (name == "BCOL" && index == 0)
            *binding = "result.color.back";
        else if (name == "BCOL" && index == 1)
            *binding = "result.color.back.secondary";
        else if (name == "TEXCOORD")
            *binding = "result.texcoord[" + n + "]";
        else if (name == "FOG" || name == "FOGC") {
            *binding = "result.fogcoord.x";
            *scalarOnly = true;
        } else if (name == "PSIZE" || name == "PSIZ") {
            *binding = "result.pointsize.x";
            *scalarOnly = true;
        } else
            return failBinding("unknown vertex output semantic '" + semantic + "'");
        return true;
    }
    if ((name == "COLOR" || name == "COL" || name == "SV_TARGET") && index == 0)
        *binding = "result.color";
    else if ((name == "COLOR" || name == "COL" || name == "SV_TARGET") && index < 4) {
        // Further colours go to further draw buffers.
        *binding = "result.color[" + n + "]";
        // Makes run() print the draw buffer option. A program that writes colour 0 alone uses
        // plain result.color and does without it.
        usesDrawBuffers_ = true;
    } else if (name == "DEPTH" || name == "SV_DEPTH") {
        *binding = "result.depth.z";
        *scalarOnly = true;
    } else
        return failBinding("unknown fragment output semantic '" + semantic + "'");
    return true;
}

// Registers for every referenced uniform leaf, in declaration order, one run
// each; what the program does not read gets none.
bool Writer::allocateLocals()
{
    // Must run after the uniform reads have been marked and before the body is translated, because
    // loadUniform() prints these numbers. Two parameters in use with 4 registers and 1 register
    // begin at 0 and 4, and an unused one between them takes no room.
    int next = 0;
    for (CgParameter& p : table_.parameters()) {
        // Samplers are skipped entirely, so the unit number in their resourceIndex survives.
        if (p.variability != CG_VARIABILITY_UNIFORM || cgIsSamplerType(p.type))
            continue;
        if (!p.referenced) {
            p.resource = CG_RESOURCE_UNDEFINED;
            p.resourceIndex = -1;
            continue;
        }
        p.resource = CG_RESOURCE_LOCAL;
        p.resourceIndex = next;
        next += p.registerCount;
    }
    if (maxLocals_ > 0 && next > maxLocals_)
        return fail("the program needs " + std::to_string(next) + " local parameters, the profile allows "
            + std::to_string(maxLocals_));
    return true;
}

// ------------------------------------------------------------- instructions

bool Writer::texture(const SpirvInstruction& inst)
{
    if (vertex_)
        return fail("texture lookups are not supported by a vertex profile");
    const Value* sampler = valueOf(inst.operands[0]);
    if (!sampler || sampler->kind != Value::SAMPLER)
        return fail("internal: texture lookup without a sampler");
    Operand coordinate = vectorOf(inst.operands[1]);
    // The image operands mask, or 0 when the lookup has none. With the bias bit alone set, the
    // bias is the operand that follows it.
    uint32_t mask = inst.operands.size() > 2 ? inst.operands[2] : 0;
    if (sampler->unit >= kTextureUnits)
        return fail("a sampler on texture unit " + std::to_string(sampler->unit) + " is looked up, past the profile's "
            + std::to_string(kTextureUnits) + " (TEXUNIT0-" + std::to_string(kTextureUnits - 1) + ")");
    std::string unit = "texture[" + std::to_string(sampler->unit) + "], " + sampler->target + ";";
    if (inst.opcode == spv::OpImageSampleExplicitLod)
        return fail("explicit level-of-detail lookups (tex2Dlod and its kind) are not supported by the profile");
    // Recognised by its shape: an ordinary lookup through a comparing target, with a bias and
    // nothing else, and at least three coordinates. It must be tested before the SHADOW2D rule
    // below, which refuses any lookup with a mask.
    const bool compareForm = (sampler->target == "SHADOW2D" || sampler->target == "SHADOWRECT")
        && inst.opcode == spv::OpImageSampleImplicitLod && mask == spv::ImageOperandsBiasMask && coordinate.count >= 3;
    if (compareForm) {
        // The library's compare lookup of a sampler2D or samplerRECT comes
        // as (s, t, q) with the compare value r as the lookup's bias; the
        // unit divides s, t and r by q. The texture decides what it
        // returns: the comparison for a depth texture in compare mode, the
        // texel otherwise.
        Operand coord = scratch(4);
        // The whole coordinate is moved first and then z and w are replaced. Both replacements
        // read from the source operands and not from `coord`, so overwriting z loses nothing. From
        // (s, t, q) and the compare value r the register ends up as (s, t, r, q).
        op1("MOV", coord, coordinate);
        line("MOV " + coord.base + ".z, " + srcScalar(vectorOf(inst.operands[3]), 0) + ";");
        line("MOV " + coord.base + ".w, " + srcScalar(coordinate, 2) + ";");
        Operand result = newResult(4, inst.result);
        line("TXP " + dst(result) + ", " + src(coord) + ", " + unit);
        usesShadow_ = true;
        Value value;
        value.kind = Value::VECTOR;
        value.op = result;
        values_[inst.result] = value;
        return true;
    }
    if (sampler->target == "SHADOW2D") {
        // The unit compares r / q with the stored depth; a plain lookup
        // would give no compare value at all.
        bool projective = inst.opcode == spv::OpImageSampleProjImplicitLod && coordinate.count == 4;
        bool plain = inst.opcode == spv::OpImageSampleImplicitLod && coordinate.count >= 3;
        if ((!projective && !plain) || mask != 0)
            return fail("a lookup through a sampler2DShadow takes tex2D(sampler, float3(s, t, r)) or "
                        "tex2Dproj(sampler, float4(s, t, r, q))");
        // The shadow targets are only legal with the ARB_fragment_program_shadow option, which
        // run() prints when this flag is set.
        usesShadow_ = true;
    }
    if (sampler->target == "SHADOW1D") {
        // The unit's target is the same for every lookup of the program: a
        // sampler compared once is compared everywhere.
        if (inst.opcode != spv::OpImageSampleProjImplicitLod || coordinate.count != 4 || mask != 0)
            return fail("a sampler1D looked up with tex1D(sampler, float2(s, r)) compares in every lookup; "
                        "it cannot be looked up without a compare value too");
        usesShadow_ = true;
    }
    Operand result = newResult(4, inst.result);
    switch (inst.opcode) {
    case spv::OpImageSampleImplicitLod:
        if (mask & spv::ImageOperandsBiasMask) {
            // TXB takes the bias from w, so the coordinate needs a register of its own whose w may
            // be overwritten.
            Operand coord = scratch(4);
            op1("MOV", coord, coordinate);
            line("MOV " + coord.base + ".w, " + srcScalar(vectorOf(inst.operands[3]), 0) + ";");
            line("TXB " + dst(result) + ", " + src(coord) + ", " + unit);
        } else {
            line("TEX " + dst(result) + ", " + src(coordinate) + ", " + unit);
        }
        break;
    case spv::OpImageSampleProjImplicitLod: {
        // The divisor is the last coordinate; TXP divides by w.
        int last = coordinate.count - 1;
        if (last == 3) {
            line("TXP " + dst(result) + ", " + src(coordinate) + ", " + unit);
        } else {
            Operand coord = scratch(4);
            op1("MOV", coord, coordinate);
            line("MOV " + coord.base + ".w, " + srcScalar(coordinate, last) + ";");
            line("TXP " + dst(result) + ", " + src(coord) + ", " + unit);
        }
        break;
    }
    default:
        return fail("unsupported texture lookup");
    }
    Value value;
    value.kind = Value::VECTOR;
    value.op = result;
    values_[inst.result] = value;
    return true;
}

bool Writer::extended(const SpirvInstruction& inst)
{
    if (inst.operands[0] != info_.glslStd450())
        return fail("unsupported extended instruction set");
    uint32_t code = inst.operands[1];
    int count = static_cast<int>(info_.componentCount(inst.type));
    // Operand 0 is the instruction set and operand 1 the function, so the arguments begin at
    // operand 2.
    auto arg = [&](int i) { return vectorOf(inst.operands[2 + i]); };
    int argCount = static_cast<int>(inst.operands.size()) - 2;
    const Value* first = argCount > 0 ? valueOf(inst.operands[2]) : nullptr;
    // The width of the first argument, for functions whose result is narrower than what they work
    // on: the length of a three-component vector has a result count of 1 but needs a DP3.
    int argWidth = first && first->kind == Value::VECTOR ? first->op.count : count;
    Operand r;
    uint32_t id = inst.result;
    switch (code) {
    case GLSLstd450FAbs:
    case GLSLstd450SAbs:
        r = newResult(count, id);
        op1("ABS", r, arg(0));
        break;
    case GLSLstd450Floor:
        r = newResult(count, id);
        op1("FLR", r, arg(0));
        break;
    case GLSLstd450Ceil: {
        // ceil(x) = -floor(-x). The outer minus stays in the operand and is printed by the
        // readers, so a single FLR does.
        Operand t = newResult(count, id);
        op1("FLR", t, negated(arg(0)));
        r = negated(t);
        break;
    }
    case GLSLstd450Fract:
        r = newResult(count, id);
        op1("FRC", r, arg(0));
        break;
    case GLSLstd450Round: {
        // Rounds with floor(x + 0.5), so halves go upwards: 2.5 becomes 3 and -2.5 becomes -2.
        Operand t = scratch(count);
        op2("ADD", t, arg(0), literalScalar(0.5f));
        r = newResult(count, id);
        op1("FLR", r, t);
        break;
    }
    case GLSLstd450Trunc:
        r = truncate(id, arg(0), count);
        break;
    case GLSLstd450FSign:
    case GLSLstd450SSign: {
        // (0 < x) - (x < 0) gives 1, -1 or, for 0, exactly 0.
        Operand positive = scratch(count);
        op2("SLT", positive, literalScalar(0), arg(0));
        Operand negative = scratch(count);
        op2("SLT", negative, arg(0), literalScalar(0));
        r = binary("SUB", id, positive, negative, count);
        break;
    }
    case GLSLstd450Radians:
        r = binary("MUL", id, arg(0), literalScalar(0.0174532925f), count);
        break;
    case GLSLstd450Degrees:
        r = binary("MUL", id, arg(0), literalScalar(57.2957795f), count);
        break;
    case GLSLstd450Sin:
        r = sineCosine(id, arg(0), count, false);
        break;
    case GLSLstd450Cos:
        r = sineCosine(id, arg(0), count, true);
        break;
    case GLSLstd450Tan: {
        Operand s = sineCosine(0, arg(0), count, false);
        Operand c = sineCosine(0, arg(0), count, true);
        Operand inverse = perComponent("RCP", 0, c, nullptr, count);
        r = binary("MUL", id, s, inverse, count);
        break;
    }
    case GLSLstd450Pow: {
        Operand b = arg(1);
        Operand a = arg(0);
        r = perComponent("POW", id, a, &b, count);
        break;
    }
    case GLSLstd450Exp: {
        Operand t = scratch(count);
        op2("MUL", t, arg(0), literalScalar(1.44269504f));
        r = perComponent("EX2", id, t, nullptr, count);
        break;
    }
    case GLSLstd450Log: {
        // The natural logarithm is the base-2 logarithm times ln 2.
        Operand t = perComponent("LG2", 0, arg(0), nullptr, count);
        r = binary("MUL", id, t, literalScalar(0.693147181f), count);
        break;
    }
    case GLSLstd450Exp2:
        r = perComponent("EX2", id, arg(0), nullptr, count);
        break;
    case GLSLstd450Log2:
        r = perComponent("LG2", id, arg(0), nullptr, count);
        break;
    case GLSLstd450Sqrt: {
        Operand t = perComponent("RSQ", 0, arg(0), nullptr, count);
        r = perComponent("RCP", id, t, nullptr, count);
        break;
    }
    case GLSLstd450InverseSqrt:
        r = perComponent("RSQ", id, arg(0), nullptr, count);
        break;
    case GLSLstd450FMin:
    case GLSLstd450SMin:
    case GLSLstd450UMin:
        r = binary("MIN", id, arg(0), arg(1), count);
        break;
    case GLSLstd450FMax:
    case GLSLstd450SMax:
    case GLSLstd450UMax:
        r = binary("MAX", id, arg(0), arg(1), count);
        break;
    case GLSLstd450FClamp:
    case GLSLstd450SClamp:
    case GLSLstd450UClamp:
        r = clamp(id, arg(0), arg(1), arg(2), count);
        break;
    case GLSLstd450FMix: {
        // mix(x, y, a) = x + a (y - x)
        if (!vertex_) {
            r = newResult(count, id);
            // LRP computes a * y + (1 - a) * x, hence the order weight, second value, first value.
            op3("LRP", r, arg(2), arg(1), arg(0));
        } else {
            Operand t = scratch(count);
            op2("SUB", t, arg(1), arg(0));
            r = newResult(count, id);
            op3("MAD", r, arg(2), t, arg(0));
        }
        break;
    }
    case GLSLstd450Step:
        // step(edge, x) has the edge as its first argument and is 1 where x >= edge, so the
        // arguments are swapped for SGE.
        r = binary("SGE", id, arg(1), arg(0), count);
        break;
    case GLSLstd450SmoothStep: {
        Operand range = scratch(count);
        op2("SUB", range, arg(1), arg(0));
        Operand inverse = perComponent("RCP", 0, range, nullptr, count);
        Operand t = scratch(count);
        op2("SUB", t, arg(2), arg(0));
        // t is the position of x between the two edges, cut to [0, 1] by the MAX and MIN that
        // follow. The result is t^2 (3 - 2t), which for t = 0.5 is 0.25 * 2 = 0.5.
        op2("MUL", t, t, inverse);
        op2("MAX", t, t, literalScalar(0));
        op2("MIN", t, t, literalScalar(1));
        Operand shape = scratch(count);
        // Has to be computed before t is squared in place on the next step.
        op3("MAD", shape, t, literalScalar(-2), literalScalar(3));
        op2("MUL", t, t, t);
        r = binary("MUL", id, t, shape, count);
        break;
    }
    case GLSLstd450Fma:
        r = newResult(count, id);
        op3("MAD", r, arg(0), arg(1), arg(2));
        break;
    case GLSLstd450Length: {
        Operand squared = dot(0, arg(0), arg(0), argWidth);
        Operand inverse = perComponent("RSQ", 0, squared, nullptr, 1);
        r = perComponent("RCP", id, inverse, nullptr, 1);
        break;
    }
    case GLSLstd450Distance: {
        Operand difference = scratch(argWidth);
        op2("SUB", difference, arg(0), arg(1));
        Operand squared = dot(0, difference, difference, argWidth);
        Operand inverse = perComponent("RSQ", 0, squared, nullptr, 1);
        r = perComponent("RCP", id, inverse, nullptr, 1);
        break;
    }
    case GLSLstd450Cross:
        r = newResult(3, id);
        op2("XPD", r, arg(0), arg(1));
        break;
    case GLSLstd450Normalize: {
        Operand squared = dot(0, arg(0), arg(0), count);
        Operand inverse = perComponent("RSQ", 0, squared, nullptr, 1);
        r = binary("MUL", id, arg(0), component(inverse, 0), count);
        break;
    }
    case GLSLstd450Reflect: {
        // I - 2 dot(N, I) N
        Operand d = dot(0, arg(1), arg(0), count);
        // Doubles the dot product in place, so that the single MAD below can subtract 2 dot(N, I)
        // N from I.
        op2("ADD", d, d, d);
        r = newResult(count, id);
        op3("MAD", r, negated(component(d, 0)), arg(1), arg(0));
        break;
    }
    case GLSLstd450FaceForward: {
        // dot(Nref, I) < 0 ? N : -N
        Operand d = dot(0, arg(2), arg(1), count);
        Operand condition = scratch(1);
        op2("SLT", condition, d, literalScalar(0));
        r = select(id, component(condition, 0), arg(0), negated(arg(0)), count);
        break;
    }
    case GLSLstd450Asin:
    case GLSLstd450Acos:
        r = arcCosine(id, arg(0), count, code == GLSLstd450Asin);
        break;
    case GLSLstd450Atan:
        r = arcTangent(id, arg(0), nullptr, count);
        break;
    case GLSLstd450Atan2: {
        Operand x = arg(1);
        r = arcTangent(id, arg(0), &x, count);
        break;
    }
    case GLSLstd450Sinh:
    case GLSLstd450Cosh:
    case GLSLstd450Tanh:
        r = hyperbolic(id, arg(0), count, code);
        break;
    case GLSLstd450Refract: {
        // k = 1 - eta^2 (1 - dot(N, I)^2); k < 0 ? 0 : eta I - (eta dot(N, I) + sqrt(k)) N
        Operand eta = component(arg(2), 0);
        Operand d = dot(0, arg(1), arg(0), count);
        Operand k = scratch(1);
        // k is built up in two steps in the same register: first 1 - dot^2, then 1 - eta^2 times
        // that.
        op3("MAD", k, negated(d), d, literalScalar(1));
        Operand eta2 = scratch(1);
        op2("MUL", eta2, eta, eta);
        op3("MAD", k, negated(eta2), k, literalScalar(1));
        Operand root = sqrtOf(0, k, 1);
        Operand f = scratch(1);
        op3("MAD", f, eta, d, root);
        Operand v = scratch(count);
        op2("MUL", v, arg(0), eta);
        op3("MAD", v, negated(component(f, 0)), arg(1), v);
        Operand inside = scratch(1);
        // 1 when k is at least 0 and 0 otherwise. Multiplying by it gives the zero vector for
        // total internal reflection without a branch.
        op2("SGE", inside, k, literalScalar(0));
        r = binary("MUL", id, v, component(inside, 0), count);
        break;
    }
    case GLSLstd450Determinant: {
        const Value* m = valueOf(inst.operands[2]);
        if (!m || m->kind != Value::COMPOSITE || m->members.size() < 2 || m->members.size() > 4)
            return fail("determinant needs a square matrix of 2 to 4 rows");
        r = determinant(id, *m);
        break;
    }
    default:
        return fail("unsupported intrinsic (GLSL.std.450 instruction " + std::to_string(code) + ")");
    }
    Value value;
    value.kind = Value::VECTOR;
    value.op = r;
    values_[inst.result] = value;
    return true;
}

bool Writer::instruction(const SpirvInstruction& inst)
{
    uint32_t id = inst.result;
    // Instructions without a result type, such as a store, have no width and get 0.
    int count = inst.type ? static_cast<int>(info_.componentCount(inst.type)) : 0;
    Value value;
    value.kind = Value::VECTOR;
    // Reads operand i as a vector. After a failure it yields a zero scalar, so the cases below use
    // it without checks, and run() stops once the instruction is finished.
    auto vec = [&](size_t i) { return vectorOf(inst.operands[i]); };
    switch (inst.opcode) {
    case spv::OpLine:
        if (inst.operands.size() >= 2)
            line_ = static_cast<int>(inst.operands[1]);
        return true;
    case spv::OpNoLine:
        // The inliner ends a line before the code of a function that has
        // none: the library's preamble functions, whose code belongs to the
        // statement that calls them.
        return true;
    case spv::OpNop:
    case spv::OpSelectionMerge:
    case spv::OpReturn:
    case spv::OpLabel:
        return true;
    case spv::OpVariable: {
        // A local variable starts with its initializer, or with zeros when it has none. Its
        // contents go to slots_, and the id itself becomes a pointer to them.
        Value slot = inst.operands.size() > 1 && values_.count(inst.operands[1]) ? values_[inst.operands[1]]
                                                                                : zeroValue(info_.pointee(inst.type));
        slots_[id] = slot;
        Value pointer;
        pointer.kind = Value::POINTER;
        pointer.root = id;
        pointer.pointeeType = info_.pointee(inst.type);
        values_[id] = pointer;
        return true;
    }
    case spv::OpAccessChain:
    case spv::OpInBoundsAccessChain:
        if (!resolvePointer(inst, &value))
            return false;
        values_[id] = value;
        // A computed index must live as long as the pointer that uses it.
        if (value.dynamicIndex) {
            const Value* index = valueOf(value.dynamicIndex);
            if (index)
                track(*index, id);
        }
        return true;
    case spv::OpLoad: {
        const Value* pointer = valueOf(inst.operands[0]);
        if (!pointer || pointer->kind != Value::POINTER)
            return fail("internal: load through a non-pointer");
        // The program's samplers are the variables without a slot.
        if (holdsSamplers(inst.type) && slots_.count(pointer->root) == 0) {
            // An element of a sampler array is its own texture unit: the
            // profile has no way to choose among units at run time.
            if (pointer->dynamicIndex)
                return fail("a sampler array indexed by a computed value is not supported by the profile");
            if (!loadSamplers(pointer->root, inst.type, pointer->offset, &value))
                return false;
            values_[id] = value;
            return true;
        }
        if (info_.isOpaque(inst.type) && !pointer->uniform && pointer->dynamicIndex)
            return fail("a sampler array indexed by a computed value is not supported by the profile");
        if (!loadPointer(*pointer, inst.type, id, &value))
            return false;
        values_[id] = value;
        // The loaded value often names registers that belong to the variable or to another id, so
        // their lives are extended to the last use of this one.
        track(value, id);
        return true;
    }
    case spv::OpStore: {
        const Value* pointer = valueOf(inst.operands[0]);
        const Value* stored = valueOf(inst.operands[1]);
        if (!pointer || !stored || pointer->kind != Value::POINTER)
            return fail("internal: bad store");
        Value copy = *stored;
        return storePointer(*pointer, copy);
    }
    case spv::OpCopyObject:
    case spv::OpConvertSToF:
    case spv::OpConvertUToF:
    case spv::OpBitcast:
    case spv::OpFConvert:
    case spv::OpSConvert:
    case spv::OpUConvert: {
        // Integers are already held as floats, so converting one to a float type is just another
        // name for the same operand. The shared ending below extends the life of its register.
        const Value* source = valueOf(inst.operands[0]);
        if (!source)
            return false;
        value = *source;
        break;
    }
    case spv::OpConvertFToS:
    case spv::OpConvertFToU:
        // Conversion to an integer type drops the fraction towards zero, and the whole number
        // stays in a float.
        value.op = truncate(id, vec(0), count);
        break;
    case spv::OpUndef:
        value = zeroValue(inst.type);
        break;
    case spv::OpFNegate:
    case spv::OpSNegate:
        value.op = negated(vec(0));
        break;
    case spv::OpFAdd:
    case spv::OpIAdd:
        value.op = binary("ADD", id, vec(0), vec(1), count);
        break;
    case spv::OpFSub:
    case spv::OpISub:
        value.op = binary("SUB", id, vec(0), vec(1), count);
        break;
    case spv::OpFMul:
    case spv::OpIMul:
    case spv::OpVectorTimesScalar:
    case spv::OpLogicalAnd:
        // With booleans as 0 and 1 the product is the logical AND, just as the maximum is OR and 1
        // - x is NOT below.
        value.op = binary("MUL", id, vec(0), vec(1), count);
        break;
    case spv::OpLogicalOr:
        value.op = binary("MAX", id, vec(0), vec(1), count);
        break;
    case spv::OpLogicalNot:
        value.op = binary("SUB", id, literalScalar(1), vec(0), count);
        break;
    case spv::OpLogicalEqual:
    case spv::OpLogicalNotEqual: {
        // |a - b| is 1 exactly when two booleans differ, which is the result for "not equal", and
        // 1 minus it is the result for "equal".
        Operand difference = scratch(count);
        op2("SUB", difference, vec(0), vec(1));
        if (inst.opcode == spv::OpLogicalNotEqual) {
            value.op = newResult(count, id);
            op1("ABS", value.op, difference);
        } else {
            op1("ABS", difference, difference);
            value.op = binary("SUB", id, literalScalar(1), difference, count);
        }
        break;
    }
    case spv::OpFDiv:
    case spv::OpSDiv:
    case spv::OpUDiv: {
        Operand b = vec(1);
        Operand a = vec(0);
        if (inst.opcode != spv::OpFDiv) {
            value.op = integerQuotient(id, a, b, count);
            break;
        }
        // A divisor known now becomes a multiplication by its reciprocal, worked out here:
        // dividing by 4 turns into multiplying by 0.25. This saves the RCP instructions.
        if (b.literal && !b.negate) {
            float inverse[4];
            for (int i = 0; i < 4; ++i)
                inverse[i] = 1.0f / b.values[i];
            value.op = binary("MUL", id, a, literalOperand(inverse, b.count), count);
        } else {
            Operand inverse = perComponent("RCP", 0, b, nullptr, b.count);
            value.op = binary("MUL", id, a, inverse, count);
        }
        break;
    }
    case spv::OpIsNan: {
        // A NaN is neither below nor at-or-above anything.
        Operand below = scratch(count);
        op2("SLT", below, vec(0), literalScalar(0));
        Operand above = scratch(count);
        op2("SGE", above, vec(0), literalScalar(0));
        op2("ADD", below, below, above);
        value.op = binary("SUB", id, literalScalar(1), below, count);
        break;
    }
    case spv::OpIsInf: {
        // Half of an infinity is still past the largest float; half of any
        // finite value is not. NaN compares false.
        Operand half = scratch(count);
        op1("ABS", half, vec(0));
        op2("MUL", half, half, literalScalar(0.5f));
        value.op = binary("SGE", id, half, literalScalar(3.40282347e38f), count);
        break;
    }
    case spv::OpSRem:
    case spv::OpSMod:
    case spv::OpUMod: {
        // a - b trunc(a / b) (the sign of a); SMod takes the sign of b.
        Operand a = vec(0);
        Operand b = vec(1);
        // For 7 and -3 the truncated quotient is -2 and the rest 7 - 6 = 1, which is the answer
        // for OpSRem.
        Operand quotient = integerQuotient(0, a, b, count);
        Operand rest = newResult(count, id);
        op3("MAD", rest, negated(quotient), b, a);
        if (inst.opcode == spv::OpSMod) {
            // rest != 0 and sign(rest) != sign(b): rest + b
            Operand product = scratch(count);
            // OpSMod wants the sign of the divisor. For 7 and -3 the product of rest and divisor
            // is negative, so the divisor is added once: 1 - 3 = -2. With a rest of 0 the product
            // is 0 and nothing is added.
            op2("MUL", product, rest, b);
            op2("SLT", product, product, literalScalar(0));
            op3("MAD", rest, product, b, rest);
        }
        value.op = rest;
        break;
    }
    case spv::OpFMod:
    case spv::OpFRem: {
        // a - b floor(a / b); FRem truncates instead of flooring.
        Operand a = vec(0);
        Operand b = vec(1);
        Operand inverse = perComponent("RCP", 0, b, nullptr, b.count);
        Operand quotient = scratch(count);
        op2("MUL", quotient, a, inverse);
        Operand whole = scratch(count);
        // For -5.5 and 2 the quotient is -2.75. OpFMod floors it to -3 and gives 0.5, while OpFRem
        // truncates it to -2 and gives -1.5, which has the sign of the dividend.
        if (inst.opcode == spv::OpFMod) {
            op1("FLR", whole, quotient);
        } else {
            Operand sign = scratch(count);
            op2("SLT", sign, quotient, literalScalar(0));
            op3("MAD", sign, sign, literalScalar(-2), literalScalar(1));
            op1("ABS", whole, quotient);
            op1("FLR", whole, whole);
            op2("MUL", whole, whole, sign);
        }
        value.op = newResult(count, id);
        op3("MAD", value.op, negated(whole), b, a);
        break;
    }
    case spv::OpDot:
        // The result is a scalar, so the width has to come from the first operand.
        value.op = dot(id, vec(0), vec(1), vec(0).count);
        break;
    case spv::OpFOrdLessThan:
    case spv::OpFUnordLessThan:
    case spv::OpSLessThan:
    case spv::OpULessThan:
        value.op = binary("SLT", id, vec(0), vec(1), count);
        break;
    case spv::OpFOrdGreaterThan:
    case spv::OpFUnordGreaterThan:
    case spv::OpSGreaterThan:
    case spv::OpUGreaterThan:
        // There is no set-on-greater instruction in use here; a > b is written as b < a. In the
        // same way a <= b below becomes b >= a.
        value.op = binary("SLT", id, vec(1), vec(0), count);
        break;
    case spv::OpFOrdLessThanEqual:
    case spv::OpFUnordLessThanEqual:
    case spv::OpSLessThanEqual:
    case spv::OpULessThanEqual:
        value.op = binary("SGE", id, vec(1), vec(0), count);
        break;
    case spv::OpFOrdGreaterThanEqual:
    case spv::OpFUnordGreaterThanEqual:
    case spv::OpSGreaterThanEqual:
    case spv::OpUGreaterThanEqual:
        value.op = binary("SGE", id, vec(0), vec(1), count);
        break;
    case spv::OpFOrdEqual:
    case spv::OpFUnordEqual:
    case spv::OpIEqual: {
        // Neither ARB profile has a set-on-equal instruction, so equality is "a >= b and b >= a",
        // with the product as the AND. Its opposite below is "a < b or b < a", with the maximum as
        // the OR.
        Operand ge = scratch(count);
        op2("SGE", ge, vec(0), vec(1));
        Operand le = scratch(count);
        op2("SGE", le, vec(1), vec(0));
        value.op = binary("MUL", id, ge, le, count);
        break;
    }
    case spv::OpFOrdNotEqual:
    case spv::OpFUnordNotEqual:
    case spv::OpINotEqual: {
        Operand lt = scratch(count);
        op2("SLT", lt, vec(0), vec(1));
        Operand gt = scratch(count);
        op2("SLT", gt, vec(1), vec(0));
        value.op = binary("MAX", id, lt, gt, count);
        break;
    }
    case spv::OpAny:
    case spv::OpAll: {
        Operand v = vec(0);
        // The dot product with ones counts the true components. "Any" asks for a count above 0,
        // and "all" for at least the width minus one half, so three components need 2.5 and a sum
        // of 3 passes where 2 does not.
        Operand sum = dot(0, v, literalScalar(1), v.count);
        if (inst.opcode == spv::OpAny)
            value.op = binary("SLT", id, literalScalar(0), sum, 1);
        else
            value.op = binary("SGE", id, sum, literalScalar(static_cast<float>(v.count) - 0.5f), 1);
        break;
    }
    case spv::OpSelect: {
        Operand condition = vec(0);
        const Value* a = valueOf(inst.operands[1]);
        const Value* b = valueOf(inst.operands[2]);
        if (!a || !b)
            return false;
        // A scalar condition is spread over the vectors, while a vector condition picks each
        // component for itself.
        value = selectValue(id, condition, *a, *b);
        break;
    }
    case spv::OpCompositeExtract: {
        const Value* source = valueOf(inst.operands[0]);
        if (!source)
            return false;
        Value current = *source;
        for (size_t i = 1; i < inst.operands.size(); ++i) {
            uint32_t k = inst.operands[i];
            if (current.kind == Value::COMPOSITE) {
                if (k >= current.members.size())
                    return fail("internal: extract out of range");
                Value member = current.members[k];
                current = member;
            } else {
                // Once a vector has been reached, the remaining index picks a component, which is
                // only a change of swizzle.
                current.op = component(current.op, static_cast<int>(k));
            }
        }
        value = current;
        break;
    }
    case spv::OpCompositeInsert: {
        const Value* object = valueOf(inst.operands[0]);
        const Value* composite = valueOf(inst.operands[1]);
        if (!object || !composite)
            return false;
        // The insert works on a copy, so the id of the original composite keeps its value.
        // `target` walks down into that copy along the indices.
        value = *composite;
        Value* target = &value;
        for (size_t i = 2; i < inst.operands.size(); ++i) {
            uint32_t k = inst.operands[i];
            if (target->kind == Value::COMPOSITE) {
                if (k >= target->members.size())
                    return fail("internal: insert out of range");
                target = &target->members[k];
                if (i + 1 == inst.operands.size())
                    *target = *object;
            } else if (reusableTemp(target->op)) {
                // `c.rgb = ...` arrives as a chain of inserts: a register
                // nothing else reads any more takes the write in place.
                Operand slot = target->op;
                // Only the lane named by k is written. `target->op` itself stays as it is, because
                // the register now holds the new contents, and the shared ending extends its life
                // to that of the new id.
                slot.count = 1;
                slot.swizzle[0] = static_cast<int>(k);
                op1("MOV", slot, component(object->op, 0));
            } else {
                // The old register has other readers or is not a plain temporary, so a new vector
                // is put together from its components and the inserted one.
                std::vector<Operand> parts;
                for (int c = 0; c < target->op.count; ++c)
                    parts.push_back(c == static_cast<int>(k) ? component(object->op, 0) : component(target->op, c));
                target->op = gather(parts, id);
            }
        }
        break;
    }
    case spv::OpCompositeConstruct: {
        uint32_t typeOp = info_.opcodeOf(inst.type);
        if (typeOp == spv::OpTypeVector) {
            std::vector<Operand> parts;
            for (uint32_t operand : inst.operands) {
                Operand part = vectorOf(operand);
                // Vectors among the operands are flattened, so a three-component vector and a
                // scalar give four parts. gather() then finds out whether any instruction is
                // needed at all.
                for (int c = 0; c < part.count; ++c)
                    parts.push_back(component(part, c));
            }
            // Brings the number of parts to exactly the width of the result type, with zeros for
            // any that are lacking.
            parts.resize(count, literalScalar(0));
            value.op = gather(parts, id);
        } else {
            value.kind = Value::COMPOSITE;
            for (uint32_t operand : inst.operands) {
                const Value* member = valueOf(operand);
                if (!member)
                    return false;
                value.members.push_back(*member);
            }
        }
        break;
    }
    case spv::OpVectorShuffle: {
        Operand a = vec(0);
        Operand b = vec(1);
        std::vector<Operand> parts;
        for (size_t i = 2; i < inst.operands.size(); ++i) {
            uint32_t k = inst.operands[i];
            if (k == 0xffffffffu)
                parts.push_back(literalScalar(0));
            else if (static_cast<int>(k) < a.count)
                parts.push_back(component(a, static_cast<int>(k)));
            else
                parts.push_back(component(b, static_cast<int>(k) - a.count));
        }
        value.op = gather(parts, id);
        break;
    }
    case spv::OpVectorTimesMatrix: {
        // One dot product per column: with row-major packing a column is one
        // register, a row of the source's matrix.
        Operand v = vec(0);
        const Value* m = valueOf(inst.operands[1]);
        if (!m || m->kind != Value::COMPOSITE)
            return fail("internal: matrix expected");
        Operand result = newResult(count, id);
        // Each dot product writes one lane of the shared result. `v` and the columns are still
        // live, so the result register is not one of theirs and a finished lane cannot disturb a
        // later product.
        for (int j = 0; j < count; ++j)
            dot(0, v, m->members[j].op, v.count, &result, j);
        result.count = count;
        for (int j = 0; j < 4; ++j)
            result.swizzle[j] = j;
        value.op = result;
        break;
    }
    case spv::OpMatrixTimesVector: {
        const Value* m = valueOf(inst.operands[0]);
        Operand v = vec(1);
        if (!m || m->kind != Value::COMPOSITE)
            return fail("internal: matrix expected");
        Operand result = newResult(count, id);
        // The product is the sum of the columns weighted by the components of v: column 0 times
        // v.x, then one MAD for each further column.
        op2("MUL", result, m->members[0].op, component(v, 0));
        for (size_t j = 1; j < m->members.size(); ++j)
            op3("MAD", result, m->members[j].op, component(v, static_cast<int>(j)), result);
        value.op = result;
        break;
    }
    case spv::OpMatrixTimesScalar: {
        const Value* m = valueOf(inst.operands[0]);
        Operand s = vec(1);
        if (!m || m->kind != Value::COMPOSITE)
            return fail("internal: matrix expected");
        value.kind = Value::COMPOSITE;
        for (const Value& column : m->members) {
            Value c;
            c.kind = Value::VECTOR;
            c.op = binary("MUL", id, column.op, s, column.op.count);
            value.members.push_back(c);
        }
        break;
    }
    case spv::OpMatrixTimesMatrix: {
        const Value* a = valueOf(inst.operands[0]);
        const Value* b = valueOf(inst.operands[1]);
        if (!a || !b || a->kind != Value::COMPOSITE || b->kind != Value::COMPOSITE)
            return fail("internal: matrix expected");
        value.kind = Value::COMPOSITE;
        for (const Value& column : b->members) {
            Value c;
            c.kind = Value::VECTOR;
            int rows = a->members[0].op.count;
            // Column j of the product is the left matrix applied to column j of the right one, so
            // each gets its own register and the same MUL and MAD sequence as a matrix times a
            // vector.
            c.op = newResult(rows, id);
            op2("MUL", c.op, a->members[0].op, component(column.op, 0));
            for (size_t j = 1; j < a->members.size(); ++j)
                op3("MAD", c.op, a->members[j].op, component(column.op, static_cast<int>(j)), c.op);
            value.members.push_back(c);
        }
        break;
    }
    case spv::OpTranspose: {
        const Value* m = valueOf(inst.operands[0]);
        if (!m || m->kind != Value::COMPOSITE)
            return fail("internal: matrix expected");
        value.kind = Value::COMPOSITE;
        int rows = m->members[0].op.count;
        // Row i of the source becomes column i of the result, made of component i of each source
        // column. A source held in registers needs MOVs for that, while a literal matrix is
        // rearranged at no cost.
        for (int i = 0; i < rows; ++i) {
            std::vector<Operand> parts;
            for (const Value& column : m->members)
                parts.push_back(component(column.op, i));
            Value c;
            c.kind = Value::VECTOR;
            c.op = gather(parts, id);
            value.members.push_back(c);
        }
        break;
    }
    case spv::OpExtInst:
        if (!extended(inst))
            return false;
        // extended() has already stored the value, so only the lives are left to settle. That
        // matters for results that are views of a register.
        track(values_[id], id);
        return true;
    case spv::OpImageSampleImplicitLod:
    case spv::OpImageSampleExplicitLod:
    case spv::OpImageSampleProjImplicitLod:
        if (!texture(inst))
            return false;
        track(values_[id], id);
        return true;
    case spv::OpBranchConditional: {
        if (vertex_)
            return fail("discard is not supported by a vertex profile");
        Operand condition = vec(0);
        // KIL discards the fragment when its operand is below zero, and operand 1 is the target
        // for a true condition. If that is the discarding block, the negated condition is -1 for
        // true and kills.
        if (inst.operands[1] == killLabel_) {
            line("KIL " + srcScalar(negated(condition), 0) + ";");
        } else {
            // Here a true condition means going on, so the test is shifted: true gives 0.5 and
            // survives, false gives -0.5 and kills.
            Operand t = scratch(1);
            op2("SUB", t, condition, literalScalar(0.5f));
            line("KIL " + srcScalar(t, 0) + ";");
        }
        return true;
    }
    case spv::OpKill:
        if (vertex_)
            return fail("discard is not supported by a vertex profile");
        line("KIL {-1}.x;");
        return true;
    case spv::OpBranch:
    case spv::OpSwitch:
    case spv::OpLoopMerge:
        return fail("control flow is left that the profile cannot express");
    case spv::OpDPdx:
    case spv::OpDPdy:
    case spv::OpFwidth:
    case spv::OpDPdxFine:
    case spv::OpDPdyFine:
    case spv::OpFwidthFine:
    case spv::OpDPdxCoarse:
    case spv::OpDPdyCoarse:
    case spv::OpFwidthCoarse:
        return fail("derivatives (ddx, ddy, fwidth) are not supported by the profile");
    default:
        return fail("unsupported operation (SPIR-V opcode " + std::to_string(inst.opcode) + ")");
    }
    // The shared ending of the cases that left with `break`. Cases that return early have either
    // stored their value themselves or have none.
    values_[id] = value;
    track(value, id);
    return true;
}

// ---------------------------------------------------------------- the whole

bool Writer::run(std::string* text)
{
    const std::vector<SpirvInstruction>& all = module_.instructions();
    uint32_t entry = 0;
    for (const SpirvInstruction& inst : all)
        if (inst.opcode == spv::OpEntryPoint)
            entry = inst.operands[1];

    assignAutomaticTexcoords();

    // Globals: constants, uniform roots, samplers, varyings.
    size_t bodyBegin = all.size();
    size_t bodyEnd = all.size();
    // Constants, types and global variables stand before the functions in a SPIR-V module, and
    // what they refer to comes earlier still, so a single pass in order is enough.
    for (size_t i = 0; i < all.size(); ++i) {
        const SpirvInstruction& inst = all[i];
        if (inst.opcode == spv::OpFunction) {
            size_t end = i;
            // Function bodies are stepped over as a whole. Otherwise their local variables would
            // be taken for globals.
            while (end < all.size() && all[end].opcode != spv::OpFunctionEnd)
                ++end;
            if (inst.result == entry) {
                bodyBegin = i + 1;
                bodyEnd = end;
            }
            i = end;
            continue;
        }
        switch (inst.opcode) {
        case spv::OpConstant:
        case spv::OpConstantTrue:
        case spv::OpConstantFalse:
        case spv::OpConstantComposite:
        case spv::OpConstantNull:
        case spv::OpUndef:
            values_[inst.result] = constantValue(inst);
            break;
        case spv::OpVariable: {
            uint32_t storage = inst.operands[0];
            Value pointer;
            pointer.kind = Value::POINTER;
            pointer.root = inst.result;
            pointer.pointeeType = info_.pointee(inst.type);
            // Uniform blocks and loose uniform values are both addressed by byte offset. A
            // variable of opaque type in the UniformConstant class gets no slot either, and OpLoad
            // recognises samplers by that.
            if (storage == spv::StorageClassUniform
                || (storage == spv::StorageClassUniformConstant && !info_.isOpaque(pointer.pointeeType))) {
                pointer.uniform = true;
            } else if (storage == spv::StorageClassInput) {
                std::string binding;
                if (!inputBinding(inst.result, &binding))
                    return false;
                inputBindings_[inst.result] = binding;
                // The value names the attribute registers directly, so loading an input later
                // costs nothing.
                slots_[inst.result] = varyingValue(pointer.pointeeType, binding);
                for (CgParameter& p : table_.parameters())
                    if (p.variable == inst.result) {
                        p.resource = CG_RESOURCE_VERTEX_INPUT;
                        if (!vertex_)
                            p.resource = CG_RESOURCE_FRAGMENT_INPUT;
                    }
            } else if (storage == spv::StorageClassOutput) {
                // Outputs begin as zeros, so one that the body does not store to is still written
                // with a defined value at the end.
                slots_[inst.result] = zeroValue(pointer.pointeeType);
                outputs_.push_back(inst.result);
                for (CgParameter& p : table_.parameters())
                    if (p.variable == inst.result)
                        p.resource = CG_RESOURCE_RESULT;
            } else if (storage != spv::StorageClassUniformConstant) {
                slots_[inst.result] = inst.operands.size() > 1 && values_.count(inst.operands[1])
                    ? values_[inst.operands[1]]
                    : zeroValue(pointer.pointeeType);
            }
            values_[inst.result] = pointer;
            break;
        }
        default:
            break;
        }
    }
    if (bodyBegin >= all.size())
        return fail("internal: entry function not found");

    // The straight-line part of the body: up to the first terminator. A final
    // conditional branch is the kill branch the predication pass left.
    std::vector<const SpirvInstruction*> body;
    // A separate pass, because the block that kills comes after the branch that refers to it.
    for (size_t i = bodyBegin; i < bodyEnd; ++i) {
        const SpirvInstruction& inst = all[i];
        if (inst.opcode == spv::OpLabel && i + 1 < bodyEnd && all[i + 1].opcode == spv::OpKill)
            killLabel_ = inst.result;
    }
    for (size_t i = bodyBegin; i < bodyEnd; ++i) {
        const SpirvInstruction& inst = all[i];
        if (inst.opcode == spv::OpFunctionParameter || inst.opcode == spv::OpLabel)
            continue;
        body.push_back(&inst);
        // The terminator itself belongs to the body, but the blocks behind it are not translated.
        // The killing block needs no code of its own, as the KIL written for the branch does its
        // work.
        if (inst.opcode == spv::OpBranchConditional || inst.opcode == spv::OpKill || inst.opcode == spv::OpReturn
            || inst.opcode == spv::OpBranch || inst.opcode == spv::OpSwitch || inst.opcode == spv::OpUnreachable)
            break;
    }
    // Later positions overwrite earlier ones, so each word ends up with its last. Literal operands
    // are recorded along with ids, and a literal that happens to equal an id can make that
    // register live longer but not shorter.
    for (size_t i = 0; i < body.size(); ++i)
        for (uint32_t word : body[i]->operands)
            lastUse_[word] = static_cast<int>(i);

    // Which uniform leaves the program reads decides their registers.
    for (const SpirvInstruction* inst : body) {
        if (inst->opcode == spv::OpAccessChain || inst->opcode == spv::OpInBoundsAccessChain) {
            // Only chains into uniform data matter here; local variables
            // are not known before their OpVariable runs.
            auto base = values_.find(inst->operands[0]);
            // Chains whose base is not known yet, or is not uniform, are left for the main loop.
            if (base == values_.end() || base->second.kind != Value::POINTER || !base->second.uniform)
                continue;
            Value pointer;
            if (!resolvePointer(*inst, &pointer))
                return false;
            // Kept so that a later chain or load in this pass finds the pointer. The main loop
            // resolves the chain once more and stores the same position again.
            values_[inst->result] = pointer;
            if (pointer.uniform)
                markUniform(pointer);
        } else if (inst->opcode == spv::OpLoad) {
            auto it = values_.find(inst->operands[0]);
            if (it != values_.end() && it->second.kind == Value::POINTER && it->second.uniform) {
                Value pointer = it->second;
                // A load reads the whole of its result type, and with the pointer's position this
                // gives the bytes that are in use.
                pointer.pointeeType = inst->type;
                markUniform(pointer);
            }
        }
    }
    // The numbering has to be complete before the first instruction is translated, since uniform
    // reads print their register at once.
    if (!allocateLocals())
        return false;

    for (size_t i = 0; i < body.size(); ++i) {
        index_ = static_cast<int>(i);
        // failed_ is tested besides the return value because helpers that return an Operand can
        // only record a failure there.
        if (!instruction(*body[i]) || failed_)
            return false;
        // Registers last used by this instruction become free only now, after all of its text has
        // been written.
        freeTemps(index_);
    }

    // Outputs, written once at the end; ARB result registers are write-only.
    for (uint32_t output : outputs_) {
        std::string binding;
        bool scalarOnly = false;
        if (!outputBinding(output, &binding, &scalarOnly))
            return false;
        // Whatever the variable holds after the whole body. Earlier stores were never written out,
        // so a variable stored to many times still costs one MOV here.
        const Value& stored = slots_[output];
        // An array writes one binding per element.
        std::vector<std::pair<std::string, const Value*>> parts;
        if (stored.kind == Value::COMPOSITE && !scalarOnly) {
            for (size_t k = 0; k < stored.members.size(); ++k)
                parts.push_back({elementBinding(binding, static_cast<uint32_t>(k)), &stored.members[k]});
        } else {
            parts.push_back({binding, &stored});
        }
        for (const auto& part : parts) {
            const Value& value = *part.second;
            if (value.kind != Value::VECTOR)
                return fail("output '" + info_.name(output) + "' is not a vector");
            if (scalarOnly) {
                line("MOV " + part.first + ", " + srcScalar(value.op, 0) + ";");
            } else {
                std::string mask;
                // A narrower output writes just its own components, so a three-component value
                // gets the mask .xyz and w is left unwritten. The mask follows the output's lanes
                // and not the swizzle of the source.
                if (value.op.count < 4) {
                    mask = ".";
                    for (int i = 0; i < value.op.count; ++i)
                        mask += kComponents[i];
                }
                line("MOV " + part.first + mask + ", " + src(value.op) + ";");
            }
        }
        for (CgParameter& p : table_.parameters())
            if (p.variable == output)
                p.referenced = true;
    }
    for (CgParameter& p : table_.parameters()) {
        if (p.variability != CG_VARIABILITY_VARYING)
            continue;
        std::string name;
        int semanticIndex = 0;
        // Gives the caller the number behind the semantic, or the set that was chosen
        // automatically. A varying with neither keeps its index.
        if (splitSemantic(p.semantic, &name, &semanticIndex) || automaticTexcoord(p.variable, &name, &semanticIndex))
            p.resourceIndex = semanticIndex;
        // An input counts as used when the body mentions its variable. Outputs were marked in the
        // loop above when they were written.
        if (p.direction == CG_DIRECTION_IN)
            p.referenced = lastUse_.count(p.variable) != 0;
    }
    if (vertex_ && !checkAliasedAttributes())
        return false;

    // The order follows the ARB grammar: the header first, then the options, then declarations of
    // temporaries, the address register and parameter arrays, all ahead of the instructions that
    // name them.
    std::string out = vertex_ ? "!!ARBvp1.0\n" : "!!ARBfp1.0\n";
    if (usesShadow_)
        out += "OPTION ARB_fragment_program_shadow;\n";
    if (usesDrawBuffers_)
        out += "OPTION ARB_draw_buffers;\n";
    // A TEMP statement needs at least one name, so it is left out for a program that uses no
    // temporary.
    if (!tempLive_.empty()) {
        out += "TEMP ";
        for (size_t t = 0; t < tempLive_.size(); ++t)
            out += (t ? ", R" : "R") + std::to_string(t);
        out += ";\n";
    }
    if (usesAddress_)
        out += "ADDRESS A0;\n";
    for (const std::string& declaration : declarations_)
        out += declaration + "\n";
    for (const std::string& l : code_)
        out += l + "\n";
    out += "END\n";
    *text = peepholeEnabled.load() ? ArbPeephole::run(out) : out;
    return true;
}

} // namespace

// The switch is shared by the whole process and applies to programs written after the call, hence
// the atomic.
void ArbProgramWriter::setPeepholeForTesting(bool enabled)
{
    peepholeEnabled.store(enabled);
}

bool ArbProgramWriter::write(const std::vector<unsigned int>& spirv, bool vertexProgram, int maxLocalParameters,
    CgParameterTable* table, std::string* text, std::string* listing)
{
    SpirvModule module;
    std::string error;
    // A module that cannot be parsed is reported without a source line, and `*text` and `*table`
    // are not touched.
    if (!module.parse(spirv, &error)) {
        *listing += "error: internal: " + error + "\n";
        return false;
    }
    // The writer refers to `module`, which lives on this stack frame for as long as the writer
    // does. A new writer is made for each program, so no state passes from one to the next except
    // what the caller's table holds.
    Writer writer(module, vertexProgram, maxLocalParameters, *table, *listing);
    return writer.run(text);
}
