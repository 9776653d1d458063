// What the application's start-up reads and registers: the console commands
// with their help texts and kinds, the input devices and the window record
// derived from game.xml.
#include "app/Application.h"
#include "app/IInputDevice.h"
#include "base/io/Properties.h"
#include "base/log/Console.h"
#include "base/log/IConsoleCommand.h"
#include "render/RenderWindowSettings.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

// A configuration store without a document behind it.
class MapProperties : public Properties {
public:
    // The map is taken by value and moved into the member, so a test case's own map is copied once
    // and stays unchanged.
    explicit MapProperties(std::map<std::string, std::string> values) : Properties("test", false), values_(std::move(values))
    {
    }
    // A missing key gives null, not an empty string, so a caller can tell an absent setting from a
    // blank one. The pointer refers to the stored string, so it holds only until that key is set
    // again or the object is destroyed.
    const char* getValue(const char* key) const override
    {
        auto found = values_.find(key);
        return found == values_.end() ? nullptr : found->second.c_str();
    }
    // The value is assigned to a std::string, so it must not be null. An existing key is
    // overwritten.
    void setValue(const char* key, const char* value) override { values_[key] = value; }
    bool hasKey(const char* key) const override { return values_.count(key) != 0; }
    void save() override {}

private:
    std::map<std::string, std::string> values_;
};

// The fixture wires a console to four plain variables, and the tests type lines and watch those
// variables change. gtest builds a new fixture for each test, so every test starts from the
// initial values below, whatever another one toggled.
class ConsoleCommandsTest : public ::testing::Test {
protected:
    ConsoleCommandsTest() : console_(dir_.path())
    {
        // The members are all initialised before this body runs, so the variables already hold
        // their start values when the commands are bound to them.
        Application::registerConsoleCommands(console_, quit_, showFps_, limiterOn_, limitFps_);
    }
    // Runs one console line: execute takes no argument and works on the input set just before it,
    // so the order matters.
    void type(const std::string& line)
    {
        console_.setInput(line);
        console_.execute();
    }

    // Must stay declared before console_: members are initialised in declaration order, and the
    // console is built from this folder's path. Destruction runs in reverse, so the folder also
    // outlives the console.
    TempDir dir_;
    Console console_;
    bool quit_ = false;
    bool showFps_ = false;
    // Starts as true, so a bare enableFramerateLimit shows as a change to false.
    bool limiterOn_ = true;
    float limitFps_ = 60.0f;
};

TEST_F(ConsoleCommandsTest, EveryCommandWithItsHelpText)
{
    const std::pair<const char*, const char*> commands[] = {
        {"exit", "Quits application"},
        {"quit", "Quits application"},
        {"q", "Quits application"},
        {"reload", "Reloads resource with given name"},
        {"reloadAll", "Reload all resources with given type"},
        {"listResources", "Print detailed resource list"},
        {"listEntities", "Print detailed entity list"},
        {"showFps", "Show frames per second"},
        {"enableFramerateLimit", "Enable/disable frames per second limiter"},
        {"framerateLimitFPS", "Frames per second limit attribute"},
    };
    for (const auto& command : commands) {
        IConsoleCommand* found = console_.findCommand(command.first);
        // An assertion that ends the test, because the next line dereferences the pointer.
        ASSERT_NE(nullptr, found) << command.first;
        EXPECT_EQ(command.second, found->getDescription()) << command.first;
    }
}

TEST_F(ConsoleCommandsTest, TheQuitCommandsToggleOneFlag)
{
    type("exit");
    EXPECT_TRUE(quit_);
    type("exit");  // twice toggles back
    EXPECT_FALSE(quit_);
    type("quit");
    EXPECT_TRUE(quit_);
    type("q");
    EXPECT_FALSE(quit_);
    // The flag is false here. Two toggles would bring it back to false, so ending at true shows
    // that an explicit argument sets the flag instead of flipping it.
    type("exit true");
    type("q true");
    EXPECT_TRUE(quit_);
}

TEST_F(ConsoleCommandsTest, FrameRateCommandsKeepTheirKindsAndRange)
{
    type("showFps");  // not a toggle
    EXPECT_FALSE(showFps_);
    type("showFps true");
    EXPECT_TRUE(showFps_);
    type("enableFramerateLimit");  // a toggle
    EXPECT_FALSE(limiterOn_);
    // A refused value leaves the old limit in place; it is not clamped to the nearest bound, or
    // the figure would no longer be 60.
    type("framerateLimitFPS 0");  // below the range: refused
    EXPECT_FLOAT_EQ(60.0f, limitFps_);
    type("framerateLimitFPS 1001");
    EXPECT_FLOAT_EQ(60.0f, limitFps_);
    type("framerateLimitFPS 30");
    EXPECT_FLOAT_EQ(30.0f, limitFps_);
}

