// `#include "name"` for Cg files read from disk (the cgc tool): each name is
// found relative to the folder of the file that includes it, as a C
// compiler does, and the listing's lines are named by file and line again.
#pragma once

#include <string>
#include <vector>

class CgIncludeResolver {
public:
    // Reads `path` and puts every file it includes with `#include "name"`
    // (outside comments) in place of the directive, recursively. A name
    // that names no readable file is left as written, so that the
    // preprocessor refuses it only where its condition holds. A file
    // already being included (a guarded cycle) or one that said
    // "#pragma once" and was read before is not read again. False with a
    // message in `error` when `path` cannot be read or includes nest
    // deeper than kMaxDepth.
    bool resolve(const std::string& path, std::string* text, std::string* error);

    // Whether the last resolve put any file in.
    bool includedAny() const { return includedAny_; }

    // `listing` with each line number of the resolved text ("(12) : error",
    // "ERROR: :12:") given as the file and line it came from
    // ("lights.cg(3) : error", "ERROR: lights.cg:3:"); a message without a
    // line ("error: ...") is given the file resolved.
    std::string placeMessages(const std::string& listing) const;

    static const int kMaxDepth = 32;

private:
    struct Origin {
        std::string file;
        int line;
    };
    bool expand(const std::string& path, const std::string& shownName, int depth, std::string* out,
        std::string* error);
    // The origin of line `line` (from 1) of the resolved text, or null.
    const Origin* originOf(long line) const;

    std::vector<Origin> origins_; // one per line of the resolved text
    std::string topFile_;         // the path resolved, as given
    std::vector<std::string> stack_;
    std::vector<std::string> onceFiles_;
    bool includedAny_ = false;
};
