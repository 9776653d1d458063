// Recognising directive lines, splitting their arguments and evaluating
// conditions: the part of the text preprocessor that drives its directives.
#include "render/Preprocessor.h"

#include "render/PreprocessorMetaMacro.h"

namespace {

// Codes 1 to 4 and blank, tab, newline only.
bool isWhitePattern(const std::string& pattern)
{
    // An empty pattern passes too. "\001" is accepted as code 1, while "," has bit 0x20 set and is
    // refused.
    for (unsigned char c : pattern) {
        bool whiteCode = (c & 0x60) == 0 && (c & 0x80) == 0 && (c & 0x1f) >= 1 && (c & 0x1f) <= 4;
        if (!whiteCode && c != ' ' && c != '\t' && c != '\n')
            return false;
    }
    return true;
}

bool contains(const std::string& set, unsigned char c)
{
    return c != 0 && set.find(static_cast<char>(c)) != std::string::npos;
}

} // namespace

// Returns false, with the input left unshifted, when the text at position 1 is not a known
// directive. Otherwise the directive runs first and the line is shifted away afterwards, because
// the arguments are offsets into the current input. The result of execute() is not looked at, so a
// directive that fails still uses up its line.
bool Preprocessor::parseDirective()
{
    const PreprocessorSyntax& meta = syntax()->directive;
    size_t pos = 1;
    if (!matchStart(meta.callStart, pos))
        return false;
    size_t nameStart = pos;
    size_t nameEnd = identifierEnd(pos);
    std::string name = textOf(nameStart, nameEnd);
    bool isDefine = name == "define" || name == "defeval";

    DirectiveArguments args;
    if (!splitDirectiveArguments(nameEnd, isDefine, args))
        return false;
    // With blank separators, blanks at the end of a line look like a separator and an empty second
    // argument: "#ifdef A " drops from count 2 to 1 here. The next test treats the first argument
    // alike, so "#else " ends with count 0; it comes second because it needs the lowered count.
    if (args.count == 2 && isWhitePattern(meta.argSeparator) && isBlankRange(args.start[1], args.end[1]))
        args.count = 1;
    if (args.count == 1 && isWhitePattern(meta.argStart) && isBlankRange(args.start[0], args.end[0]))
        args.count = 0;

    auto it = directives_.find(name);
    if (it == directives_.end())
        return false;
    PreprocessorMetaMacro& directive = *it->second;
    // The error does not stop the directive: a bare "#if" still opens its level for its "#endif",
    // so each execute() must cope with a count of 0.
    if (directive.getArgumentCount() > 0 && args.count == 0)
        error("missing argument in meta macro");
    directive.execute(*this, args);
    shift(args.lineEnd);
    return true;
}

