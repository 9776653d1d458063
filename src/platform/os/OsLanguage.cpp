// The user's language from the locale environment.
#include "platform/os/OsLanguage.h"

#include <cctype>
#include <cstdlib>

std::string OsLanguage::getUserLocale()
{
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return value;
    }
    return "";
}

std::string OsLanguage::getLanguageCode(const std::string& locale)
{
    // Comparing two characters makes "C.UTF-8" count as no language too, while "ca_ES" goes on to
    // give "ca".
    if (locale == "C" || locale == "POSIX" || locale.compare(0, 2, "C.") == 0)
        return "";
    std::string code;
    for (char c : locale) {
        if (c == '_' || c == '.' || c == '@')
            break;
        // tolower is undefined for negative values other than EOF, which a plain char can hold,
        // hence the unsigned char.
        code += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return code;
}

std::string OsLanguage::getUserLanguageCode()
{
    return getLanguageCode(getUserLocale());
}
