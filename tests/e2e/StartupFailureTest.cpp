// The real executable on short command lines and broken installations:
// the usage text, and every fatal start-up path with its message and code 1.
#include "GameRun.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace {

const char* const USAGE = "Usage:\n-script startup script (mandatory)\n-name application name\n"
                          "-base base file relocation path\n";

TEST(StartupFailureTest, ShortCommandLinesShowTheUsageText)
{
    GameRun game;
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, std::vector<std::string>{"-script"}}) {
        RunResult result = game.run(arguments);
        EXPECT_EQ(0, result.exitCode);
        EXPECT_NE(std::string::npos, result.output.find(std::string("ORVANE Engine 4.1.2: ") + USAGE))
            << result.output;
    }
    EXPECT_FALSE(GameRun::fileExists(game.profileFolder() + "game.xml"));
}

TEST(StartupFailureTest, MissingScriptOptionAfterTheProfileIsReady)
{
    GameRun game;
    RunResult result = game.run({"-name", "Some Game", "-script"});
    EXPECT_EQ(1, result.exitCode);
    EXPECT_NE(std::string::npos,
              result.output.find("Some Game: Missing mandatory command line option:\n-script startup script\n"))
        << result.output;
    // The profile folder was made and the template copied before the check.
    EXPECT_EQ(GameRun::readFile(game.gameFolder() + "game.xml"),
              GameRun::readFile(game.profileFolder("Some Game") + "game.xml"));
}

struct FatalCase {
    const char* name;
    void (*breakGame)(const GameRun& game);
    const char* expectedText;  // in the output, after "<caption>: "
    const char* expectedLogText;  // also in the log file, or null
};

const FatalCase fatalCases[] = {
    {"template game.xml missing", [](const GameRun& g) { g.removeGameFile("game.xml"); },
     "Can't copy xml config file: ", nullptr},
    {"game.xml does not parse", [](const GameRun& g) { g.writeGameFile("game.xml", "<game><graphic></game>"); },
     "Can't load xml config file: ", nullptr},
    {"physics.xml missing", [](const GameRun& g) { g.removeGameFile("physics.xml"); },
     "Error: Engine initialization failed\n", "Physics config file not found: physics.xml\n"},
    {"data archive missing", [](const GameRun& g) { g.removeGameFile("dataS.ovp"); },
     "Error: Data files corrupt. Please reinstall the application.\n", nullptr},
    {"data archive changed", [](const GameRun& g) { g.writeGameFile("dataS.ovp", "not the packed archive"); },
     "Error: Data files corrupt. Please reinstall the application.\n", nullptr},
    {"font without cell size",
     [](const GameRun& g) {
         g.writeGameFile("shared/font/defaultFont.xml",
                         "<font><texture>defaultFont.png</texture><charWidth>0</charWidth></font>");
     },
     nullptr, "Error: Texture font loading failed. File shared/font/defaultFont.xml\n"},
};

TEST(StartupFailureTest, EachFatalPathEndsWithCodeOne)
{
    for (const FatalCase& c : fatalCases) {
        GameRun game;
        game.writeGameXml(true, true);
        c.breakGame(game);
        RunResult result = game.run({"-script", "dataS/scripts/startup.lua"});
        EXPECT_EQ(1, result.exitCode) << c.name << "\n" << result.output;
        if (c.expectedText) {
            EXPECT_NE(std::string::npos, result.output.find(std::string("ORVANE Engine 4.1.2: ") + c.expectedText))
                << c.name << "\n" << result.output;
        }
        if (c.expectedLogText) {
            EXPECT_NE(std::string::npos, game.readLog().find(c.expectedLogText)) << c.name << "\n" << game.readLog();
        }
    }
}

TEST(StartupFailureTest, AGameXmlThatDoesNotLoadIsReportedWithTheReason)
{
    // The player reads the file and why it was not loaded, not only that it
    // was not.
    std::string tooDeep = "<game>";
    for (int i = 0; i < 5000; ++i)
        tooDeep += "<a>";
    struct Case {
        const char* what;
        std::string content;
        std::string reason;  // after the file name
    };
    const Case cases[] = {
        {"a parse error", "<game>\n<graphic>\n</game>\n", "(3): Error reading end tag."},
        {"nested too deep", tooDeep, ": elements nested deeper than 4096 levels, the file is not read"},
        {"empty", "", "(0): Error document empty."},
    };
    for (const Case& c : cases) {
        GameRun game;
        game.writeGameXml(true, true);
        game.writeGameFile("game.xml", c.content);
        RunResult result = game.run({"-script", "dataS/scripts/startup.lua"});
        const std::string path = game.profileFolder() + "game.xml";
        EXPECT_EQ(1, result.exitCode) << c.what << "\n" << result.output;
        EXPECT_NE(std::string::npos, result.output.find("ORVANE Engine 4.1.2: Can't load xml config file: " + path +
                                                        "\nError: " + path + c.reason + "\n"))
            << c.what << "\n" << result.output;
    }
}

