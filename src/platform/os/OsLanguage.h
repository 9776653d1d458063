// The user's interface language, from the POSIX locale variables in the
// order the C library gives them precedence for messages: LC_ALL, then
// LC_MESSAGES, then LANG.
#pragma once

#include <string>

class OsLanguage {
public:
    // The first non-empty of LC_ALL, LC_MESSAGES and LANG, or "" when none
    // is set.
    static std::string getUserLocale();

    // The lower-case language part of a locale name: "de_DE.UTF-8" gives
    // "de", "de@euro" gives "de", "C" and "POSIX" give "" (no language).
    static std::string getLanguageCode(const std::string& locale);

    // The language code of the user's locale.
    static std::string getUserLanguageCode();

    static bool isUserLanguageGerman() { return getUserLanguageCode() == "de"; }
    static bool isUserLanguageJapanese() { return getUserLanguageCode() == "ja"; }
};
