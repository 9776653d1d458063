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
    // The one value every edge into `phi` brings, edges that bring the phi
    // itself aside; 0 when the edges differ.
    static uint32_t sameOnEveryEdge(const SpirvInstruction& phi);
    bool decidable(uint32_t id, const std::unordered_set<uint32_t>& inLoop, std::unordered_map<uint32_t, bool>& seen);
    uint32_t switchSelector();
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
    // The selector of the switches that hold loops with several exits, and
    // the declarations made for it, placed before the first function.
    uint32_t selector_ = 0;
    std::vector<SpirvInstruction> declarations_;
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
    case spv::OpLogicalOr: {
        // One side known to decide it is enough: `i < n && x < 1` is known
        // false once the counter reaches its bound.
        const bool isAnd = inst.opcode == spv::OpLogicalAnd;
        for (size_t i = 0; i < 2; ++i) {
            Constant side = arg(i);
            if (side.known() && side.v.size() == 1 && (side.v[0] != 0) != isAnd) {
                side.kind = Constant::BOOL;
                return side;
            }
        }
        if (isAnd)
            return binary([](double a, double b) { return a != 0 && b != 0 ? 1.0 : 0.0; });
        return binary([](double a, double b) { return a != 0 || b != 0 ? 1.0 : 0.0; });
    }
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
            value = evaluate(sameOnEveryEdge(*def->second), local, inLoop);
            --depth_;
        }
    }
    memo[id] = value;
    return value;
}

