// The console's line collection, editing, completion, history, commands and
// what it hands to the drawing side.
#include "base/log/Console.h"

#include "base/log/ConsoleCommand.h"
#include "base/log/IConsoleCanvas.h"
#include "base/log/Log.h"
#include "base/math/Matrix4.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// The command comes from a bare new because addCommand takes ownership. The result is captured by
// copy, as the callback runs long after this function's arguments are gone.
ConsoleCommand* callback(const std::string& name, const std::string& description, const std::string& result)
{
    return new ConsoleCommand(name, description,
                              [result](const std::vector<std::string>&, std::string& out) { out = result; });
}

// Sends each character as both key code and character code; the console takes the typed character
// from the second. The console must have been toggled open, or the keys are dropped.
void type(Console& console, const std::string& text)
{
    for (char c : text)
        console.keyEvent(c, c);
}

// Return runs whatever the input holds, so the text is added to anything typed before. Running a
// line empties the input, which lets tests call this several times in a row.
void enter(Console& console, const std::string& text)
{
    type(console, text);
    console.keyEvent(Console::KEY_RETURN, 13);
}

// A fresh folder and console for each test, so no history carries over. The console is toggled
// open since it ignores keys while closed; keys count from the toggle on, although no frame has
// been drawn and the slide has not moved.
class ConsoleTest : public ::testing::Test {
protected:
    ConsoleTest() : console(dir.path()) { console.toggle(); }

    // Must stay above console, whose constructor needs the path; the folder object is then also
    // destroyed last.
    TempDir dir;
    Console console;
};

TEST_F(ConsoleTest, LogPiecesBuildLines)
{
    // The console is itself a log sink. The shared log outlives this fixture, so the console has
    // to be removed again before the test ends.
    Log::getInstance().addSink(&console);
    Log::getInstance() << "a\nb";
    EXPECT_EQ(console.getOutputLines(), Lines({"a"}));
    EXPECT_EQ(console.getPendingLine(), "b");
    // Pieces are joined without separators until a newline arrives: the pending "b", then "c", 42
    // and the newline make "bc42".
    Log::getInstance() << "c" << 42 << "\n";
    Log::getInstance().removeSink(&console);
    EXPECT_EQ(console.getOutputLines(), Lines({"a", "bc42"}));
    EXPECT_EQ(console.getPendingLine(), "");
}

TEST_F(ConsoleTest, PrintedTextKeepsItsLastPiecePending)
{
    console.write("x");
    // The first piece joins the pending "x" and gives "x1"; "3" has no newline after it and waits.
    console.printText("1\n2\n3");
    EXPECT_EQ(console.getOutputLines(), Lines({"x1", "2"}));
    EXPECT_EQ(console.getPendingLine(), "3");
    console.printText("\n");
    EXPECT_EQ(console.getOutputLines(), Lines({"x1", "2", "3"}));
    EXPECT_EQ(console.getPendingLine(), "");
}

TEST_F(ConsoleTest, TabCyclesThroughMatchingCommands)
{
    console.addCommand(callback("exit", "Quits application", ""));
    console.addCommand(callback("enableFramerateLimit", "limiter", ""));
    console.addCommand(callback("showFps", "fps", ""));
    type(console, "e");
    // Matches come in alphabetical order, not in the order they were added, each with a space
    // after it. With two matches, the third Tab wraps round to the first.
    const Lines expected = {"enableFramerateLimit ", "exit ", "enableFramerateLimit ", "exit "};
    for (const std::string& step : expected) {
        console.keyEvent(Console::KEY_TAB, 9);
        EXPECT_EQ(console.getInput(), step);
    }
    // Typing ends the cycle: completion starts again from the new input.
    console.keyEvent(Console::KEY_BACKSPACE, 8);
    // The backspace removed the space that completion added, so the input is now "exitx". No
    // command starts with that, and Tab leaves it alone.
    type(console, "x");
    EXPECT_EQ(console.getInput(), "exitx");
    console.keyEvent(Console::KEY_TAB, 9);
    EXPECT_EQ(console.getInput(), "exitx");

    console.setInput("s");
    console.keyEvent(Console::KEY_TAB, 9);
    EXPECT_EQ(console.getInput(), "showFps ");
    // Eight backspaces empty the input: seven letters of "showFps" and the added space.
    for (int i = 0; i < 8; ++i)
        console.keyEvent(Console::KEY_BACKSPACE, 8);
    // An empty input matches every registered command, and the first by name is taken. The
    // built-in clear and cls would sort before it, but they are not offered.
    console.keyEvent(Console::KEY_TAB, 9);
    EXPECT_EQ(console.getInput(), "enableFramerateLimit ");
}

