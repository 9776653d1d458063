// Gathers the messages an outside library reports during one piece of work
// (a decode, a load) and writes each distinct one to the log as one line,
// with its repeat count, so a damaged file makes a few lines, not thousands,
// and nothing reaches the terminal.
#pragma once

#include <string>
#include <vector>

class LibraryMessageLog {
public:
    // `prefix` starts every line ("libpng", "libjpeg").
    explicit LibraryMessageLog(std::string prefix);
    // Writes what is still gathered.
    ~LibraryMessageLog();

    LibraryMessageLog(const LibraryMessageLog&) = delete;
    LibraryMessageLog& operator=(const LibraryMessageLog&) = delete;

    // One message; a trailing newline is dropped. Messages past the first
    // kMaxDistinct different texts are only counted.
    void add(const char* text);

    // Writes one line per distinct message, in first-seen order, then forgets them.
    void flush();

    static const size_t kMaxDistinct = 16;

private:
    struct Entry {
        std::string text;
        size_t count;
    };
    std::string prefix_;
    std::vector<Entry> entries_;
    size_t uncounted_ = 0;
};
