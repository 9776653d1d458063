// Names the statement of a program that makes the compiler fault (its
// process ends instead of answering). The program is compiled again in
// pieces, each in a process of its own: a function cut short after one of
// its statements (its open blocks and conditionals closed), the functions
// before it whole and those after it with empty bodies. A fault comes from
// the construct the front end was reading, so a piece that stops before it
// compiles (or is refused) and every longer one faults: a binary search over
// the statements finds the first that faults in a few compiles.
#pragma once

#include "platform/cg/CgTextUtil.h"

#include <functional>
#include <string>
#include <vector>

class CgFaultLocator : private CgTextUtil {
public:
    // Whether compiling a piece of the program faults the compiler; or that
    // there is no telling (no time left, no process to run it in).
    enum ProbeResult { PROBE_CLEAN, PROBE_FAULTS, PROBE_GAVE_UP };
    using Probe = std::function<ProbeResult(const std::string& piece)>;

    explicit CgFaultLocator(const std::string& source);

    // The places the source is cut at, in order: after a statement's ';'
    // (outside parentheses), a block's '{' (so that a head is tried with an
    // empty body) and a block's '}'.
    size_t getCutCount() const { return cuts_.size(); }
    // The program cut after the statement that ends at cut i.
    std::string piece(size_t i) const;

    // The compile error naming the statement the compiler faults on, as the
    // front end writes its own ("(line) : error: ..."); empty when no piece
    // faults or the probe gave up: the fault is then the whole program's.
    // Where that statement calls a function of the program, the statement
    // of the callee (and of its callees, in call order) the fault comes
    // with is named instead.
    std::string locate(const Probe& probe) const;

private:
    struct Cut {
        size_t end = 0;       // after its last character
        size_t statement = 0; // where the statement ending there starts
        int depth = 0;        // blocks open after it
        int conditionals = 0; // preprocessor conditionals open after it
        int block = -1;       // the top-level block it is in, -1 for none
    };
    // A block at the top level: a function's body (its head has
    // parentheses), a struct's or a constant buffer's members.
    struct Block {
        size_t head = 0;  // where the declaration it belongs to starts
        size_t open = 0;
        size_t close = 0; // after its '}'; the source's end when unclosed
        bool function = false;
        int conditionals = 0; // open after it
    };
    // What a piece keeps of the program after its cut: preprocessor lines
    // and blocks (a function's with an empty body); other declarations go,
    // as an earlier piece must not hold what a later statement declares.
    struct Kept {
        size_t start = 0;
        size_t end = 0;
        int block = -1; // the block, -1 for a preprocessor line
    };
    // A function's body cut short after one of its statements (`cut`, one
    // of the cuts inside `block`) in a piece.
    struct BodyCut {
        int block = -1;
        size_t cut = 0;
    };
    void read();
    std::string outline(size_t from) const;
    // Piece i with each of `bodies` (in source order, all before the cut's
    // function) cut short.
    std::string piece(size_t i, const std::vector<BodyCut>& bodies) const;
    // The functions of the program, defined whole before its function, that
    // the statement ending at `cut` calls, in call order.
    std::vector<int> calledFunctions(size_t cut, const std::vector<BodyCut>& bodies) const;
    std::string functionName(const Block& block) const;
    std::string message(size_t cut) const;

    const std::string& source_;
    std::vector<Cut> cuts_;
    std::vector<Block> blocks_;
    std::vector<Kept> kept_;
};
