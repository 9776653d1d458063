// Non-blocking user messages over stderr and the platform message sink.
#include "platform/os/OsMessageBox.h"

#include "platform/os/IOsMessageSink.h"
#include "platform/os/OsMessages.h"

#include <cstdio>
#include <cstring>
#include <string>

// Null may not go to "%s" or into a std::string, so it is turned into empty text first.
static const char* orEmpty(const char* text)
{
    return text ? text : "";
}

// stderr has the message already: only a sink gets it again.
static void toSink(const std::string& text)
{
    if (IOsMessageSink* sink = OsMessages::getSink())
        sink->write(text.c_str());
}

static bool endsWithNewline(const char* text)
{
    size_t length = std::strlen(text);
    // The length test keeps empty text from being indexed before its start.
    return length > 0 && text[length - 1] == '\n';
}

void OsMessageBox::show(const char* caption, const char* text)
{
    caption = orEmpty(caption);
    text = orEmpty(text);
    // A sink expects one newline at the end of the message: "Saved" gets one added, "Saved\n" is
    // left alone.
    const char* end = endsWithNewline(text) ? "" : "\n";
    std::fprintf(stderr, "%s: %s%s", caption, text, end);
    std::fflush(stderr);
    toSink(std::string(caption) + ": " + text + end);
}

bool OsMessageBox::askYesNo(const char* caption, const char* text, bool defaultAnswer)
{
    show(caption, text);
    const char* answer = defaultAnswer ? "Yes" : "No";
    std::fprintf(stderr, "%s: answered %s\n", orEmpty(caption), answer);
    // show replaced a null caption only in its own parameter, so it has to be replaced again here.
    toSink(std::string(orEmpty(caption)) + ": answered " + answer + "\n");
    return defaultAnswer;
}
