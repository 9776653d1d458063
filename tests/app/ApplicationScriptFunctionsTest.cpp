// The application-level script functions, called from Lua with a real window,
// a game.xml in a test profile and the SDL input device.
#include "AppTestSupport.h"

#include "app/ApplicationScriptFunctions.h"
#include "app/EngineManager.h"
#include "app/SDLInputDevice.h"
#include "base/io/FileUtil.h"
#include "base/io/ImageInfo.h"
#include "base/io/ImageUtil.h"
#include "base/io/XMLConfigFile.h"
#include "render/IRenderWindow.h"
#include "render/ITextRenderer.h"
#include "render/RenderTypes.h"
#include "render/RenderWindowSettings.h"
#include "render/SdlGLRenderDevice.h"
#include "script/LuaScriptSystem.h"
#include "support/RecordingLogSink.h"
#include "support/TempDir.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// Runs Lua snippets against the registered script functions and checks what the calls leave
// behind: script globals, game.xml on disk, the engine singleton, the log or the window's pixels.
// One device and window serve the whole suite, while each test gets its own profile folder,
// config, input device and script system, which SetUp plugs into the EngineManager singleton and
// TearDown takes out again. In a typical test runOk executes a snippet, global reads its results
// from the Lua state, and onDisk reopens the file to see what was really saved.
const int WINDOW_WIDTH = 320;
const int WINDOW_HEIGHT = 240;

// Keeps what the text functions hand to the texture font.
class RecordingTextRenderer : public ITextRenderer {
public:
    void setTextColor(float r, float g, float b, float a) override
    {
        // std::to_string prints a float with six decimals, so a green of 0.5 is recorded as
        // 0.500000; expected strings must be written that way.
        calls_.push_back("color " + std::to_string(r) + " " + std::to_string(g) + " " + std::to_string(b) + " " +
                         std::to_string(a));
    }
    void setBold(bool bold) override { calls_.push_back(bold ? "bold on" : "bold off"); }
    void setAlignment(int alignment) override { calls_.push_back("align " + std::to_string(alignment)); }
    void drawText(float x, float y, float size, bool monospace, const char* text) override
    {
        calls_.push_back("draw " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(size) +
                         (monospace ? " mono " : " ") + text);
    }
    // Records nothing, so a flush in between would not disturb the expected call list.
    void flush() override {}

    std::vector<std::string> calls_;
};

class ApplicationScriptFunctionsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        device_ = new SdlGLRenderDevice();
        ASSERT_TRUE(device_->init(false));
        RenderWindowSettings settings;
        settings.width = WINDOW_WIDTH;
        settings.height = WINDOW_HEIGHT;
        settings.fullscreen = false;
        settings.windowMode = 1;
        settings.verticalSync = false;
        settings.caption = "script test";
        window_ = device_->createRenderWindow(settings);
        ASSERT_NE(window_, nullptr);
    }
    static void TearDownTestSuite()
    {
        // The window goes before the device that created it.
        delete window_;
        window_ = nullptr;
        delete device_;
        device_ = nullptr;
    }

    void SetUp() override
    {
        // The loader has to be there before the config below is opened through its absolute path.
        ensureFolderLoader();
        // Width and height are the only settings in the file; tests that expect a key to be
        // missing rely on that.
        profile_.writeFile("TestGame/game.xml",
                           "<game><graphic><display><width>800</width><height>600</height></display></graphic>"
                           "</game>");
        config_ = std::make_unique<XMLConfigFile>(gameXml(), "ConfigFile", false);
        ASSERT_TRUE(config_->isLoaded());

        EngineManager& engine = EngineManager::getInstance();
        // The values fill Saved by position, so this list and the struct's members must keep the
        // same order. exitRequested_ and terrainLoadFolder_ are not saved; TearDown resets them to
        // fixed values instead.
        saved_ = {engine.configFile_, engine.renderDevice_, engine.renderWindow_, engine.inputDevice_,
                  engine.applicationName_, engine.detectedGpuClass_};
        input_ = std::make_unique<SDLInputDevice>(IInputDevice::DEVICE_KEYBOARD);
        engine.configFile_ = config_.get();
        engine.renderDevice_ = device_;
        engine.renderWindow_ = window_;
        engine.inputDevice_ = input_.get();
        engine.applicationName_ = "TestGame";
        engine.exitRequested_ = false;

        const char* root = std::getenv("ORV_PROFILE_ROOT");
        // The text is copied before setenv runs, because changing the variable may invalidate the
        // pointer getenv returned. hadRoot_ keeps a variable that was set but empty apart from one
        // that was not set at all.
        savedRoot_ = root != nullptr ? root : "";
        hadRoot_ = root != nullptr;
        setenv("ORV_PROFILE_ROOT", profile_.path().c_str(), 1);

        system_ = std::make_unique<LuaScriptSystem>(false);
        IScriptSystem::instancePointer() = system_.get();
        ApplicationScriptFunctions::registerEngineScriptFunctions(*system_);
    }

    void TearDown() override
    {
        // The global pointer is cleared first, so that it never points at a destroyed script
        // system.
        IScriptSystem::instancePointer() = nullptr;
        system_.reset();
        EngineManager& engine = EngineManager::getInstance();
        engine.configFile_ = saved_.configFile;
        engine.renderDevice_ = saved_.renderDevice;
        engine.renderWindow_ = saved_.renderWindow;
        engine.inputDevice_ = saved_.inputDevice;
        engine.applicationName_ = saved_.applicationName;
        engine.detectedGpuClass_ = saved_.detectedGpuClass;
        engine.exitRequested_ = false;
        engine.terrainLoadFolder_.clear();
        // Released only after the engine has its former input device back; otherwise the singleton
        // would briefly hold a dangling pointer.
        input_.reset();
        if (hadRoot_) {
            setenv("ORV_PROFILE_ROOT", savedRoot_.c_str(), 1);
        } else {
            // Setting an empty value would not restore the earlier state, since getenv would then
            // return an empty string instead of null.
            unsetenv("ORV_PROFILE_ROOT");
        }
    }

    std::string gameXml() const { return profile_.file("TestGame/game.xml"); }

    // A load result of 0 means the snippet ran without an error. The ASSERT leaves only this
    // helper, so after a failure the calling test goes on and its later checks may fail as well.
    void runOk(const std::string& code) { ASSERT_EQ(system_->loadString(code.c_str()), 0) << code; }

    // A global of the script state, as text ("nil" when absent).
    std::string global(const char* name)
    {
        lua_State* state = system_->getState();
        lua_getglobal(state, name);
        // Booleans are handled before lua_tostring, which converts only strings and numbers and
        // returns null for other types; a std::string must not be built from null. Use this for
        // globals that are nil, boolean, number or string, not for tables or functions.
        std::string value = lua_isnil(state, -1) ? "nil" : lua_isboolean(state, -1)
                                                               ? (lua_toboolean(state, -1) ? "true" : "false")
                                                               : lua_tostring(state, -1);
        // The pop comes after the copy into value, as Lua guarantees the string's memory only
        // while it is on the stack.
        lua_pop(state, 1);
        return value;
    }

    // The key as the file on disk holds it now.
    std::string onDisk(const char* key)
    {
        // A second config object is parsed from the file, so a setter that changed only config_ in
        // memory would be caught. The returned text is copied before this object goes away.
        XMLConfigFile saved(gameXml(), "saved", false);
        const char* value = saved.getValue(key);
        return value != nullptr ? value : "(missing)";
    }

    struct Saved {
        XMLConfigFile* configFile;
        IRenderDevice* renderDevice;
        IRenderWindow* renderWindow;
        IInputDevice* inputDevice;
        std::string applicationName;
        int detectedGpuClass;
    };

    // Static because the suite-level set-up and tear-down are static and run once for all the
    // tests.
    static SdlGLRenderDevice* device_;
    static IRenderWindow* window_;
    // Declared before the objects that use the folder: members are destroyed in reverse order, so
    // the profile outlives config_.
    TempDir profile_;
    std::unique_ptr<XMLConfigFile> config_;
    std::unique_ptr<SDLInputDevice> input_;
    std::unique_ptr<LuaScriptSystem> system_;
    Saved saved_{};
    std::string savedRoot_;
    bool hadRoot_ = false;
};

