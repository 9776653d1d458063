// Loop unrolling by running the loop's control at compile time: the header's
// counters are evaluated iteration by iteration until the exit is taken,
// the size of the copies is checked against the profile's limit, and only
// then is the loop body copied once per iteration.
#include "platform/cg/CgLoopUnroller.h"

#include "platform/cg/SpirvModule.h"

#include <glslang/SPIRV/spirv.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace {

// Iterations run at compile time before a loop counts as endless, per loop
// and for all loops of a program together. A loop this long could not be
// copied anyway: each copy holds at least its counter's step and test,
// against the instruction limit. Each iteration run costs microseconds
// (tens under the sanitizers), so the bound keeps a refusal short.
const long kMaxSimulatedIterations = CgLoopUnroller::kInstructionLimit;
const long kMaxSimulatedProgramIterations = 4 * CgLoopUnroller::kInstructionLimit;
// SPIR-V instructions the whole function may grow to, whatever they turn
// into: a bound on the memory the copies and the later passes take.
const size_t kMaxFunctionSize = 16 * CgLoopUnroller::kInstructionLimit;

struct Block {
    uint32_t label = 0;
    std::vector<SpirvInstruction> insts; // after the label, terminator last
};

// A compile-time value: up to four float, integer or bool components.
struct Constant {
    enum Kind { UNKNOWN, FLOAT, INT, BOOL };
    Kind kind = UNKNOWN;
    std::vector<double> v;
    bool known() const { return kind != UNKNOWN; }
};

std::vector<uint32_t> successors(const SpirvInstruction& term)
{
    std::vector<uint32_t> out;
    if (term.opcode == spv::OpBranch)
        out.push_back(term.operands[0]);
    else if (term.opcode == spv::OpBranchConditional)
        out = {term.operands[1], term.operands[2]};
    else if (term.opcode == spv::OpSwitch) {
        out.push_back(term.operands[1]);
        for (size_t i = 2; i + 1 < term.operands.size(); i += 2)
            out.push_back(term.operands[i + 1]);
    }
    return out;
}

// Whether operand `i` of an instruction that may appear in a function body
// is an id (the rest are literals: masks, indices, instruction numbers).
bool isIdOperand(const SpirvInstruction& inst, size_t i)
{
    switch (inst.opcode) {
    case spv::OpExtInst:
        return i != 1;
    case spv::OpCompositeExtract:
        return i == 0;
    case spv::OpCompositeInsert:
    case spv::OpVectorShuffle:
        return i < 2;
    case spv::OpLoopMerge:
        return i < 2;
    case spv::OpSelectionMerge:
        return i == 0;
    case spv::OpSwitch:
        return i < 2 || (i % 2) == 1;
    case spv::OpLoad:
        return i == 0;
    case spv::OpStore:
        return i < 2;
    case spv::OpCopyMemory:
        return i < 2;
    case spv::OpVariable:
        return i == 1;
    case spv::OpLine:
        return i == 0;
    case spv::OpBranchConditional:
        return i < 3;
    case spv::OpImageSampleImplicitLod:
    case spv::OpImageSampleExplicitLod:
    case spv::OpImageSampleProjImplicitLod:
    case spv::OpImageSampleProjExplicitLod:
    case spv::OpImageSampleDrefImplicitLod:
    case spv::OpImageSampleDrefExplicitLod:
    case spv::OpImageSampleProjDrefImplicitLod:
    case spv::OpImageSampleProjDrefExplicitLod:
    case spv::OpImageFetch: {
        // sampler, coordinate, [dref], [mask, ids...]
        size_t fixed = (inst.opcode >= spv::OpImageSampleDrefImplicitLod && inst.opcode <= spv::OpImageSampleDrefExplicitLod)
                || inst.opcode == spv::OpImageSampleProjDrefImplicitLod || inst.opcode == spv::OpImageSampleProjDrefExplicitLod
            ? 3
            : 2;
        return i != fixed;
    }
    default:
        return true;
    }
}

