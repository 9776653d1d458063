// Reading the runnable examples out of a page's fenced blocks.
#include "DocExamples.h"

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace {

// The languages whose blocks are game files; every other fence (shell
// commands, text) is prose the tests leave alone.
bool isGameFileLanguage(const std::string& language)
{
    return language == "lua" || language == "xml" || language == "oxs";
}

// An all-blank line gives an empty string. Taking "\r" off as well lets fences match in pages with
// CRLF line ends.
std::string trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return "";
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

}  // namespace

// One pass over the page: the outer loop finds an opening fence, the inner one reads on from the
// same stream to its close. Faults are collected rather than thrown, so one call reports as many
// as it can.
DocExamplePage DocExamples::read(const std::string& pageName, const std::string& text)
{
    DocExamplePage page;
    std::map<std::string, std::string> files;
    // Game-file blocks written since the last log block, by line: each must
    // be followed by a log block that runs it.
    std::vector<int> unrun;
    std::istringstream in(text);
    std::string line;
    int lineNumber = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        const std::string opening = trim(line);
        if (opening.compare(0, 3, "```") != 0)
            continue;
        // "```lua scripts/a.lua" gives language "lua" and name "scripts/a.lua"; a bare "```"
        // leaves both empty, and the block is then skipped as prose.
        std::istringstream info(opening.substr(3));
        std::string language, name;
        info >> language >> name;
        const int blockLine = lineNumber;
        std::string body;
        bool closed = false;
        while (std::getline(in, line)) {
            ++lineNumber;
            // Only a bare fence closes a block; a line such as "```lua" inside one is part of its
            // body.
            if (trim(line) == "```") {
                closed = true;
                break;
            }
            body += line + "\n";
        }
        const std::string where = pageName + ":" + std::to_string(blockLine);
        // The inner loop has read to the end of the page by now. Leaving by break still lets the
        // loop at the end report earlier blocks that were not run.
        if (!closed) {
            page.faults.push_back(where + ": the block is never closed");
            break;
        }
        if (isGameFileLanguage(language)) {
            if (name.empty()) {
                page.faults.push_back(where + ": a " + language + " block names no file, so no test runs it");
                continue;
            }
            // Appended, so a later block naming the same file continues it.
            files[name] += body;
            unrun.push_back(blockLine);
        } else if (language == "log") {
            if (name.empty() || files.count(name) == 0) {
                page.faults.push_back(where + ": the log block names no script the page has written");
                continue;
            }
            DocExample example;
            example.page = pageName;
            example.line = blockLine;
            example.script = name;
            // A copy of the files as they stand here: blocks further down the page don't change
            // this example.
            example.files = files;
            std::istringstream lines(body);
            std::string expected;
            while (std::getline(lines, expected))
                if (!trim(expected).empty())
                    example.expectedLog.push_back(trim(expected));
            if (example.expectedLog.empty())
                page.faults.push_back(where + ": the log block expects nothing");
            else
                page.examples.push_back(example);
            // Reached even when the log block was empty, so its game files aren't reported a
            // second time; a log block naming no known script leaves them pending.
            unrun.clear();
        }
    }
    for (int blockLine : unrun)
        page.faults.push_back(pageName + ":" + std::to_string(blockLine) +
                              ": no log block after this example runs it");
    return page;
}

std::vector<std::string> DocExamples::pagesIn(const std::string& folder)
{
    std::vector<std::string> pages;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().extension() == ".md")
            pages.push_back(entry.path().string());
    // The directory iterator's order is unspecified; sorting makes it repeatable.
    std::sort(pages.begin(), pages.end());
    return pages;
}
