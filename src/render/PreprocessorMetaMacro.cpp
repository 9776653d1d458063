// What each preprocessor directive does to the macro table, the
// conditional stack and the output.
#include "render/PreprocessorMetaMacro.h"

#include "render/Preprocessor.h"

#include <string>

namespace {

// The expression of "#if", "#elif" and "#eval": both arguments and what
// lies between them, or the first alone.
void expressionRange(const DirectiveArguments& args, size_t& start, size_t& end)
{
    // "#if A == B" arrives split at its first blank as "A" and "== B"; running from the first
    // start to the second end restores the whole expression. With no argument the range is empty.
    start = args.start[0];
    end = args.count >= 2 ? args.end[1] : args.count == 1 ? args.end[0] : args.start[0];
}

// Opens a conditional level inheriting the state below; false when the
// stack is full.
bool openLevel(Preprocessor& pp, const char* directive)
{
    // A level's state is 0 while its branch is on, 1 while it is off but a later "#elif" or
    // "#else" may turn it on, and 2 once an earlier branch was taken and "#elif" has closed it.
    // Level 0 is the text outside all conditionals.
    int level = pp.conditionalLevel();
    if (level >= Preprocessor::MAX_CONDITIONAL_LEVEL) {
        pp.error("too many nested #ifs");
        return false;
    }
    pp.setConditionalLevel(level + 1);
    // Copying the state keeps a conditional nested in an off branch off. The directives that
    // follow look at the level below and leave such a copy alone.
    pp.conditionalState(level + 1) = pp.conditionalState(level);
    pp.noteConditionalOpened(directive);
    return true;
}

// The newlines a #define line leaves in an on branch when line keeping is on.
void accountDefineLine(Preprocessor& pp, const DirectiveArguments& args)
{
    if (!pp.lineKeeping())
        return;
    if (!pp.branchOn()) {
        pp.writeDirectiveNewline();
        return;
    }
    // The range reaches to the end of the last argument, so the line breaks inside a body that
    // spans several lines are counted too.
    size_t lastEnd = args.count >= 2 ? args.end[1] : args.count == 1 ? args.end[0] : args.lineEnd;
    pp.writeNewlinesOf(1, lastEnd, pp.syntax()->keepNewline ? 1 : 0);
}

} // namespace

bool PreprocessorMetaMacroDefine::execute(Preprocessor& pp, const DirectiveArguments& args)
{
    return define(pp, args, false, "#define requires an identifier",
                  "#define with named args needs identifiers as arg names");
}

bool PreprocessorMetaMacroDefeval::execute(Preprocessor& pp, const DirectiveArguments& args)
{
    return define(pp, args, true, "#defeval requires an identifier",
                  "#defeval with named args needs identifiers as arg names");
}