// Instructions that become no ARB instruction of their own.
bool isFree(uint32_t opcode)
{
    switch (opcode) {
    case spv::OpLabel:
    case spv::OpLine:
    case spv::OpNoLine:
    case spv::OpPhi:
    case spv::OpLoopMerge:
    case spv::OpSelectionMerge:
    case spv::OpBranch:
    case spv::OpBranchConditional:
    case spv::OpVariable:
    case spv::OpLoad:
    case spv::OpStore:
    case spv::OpAccessChain:
    case spv::OpInBoundsAccessChain:
    case spv::OpCompositeExtract:
    case spv::OpCompositeInsert:
    case spv::OpCompositeConstruct:
    case spv::OpVectorShuffle:
    case spv::OpCopyObject:
    case spv::OpUndef:
        return true;
    default:
        return false;
    }
}

class Unroller {
public:
    Unroller(SpirvModule& module, std::string& listing) : module_(module), listing_(listing) {}
    bool run();

private:
    bool fail(int line, const std::string& message)
    {
        if (line > 0)
            listing_ += "(" + std::to_string(line) + ") : ";
        listing_ += "error: " + message + "\n";
        return false;
    }
    bool unrollFunction(size_t begin, size_t end, std::vector<SpirvInstruction>* out);
    bool unrollLoop(size_t headerIndex, bool* progress);
    void index();
    Constant evaluate(uint32_t id, std::unordered_map<uint32_t, Constant>& local, const std::unordered_set<uint32_t>& inLoop);
    Constant fold(const SpirvInstruction& inst, std::unordered_map<uint32_t, Constant>& local,
        const std::unordered_set<uint32_t>& inLoop);
    Constant constantOf(const SpirvInstruction& inst);
    static bool sameOnEveryEdge(const SpirvInstruction& phi);
    int lineOf(size_t headerIndex) const;

    SpirvModule& module_;
    std::string& listing_;
    std::vector<Block> blocks_;
    std::map<uint32_t, size_t> blockOf_;                  // label -> block index
    std::unordered_map<uint32_t, const SpirvInstruction*> defs_; // results inside the function
    std::unordered_map<uint32_t, const SpirvInstruction*> globals_;
    std::unordered_map<uint32_t, uint32_t> typeOpcode_;
    std::unordered_map<uint32_t, const SpirvInstruction*> types_;
    std::unordered_map<uint32_t, Constant> globalValues_;
    long simulated_ = 0; // iterations run at compile time over all loops
    // Header phis while a loop runs: their values in the current iteration.
    std::unordered_map<uint32_t, Constant> phiValues_;
    size_t depth_ = 0;
};

Constant Unroller::constantOf(const SpirvInstruction& inst)
{
    Constant c;
    const SpirvInstruction* type = types_.count(inst.type) ? types_[inst.type] : nullptr;
    switch (inst.opcode) {
    case spv::OpConstantTrue:
    case spv::OpConstantFalse:
        c.kind = Constant::BOOL;
        c.v = {inst.opcode == spv::OpConstantTrue ? 1.0 : 0.0};
        return c;
    case spv::OpConstant:
        if (!type || inst.operands.empty())
            return c;
        if (type->opcode == spv::OpTypeFloat) {
            float f;
            std::memcpy(&f, &inst.operands[0], 4);
            c.kind = Constant::FLOAT;
            c.v = {f};
        } else if (type->opcode == spv::OpTypeInt) {
            c.kind = Constant::INT;
            c.v = {type->operands[1] ? static_cast<double>(static_cast<int32_t>(inst.operands[0]))
                                     : static_cast<double>(inst.operands[0])};
        }
        return c;
    case spv::OpConstantComposite: {
        if (!type || type->opcode != spv::OpTypeVector)
            return c;
        for (uint32_t member : inst.operands) {
            auto it = globals_.find(member);
            if (it == globals_.end())
                return Constant();
            Constant m = constantOf(*it->second);
            if (!m.known() || m.v.size() != 1)
                return Constant();
            c.kind = m.kind;
            c.v.push_back(m.v[0]);
        }
        return c;
    }
    default:
        return c;
    }
}

