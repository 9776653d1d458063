// The runnable examples of the pages in docs/, read from the pages
// themselves so that a page and what its examples do cannot part.
//
// A fenced block "```lua FILE" or "```xml FILE" is a file of the page's
// game: blocks naming the same file join in page order. A block
// "```log SCRIPT" closes an example: the game, made of every file the page
// has written so far, is started with SCRIPT, and each line of the block
// must appear in the log (as part of a line), in that order. A Lua or
// scene block without a file name, or with no log block after it on its
// page, is an example no test runs: the reader reports it.
#pragma once

#include <map>
#include <string>
#include <vector>

struct DocExample {
    std::string page;    // file name of the page, for messages
    int line = 0;        // line of the log block
    std::string script;  // the start-up script
    std::map<std::string, std::string> files;  // game-relative name -> contents
    std::vector<std::string> expectedLog;
};

struct DocExamplePage {
    std::vector<DocExample> examples;
    std::vector<std::string> faults;  // blocks that no example runs, and the like
};

class DocExamples {
public:
    // Reads one page's text (name only for messages).
    static DocExamplePage read(const std::string& pageName, const std::string& text);
    // The Markdown pages directly in the folder, sorted by name.
    static std::vector<std::string> pagesIn(const std::string& folder);
};
