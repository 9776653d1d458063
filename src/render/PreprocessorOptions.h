// The caller's description of one preprocessor run: where the text comes
// from, where the output goes, and the syntax the preprocessor recognises.
// The defaults give a C-like syntax; the shader builder only swaps the input
// and output and switches line keeping off.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class File;

// Receives every written piece of output, in order.
class IPreprocessorOutputSink {
public:
    virtual ~IPreprocessorOutputSink() {}
    virtual void write(const char* text, size_t length) = 0;
};

// Patterns: a character with neither bit 0x20 nor 0x40 set is a code (1 one
// or more blanks, 2 zero or more blanks, 3/4 the same with newlines, 5 letter,
// 6 letter or white space, 7 digit, 8 identifier-set member, 9 tab, 10
// newline, 11 operator, 12 operator or bracket; bit 0x80 negates), every
// other character must appear literally.
struct PreprocessorSyntax {
    std::string callStart;
    std::string callEnd;      // ends a call without arguments
    std::string argStart;
    std::string argSeparator;
    std::string argEnd;
    std::string argRefPrefix; // followed by a digit 1-9 in a macro body
    char quote = 0;           // 0: none
    std::string nestOpen;
    std::string nestClose;

    static PreprocessorSyntax defaultUser();
    static PreprocessorSyntax defaultDirective();
};

// One comment or string form. kinds holds one letter per situation
// (directive arguments and macro bodies, macro call arguments, plain text):
// c drop, q copy contents, s copy with delimiters, Q/S the same expanded,
// C expand and drop, I/i not active.
struct PreprocessorCommentSpec {
    std::string start;
    std::string end;
    std::string kinds;
    char quote = 0;      // skips the character after it inside the body
    char terminator = 0; // ends the body early, with a warning
};

struct PreprocessorOptions {
    PreprocessorOptions();

    File* inputFile = nullptr; // not owned; read whole when the run is built
    std::string fileName = "defaultFilename";
    // Used when there is no input file; not copied, so it must outlive the
    // preprocessor. Its first character is the look-behind character only, so
    // texts begin with a newline.
    const char* inputText = nullptr;
    size_t inputLength = 0;
    IPreprocessorOutputSink* outputSink = nullptr; // not owned
    std::string* outputString = nullptr;           // not owned; appended to
    PreprocessorSyntax userSyntax;
    PreprocessorSyntax directiveSyntax;
    std::vector<PreprocessorCommentSpec> comments; // added in order, each at the front
    bool keepNewlineAfterEnd = true;
    bool lineKeeping = true;
    bool crlfOutput = true;
    bool warnings = false;
    bool keepComments = false;
    // Messages about the top input name it so when set (the file name stays
    // the base of relative includes), with its first line numbered so.
    std::string messageName;
    unsigned int firstLine = 1;
    // A conditional still open at the end of the input is an error at the
    // line that opened it.
    bool refuseUnclosedConditionals = false;
};