// Collects name, parameters and body into a new macro and hands it to defineMacro() last, so a bad
// name or parameter leaves the macro table without a half-built entry. In an off branch only the
// line accounting happens.
bool PreprocessorMetaMacroDefine::define(Preprocessor& pp, const DirectiveArguments& args, bool evaluateBody,
                                         const char* identifierMessage, const char* parameterMessage)
{
    // Comes before every return, so that skipped and refused definitions keep the line count as
    // well.
    accountDefineLine(pp, args);
    if (!pp.branchOn())
        return true;
    size_t nameStart = args.start[0], nameEnd = args.count > 0 ? args.end[0] : args.start[0];
    pp.trimRange(nameStart, nameEnd);
    if (!pp.isOneIdentifier(nameStart, nameEnd)) {
        pp.error(identifierMessage);
        return false;
    }

    auto macro = std::make_shared<PreprocessorMacro>();
    macro->name = pp.textOf(nameStart, nameEnd);
    macro->syntax = pp.syntax();
    macro->inComment = pp.input().inComment;

    if (args.hasParameterList) {
        // Only a sole blank parameter means an empty list. In "(a, )" the blank one goes on to the
        // identifier check.
        bool single = args.parameterStart.size() == 1;
        for (size_t i = 0; i < args.parameterStart.size(); ++i) {
            size_t b = args.parameterStart[i], e = args.parameterEnd[i];
            pp.trimRange(b, e);
            if (single && b == e)
                break; // "()" is no parameter at all
            if (!pp.isOneIdentifier(b, e)) {
                pp.error(parameterMessage);
                return false;
            }
            macro->parameters.push_back(pp.textOf(b, e));
        }
    }

    // With A defined as 1, "#defeval B A" stores "1" at once, while "#define B A" stores "A" and
    // leaves the expansion for later. A macro without a second argument keeps an empty body.
    if (args.count >= 2) {
        if (evaluateBody) {
            std::string raw = pp.textOf(args.start[1], args.end[1]);
            macro->body = pp.evaluateText(raw.data(), raw.size(), 0);
        } else {
            macro->body = pp.withoutPlainComments(args.start[1], args.end[1], 0, true);
        }
    }

    // Named parameters give their number as the mode, so F(a, b) gets mode 2, and the body is then
    // not searched for positional references.
    if (!macro->parameters.empty()) {
        macro->mode = static_cast<int>(macro->parameters.size());
    } else {
        // Positional when the body refers to #1 to #9 anywhere.
        macro->mode = PreprocessorMacro::MODE_NO_ARGUMENTS;
        const std::string& prefix = macro->syntax->user.argRefPrefix;
        char quote = macro->syntax->user.quote;
        const std::string& body = macro->body;
        for (size_t i = 0; i < body.size(); ++i) {
            // The quote character hides the one after it: with the default syntax "\#1" is no
            // reference. In "a#1" the prefix matches at index 1 and the digit at index 2 makes the
            // macro positional; "#0" does not.
            if (quote != 0 && body[i] == quote) {
                ++i;
                continue;
            }
            if (!prefix.empty() && body.compare(i, prefix.size(), prefix) == 0 && i + prefix.size() < body.size() &&
                body[i + prefix.size()] >= '1' && body[i + prefix.size()] <= '9') {
                macro->mode = PreprocessorMacro::MODE_POSITIONAL;
                break;
            }
        }
    }
    pp.defineMacro(macro);
    return true;
}

bool PreprocessorMetaMacroUndef::execute(Preprocessor& pp, const DirectiveArguments& args)
{
    // Written before the branch test, so the line is accounted for in off branches too.
    pp.writeDirectiveNewline();
    if (!pp.branchOn())
        return true;
    if (args.count == 2)
        pp.warning("extra argument to #undef ignored");
    size_t b = args.start[0], e = args.count > 0 ? args.end[0] : args.start[0];
    pp.trimRange(b, e);
    if (!pp.isOneIdentifier(b, e)) {
        pp.error("#undef requires an identififier");
        return false;
    }
    pp.removeMacro(pp.textOf(b, e));
    return true;
}

bool PreprocessorMetaMacroIfdef::execute(Preprocessor& pp, const DirectiveArguments& args)
{
    return test(pp, args, true, "extra argument to #ifdef ignored", "#ifdef requires an identififier");
}

bool PreprocessorMetaMacroIfndef::execute(Preprocessor& pp, const DirectiveArguments& args)
{
    return test(pp, args, false, "extra argument to #ifndef ignored", "#ifndef requires an identififier");
}

// Opens the level before any other check, so that even in an off branch or after a bad name the
// matching "#endif" has a level to close. After a bad name the level keeps the inherited state.
bool PreprocessorMetaMacroIfdef::test(Preprocessor& pp, const DirectiveArguments& args, bool wantDefined,
                                      const char* extraMessage, const char* identifierMessage)
{
    pp.writeDirectiveNewline();
    if (!openLevel(pp, wantDefined ? "#ifdef" : "#ifndef"))
        return false;
    if (!pp.branchOn())
        return true;
    if (args.count == 2)
        pp.warning(extraMessage);
    size_t b = args.start[0], e = args.count > 0 ? args.end[0] : args.start[0];
    pp.trimRange(b, e);
    if (!pp.isOneIdentifier(b, e)) {
        pp.error(identifierMessage);
        return false;
    }
    bool defined = pp.findMacro(pp.textOf(b, e)) != nullptr;
    // For "#ifndef A" with A defined, defined is true and wantDefined false, so the state becomes
    // 1, off.
    pp.conditionalState(pp.conditionalLevel()) = defined == wantDefined ? 0 : 1;
    return true;
}

