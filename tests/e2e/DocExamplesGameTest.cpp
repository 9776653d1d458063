// Every Lua and scene-file example of the pages in docs/ runs in the real
// engine, read from the page at test time, and its log must hold what the
// page says it does. A picture an example saves must show a lit scene, not
// the black of a camera turned away or a scene that never loaded.
#include "DocExamples.h"
#include "GameRun.h"
#include "Screenshot.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

namespace {

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The expected lines in order, each inside some log line after the last
// one matched; gives the first that is missing, or "".
std::string firstMissingLine(const std::string& log, const std::vector<std::string>& expected)
{
    size_t from = 0;
    for (const std::string& line : expected) {
        const size_t at = log.find(line, from);
        if (at == std::string::npos)
            return line;
        from = at + line.size();
    }
    return "";
}

// The pictures the example's scripts save (saveScreenshot("NAME")).
std::vector<std::string> savedPictures(const DocExample& example)
{
    std::vector<std::string> names;
    const std::regex call("saveScreenshot\\(\"([^\"]+)\"\\)");
    for (const auto& file : example.files)
        for (std::sregex_iterator it(file.second.begin(), file.second.end(), call), end; it != end; ++it)
            names.push_back((*it)[1]);
    return names;
}

struct ReaderCase {
    const char* name;
    const char* page;
    size_t examples;
    size_t faults;
    const char* script;       // of the last example
    const char* file;         // a file of the last example ...
    const char* contents;     // ... and its contents
    size_t expectedLines;     // of the last example
};

}  // namespace

TEST(DocExamplesGameTest, ThePageReaderTakesEveryFencedGameFileAndFindsTheOnesNoLogBlockRuns)
{
    const ReaderCase cases[] = {
        {"two blocks of one file join, the log block runs them",
         "text\n```lua a.lua\nx = 1\n```\nmore\n```lua a.lua\ny = 2\n```\n```log a.lua\nfirst\n\n  second  \n```\n",
         1, 0, "a.lua", "a.lua", "x = 1\ny = 2\n", 2},
        {"a scene block and a script, then a second example sees both and a later block",
         "```xml s.oxs\n<oxS/>\n```\n```lua g.lua\ng()\n```\n```log g.lua\nA\n```\n```lua h.lua\nh()\n```\n"
         "```log h.lua\nB\n```\n",
         2, 0, "h.lua", "s.oxs", "<oxS/>\n", 1},
        {"shell and text fences are prose", "```sh\norvane\n```\n```\nplain\n```\n", 0, 0, "", "", "", 0},
        {"a block no log block follows", "```lua a.lua\nx()\n```\n```log a.lua\nL\n```\n```lua a.lua\nz()\n```\n",
         1, 1, "a.lua", "a.lua", "x()\n", 1},
        {"a block without a file name", "```lua\nx()\n```\n", 0, 1, "", "", "", 0},
        {"a log block for a script the page never wrote", "```lua a.lua\nx()\n```\n```log b.lua\nL\n```\n", 0, 2, "",
         "", "", 0},
        {"a log block that expects nothing", "```lua a.lua\nx()\n```\n```log a.lua\n\n```\n", 0, 1, "", "", "", 0},
        {"an unclosed block", "```lua a.lua\nx()\n", 0, 1, "", "", "", 0},
    };
    for (const ReaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        const DocExamplePage page = DocExamples::read("page.md", c.page);
        EXPECT_EQ(c.examples, page.examples.size());
        EXPECT_EQ(c.faults, page.faults.size());
        if (page.examples.empty() || c.examples == 0)
            continue;
        const DocExample& last = page.examples.back();
        EXPECT_EQ(c.script, last.script);
        ASSERT_EQ(1u, last.files.count(c.file));
        EXPECT_EQ(c.contents, last.files.at(c.file));
        EXPECT_EQ(c.expectedLines, last.expectedLog.size());
    }
}

TEST(DocExamplesGameTest, EveryExampleOfThePagesRunsAndItsLogSaysWhatThePageSays)
{
    const std::vector<std::string> pages = DocExamples::pagesIn(ORV_DOCS_DIR);
    ASSERT_FALSE(pages.empty()) << ORV_DOCS_DIR;
    size_t examples = 0;
    for (const std::string& path : pages) {
        const std::string name = path.substr(path.find_last_of('/') + 1);
        SCOPED_TRACE(name);
        const DocExamplePage page = DocExamples::read(name, readText(path));
        for (const std::string& fault : page.faults)
            ADD_FAILURE() << fault;
        for (const DocExample& example : page.examples) {
            SCOPED_TRACE("the example whose log block is at line " + std::to_string(example.line));
            ++examples;
            // The page's files go in a folder of their own given with -base,
            // as the page tells a reader to start the game.
            // Sound on, as a player has it (OpenAL Soft's null back end).
            GameRun game;
            game.writeGameXml(false, true, true);
            TempDir base;
            for (const auto& file : example.files)
                base.writeFile(file.first, file.second);
            RunResult result = game.run({"-script", example.script, "-base", base.path()}, GameRun::HANG_SECONDS,
                                        {"ALSOFT_DRIVERS=null"});
            ASSERT_EQ(0, result.exitCode) << result.output;
            const std::string log = game.readLog();
            EXPECT_EQ("", firstMissingLine(log, example.expectedLog)) << log;
            for (const std::string& picture : savedPictures(example)) {
                SCOPED_TRACE(picture);
                Screenshot shot;
                // A relative name is taken from the executable's folder.
                ASSERT_TRUE(shot.load(game.gameFolder() + picture)) << log;
                const double lit = shot.share(0, 0, 1, 1, [](const uint8_t* p) {
                    return (int(p[0]) + p[1] + p[2]) / 3 > 40;
                });
                EXPECT_GT(lit, 0.5) << "most of the picture is dark";
            }
        }
    }
    // A reader that stopped finding blocks would pass everything above.
    EXPECT_GE(examples, 1u);
}
