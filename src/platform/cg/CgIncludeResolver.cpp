// Include resolution for Cg files on disk.
#include "platform/cg/CgIncludeResolver.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

bool readFile(const std::string& path, std::string* text)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    std::stringstream content;
    content << file.rdbuf();
    // The file's state is asked, not the string stream's: inserting an empty buffer sets the
    // failbit of `content`, yet an empty file counts as read and gives an empty text.
    if (file.bad())
        return false;
    *text = content.str();
    return true;
}

// The slash stays on so that a name can be appended directly: "shaders/main.cg" gives "shaders/".
// A path without a slash gives "", which leaves names relative to the working directory.
std::string folderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The name of a line `#include "name"` (blanks allowed around '#'), empty
// when the line is no such directive.
std::string includedName(const std::string& line)
{
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line[at] != '#')
        return std::string();
    at = line.find_first_not_of(" \t", at + 1);
    if (at == std::string::npos || line.compare(at, 7, "include") != 0)
        return std::string();
    at = line.find_first_not_of(" \t", at + 7);
    // `#include <x>` and `#includes "x"` both drop out here and stay ordinary text, since the
    // quote must be the next thing after the seven letters.
    if (at == std::string::npos || line[at] != '"')
        return std::string();
    const size_t close = line.find('"', at + 1);
    if (close == std::string::npos || close == at + 1)
        return std::string();
    return line.substr(at + 1, close - at - 1);
}

bool saysPragmaOnce(const std::string& line)
{
    // Splitting at white space also drops the line's own "\n" or "\r\n"; further words after
    // "once" are ignored.
    std::istringstream words(line);
    std::string hash, pragma, once;
    words >> hash;
    if (hash == "#")
        words >> pragma;
    else if (hash == "#pragma")
        pragma = "pragma";
    else
        return false;
    words >> once;
    return pragma == "pragma" && once == "once";
}

} // namespace

// What the previous call left is dropped first, because placeMessages works from the origins_ and
// topFile_ of the last resolve. After a failure `text` may hold the part expanded so far.
bool CgIncludeResolver::resolve(const std::string& path, std::string* text, std::string* error)
{
    origins_.clear();
    stack_.clear();
    onceFiles_.clear();
    includedAny_ = false;
    topFile_ = path;
    text->clear();
    return expand(path, path, 0, text, error);
}

// Appends the file to `out`, calling itself at an include. A line added to `out` goes with one
// entry in origins_, in the same order; originOf indexes by that, so a new branch in the loop must
// add both or neither.
bool CgIncludeResolver::expand(
    const std::string& path, const std::string& shownName, int depth, std::string* out, std::string* error)
{
    std::string text;
    if (!readFile(path, &text)) {
        *error = "cannot open " + path;
        return false;
    }
    // The chain of files now being expanded. The failure returns below leave it unpopped: they end
    // the whole resolve, and the next one clears it.
    stack_.push_back(path);
    // Comments are followed so that a directive inside one stays text; a
    // block comment that spans an include line is never cut.
    bool inBlockComment = false;
    int lineNumber = 0;
    for (size_t begin = 0; begin < text.size();) {
        size_t end = text.find('\n', begin);
        const bool lastLine = end == std::string::npos;
        // `end` lies past the newline, so `line` carries its own ending, and a text that ends in a
        // newline yields no extra empty line.
        end = lastLine ? text.size() : end + 1;
        const std::string line = text.substr(begin, end - begin);
        begin = end;
        ++lineNumber;
        // Saved before the scan moves the state on: a directive counts by what holds at the start
        // of its line, not at its end.
        const bool startsInComment = inBlockComment;
        for (size_t i = 0; i < line.size(); ++i) {
            if (inBlockComment) {
                if (line.compare(i, 2, "*/") == 0) {
                    inBlockComment = false;
                    ++i;
                }
            } else if (line.compare(i, 2, "//") == 0) {
                break;
            } else if (line.compare(i, 2, "/*") == 0) {
                inBlockComment = true;
                ++i;
            }
        }
        const std::string name = startsInComment ? std::string() : includedName(line);
        if (!startsInComment && saysPragmaOnce(line)) {
            // Kept here; the front end would only warn that it has none.
            onceFiles_.push_back(path);
            *out += '\n';
            origins_.push_back({shownName, lineNumber});
            continue;
        }
        std::string found;
        std::string content;
        if (!name.empty()) {
            // "lib/lights.cg" named in "shaders/main.cg" becomes "shaders/lib/lights.cg".
            // Conditions are not evaluated here, so an include under a false #if is expanded too
            // and left to the preprocessor to drop.
            found = name[0] == '/' ? name : folderOf(path) + name;
            std::ifstream probe(found, std::ios::binary);
            if (!probe)
                found.clear();
        }
        if (found.empty()) {
            *out += line;
            if (lastLine && !line.empty())
                *out += '\n';
            origins_.push_back({shownName, lineNumber});
            continue;
        }
        // The top file has depth 0, so 32 levels of includes fit below it. The limit also ends a
        // cycle that the comparison below misses because its paths grow with each round ("./a.cg",
        // "././a.cg").
        if (depth + 1 > kMaxDepth) {
            *error = shownName + "(" + std::to_string(lineNumber) + ") : error: includes nest deeper than "
                + std::to_string(kMaxDepth) + " files";
            return false;
        }
        // Paths are compared as spelled; two spellings of one file count as two files.
        const bool again = std::find(stack_.begin(), stack_.end(), found) != stack_.end()
            || std::find(onceFiles_.begin(), onceFiles_.end(), found) != onceFiles_.end();
        includedAny_ = true;
        if (!again && !expand(found, found, depth + 1, out, error))
            return false;
        // The directive's own line stays, blank, so that the text after it
        // keeps a line of its own.
        *out += '\n';
        origins_.push_back({shownName, lineNumber});
    }
    stack_.pop_back();
    return true;
}

