// The blocks of a preprocessed Cg program and the names declared in them, so
// that the source guards judge a use of a name by the declaration it means
// (a parameter or local that shadows a uniform, a name that is a matrix in
// one function and a vector in another) rather than by any declaration of it.
#pragma once

#include "platform/cg/CgTextUtil.h"

#include <map>
#include <string>
#include <vector>

class CgSourceGuardScopes : private CgTextUtil {
public:
    struct Declaration {
        size_t type = 0;     // where the type starts
        size_t typeEnd = 0;  // after it (a template's arguments included)
        size_t name = 0;     // where the declared name starts
        int block = -1;      // the block it is declared in, -1 for the globals
        bool uniform = false; // said "uniform" (inside a body too, where the
                              // front end declares a global all the same)
        bool inParentheses = false; // a parameter (or a loop's counter)
    };

    explicit CgSourceGuardScopes(const std::string& text);

    // The declaration a use of `name` at `at` means: the one of the
    // innermost block around `at` (a function's parameters count as its
    // body's), the last one before `at` there; null when none is visible.
    const Declaration* resolve(const std::string& name, size_t at) const;
    // Whether the declaration is a parameter or a local of a function (a
    // struct's or a constant buffer's members are neither).
    bool isLocal(const Declaration& declaration) const;
    // Whether the declaration stands in a function: a parameter or in a
    // body, "uniform" or not.
    bool isInFunction(const Declaration& declaration) const;
    // Whether a use at `at` is in the block of the declaration (a global's
    // block is the whole text).
    bool isInScopeAt(const Declaration& declaration, size_t at) const { return contains(declaration.block, at); }
    // The type's text of a declaration.
    std::string typeOf(const Declaration& declaration) const;
    // Every declaration found, in no particular order.
    template <typename Visit>
    void forEach(Visit visit) const
    {
        for (const auto& entry : declared_)
            visit(entry.first, entry.second);
    }
    // Every declaration of `name`.
    template <typename Visit>
    void forEachOf(const std::string& name, Visit visit) const
    {
        const auto range = declared_.equal_range(name);
        for (auto it = range.first; it != range.second; ++it)
            visit(it->second);
    }

private:
    struct Block {
        size_t head = 0;  // where its head starts ("float f(float a)", "for (...)")
        size_t open = 0;
        size_t close = 0;
        int depth = 0;
        bool members = false; // a struct's or a constant buffer's body
    };
    void read();
    bool contains(int block, size_t at) const;

    const std::string& text_;
    std::vector<Block> blocks_;
    std::multimap<std::string, Declaration> declared_;
};
