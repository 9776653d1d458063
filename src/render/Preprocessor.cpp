// Reading, pattern matching, comments, macro calls and output of the text
// preprocessor. Directive lines are in PreprocessorDirectiveParsing.cpp.
#include "render/Preprocessor.h"

#include "base/io/File.h"
#include "base/io/FileSystem.h"
#include "base/log/Log.h"
#include "base/util/PathUtil.h"
#include "render/PreprocessorExpression.h"
#include "render/PreprocessorMetaMacro.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace {

// Expands macros, directives and comments by reading the input one token at a time. Each
// InputContext keeps the last consumed character at index 0 as look-behind, so matching starts at
// index 1 and shift moves on. run() calls step() until the input ends or error() sets failed_;
// macro bodies, arguments and include files are run the same way through runNested with a context
// of their own. Output passes through write, which drops text of switched-off branches, into
// writeRaw, which enforces the size limit. The syntax stack, macro table, conditional level and
// budgets are shared by all nesting levels.
bool isBlank(unsigned char c) { return c == ' ' || c == '\t'; }
bool isWhite(unsigned char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool isLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
// Identifiers are fixed to letters, digits, "_" and every byte from 128 up,
// whatever the identifier set says.
bool isIdentifierChar(unsigned char c) { return isLetter(c) || isDigit(c) || c == '_' || c >= 128; }
// Codes are the bytes 0 to 31 and 128 to 159: the low five bits select the code and bit 0x80
// negates it. A newline in a pattern is therefore code 10 and a tab code 9, which match just
// themselves, while a space (0x20) is a literal.
bool isCode(unsigned char c) { return (c & 0x60) == 0; }

// The class test of a code on one character (codes 5 to 12).
bool inClass(const SyntaxState& s, int code, unsigned char c)
{
    switch (code) {
    case 5: return isLetter(c);
    case 6: return isLetter(c) || isWhite(c);
    case 7: return isDigit(c);
    case 8: return s.identifierSet.contains(c);
    case 9: return c == '\t';
    case 10: return c == '\n';
    case 11: return s.operatorSet.contains(c);
    case 12: return s.operatorSet.contains(c) || s.bracketSet.contains(c);
    default: return false;
    }
}

// The result is a set of bits that tryComment tests separately; 0 is a plain comment, whose text
// is dropped. An unknown letter is logged and treated as plain, without marking the run as failed.
int kindOfLetter(char letter)
{
    switch (letter) {
    case 'c': return 0;
    case 'q': return 1;
    case 's': return 3;
    case 'Q': return 5;
    case 'S': return 7;
    case 'C': return 4;
    case 'I':
    case 'i': return PreprocessorCommentForm::INACTIVE;
    default:
        Log::getInstance() << "error: " << "invalid comment/string definition" << "\n";
        return 0;
    }
}

// Everything a File yields, carriage returns left out.
std::string readWholeFile(File* file)
{
    std::string text;
    char chunk[4096];
    for (;;) {
        int n = file->read(chunk, sizeof(chunk));
        if (n <= 0)
            break;
        // Patterns and line counting know only the newline, so "\r\n" has to become "\n" here.
        for (int i = 0; i < n; ++i)
            if (chunk[i] != '\r')
                text.push_back(chunk[i]);
    }
    return text;
}

} // namespace

Preprocessor::Preprocessor(const PreprocessorOptions& options)
    : input_(&top_), lineKeeping_(options.lineKeeping), crlfOutput_(options.crlfOutput),
      warnings_(options.warnings), keepComments_(options.keepComments),
      refuseUnclosedConditionals_(options.refuseUnclosedConditionals), messageName_(options.messageName)
{
    // This first state is pushed before anything else because addComment edits the bottom of the
    // stack, and popSyntax refuses to remove it.
    auto state = std::make_shared<SyntaxState>();
    state->user = options.userSyntax;
    state->directive = options.directiveSyntax;
    state->operatorSet = PreprocessorCharSet::operators();
    state->bracketSet = PreprocessorCharSet::brackets();
    state->identifierSet = PreprocessorCharSet::identifiers();
    state->keepNewline = options.keepNewlineAfterEnd;
    syntaxStack_.push_back(state);

    top_.fileName = options.fileName;
    top_.line = options.firstLine;
    PathUtil::getDirectory(options.fileName, top_.includeBase);
    top_.outputString = options.outputString;
    top_.outputSink = options.outputSink;
    // A file takes precedence over a text when both are given.
    if (options.inputFile) {
        // The input starts after the look-behind newline run() puts first.
        top_.storage = readWholeFile(options.inputFile);
        if (!top_.storage.empty())
            top_.storage.insert(top_.storage.begin(), '\n');
        top_.useStorage();
    } else if (options.inputText) {
        top_.text = reinterpret_cast<const unsigned char*>(options.inputText);
        top_.length = options.inputLength;
    } else {
        error("no input data set");
    }

    // The base from which outputLimit and workLimit are scaled; processIncludeFile adds the size
    // of each newly read file.
    inputBytes_ = top_.length;

    for (const PreprocessorCommentSpec& comment : options.comments)
        addComment(comment);

    registerDirective(new PreprocessorMetaMacroDefine());
    registerDirective(new PreprocessorMetaMacroUndef());
    registerDirective(new PreprocessorMetaMacroIfdef());
    registerDirective(new PreprocessorMetaMacroIfndef());
    registerDirective(new PreprocessorMetaMacroEndif());
    registerDirective(new PreprocessorMetaMacroElse());
    registerDirective(new PreprocessorMetaMacroInclude());
    registerDirective(new PreprocessorMetaMacroDefeval());
    registerDirective(new PreprocessorMetaMacroEval());
    registerDirective(new PreprocessorMetaMacroIf());
    registerDirective(new PreprocessorMetaMacroElif());
}

