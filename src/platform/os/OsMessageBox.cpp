// Non-blocking user messages over stderr and the log.
#include "platform/os/OsMessageBox.h"

#include "base/log/Log.h"

#include <cstdio>
#include <cstring>

static const char* orEmpty(const char* text)
{
    return text ? text : "";
}

static bool endsWithNewline(const char* text)
{
    size_t length = std::strlen(text);
    return length > 0 && text[length - 1] == '\n';
}

void OsMessageBox::show(const char* caption, const char* text)
{
    caption = orEmpty(caption);
    text = orEmpty(text);
    const char* end = endsWithNewline(text) ? "" : "\n";
    std::fprintf(stderr, "%s: %s%s", caption, text, end);
    std::fflush(stderr);
    Log::getInstance() << caption << ": " << text << end;
}

bool OsMessageBox::askYesNo(const char* caption, const char* text, bool defaultAnswer)
{
    show(caption, text);
    const char* answer = defaultAnswer ? "Yes" : "No";
    std::fprintf(stderr, "%s: answered %s\n", orEmpty(caption), answer);
    Log::getInstance() << orEmpty(caption) << ": answered " << answer << "\n";
    return defaultAnswer;
}
