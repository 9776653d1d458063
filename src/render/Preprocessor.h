// A macro preprocessor for plain text with a configurable syntax, used on
// generated shader source. Its output bytes name the shader cache files, so
// line ends, blank lines and what directives leave behind are exact.
// Built from one options record, run once, destroyed. Main thread only.
#pragma once

#include "render/PreprocessorOptions.h"
#include "render/PreprocessorTypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class PreprocessorMetaMacro;

class Preprocessor {
public:
    // Nesting of macro expansions, evaluated texts and include files together;
    // self-calling macros and self-including files stop here with an error.
    static constexpr int MAX_NESTING = 200;
    static constexpr int MAX_ARGUMENTS = 100;
    static constexpr int MAX_CONDITIONAL_LEVEL = 49;
    // All the text one run may produce, evaluated arguments and conditions
    // included: a few macros that each double the one before would
    // otherwise fill memory. Twenty times the largest generated shader.
    static constexpr size_t MAX_OUTPUT_BYTES = 4u << 20;
    // Below that, a run may produce this much beyond what it reads, plus so
    // many bytes for each byte of input and include files read. Shader
    // sources produce less than they read (their conditionals leave parts
    // out); a few bytes of doubling macros would otherwise cost the work of
    // the whole 4 MiB, seconds even in the normal build.
    static constexpr size_t OUTPUT_ALLOWANCE_BYTES = 32u << 10;
    static constexpr size_t OUTPUT_BYTES_PER_INPUT_BYTE = 16;
    // The bound for a run that has read `inputBytes` so far.
    static size_t outputLimit(size_t inputBytes);

    // The work one run may do, whether or not it writes anything: a unit
    // for every processing step, every macro expansion, evaluated text and
    // include file, and one for every byte each of those is handed and
    // every byte a call's argument list is scanned over. Macros that write
    // nothing, text in off branches and files included again and again
    // cost work without adding output, so the output bound alone does not
    // end them. Like the output bound it grows with what the run read (each
    // file counted once, however often it is included), up to a cap that a
    // normal build gets through in well under a second.
    static constexpr uint64_t WORK_ALLOWANCE_UNITS = uint64_t(1) << 20;
    static constexpr uint64_t WORK_UNITS_PER_INPUT_BYTE = 64;
    static constexpr uint64_t MAX_WORK_UNITS = uint64_t(32) << 20;
    // The budget of a run that has read `inputBytes` so far.
    static uint64_t workLimit(size_t inputBytes);
    // The work done so far.
    uint64_t getWorkDone() const { return workDone_; }

    explicit Preprocessor(const PreprocessorOptions& options);
    ~Preprocessor();
    Preprocessor(const Preprocessor&) = delete;
    Preprocessor& operator=(const Preprocessor&) = delete;

    // Processes the current input to its end. False (with "Preprocession
    // failed, check log" written to the output) once any error occurred; the
    // output of a failed run must not be used.
    bool run();

    // "file(line) : error: message" to the log; the run stops after the
    // current step.
    void error(const std::string& message);
    void warning(const std::string& message);
    bool hasFailed() const { return failed_; }
    // Include files read so far: an output that read none depends on its
    // input text alone.
    int getIncludeCount() const { return includeCount_; }

    // Processes text in a fresh input that shares the current one's file
    // name, line, arguments and in-comment state, and returns its output.
    std::string evaluateText(const char* text, size_t length, int situation);
    void processIncludeFile(const std::string& name);

    // The value of a condition after macro expansion ("#if", "#elif", "#eval").
    int32_t evaluateCondition(size_t start, size_t end);
    // The integer and text expression evaluator (see PreprocessorExpression).
    static bool evaluate(const char* text, size_t length, int32_t& value);

    // printf-style formatting into a string of whatever length it needs.
    static std::string formatMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

    // --- services for the directives ---
    const std::shared_ptr<const SyntaxState>& syntax() const { return syntaxStack_.back(); }
    InputContext& input() { return *input_; }
    bool lineKeeping() const { return lineKeeping_; }
    bool warningsOn() const { return warnings_; }

    std::shared_ptr<PreprocessorMacro> findMacro(std::string_view name) const;
    void defineMacro(std::shared_ptr<PreprocessorMacro> macro);
    void removeMacro(std::string_view name);

    // Conditional stack: 0 on, 1 off (a later branch may turn on), 2 off (a
    // branch was taken).
    bool branchOn() const { return conditionalStates_[conditionalLevel_] == 0; }
    int conditionalLevel() const { return conditionalLevel_; }
    int& conditionalState(int level) { return conditionalStates_[level]; }
    void setConditionalLevel(int level) { conditionalLevel_ = level; }
    // Records where the conditional of the current level was opened, for
    // the message when it is never closed.
    void noteConditionalOpened(const char* directive);