TEST_F(ConsoleTest, HistoryGivesBackTheLineBeingTyped)
{
    enter(console, "older");
    enter(console, "newer");
    type(console, "draft");
    // Up stops at the oldest line and Down stops at the unfinished one, which is kept while the
    // history is shown. "older" and "newer" are no commands, yet they are remembered all the same.
    const std::vector<std::pair<int, std::string>> steps = {
        {Console::KEY_UP, "newer"},   {Console::KEY_UP, "older"},   {Console::KEY_UP, "older"},
        {Console::KEY_DOWN, "newer"}, {Console::KEY_DOWN, "draft"}, {Console::KEY_DOWN, "draft"},
    };
    for (const auto& step : steps) {
        console.keyEvent(step.first, 0);
        EXPECT_EQ(console.getInput(), step.second);
    }
}

TEST_F(ConsoleTest, PageUpStopsWhereTheOldestLineShows)
{
    for (int i = 0; i < 30; ++i)
        console.write("line\n");
    for (int i = 0; i < 10; ++i)
        console.keyEvent(Console::KEY_PAGE_UP, 0);
    // The panel shows 23 output lines above the prompt, so 30 lines leave 30 - 23 = 7 to scroll.
    // Each key press moves one line, and ten presses stop at 7.
    EXPECT_EQ(console.getScrollOffset(), 7);
    for (int i = 0; i < 10; ++i)
        console.keyEvent(Console::KEY_PAGE_DOWN, 0);
    EXPECT_EQ(console.getScrollOffset(), 0);

    Console few(dir.path());
    few.toggle();
    // Twenty lines fit the panel whole, so there is nothing to scroll to.
    for (int i = 0; i < 20; ++i)
        few.write("line\n");
    few.keyEvent(Console::KEY_PAGE_UP, 0);
    EXPECT_EQ(few.getScrollOffset(), 0);
}

TEST_F(ConsoleTest, HistoryFileIsWrittenAndReadBack)
{
    enter(console, "first");
    enter(console, "");
    enter(console, "  second  ");
    // The empty line is not recorded, and spaces around a command are kept. The file is read while
    // the console still exists, so lines must reach it as they are entered and not on destruction.
    EXPECT_EQ(dir.readFile(".shell_history"), "first\n  second  \n");

    Console next(dir.path());
    // The file name is appended straight to the folder, which therefore has to end in a slash.
    EXPECT_EQ(next.getHistoryFilePath(), dir.path() + ".shell_history");
    EXPECT_EQ(next.getHistory(), Lines({"first", "  second  "}));
    next.toggle();
    next.keyEvent(Console::KEY_UP, 0);
    EXPECT_EQ(next.getInput(), "  second  ");
}

TEST(ConsoleHistoryTest, OverlongLineIsCutAndReadingGoesOn)
{
    TempDir dir;
    // Covers three cases at once: a line longer than the read buffer, a line ending in "\r\n", and
    // a last line without a newline.
    dir.writeFile(".shell_history", std::string(2000, 'a') + "\nnext\r\nlast");
    Console console(dir.path());
    // Exactly three entries means the rest of the overlong line was dropped and did not become an
    // entry of its own. This is an ASSERT because the checks below index into the list.
    ASSERT_EQ(console.getHistory().size(), 3u);
    EXPECT_EQ(console.getHistory()[0], std::string(Console::HISTORY_LINE_BUFFER - 1, 'a'));
    EXPECT_EQ(console.getHistory()[1], "next");
    EXPECT_EQ(console.getHistory()[2], "last");
}

TEST(ConsoleHistoryTest, MissingFolderLeavesHistoryEmptyAndAppendsAreSkipped)
{
    TempDir dir;
    Console console(dir.path() + "missing/");
    console.toggle();
    enter(console, "cmd");
    // The history in memory works without the file, and the failed write leaves no message among
    // the output lines.
    EXPECT_EQ(console.getHistory(), Lines({"cmd"}));
    EXPECT_EQ(console.getOutputLines(), Lines({"# cmd", "cmd: command not found"}));
}