double roundTo(Constant::Kind kind, double x)
{
    if (kind == Constant::FLOAT)
        return static_cast<double>(static_cast<float>(x));
    if (kind == Constant::INT) {
        if (!std::isfinite(x))
            return 0;
        // Wrapped to 32 bits as the integer arithmetic wraps; a float far
        // past any integer range (a float counter converted) is reduced
        // first, as casting it would be undefined.
        const double wrapped = std::fmod(std::trunc(x), 4294967296.0);
        return static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(wrapped))));
    }
    return x != 0 ? 1 : 0;
}

// The value of one instruction from its operands' values; UNKNOWN when an
// operand is, or the operation is not one a loop's control uses.
Constant Unroller::fold(const SpirvInstruction& inst, std::unordered_map<uint32_t, Constant>& local,
    const std::unordered_set<uint32_t>& inLoop)
{
    Constant out;
    auto arg = [&](size_t i) { return evaluate(inst.operands[i], local, inLoop); };
    auto resultKind = [&]() {
        uint32_t type = inst.type;
        auto t = types_.find(type);
        if (t != types_.end() && t->second->opcode == spv::OpTypeVector)
            type = t->second->operands[0];
        auto op = typeOpcode_.find(type);
        if (op == typeOpcode_.end())
            return Constant::UNKNOWN;
        return op->second == spv::OpTypeFloat ? Constant::FLOAT
            : op->second == spv::OpTypeInt   ? Constant::INT
            : op->second == spv::OpTypeBool  ? Constant::BOOL
                                             : Constant::UNKNOWN;
    };
    Constant::Kind kind = resultKind();
    if (kind == Constant::UNKNOWN)
        return out;
    auto unary = [&](double (*f)(double)) {
        Constant a = arg(0);
        if (!a.known())
            return Constant();
        Constant r;
        r.kind = kind;
        for (double x : a.v)
            r.v.push_back(roundTo(kind, f(x)));
        return r;
    };
    auto binary = [&](double (*f)(double, double)) {
        Constant a = arg(0);
        if (!a.known())
            return Constant();
        Constant b = arg(1);
        if (!b.known() || (a.v.size() != b.v.size() && a.v.size() != 1 && b.v.size() != 1))
            return Constant();
        Constant r;
        r.kind = kind;
        size_t n = std::max(a.v.size(), b.v.size());
        for (size_t i = 0; i < n; ++i)
            r.v.push_back(roundTo(kind, f(a.v[std::min(i, a.v.size() - 1)], b.v[std::min(i, b.v.size() - 1)])));
        return r;
    };
    switch (inst.opcode) {
    case spv::OpCopyObject:
    case spv::OpBitcast:
    case spv::OpConvertSToF:
    case spv::OpConvertUToF:
    case spv::OpConvertFToS:
    case spv::OpConvertFToU:
    case spv::OpSConvert:
    case spv::OpUConvert:
    case spv::OpFConvert:
        return unary([](double x) { return std::trunc(x) == x ? x : x; });
    case spv::OpFNegate:
    case spv::OpSNegate:
        return unary([](double x) { return -x; });
    case spv::OpLogicalNot:
        return unary([](double x) { return x != 0 ? 0.0 : 1.0; });
    case spv::OpIAdd:
    case spv::OpFAdd:
        return binary([](double a, double b) { return a + b; });
    case spv::OpISub:
    case spv::OpFSub:
        return binary([](double a, double b) { return a - b; });
    case spv::OpIMul:
    case spv::OpFMul:
    case spv::OpVectorTimesScalar:
        return binary([](double a, double b) { return a * b; });
    case spv::OpFDiv:
        return binary([](double a, double b) { return a / b; });
    case spv::OpSDiv:
    case spv::OpUDiv:
        return binary([](double a, double b) { return b == 0 ? 0.0 : std::trunc(a / b); });
    case spv::OpSRem:
    case spv::OpUMod:
        return binary([](double a, double b) { return b == 0 ? 0.0 : std::fmod(a, b); });
    case spv::OpShiftLeftLogical:
        return binary([](double a, double b) { return a * std::ldexp(1.0, static_cast<int>(roundTo(Constant::INT, b)) & 31); });
    case spv::OpShiftRightArithmetic:
        return binary([](double a, double b) { return std::floor(a / std::ldexp(1.0, static_cast<int>(roundTo(Constant::INT, b)) & 31)); });
    case spv::OpSLessThan:
    case spv::OpULessThan:
    case spv::OpFOrdLessThan:
    case spv::OpFUnordLessThan:
        return binary([](double a, double b) { return a < b ? 1.0 : 0.0; });
    case spv::OpSLessThanEqual:
    case spv::OpULessThanEqual:
    case spv::OpFOrdLessThanEqual:
    case spv::OpFUnordLessThanEqual:
        return binary([](double a, double b) { return a <= b ? 1.0 : 0.0; });
    case spv::OpSGreaterThan:
    case spv::OpUGreaterThan:
    case spv::OpFOrdGreaterThan:
    case spv::OpFUnordGreaterThan:
        return binary([](double a, double b) { return a > b ? 1.0 : 0.0; });
    case spv::OpSGreaterThanEqual:
    case spv::OpUGreaterThanEqual:
    case spv::OpFOrdGreaterThanEqual:
    case spv::OpFUnordGreaterThanEqual:
        return binary([](double a, double b) { return a >= b ? 1.0 : 0.0; });
    case spv::OpIEqual:
    case spv::OpFOrdEqual:
    case spv::OpFUnordEqual:
    case spv::OpLogicalEqual:
        return binary([](double a, double b) { return a == b ? 1.0 : 0.0; });
    case spv::OpINotEqual:
    case spv::OpFOrdNotEqual:
    case spv::OpFUnordNotEqual:
    case spv::OpLogicalNotEqual:
        return binary([](double a, double b) { return a != b ? 1.0 : 0.0; });
    case spv::OpLogicalAnd:
        return binary([](double a, double b) { return a != 0 && b != 0 ? 1.0 : 0.0; });
    case spv::OpLogicalOr:
        return binary([](double a, double b) { return a != 0 || b != 0 ? 1.0 : 0.0; });
    case spv::OpSelect: {
        Constant c = arg(0);
        if (!c.known())
            return Constant();
        if (c.v.size() == 1)
            return arg(c.v[0] != 0 ? 1 : 2);
        Constant a = arg(1);
        Constant b = arg(2);
        if (!a.known() || !b.known() || a.v.size() != c.v.size() || b.v.size() != c.v.size())
            return Constant();
        for (size_t i = 0; i < c.v.size(); ++i)
            a.v[i] = c.v[i] != 0 ? a.v[i] : b.v[i];
        return a;
    }
    case spv::OpCompositeExtract: {
        Constant a = arg(0);
        if (!a.known() || inst.operands.size() != 2 || inst.operands[1] >= a.v.size())
            return Constant();
        out.kind = a.kind;
        out.v = {a.v[inst.operands[1]]};
        return out;
    }
    case spv::OpCompositeConstruct: {
        out.kind = kind;
        for (size_t i = 0; i < inst.operands.size(); ++i) {
            Constant a = arg(i);
            if (!a.known())
                return Constant();
            out.v.insert(out.v.end(), a.v.begin(), a.v.end());
        }
        return out;
    }
    default:
        return out;
    }
}

