// Messages for the user outside the game window. There is no native dialog
// to show here, and a dialog must never stall a headless run: the message
// goes to stderr and to the platform's message sink (the log, once the
// engine has set it), and the call returns at once.
#pragma once

class OsMessageBox {
public:
    static void show(const char* caption, const char* text);

    // A yes/no question cannot be answered without blocking, so it is shown
    // like a message and answered with defaultAnswer, which the log line
    // records.
    static bool askYesNo(const char* caption, const char* text, bool defaultAnswer);
};
