// The cuts of a source, its pieces, and the search for the statement a
// fault comes from.
#include "platform/cg/CgFaultLocator.h"

namespace {

// A statement as the message quotes it: its blanks and line breaks made
// single spaces, and cut short when it runs long.
std::string quoted(const std::string& text)
{
    const size_t longest = 160;
    std::string out;
    for (char c : text) {
        const bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
        if (blank) {
            if (!out.empty() && out.back() != ' ')
                out += ' ';
        } else {
            out += c;
        }
        if (out.size() > longest)
            return out.substr(0, longest) + "...";
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

// The end of the line starting at `at` (its '\n' or the text's end), over
// backslash continuations: a preprocessor line or a line comment.
size_t continuedLineEnd(const std::string& text, size_t at)
{
    for (;;) {
        const size_t end = text.find('\n', at);
        if (end == std::string::npos)
            return text.size();
        size_t last = end;
        while (last > at && text[last - 1] == '\r')
            --last;
        if (last == at || text[last - 1] != '\\')
            return end;
        at = end + 1;
    }
}

} // namespace

CgFaultLocator::CgFaultLocator(const std::string& source) : source_(source) { read(); }

void CgFaultLocator::read()
{
    const std::string& s = source_;
    int depth = 0;
    int brackets = 0;
    int conditionals = 0;
    int block = -1;
    int declarator = -1; // the kept struct whose declaration has not ended yet
    size_t statement = std::string::npos; // where the statement being read starts
    bool lineStart = true;
    auto cut = [&](size_t end) {
        Cut c;
        c.end = end;
        c.statement = statement == std::string::npos ? end - 1 : statement;
        c.depth = depth;
        c.conditionals = conditionals;
        c.block = block;
        cuts_.push_back(c);
        statement = std::string::npos;
    };
    for (size_t i = 0; i < s.size();) {
        const char c = s[i];
        const char next = i + 1 < s.size() ? s[i + 1] : '\0';
        if (c == '\n') {
            lineStart = true;
            ++i;
            continue;
        }
        if (isSpaceChar(c)) {
            ++i;
            continue;
        }
        if (c == '/' && next == '/') {
            i = continuedLineEnd(s, i);
            continue;
        }
        if (c == '/' && next == '*') {
            const size_t end = s.find("*/", i + 2);
            i = end == std::string::npos ? s.size() : end + 2;
            continue;
        }
        if (c == '#' && lineStart) {
            const size_t end = continuedLineEnd(s, i);
            const size_t word = skipBlanks(s, i + 1, end);
            const std::string name = s.substr(word, wordEnd(s, word) - word);
            if (name == "if" || name == "ifdef" || name == "ifndef")
                ++conditionals;
            else if (name == "endif" && conditionals > 0)
                --conditionals;
            if (depth == 0)
                kept_.push_back(Kept{i, end, -1});
            i = end;
            continue;
        }
        lineStart = false;
        if (statement == std::string::npos)
            statement = i;
        if (c == '"') {
            for (++i; i < s.size() && s[i] != '"' && s[i] != '\n'; ++i) {
                if (s[i] == '\\')
                    ++i;
            }
            ++i;
            continue;
        }
        if (c == '(' || c == '[') {
            ++brackets;
        } else if (c == ')' || c == ']') {
            brackets = brackets > 0 ? brackets - 1 : 0;
        } else if (c == '{') {
            declarator = -1;
            if (depth == 0) {
                Block b;
                b.head = statement;
                b.open = i;
                b.close = s.size();
                b.function = s.find('(', statement) < i; // the head: since the statement began
                blocks_.push_back(b);
                block = static_cast<int>(blocks_.size()) - 1;
            }
            ++depth;
            brackets = 0;
            cut(i + 1);
        } else if (c == '}') {
            depth = depth > 0 ? depth - 1 : 0;
            brackets = 0;
            if (depth == 0 && block >= 0) {
                blocks_[block].close = i + 1;
                blocks_[block].conditionals = conditionals;
                kept_.push_back(Kept{blocks_[block].head, i + 1, block});
                declarator = blocks_[block].function ? -1 : static_cast<int>(kept_.size()) - 1;
            }
            cut(i + 1);
            if (depth == 0)
                block = -1;
        } else if (c == ';' && brackets == 0) {
            if (depth == 0 && declarator >= 0) {
                // The names a struct's declaration ends with, and its ';'.
                kept_[declarator].end = i + 1;
            }
            declarator = -1;
            cut(i + 1);
        }
        ++i;
    }
    if (block >= 0)
        blocks_[block].conditionals = conditionals;
}

std::string CgFaultLocator::outline(size_t from) const
{
    std::string out;
    for (const Kept& k : kept_) {
        if (k.start < from)
            continue;
        const Block* b = k.block >= 0 ? &blocks_[k.block] : nullptr;
        if (b && b->function)
            out.append(source_, k.start, b->open + 1 - k.start).append("}");
        else
            out.append(source_, k.start, k.end - k.start);
        out += "\n";
    }
    return out;
}

std::string CgFaultLocator::piece(size_t i) const
{
    const Cut& c = cuts_[i];
    std::string text = source_.substr(0, c.end);
    text += "\n" + std::string(static_cast<size_t>(c.depth), '}');
    // Conditionals opened in what is left out are closed; the rest of the
    // program closes those opened before its block.
    const Block* block = c.block >= 0 && c.depth > 0 ? &blocks_[c.block] : nullptr;
    const int opened = block ? c.conditionals - block->conditionals : 0;
    for (int k = 0; k < opened; ++k)
        text += "\n#endif";
    text += "\n";
    text += outline(block ? block->close : c.end);
    return text;
}

std::string CgFaultLocator::locate(const Probe& probe) const
{
    // The whole source faults: the first cut whose piece faults as well.
    size_t low = 0;
    size_t high = cuts_.size();
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        const ProbeResult result = probe(piece(middle));
        if (result == PROBE_GAVE_UP)
            return std::string();
        if (result == PROBE_FAULTS)
            high = middle;
        else
            low = middle + 1;
    }
    if (low == cuts_.size())
        return std::string();
    const Cut& found = cuts_[low];
    return compileError(source_, found.statement,
               "the compiler faults on this statement: " +
                   quoted(source_.substr(found.statement, found.end - found.statement))) +
           "\n";
}