// Header phis take the value of the current iteration; other loop values
// are worked out once per iteration, values from outside once in all.
Constant Unroller::evaluate(uint32_t id, std::unordered_map<uint32_t, Constant>& local,
    const std::unordered_set<uint32_t>& inLoop)
{
    auto phi = phiValues_.find(id);
    if (phi != phiValues_.end())
        return phi->second;
    bool loop = inLoop.count(id) != 0;
    std::unordered_map<uint32_t, Constant>& memo = loop ? local : globalValues_;
    auto known = memo.find(id);
    if (known != memo.end())
        return known->second;
    Constant value;
    auto global = globals_.find(id);
    if (global != globals_.end()) {
        value = constantOf(*global->second);
    } else {
        auto def = defs_.find(id);
        // The depth bound keeps a long chain of arithmetic from exhausting
        // the stack; such a value simply counts as not known.
        if (def != defs_.end() && def->second->opcode != spv::OpPhi && depth_ < 256) {
            ++depth_;
            value = fold(*def->second, local, inLoop);
            --depth_;
        } else if (def != defs_.end() && depth_ < 256 && sameOnEveryEdge(*def->second)) {
            // A merge where every way in brings the same value, as the
            // counter has where a break is predicated: that value.
            ++depth_;
            value = evaluate(def->second->operands[0], local, inLoop);
            --depth_;
        }
    }
    memo[id] = value;
    return value;
}