TEST_F(ConsoleTest, EmptyReturnOnlyShowsThePrompt)
{
    console.keyEvent(Console::KEY_RETURN, 13);
    // The echo is the prompt "# " plus the empty input. No "command not found" follows, and
    // nothing enters the history.
    EXPECT_EQ(console.getOutputLines(), Lines({"# "}));
    EXPECT_TRUE(console.getHistory().empty());
    EXPECT_EQ(dir.readFile(".shell_history"), "");
}

TEST_F(ConsoleTest, CommandsRunWithTheirWords)
{
    std::vector<std::string> seen;
    console.addCommand(new ConsoleCommand("cmd", "d", [&seen](const std::vector<std::string>& words, std::string& out) {
        seen = words;
        out = "one\ntwo";
    }));
    enter(console, " cmd  a b ");
    // Leading spaces are skipped, then every single space separates: the two after "cmd" leave an
    // empty word between them, while the one at the end adds none.
    EXPECT_EQ(seen, Lines({"cmd", "", "a", "b"}));
    // The echo keeps the spaces as typed. The result has no final newline, yet "two" is a finished
    // line and does not stay pending.
    EXPECT_EQ(console.getOutputLines(), Lines({"#  cmd  a b ", "one", "two"}));
    EXPECT_EQ(console.getInput(), "");
}

TEST_F(ConsoleTest, EmptyResultStillAddsALine)
{
    console.addCommand(callback("quiet", "d", ""));
    enter(console, "quiet");
    // The result is always ended with a newline, so an empty one shows as an empty line.
    EXPECT_EQ(console.getOutputLines(), Lines({"# quiet", ""}));
}

TEST_F(ConsoleTest, UnknownCommandIsReportedAsTyped)
{
    enter(console, "foo  bar");
    // The message quotes the input itself, not the split words joined again, so the double space
    // survives.
    EXPECT_EQ(console.getOutputLines(), Lines({"# foo  bar", "foo  bar: command not found"}));
}

TEST_F(ConsoleTest, ManAndHelpShowDescriptions)
{
    console.addCommand(callback("b", "second\ncommand", ""));
    console.addCommand(callback("a", "first", ""));
    enter(console, "man nope");
    enter(console, "help b");
    enter(console, "man");
    // With a name only the description is shown; without one, each command gives its name, its
    // description and an empty line, sorted by name although "b" was added first. The last empty
    // string is the line that ends the result, after the list's own closing empty line.
    EXPECT_EQ(console.getOutputLines(), Lines({"# man nope", "Command nope not found.", "# help b", "second",
                                               "command", "# man", "a", "first", "", "b", "second", "command", "",
                                               ""}));
}

TEST_F(ConsoleTest, ClearRemovesEveryLine)
{
    console.write("x\ny\n");
    enter(console, "cls");
    // The echoed "# cls" is gone too, so the clearing happens after the echo, and no empty result
    // line follows it.
    EXPECT_TRUE(console.getOutputLines().empty());
    console.write("z\n");
    enter(console, "clear");
    EXPECT_TRUE(console.getOutputLines().empty());
}

TEST_F(ConsoleTest, RegisteredCommandNamedLikeABuiltInRunsFirst)
{
    int runs = 0;
    console.addCommand(new ConsoleCommand("clear", "mine", [&runs](const std::vector<std::string>&, std::string&) {
        ++runs;
    }));
    console.write("x\n");
    enter(console, "clear");
    EXPECT_EQ(runs, 1);
    // An empty result alone would leave "x", the echo and an empty line. That nothing is left
    // shows the built-in clear still acts after the registered command.
    EXPECT_TRUE(console.getOutputLines().empty());
}

// Makes ownership visible: its destructor counts in an int outside the object, which can be read
// after the console is gone. Since execute returns the description, a test can tell which of two
// commands with the same name ran.
class CountedCommand : public IConsoleCommand {
public:
    CountedCommand(const std::string& name, const std::string& description, int& deletions)
        : name_(name), description_(description), deletions_(deletions)
    {
    }
    ~CountedCommand() override { ++deletions_; }
    const std::string& getName() const override { return name_; }
    const std::string& getDescription() const override { return description_; }
    std::string execute(const std::vector<std::string>&) override { return description_; }

private:
    std::string name_;
    std::string description_;
    // Refers to the test's own counter, which must outlive every command and so is declared before
    // the console.
    int& deletions_;
};