    // Writes through the output rules (conditional branch, CRLF, no 0 bytes).
    void write(const char* text, size_t length);
    void write(const std::string& text) { write(text.data(), text.size()); }
    // Straight to the output target, bypassing every rule.
    void writeRaw(const char* text, size_t length);

    unsigned char charAt(size_t pos) const
    {
        return pos < input_->length ? input_->text[pos] : 0;
    }
    std::string textOf(size_t start, size_t end) const;
    size_t identifierEnd(size_t start) const;
    // Blanks, tabs and newlines trimmed from both ends of [start, end).
    void trimRange(size_t& start, size_t& end) const;
    bool isOneIdentifier(size_t start, size_t end) const;
    // The text of [start, end) without the plain comments of the situation;
    // with keepQuotePairs a quote character stays with the character after it.
    std::string withoutPlainComments(size_t start, size_t end, int situation, bool keepQuotePairs) const;
    // Nothing but blanks, tabs and newlines once plain comments are skipped.
    bool isBlankRange(size_t start, size_t end) const;
    // Newlines in [start, end] counted for directives that keep line counts.
    void writeNewlinesOf(size_t start, size_t endInclusive, int skip);
    // The newline a directive leaves when the line's own newline is consumed.
    void writeDirectiveNewline();

private:
    enum class SplitResult { OK, END_OF_INPUT, TOO_MANY };

    void addComment(const PreprocessorCommentSpec& given);
    void registerDirective(PreprocessorMetaMacro* directive);

    void step();
    bool tryComment();
    bool parseDirective();
    bool splitDirectiveArguments(size_t pos, bool isDefine, DirectiveArguments& args);
    bool scanSecondDirectiveArgument(DirectiveArguments& args);
    // One step through a directive argument's text: a comment, a bracket
    // (counted in level) or a word.
    void stepDirectiveArgument(size_t& p, int& level);
    bool tryMacroCall();
    bool tryArgumentReference();
    void copyIdentifier();
    void expandMacro(const std::shared_ptr<PreprocessorMacro>& macro, const std::vector<size_t>& argStart,
                     const std::vector<size_t>& argEnd, bool hasArgumentList);
    SplitResult splitCallArguments(size_t pos, std::vector<size_t>& argStart, std::vector<size_t>& argEnd,
                                   size_t& after);

    // Elements of pattern from index from on; pos moves past the match.
    bool matchSequence(const std::string& pattern, size_t& pos, size_t from = 0) const;
    bool matchStart(const std::string& pattern, size_t& pos) const;
    bool matchEnd(const std::string& pattern, size_t& pos) const;
    size_t findCommentEnd(const PreprocessorCommentForm& form, size_t pos, int kind, bool report);
    // Moves pos over a whole comment or string active in the situation.
    bool skipComment(size_t& pos, int situation) const;
    void shift(size_t n);

    void pushSyntax(const std::shared_ptr<const SyntaxState>& state);
    void popSyntax();
    int runNested(InputContext& context);
    // Counts units of work; false once the budget is spent (the error is
    // reported once, with the current file and line).
    bool charge(uint64_t units);

    std::unordered_map<std::string_view, std::unique_ptr<PreprocessorMetaMacro>> directives_;
    std::unordered_map<std::string_view, std::shared_ptr<PreprocessorMacro>> macros_; // keys view the macros' names
    std::vector<std::shared_ptr<const SyntaxState>> syntaxStack_;
    InputContext top_;
    InputContext* input_; // the context being read: top_ or one on the call stack
    bool lineKeeping_;
    bool crlfOutput_;
    bool warnings_;
    bool keepComments_;
    int conditionalStates_[MAX_CONDITIONAL_LEVEL + 1] = {};
    int conditionalLevel_ = 0;
    struct OpenedConditional {
        const char* directive = "";
        std::string file; // as messages name it
        unsigned int line = 0;
    };
    OpenedConditional openedConditionals_[MAX_CONDITIONAL_LEVEL + 1];
    bool refuseUnclosedConditionals_ = false;
    std::string messageName_;
    // The name messages give the input being read.
    const std::string& messageFileName() const;
    int nesting_ = 0;
    int includeCount_ = 0;
    size_t producedBytes_ = 0;
    size_t inputBytes_ = 0; // the input text and every include file read, each file once
    std::unordered_set<std::string> countedIncludes_; // paths already in inputBytes_
    uint64_t workDone_ = 0;
    bool failed_ = false;
};