SdlGLRenderDevice* ApplicationScriptFunctionsTest::device_ = nullptr;
IRenderWindow* ApplicationScriptFunctionsTest::window_ = nullptr;

}  // namespace

TEST_F(ApplicationScriptFunctionsTest, SettersSaveGameXmlAtOnceAndGettersAnswerTheNewValue)
{
    struct Case { const char* setter; const char* getter; const char* answer; const char* key; const char* saved; };
    // The answer and saved columns can differ for one value: Lua turns gamma 1.25 into "1.25",
    // while the file holds "1.250000". The MSAA row passes 4.4 and expects 4 in both places, so
    // the fraction is dropped before saving.
    const Case cases[] = {
        {"setFullscreen(true)", "getFullscreen()", "true", "game.graphic.display.fullscreen", "true"},
        {"setVsync(false)", "getVsync()", "false", "game.graphic.display.vsync", "false"},
        {"setGamma(1.25)", "getGamma()", "1.25", "game.graphic.display.gamma", "1.250000"},
        {"setFilterTrilinear(true)", "getFilterTrilinear()", "true", "game.graphic.display.filter.trilinear",
         "true"},
        {"setFilterAnisotropy(8)", "getFilterAnisotropy()", "8", "game.graphic.display.filter.anisotropy", "8"},
        {"setMSAA(4.4)", "getMSAA()", "4", "game.graphic.display.filter.msaa", "4"},
        {"setGPUPerformanceClass('auto')", "getGPUPerformanceClass()", "auto",
         "game.graphic.scalability.gpuPerformanceClass", "auto"},
        {"setJoystickEnabled(true)", "getJoystickEnabled()", "true", "game.input.joystick#enable", "true"},
    };
    for (const Case& c : cases) {
        // Setter and getter share one snippet and the file is read straight after it, with no
        // separate save call, so the setter itself must have written the file.
        runOk(std::string(c.setter) + " answer = " + c.getter);
        EXPECT_EQ(global("answer"), c.answer) << c.setter;
        EXPECT_EQ(onDisk(c.key), c.saved) << c.setter;
    }
    // Earlier keys survive later saves.
    EXPECT_EQ(onDisk("game.graphic.display.width"), "800");
    // This key was written by the first row, and the seven saves after it must have kept it.
    EXPECT_EQ(onDisk("game.graphic.display.fullscreen"), "true");
}

TEST_F(ApplicationScriptFunctionsTest, MissingKeysReadAsFalseZeroOrNothing)
{
    runOk("a = getFullscreen() b = getGamma() c = getFilterAnisotropy() d = getMSAA() "
          "e = getGPUPerformanceClass() f = getJoystickEnabled()");
    EXPECT_EQ(global("a"), "false");
    EXPECT_EQ(global("b"), "0");
    EXPECT_EQ(global("c"), "0");
    EXPECT_EQ(global("d"), "0");
    // The performance class is text and has no neutral value such as 0 or false, so a missing key
    // gives nil.
    EXPECT_EQ(global("e"), "nil");
    EXPECT_EQ(global("f"), "false");
}

