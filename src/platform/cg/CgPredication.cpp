// Predication: every block of the (loop-free) entry function runs
// unconditionally under a predicate; merges become selects, conditional
// stores become stores of selects and every kill joins one kill condition.
#include "platform/cg/CgPredication.h"

#include "platform/cg/SpirvModule.h"

#include <glslang/SPIRV/spirv.hpp>

#include <algorithm>
#include <map>

namespace {

// A basic block, first indexed by its place in the function and then, in blocks_, by its place in
// reverse post-order. Merge instructions are dropped because the flattened code has no branches
// left for them to describe.
struct Block {
    uint32_t label = 0;
    std::vector<SpirvInstruction> body; // without label, merge and terminator
    SpirvInstruction terminator;
    // Indices of blocks, not label ids, and without duplicates: a branch naming the same target
    // twice makes one edge. buildBlocks renumbers them when it reorders the blocks.
    std::vector<int> successors;
    std::vector<int> predecessors;
};

// Immediate dominators over a graph given in reverse post-order (node 0 is
// the root); the classic iterative intersection algorithm.
std::vector<int> immediateDominators(const std::vector<std::vector<int>>& predecessors)
{
    // Entry b of the result is the immediate dominator of node b; the root is its own, and -1
    // marks a node that no processed path reaches. Both the forward graph and the reversed one go
    // through here, so the post-dominators come from the same code.
    size_t n = predecessors.size();
    std::vector<int> idom(n, -1);
    if (n == 0)
        return idom;
    idom[0] = 0;
    bool changed = true;
    while (changed) {
        changed = false;
        for (size_t b = 1; b < n; ++b) {
            int chosen = -1;
            for (int p : predecessors[b]) {
                // A predecessor without a dominator yet says nothing so far; it is skipped, and a
                // later round takes it in.
                if (idom[p] < 0)
                    continue;
                if (chosen < 0) {
                    chosen = p;
                    continue;
                }
                int x = p;
                int y = chosen;
                // Climbs from both nodes until they meet at the nearest common dominator. In
                // reverse post-order a dominator has a lower number than the nodes it dominates,
                // so the higher of the two is the one to move. In a diamond 0->1, 0->2, 1->3,
                // 2->3, node 3 starts with 1, then meets 2: both climb to 0, which becomes its
                // dominator.
                while (x != y) {
                    while (x > y)
                        x = idom[x];
                    while (y > x)
                        y = idom[y];
                }
                chosen = x;
            }
            if (chosen >= 0 && idom[b] != chosen) {
                idom[b] = chosen;
                changed = true;
            }
        }
    }
    return idom;
}

// Depth-first post-order from `root`, with an explicit stack: an unrolled
// loop leaves thousands of blocks in a chain, too deep to recurse over.
// `cyclic`, when given, is set if a back edge is met.
void postOrder(const std::vector<std::vector<int>>& successors, int root, std::vector<int>* order, bool* cyclic)
{
    std::vector<int> state(successors.size(), 0); // 0 new, 1 on the stack, 2 done
    // Each entry pairs a node with the index of the next successor to try, which is what a
    // recursive version would keep in its frame.
    std::vector<std::pair<int, size_t>> stack = {{root, 0}};
    state[root] = 1;
    while (!stack.empty()) {
        int node = stack.back().first;
        size_t next = stack.back().second;
        if (next < successors[node].size()) {
            // The index moves on before the push below, which may reallocate the stack; after it,
            // the top entry is the successor, not this node.
            ++stack.back().second;
            int s = successors[node][next];
            // A successor still on the stack is an ancestor of this node, so the edge closes a
            // cycle. A finished one (state 2) is just a join and is passed over.
            if (state[s] == 1 && cyclic)
                *cyclic = true;
            if (state[s] == 0) {
                state[s] = 1;
                stack.push_back({s, 0});
            }
            continue;
        }
        state[node] = 2;
        order->push_back(node);
        stack.pop_back();
    }
}

// Rewrites the entry function of one module in place, for a single call of run(). That call
// indexes the ids, makes sure bool, true and false exist, builds the ordered blocks, then walks
// them once, appending to one instruction list. Predicates are result ids, and the folding in the
// logical helpers works by comparing them with trueId_ and falseId_, so both must be set before
// any helper runs.
class Predicator {
public:
    Predicator(SpirvModule* module, std::string* listing) : module_(*module), listing_(*listing) {}
    bool run();

private:
    // Adds one error line to the listing and returns false, so that a caller can report and give
    // up in a single return statement.
    bool fail(const std::string& message)
    {
        listing_ += "error: " + message + "\n";
        return false;
    }
    // Covers the ids of the input and also those made by emit() and constant(); 0 when the id has
    // no known type.
    uint32_t typeOf(uint32_t id) const
    {
        auto it = resultTypes_.find(id);
        return it == resultTypes_.end() ? 0 : it->second;
    }
    // Knows just the instructions of the input module: ids made during the pass are not entered,
    // so null is an ordinary answer for them.
    const SpirvInstruction* definition(uint32_t id) const
    {
        auto it = definitions_.find(id);
        return it == definitions_.end() ? nullptr : it->second;
    }
    uint32_t boolVectorType(uint32_t count);
    uint32_t emit(uint32_t opcode, uint32_t type, std::vector<uint32_t> operands);
    uint32_t logicalAnd(uint32_t a, uint32_t b);
    uint32_t logicalOr(uint32_t a, uint32_t b);
    uint32_t logicalNot(uint32_t a);
    uint32_t select(uint32_t condition, uint32_t type, uint32_t a, uint32_t b);
    uint32_t edgeCondition(int from, int to);
    uint32_t constant(uint32_t type, uint32_t value);
    bool buildBlocks(size_t begin, size_t end);