Preprocessor::~Preprocessor() = default;

void Preprocessor::registerDirective(PreprocessorMetaMacro* directive)
{
    std::unique_ptr<PreprocessorMetaMacro> owned(directive);
    // The key is a view of the text getName returns, so that text has to live as long as the
    // entry. Moving the pointer into the map does not move the directive itself.
    std::string_view name = owned->getName();
    directives_[name] = std::move(owned);
}

void Preprocessor::addComment(const PreprocessorCommentSpec& given)
{
    // The state is still private to this preprocessor while it is built.
    SyntaxState& state = const_cast<SyntaxState&>(*syntaxStack_.front());
    // Repeating a form with the same end is silently ignored; a different end for the same start
    // fails the run.
    for (const PreprocessorCommentForm& existing : state.comments) {
        if (existing.start == given.start) {
            if (existing.end != given.end)
                error("Comment/string already exists with a differen end");
            return;
        }
    }
    if (given.start.empty()) {
        // An empty start would match everywhere and never consume anything.
        Log::getInstance() << "error: " << "invalid comment/string definition" << "\n";
        return;
    }
    PreprocessorCommentForm form;
    form.start = given.start;
    form.end = given.end;
    form.quote = static_cast<unsigned char>(given.quote);
    form.terminator = static_cast<unsigned char>(given.terminator);
    // The three kinds are indexed by situation: the code here uses 0 for macro bodies, 1 for call
    // arguments and 2 for included files. A letter that is not given becomes "?", which is logged
    // and yields a plain comment.
    for (int i = 0; i < 3; ++i)
        form.kinds[i] = kindOfLetter(i < static_cast<int>(given.kinds.size()) ? given.kinds[i] : '?');
    // Inserting at the front means the form added last is tried first, and it is also the one
    // processIncludeFile uses for its markers.
    state.comments.insert(state.comments.begin(), form);
}

std::string Preprocessor::formatMessage(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    // Measuring the length uses up the first argument list, so the real formatting needs a copy of
    // it.
    va_copy(again, args);
    int needed = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text;
    if (needed > 0) {
        // One extra byte holds the terminating zero that vsnprintf writes; the second resize cuts
        // it off again.
        text.resize(static_cast<size_t>(needed) + 1);
        std::vsnprintf(&text[0], text.size(), format, again);
        text.resize(static_cast<size_t>(needed));
    }
    va_end(again);
    return text;
}

const std::string& Preprocessor::messageFileName() const
{
    // Macro bodies and evaluated texts carry their caller's name.
    return !messageName_.empty() && input_->fileName == top_.fileName ? messageName_ : input_->fileName;
}

void Preprocessor::error(const std::string& message)
{
    Log::getInstance() << messageFileName() << "(" << input_->line << ") : error: " << message << "\n";
    // Once set, run() stops stepping and charge() refuses all further work, so callers only need
    // to return.
    failed_ = true;
}

void Preprocessor::noteConditionalOpened(const char* directive)
{
    // The record is stored under the current level, so the level has to be raised before the call.
    // A later conditional at the same level overwrites it, which leaves run() with the ones still
    // open.
    OpenedConditional& opened = openedConditionals_[conditionalLevel_];
    opened.directive = directive;
    opened.file = messageFileName();
    opened.line = input_->line;
}

void Preprocessor::warning(const std::string& message)
{
    if (!warnings_)
        return;
    Log::getInstance() << messageFileName() << "(" << input_->line << ") : warning: " << message << "\n";
}

bool Preprocessor::evaluate(const char* text, size_t length, int32_t& value)
{
    return PreprocessorExpression::evaluate(text, length, value);
}

// ---------------------------------------------------------------------------
// Reading

void Preprocessor::shift(size_t n)
{
    // Consumes n - 1 characters, since index 0 was consumed before: shift(3) drops characters 0
    // and 1, and character 2 becomes the new look-behind. With n below 2 nothing moves, so a
    // caller that must make progress passes at least 2.
    if (n < 2)
        return;
    size_t drop = n - 1;
    if (drop > input_->length)
        drop = input_->length;
    // Counts newlines among the characters consumed now, the new look-behind included; index 0 was
    // counted when it was consumed itself.
    for (size_t i = 1; i < drop + 1 && i < input_->length; ++i)
        if (input_->text[i] == '\n')
            ++input_->line;
    input_->text += drop;
    input_->length -= drop;
    input_->endOfInput = charAt(0) == 0 || input_->length <= 1;
}

std::string Preprocessor::textOf(size_t start, size_t end) const
{
    if (end > input_->length)
        end = input_->length;
    if (start >= end)
        return std::string();
    return std::string(reinterpret_cast<const char*>(input_->text + start), end - start);
}

