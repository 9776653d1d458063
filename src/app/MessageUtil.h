// The shell's messages for the user outside the game window: the fatal error
// box, the Yes/No question and the translated message lookup.
#pragma once

#include <string>

class MessageUtil {
public:
    // Caption first, text second. Goes to stderr and the log; never blocks.
    static void showErrorMessage(const std::string& caption, const std::string& text);
    // The same box for a fatal error the log has already recorded: to
    // stderr only, so the log does not hold the line twice.
    static void showErrorOnTerminal(const std::string& caption, const std::string& text);
    // Asks on the terminal when standard input is one; otherwise answers No
    // (so the user's files are kept) and logs that it did.
    static bool askYesNo(const std::string& caption, const std::string& text);
    // The text's translation for the user's language (German has a table),
    // or the text itself.
    static std::string translateMessage(const std::string& text);
    // The same with the table chosen by language code ("de" German).
    static std::string translateMessage(const std::string& text, const std::string& languageCode);
};
