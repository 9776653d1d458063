// Fatal boxes, questions and translations of the application shell.
#include "app/MessageUtil.h"

#include "base/log/Log.h"
#include "platform/os/OsLanguage.h"
#include "platform/os/OsMessageBox.h"

#include <cstdio>
#include <map>
#include <unistd.h>

namespace {

using TranslationTable = std::map<std::string, std::string>;

// Table 0 (everyone else) is empty; table 1 is German.
const TranslationTable& getTable(int index)
{
    static const TranslationTable tables[2] = {
        {},
        {
            {"Error: Could not init 3D system.\nShader Model 2.0 is required.\n\nPlease install the latest video "
             "drivers.",
             "Fehler: Konnte 3D system nicht initialisieren.\nShader Model 2.0 wird vorausgesetzt.\n\nBitte die "
             "neusten Grafikkartentreiber installieren."},
        },
    };
    return tables[index];
}

} // namespace

void MessageUtil::showErrorMessage(const std::string& caption, const std::string& text)
{
    OsMessageBox::show(caption.c_str(), text.c_str());
}

void MessageUtil::showErrorOnTerminal(const std::string& caption, const std::string& text)
{
    const char* end = !text.empty() && text.back() == '\n' ? "" : "\n";
    std::fprintf(stderr, "%s: %s%s", caption.c_str(), text.c_str(), end);
    std::fflush(stderr);
}

bool MessageUtil::askYesNo(const std::string& caption, const std::string& text)
{
    if (!isatty(STDIN_FILENO))
        return OsMessageBox::askYesNo(caption.c_str(), text.c_str(), false);

    std::fprintf(stderr, "%s: %s [y/N] ", caption.c_str(), text.c_str());
    std::fflush(stderr);
    char line[64] = {};
    bool yes = false;
    if (std::fgets(line, sizeof line, stdin))
        yes = line[0] == 'y' || line[0] == 'Y';
    Log::getInstance() << caption << ": answered " << (yes ? "Yes" : "No") << " on the terminal\n";
    return yes;
}

std::string MessageUtil::translateMessage(const std::string& text)
{
    return translateMessage(text, OsLanguage::getUserLanguageCode());
}

std::string MessageUtil::translateMessage(const std::string& text, const std::string& languageCode)
{
    // Japanese would be table 2, clamped to the highest table present
    // (German); which text a Japanese user should see is not settled, so it
    // gets the English text rather than the German one.
    int index = languageCode == "de" ? 1 : 0;
    const TranslationTable& table = getTable(index);
    auto found = table.find(text);
    return found == table.end() ? text : found->second;
}
