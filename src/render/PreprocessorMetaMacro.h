// The directives of the text preprocessor ("#define", "#if" and the rest):
// one small object each, owned and registered by the preprocessor.
#pragma once

#include "render/PreprocessorTypes.h"

class Preprocessor;

// Interface through which parseDirective() runs a directive: it finds the object by name, checks
// the argument count, calls execute() and then consumes the line. The objects here hold no data of
// their own; what must last between directives, such as macros and conditional states, is kept
// through the Preprocessor passed in.
class PreprocessorMetaMacro {
public:
    virtual ~PreprocessorMetaMacro() {}
    // The arguments lie in the preprocessor's current input; the line is
    // consumed by the caller afterwards.
    virtual bool execute(Preprocessor& pp, const DirectiveArguments& args) = 0;
    // The name as it stands in the text, without the leading "#".
    virtual const char* getName() const = 0;
    // A directive with a non-zero count needs at least one argument.
    virtual int getArgumentCount() const = 0;
};

// "#define" and "#defeval" differ only in whether the body is expanded first.
class PreprocessorMetaMacroDefine : public PreprocessorMetaMacro {
public:
    bool execute(Preprocessor& pp, const DirectiveArguments& args) override;
    const char* getName() const override { return "define"; }
    // The parser only tests whether this is above 0, so "#define A" with one argument is accepted
    // and gives an empty body.
    int getArgumentCount() const override { return 2; }

protected:
    // Shared by both directives; evaluateBody selects expansion of the body at definition time,
    // and the two messages name the directive in errors.
    bool define(Preprocessor& pp, const DirectiveArguments& args, bool evaluateBody, const char* identifierMessage,
                const char* parameterMessage);
};

// Inherits the argument count and reuses define().
class PreprocessorMetaMacroDefeval : public PreprocessorMetaMacroDefine {
public:
    bool execute(Preprocessor& pp, const DirectiveArguments& args) override;
    const char* getName() const override { return "defeval"; }
};

class PreprocessorMetaMacroUndef : public PreprocessorMetaMacro {
public:
    bool execute(Preprocessor& pp, const DirectiveArguments& args) override;
    const char* getName() const override { return "undef"; }
    int getArgumentCount() const override { return 1; }
};

// Turns its new level on or off by looking a name up in the macro table, without evaluating an
// expression.
class PreprocessorMetaMacroIfdef : public PreprocessorMetaMacro {
public:
    bool execute(Preprocessor& pp, const DirectiveArguments& args) override;
    const char* getName() const override { return "ifdef"; }
    int getArgumentCount() const override { return 1; }

protected:
    // wantDefined is true for "#ifdef" and false for "#ifndef"; everything but the messages is
    // otherwise the same.
    bool test(Preprocessor& pp, const DirectiveArguments& args, bool wantDefined, const char* extraMessage,
              const char* identifierMessage);
};

class PreprocessorMetaMacroIfndef : public PreprocessorMetaMacroIfdef {
public:
    bool execute(Preprocessor& pp, const DirectiveArguments& args) override;
    const char* getName() const override { return "ifndef"; }
};

// Opens a level and evaluates its expression only if the surrounding branch is on.
class PreprocessorMetaMacroIf : public PreprocessorMetaMacro {
public:
    bool execute(Preprocessor& pp, const DirectiveArguments& args) override;
    const char* getName() const override { return "if"; }
    int getArgumentCount() const override { return 1; }
};

// Works on the level already open and evaluates its expression only while no earlier branch was
// taken.
class PreprocessorMetaMacroElif : public PreprocessorMetaMacro {
public:
    bool execute(Preprocessor& pp, const DirectiveArguments& args) override;
    const char* getName() const override { return "elif"; }
    int getArgumentCount() const override { return 1; }
};

class PreprocessorMetaMacroElse : public PreprocessorMetaMacro {
public:
    bool execute(Preprocessor& pp, const DirectiveArguments& args) override;
    const char* getName() const override { return "else"; }
    // With 0 the parser accepts the bare directive; an extra argument draws at most a warning.
    int getArgumentCount() const override { return 0; }
};

class PreprocessorMetaMacroEndif : public PreprocessorMetaMacro {
public:
    bool execute(Preprocessor& pp, const DirectiveArguments& args) override;
    const char* getName() const override { return "endif"; }
    int getArgumentCount() const override { return 0; }
};

// Takes the name quoted, in angle brackets or bare.
class PreprocessorMetaMacroInclude : public PreprocessorMetaMacro {
public:
    bool execute(Preprocessor& pp, const DirectiveArguments& args) override;
    const char* getName() const override { return "include"; }
    int getArgumentCount() const override { return 1; }
};

// Writes the value of its expression to the output as a decimal number and changes no conditional
// state.
class PreprocessorMetaMacroEval : public PreprocessorMetaMacro {
public:
    bool execute(Preprocessor& pp, const DirectiveArguments& args) override;
    const char* getName() const override { return "eval"; }
    int getArgumentCount() const override { return 1; }
};
