// Line assembly, editing, history and command dispatch of the console; the
// drawing goes through IConsoleCanvas so that no device is needed here.
#include "base/log/Console.h"

#include "base/log/FrameClock.h"
#include "base/log/IConsoleCanvas.h"
#include "base/log/IConsoleCommand.h"
#include "base/math/MathUtil.h"
#include "base/math/Matrix4.h"
#include "base/util/StringUtil.h"

#include <algorithm>
#include <fstream>

const char* const Console::HISTORY_FILE_NAME = ".shell_history";
const char* const Console::CUT_MARK = "...";

namespace {

// The panel spans the visible lines plus the prompt line at the text size
// and line spacing, with a small margin.
const float TEXT_SIZE = 0.02f;
// Baseline distance as a multiple of TEXT_SIZE, so one line takes 0.022 of the screen height.
const float LINE_SPACING = 1.1f;
// The added line is the prompt's. With 20 visible lines, for example, this would be 21 * 0.022 +
// 0.005 = 0.467 of the screen height.
const float PANEL_HEIGHT = (Console::VISIBLE_LINES + 1) * TEXT_SIZE * LINE_SPACING + 0.005f;
const float PANEL_GREY = 0.3f;
const float TEXT_X = 0.005f;
const float TEXT_Y = 0.98f;

}  // namespace

// The folder and file name are joined as they are, so profileFolder must end with its separator:
// "profile" would give "profile.shell_history".
Console::Console(const std::string& profileFolder) : historyFilePath_(profileFolder + HISTORY_FILE_NAME)
{
    readHistory();
}

Console::~Console()
{
    // The console owns the commands registered with it, so none may be deleted elsewhere.
    for (auto& entry : commands_)
        delete entry.second;
}

void Console::readHistory()
{
    // A missing file just leaves the history empty. Binary mode hands over line ends untranslated,
    // hence the "\r" check below.
    std::ifstream file(historyFilePath_, std::ios::binary);
    if (!file)
        return;
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Nothing limits a typed line, but a line read back keeps what the
        // history's line buffer holds.
        if (line.size() > HISTORY_LINE_BUFFER - 1)
            line.resize(HISTORY_LINE_BUFFER - 1);
        history_.push_back(line);
    }
}

// Opens and closes the file for each line, so a line is handed to the system before its command
// runs. A file that can't be opened is skipped silently, and the line stays in the history in
// memory.
void Console::appendToHistoryFile(const std::string& line) const
{
    std::ofstream file(historyFilePath_, std::ios::binary | std::ios::app);
    if (file)
        file << line << "\n";
}

void Console::write(const char* text)
{
    for (const char* c = text; *c; ++c) {
        if (*c == '\n')
            commitPendingLine();
        else
            pendingLine_ += *c;
    }
}

// Commits between pieces but not after the last one, which stays pending: the caller commits it,
// or later output continues it. The first piece joins whatever write() left unfinished.
void Console::printText(const std::string& text)
{
    std::vector<std::string> pieces;
    StringUtil::split(text, "\n", pieces, false, false);
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            commitPendingLine();
        pendingLine_ += pieces[i];
    }
}

void Console::commitPendingLine()
{
    outputLines_.push_back(pendingLine_);
    pendingLine_.clear();
}

// Takes ownership in every case. The first command registered under a name stays; a later one of
// that name is deleted at once, so the caller must not use its pointer afterwards.
void Console::addCommand(IConsoleCommand* command)
{
    if (!command)
        return;
    if (!commands_.emplace(command->getName(), command).second)
        delete command;
}

IConsoleCommand* Console::findCommand(const std::string& name) const
{
    const auto found = commands_.find(name);
    return found == commands_.end() ? nullptr : found->second;
}

// A toggle in mid-slide keeps slidePosition_, so closing at 0.4 runs back from 0.4 without a jump.
void Console::toggle()
{
    open_ = !open_;
    // During a slide only the direction changes.
    if (!sliding_) {
        sliding_ = true;
        slidePosition_ = open_ ? 0.0f : 1.0f;
    }
}

void Console::keyEvent(int keySymbol, int character)
{
    // Keys are ignored as soon as closing begins, though the panel is still drawn until the slide
    // ends.
    if (!open_)
        return;
    switch (keySymbol) {
    case KEY_BACKSPACE:
        backspace();
        break;
    case KEY_TAB:
        complete();
        break;
    case KEY_RETURN:
        execute();
        break;
    case KEY_UP:
        historyUp();
        break;
    case KEY_DOWN:
        historyDown();
        break;
    case KEY_PAGE_UP:
        // The offset counts lines back from the newest. The size is made signed first, so with
        // fewer lines than the panel shows the difference is negative and nothing scrolls.
        if (scrollOffset_ < static_cast<int>(outputLines_.size()) - visibleLineCount_)
            ++scrollOffset_;
        break;
    case KEY_PAGE_DOWN:
        if (scrollOffset_ > 0)
            --scrollOffset_;
        break;
    default: {
        // Any other key, even one that adds no character, ends the Tab cycle, so the next Tab
        // completes the line as it then stands.
        completionIndex_ = -1;
        scrollOffset_ = 0;
        const int code = character & 0x7F;
        if (code >= 32 && code <= 126)
            input_ += static_cast<char>(code);
        break;
    }
    }
}