bool Unroller::sameOnEveryEdge(const SpirvInstruction& phi)
{
    if (phi.operands.size() < 2)
        return false;
    for (size_t i = 2; i + 1 < phi.operands.size(); i += 2)
        if (phi.operands[i] != phi.operands[0])
            return false;
    return phi.operands[0] != phi.result;
}

void Unroller::index()
{
    defs_.clear();
    blockOf_.clear();
    for (size_t b = 0; b < blocks_.size(); ++b) {
        blockOf_[blocks_[b].label] = b;
        for (const SpirvInstruction& inst : blocks_[b].insts)
            if (inst.result)
                defs_[inst.result] = &inst;
    }
}

int Unroller::lineOf(size_t headerIndex) const
{
    int line = 0;
    for (const SpirvInstruction& inst : blocks_[headerIndex].insts) {
        if (inst.opcode == spv::OpLine && inst.operands.size() >= 2)
            line = static_cast<int>(inst.operands[1]);
        if (inst.opcode == spv::OpLoopMerge && line > 0)
            return line;
    }
    // glslang puts the loop's line on the branch into it.
    if (headerIndex > 0)
        for (const SpirvInstruction& inst : blocks_[headerIndex - 1].insts)
            if (inst.opcode == spv::OpLine && inst.operands.size() >= 2)
                line = static_cast<int>(inst.operands[1]);
    if (line > 0)
        return line;
    for (size_t b = headerIndex; b < blocks_.size(); ++b)
        for (const SpirvInstruction& inst : blocks_[b].insts)
            if (inst.opcode == spv::OpLine && inst.operands.size() >= 2)
                return static_cast<int>(inst.operands[1]);
    return 0;
}