bool PreprocessorMetaMacroIf::execute(Preprocessor& pp, const DirectiveArguments& args)
{
    pp.writeDirectiveNewline();
    if (!openLevel(pp, "#if"))
        return false;
    if (!pp.branchOn())
        return true;
    size_t start, end;
    expressionRange(args, start, end);
    int32_t value = pp.evaluateCondition(start, end);
    // Only values of 1 and above turn the branch on; 0 and negative values turn it off.
    pp.conditionalState(pp.conditionalLevel()) = value >= 1 ? 0 : 1;
    return true;
}

bool PreprocessorMetaMacroElif::execute(Preprocessor& pp, const DirectiveArguments& args)
{
    pp.writeDirectiveNewline();
    int level = pp.conditionalLevel();
    if (level == 0) {
        pp.error("#elif without #if");
        return false;
    }
    // The whole conditional sits in an off branch, so its state stays as inherited and the
    // expression is not evaluated.
    if (pp.conditionalState(level - 1) != 0)
        return true;
    int& state = pp.conditionalState(level);
    if (state == 1) {
        // The expression's expansion goes through the ordinary output rules.
        state = 0;
        size_t start, end;
        expressionRange(args, start, end);
        int32_t value = pp.evaluateCondition(start, end);
        pp.conditionalState(level) = value >= 1 ? 0 : 1;
    } else {
        // A branch was already taken, so this one is skipped without evaluating its expression.
        // For "#if 1", "#elif 1", "#else" the state goes 0, 2, 2; for "#if 0", "#elif 1", "#else"
        // it goes 1, 0, 1.
        state = 2;
    }
    return true;
}

bool PreprocessorMetaMacroElse::execute(Preprocessor& pp, const DirectiveArguments& args)
{
    pp.writeDirectiveNewline();
    if (pp.branchOn() && args.count > 0)
        pp.warning("extra argument to #else ignored");
    int level = pp.conditionalLevel();
    if (level == 0 || pp.conditionalState(level - 1) != 0)
        return true;
    // State 2 is left as it is, which keeps "#else" off after an earlier branch was taken.
    int& state = pp.conditionalState(level);
    if (state == 0)
        state = 1;
    else if (state == 1)
        state = 0;
    return true;
}

bool PreprocessorMetaMacroEndif::execute(Preprocessor& pp, const DirectiveArguments& args)
{
    pp.writeDirectiveNewline();
    if (pp.branchOn() && args.count > 0)
        pp.warning("extra argument to #endif ignored");
    int level = pp.conditionalLevel();
    if (level == 0) {
        pp.error("#endif without #if");
        return false;
    }
    // Nothing needs restoring, since the level below still holds its own state.
    pp.setConditionalLevel(level - 1);
    return true;
}

bool PreprocessorMetaMacroInclude::execute(Preprocessor& pp, const DirectiveArguments& args)
{
    if (!pp.branchOn()) {
        pp.writeDirectiveNewline();
        return true;
    }
    if (args.count == 2)
        pp.warning("extra argument to #include ignored");
    size_t b = args.start[0], e = args.count > 0 ? args.end[0] : args.start[0];
    pp.trimRange(b, e);
    std::string name = pp.textOf(b, e);
    if (name.empty()) {
        pp.error("missing filename in #include");
        return false;
    }
    // Strips one matching pair of quotes or angle brackets; a name without them is used as
    // written. The result can be empty, as with two quotes and nothing between, hence the second
    // test below.
    if (name.size() >= 2 && ((name.front() == '"' && name.back() == '"') || (name.front() == '<' && name.back() == '>')))
        name = name.substr(1, name.size() - 2);
    else if (name == "\"")
        name.clear(); // one character both starts and ends the quotes
    if (name.empty()) {
        pp.error("missing filename in #include");
        return false;
    }
    // Runs while the "#include" line is still in the input; parseDirective() shifts past it
    // afterwards.
    pp.processIncludeFile(name);
    return true;
}

bool PreprocessorMetaMacroEval::execute(Preprocessor& pp, const DirectiveArguments& args)
{
    if (!pp.branchOn())
        return true;
    size_t start, end;
    expressionRange(args, start, end);
    // "#eval 2 * 3" writes "6"; an expression that cannot be evaluated reports an error and writes
    // "0".
    std::string number = std::to_string(pp.evaluateCondition(start, end));
    pp.writeRaw(number.data(), number.size());
    return true;
}