size_t Preprocessor::identifierEnd(size_t start) const
{
    // Returns start itself when no identifier begins there. The quote character forms a unit with
    // what follows: with a backslash as quote, "\+x" ends after the "+", while "\ab" is taken to
    // the end of the name.
    unsigned char c = charAt(start);
    if (c == 0)
        return start;
    unsigned char quote = static_cast<unsigned char>(syntax()->user.quote);
    if (quote != 0 && c == quote) {
        c = charAt(start + 1);
        if (c == 0)
            return start + 1;
        if (!isIdentifierChar(c))
            return start + 2;
        start += 2;
        c = charAt(start);
    }
    while (isIdentifierChar(c))
        c = charAt(++start);
    return start;
}

void Preprocessor::trimRange(size_t& start, size_t& end) const
{
    while (start < end && isWhite(charAt(start)))
        ++start;
    while (end > start && isWhite(charAt(end - 1)))
        --end;
}

bool Preprocessor::isOneIdentifier(size_t start, size_t end) const
{
    return start < end && identifierEnd(start) == end;
}

// ---------------------------------------------------------------------------
// Patterns

bool Preprocessor::matchSequence(const std::string& pattern, size_t& pos, size_t from) const
{
    // pos changes only when the whole pattern matches, so callers can try one pattern after
    // another from the same place.
    const SyntaxState& s = *syntax();
    size_t i = pos;
    for (size_t k = from; k < pattern.size(); ++k) {
        unsigned char p = static_cast<unsigned char>(pattern[k]);
        if (!isCode(p)) {
            if (charAt(i) != p)
                return false;
            ++i;
            continue;
        }
        bool negated = (p & 0x80) != 0;
        int code = p & 0x1f;
        unsigned char c = charAt(i);
        switch (code) {
        case 1:
        case 3: {
            // Codes 1 and 3 need at least one blank or white character and take the whole run;
            // negated, they take exactly one character outside the class.
            bool (*member)(unsigned char) = code == 1 ? isBlank : isWhite;
            if (negated) {
                if (member(c))
                    return false;
                ++i; // one character outside the class, the end of input included
            } else {
                if (!member(c))
                    return false;
                while (member(charAt(i)))
                    ++i;
            }
            break;
        }
        case 2:
        case 4: {
            // Codes 2 and 4 accept an empty run as well, so their negation can never match.
            if (negated)
                return false;
            bool (*member)(unsigned char) = code == 2 ? isBlank : isWhite;
            while (member(charAt(i)))
                ++i;
            break;
        }
        default:
            if (code >= 5 && code <= 12) {
                if (inClass(s, code, c) == negated)
                    return false;
                ++i;
            } else if (negated) {
                // A code outside 1 to 12 matches without consuming anything, and negated it fails.
                return false;
            }
            break;
        }
    }
    pos = i;
    return true;
}

bool Preprocessor::matchStart(const std::string& pattern, size_t& pos) const
{
    if (pattern.empty() || !isCode(static_cast<unsigned char>(pattern[0])))
        return matchSequence(pattern, pos);
    // A leading code looks at the character before the position.
    unsigned char p = static_cast<unsigned char>(pattern[0]);
    // Tests the look-behind without consuming it. For the pattern "\n#" at position 1, character 0
    // must be a newline and character 1 a "#", which ties the match to the start of a line and
    // leaves pos at 2. This is why every nested text is given a newline in front.
    bool negated = (p & 0x80) != 0;
    int code = p & 0x1f;
    unsigned char c = pos > 0 ? charAt(pos - 1) : 0;
    bool match;
    switch (code) {
    case 1: match = isBlank(c); break;
    case 3: match = isWhite(c); break;
    case 2:
    // A run that may be empty is present before any position, so the negation is settled here and
    // cleared to keep the shared inversion below from applying it twice.
    case 4: match = !negated; negated = false; break;
    default:
        if (code >= 5 && code <= 12) {
            match = inClass(*syntax(), code, c);
        } else {
            match = !negated;
            negated = false;
        }
        break;
    }
    if (negated)
        match = !match;
    if (!match)
        return false;
    return matchSequence(pattern, pos, 1);
}

bool Preprocessor::matchEnd(const std::string& pattern, size_t& pos) const
{
    // An empty end pattern matches at once and consumes nothing, so success does not imply
    // progress; callers compare positions themselves.
    if (pattern.empty())
        return true;
    // The last line of an input may lack its newline; the end of the text then closes a line
    // comment or directive.
    if (pattern == "\n" && charAt(pos) == 0)
        return true;
    size_t i = pos;
    if (!matchSequence(pattern, i))
        return false;
    // The newline (or blank) that ends a line comment or a directive stays in
    // the input; never step back before where the match began.
    if (syntax()->keepNewline && i > pos && isWhite(charAt(i - 1)))
        --i;
    pos = i;
    return true;
}

// ---------------------------------------------------------------------------
// Comments and strings

size_t Preprocessor::findCommentEnd(const PreprocessorCommentForm& form, size_t pos, int kind, bool report)
{
    // Returns where the end pattern begins, not where it ends; callers run matchEnd from there to
    // get past it. report is false for scans that only look ahead.
    unsigned char userQuote = static_cast<unsigned char>(syntax()->user.quote);
    for (;;) {
        size_t i = pos;
        if (matchEnd(form.end, i))
            return pos;
        unsigned char c = charAt(pos);
        // A zero byte inside the text is ordinary content; only one at or past the length means
        // the end.
        if (c == 0 && pos >= input_->length) {
            if (report)
                error("input ended while scanning a comment/string");
            return pos;
        }
        // Stops an unclosed string at its terminator, such as the end of the line, instead of
        // swallowing the text after it.
        if (form.terminator != 0 && c == form.terminator) {
            if (report)
                warning("possible comment/string termination problem");
            return pos;
        }
        // A quoted character cannot begin the end pattern. With a backslash as quote, the scan of
        // "a\"b" steps over the pair in the middle and stops at the final quotation mark.
        if ((form.quote != 0 && c == form.quote) ||
            ((kind & PreprocessorCommentForm::EXPAND) && userQuote != 0 && c == userQuote))
            pos += 2;
        else
            ++pos;
    }
}

