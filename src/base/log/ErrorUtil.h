// Reports input a format utility cannot handle, in the style of an assertion.
#pragma once

class ErrorUtil {
public:
    // "Error: <message>\n" and, with a file, "<file>(<line>) : Error\n".
    static void reportError(const char* file, const char* message, int line);
};