bool Unroller::unrollLoop(size_t h, bool* progress)
{
    const Block& header = blocks_[h];
    const int line = lineOf(h);
    const char* const cannot = "loop could not be unrolled (the profile needs a constant trip count and no break)";
    uint32_t merge = 0;
    for (const SpirvInstruction& inst : header.insts)
        if (inst.opcode == spv::OpLoopMerge)
            merge = inst.operands[0];
    // The loop: what the header reaches without passing its merge block.
    std::vector<size_t> members;
    std::vector<bool> inside(blocks_.size(), false);
    std::vector<size_t> stack = {h};
    inside[h] = true;
    while (!stack.empty()) {
        size_t b = stack.back();
        stack.pop_back();
        members.push_back(b);
        for (uint32_t target : successors(blocks_[b].insts.back())) {
            auto it = blockOf_.find(target);
            if (it == blockOf_.end())
                return fail(line, "internal: branch to an unknown block");
            if (target == merge || inside[it->second])
                continue;
            inside[it->second] = true;
            stack.push_back(it->second);
        }
    }
    std::sort(members.begin(), members.end());
    std::unordered_set<uint32_t> inLoop;
    size_t loopSize = 0;
    size_t loopInstructions = 0;
    for (size_t b : members) {
        inLoop.insert(blocks_[b].label);
        for (const SpirvInstruction& inst : blocks_[b].insts) {
            if (inst.result)
                inLoop.insert(inst.result);
            ++loopInstructions;
            if (!isFree(inst.opcode))
                ++loopSize;
        }
    }
    // One exit, a conditional branch to the merge block; one back edge.
    size_t exitBlock = blocks_.size();
    size_t latch = blocks_.size();
    for (size_t b : members) {
        const SpirvInstruction& term = blocks_[b].insts.back();
        for (uint32_t target : successors(term)) {
            if (target == merge) {
                if (exitBlock != blocks_.size() || term.opcode != spv::OpBranchConditional)
                    return fail(line, cannot);
                exitBlock = b;
            }
            if (target == header.label) {
                if (latch != blocks_.size())
                    return fail(line, cannot);
                latch = b;
            }
        }
        if (term.opcode == spv::OpSwitch || term.opcode == spv::OpReturn || term.opcode == spv::OpReturnValue)
            return fail(line, cannot);
    }
    if (exitBlock == blocks_.size() || latch == blocks_.size())
        return fail(line, cannot);
    const SpirvInstruction& latchTerm = blocks_[latch].insts.back();
    if (latch != exitBlock && latchTerm.opcode != spv::OpBranch)
        return fail(line, cannot);
    // The branch from outside into the header.
    size_t preheader = blocks_.size();
    for (size_t b = 0; b < blocks_.size(); ++b) {
        if (inside[b])
            continue;
        for (uint32_t target : successors(blocks_[b].insts.back()))
            if (target == header.label) {
                if (preheader != blocks_.size())
                    return fail(line, cannot);
                preheader = b;
            }
    }
    if (preheader == blocks_.size())
        return fail(line, "internal: loop without an entry");
    std::vector<const SpirvInstruction*> phis;
    for (const SpirvInstruction& inst : header.insts)
        if (inst.opcode == spv::OpPhi)
            phis.push_back(&inst);
    auto incoming = [&](const SpirvInstruction& phi, uint32_t from) -> uint32_t {
        for (size_t i = 0; i + 1 < phi.operands.size(); i += 2)
            if (phi.operands[i + 1] == from)
                return phi.operands[i];
        return 0;
    };
    const uint32_t preLabel = blocks_[preheader].label;
    const uint32_t latchLabel = blocks_[latch].label;
    const SpirvInstruction& exitTerm = blocks_[exitBlock].insts.back();
    const bool exitOnTrue = exitTerm.operands[1] == merge;

    // Run the control at compile time: entry k of the header, until the
    // exit branch is taken. Only the values the exit condition needs are
    // carried from one iteration to the next.
    std::vector<Constant> values(phis.size());
    phiValues_.clear();
    {
        std::unordered_map<uint32_t, Constant> local;
        for (size_t i = 0; i < phis.size(); ++i)
            values[i] = evaluate(incoming(*phis[i], preLabel), local, inLoop);
    }
    const size_t functionSize = [&] {
        size_t n = 0;
        for (const Block& b : blocks_)
            n += b.insts.size() + 1;
        return n;
    }();
    std::vector<std::vector<Constant>> entries;
    std::vector<bool> active(phis.size(), true);
    long iterations = 0;
    bool copied = true;
    // One memo for all iterations, emptied each time: its buckets stay.
    std::unordered_map<uint32_t, Constant> local;
    for (;;) {
        for (size_t i = 0; i < phis.size(); ++i)
            phiValues_[phis[i]->result] = values[i];
        local.clear();
        Constant condition = evaluate(exitTerm.operands[0], local, inLoop);
        if (!condition.known() || condition.v.size() != 1) {
            phiValues_.clear();
            return fail(line, cannot);
        }
        if (copied)
            entries.push_back(values);
        bool exits = (condition.v[0] != 0) == exitOnTrue;
        if (exits) {
            if (exitBlock == latch)
                ++iterations;
            break;
        }
        ++iterations;
        if (iterations > kMaxSimulatedIterations) {
            phiValues_.clear();
            return fail(line, "loop of more than " + std::to_string(kMaxSimulatedIterations)
                    + " iterations is too long to unroll");
        }
        if (++simulated_ > kMaxSimulatedProgramIterations) {
            phiValues_.clear();
            return fail(line, "loops of more than " + std::to_string(kMaxSimulatedProgramIterations)
                    + " iterations in all are too long to unroll");
        }
        std::vector<Constant> next(phis.size());
        for (size_t i = 0; i < phis.size(); ++i)
            if (active[i])
                next[i] = evaluate(incoming(*phis[i], latchLabel), local, inLoop);
        values.swap(next);
        // Past the limit the body is no longer copied; the loop is only run
        // on to give its true length in the message.
        if (copied
            && (entries.size() * loopSize > static_cast<size_t>(CgLoopUnroller::kInstructionLimit)
                || functionSize + entries.size() * loopInstructions > kMaxFunctionSize)) {
            copied = false;
            entries.clear();
            // From here on only the counters matter: what is not known
            // now (the values the body computes) is not worked out again.
            for (size_t i = 0; i < phis.size(); ++i)
                active[i] = values[i].known();
        }
    }
    phiValues_.clear();
    if (!copied || entries.size() * loopSize > static_cast<size_t>(CgLoopUnroller::kInstructionLimit)
        || functionSize + entries.size() * loopInstructions > kMaxFunctionSize)
        return fail(line, "loop of " + std::to_string(iterations) + " iterations is too long to unroll");

    // Copy the loop once per header entry; the last entry keeps only what
    // it reaches before the exit.
    const size_t count = entries.size();
    std::vector<std::unordered_map<uint32_t, uint32_t>> maps(count);
    for (size_t k = 0; k < count; ++k) {
        for (size_t b : members) {
            maps[k][blocks_[b].label] = module_.newId();
            for (const SpirvInstruction& inst : blocks_[b].insts)
                if (inst.result && !(b == h && inst.opcode == spv::OpPhi))
                    maps[k][inst.result] = module_.newId();
        }
        for (const SpirvInstruction* phi : phis) {
            uint32_t value = k == 0 ? incoming(*phi, preLabel) : incoming(*phi, latchLabel);
            if (k > 0) {
                auto it = maps[k - 1].find(value);
                if (it != maps[k - 1].end())
                    value = it->second;
            }
            maps[k][phi->result] = value;
        }
    }
    auto remap = [](SpirvInstruction* inst, const std::unordered_map<uint32_t, uint32_t>& map) {
        for (size_t i = 0; i < inst->operands.size(); ++i) {
            if (!isIdOperand(*inst, i))
                continue;
            auto it = map.find(inst->operands[i]);
            if (it != map.end())
                inst->operands[i] = it->second;
        }
    };
    std::vector<Block> copies;
    for (size_t k = 0; k < count; ++k) {
        const bool last = k + 1 == count;
        std::vector<Block> entry;
        for (size_t b : members) {
            Block copy;
            copy.label = maps[k][blocks_[b].label];
            for (const SpirvInstruction& original : blocks_[b].insts) {
                if (b == h && (original.opcode == spv::OpPhi || original.opcode == spv::OpLoopMerge))
                    continue;
                SpirvInstruction inst = original;
                if (inst.result)
                    inst.result = maps[k][inst.result];
                remap(&inst, maps[k]);
                copy.insts.push_back(inst);
            }
            SpirvInstruction& term = copy.insts.back();
            if (b == exitBlock) {
                // The exit decision is known: a plain branch.
                uint32_t taken = last ? merge : maps[k][exitOnTrue ? exitTerm.operands[2] : exitTerm.operands[1]];
                if (b == latch && !last)
                    taken = maps[k + 1][header.label];
                term.opcode = spv::OpBranch;
                term.operands = {taken};
                if (copy.insts.size() >= 2 && copy.insts[copy.insts.size() - 2].opcode == spv::OpSelectionMerge)
                    copy.insts.erase(copy.insts.end() - 2);
            } else if (b == latch) {
                term.operands = {last ? merge : maps[k + 1][header.label]};
            }
            entry.push_back(copy);
        }
        if (last) {
            // Drop what the final entry never reaches.
            std::map<uint32_t, size_t> position;
            for (size_t i = 0; i < entry.size(); ++i)
                position[entry[i].label] = i;
            std::vector<bool> reached(entry.size(), false);
            std::vector<size_t> work = {0};
            reached[0] = true;
            while (!work.empty()) {
                size_t i = work.back();
                work.pop_back();
                for (uint32_t target : successors(entry[i].insts.back())) {
                    auto it = position.find(target);
                    if (it != position.end() && !reached[it->second]) {
                        reached[it->second] = true;
                        work.push_back(it->second);
                    }
                }
            }
            for (size_t i = 0; i < entry.size(); ++i)
                if (reached[i])
                    copies.push_back(entry[i]);
        } else {
            copies.insert(copies.end(), entry.begin(), entry.end());
        }
    }
    // Outside the loop: the entry goes to the first copy, uses of loop
    // values (the merge block's phis included) read the last copy's.
    std::unordered_map<uint32_t, uint32_t> lastMap = maps[count - 1];
    std::vector<Block> rebuilt;
    for (size_t b = 0; b < blocks_.size(); ++b) {
        if (inside[b]) {
            if (b == h)
                rebuilt.insert(rebuilt.end(), copies.begin(), copies.end());
            continue;
        }
        Block block = blocks_[b];
        for (SpirvInstruction& inst : block.insts) {
            if (&inst == &block.insts.back() && b == preheader) {
                for (size_t i = 0; i < inst.operands.size(); ++i)
                    if (isIdOperand(inst, i) && inst.operands[i] == header.label)
                        inst.operands[i] = maps[0][header.label];
            }
            remap(&inst, lastMap);
        }
        rebuilt.push_back(block);
    }
    blocks_.swap(rebuilt);
    index();
    *progress = true;
    return true;
}

