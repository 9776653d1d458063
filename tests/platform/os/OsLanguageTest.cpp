/*
 * Checks how the user's language is found from the locale variables. The first test covers the
 * plain mapping from a locale name to a language code; the second sets the environment and checks
 * which variable wins and what the language questions then answer.
 */
#include "platform/os/OsLanguage.h"

#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <string>

// The code is the part before "_", "." or "@" in lower case, so "DE_de" gives "de". "C" and
// "POSIX" name no language and give an empty code, also with an encoding behind them.
TEST(OsLanguage, LanguageCodeOfLocaleNames)
{
    struct Case {
        const char* locale;
        const char* code;
    };
    const Case cases[] = {
        {"de_DE.UTF-8", "de"}, {"de_AT", "de"}, {"DE_de", "de"},  {"de@euro", "de"}, {"de", "de"},
        {"en_US.UTF-8", "en"}, {"ja_JP.eucJP", "ja"}, {"C", ""}, {"POSIX", ""},   {"C.UTF-8", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OsLanguage::getLanguageCode(c.locale), c.code) << c.locale;
}

namespace {

// Sets the three locale variables for one test and restores them after.
class LocaleEnvironment {
public:
    LocaleEnvironment(const char* all, const char* messages, const char* lang)
    {
        env_.set("LC_ALL", all);
        env_.set("LC_MESSAGES", messages);
        env_.set("LANG", lang);
    }

private:
    ScopedEnv env_;
};

}  // namespace

TEST(OsLanguage, PrecedenceIsLcAllThenLcMessagesThenLang)
{
    struct Case {
        const char* all;
        const char* messages;
        const char* lang;
        const char* locale;
        bool german;
    };
    const Case cases[] = {
        {"de_DE.UTF-8", "en_US", "fr_FR", "de_DE.UTF-8", true},
        {nullptr, "de_CH", "en_GB", "de_CH", true},
        {"", "", "de_DE", "de_DE", true},  // empty values do not count
        {nullptr, nullptr, "en_US.UTF-8", "en_US.UTF-8", false},
        {"en_US", nullptr, "de_DE", "en_US", false},
        {nullptr, nullptr, nullptr, "", false},
    };
    for (const Case& c : cases) {
        // Made anew in each round, so one case's variables are put back before the next case sets
        // its own.
        LocaleEnvironment environment(c.all, c.messages, c.lang);
        EXPECT_EQ(OsLanguage::getUserLocale(), c.locale);
        EXPECT_EQ(OsLanguage::isUserLanguageGerman(), c.german) << c.locale;
    }
    // All three variables are given here too, so the locale of the machine running the test has no
    // say.
    LocaleEnvironment japanese(nullptr, nullptr, "ja_JP.UTF-8");
    EXPECT_TRUE(OsLanguage::isUserLanguageJapanese());
}