bool Preprocessor::skipComment(size_t& pos, int situation) const
{
    // Inside a string that is itself being expanded, the start of another comment or string is
    // just text.
    if (input_->inComment)
        return false;
    for (const PreprocessorCommentForm& form : syntax()->comments) {
        int kind = form.kinds[situation];
        if (kind & PreprocessorCommentForm::INACTIVE)
            continue;
        size_t p = pos;
        if (!matchStart(form.start, p))
            continue;
        size_t e = const_cast<Preprocessor*>(this)->findCommentEnd(form, p, kind, false);
        size_t f = e;
        matchEnd(form.end, f);
        // Moves by at least one character even for a form whose start and end consume nothing, so
        // the argument scan cannot stall.
        pos = f > pos ? f : pos + 1;
        return true;
    }
    return false;
}

bool Preprocessor::tryComment()
{
    int situation = input_->situation;
    for (const PreprocessorCommentForm& form : syntax()->comments) {
        int kind = form.kinds[situation];
        if (kind & PreprocessorCommentForm::INACTIVE)
            continue;
        // Position 1 is the next unread character; position 0 stays available to a start pattern
        // that looks behind.
        size_t p = 1;
        if (!matchStart(form.start, p))
            continue;
        size_t e = findCommentEnd(form, p, kind, true);
        size_t f = e;
        matchEnd(form.end, f);
        // shift(1) consumes nothing, so a smaller value would bring step() back to the same place
        // for ever.
        if (f < 2)
            f = 2; // always consume something
        if (kind & PreprocessorCommentForm::COPY_DELIMITERS)
            write(textOf(1, p));
        // Text that is not copied still gives up its newlines, so later output keeps its line
        // numbers. The range stops at e, before the end pattern.
        if (!(kind & PreprocessorCommentForm::COPY_TEXT) && lineKeeping_) {
            for (size_t i = 1; i < e; ++i)
                if (charAt(i) == '\n')
                    write("\n", 1);
        }
        if (kind & PreprocessorCommentForm::EXPAND) {
            std::string contents = textOf(p, e);
            bool wasInComment = input_->inComment;
            // evaluateText copies this flag into its context, which keeps step() from recognising
            // comments within the contents. The old value is restored because the flag belongs to
            // the enclosing input.
            input_->inComment = true;
            std::string expanded = evaluateText(contents.data(), contents.size(), situation);
            input_->inComment = wasInComment;
            // The contents are evaluated even when the result is not copied, so directives in them
            // still take effect.
            if (kind & PreprocessorCommentForm::COPY_TEXT)
                write(expanded);
        } else if (kind & PreprocessorCommentForm::COPY_TEXT) {
            write(textOf(p, e));
        }
        if (kind & PreprocessorCommentForm::COPY_DELIMITERS)
            write(textOf(e, f));
        if (kind == 0 && keepComments_)
            write(textOf(1, f));
        shift(f);
        return true;
    }
    return false;
}

std::string Preprocessor::withoutPlainComments(size_t start, size_t end, int situation, bool keepQuotePairs) const
{
    std::string out;
    unsigned char quote = static_cast<unsigned char>(syntax()->user.quote);
    size_t pos = start;
    while (pos < end) {
        if (!input_->inComment) {
            bool skipped = false;
            for (const PreprocessorCommentForm& form : syntax()->comments) {
                int kind = form.kinds[situation];
                if (kind & PreprocessorCommentForm::INACTIVE)
                    continue;
                size_t p = pos;
                if (!matchStart(form.start, p))
                    continue;
                size_t e = const_cast<Preprocessor*>(this)->findCommentEnd(form, p, kind, false);
                size_t f = e;
                matchEnd(form.end, f);
                // The end was searched through the whole input, so it may lie beyond the range
                // asked for.
                if (f > end)
                    f = end;
                if (f <= pos)
                    f = pos + 1;
                if (kind != 0)
                    out += textOf(pos, f); // strings stay, as units
                pos = f;
                skipped = true;
                break;
            }
            if (skipped)
                continue;
        }
        unsigned char c = charAt(pos);
        // Copying the pair together keeps its second character from being tested as the start of a
        // comment.
        if (keepQuotePairs && quote != 0 && c == quote && pos + 1 < end) {
            out.push_back(static_cast<char>(c));
            out.push_back(static_cast<char>(charAt(pos + 1)));
            pos += 2;
            continue;
        }
        out.push_back(static_cast<char>(c));
        ++pos;
    }
    return out;
}