bool Unroller::unrollFunction(size_t begin, size_t end, std::vector<SpirvInstruction>* out)
{
    std::vector<SpirvInstruction>& all = module_.instructions();
    blocks_.clear();
    for (size_t i = begin; i < end; ++i) {
        if (all[i].opcode == spv::OpLabel) {
            blocks_.emplace_back();
            blocks_.back().label = all[i].result;
        } else if (!blocks_.empty()) {
            blocks_.back().insts.push_back(all[i]);
        }
    }
    for (const Block& b : blocks_)
        if (b.insts.empty())
            return fail(0, "internal: empty block");
    index();
    globalValues_.clear();
    for (;;) {
        size_t header = blocks_.size();
        for (size_t b = 0; b < blocks_.size() && header == blocks_.size(); ++b)
            for (const SpirvInstruction& inst : blocks_[b].insts)
                if (inst.opcode == spv::OpLoopMerge)
                    header = b;
        if (header == blocks_.size())
            break;
        bool progress = false;
        if (!unrollLoop(header, &progress))
            return false;
        // Values outside the loop may now be read differently.
        globalValues_.clear();
    }
    for (const Block& b : blocks_) {
        SpirvInstruction label;
        label.opcode = spv::OpLabel;
        label.result = b.label;
        out->push_back(label);
        out->insert(out->end(), b.insts.begin(), b.insts.end());
    }
    return true;
}

