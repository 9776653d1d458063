// The in-game console: a log sink that collects the log into lines, and a
// command line with history, tab completion and scrolling over the top of
// the screen. It keeps the lines typed in earlier runs in ".shell_history".
#pragma once

#include "base/log/ILogSink.h"

#include <map>
#include <string>
#include <vector>

class IConsoleCanvas;
class IConsoleCommand;

class Console : public ILogSink {
public:
    // Key symbols the console handles (the input layer's codes).
    enum Key {
        KEY_BACKSPACE = 8,
        KEY_TAB = 9,
        KEY_RETURN = 13,
        KEY_UP = 273,
        KEY_DOWN = 274,
        KEY_PAGE_UP = 280,
        KEY_PAGE_DOWN = 281,
    };

    static const char* const HISTORY_FILE_NAME;
    // A history line read back keeps at most HISTORY_LINE_BUFFER - 1
    // characters; the rest of a longer line is dropped.
    static constexpr size_t HISTORY_LINE_BUFFER = 512;
    static constexpr int VISIBLE_LINES = 23;
    static constexpr float SLIDE_TIME_MS = 750.0f;
    static constexpr float CURSOR_PERIOD_MS = 1000.0f;
    static constexpr float PANEL_OPACITY = 0.4f;
    // The most bytes of one line the panel shows (more than a screen's
    // width at the console's text size); a longer line is shown cut there,
    // at a character boundary, followed by CUT_MARK. The log keeps it whole.
    static constexpr size_t MAX_SHOWN_LINE = 400;
    static const char* const CUT_MARK;
    // The part of a line the panel shows.
    static std::string shownPart(const std::string& line);

    // profileFolder ends with "/"; the history is read from there.
    explicit Console(const std::string& profileFolder);
    // Deletes every registered command.
    ~Console() override;
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // Log pieces: each "\n" commits the pending line.
    void write(const char* text) override;
    // Text whose last line stays pending, the others are committed.
    void printText(const std::string& text);

    // Takes ownership. A name already present keeps its first command; the
    // newcomer is deleted at once.
    void addCommand(IConsoleCommand* command);

    void toggle();
    // Ignored while the console is closed.
    void keyEvent(int keySymbol, int character);
    void backspace();
    void complete();
    void historyUp();
    void historyDown();
    void execute();

    // Once a frame: advances the slide and the cursor by the frame clock's
    // frame time, then draws the panel and the text.
    void draw(IConsoleCanvas& canvas);
    // The same with the frame time in milliseconds given.
    void draw(IConsoleCanvas& canvas, float frameTimeMs);

    bool isOpen() const { return open_; }
    bool isSliding() const { return sliding_; }
    float getSlidePosition() const { return slidePosition_; }
    const std::vector<std::string>& getOutputLines() const { return outputLines_; }
    const std::string& getPendingLine() const { return pendingLine_; }
    const std::vector<std::string>& getHistory() const { return history_; }
    const std::string& getHistoryFilePath() const { return historyFilePath_; }
    const std::string& getInput() const { return input_; }
    void setInput(const std::string& input) { input_ = input; }
    int getScrollOffset() const { return scrollOffset_; }
    IConsoleCommand* findCommand(const std::string& name) const;

private:
    void readHistory();
    void appendToHistoryFile(const std::string& line) const;
    void commitPendingLine();
    void runCommand(const std::vector<std::string>& arguments);
    void advanceSlide(float frameTimeMs);
    // The lines shown and, at the bottom, the prompt with the blinking cursor.
    std::string buildText(float frameTimeMs);
    void drawPanel(IConsoleCanvas& canvas) const;

    std::vector<std::string> outputLines_;  // oldest first, not limited
    std::map<std::string, IConsoleCommand*> commands_;  // owned
    std::vector<std::string> history_;  // oldest first
    int historyPosition_ = 0;  // 0 when not browsing, else entries back from the newest
    std::string savedInput_;  // the input as it was when browsing began
    std::string historyFilePath_;
    std::string input_;
    std::string prompt_ = "# ";
    int scrollOffset_ = 0;  // lines scrolled back from the newest
    int visibleLineCount_ = VISIBLE_LINES;
    bool open_ = false;
    bool sliding_ = false;
    float slidePosition_ = 0.0f;  // 0 closed, 1 open
    float cursorPhase_ = 0.0f;
    std::string pendingLine_;
    std::string completionBase_;
    int completionIndex_ = -1;  // -1 when not completing
};
