// The front end's messages in the layer's own listing form and words:
// "(line) : error: ..." for each error found, with Cg's type names, no
// summary lines and none of the front end's internal names.
#pragma once

#include <string>

class CgFrontEndMessages {
public:
    // `log` is glslang's info log, possibly after lines of the layer's own
    // ("(N) : error: ...", kept as they are). Errors that only follow from
    // an earlier one on the same line (the parser's "declaration expected"
    // after a syntax error) are left out.
    static std::string rewrite(const std::string& log);

    // An error line "(N) : error: '#if' at line N is never closed" for
    // every conditional directive of `source` left open at its end (the
    // preprocessor names only the end); empty when none is.
    static std::string unclosedConditionals(const std::string& source);

    // A type as the front end prints it (" temp 2X3 matrix of float") in
    // Cg's spelling ("float2x3").
    static std::string cgTypeName(const std::string& frontEndType);
};
