// The preprocessor's inner records: the syntax in force, user macros and
// the input being read. Shared by the preprocessor and its directives.
#pragma once

#include "render/PreprocessorCharSet.h"
#include "render/PreprocessorOptions.h"

#include <memory>
#include <string>
#include <vector>

// One active comment or string form; kinds are per situation (0 directive
// arguments and macro bodies, 1 macro call arguments, 2 plain text).
struct PreprocessorCommentForm {
    enum : int { COPY_TEXT = 1, COPY_DELIMITERS = 2, EXPAND = 4, INACTIVE = 64 };

    std::string start;
    std::string end;
    unsigned char quote = 0;
    unsigned char terminator = 0;
    int kinds[3] = {0, 0, 0};
};

// The syntax in force. No directive changes a state once built, so entries
// of the syntax stack and the states recorded in macros share one immutable
// copy; sharing it is indistinguishable from copying it.
struct SyntaxState {
    PreprocessorSyntax user;
    PreprocessorSyntax directive;
    std::vector<PreprocessorCommentForm> comments; // tried first to last
    PreprocessorCharSet operatorSet;
    PreprocessorCharSet bracketSet;
    PreprocessorCharSet identifierSet;
    bool keepNewline = true;
};

struct PreprocessorMacro {
    enum : int { MODE_DEFINED = -2, MODE_NO_ARGUMENTS = -1, MODE_POSITIONAL = 0 };

    std::string name;
    std::string body;
    std::vector<std::string> parameters; // named parameters (mode > 0)
    int mode = MODE_NO_ARGUMENTS;        // or the number of named parameters
    std::shared_ptr<const SyntaxState> syntax;
    bool inComment = false;
};

// What is being read. Position 0 is the character consumed last (the
// look-behind character); unread text starts at position 1.
struct InputContext {
    std::string storage;                      // owned text, when not the caller's
    const unsigned char* text = nullptr;      // position 0
    size_t length = 0;                        // valid characters from position 0
    std::string fileName;
    std::string includeBase;                  // folder that relative includes start from
    unsigned int line = 1;
    bool endOfInput = false;
    bool inComment = false;
    int situation = 2;
    bool argumentsAllowed = false;
    const std::vector<std::string>* arguments = nullptr;  // evaluated call arguments
    const std::vector<std::string>* parameterNames = nullptr;
    std::string* outputString = nullptr;
    IPreprocessorOutputSink* outputSink = nullptr;

    void useStorage()
    {
        text = reinterpret_cast<const unsigned char*>(storage.data());
        length = storage.size();
    }
};

// Where a directive's arguments and (for #define) its parameters lie in the
// current input.
struct DirectiveArguments {
    size_t start[2] = {0, 0};
    size_t end[2] = {0, 0};
    int count = 0;
    std::vector<size_t> parameterStart;
    std::vector<size_t> parameterEnd;
    bool hasParameterList = false;
    size_t lineEnd = 0; // the input is consumed up to here
};
