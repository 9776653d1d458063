// The cuts of a source, its pieces, and the search for the statement a
// fault comes from.
#include "platform/cg/CgFaultLocator.h"

#include <algorithm>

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
    return piece(i, {});
}

std::string CgFaultLocator::piece(size_t i, const std::vector<BodyCut>& bodies) const
{
    const Cut& c = cuts_[i];
    // The text up to the cut, with each body listed cut short in its turn.
    std::string text;
    size_t from = 0;
    for (const BodyCut& body : bodies) {
        const Block& b = blocks_[static_cast<size_t>(body.block)];
        const Cut& inner = cuts_[body.cut];
        text.append(source_, from, b.head - from);
        text.append(source_, b.head, inner.end - b.head);
        text += "\n" + std::string(static_cast<size_t>(inner.depth), '}') + "\n";
        from = b.close;
    }
    text.append(source_, from, c.end - from);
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

std::vector<int> CgFaultLocator::calledFunctions(size_t cut, const std::vector<BodyCut>& bodies) const
{
    const Cut& c = cuts_[cut];
    std::vector<int> called;
    const std::string statement = source_.substr(c.statement, c.end - c.statement);
    for (size_t i = 0; i < statement.size();) {
        if (!isIdentStart(statement[i]) || (i > 0 && isIdentChar(statement[i - 1]))) {
            ++i;
            continue;
        }
        const size_t end = wordEnd(statement, i);
        const std::string name = statement.substr(i, end - i);
        i = end;
        if (skipSpaces(statement, end) >= statement.size() || statement[skipSpaces(statement, end)] != '(')
            continue;
        for (size_t b = 0; b < blocks_.size(); ++b) {
            const Block& block = blocks_[b];
            // A callee whose body stands before the statement's function,
            // whole in the piece and not being cut already.
            if (!block.function || static_cast<int>(b) == c.block || block.close > c.statement
                || functionName(block) != name)
                continue;
            bool taken = false;
            for (const BodyCut& body : bodies)
                taken = taken || body.block == static_cast<int>(b);
            if (!taken && std::find(called.begin(), called.end(), static_cast<int>(b)) == called.end())
                called.push_back(static_cast<int>(b));
        }
    }
    return called;
}

std::string CgFaultLocator::functionName(const Block& block) const
{
    const size_t open = source_.find('(', block.head);
    if (open == std::string::npos || open > block.open)
        return std::string();
    size_t end = open;
    while (end > block.head && isSpaceChar(source_[end - 1]))
        --end;
    size_t begin = end;
    while (begin > block.head && isIdentChar(source_[begin - 1]))
        --begin;
    return source_.substr(begin, end - begin);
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
    // A statement that calls a function of the program may fault on what
    // the callee holds (the front end reads a call with the callee's body):
    // the search goes on into each callee in call order, its body cut short
    // statement by statement with the calling statement kept. A callee that
    // faults with an empty body leaves the fault with the call; one whose
    // faulting statement calls another goes on into that one.
    size_t found = low;
    std::vector<BodyCut> bodies;
    for (bool deeper = true; deeper;) {
        deeper = false;
        for (int callee : calledFunctions(found, bodies)) {
            std::vector<size_t> inner;
            for (size_t k = 0; k < cuts_.size(); ++k)
                if (cuts_[k].block == callee && cuts_[k].depth > 0)
                    inner.push_back(k);
            // Conditionals inside the callee would need closing as well:
            // such a callee is not searched.
            bool plain = !inner.empty();
            for (size_t k : inner)
                plain = plain && cuts_[k].conditionals == cuts_[inner.front()].conditionals;
            if (!plain)
                continue;
            std::vector<BodyCut> trial = bodies;
            trial.push_back(BodyCut{callee, 0});
            std::sort(trial.begin(), trial.end(),
                [this](const BodyCut& x, const BodyCut& y) { return blocks_[x.block].head < blocks_[y.block].head; });
            auto at = [&](size_t k) {
                for (BodyCut& body : trial)
                    if (body.block == callee)
                        body.cut = inner[k];
            };
            size_t first = 0;
            size_t last = inner.size();
            while (first < last) {
                const size_t middle = first + (last - first) / 2;
                at(middle);
                const ProbeResult result = probe(piece(low, trial));
                if (result == PROBE_GAVE_UP)
                    return message(found);
                if (result == PROBE_FAULTS)
                    last = middle;
                else
                    first = middle + 1;
            }
            // The fault comes with the callee's head alone, or only once its
            // body is whole (a call of a function that returns nothing
            // faults no less than one that does): either way with the call,
            // not with one of the callee's statements.
            if (first == 0 || first + 1 >= inner.size())
                continue;
            at(first);
            bodies = trial;
            for (BodyCut& body : bodies)
                if (body.block == callee)
                    found = body.cut;
            deeper = true;
            break;
        }
    }
    return message(found);
}

std::string CgFaultLocator::message(size_t cut) const
{
    const Cut& found = cuts_[cut];
    return compileError(source_, found.statement,
               "the compiler faults on this statement: " +
                   quoted(source_.substr(found.statement, found.end - found.statement))) +
           "\n";
}