void Console::backspace()
{
    if (!input_.empty())
        input_.pop_back();
    scrollOffset_ = 0;
    completionIndex_ = -1;
}

// historyPosition_ is 0 for the line being typed and n for the nth newest entry: with 3 entries,
// position 1 reads history_[2]. The typed line is saved on leaving 0 so that historyDown() can
// bring it back. Edits to a recalled line change only input_, not the entry.
void Console::historyUp()
{
    if (historyPosition_ == 0)
        savedInput_ = input_;
    if (historyPosition_ < static_cast<int>(history_.size())) {
        ++historyPosition_;
        input_ = history_[history_.size() - historyPosition_];
    }
    scrollOffset_ = 0;
    completionIndex_ = -1;
}

void Console::historyDown()
{
    if (historyPosition_ > 0) {
        --historyPosition_;
        input_ = historyPosition_ == 0 ? savedInput_ : history_[history_.size() - historyPosition_];
    }
    scrollOffset_ = 0;
    completionIndex_ = -1;
}

// Repeated Tabs cycle through the registered commands that begin with the typed text; an empty
// line matches all of them. The built-in names are not in commands_, so they are not offered
// unless registered too.
void Console::complete()
{
    // The last completion left a whole name and a space in input_, which would no longer match the
    // other candidates, so the typed prefix is put back first.
    if (completionIndex_ >= 0)
        input_ = completionBase_;
    std::vector<const std::string*> candidates;
    for (const auto& entry : commands_) {
        if (entry.first.compare(0, input_.size(), input_) == 0)
            candidates.push_back(&entry.first);
    }
    if (candidates.empty())
        return;
    completionBase_ = input_;
    // From -1 the first Tab gives 0; with 3 candidates the next ones give 1, 2 and 0 again.
    completionIndex_ = (completionIndex_ + 1) % static_cast<int>(candidates.size());
    input_ = *candidates[completionIndex_] + " ";
}

void Console::execute()
{
    // Return on an empty line still echoes the prompt, but records and runs nothing.
    outputLines_.push_back(prompt_ + input_);
    if (!input_.empty()) {
        history_.push_back(input_);
        appendToHistoryFile(input_);
        std::vector<std::string> arguments;
        StringUtil::split(StringUtil::trim(input_), " ", arguments, true, true);
        runCommand(arguments);
        // Cleared only after the run, because runCommand() quotes input_ in its "command not
        // found" line.
        input_.clear();
    }
    scrollOffset_ = 0;
    historyPosition_ = 0;
    completionIndex_ = -1;
}

// The checks follow one another, so a registered command named like a
// built-in one runs first and the built-in one after it.
void Console::runCommand(const std::vector<std::string>& arguments)
{
    // The reference keeps the temporary string alive to the end of the function, so a line without
    // words has an empty name.
    const std::string& name = arguments.empty() ? std::string() : arguments[0];
    bool ran = false;
    if (IConsoleCommand* command = findCommand(name)) {
        printText(command->execute(arguments));
        commitPendingLine();
        ran = true;
    }
    if (name == "clear" || name == "cls") {
        outputLines_.clear();
        ran = true;
    }
    if (name == "man" || name == "help") {
        if (arguments.size() >= 2) {
            if (IConsoleCommand* command = findCommand(arguments[1]))
                printText(command->getDescription());
            else
                pendingLine_ += "Command " + arguments[1] + " not found.";
        } else {
            std::string all;
            for (const auto& entry : commands_)
                all += entry.first + "\n" + entry.second->getDescription() + "\n\n";
            printText(all);
        }
        commitPendingLine();
        ran = true;
    }
    if (!ran)
        outputLines_.push_back(input_ + ": command not found");
}

// slidePosition_ runs from 0 (hidden) to 1 (fully shown) and is clamped at both ends, so one long
// frame finishes the slide without overshooting.
void Console::advanceSlide(float frameTimeMs)
{
    if (!sliding_)
        return;
    const float step = frameTimeMs / SLIDE_TIME_MS;
    if (open_) {
        slidePosition_ += step;
        if (slidePosition_ >= 1.0f) {
            slidePosition_ = 1.0f;
            sliding_ = false;
        }
    } else {
        slidePosition_ -= step;
        if (slidePosition_ <= 0.0f) {
            slidePosition_ = 0.0f;
            sliding_ = false;
        }
    }
}