// Sets lineEnd on every path that returns true. False means that neither an argument start nor the
// call end follows the name; a start pattern that matches no characters does not count.
bool Preprocessor::splitDirectiveArguments(size_t pos, bool isDefine, DirectiveArguments& args)
{
    const PreprocessorSyntax& meta = syntax()->directive;
    size_t q = pos;
    if (!matchSequence(meta.argStart, q) || q == pos) {
        q = pos;
        if (!matchEnd(meta.callEnd, q))
            return false;
        args.count = 0;
        args.lineEnd = q;
        return true;
    }
    args.start[0] = q;

    if (isDefine) {
        // A name, or a name with a parameter list in the form of a call.
        size_t nameEnd = identifierEnd(q);
        args.end[0] = nameEnd;
        size_t r = nameEnd;
        size_t listStart = nameEnd;
        const PreprocessorSyntax& user = syntax()->user;
        // The list must touch the name: in "#define F (x)" the blank is the separator and "(x)" is
        // the body.
        if (matchSequence(user.argStart, listStart) && listStart > nameEnd) {
            size_t after = 0;
            std::vector<size_t> starts, ends;
            SplitResult result = splitCallArguments(listStart, starts, ends, after);
            if (result == SplitResult::TOO_MANY) {
                args.count = 1;
                args.lineEnd = after;
                return true;
            }
            if (result == SplitResult::OK) {
                args.hasParameterList = true;
                args.parameterStart = starts;
                args.parameterEnd = ends;
                r = after;
            }
        }
        size_t s = r;
        if (matchSequence(meta.argSeparator, s) && s > r) {
            args.start[1] = s;
            return scanSecondDirectiveArgument(args);
        }
        s = r;
        if (matchEnd(meta.argEnd, s)) {
            args.count = 1;
            args.lineEnd = s;
            return true;
        }
        error("#define/#defeval requires an identifier or a single macro call");
        args.count = 1;
        args.lineEnd = r;
        return true;
    }

    size_t p = q;
    int level = 0;
    for (;;) {
        // Separator and end count only outside brackets: "#if (a b) c" splits into "(a b)" and
        // "c", and a newline inside brackets does not end the directive.
        if (level == 0) {
            size_t s = p;
            if (matchSequence(meta.argSeparator, s) && s > p) {
                args.end[0] = p;
                args.start[1] = s;
                return scanSecondDirectiveArgument(args);
            }
            s = p;
            if (matchEnd(meta.argEnd, s)) {
                args.end[0] = p;
                args.count = 1;
                args.lineEnd = s;
                return true;
            }
        }
        unsigned char c = charAt(p);
        if (c == 0 && p >= input_->length) {
            error("unfinished macro argument");
            args.end[0] = p;
            args.count = 1;
            args.lineEnd = p;
            return true;
        }
        stepDirectiveArgument(p, level);
    }
}

// Needs start[1] set. It looks for no further separator, so "#define A 1 + 2" gives the second
// argument "1 + 2".
bool Preprocessor::scanSecondDirectiveArgument(DirectiveArguments& args)
{
    const PreprocessorSyntax& meta = syntax()->directive;
    size_t p = args.start[1];
    int level = 0;
    for (;;) {
        if (level == 0) {
            size_t s = p;
            if (matchEnd(meta.argEnd, s)) {
                args.end[1] = p;
                args.count = 2;
                args.lineEnd = s;
                return true;
            }
        }
        unsigned char c = charAt(p);
        if (c == 0 && p >= input_->length) {
            error("unfinished macro");
            args.end[1] = p;
            args.count = 2;
            args.lineEnd = p;
            return true;
        }
        stepDirectiveArgument(p, level);
    }
}

// Comments are tried first so that brackets inside them do not change the level. Identifiers are
// passed whole.
void Preprocessor::stepDirectiveArgument(size_t& p, int& level)
{
    if (skipComment(p, 0))
        return;
    const PreprocessorSyntax& meta = syntax()->directive;
    unsigned char c = charAt(p);
    if (contains(meta.nestOpen, c)) {
        ++level;
        ++p;
    } else if (contains(meta.nestClose, c)) {
        if (level > 0)
            --level; // a stray closing bracket is text
        ++p;
    } else {
        size_t e = identifierEnd(p);
        p = e > p ? e : p + 1;
    }
}

int32_t Preprocessor::evaluateCondition(size_t start, size_t end)
{
    std::shared_ptr<PreprocessorMacro> temporary;
    if (findMacro("defined")) {
        warning("macro defined() already defined");
    } else {
        temporary = std::make_shared<PreprocessorMacro>();
        temporary->name = "defined";
        temporary->mode = PreprocessorMacro::MODE_DEFINED;
        temporary->syntax = syntax();
        defineMacro(temporary);
    }
    std::string text = textOf(start, end);
    std::string expanded = evaluateText(text.data(), text.size(), 0);
    // Removes only the temporary macro; if the expansion put another "defined" in its place, that
    // one stays.
    if (temporary && findMacro("defined") == temporary)
        removeMacro("defined");

    int32_t value = 0;
    // A failed evaluation counts as 0, which turns "#if" off and makes "#eval" write 0.
    if (!evaluate(expanded.data(), expanded.size(), value)) {
        error("failed to compute arithmetic evalulation");
        return 0;
    }
    return value;
}