uint32_t Unroller::sameOnEveryEdge(const SpirvInstruction& phi)
{
    // The edges that bring the phi's own value back (an outer counter
    // carried round an inner loop unchanged) bring nothing new.
    uint32_t value = 0;
    for (size_t i = 0; i + 1 < phi.operands.size(); i += 2) {
        const uint32_t incoming = phi.operands[i];
        if (incoming == phi.result)
            continue;
        if (value != 0 && incoming != value)
            return 0;
        value = incoming;
    }
    return value;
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

// Whether running the counters could ever decide the value `id`: it reads
// nothing the loop computes from run-time values (a uniform bound, a sum)
// except through one side of an `&&` or `||`, which the other side decides.
bool Unroller::decidable(uint32_t id, const std::unordered_set<uint32_t>& inLoop,
    std::unordered_map<uint32_t, bool>& seen)
{
    auto memo = seen.find(id);
    if (memo != seen.end())
        return memo->second;
    seen[id] = false; // a cycle decides nothing
    bool result = false;
    auto phi = phiValues_.find(id);
    if (phi != phiValues_.end()) {
        result = phi->second.known();
    } else if (!inLoop.count(id)) {
        std::unordered_map<uint32_t, Constant> none;
        result = evaluate(id, none, inLoop).known();
    } else {
        auto def = defs_.find(id);
        if (def != defs_.end() && def->second->opcode != spv::OpPhi && depth_ < 256) {
            ++depth_;
            const SpirvInstruction& inst = *def->second;
            if (inst.opcode == spv::OpLogicalAnd || inst.opcode == spv::OpLogicalOr) {
                result = decidable(inst.operands[0], inLoop, seen) || decidable(inst.operands[1], inLoop, seen);
            } else {
                result = true;
                for (size_t i = 0; i < inst.operands.size() && result; ++i)
                    if (isIdOperand(inst, i))
                        result = decidable(inst.operands[i], inLoop, seen);
            }
            --depth_;
        }
    }
    seen[id] = result;
    return result;
}

uint32_t Unroller::switchSelector()
{
    if (selector_)
        return selector_;
    uint32_t intType = 0;
    for (const auto& type : types_)
        if (type.second->opcode == spv::OpTypeInt && type.second->operands.size() >= 2 && type.second->operands[0] == 32)
            intType = type.first;
    if (!intType) {
        intType = module_.newId();
        SpirvInstruction type;
        type.opcode = spv::OpTypeInt;
        type.result = intType;
        type.operands = {32, 1};
        declarations_.push_back(type);
    }
    selector_ = module_.newId();
    SpirvInstruction zero;
    zero.opcode = spv::OpConstant;
    zero.type = intType;
    zero.result = selector_;
    zero.operands = {0};
    declarations_.push_back(zero);
    return selector_;
}

bool Unroller::unrollLoop(size_t h, bool* progress)
{
    const Block& header = blocks_[h];
    const int line = lineOf(h);
    const char* const cannot = "loop could not be unrolled (the profile needs a trip count known at compile time)";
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
    // One back edge; any number of ways out to the merge block.
    size_t latch = blocks_.size();
    std::unordered_map<size_t, int> predecessorsInLoop;
    for (size_t b : members) {
        const SpirvInstruction& term = blocks_[b].insts.back();
        if (term.opcode == spv::OpReturn || term.opcode == spv::OpReturnValue)
            return fail(line, cannot);
        for (uint32_t target : successors(term)) {
            if (target == header.label) {
                if (latch != blocks_.size())
                    return fail(line, cannot);
                latch = b;
            } else if (target != merge) {
                ++predecessorsInLoop[blockOf_[target]];
            }
        }
    }
    if (latch == blocks_.size())
        return fail(line, cannot);
    const SpirvInstruction& latchTerm = blocks_[latch].insts.back();
    if (latchTerm.opcode != spv::OpBranch && latchTerm.opcode != spv::OpBranchConditional)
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

    // The blocks every iteration that goes round passes through: those the
    // latch cannot be reached without. They follow one another in the
    // function's block order, which puts a block after its dominators.
    auto reachesLatchAvoiding = [&](size_t avoided) {
        std::vector<bool> seen(blocks_.size(), false);
        std::vector<size_t> work = {h};
        seen[h] = true;
        while (!work.empty()) {
            size_t b = work.back();
            work.pop_back();
            if (b == latch)
                return true;
            for (uint32_t target : successors(blocks_[b].insts.back())) {
                if (target == merge || target == header.label)
                    continue;
                size_t t = blockOf_[target];
                if (t != avoided && !seen[t]) {
                    seen[t] = true;
                    work.push_back(t);
                }
            }
        }
        return false;
    };
    // The exits a counter can decide: a test in such a block whose one side
    // leaves the loop, at once or through a block that only leaves (the
    // form `if (i >= n) break;` takes). The other exits (breaks under a
    // condition, returns) are decided at run time in each copy.
    struct Exit {
        size_t block;
        bool leaveOnTrue;
        uint32_t leaveTarget; // the merge block, or the block that leaves
    };
    auto onlyLeaves = [&](uint32_t target, size_t from) {
        if (target == merge)
            return true;
        auto it = blockOf_.find(target);
        if (it == blockOf_.end() || !inside[it->second] || predecessorsInLoop[it->second] != 1)
            return false;
        const SpirvInstruction& term = blocks_[it->second].insts.back();
        return it->second != from && term.opcode == spv::OpBranch && term.operands[0] == merge;
    };
    std::vector<Exit> exits;
    for (size_t b : members) {
        const SpirvInstruction& term = blocks_[b].insts.back();
        if (term.opcode != spv::OpBranchConditional || (b != h && b != latch && reachesLatchAvoiding(b)))
            continue;
        const bool onTrue = onlyLeaves(term.operands[1], b);
        const bool onFalse = onlyLeaves(term.operands[2], b);
        if (onTrue == onFalse)
            continue;
        exits.push_back({b, onTrue, term.operands[onTrue ? 1 : 2]});
    }
    if (exits.empty())
        return fail(line, cannot);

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

    // Run the control at compile time: entry k of the header, until an exit
    // is known to be taken. Only the values the exit tests need are carried
    // from one iteration to the next. Per entry, each exit is known to
    // stay (0), known to leave (1) or left to run time (-1).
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
    std::vector<std::vector<int>> decisions;
    std::vector<bool> active(phis.size(), true);
    long iterations = 0;
    bool copied = true;
    // One memo for all iterations, emptied each time: its buckets stay.
    std::unordered_map<uint32_t, Constant> local;
    for (;;) {
        for (size_t i = 0; i < phis.size(); ++i)
            phiValues_[phis[i]->result] = values[i];
        local.clear();
        std::vector<int> decided(exits.size(), -1);
        bool leaves = false;
        bool anyKnown = false;
        size_t leavingExit = exits.size();
        for (size_t e = 0; e < exits.size() && !leaves; ++e) {
            const SpirvInstruction& term = blocks_[exits[e].block].insts.back();
            Constant condition = evaluate(term.operands[0], local, inLoop);
            if (!condition.known() || condition.v.size() != 1)
                continue;
            anyKnown = true;
            leaves = (condition.v[0] != 0) == exits[e].leaveOnTrue;
            decided[e] = leaves ? 1 : 0;
            if (leaves)
                leavingExit = e;
        }
        if (!anyKnown) {
            // No exit known this time round: go on only while the counters
            // could still decide one.
            bool counted = false;
            std::unordered_map<uint32_t, bool> seen;
            for (size_t e = 0; e < exits.size() && !counted; ++e)
                counted = decidable(blocks_[exits[e].block].insts.back().operands[0], inLoop, seen);
            if (!counted) {
                phiValues_.clear();
                return fail(line, cannot);
            }
        }
        if (copied) {
            entries.push_back(values);
            decisions.push_back(decided);
        }
        if (leaves) {
            if (exits[leavingExit].block == latch)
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
            decisions.clear();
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
    // it reaches before its exit.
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
    std::unordered_map<size_t, size_t> exitOfBlock;
    for (size_t e = 0; e < exits.size(); ++e)
        exitOfBlock[exits[e].block] = e;
    std::vector<Block> copies;
    // Every way into the merge block the copies keep: (copy, original block).
    std::vector<std::pair<size_t, size_t>> leaving;
    for (size_t k = 0; k < count; ++k) {
        const bool last = k + 1 == count;
        const uint32_t nextHeader = last ? merge : maps[k + 1][header.label];
        std::vector<Block> entry;
        std::vector<size_t> original;
        for (size_t b : members) {
            Block copy;
            copy.label = maps[k][blocks_[b].label];
            for (const SpirvInstruction& source : blocks_[b].insts) {
                if (b == h && (source.opcode == spv::OpPhi || source.opcode == spv::OpLoopMerge))
                    continue;
                SpirvInstruction inst = source;
                if (inst.result)
                    inst.result = maps[k][inst.result];
                remap(&inst, maps[k]);
                copy.insts.push_back(inst);
            }
            SpirvInstruction& term = copy.insts.back();
            const SpirvInstruction& sourceTerm = blocks_[b].insts.back();
            auto known = exitOfBlock.find(b);
            if (known != exitOfBlock.end() && decisions[k][known->second] >= 0) {
                // The exit decision is known: a plain branch.
                const Exit& exit = exits[known->second];
                const uint32_t stay = sourceTerm.operands[exit.leaveOnTrue ? 2 : 1];
                uint32_t taken;
                if (decisions[k][known->second] == 1)
                    taken = exit.leaveTarget == merge ? merge : maps[k][exit.leaveTarget];
                else
                    taken = stay == header.label ? nextHeader : maps[k][stay];
                term.opcode = spv::OpBranch;
                term.operands = {taken};
                if (copy.insts.size() >= 2 && copy.insts[copy.insts.size() - 2].opcode == spv::OpSelectionMerge)
                    copy.insts.erase(copy.insts.end() - 2);
            } else if (b == latch) {
                for (size_t i = 0; i < term.operands.size(); ++i)
                    if (isIdOperand(term, i) && sourceTerm.operands[i] == header.label)
                        term.operands[i] = nextHeader;
            }
            entry.push_back(copy);
            original.push_back(b);
        }
        std::vector<bool> reached(entry.size(), true);
        if (last) {
            // Drop what the final entry never reaches.
            std::fill(reached.begin(), reached.end(), false);
            std::map<uint32_t, size_t> position;
            for (size_t i = 0; i < entry.size(); ++i)
                position[entry[i].label] = i;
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
        }
        for (size_t i = 0; i < entry.size(); ++i) {
            if (!reached[i])
                continue;
            for (uint32_t target : successors(entry[i].insts.back()))
                if (target == merge) {
                    leaving.push_back({k, original[i]});
                    break;
                }
            copies.push_back(entry[i]);
        }
    }
    std::vector<Block> rebuilt;
    if (leaving.size() <= 1) {
        // One way out: the copies run straight through, and uses of loop
        // values outside (the merge block's phis included) read the last
        // copy's.
        const std::unordered_map<uint32_t, uint32_t>& lastMap = maps[count - 1];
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
    } else {
        // Several ways out, each a break from the copies: they stand in a
        // switch that only has its default, so that each stays a structured
        // break, and the merge block takes every loop value read after the
        // loop through a phi over the ways in.
        const uint32_t wrapper = module_.newId();
        Block entryBlock;
        entryBlock.label = wrapper;
        SpirvInstruction selection;
        selection.opcode = spv::OpSelectionMerge;
        selection.operands = {merge, 0};
        SpirvInstruction branch;
        branch.opcode = spv::OpSwitch;
        branch.operands = {switchSelector(), maps[0][header.label]};
        entryBlock.insts = {selection, branch};
        std::unordered_map<uint32_t, uint32_t> escaped; // loop value -> its phi in the merge block
        std::vector<SpirvInstruction> newPhis;
        auto phiOver = [&](uint32_t type, uint32_t value, uint32_t result) {
            SpirvInstruction phi;
            phi.opcode = spv::OpPhi;
            phi.type = type;
            phi.result = result;
            for (const auto& way : leaving) {
                auto v = maps[way.first].find(value);
                phi.operands.push_back(v == maps[way.first].end() ? value : v->second);
                phi.operands.push_back(maps[way.first][blocks_[way.second].label]);
            }
            return phi;
        };
        for (size_t b = 0; b < blocks_.size(); ++b) {
            if (inside[b]) {
                if (b == h) {
                    rebuilt.push_back(entryBlock);
                    rebuilt.insert(rebuilt.end(), copies.begin(), copies.end());
                }
                continue;
            }
            Block block = blocks_[b];
            const bool isMerge = block.label == merge;
            for (SpirvInstruction& inst : block.insts) {
                if (&inst == &block.insts.back() && b == preheader) {
                    for (size_t i = 0; i < inst.operands.size(); ++i)
                        if (isIdOperand(inst, i) && inst.operands[i] == header.label)
                            inst.operands[i] = wrapper;
                }
                if (isMerge && inst.opcode == spv::OpPhi) {
                    SpirvInstruction phi = inst;
                    phi.operands.clear();
                    for (size_t i = 0; i + 1 < inst.operands.size(); i += 2) {
                        const uint32_t value = inst.operands[i], from = inst.operands[i + 1];
                        if (!inLoop.count(from)) {
                            phi.operands.insert(phi.operands.end(), {value, from});
                            continue;
                        }
                        for (const auto& way : leaving) {
                            if (blocks_[way.second].label != from)
                                continue;
                            auto v = maps[way.first].find(value);
                            phi.operands.push_back(v == maps[way.first].end() ? value : v->second);
                            phi.operands.push_back(maps[way.first][from]);
                        }
                    }
                    inst = phi;
                    continue;
                }
                for (size_t i = 0; i < inst.operands.size(); ++i) {
                    if (!isIdOperand(inst, i) || !inLoop.count(inst.operands[i]))
                        continue;
                    const uint32_t value = inst.operands[i];
                    auto it = escaped.find(value);
                    if (it == escaped.end()) {
                        auto def = defs_.find(value);
                        if (def == defs_.end() || !def->second->type)
                            return fail(line, "internal: a loop value read after the loop has no type");
                        it = escaped.emplace(value, module_.newId()).first;
                        newPhis.push_back(phiOver(def->second->type, value, it->second));
                    }
                    inst.operands[i] = it->second;
                }
            }
            rebuilt.push_back(block);
        }
        // The new phis stand with the merge block's own, before the rest.
        for (Block& block : rebuilt) {
            if (block.label != merge)
                continue;
            size_t at = 0;
            while (at < block.insts.size() && block.insts[at].opcode == spv::OpPhi)
                ++at;
            block.insts.insert(block.insts.begin() + static_cast<long>(at), newPhis.begin(), newPhis.end());
        }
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
    size_t firstFunction = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i].opcode != spv::OpFunction) {
            rebuilt.push_back(all[i]);
            continue;
        }
        if (!firstFunction)
            firstFunction = rebuilt.size();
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
    if (!declarations_.empty() && firstFunction)
        rebuilt.insert(rebuilt.begin() + static_cast<long>(firstFunction), declarations_.begin(), declarations_.end());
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