    // The instruction list must stay untouched until run() swaps in the rebuilt one, because
    // definitions_ points into it. New globals and new code are gathered apart for that reason.
    SpirvModule& module_;
    std::string& listing_;
    std::map<uint32_t, uint32_t> resultTypes_;
    std::map<uint32_t, const SpirvInstruction*> definitions_;
    // Types and constants made by the pass, in order of creation. They are placed after the
    // module's own globals and before its first function, so each is declared before its use.
    std::vector<SpirvInstruction> newGlobals_;
    std::map<uint32_t, uint32_t> boolVectors_;
    uint32_t boolType_ = 0;
    uint32_t executionModel_ = 0;
    uint32_t trueId_ = 0;
    uint32_t falseId_ = 0;
    std::vector<Block> blocks_;
    // Per block of blocks_, the id of the bool that tells whether the original program would have
    // run it; trueId_ means unconditionally.
    std::vector<uint32_t> predicates_;
    // Where emit() appends. run() points it at its code list before the first emit, and pushes the
    // copied instructions to the same list, so helper code lands just ahead of the instruction
    // that needs it.
    std::vector<SpirvInstruction>* out_ = nullptr;
    // Per switch block, one comparison id for each case, in operand order. Reusing them for other
    // edges works because the output is straight-line code: whatever was emitted earlier is
    // available later.
    std::map<int, std::vector<uint32_t>> caseMatches_;
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> constants_;
};

// Returns the id of a constant with a one-word value, making it at the first request. Just
// constants made here are looked up, not those the module already has.
uint32_t Predicator::constant(uint32_t type, uint32_t value)
{
    auto key = std::make_pair(type, value);
    auto it = constants_.find(key);
    if (it != constants_.end())
        return it->second;
    SpirvInstruction inst;
    inst.opcode = spv::OpConstant;
    inst.type = type;
    inst.result = module_.newId();
    inst.operands = {value};
    newGlobals_.push_back(inst);
    resultTypes_[inst.result] = type;
    constants_[key] = inst.result;
    return inst.result;
}

// The table is seeded by run() with the bool vectors the module declares, since SPIR-V does not
// allow the same vector type to be declared twice.
uint32_t Predicator::boolVectorType(uint32_t count)
{
    if (count == 1)
        return boolType_;
    auto it = boolVectors_.find(count);
    if (it != boolVectors_.end())
        return it->second;
    SpirvInstruction inst;
    inst.opcode = spv::OpTypeVector;
    inst.result = module_.newId();
    inst.operands = {boolType_, count};
    newGlobals_.push_back(inst);
    boolVectors_[count] = inst.result;
    return inst.result;
}

// Appends an instruction with a fresh result id to the current output and records its type, so
// that typeOf() works on it. The position is simply the end of the list, so the operands must
// already have been emitted or be globals.
uint32_t Predicator::emit(uint32_t opcode, uint32_t type, std::vector<uint32_t> operands)
{
    SpirvInstruction inst;
    inst.opcode = opcode;
    inst.type = type;
    inst.result = module_.newId();
    inst.operands = std::move(operands);
    resultTypes_[inst.result] = type;
    out_->push_back(inst);
    return inst.result;
}

// Folds the cases that comparing ids can settle, which keeps blocks with a constant predicate free
// of extra code. A condition and its negation are two unrelated ids here and do not fold to false.
uint32_t Predicator::logicalAnd(uint32_t a, uint32_t b)
{
    if (a == falseId_ || b == falseId_)
        return falseId_;
    if (a == trueId_)
        return b;
    if (b == trueId_ || a == b)
        return a;
    return emit(spv::OpLogicalAnd, boolType_, {a, b});
}

uint32_t Predicator::logicalOr(uint32_t a, uint32_t b)
{
    if (a == trueId_ || b == trueId_)
        return trueId_;
    if (a == falseId_)
        return b;
    if (b == falseId_ || a == b)
        return a;
    return emit(spv::OpLogicalOr, boolType_, {a, b});
}

uint32_t Predicator::logicalNot(uint32_t a)
{
    if (a == trueId_)
        return falseId_;
    if (a == falseId_)
        return trueId_;
    return emit(spv::OpLogicalNot, boolType_, {a});
}

// select(condition, a, b) for any type: vectors take a splatted condition
// (SPIR-V 1.0 wants one as wide as the operands), composites go member by
// member.
uint32_t Predicator::select(uint32_t condition, uint32_t type, uint32_t a, uint32_t b)
{
    // With a known condition or two equal values nothing is emitted; callers get back one of the
    // ids they passed in.
    if (condition == trueId_ || a == b)
        return a;
    if (condition == falseId_)
        return b;
    const SpirvInstruction* typeInst = definition(type);
    if (!typeInst)
        return emit(spv::OpSelect, type, {condition, a, b});
    switch (typeInst->opcode) {
    case spv::OpTypeVector: {
        uint32_t count = typeInst->operands[1];
        std::vector<uint32_t> parts(count, condition);
        uint32_t wide = emit(spv::OpCompositeConstruct, boolVectorType(count), parts);
        return emit(spv::OpSelect, type, {wide, a, b});
    }
    case spv::OpTypeMatrix:
    case spv::OpTypeStruct:
    case spv::OpTypeArray: {
        std::vector<uint32_t> memberTypes;
        if (typeInst->opcode == spv::OpTypeStruct) {
            memberTypes = typeInst->operands;
        } else {
            uint32_t count = typeInst->operands[1];
            if (typeInst->opcode == spv::OpTypeArray) {
                // An array type names its length by the id of a constant, while a matrix type
                // holds its column count as a literal, hence the extra lookup.
                const SpirvInstruction* length = definition(typeInst->operands[1]);
                count = length && !length->operands.empty() ? length->operands[0] : 0;
            }
            memberTypes.assign(count, typeInst->operands[0]);
        }
        std::vector<uint32_t> members;
        // Recurses until it reaches vectors or scalars. A matrix of four columns of four floats
        // gives eight extracts, four vector selects, each with its splatted condition, and one
        // construct.
        for (uint32_t i = 0; i < memberTypes.size(); ++i) {
            uint32_t ma = emit(spv::OpCompositeExtract, memberTypes[i], {a, i});
            uint32_t mb = emit(spv::OpCompositeExtract, memberTypes[i], {b, i});
            members.push_back(select(condition, memberTypes[i], ma, mb));
        }
        return emit(spv::OpCompositeConstruct, type, members);
    }
    default:
        return emit(spv::OpSelect, type, {condition, a, b});
    }
}

// The condition under which control passes along the edge from -> to.
uint32_t Predicator::edgeCondition(int from, int to)
{
    const Block& block = blocks_[from];
    uint32_t predicate = predicates_[from];
    const SpirvInstruction& term = block.terminator;
    uint32_t label = blocks_[to].label;
    if (term.opcode == spv::OpBranchConditional) {
        bool toTrue = term.operands[1] == label;
        bool toFalse = term.operands[2] == label;
        // Both arms lead to the same block, so the test does not matter.
        if (toTrue && toFalse)
            return predicate;
        uint32_t condition = term.operands[0];
        return logicalAnd(predicate, toTrue ? condition : logicalNot(condition));
    }
    if (term.opcode == spv::OpSwitch) {
        const SpirvInstruction* selector = definition(term.operands[0]);
        if (selector && selector->opcode == spv::OpConstant) {
            // The switch --merge-return makes: the taken target is known.
            uint32_t value = selector->operands[0];
            // Starts from the default target and lets a matching case replace it. Cases are read
            // as pairs of one literal word and a label, beginning at operand 2.
            uint32_t target = term.operands[1];
            for (size_t i = 2; i + 1 < term.operands.size(); i += 2)
                if (term.operands[i] == value)
                    target = term.operands[i + 1];
            return target == label ? predicate : falseId_;
        }
        // A computed selector: one comparison per case, made once.
        std::vector<uint32_t>& matches = caseMatches_[from];
        if (matches.empty()) {
            uint32_t selectorType = typeOf(term.operands[0]);
            for (size_t i = 2; i + 1 < term.operands.size(); i += 2)
                matches.push_back(emit(spv::OpIEqual, boolType_, {term.operands[0], constant(selectorType, term.operands[i])}));
        }
        // With cases 1->A and 2->A and default B, the edge to A gets m0 || m1 and the edge to B
        // gets !(m0 || m1). A label that is both a case and the default collects both parts. With
        // no cases at all anyCase stays false, and the default edge is simply the predicate.
        uint32_t taken = falseId_;
        uint32_t anyCase = falseId_;
        for (size_t i = 2, k = 0; i + 1 < term.operands.size(); i += 2, ++k) {
            anyCase = logicalOr(anyCase, matches[k]);
            if (term.operands[i + 1] == label)
                taken = logicalOr(taken, matches[k]);
        }
        if (term.operands[1] == label)
            taken = logicalOr(taken, logicalNot(anyCase));
        return logicalAnd(predicate, taken);
    }
    // An unconditional branch: the edge is taken whenever the block runs.
    return predicate;
}

// Splits the instructions from `begin` up to `end` into blocks, links them, and stores the
// reachable ones in blocks_ in an order where a block comes after all its predecessors. Refuses
// loops and calls, which cannot be expressed as straight-line code under predicates.
bool Predicator::buildBlocks(size_t begin, size_t end)
{
    std::vector<SpirvInstruction>& all = module_.instructions();
    std::map<uint32_t, int> byLabel;
    std::vector<Block> raw;
    for (size_t i = begin; i < end; ++i) {
        const SpirvInstruction& inst = all[i];
        switch (inst.opcode) {
        case spv::OpLabel:
            raw.emplace_back();
            raw.back().label = inst.result;
            byLabel[inst.result] = static_cast<int>(raw.size()) - 1;
            break;
        case spv::OpLoopMerge:
            return fail("loop could not be unrolled (the profile needs a trip count known at compile time)");
        case spv::OpSelectionMerge:
            break;
        case spv::OpFunctionCall:
            return fail("function call could not be inlined");
        case spv::OpBranch:
        case spv::OpBranchConditional:
        case spv::OpSwitch:
        case spv::OpReturn:
        case spv::OpReturnValue:
        case spv::OpKill:
        case spv::OpUnreachable:
            if (raw.empty())
                return fail("internal: terminator outside a block");
            raw.back().terminator = inst;
            break;
        default:
            if (raw.empty())
                return fail("internal: instruction outside a block");
            raw.back().body.push_back(inst);
            break;
        }
    }
    // Edges are resolved in a second pass because a branch may name a block that comes later in
    // the function.
    for (Block& block : raw) {
        const SpirvInstruction& term = block.terminator;
        std::vector<uint32_t> targets;
        if (term.opcode == spv::OpBranch)
            targets = {term.operands[0]};
        else if (term.opcode == spv::OpBranchConditional)
            targets = {term.operands[1], term.operands[2]};
        else if (term.opcode == spv::OpSwitch) {
            targets.push_back(term.operands[1]);
            for (size_t i = 2; i + 1 < term.operands.size(); i += 2)
                targets.push_back(term.operands[i + 1]);
        }
        for (uint32_t target : targets) {
            auto it = byLabel.find(target);
            if (it == byLabel.end())
                return fail("internal: branch to an unknown block");
            if (std::find(block.successors.begin(), block.successors.end(), it->second) == block.successors.end())
                block.successors.push_back(it->second);
        }
    }
    // Reverse post-order from the entry block; a back edge means a loop.
    std::vector<int> order;
    std::vector<std::vector<int>> successors(raw.size());
    for (size_t b = 0; b < raw.size(); ++b)
        successors[b] = raw[b].successors;
    bool cyclic = false;
    postOrder(successors, 0, &order, &cyclic);
    // Catches a cycle that carries no loop merge instruction; without this check the reverse
    // post-order would not place every predecessor first.
    if (cyclic)
        return fail("loop could not be unrolled (the profile needs a trip count known at compile time)");
    std::reverse(order.begin(), order.end());
    // Maps old indices to new ones. Blocks the entry cannot reach keep -1 and are left out, while
    // a successor of a reached block is itself reached, so the renumbering below finds a valid
    // position.
    std::vector<int> position(raw.size(), -1);
    for (size_t i = 0; i < order.size(); ++i)
        position[order[i]] = static_cast<int>(i);
    blocks_.clear();
    for (int b : order) {
        Block block = raw[b];
        for (int& s : block.successors)
            s = position[s];
        blocks_.push_back(block);
    }
    // Predecessors are filled in last, from the renumbered successors, so they refer to blocks_
    // and exclude unreachable blocks.
    for (size_t b = 0; b < blocks_.size(); ++b)
        for (int s : blocks_[b].successors)
            blocks_[s].predecessors.push_back(static_cast<int>(b));
    return true;
}

bool Predicator::run()
{
    std::vector<SpirvInstruction>& all = module_.instructions();
    uint32_t entryId = 0;
    for (const SpirvInstruction& inst : all) {
        if (inst.opcode == spv::OpEntryPoint) {
            executionModel_ = inst.operands[0];
            entryId = inst.operands[1];
        }
        if (inst.result) {
            definitions_[inst.result] = &inst;
            if (inst.type)
                resultTypes_[inst.result] = inst.type;
        }
        if (inst.opcode == spv::OpTypeBool)
            boolType_ = inst.result;
    }
    // Index of the first function of any kind, not just the entry: new globals must go in front of
    // it, as SPIR-V wants types and constants before all functions.
    size_t firstFunction = all.size();
    size_t functionBegin = 0;
    size_t functionEnd = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i].opcode != spv::OpFunction)
            continue;
        firstFunction = std::min(firstFunction, i);
        size_t end = i;
        while (end < all.size() && all[end].opcode != spv::OpFunctionEnd)
            ++end;
        if (all[i].result == entryId) {
            functionBegin = i;
            functionEnd = end;
        }
        i = end;
    }
    // Zero can stand for "not found" because a function's end comes after its OpFunction and so
    // cannot be at index 0.
    if (functionEnd == 0)
        return fail("internal: no entry function");

    // Made before the true and false constants, which name it as their type, so that it also
    // precedes them in newGlobals_.
    if (!boolType_) {
        SpirvInstruction inst;
        inst.opcode = spv::OpTypeBool;
        inst.result = module_.newId();
        newGlobals_.push_back(inst);
        boolType_ = inst.result;
    }
    // Reuses what the module already declares; the constants still missing are created just below.
    for (const SpirvInstruction& inst : all) {
        if (inst.opcode == spv::OpConstantTrue && inst.type == boolType_)
            trueId_ = inst.result;
        if (inst.opcode == spv::OpConstantFalse && inst.type == boolType_)
            falseId_ = inst.result;
        if (inst.opcode == spv::OpTypeVector && inst.operands[0] == boolType_)
            boolVectors_[inst.operands[1]] = inst.result;
    }
    for (uint32_t* id : {&trueId_, &falseId_}) {
        if (*id)
            continue;
        SpirvInstruction inst;
        inst.opcode = id == &trueId_ ? spv::OpConstantTrue : spv::OpConstantFalse;
        inst.type = boolType_;
        inst.result = module_.newId();
        newGlobals_.push_back(inst);
        *id = inst.result;
    }

    // Header: OpFunction and its parameters, up to the first label.
    size_t bodyBegin = functionBegin;
    while (bodyBegin < functionEnd && all[bodyBegin].opcode != spv::OpLabel)
        ++bodyBegin;
    if (!buildBlocks(bodyBegin, functionEnd))
        return false;
    // Blocks that cannot be reached are already gone, so a discard in dead code does not trip this
    // check.
    for (const Block& block : blocks_)
        if (block.terminator.opcode == spv::OpKill && executionModel_ != spv::ExecutionModelFragment)
            return fail("discard is not supported by a vertex profile");

    std::vector<SpirvInstruction> variables;
    std::vector<SpirvInstruction> code;
    out_ = &code;
    // The entry block keeps this value; the others are overwritten in the main walk.
    predicates_.assign(blocks_.size(), trueId_);
    uint32_t killCondition = falseId_;

    std::vector<std::vector<int>> forward(blocks_.size());
    for (size_t b = 0; b < blocks_.size(); ++b)
        forward[b] = blocks_[b].predecessors;
    std::vector<int> idom = immediateDominators(forward);
    // Post-dominators on the reversed graph with one virtual exit that every
    // returning, killing or unreachable block leads to.
    size_t n = blocks_.size();
    std::vector<int> reverseOrder; // virtual exit first, then blocks
    std::vector<int> reversePosition(n + 1, -1);
    {
        std::vector<std::vector<int>> reverseSuccessors(n + 1);
        for (size_t b = 0; b < n; ++b) {
            for (int p : blocks_[b].predecessors)
                reverseSuccessors[b].push_back(p);
            // Several ways out need one common root for the dominator search. Hanging the blocks
            // without successors under node n gives the reversed graph that root.
            if (blocks_[b].successors.empty())
                reverseSuccessors[n].push_back(static_cast<int>(b));
        }
        std::vector<int> post;
        postOrder(reverseSuccessors, static_cast<int>(n), &post, nullptr);
        reverseOrder.assign(post.rbegin(), post.rend());
        for (size_t i = 0; i < reverseOrder.size(); ++i)
            reversePosition[reverseOrder[i]] = static_cast<int>(i);
        std::vector<std::vector<int>> reversePredecessors(reverseOrder.size());
        // The same graph seen from the other side: in reverse, a block's predecessors are its
        // successors, and a block that ends the program has the virtual exit, at position 0.
        for (size_t b = 0; b < n; ++b) {
            if (reversePosition[b] < 0)
                continue;
            for (int s : blocks_[b].successors)
                if (reversePosition[s] >= 0)
                    reversePredecessors[reversePosition[b]].push_back(reversePosition[s]);
            if (blocks_[b].successors.empty())
                reversePredecessors[reversePosition[b]].push_back(0);
        }
        std::vector<int> ipdom = immediateDominators(reversePredecessors);
        // Back to block numbering; -1 for the virtual exit or none.
        std::vector<int> postDominator(n, -1);
        for (size_t b = 0; b < n; ++b) {
            int rp = reversePosition[b];
            if (rp < 0 || ipdom[rp] <= 0)
                continue;
            postDominator[b] = reverseOrder[ipdom[rp]];
        }
        // Whether each path from b to the end passes through a. Follows the chain of immediate
        // post-dominators upwards from b, which counts as post-dominating itself; the chain ends
        // at -1.
        auto postDominates = [&](int a, int b) {
            for (int x = b; x >= 0; x = postDominator[x])
                if (x == a)
                    return true;
            return false;
        };

        // The order of blocks_ guarantees that the predicates of the predecessors and of the
        // dominator are final when a block is reached.
        for (size_t b = 0; b < n; ++b) {
            Block& block = blocks_[b];
            if (b > 0) {
                int dominator = idom[b];
                // If control cannot reach b without passing its dominator, nor leave the dominator
                // without reaching b, the two run under the same condition. After if (c) A else B,
                // the join takes the header's predicate instead of c || !c, which logicalOr would
                // not fold. After if (c) discard, the rest does not post-dominate the header, so
                // it falls to the other branch and gets !c.
                if (dominator >= 0 && postDominates(static_cast<int>(b), dominator)) {
                    predicates_[b] = predicates_[dominator];
                } else {
                    uint32_t predicate = falseId_;
                    for (int p : block.predecessors)
                        predicate = logicalOr(predicate, edgeCondition(p, static_cast<int>(b)));
                    predicates_[b] = predicate;
                }
            }
            uint32_t predicate = predicates_[b];
            for (SpirvInstruction& inst : block.body) {
                if (inst.opcode == spv::OpVariable) {
                    // Set aside because SPIR-V wants a function's variables at the top of its
                    // first block, ahead of the code emitted here.
                    variables.push_back(inst);
                } else if (inst.opcode == spv::OpPhi) {
                    uint32_t value = 0;
                    std::vector<std::pair<uint32_t, uint32_t>> incoming;
                    for (size_t i = 0; i + 1 < inst.operands.size(); i += 2)
                        incoming.push_back({inst.operands[i], inst.operands[i + 1]});
                    // Goes from last to first: the last usable value is the base, and each earlier
                    // one is wrapped around it in a select on its own edge. For (a from A, b from
                    // B) that gives select(edge from A, a, b). The base needs no test, since one
                    // edge at most is taken and it is the one left when the others are not.
                    for (size_t k = incoming.size(); k-- > 0;) {
                        int from = -1;
                        for (int p : block.predecessors)
                            if (blocks_[p].label == incoming[k].second)
                                from = p;
                        // The value comes from a block that was dropped as unreachable, so it
                        // cannot be chosen.
                        if (from < 0)
                            continue;
                        if (value == 0) {
                            value = incoming[k].first;
                            continue;
                        }
                        value = select(edgeCondition(from, static_cast<int>(b)), inst.type, incoming[k].first, value);
                    }
                    // The copy keeps the result id of the phi, so later instructions that use it
                    // need no change.
                    SpirvInstruction copy;
                    copy.opcode = spv::OpCopyObject;
                    copy.type = inst.type;
                    copy.result = inst.result;
                    copy.operands = {value ? value : incoming.front().first};
                    code.push_back(copy);
                } else if (inst.opcode == spv::OpStore && predicate != trueId_) {
                    uint32_t pointer = inst.operands[0];
                    const SpirvInstruction* pointerType = definition(typeOf(pointer));
                    if (!pointerType || pointerType->opcode != spv::OpTypePointer)
                        return fail("internal: store through an unknown pointer");
                    uint32_t valueType = pointerType->operands[1];
                    // The store itself now happens unconditionally, so when the predicate is false
                    // it has to write back what the variable held. Stores under a true predicate
                    // skip this and are copied as they are.
                    uint32_t old = emit(spv::OpLoad, valueType, {pointer});
                    uint32_t chosen = select(predicate, valueType, inst.operands[1], old);
                    // Copied from the original so that any memory operands after the value are
                    // kept.
                    SpirvInstruction store = inst;
                    store.operands[1] = chosen;
                    code.push_back(store);
                } else if (predicate != trueId_
                    && (inst.opcode == spv::OpImageWrite || inst.opcode == spv::OpEmitVertex
                        || (inst.opcode >= spv::OpAtomicLoad && inst.opcode <= spv::OpAtomicXor))) {
                    // These effects cannot be undone by choosing a value afterwards, as a store
                    // can, so they are accepted just where the predicate is the constant true.
                    return fail("side effect under a condition is not supported by the profile");
                } else {
                    // Copied whatever the predicate, so both arms of a branch are computed and the
                    // selects pick between their results.
                    code.push_back(inst);
                }
            }
            // The kill is only recorded; the code after it still runs, and the discard takes place
            // once at the end of the function.
            if (block.terminator.opcode == spv::OpKill)
                killCondition = logicalOr(killCondition, predicate);
        }
    }

    // The flattened function: one block, ending in a single kill branch
    // when the program discards.
    std::vector<SpirvInstruction> function(all.begin() + functionBegin, all.begin() + bodyBegin);
    SpirvInstruction label;
    label.opcode = spv::OpLabel;
    // Keeps the label of the original entry block; the other labels disappear together with the
    // branches and phis that named them.
    label.result = blocks_[0].label;
    function.push_back(label);
    function.insert(function.end(), variables.begin(), variables.end());
    function.insert(function.end(), code.begin(), code.end());
    SpirvInstruction returnInst;
    returnInst.opcode = spv::OpReturn;
    // The program discards on every run, so the block ends in the kill itself and gets no return,
    // as a block has a single terminator.
    if (killCondition == trueId_) {
        SpirvInstruction kill;
        kill.opcode = spv::OpKill;
        function.push_back(kill);
    } else if (killCondition != falseId_) {
        uint32_t killLabel = module_.newId();
        uint32_t returnLabel = module_.newId();
        // Structured SPIR-V asks for the merge instruction directly before the conditional branch.
        // It names the return block as the place where control would join, and the kill block
        // leaves the function.
        SpirvInstruction merge;
        merge.opcode = spv::OpSelectionMerge;
        merge.operands = {returnLabel, 0};
        function.push_back(merge);
        SpirvInstruction branch;
        branch.opcode = spv::OpBranchConditional;
        branch.operands = {killCondition, killLabel, returnLabel};
        function.push_back(branch);
        SpirvInstruction killBlock;
        killBlock.opcode = spv::OpLabel;
        killBlock.result = killLabel;
        function.push_back(killBlock);
        SpirvInstruction kill;
        kill.opcode = spv::OpKill;
        function.push_back(kill);
        SpirvInstruction returnBlock;
        returnBlock.opcode = spv::OpLabel;
        returnBlock.result = returnLabel;
        function.push_back(returnBlock);
        function.push_back(returnInst);
    } else {
        function.push_back(returnInst);
    }
    SpirvInstruction functionEndInst = all[functionEnd];
    function.push_back(functionEndInst);

    // Built as a new list rather than edited in place, in the order: original globals, new
    // globals, then the functions, with the entry replaced.
    std::vector<SpirvInstruction> rebuilt;
    rebuilt.reserve(all.size() + newGlobals_.size() + code.size());
    rebuilt.insert(rebuilt.end(), all.begin(), all.begin() + firstFunction);
    rebuilt.insert(rebuilt.end(), newGlobals_.begin(), newGlobals_.end());
    for (size_t i = firstFunction; i < all.size(); ++i) {
        if (i == functionBegin) {
            rebuilt.insert(rebuilt.end(), function.begin(), function.end());
            // Moves to the old OpFunctionEnd, which the loop's increment then steps over; the new
            // body already carries its own copy.
            i = functionEnd;
            continue;
        }
        rebuilt.push_back(all[i]);
    }
    // Has to come last: the pointers in definitions_ refer to the old list, which is freed when
    // this function returns.
    all.swap(rebuilt);
    return true;
}

} // namespace

// The caller's words are replaced only after the whole pass has succeeded. On failure they stay as
// they were, and the reason is in the listing, written here for a parse error and by the
// Predicator otherwise.
bool CgPredication::run(std::vector<unsigned int>* spirv, std::string* listing)
{
    SpirvModule module;
    std::string error;
    if (!module.parse(*spirv, &error)) {
        *listing += "error: internal: " + error + "\n";
        return false;
    }
    Predicator predicator(&module, listing);
    if (!predicator.run())
        return false;
    *spirv = module.serialize();
    return true;
}