const CgIncludeResolver::Origin* CgIncludeResolver::originOf(long line) const
{
    // The number comes from message text and may be 0, negative or too large. The pointer returned
    // is good until the next resolve changes origins_.
    if (line < 1 || static_cast<size_t>(line) > origins_.size())
        return nullptr;
    return &origins_[static_cast<size_t>(line) - 1];
}

std::string CgIncludeResolver::placeMessages(const std::string& listing) const
{
    std::string out;
    for (size_t begin = 0; begin < listing.size();) {
        size_t end = listing.find('\n', begin);
        end = end == std::string::npos ? listing.size() : end + 1;
        std::string line = listing.substr(begin, end - begin);
        begin = end;
        // "(N)" at the start: the layer's own messages and the parser's
        // summary line.
        size_t open = line.find_first_not_of(" \t");
        if (open != std::string::npos && line[open] == '(') {
            const size_t close = line.find(')', open);
            char* stop = nullptr;
            const long number = std::strtol(line.c_str() + open + 1, &stop, 10);
            // The number must reach right up to the ')', so "(12,5)" or "(see below)" stays as it
            // is. "()" reads as 0, which has no origin.
            const Origin* origin = close != std::string::npos && stop == line.c_str() + close ? originOf(number) : nullptr;
            if (origin)
                line = line.substr(0, open) + origin->file + "(" + std::to_string(origin->line) + ")"
                    + line.substr(close + 1);
        } else if ((line.compare(0, 7, "error: ") == 0 || line.compare(0, 9, "warning: ") == 0)
            && !topFile_.empty()) {
            // A message of the whole program: the file compiled.
            line = topFile_ + ": " + line;
        } else {
            // "ERROR: :N:" and "WARNING: 0:N:", the front end's own.
            for (const char* prefix : {"ERROR: ", "WARNING: "}) {
                if (line.compare(0, std::char_traits<char>::length(prefix), prefix) != 0)
                    continue;
                size_t at = std::char_traits<char>::length(prefix);
                const size_t colon = line.find(':', at);
                // Between prefix and colon just digits and blanks may stand, possibly none:
                // "ERROR: :12:" and "WARNING: 0:12:" pass, while a message in words is left alone.
                if (colon == std::string::npos || line.find_first_not_of("0123456789 ", at) != colon)
                    break;
                char* stop = nullptr;
                const long number = std::strtol(line.c_str() + colon + 1, &stop, 10);
                // At least one digit and a closing ':' are required. The text is then kept from
                // `stop` on, so "WARNING: 0:12: x" becomes "WARNING: lights.cg:3: x" and the "0:"
                // is gone.
                const Origin* origin = *stop == ':' && stop != line.c_str() + colon + 1 ? originOf(number) : nullptr;
                if (origin)
                    line = line.substr(0, at) + origin->file + ":" + std::to_string(origin->line)
                        + line.substr(static_cast<size_t>(stop - line.c_str()));
                break;
            }
        }
        out += line;
    }
    return out;
}