bool Preprocessor::isBlankRange(size_t start, size_t end) const
{
    // A range holding only plain comments and white space counts as blank; one with a string does
    // not, even an empty string, because its delimiters remain.
    std::string text = withoutPlainComments(start, end, 0, false);
    for (char c : text)
        if (!isWhite(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// ---------------------------------------------------------------------------
// Output

void Preprocessor::writeRaw(const char* text, size_t length)
{
    // After a failure only the failure text is still written.
    if (!failed_) {
        // Each write at every nesting level counts, so text evaluated into a string is counted
        // there and again when it is written on. The write that crosses the limit is dropped as a
        // whole.
        producedBytes_ += length;
        const size_t limit = outputLimit(inputBytes_);
        if (producedBytes_ > limit) {
            if (limit == MAX_OUTPUT_BYTES)
                error(formatMessage("expansion produces more than %zu bytes", limit));
            else
                error(formatMessage("expansion produces more than %zu bytes from %zu bytes of input", limit,
                                    inputBytes_));
            return;
        }
    }
    if (input_->outputString)
        input_->outputString->append(text, length);
    if (input_->outputSink)
        input_->outputSink->write(text, length);
}

// An allowance plus a multiple of the input size, held below a fixed cap. Dividing before
// comparing avoids an overflow in the product: if the allowance were 10, the factor 4 and the cap
// 100, 20 bytes would give 90, while 23 bytes exceed (100 - 10) / 4 = 22 and give 100.
uint64_t Preprocessor::workLimit(size_t inputBytes)
{
    const uint64_t cap = MAX_WORK_UNITS;
    const uint64_t scaled = uint64_t(inputBytes) > (cap - WORK_ALLOWANCE_UNITS) / WORK_UNITS_PER_INPUT_BYTE
                                ? cap
                                : uint64_t(inputBytes) * WORK_UNITS_PER_INPUT_BYTE;
    return std::min(cap, WORK_ALLOWANCE_UNITS + scaled);
}

// Returns false both when the budget runs out and when the run has failed before, so one test
// tells a caller to stop. workDone_ is never reset here, and nested inputs draw on the same
// budget.
bool Preprocessor::charge(uint64_t units)
{
    if (failed_)
        return false;
    workDone_ += units;
    const uint64_t limit = workLimit(inputBytes_);
    if (workDone_ <= limit)
        return true;
    error(formatMessage("preprocessing takes more than %llu units of work from %zu bytes of input",
                        static_cast<unsigned long long>(limit), inputBytes_));
    return false;
}

// Follows the same scheme as workLimit, with the constants for output bytes.
size_t Preprocessor::outputLimit(size_t inputBytes)
{
    const size_t cap = MAX_OUTPUT_BYTES;
    const size_t scaled =
        inputBytes > (cap - OUTPUT_ALLOWANCE_BYTES) / OUTPUT_BYTES_PER_INPUT_BYTE ? cap
                                                                                : inputBytes * OUTPUT_BYTES_PER_INPUT_BYTE;
    return std::min(cap, OUTPUT_ALLOWANCE_BYTES + scaled);
}

void Preprocessor::write(const char* text, size_t length)
{
    // The branch state is read once for the whole piece. In an off branch only newlines pass, and
    // those only when lines are kept.
    bool on = branchOn();
    std::string piece;
    piece.reserve(length + 8);
    for (size_t i = 0; i < length; ++i) {
        char c = text[i];
        if (!on && !(lineKeeping_ && c == '\n'))
            continue;
        // Text evaluated earlier may already contain "\r\n" and passes here again; dropping the
        // "\r" first keeps crlfOutput_ from doubling it.
        if (c == 0 || c == '\r')
            continue;
        if (c == '\n' && crlfOutput_)
            piece.push_back('\r');
        piece.push_back(c);
    }
    if (!piece.empty())
        writeRaw(piece.data(), piece.size());
}

void Preprocessor::writeNewlinesOf(size_t start, size_t endInclusive, int skip)
{
    for (size_t i = start; i <= endInclusive && i < input_->length; ++i) {
        if (charAt(i) != '\n')
            continue;
        // The first skip newlines of the range are passed over, and only those after them are
        // written.
        if (skip > 0)
            --skip;
        else
            write("\n", 1);
    }
}

void Preprocessor::writeDirectiveNewline()
{
    // Needed only when the directive's end pattern consumed its newline. With keepNewline set, the
    // newline is still in the input and reaches the output by itself.
    if (lineKeeping_ && !syntax()->keepNewline && !syntax()->directive.argEnd.empty() &&
        syntax()->directive.argEnd[0] == '\n')
        write("\n", 1);
}

// ---------------------------------------------------------------------------
// The processing loop

bool Preprocessor::run()
{
    if (!failed_) {
        // Gives an empty input the look-behind character the reader expects at index 0.
        if (input_->length == 0) {
            input_->storage = "\n";
            input_->useStorage();
        }
        while (!input_->endOfInput && !failed_)
            step();
        // Left open, a conditional takes the rest of the input with it and
        // the compiler would name where its text ends instead.
        if (nesting_ == 0 && refuseUnclosedConditionals_ && !failed_) {
            // Checked only by the outermost run, because the level is shared and a nested text may
            // end while its caller's conditionals are still open. Level 0 lies outside every
            // conditional, so the records start at 1.
            for (int level = 1; level <= conditionalLevel_; ++level) {
                const OpenedConditional& opened = openedConditionals_[level];
                Log::getInstance() << opened.file << "(" << opened.line << ") : error: '" << opened.directive
                                   << "' at line " << opened.line << " is never closed\n";
                failed_ = true;
            }
        }
    }
    if (failed_) {
        static const char failedText[] = "Preprocession failed, check log";
        // Written through writeRaw, since write would drop it if the failure happened in an off
        // branch.
        writeRaw(failedText, sizeof(failedText) - 1);
        return false;
    }
    return true;
}

int Preprocessor::runNested(InputContext& context)
{
    // The context belongs to the caller and is only borrowed until run() returns. Raising nesting_
    // feeds the depth checks and tells run() that it is not the outermost one.
    InputContext* saved = input_;
    input_ = &context;
    ++nesting_;
    bool ok = run();
    --nesting_;
    input_ = saved;
    return ok;
}

void Preprocessor::step()
{
    // Each handler returns true only after dealing with the input at position 1. Comments come
    // first, so a directive or macro name inside one is not acted on; copyIdentifier comes last
    // and takes at least one character, which keeps the loop advancing.
    if (!charge(1))
        return;
    if (!input_->inComment && tryComment())
        return;
    if (parseDirective())
        return;
    if (tryMacroCall())
        return;
    if (tryArgumentReference())
        return;
    copyIdentifier();
}

bool Preprocessor::tryArgumentReference()
{
    if (!input_->argumentsAllowed)
        return false;
    size_t p = 1;
    // With "#" as prefix, "#2" writes the second argument. Only one digit is read, so "#12" is the
    // first argument followed by the text "2".
    if (!matchSequence(syntax()->user.argRefPrefix, p))
        return false;
    unsigned char c = charAt(p);
    if (c < '1' || c > '9')
        return false;
    size_t index = c - '1';
    // A reference past the last argument is consumed and writes nothing.
    if (input_->arguments && index < input_->arguments->size())
        write((*input_->arguments)[index]);
    shift(p + 1);
    return true;
}

void Preprocessor::copyIdentifier()
{
    // Copies the whole name at once, so its tail is not tried as a macro: "foobar" does not call a
    // macro "bar". Where no identifier begins, a single character is copied.
    size_t end = identifierEnd(1);
    if (end == 1)
        end = 2;
    unsigned char quote = static_cast<unsigned char>(syntax()->user.quote);
    std::string piece;
    for (size_t i = 1; i < end; ++i) {
        unsigned char c = charAt(i);
        if (quote != 0 && c == quote) {
            // The quote itself is dropped and the character after it kept as it is; a quote with
            // nothing after it writes nothing.
            if (++i == end)
                break;
            c = charAt(i);
        }
        piece.push_back(static_cast<char>(c));
    }
    write(piece);
    shift(end);
}

// ---------------------------------------------------------------------------
// Macro calls

std::shared_ptr<PreprocessorMacro> Preprocessor::findMacro(std::string_view name) const
{
    auto it = macros_.find(name);
    return it == macros_.end() ? nullptr : it->second;
}

void Preprocessor::defineMacro(std::shared_ptr<PreprocessorMacro> macro)
{
    // emplace would leave an existing entry alone, and its key is a view of the old macro's name.
    // Removing the entry first makes the new key refer to the new macro's own name, which must not
    // change while it is in the table.
    removeMacro(macro->name);
    std::string_view key = macro->name;
    macros_.emplace(key, std::move(macro));
}

void Preprocessor::removeMacro(std::string_view name)
{
    // A macro being expanded is kept alive by its expansion.
    macros_.erase(name);
}

void Preprocessor::pushSyntax(const std::shared_ptr<const SyntaxState>& state)
{
    syntaxStack_.push_back(state);
}

void Preprocessor::popSyntax()
{
    // The bottom state has to stay, because syntax() is needed for every match.
    if (syntaxStack_.size() <= 1) {
        error("pop specs without having pushed specs");
        return;
    }
    syntaxStack_.pop_back();
}

Preprocessor::SplitResult Preprocessor::splitCallArguments(size_t pos, std::vector<size_t>& argStart,
                                                           std::vector<size_t>& argEnd, size_t& after)
{
    // Records each argument as a range of positions in the current input. With "(", "," and ")" as
    // the syntax and round brackets nesting, "f(a,(b,c))" with f at position 1 gives the ranges 3
    // to 4 and 5 to 10, and after is 11. An empty list still yields one empty argument.
    const PreprocessorSyntax& user = syntax()->user;
    int level = 0;
    argStart.push_back(pos);
    // The scan is work even when it ends in no call at all.
    struct ScanCharge {
        Preprocessor& pp;
        const size_t from;
        const size_t& to;
        // to refers to pos itself, so whichever return is taken, the distance really scanned is
        // charged.
        ~ScanCharge() { pp.charge(to > from ? to - from : 0); }
    } scanCharge{*this, pos, pos};
    for (;;) {
        // Separators and the end of the list count only outside nested brackets. Testing the end
        // before nestClose lets a ")" at level 0 close the call.
        if (level == 0) {
            size_t s = pos;
            // Without progress it is no separator: an empty pattern would otherwise match for
            // ever.
            if (matchSequence(user.argSeparator, s) && s > pos) {
                argEnd.push_back(pos);
                if (static_cast<int>(argStart.size()) >= MAX_ARGUMENTS) {
                    error("too many macro parameters");
                    after = s;
                    return SplitResult::TOO_MANY;
                }
                argStart.push_back(s);
                pos = s;
                continue;
            }
            s = pos;
            if (matchEnd(user.argEnd, s)) {
                argEnd.push_back(pos);
                after = s > pos ? s : pos + 1;
                return SplitResult::OK;
            }
        }
        unsigned char c = charAt(pos);
        if (c == 0 && pos >= input_->length)
            return SplitResult::END_OF_INPUT;
        // Steps over a comment or string as a unit, so a comma or bracket within it does not split
        // the arguments.
        if (skipComment(pos, 1))
            continue;
        if (c != 0 && user.nestOpen.find(static_cast<char>(c)) != std::string::npos) {
            ++level;
            ++pos;
        } else if (c != 0 && user.nestClose.find(static_cast<char>(c)) != std::string::npos) {
            if (level > 0)
                --level;
            ++pos;
        } else {
            size_t e = identifierEnd(pos);
            pos = e > pos ? e : pos + 1;
        }
    }
}

bool Preprocessor::tryMacroCall()
{
    const PreprocessorSyntax& user = syntax()->user;
    // A return of false means nothing was consumed and step() goes on to the next handler; each
    // return of true follows a shift past the call.
    size_t pos = 1;
    if (!matchStart(user.callStart, pos))
        return false;
    size_t nameStart = pos;
    size_t nameEnd = identifierEnd(pos);
    if (nameEnd == nameStart)
        return false;
    size_t shortEnd = nameEnd;
    // A call may end right after its name. This is where such a short call ends; an argument list
    // found below replaces it.
    bool hasShortEnd = matchEnd(user.callEnd, shortEnd);
    std::string_view name(reinterpret_cast<const char*>(input_->text + nameStart), nameEnd - nameStart);

    if (input_->parameterNames) {
        // Parameters are looked up before macros, so a parameter hides a macro of the same name.
        // Its value was expanded in advance and is written without being read again.
        const std::vector<std::string>& names = *input_->parameterNames;
        for (size_t i = 0; i < names.size(); ++i) {
            if (names[i] != name)
                continue;
            if (!hasShortEnd)
                return false;
            if (input_->arguments && i < input_->arguments->size())
                write((*input_->arguments)[i]);
            shift(shortEnd);
            return true;
        }
    }

    std::shared_ptr<PreprocessorMacro> macro = findMacro(name);
    if (!macro)
        return false;

    std::vector<size_t> argStart, argEnd;
    bool hasArgumentList = false;
    size_t callEnd = shortEnd;
    size_t q = nameEnd;
    // An empty argument start consumes nothing and does not count as the beginning of a list.
    if (matchSequence(user.argStart, q) && q > nameEnd) {
        size_t after = 0;
        SplitResult result = splitCallArguments(q, argStart, argEnd, after);
        if (result == SplitResult::TOO_MANY) {
            shift(after);
            return true;
        }
        if (result == SplitResult::OK) {
            hasArgumentList = true;
            callEnd = after;
        } else {
            // The input ended inside the list: a call without arguments, and
            // the list is read again as text.
            argStart.clear();
            argEnd.clear();
        }
    }
    if (!hasArgumentList && !hasShortEnd)
        return false;

    if (macro->mode == PreprocessorMacro::MODE_DEFINED) {
        // Anything but exactly one argument is not a call, and the name is copied as text.
        if (argStart.size() != 1)
            return false;
        std::string text = withoutPlainComments(argStart[0], argEnd[0], 1, false);
        size_t b = text.find_first_not_of(" \t\n");
        size_t e = text.find_last_not_of(" \t\n");
        std::string_view asked = b == std::string::npos ? std::string_view() : std::string_view(text).substr(b, e - b + 1);
        write(findMacro(asked) ? "1" : "0", 1);
        shift(callEnd);
        return true;
    }
    if (macro->body.empty()) {
        shift(callEnd);
        return true;
    }
    if (!branchOn()) {
        // Nothing an expansion makes in an off branch reaches the output,
        // so it is not made: the call is consumed as a whole, leaving only
        // its own newlines when lines are kept.
        if (lineKeeping_)
            writeNewlinesOf(1, callEnd - 1, 0);
        shift(callEnd);
        return true;
    }
    // A body that calls its own macro would recurse without end; the depth limit turns that into
    // an error.
    if (nesting_ >= MAX_NESTING) {
        error(formatMessage("macro expansion nested too deeply: %s", macro->name.c_str()));
        shift(callEnd);
        return true;
    }
    expandMacro(macro, argStart, argEnd, hasArgumentList);
    shift(callEnd);
    return true;
}

void Preprocessor::expandMacro(const std::shared_ptr<PreprocessorMacro>& macro, const std::vector<size_t>& argStart,
                               const std::vector<size_t>& argEnd, bool hasArgumentList)
{
    std::vector<std::string> arguments;
    arguments.reserve(argStart.size());
    // Arguments are evaluated first, while the positions still refer to the current input and the
    // caller's syntax and parameters are in force. A macro used in an argument is thus expanded
    // before the body sees it.
    for (size_t i = 0; i < argStart.size(); ++i) {
        std::string raw = textOf(argStart[i], argEnd[i]);
        arguments.push_back(evaluateText(raw.data(), raw.size(), 1));
    }

    InputContext body;
    body.fileName = input_->fileName;
    body.includeBase = input_->includeBase;
    body.line = input_->line;
    body.situation = 0;
    body.argumentsAllowed = true;
    body.arguments = &arguments;
    body.parameterNames = macro->mode > 0 ? &macro->parameters : nullptr;
    body.inComment = macro->inComment;
    // The body writes straight into its caller's output, so no intermediate string is needed.
    body.outputString = input_->outputString;
    body.outputSink = input_->outputSink;
    const PreprocessorSyntax& macroUser = macro->syntax->user;
    // If F stands for g, "F(1,2)" becomes "g(1,2)" and is read again, so g can take the list as
    // its own arguments. White space after the body is cut so that the list follows the name
    // directly.
    if (macro->mode == PreprocessorMacro::MODE_NO_ARGUMENTS && hasArgumentList && macroUser.callEnd.empty()) {
        // A macro that takes no arguments keeps the list after its body.
        size_t bodyEnd = macro->body.find_last_not_of(" \t\n");
        body.storage = "\n";
        if (bodyEnd != std::string::npos)
            body.storage.append(macro->body, 0, bodyEnd + 1);
        body.storage += macroUser.argStart;
        for (size_t i = 0; i < arguments.size(); ++i) {
            if (i > 0)
                body.storage += macroUser.argSeparator;
            body.storage += arguments[i];
        }
        body.storage += macroUser.argEnd;
        // The list is already evaluated text, so nothing in it may be taken as a reference to an
        // argument.
        body.argumentsAllowed = false;
    } else {
        body.storage.reserve(macro->body.size() + 1);
        body.storage = "\n";
        body.storage += macro->body;
    }
    body.useStorage();
    // Charged by body size before it is read, so macros that multiply each other run out of budget
    // rather than time.
    if (!charge(1 + body.storage.size()))
        return;

    // The body is read under the syntax stored with the macro, whatever syntax the place of the
    // call uses.
    pushSyntax(macro->syntax);
    runNested(body);
    popSyntax();
}

std::string Preprocessor::evaluateText(const char* text, size_t length, int situation)
{
    // Runs the text as a nested input that writes into a string. An empty text costs nothing; a
    // failure returns what has been collected, and callers learn of it through failed_.
    std::string result;
    if (length == 0)
        return result;
    if (nesting_ >= MAX_NESTING) {
        error("text evaluation nested too deeply");
        return result;
    }
    if (!charge(1 + length))
        return result;
    InputContext context;
    context.storage.reserve(length + 1);
    context.storage = "\n";
    context.storage.append(text, length);
    context.useStorage();
    context.fileName = input_->fileName;
    context.includeBase = input_->includeBase;
    context.line = input_->line;
    // The text still belongs to the current body, so parameters and argument references in it have
    // to resolve as they would there.
    context.arguments = input_->arguments;
    context.parameterNames = input_->parameterNames;
    context.argumentsAllowed = input_->argumentsAllowed;
    context.inComment = input_->inComment;
    context.situation = situation;
    context.outputString = &result;
    runNested(context);
    return result;
}

// ---------------------------------------------------------------------------
// Include files

void Preprocessor::processIncludeFile(const std::string& name)
{
    // Plain concatenation, so includeBase has to bring its own trailing separator.
    std::string path = PathUtil::isAbsolute(name) ? name : input_->includeBase + name;
    File* file = FileSystem::getInstance().open(path.c_str(), File::MODE_READ);
    if (!file || !file->isOpen()) {
        delete file;
        error(formatMessage("Could find include file: %s", name.c_str()));
        return;
    }
    // A file that includes itself, directly or through others, ends here unless the work budget
    // runs out first.
    if (nesting_ >= MAX_NESTING) {
        delete file;
        error(formatMessage("include files nested too deeply: %s", name.c_str()));
        return;
    }
    ++includeCount_;
    InputContext included;
    included.storage = readWholeFile(file);
    delete file;
    // A file read again adds no input: a chain of files that each include
    // the next twice must not buy itself the budget it spends.
    if (countedIncludes_.insert(path).second)
        inputBytes_ += included.storage.size();
    // Unlike the input size, the work is charged on every read, including repeated ones.
    if (!charge(1 + included.storage.size()))
        return;
    if (!included.storage.empty())
        included.storage.insert(included.storage.begin(), '\n');
    // Comes after the insertion, which changes the length and may move the string's bytes.
    included.useStorage();
    included.fileName = name;
    // Nested includes start from the folder of the file that names them.
    PathUtil::getDirectory(path, included.includeBase);
    included.situation = 2;
    included.outputString = input_->outputString;
    included.outputSink = input_->outputSink;

    pushSyntax(syntax());
    const std::vector<PreprocessorCommentForm>& comments = syntax()->comments;
    auto writeMarker = [&](const std::string& file, unsigned int line, const char* kind) {
        if (!lineKeeping_ || comments.empty())
            return;
        // With a form from "//" to a newline, entering a.h writes "//include a.h(1):1" and a line
        // end. The kind is "1" on entering and "2" on returning, the latter with the includer's
        // name and line.
        std::string marker = comments.front().start + "include " + file + "(" + std::to_string(line) + "):" + kind +
                             comments.front().end;
        if (comments.front().end != "\n")
            marker += "\n";
        // Goes past write, so the marker is neither held back by an off branch nor given "\r\n"
        // line ends.
        writeRaw(marker.data(), marker.size());
    };
    writeMarker(name, 1, "1");
    runNested(included);
    writeMarker(input_->fileName, input_->line, "2");
    writeDirectiveNewline();
    popSyntax();
}