// Device bits are combined into one number, and all three together make 7. The value is compared
// without regard to case, so "TRUE" and "True" count, while "yes" and "false" leave the device
// out.
TEST(InputDevicesFromGameXmlTest, EachEnableKeyAddsItsDevice)
{
    struct Case {
        std::map<std::string, std::string> keys;
        int expected;
    } cases[] = {
        {{}, 0},
        {{{"game.input.keyboard#enable", "true"}}, IInputDevice::DEVICE_KEYBOARD},
        {{{"game.input.mouse#enable", "TRUE"}, {"game.input.keyboard#enable", "false"}}, IInputDevice::DEVICE_MOUSE},
        {{{"game.input.joystick#enable", "True"}, {"game.input.keyboard#enable", "yes"}},
         IInputDevice::DEVICE_JOYSTICK},
        {{{"game.input.keyboard#enable", "true"},
          {"game.input.mouse#enable", "true"},
          {"game.input.joystick#enable", "true"}},
         7},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, Application::getInputDevices(MapProperties(c.keys))) << c.expected;
}

// Each key falls back on its own: with width 1024 and height 0, the width is kept and only the
// height returns to 600. A missing or zero size or depth gives the 800, 600 or 32 default.
TEST(WindowSettingsFromGameXmlTest, DisplayKeysAndTheirDefaults)
{
    struct Case {
        const char* name;
        std::map<std::string, std::string> keys;
        int width, height, bitsPerPixel;
        bool fullscreen, verticalSync;
        float gamma;
        bool multisampling;
        int multisampleCount;
        bool quadBuffer;
    } cases[] = {
        {"no display keys", {}, 800, 600, 32, false, false, 0.0f, false, 2, false},
        {"zero sizes",
         {{"game.graphic.display.width", "1024"}, {"game.graphic.display.height", "0"},
          {"game.graphic.display.bpp", "0"}},
         1024, 600, 32, false, false, 0.0f, false, 2, false},
        {"msaa 1", {{"game.graphic.display.filter.msaa", "1"}}, 800, 600, 32, false, false, 0.0f, false, 1, false},
        {"msaa 4", {{"game.graphic.display.filter.msaa", "4"}}, 800, 600, 32, false, false, 0.0f, true, 4, false},
        {"every switch on",
         {{"game.graphic.display.width", "640"}, {"game.graphic.display.height", "480"},
          {"game.graphic.display.bpp", "16"}, {"game.graphic.display.fullscreen", "TRUE"},
          {"game.graphic.display.vsync", "true"}, {"game.graphic.display.gamma", "1.5"},
          {"game.graphic.display.quadBuffer", "True"}},
         640, 480, 16, true, true, 1.5f, false, 2, true},
    };
    for (const Case& c : cases) {
        // A new record for each case, so a field set by one case cannot hide a missing default in
        // the next.
        RenderWindowSettings settings;
        Application::readWindowSettings(MapProperties(c.keys), "Some Game", settings);
        EXPECT_EQ(c.width, settings.width) << c.name;
        EXPECT_EQ(c.height, settings.height) << c.name;
        EXPECT_EQ(c.bitsPerPixel, settings.bitsPerPixel) << c.name;
        EXPECT_EQ(c.fullscreen, settings.fullscreen) << c.name;
        EXPECT_EQ(c.verticalSync, settings.verticalSync) << c.name;
        // One gamma key fills all three colour channels.
        EXPECT_FLOAT_EQ(c.gamma, settings.gammaRed) << c.name;
        EXPECT_FLOAT_EQ(c.gamma, settings.gammaGreen) << c.name;
        EXPECT_FLOAT_EQ(c.gamma, settings.gammaBlue) << c.name;
        // The switch and the count are separate: msaa 1 stores a count of 1 but leaves
        // multisampling off, 4 turns it on, and without the key the count is 2 with multisampling
        // off.
        EXPECT_EQ(c.multisampling, settings.multisampling) << c.name;
        EXPECT_EQ(c.multisampleCount, settings.multisampleCount) << c.name;
        EXPECT_EQ(c.quadBuffer, settings.stereoQuadBuffer) << c.name;
        // Always a framed window with a 24-bit depth buffer, titled with the name.
        EXPECT_EQ(1, settings.windowMode) << c.name;
        EXPECT_EQ(0, settings.depthBitsSelector) << c.name;
        EXPECT_EQ("Some Game", settings.caption) << c.name;
    }
}

} // namespace