std::string Console::shownPart(const std::string& line)
{
    if (line.size() <= MAX_SHOWN_LINE)
        return line;
    // Not inside a UTF-8 sequence: back to the byte that starts one.
    size_t end = MAX_SHOWN_LINE;
    // line[end] is in range because the line is longer than MAX_SHOWN_LINE. If the limit were 4,
    // "abc" followed by a two-byte character and more text would have a continuation byte at 4, so
    // the cut moves back to 3.
    while (end > 0 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80)
        --end;
    return line.substr(0, end) + CUT_MARK;
}

// What the panel shows is bounded whatever the lines hold: the visible
// lines, each cut to MAX_SHOWN_LINE, so a megabyte line costs a frame no
// more than a short one.
std::string Console::buildText(float frameTimeMs)
{
    const int lineCount = static_cast<int>(outputLines_.size());
    const int first = std::max(lineCount - scrollOffset_ - visibleLineCount_, 0);
    // Scrolled back, the prompt line's room shows one more line.
    const int shown = scrollOffset_ == 0 ? visibleLineCount_ : visibleLineCount_ + 1;
    std::string text;
    for (int i = first; i < first + shown && i < lineCount; ++i)
        text += shownPart(outputLines_[i]) + "\n";
    if (scrollOffset_ == 0) {
        text += prompt_ + input_;
        // The cursor shows during the second half of each period.
        cursorPhase_ += std::min(frameTimeMs / CURSOR_PERIOD_MS, 1.0f);
        // In steps of 0.25 the cursor is hidden at 0.25 and 0.5, shown at 0.75, 1.0 and 1.25, and
        // then the phase restarts at 0.
        if (cursorPhase_ > 0.5f)
            text += "_";
        if (cursorPhase_ > 1.0f)
            cursorPhase_ = 0.0f;
    }
    return text;
}

void Console::drawPanel(IConsoleCanvas& canvas) const
{
    Matrix4 projection;
    MathUtil::buildOrthographic(projection, 0.0f, 1.0f, 0.0f, 1.0f, -1.0f, 1.0f);
    const Matrix4 identity;
    canvas.setProjectionMatrix(projection);
    canvas.setWorldMatrix(identity);
    canvas.setViewMatrix(identity);
    canvas.disableDepthTest();
    canvas.setBlendFunc(IConsoleCanvas::BLEND_SRC_ALPHA, IConsoleCanvas::BLEND_ONE_MINUS_SRC_ALPHA);

    // The projection puts y = 1 at the top, so the panel hangs from the upper edge across the full
    // width, as two triangles.
    const float bottom = 1.0f - PANEL_HEIGHT;
    const float positions[6][3] = {
        {0.0f, bottom, 0.0f}, {1.0f, bottom, 0.0f}, {1.0f, 1.0f, 0.0f},
        {0.0f, bottom, 0.0f}, {1.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f},
    };
    // The slide changes only the opacity; the panel's corners stay where they are.
    const float alpha = PANEL_OPACITY * slidePosition_;
    float colors[6][4];
    for (auto& color : colors) {
        color[0] = color[1] = color[2] = PANEL_GREY;
        color[3] = alpha;
    }
    canvas.drawUserPrimitives(&positions[0][0], 3 * sizeof(float), &colors[0][0], 4 * sizeof(float),
                              IConsoleCanvas::PRIMITIVE_TRIANGLE_LIST, 6);
    // Depth test and blending are set back for whatever is drawn next; the three matrices stay as
    // set here.
    canvas.enableDepthTest();
    canvas.setBlendFunc(IConsoleCanvas::BLEND_ONE, IConsoleCanvas::BLEND_ZERO);
}

void Console::draw(IConsoleCanvas& canvas)
{
    draw(canvas, FrameClock::getInstance().getFrameTime());
}

void Console::draw(IConsoleCanvas& canvas, float frameTimeMs)
{
    // The slide moves before the visibility check, so the frame that finishes closing already
    // draws nothing.
    advanceSlide(frameTimeMs);
    if (!open_ && !sliding_)
        return;
    // Also advances the cursor's blink, so it must run once per drawn frame.
    const std::string text = buildText(frameTimeMs);
    drawPanel(canvas);
    // The text fades together with the panel; the colour goes back to opaque white afterwards for
    // other users of the canvas.
    canvas.setTextColor(1.0f, 1.0f, 1.0f, slidePosition_);
    canvas.drawText(TEXT_X, TEXT_Y, TEXT_SIZE, false, text.c_str());
    canvas.setTextColor(1.0f, 1.0f, 1.0f, 1.0f);
}