bool Unroller::run()
{
    std::vector<SpirvInstruction>& all = module_.instructions();
    bool any = false;
    for (const SpirvInstruction& inst : all) {
        if (inst.opcode == spv::OpLoopMerge)
            any = true;
        if (inst.opcode >= spv::OpTypeVoid && inst.opcode <= spv::OpTypeForwardPointer) {
            typeOpcode_[inst.result] = inst.opcode;
            types_[inst.result] = &inst;
        }
        if (inst.opcode == spv::OpConstant || inst.opcode == spv::OpConstantTrue || inst.opcode == spv::OpConstantFalse
            || inst.opcode == spv::OpConstantComposite)
            globals_[inst.result] = &inst;
    }
    if (!any)
        return true;
    std::vector<SpirvInstruction> rebuilt;
    rebuilt.reserve(all.size());
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i].opcode != spv::OpFunction) {
            rebuilt.push_back(all[i]);
            continue;
        }
        size_t end = i;
        while (end < all.size() && all[end].opcode != spv::OpFunctionEnd)
            ++end;
        size_t first = i;
        while (first < end && all[first].opcode != spv::OpLabel)
            rebuilt.push_back(all[first++]);
        if (!unrollFunction(first, end, &rebuilt))
            return false;
        if (end < all.size())
            rebuilt.push_back(all[end]);
        i = end;
    }
    // The constants the evaluator pointed into live in `all`: swap last.
    globals_.clear();
    types_.clear();
    all.swap(rebuilt);
    return true;
}

} // namespace

bool CgLoopUnroller::run(std::vector<unsigned int>* spirv, std::string* listing)
{
    SpirvModule module;
    std::string error;
    if (!module.parse(*spirv, &error)) {
        *listing += "error: internal: " + error + "\n";
        return false;
    }
    Unroller unroller(module, *listing);
    if (!unroller.run())
        return false;
    *spirv = module.serialize();
    return true;
}