TEST(ConsoleOwnershipTest, FirstCommandOfANameStaysAndAllAreDeleted)
{
    TempDir dir;
    int deletions = 0;
    {
        // The inner scope destroys the console before the final count is checked.
        Console console(dir.path());
        console.toggle();
        console.addCommand(new CountedCommand("c", "first", deletions));
        console.addCommand(new CountedCommand("c", "second", deletions));
        // The rejected duplicate is deleted inside addCommand, so the caller must not use the
        // pointer afterwards. The first "c" and "d" go with the console, making three.
        EXPECT_EQ(deletions, 1);
        enter(console, "c");
        EXPECT_EQ(console.getOutputLines().back(), "first");
        console.addCommand(new CountedCommand("d", "other", deletions));
    }
    EXPECT_EQ(deletions, 3);
}

TEST(ConsoleKeysTest, KeysAreIgnoredWhileClosed)
{
    TempDir dir;
    Console console(dir.path());
    // This console was never toggled, so both the text and the Return are dropped rather than
    // saved for later.
    type(console, "abc");
    console.keyEvent(Console::KEY_RETURN, 13);
    EXPECT_EQ(console.getInput(), "");
    EXPECT_TRUE(console.getOutputLines().empty());
}

TEST_F(ConsoleTest, OnlyPrintableLowSevenBitsAreTyped)
{
    // 'a' | 0x80 is 0xE1; its low seven bits are 0x61, which is 'a' again. The codes 10 and 127
    // are control characters and add nothing, while '~' at 126 is the last printable one.
    console.keyEvent(97, 'a' | 0x80);
    console.keyEvent(0, 10);
    console.keyEvent(0, 127);
    console.keyEvent(0, '~');
    EXPECT_EQ(console.getInput(), "a~");
    console.keyEvent(Console::KEY_BACKSPACE, 8);
    console.keyEvent(Console::KEY_BACKSPACE, 8);
    // One backspace more than there are characters: on an empty input it does nothing.
    console.keyEvent(Console::KEY_BACKSPACE, 8);
    EXPECT_EQ(console.getInput(), "");
}

// --- Drawing ----------------------------------------------------------------

class RecordingCanvas : public IConsoleCanvas {
public:
    // Only the projection is kept for checking its numbers; the view and world matrices just leave
    // their names in the call order.
    void setProjectionMatrix(const Matrix4& m) override { projection = m; calls.push_back("projection"); }
    void setViewMatrix(const Matrix4&) override { calls.push_back("view"); }
    void setWorldMatrix(const Matrix4&) override { calls.push_back("world"); }
    void enableDepthTest() override { calls.push_back("depthOn"); }
    void disableDepthTest() override { calls.push_back("depthOff"); }
    void setBlendFunc(BlendFactor source, BlendFactor destination) override
    {
        // The factors are recorded as plain numbers, so the expected strings depend on the values
        // of the enum.
        calls.push_back("blend " + std::to_string(source) + " " + std::to_string(destination));
    }
    void drawUserPrimitives(const float* positions, int positionStride, const float* colors, int colorStride,
                            PrimitiveType type, unsigned vertexCount) override
    {
        calls.push_back("primitives " + std::to_string(type) + " " + std::to_string(vertexCount));
        vertices.clear();
        for (unsigned i = 0; i < vertexCount; ++i) {
            // Strides count bytes, hence the step through char pointers; positions and colours may
            // lie interleaved in one array. Each vertex becomes seven floats, x y z r g b a, so
            // v[1] is y, v[3] red and v[6] alpha.
            const float* p = reinterpret_cast<const float*>(reinterpret_cast<const char*>(positions) + i * positionStride);
            const float* c = reinterpret_cast<const float*>(reinterpret_cast<const char*>(colors) + i * colorStride);
            vertices.push_back({p[0], p[1], p[2], c[0], c[1], c[2], c[3]});
        }
    }
    void setTextColor(float r, float g, float b, float a) override
    {
        // Colours pile up over all draws, whereas the vertices and the text hold only the latest
        // one.
        textColors.push_back({r, g, b, a});
        calls.push_back("textColor");
    }
    void drawText(float x, float y, float size, bool monospace, const char* t) override
    {
        textX = x;
        textY = y;
        textSize = size;
        textMonospace = monospace;
        text = t;
        calls.push_back("text");
    }

