// Default syntax of the text preprocessor: C-like macro calls, directive
// lines that start with "#", C comments and quoted literals.
#include "render/PreprocessorOptions.h"

PreprocessorSyntax PreprocessorSyntax::defaultUser()
{
    PreprocessorSyntax s;
    s.argStart = "(";
    s.argSeparator = ",";
    s.argEnd = ")";
    s.argRefPrefix = "#";
    s.quote = '\\';
    s.nestOpen = "(";
    s.nestClose = ")";
    return s;
}

PreprocessorSyntax PreprocessorSyntax::defaultDirective()
{
    PreprocessorSyntax s;
    s.callStart = "\n\002#\002"; // a line start, blanks, "#", blanks
    s.callEnd = "\n";
    s.argStart = "\001";
    s.argSeparator = "\001";
    s.argEnd = "\n";
    s.argRefPrefix = "#";
    s.nestOpen = "(";
    s.nestClose = ")";
    return s;
}

PreprocessorOptions::PreprocessorOptions()
    : userSyntax(PreprocessorSyntax::defaultUser()), directiveSyntax(PreprocessorSyntax::defaultDirective())
{
    comments.push_back({"/*", "*/", "ccc", 0, 0});
    comments.push_back({"\\\n", "", "ccc", 0, 0});
    comments.push_back({"\"", "\"", "sss", 0, 0});
    comments.push_back({"'", "'", "sss", '\\', '\n'});
    comments.push_back({"//", "\n", "ccc", 0, 0});
}