TEST(StartupFailureTest, ANewerTemplateKeepsTheUsersCopyWithoutATerminal)
{
    GameRun game;
    game.writeGameXml(false, true);
    game.writeGameFile("scripts/exit.lua", "function update() requestExit() end\n");
    RunResult result = game.run({"-script", "scripts/exit.lua"});
    ASSERT_EQ(0, result.exitCode) << result.output;
    EXPECT_EQ(std::string::npos, result.output.find("Replace profile game.xml")) << result.output;

    // The user's copy changes; then a newer template arrives.
    const std::string userCopy = GameRun::readFile(game.profileFolder() + "game.xml") + "<!-- user -->\n";
    {
        std::ofstream out(game.profileFolder() + "game.xml", std::ios::trunc);
        out << userCopy;
    }
    std::filesystem::last_write_time(game.profileFolder() + "game.xml",
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    result = game.run({"-script", "scripts/exit.lua"});
    ASSERT_EQ(0, result.exitCode) << result.output;
    EXPECT_NE(std::string::npos, result.output.find("Replace profile game.xml: answered No")) << result.output;
    EXPECT_EQ(userCopy, GameRun::readFile(game.profileFolder() + "game.xml"));
    // The question comes before the log file opens; the log still has it,
    // once, and before the engine's first lines.
    const std::string log = game.readLog();
    const size_t answer = log.find("Replace profile game.xml: answered No\n");
    EXPECT_NE(std::string::npos, answer) << log;
    EXPECT_EQ(std::string::npos, log.find("Replace profile game.xml: answered No", answer + 1)) << log;
    EXPECT_LT(answer, log.find("Physics\n")) << log;
}

TEST(StartupFailureTest, AnUnusableProfileRootCannotBeRead)
{
    GameRun game;
    game.writeGameFile("blocker", "a file where the profile root's parent should be");
    RunResult result = game.run({"-script", "dataS/scripts/startup.lua"}, GameRun::HANG_SECONDS,
                                {"ORV_PROFILE_ROOT=" + game.gameFolder() + "blocker/profiles"});
    EXPECT_EQ(1, result.exitCode) << result.output;
    EXPECT_NE(std::string::npos, result.output.find("ORVANE Engine 4.1.2: Can't read profile")) << result.output;
}

TEST(StartupFailureTest, WithoutADisplayTheStartFailsAndTheProcessEndsCleanly)
{
    // Physics is up when the window cannot be made: the process exits from
    // there, and everything the start made goes with the process's statics
    // (the sanitizer build reports any object used after it was destroyed).
    GameRun game;
    game.writeGameXml(false, true);
    RunResult result = game.run({"-script", "dataS/scripts/startup.lua"}, GameRun::HANG_SECONDS, {"DISPLAY="});
    EXPECT_EQ(1, result.exitCode) << result.output;
    // SDL is held to its X11 driver, so it says there is no display rather
    // than falling back to a text-mode driver that writes escape codes to
    // the terminal before the OpenGL window fails.
    const std::string log = game.readLog();
    EXPECT_NE(std::string::npos,
              log.find("Error: Can't start SDL video: No available video device (DISPLAY is not set: the game needs an "
                       "X display)\n"))
        << log;
    EXPECT_EQ(std::string::npos, result.output.find('\033')) << result.output;
    EXPECT_LT(log.find("Physics\n"), log.find("Error: Can't")) << "physics was started first: " << log;
    // The player without the log sees the reason on the terminal too, and
    // the log holds it once.
    EXPECT_NE(std::string::npos, result.output.find("DISPLAY is not set: the game needs an X display")) << result.output;
    EXPECT_EQ(log.find("Error: Can't start SDL video"), log.rfind("Error: Can't start SDL video")) << log;
    for (const char* report : {"runtime error", "Sanitizer"})
        EXPECT_EQ(std::string::npos, result.output.find(report)) << result.output;
}

TEST(StartupFailureTest, TheSoundLibrariesSpeakInTheLogNotOnTheTerminal)
{
    // OpenAL Soft's ALSA back end told to open a device no machine has:
    // ALSA's own error handler and OpenAL Soft's log both print to standard
    // error unless the engine takes their messages.
    GameRun game;
    game.writeGameXml(false, true, true);
    game.writeGameFile("alsoft.conf", "[alsa]\ndevice = orvane_no_such_pcm\n");
    RunResult result = game.run({"-script", "dataS/scripts/startup.lua"}, GameRun::HANG_SECONDS,
                                {"DISPLAY=", "ALSOFT_DRIVERS=alsa", "ALSOFT_CONF=" + game.gameFolder() + "alsoft.conf"});
    EXPECT_EQ(1, result.exitCode) << result.output;
    for (const char* library : {"ALSA lib", "AL lib", "orvane_no_such_pcm"})
        EXPECT_EQ(std::string::npos, result.output.find(library)) << result.output;
    const std::string log = game.readLog();
    EXPECT_NE(std::string::npos, log.find("ALSA: pcm.c:")) << log;
    EXPECT_NE(std::string::npos, log.find("Unknown PCM orvane_no_such_pcm\n")) << log;
    EXPECT_NE(std::string::npos,
              log.find("OpenAL: AL lib: (EE) ALCplaybackAlsa_open: Could not open playback device 'orvane_no_such_pcm'"))
        << log;
    // The engine's own line for it still follows, and the fatal reason is
    // still on the terminal.
    EXPECT_NE(std::string::npos, result.output.find("DISPLAY is not set: the game needs an X display")) << result.output;
}

} // namespace