TEST_F(ApplicationScriptFunctionsTest, SettersIgnoreValuesOfAnotherKind)
{
    // Each argument has the wrong type: a number for a boolean, words for two numbers, a number
    // for a string. runOk also requires that none of them raises a Lua error; the calls simply
    // leave the file without the key.
    runOk("setFullscreen(1) setGamma('bright') setMSAA('many') setGPUPerformanceClass(3)");
    EXPECT_EQ(onDisk("game.graphic.display.fullscreen"), "(missing)");
    EXPECT_EQ(onDisk("game.graphic.display.gamma"), "(missing)");
    EXPECT_EQ(onDisk("game.graphic.display.filter.msaa"), "(missing)");
    EXPECT_EQ(onDisk("game.graphic.scalability.gpuPerformanceClass"), "(missing)");
}

TEST_F(ApplicationScriptFunctionsTest, ScreenModesComeFromTheDevice)
{
    int width = 0;
    int height = 0;
    device_->getDisplayMode(0, width, height);
    ASSERT_GT(width, 0);
    // Index 99 stands for a mode past the end of the list, which answers 0 by 0. The check assumes
    // that the display offers fewer than 100 modes.
    runOk("n = getNumOfScreenModes() w, h = getScreenModeInfo(0) ow, oh = getScreenModeInfo(99) "
          "current = getScreenMode()");
    EXPECT_EQ(global("n"), std::to_string(device_->getNumDisplayModes()));
    EXPECT_EQ(global("w"), std::to_string(width));
    EXPECT_EQ(global("h"), std::to_string(height));
    EXPECT_EQ(global("ow"), "0");
    EXPECT_EQ(global("oh"), "0");
    // No listed mode has the window's size.
    EXPECT_EQ(global("current"), "0");

    runOk("setScreenMode(0)");
    EXPECT_EQ(onDisk("game.graphic.display.width"), std::to_string(width));
    EXPECT_EQ(onDisk("game.graphic.display.height"), std::to_string(height));
    // The zero size of the unknown mode is written too, replacing the size that mode 0 saved just
    // before.
    runOk("setScreenMode(99)");
    EXPECT_EQ(onDisk("game.graphic.display.width"), "0");
    EXPECT_EQ(onDisk("game.graphic.display.height"), "0");
}

TEST_F(ApplicationScriptFunctionsTest, ScreenshotIsWrittenAndDecodesToTheWindowSize)
{
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    // The window must be cleared before the snippet runs, because the pixel checks expect the
    // colour set here.
    device_->setRenderTarget(window_);
    device_->clearTarget(window_, CLEAR_COLOR, red, 1.0f, 0);
    std::string png = profile_.file("shot.png");
    std::string jpg = profile_.file("shot.jpg");
    // Paths are pasted into single-quoted Lua strings, so a quote or a backslash in the temporary
    // folder's name would break the snippet.
    runOk("saveScreenshot('" + png + "') saveScreenshot('" + jpg + "')");
    for (const std::string& file : {png, jpg}) {
        ImageInfo info;
        ASSERT_TRUE(ImageUtil::loadImage(file.c_str(), info, 0)) << file;
        EXPECT_EQ(info.width, WINDOW_WIDTH) << file;
        EXPECT_EQ(info.height, WINDOW_HEIGHT) << file;
        // These two are ASSERTs because the checks below index the first three bytes; with fewer,
        // they would read past the data.
        ASSERT_EQ(info.channels, 3) << file;
        ASSERT_GE(info.data.size(), 3u);
        // The bounds leave room for JPEG, which is lossy: pure red, 255 0 0, may come back a few
        // steps off in any channel.
        EXPECT_GT(info.data[0], 240) << file;
        EXPECT_LT(info.data[1], 16) << file;
        EXPECT_LT(info.data[2], 16) << file;
    }
}