    std::vector<std::string> calls;
    Matrix4 projection;
    std::vector<std::vector<float>> vertices;
    std::vector<std::vector<float>> textColors;
    float textX = 0, textY = 0, textSize = 0;
    // Starts as true so that finding it false proves drawText was called with false.
    bool textMonospace = true;
    std::string text;
};

TEST(ConsoleDrawTest, ClosedConsoleDrawsNothing)
{
    TempDir dir;
    Console console(dir.path());
    RecordingCanvas canvas;
    console.draw(canvas, 16.0f);
    // A closed console leaves even the matrices and the drawing state untouched.
    EXPECT_TRUE(canvas.calls.empty());
}

TEST(ConsoleDrawTest, PanelAndTextFollowTheSlide)
{
    TempDir dir;
    Console console(dir.path());
    console.toggle();
    EXPECT_TRUE(console.isSliding());
    console.setInput("in");
    RecordingCanvas canvas;
    console.draw(canvas, 375.0f);
    // A full slide takes 750 ms, so 375 ms is half of it.
    EXPECT_FLOAT_EQ(console.getSlidePosition(), 0.5f);

    // The order matters: the panel is drawn with the depth test off and blending set, both are
    // changed back before the text, and the text colour is set once more at the end.
    EXPECT_EQ(canvas.calls, Lines({"projection", "world", "view", "depthOff", "blend 7 9", "primitives 0 6",
                                   "depthOn", "blend 0 1", "textColor", "text", "textColor"}));
    // The orthographic box 0..1 maps x to 2x - 1.
    EXPECT_FLOAT_EQ(canvas.projection.m[0], 2.0f);
    EXPECT_FLOAT_EQ(canvas.projection.m[12], -1.0f);
    ASSERT_EQ(canvas.vertices.size(), 6u);
    float minY = 1, maxY = 0;
    for (const auto& v : canvas.vertices) {
        minY = std::min(minY, v[1]);
        maxY = std::max(maxY, v[1]);
        EXPECT_FLOAT_EQ(v[3], 0.3f);
        EXPECT_FLOAT_EQ(v[6], 0.2f);  // 0.4 times the slide position
    }
    EXPECT_NEAR(minY, 0.467f, 1e-5);
    EXPECT_FLOAT_EQ(maxY, 1.0f);
    // The text fades in with the slide, alpha 0.5 at half way. The last colour set is opaque
    // white, so text drawn later by others does not come out faded.
    EXPECT_EQ(canvas.textColors.front(), (std::vector<float>{1, 1, 1, 0.5f}));
    EXPECT_EQ(canvas.textColors.back(), (std::vector<float>{1, 1, 1, 1}));
    EXPECT_FLOAT_EQ(canvas.textX, 0.005f);
    EXPECT_FLOAT_EQ(canvas.textY, 0.98f);
    EXPECT_FLOAT_EQ(canvas.textSize, 0.02f);
    EXPECT_FALSE(canvas.textMonospace);
    EXPECT_EQ(canvas.text, "# in");  // cursor phase 0.375: no cursor yet

    // The cursor's time counts in seconds and grows by 0.375 a frame. It starts over after passing
    // 1, so the fourth frame is at 0.375 again and shows no cursor.
    console.draw(canvas, 375.0f);
    EXPECT_FALSE(console.isSliding());
    EXPECT_FLOAT_EQ(console.getSlidePosition(), 1.0f);
    EXPECT_EQ(canvas.text, "# in_");  // phase 0.75
    console.draw(canvas, 375.0f);
    EXPECT_EQ(canvas.text, "# in_");  // phase 1.125, then back to 0
    console.draw(canvas, 375.0f);
    EXPECT_EQ(canvas.text, "# in");

    console.toggle();
    // Closing for 500 of 750 ms leaves the position at 1/3. After the reversal, 250 ms add another
    // 1/3, giving 2/3, and the next 250 ms finish the slide.
    console.draw(canvas, 500.0f);
    EXPECT_TRUE(console.isSliding());
    console.toggle();  // reverses the running slide
    console.draw(canvas, 250.0f);
    EXPECT_FLOAT_EQ(console.getSlidePosition(), 2.0f / 3.0f);
    console.draw(canvas, 250.0f);
    EXPECT_FALSE(console.isSliding());
    EXPECT_TRUE(console.isOpen());

    console.toggle();
    // Longer than the whole slide: the position stops at the end, and from the next frame on
    // nothing is drawn.
    console.draw(canvas, 1000.0f);
    EXPECT_FALSE(console.isSliding());
    canvas.calls.clear();
    console.draw(canvas, 16.0f);
    EXPECT_TRUE(canvas.calls.empty());
}