TEST_F(ApplicationScriptFunctionsTest, ScreenshotWithAnotherExtensionIsRefusedByTheWriter)
{
    // The sink has to exist before the call for the message to be captured.
    RecordingLogSink log;
    std::string bmp = profile_.file("shot.bmp");
    // The refusal is no script error: the snippet still succeeds, and only the log message and the
    // absent file show it.
    runOk("saveScreenshot('" + bmp + "')");
    EXPECT_FALSE(log.text().empty());
    EXPECT_EQ(FileUtil::getPathType(bmp), FileUtil::PATH_NONE);
}

TEST_F(ApplicationScriptFunctionsTest, KeyboardMappingsLiveInTheInputDevice)
{
    runOk("setKeyboardButtonMapping(3, 97) setKeyboardAxisMapping(1, 273, 274)\n"
          "key = getKeyboardButtonMapping(3) positive, negative = getKeyboardAxisMapping(1)\n"
          "button = getInputButton(3) axis = getInputAxis(1) outside = getInputButton(99)");
    EXPECT_EQ(global("key"), "97");
    EXPECT_EQ(global("positive"), "273");
    EXPECT_EQ(global("negative"), "274");
    // Button 99 was never mapped and must read as 0, like the mapped button 3 that nobody is
    // pressing.
    EXPECT_EQ(global("button"), "0");
    EXPECT_EQ(global("axis"), "0");
    EXPECT_EQ(global("outside"), "0");
    // Unlike the setters of the display options, the mapping calls leave game.xml without an input
    // section.
    EXPECT_EQ(onDisk("game.input"), "(missing)");
}

TEST_F(ApplicationScriptFunctionsTest, TextFunctionsReachTheTextRenderer)
{
    auto* renderer = new RecordingTextRenderer();
    // The engine takes ownership here; the raw pointer is kept only to read the recorded calls.
    EngineManager::getInstance().textRenderer_.reset(renderer);
    // The doubled backslash passes \n on to Lua, which turns it into a real line break. The
    // renderer must get the text in one piece, as a single draw call with the break still inside.
    runOk("setTextColor(1, 0.5, 0, 1) setTextBold(true) setTextAlignment(2) renderText(0.1, 0.9, 0.05, 'a\\nb')");
    std::vector<std::string> expected = {"color 1.000000 0.500000 0.000000 1.000000", "bold on", "align 2",
                                         "draw 0.100000 0.900000 0.050000 a\nb"};
    EXPECT_EQ(renderer->calls_, expected);
    // Deletes the renderer, so it must follow the comparison above. TearDown does not touch
    // textRenderer_, and without this line the recorder would stay in the engine for later tests.
    EngineManager::getInstance().textRenderer_.reset();
}

TEST_F(ApplicationScriptFunctionsTest, CaptionExitAndTerrainFolder)
{
    runOk("setCaption('Orvane test') setTerrainLoadDirectory('terrain/maps/') requestExit()");
    char* title = nullptr;
    char* icon = nullptr;
    // SDL hands out pointers to its own strings, so neither is freed here.
    SDL_WM_GetCaption(&title, &icon);
    ASSERT_NE(title, nullptr);
    EXPECT_STREQ(title, "Orvane test");
    EXPECT_EQ(EngineManager::getInstance().terrainLoadFolder_, "terrain/maps/");
    EXPECT_TRUE(EngineManager::getInstance().exitRequested_);
    // An argument that is not a string empties the folder instead of keeping the former one,
    // unlike the config setters, which ignore a wrong type.
    runOk("setTerrainLoadDirectory(5)");
    EXPECT_EQ(EngineManager::getInstance().terrainLoadFolder_, "");
}

TEST_F(ApplicationScriptFunctionsTest, AutoGpuClassNamesTheDetectedClass)
{
    struct Case { int detected; const char* name; };
    // Classes 0 to 3 have names; 7 stands for a value outside them and gives an empty string, not
    // an error.
    const Case cases[] = {{0, "Low"}, {1, "Medium"}, {2, "High"}, {3, "Very High"}, {7, ""}};
    for (const Case& c : cases) {
        EngineManager::getInstance().detectedGpuClass_ = c.detected;
        runOk("name = getAutoGPUPerformanceClass()");
        EXPECT_EQ(global("name"), c.name) << c.detected;
    }
}

TEST_F(ApplicationScriptFunctionsTest, PathsFilesAndFoldersOfTheProfile)
{
    profile_.writeFile("source.txt", "new");
    profile_.writeFile("kept.txt", "old");
    std::string root = profile_.path();
    // The order inside the snippet matters: profile is set before it is used, and the saves folder
    // is made before a file is copied into it. The last argument of copyFile allows overwriting.
    // With false, the copy into saves still succeeds because no such file exists, while kept.txt
    // stays "old".
    runOk("profile = getUserProfileAppPath() base = getAppBasePath()\n"
          "createFolder(profile .. 'saves')\n"
          "copyFile('" + root + "source.txt', profile .. 'saves/copy.txt', false)\n"
          "copyFile('" + root + "source.txt', '" + root + "kept.txt', false)\n"
          "copyFile('" + root + "source.txt', '" + root + "over.txt', true)");
    // The profile path is made of ORV_PROFILE_ROOT, the application name and a closing slash, both
    // set up by SetUp; the snippet relies on that slash when it appends 'saves'.
    EXPECT_EQ(global("profile"), root + "TestGame/");
    EXPECT_EQ(global("base"), FileUtil::getExecutableDirectory());
    EXPECT_EQ(FileUtil::getPathType(root + "TestGame/saves"), FileUtil::PATH_FOLDER);
    EXPECT_EQ(profile_.readFile("TestGame/saves/copy.txt"), "new");
    EXPECT_EQ(profile_.readFile("kept.txt"), "old");
    EXPECT_EQ(profile_.readFile("over.txt"), "new");
    // The same copy as before with only the flag changed, so the new content can come only from
    // allowing the overwrite.
    runOk("copyFile('" + root + "source.txt', '" + root + "kept.txt', true)");
    EXPECT_EQ(profile_.readFile("kept.txt"), "new");
}

TEST_F(ApplicationScriptFunctionsTest, EveryFunctionWithAnEngineServiceIsBound)
{
    // The order counts as well as the names, since row i of the method table is compared with
    // entry i. A function added to the table needs its name at the same place here.
    const char* names[] = {
        "saveScreenshot", "getNumOfScreenModes", "getScreenModeInfo", "getScreenMode", "setScreenMode",
        "getFullscreen", "setFullscreen", "getVsync", "setVsync", "getGamma", "setGamma", "getFilterTrilinear",
        "setFilterTrilinear", "getFilterAnisotropy", "setFilterAnisotropy", "getMSAA", "setMSAA",
        "getGPUPerformanceClass", "setGPUPerformanceClass", "getAutoGPUPerformanceClass", "getJoystickEnabled",
        "setJoystickEnabled", "setTerrainLoadDirectory", "restartApplication", "requestExit", "renderText",
        "setTextColor", "setTextBold", "setTextAlignment", "wrapMousePosition", "setShowMouseCursor",
        "getInputButton", "getKeyboardAxisMapping", "getKeyboardButtonMapping", "setKeyboardAxisMapping",
        "setKeyboardButtonMapping", "getInputAxis", "setCaption", "getAppBasePath", "getUserProfileAppPath",
        "copyFile", "createFolder"};
    const MethodTable& rows = ApplicationScriptFunctions::getFunctions();
    // An ASSERT, because the loop runs over the table's rows and would read past the end of names
    // if the table were longer.
    ASSERT_EQ(rows.size(), sizeof(names) / sizeof(names[0]));
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_STREQ(rows[i].name_, names[i]) << i;
        // Looks the name up in the live script state, which shows that SetUp's registration
        // reached Lua and not just that the table has a row.
        EXPECT_NE(system_->findGlobalFunction(names[i]), nullptr) << names[i];
    }
}