TEST(ConsoleDrawTest, TextShowsTheNewestLinesOrTheScrolledBackOnes)
{
    TempDir dir;
    Console console(dir.path());
    console.toggle();
    for (int i = 0; i < 30; ++i)
        console.write((std::to_string(i) + "\n").c_str());
    RecordingCanvas canvas;
    // Short frames keep the cursor hidden, at 0.1 and later 0.2 seconds, so the expected text can
    // end in a bare prompt.
    console.draw(canvas, 100.0f);
    std::string expected;
    for (int i = 7; i < 30; ++i)
        expected += std::to_string(i) + "\n";
    EXPECT_EQ(canvas.text, expected + "# ");

    for (int i = 0; i < 3; ++i)
        console.keyEvent(Console::KEY_PAGE_UP, 0);
    console.draw(canvas, 100.0f);
    // Scrolled back, the prompt's line holds one more output line.
    expected.clear();
    for (int i = 4; i < 28; ++i)
        expected += std::to_string(i) + "\n";
    EXPECT_EQ(canvas.text, expected);
}

}  // namespace

TEST(ConsoleDrawTest, LongLinesAreCutInWhatThePanelShowsAndKeptWholeInTheLines)
{
    const std::string a399(399, 'a');
    struct Case {
        std::string line;
        std::string shown;
    };
    // The cut is at 400 bytes, not characters, and the dots come on top of it. Exactly 400 bytes
    // pass unchanged and 401 get the dots; a character that would be split is left out, so the
    // shown text stays valid UTF-8.
    const Case cases[] = {
        {std::string(400, 'a'), std::string(400, 'a')},
        {std::string(401, 'a'), std::string(400, 'a') + "..."},
        {std::string(2 << 20, 'x'), std::string(400, 'x') + "..."},
        // A two-byte character across the cut goes whole.
        {a399 + "\xC3\xA9" + "b", a399 + "..."},
        // A three-byte character from byte 398 to 400.
        {std::string(398, 'a') + "\xE2\x82\xAC" + "b", std::string(398, 'a') + "..."},
        // One that ends just before the cut stays.
        {std::string(398, 'a') + "\xC3\xA9" + "b", std::string(398, 'a') + "\xC3\xA9..."},
    };
    for (const Case& c : cases) {
        TempDir dir;
        Console console(dir.path());
        // Written before the toggle: a closed console still collects its lines.
        console.write((c.line + "\n").c_str());
        console.toggle();
        RecordingCanvas canvas;
        console.draw(canvas, 1000.0f);
        // The only output line comes first in the text, so everything before the first newline is
        // that line as shown.
        EXPECT_EQ(canvas.text.substr(0, canvas.text.find('\n')), c.shown) << c.line.size();
        ASSERT_EQ(console.getOutputLines().size(), 1u);
        EXPECT_EQ(console.getOutputLines()[0], c.line);
    }
}

TEST(ConsoleDrawTest, WhatAFrameDrawsIsBoundedWhateverTheLinesHold)
{
    TempDir dir;
    Console console(dir.path());
    const std::string megabyte(1 << 20, 'm');
    // More lines than the panel holds, so every visible one is an overlong line.
    for (int i = 0; i < 40; ++i)
        console.write((megabyte + "\n").c_str());
    console.toggle();
    RecordingCanvas canvas;
    // A whole second brings the cursor into view, which the bound counts in its last 3 bytes, "#
    // _". With 23 lines of 400 bytes, three dots and a newline, that is 23 * 404 + 3 = 9295 bytes
    // out of 40 MB held.
    console.draw(canvas, 1000.0f);
    // The visible lines, each cut, and the prompt with its cursor.
    const size_t bound = Console::VISIBLE_LINES * (Console::MAX_SHOWN_LINE + 3 + 1) + 3;
    EXPECT_EQ(canvas.text.size(), bound);
}
