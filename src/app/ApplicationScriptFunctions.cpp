// The application-level script functions.
#include "app/ApplicationScriptFunctions.h"

#include "app/Application.h"
#include "app/EngineApplication.h"
#include "app/EngineManager.h"
#include "app/GpuClassUtil.h"
#include "app/IInputDevice.h"
#include "base/io/FileUtil.h"
#include "base/io/ImageInfo.h"
#include "base/io/ImageUtil.h"
#include "base/io/Properties.h"
#include "base/io/XMLConfigFile.h"
#include "render/IRenderDevice.h"
#include "render/IRenderTarget.h"
#include "render/IRenderWindow.h"
#include "render/ITextRenderer.h"
#include "script/IScriptSystem.h"
#include "script/ScriptCallFrame.h"
#include "script/ScriptStubUtil.h"

#include <cstring>
#include <string>

namespace {

// Each getter and setter pair shares one key. The application's start-up code spells the display,
// performance class and joystick keys out again for itself, so a key renamed here has to be
// renamed there too, or a stored setting would have no effect.
const char* const KEY_WIDTH = "game.graphic.display.width";
const char* const KEY_HEIGHT = "game.graphic.display.height";
const char* const KEY_FULLSCREEN = "game.graphic.display.fullscreen";
const char* const KEY_VSYNC = "game.graphic.display.vsync";
const char* const KEY_GAMMA = "game.graphic.display.gamma";
const char* const KEY_TRILINEAR = "game.graphic.display.filter.trilinear";
const char* const KEY_ANISOTROPY = "game.graphic.display.filter.anisotropy";
const char* const KEY_MSAA = "game.graphic.display.filter.msaa";
const char* const KEY_GPU_CLASS = "game.graphic.scalability.gpuPerformanceClass";
const char* const KEY_JOYSTICK = "game.input.joystick#enable";

// The manager is asked anew on each call and no device pointer is kept here, so a pointer that the
// application has cleared is seen as null by the checks below.
EngineManager& engine()
{
    return EngineManager::getInstance();
}

// --- game.xml: a setter writes its key and saves the file at once; the new
// value takes effect at the next start, a getter answers it at once. A value
// of another kind than the setter takes is ignored. ---

void writeConfig(const char* key, const std::string& value)
{
    // Without a loaded configuration the value is dropped silently.
    if (XMLConfigFile* config = engine().configFile_) {
        config->setValue(key, value.c_str());
        config->save();
    }
}

const char* readConfig(const char* key)
{
    XMLConfigFile* config = engine().configFile_;
    // Null stands both for no configuration and for a missing key, so callers test one pointer and
    // then choose their own default.
    return config != nullptr ? config->getValue(key) : nullptr;
}

void getConfigBool(const char* key, ScriptCallFrame& frame)
{
    const char* value = readConfig(key);
    // The result is set in every case; a missing key reads as false.
    frame.result(0).setBool(value != nullptr && Properties::parseBoolValue(value));
}

void setConfigBool(const char* key, ScriptCallFrame& frame)
{
    // The type tag is tested first because it tells which member of value_ holds the argument.
    if (frame.arg(0).type_ == SV_BOOL) {
        writeConfig(key, frame.arg(0).value_.bool_ ? "true" : "false");
    }
}

void getConfigInt(const char* key, ScriptCallFrame& frame)
{
    const char* value = readConfig(key);
    // A missing key reads as 0, which a script cannot tell apart from a stored 0.
    frame.result(0).setInt(value != nullptr ? Properties::parseIntValue(value) : 0);
}

void setConfigInt(const char* key, ScriptCallFrame& frame)
{
    // Only an integer argument is written; the number is stored as it is, with no range check
    // here.
    if (frame.arg(0).type_ == SV_INT) {
        writeConfig(key, Properties::formatInt(frame.arg(0).value_.int_));
    }
}

void saveScreenshot(void*, ScriptCallFrame& frame)
{
    const char* fileName = frame.arg(0).getString();
    IRenderDevice* device = engine().renderDevice_;
    IRenderWindow* window = engine().renderWindow_;
    if (fileName == nullptr || device == nullptr || window == nullptr) {
        return;
    }
    // The target in use is remembered so that a screenshot taken in the middle of a frame does not
    // redirect the drawing that follows.
    IRenderTarget* previous = device->getRenderTarget();
    device->setRenderTarget(window);
    ImageInfo info;
    info.width = window->getWidth();
    info.height = window->getHeight();
    // These fields describe the bytes that readPixels delivers: three channels of 8 bits in RGB
    // order. They must agree with the window's format, or the saved picture would be garbled.
    info.bitDepth = 8;
    info.mipCount = 0;
    info.channels = 3;
    info.componentType = 1;
    info.cubeMap = 0;
    info.layout = IL_RGB;
    info.flip = 1;  // the window's rows come bottom-up
    // The window states its own buffer size, and the buffer must be this large before readPixels
    // fills it. Tightly packed, 800 x 600 pixels of 3 bytes would take 1,440,000 bytes.
    info.data.resize(window->getPixelDataSize());
    window->readPixels(info.data.data(), device);
    // The extension picks PNG or JPEG; the writer logs any other.
    ImageUtil::saveImage(info, fileName);
    // When the window already was the target there is nothing to put back.
    if (previous != window) {
        device->setRenderTarget(previous);
    }
}

void getNumOfScreenModes(void*, ScriptCallFrame& frame)
{
    IRenderDevice* device = engine().renderDevice_;
    // Without a device the count is 0, so a script that loops over the modes does nothing.
    frame.result(0).setInt(device != nullptr ? static_cast<int>(device->getNumDisplayModes()) : 0);
}

void getScreenModeInfo(void*, ScriptCallFrame& frame)
{
    // Both sizes start at 0 and both results are always set, so a missing device or a non-integer
    // index answers 0 x 0.
    int width = 0;
    int height = 0;
    IRenderDevice* device = engine().renderDevice_;
    if (device != nullptr && frame.arg(0).type_ == SV_INT) {
        device->getDisplayMode(frame.arg(0).value_.int_, width, height);
    }
    frame.result(0).setInt(width);
    frame.result(1).setInt(height);
}

// Searches the mode list for the window's present size, not the configured one. After
// setScreenMode it therefore still answers with the mode in use until the program starts again.
void getScreenMode(void*, ScriptCallFrame& frame)
{
    // 0 also when no mode has the window's size.
    int index = 0;
    IRenderDevice* device = engine().renderDevice_;
    IRenderWindow* window = engine().renderWindow_;
    if (device != nullptr && window != nullptr) {
        int count = static_cast<int>(device->getNumDisplayModes());
        for (int i = 0; i < count; ++i) {
            int width = 0;
            int height = 0;
            device->getDisplayMode(i, width, height);
            // Width and height must both match, and the first match wins. With modes 640 x 480,
            // 800 x 600 and 1024 x 768, a window of 800 x 600 gives index 1.
            if (width == window->getWidth() && height == window->getHeight()) {
                index = i;
                break;
            }
        }
    }
    frame.result(0).setInt(index);
}

void setScreenMode(void*, ScriptCallFrame& frame)
{
    if (frame.arg(0).type_ != SV_INT) {
        return;
    }
    // An index outside the list gives 0 x 0, which the next start replaces
    // by its default size.
    int width = 0;
    int height = 0;
    // Without a device the size stays 0 x 0 and is still written.
    if (IRenderDevice* device = engine().renderDevice_) {
        device->getDisplayMode(frame.arg(0).value_.int_, width, height);
    }
    XMLConfigFile* config = engine().configFile_;
    // The two keys are set before a single save. Calling writeConfig twice would save the file
    // once with the new width beside the old height.
    if (config != nullptr) {
        config->setValue(KEY_WIDTH, Properties::formatInt(width).c_str());
        config->setValue(KEY_HEIGHT, Properties::formatInt(height).c_str());
        config->save();
    }
}

void getFullscreen(void*, ScriptCallFrame& frame)
{
    // Reads the stored setting rather than asking the window, so the answer can differ from what
    // is on screen.
    getConfigBool(KEY_FULLSCREEN, frame);
}

void setFullscreen(void*, ScriptCallFrame& frame)
{
    setConfigBool(KEY_FULLSCREEN, frame);
}

void getVsync(void*, ScriptCallFrame& frame)
{
    getConfigBool(KEY_VSYNC, frame);
}

void setVsync(void*, ScriptCallFrame& frame)
{
    setConfigBool(KEY_VSYNC, frame);
}

void getGamma(void*, ScriptCallFrame& frame)
{
    const char* value = readConfig(KEY_GAMMA);
    // Gamma is the one float setting and so does its own parsing; a missing key gives 0.
    frame.result(0).setFloat(value != nullptr ? Properties::parseFloatValue(value) : 0.0f);
}

void setGamma(void*, ScriptCallFrame& frame)
{
    // Tests isNumber() instead of one exact type tag, so this setter is not tied to a single
    // numeric kind as the integer setters are.
    if (frame.arg(0).isNumber()) {
        writeConfig(KEY_GAMMA, Properties::formatFloat(frame.arg(0).getFloat()));
    }
}

void getFilterTrilinear(void*, ScriptCallFrame& frame)
{
    getConfigBool(KEY_TRILINEAR, frame);
}

void setFilterTrilinear(void*, ScriptCallFrame& frame)
{
    setConfigBool(KEY_TRILINEAR, frame);
}

void getFilterAnisotropy(void*, ScriptCallFrame& frame)
{
    getConfigInt(KEY_ANISOTROPY, frame);
}

void setFilterAnisotropy(void*, ScriptCallFrame& frame)
{
    setConfigInt(KEY_ANISOTROPY, frame);
}

void getMSAA(void*, ScriptCallFrame& frame)
{
    getConfigInt(KEY_MSAA, frame);
}

void setMSAA(void*, ScriptCallFrame& frame)
{
    // At the next start a stored value of 2 or more turns multisampling on, while 0 or 1 leaves it
    // off.
    setConfigInt(KEY_MSAA, frame);
}

void getGPUPerformanceClass(void*, ScriptCallFrame& frame)
{
    // The configuration's own text, pushed before anything can change it.
    const char* value = readConfig(KEY_GPU_CLASS);
    // Without the key the result is left unset, unlike the boolean and number getters, which fall
    // back to a value.
    if (value != nullptr) {
        frame.result(0).setString(value);
    }
}

void setGPUPerformanceClass(void*, ScriptCallFrame& frame)
{
    // The name is stored without being checked. The next start interprets it, and "auto" in any
    // letter case leaves the choice to the engine's defaults.
    if (const char* value = frame.arg(0).getString()) {
        writeConfig(KEY_GPU_CLASS, value);
    }
}

void getAutoGPUPerformanceClass(void*, ScriptCallFrame& frame)
{
    std::string name;
    // Reports the class the engine detected, whatever the configuration holds.
    GpuClassUtil::getGpuClassDisplayName(engine().detectedGpuClass_, name);
    // The local string is gone when this function returns, so the result needs its own copy. The
    // extra byte holds the terminator: a name of 4 characters takes 5 bytes.
    char* owned = new char[name.size() + 1];
    std::memcpy(owned, name.c_str(), name.size() + 1);
    // The buffer comes from new[] and is not released here; it goes out as an owned string, which
    // is why the table lists SV_OWNED_STRING for this function.
    frame.result(0).setOwnedString(owned);
}

void getJoystickEnabled(void*, ScriptCallFrame& frame)
{
    getConfigBool(KEY_JOYSTICK, frame);
}

void setJoystickEnabled(void*, ScriptCallFrame& frame)
{
    setConfigBool(KEY_JOYSTICK, frame);
}

void setTerrainLoadDirectory(void*, ScriptCallFrame& frame)
{
    // The fallback gives an empty folder when the argument holds no string, so null is never
    // assigned.
    engine().terrainLoadFolder_ = frame.arg(0).getString("");
}

void restartApplication(void*, ScriptCallFrame&)
{
    // The new process is started before this one leaves, so both can run side by side for a
    // moment. With no application instance only the exit request remains.
    if (EngineApplication* application = EngineApplication::getInstance()) {
        Application::restart(application->getArguments());
    }
    engine().exitRequested_ = true;
}

void requestExit(void*, ScriptCallFrame&)
{
    // This only raises a flag, so the call returns and the script carries on after it.
    engine().exitRequested_ = true;
}

// --- text: drawn by the texture font when the frame's texts are flushed ---

ITextRenderer* textRenderer()
{
    // The engine keeps the ownership; the pointer is null while there is no renderer, which each
    // caller below checks.
    return engine().textRenderer_.get();
}

void renderText(void*, ScriptCallFrame& frame)
{
    // The text is the fourth argument, after the three numbers; without a string nothing is drawn.
    const char* text = frame.arg(3).getString();
    ITextRenderer* renderer = textRenderer();
    if (renderer != nullptr && text != nullptr) {
        renderer->drawText(frame.arg(0).getFloat(), frame.arg(1).getFloat(), frame.arg(2).getFloat(), false, text);
    }
}

void setTextColor(void*, ScriptCallFrame& frame)
{
    if (ITextRenderer* renderer = textRenderer()) {
        // The colour is a setting of the renderer, separate from the text calls, so a script sets
        // it before the text it is meant for.
        renderer->setTextColor(frame.arg(0).getFloat(), frame.arg(1).getFloat(), frame.arg(2).getFloat(),
                               frame.arg(3).getFloat());
    }
}

void setTextBold(void*, ScriptCallFrame& frame)
{
    ITextRenderer* renderer = textRenderer();
    if (renderer != nullptr && frame.arg(0).type_ == SV_BOOL) {
        renderer->setBold(frame.arg(0).value_.bool_);
    }
}

void setTextAlignment(void*, ScriptCallFrame& frame)
{
    ITextRenderer* renderer = textRenderer();
    if (renderer != nullptr && frame.arg(0).type_ == SV_INT) {
        // The integer is passed on as it is; its meaning and range are the renderer's matter.
        renderer->setAlignment(frame.arg(0).value_.int_);
    }
}

// --- mouse and input: an index outside the device's tables reads as 0 and
// is ignored when written ---

IInputDevice* input()
{
    // Null when no device is registered; the application clears this pointer while it shuts down.
    return engine().inputDevice_;
}

void wrapMousePosition(void*, ScriptCallFrame& frame)
{
    if (IInputDevice* device = input()) {
        device->warpMouse(frame.arg(0).getFloat(), frame.arg(1).getFloat());
    }
}

void setShowMouseCursor(void*, ScriptCallFrame& frame)
{
    IInputDevice* device = input();
    if (device != nullptr && frame.arg(0).type_ == SV_BOOL) {
        device->setShowMouseCursor(frame.arg(0).value_.bool_);
    }
}

void getInputButton(void*, ScriptCallFrame& frame)
{
    IInputDevice* device = input();
    // An argument that is no integer becomes index -1, which lies outside the tables and so reads
    // as 0, the same answer as without a device.
    frame.result(0).setFloat(device != nullptr ? device->getButton(frame.arg(0).getInt(-1)) : 0.0f);
}

void getKeyboardAxisMapping(void*, ScriptCallFrame& frame)
{
    // Both start at 0, so the two results are defined even when there is no device to fill them
    // in.
    int positive = 0;
    int negative = 0;
    if (IInputDevice* device = input()) {
        device->getKeyboardAxisMapping(frame.arg(0).getInt(-1), positive, negative);
    }
    frame.result(0).setInt(positive);
    frame.result(1).setInt(negative);
}

void getKeyboardButtonMapping(void*, ScriptCallFrame& frame)
{
    IInputDevice* device = input();
    frame.result(0).setInt(device != nullptr ? device->getKeyboardButtonMapping(frame.arg(0).getInt(-1)) : 0);
}

void setKeyboardAxisMapping(void*, ScriptCallFrame& frame)
{
    IInputDevice* device = input();
    // Both key codes must be integers before either is written, so an axis never gets only half of
    // a new mapping from here.
    if (device != nullptr && frame.arg(1).type_ == SV_INT && frame.arg(2).type_ == SV_INT) {
        device->setKeyboardAxisMapping(frame.arg(0).getInt(-1), frame.arg(1).value_.int_, frame.arg(2).value_.int_);
    }
}

void setKeyboardButtonMapping(void*, ScriptCallFrame& frame)
{
    IInputDevice* device = input();
    // The new code is checked by its tag, while the button index falls back to -1, which the
    // device ignores.
    if (device != nullptr && frame.arg(1).type_ == SV_INT) {
        device->setKeyboardButtonMapping(frame.arg(0).getInt(-1), frame.arg(1).value_.int_);
    }
}

void getInputAxis(void*, ScriptCallFrame& frame)
{
    IInputDevice* device = input();
    frame.result(0).setFloat(device != nullptr ? device->getAxis(frame.arg(0).getInt(-1)) : 0.0f);
}

// --- window, paths, files ---

void setCaption(void*, ScriptCallFrame& frame)
{
    const char* text = frame.arg(0).getString();
    IRenderWindow* window = engine().renderWindow_;
    // The caption changes only the open window; nothing is written to the configuration.
    if (window != nullptr && text != nullptr) {
        window->setCaption(text);
    }
}

void getAppBasePath(void*, ScriptCallFrame& frame)
{
    // The result points into this text, computed anew on each call.
    static std::string path;
    // The string is static so that its text outlives this call. The next call assigns it again, so
    // the earlier pointer must not be relied on after that.
    path = FileUtil::getExecutableDirectory();
    frame.result(0).setString(path.c_str());
}

void getUserProfileAppPath(void*, ScriptCallFrame& frame)
{
    // Keeps its previous content when the profile root cannot be found.
    static std::string path;
    std::string myGames;
    if (FileUtil::getMyGamesPath(myGames)) {
        // Nothing is inserted between the root and the application name, so the root has to end in
        // a separator; the result itself ends in "/".
        path = myGames + engine().applicationName_ + "/";
    }
    frame.result(0).setString(path.c_str());
}

void copyFile(void*, ScriptCallFrame& frame)
{
    const char* source = frame.arg(0).getString();
    const char* destination = frame.arg(1).getString();
    // Both names must be strings, otherwise nothing is copied. The script gets no result, so it
    // cannot tell from this call whether the copy worked.
    if (source != nullptr && destination != nullptr) {
        // Only the boolean true overwrites: an existing file is kept otherwise.
        FileUtil::copyFile(source, destination, frame.arg(2).getBool(false));
    }
}

void createFolder(void*, ScriptCallFrame& frame)
{
    // Without a string argument nothing is created, and the outcome is not reported to the script.
    if (const char* path = frame.arg(0).getString()) {
        FileUtil::createDirectory(path);
    }
}

// setStereoRendering and setInvertStereoRendering join when the scene
// renderer does.
const MethodTable functions = {
    Method("saveScreenshot", &saveScreenshot, {SV_STRING}),
    Method("getNumOfScreenModes", &getNumOfScreenModes, {}, {SV_INT}),
    Method("getScreenModeInfo", &getScreenModeInfo, {SV_INT}, {SV_INT, SV_INT}),
    Method("getScreenMode", &getScreenMode, {}, {SV_INT}),
    Method("setScreenMode", &setScreenMode, {SV_INT}),
    Method("getFullscreen", &getFullscreen, {}, {SV_BOOL}),
    Method("setFullscreen", &setFullscreen, {SV_BOOL}),
    Method("getVsync", &getVsync, {}, {SV_BOOL}),
    Method("setVsync", &setVsync, {SV_BOOL}),
    Method("getGamma", &getGamma, {}, {SV_FLOAT}),
    Method("setGamma", &setGamma, {SV_FLOAT}),
    Method("getFilterTrilinear", &getFilterTrilinear, {}, {SV_BOOL}),
    Method("setFilterTrilinear", &setFilterTrilinear, {SV_BOOL}),
    Method("getFilterAnisotropy", &getFilterAnisotropy, {}, {SV_INT}),
    Method("setFilterAnisotropy", &setFilterAnisotropy, {SV_INT}),
    Method("getMSAA", &getMSAA, {}, {SV_INT}),
    Method("setMSAA", &setMSAA, {SV_INT}),
    Method("getGPUPerformanceClass", &getGPUPerformanceClass, {}, {SV_STRING}),
    Method("setGPUPerformanceClass", &setGPUPerformanceClass, {SV_STRING}),
    Method("getAutoGPUPerformanceClass", &getAutoGPUPerformanceClass, {}, {SV_OWNED_STRING}),
    Method("getJoystickEnabled", &getJoystickEnabled, {}, {SV_BOOL}),
    Method("setJoystickEnabled", &setJoystickEnabled, {SV_BOOL}),
    Method("setTerrainLoadDirectory", &setTerrainLoadDirectory, {SV_STRING}),
    Method("restartApplication", &restartApplication, {}),
    Method("requestExit", &requestExit, {}),
    Method("renderText", &renderText, {SV_FLOAT, SV_FLOAT, SV_FLOAT, SV_STRING}),
    Method("setTextColor", &setTextColor, {SV_FLOAT, SV_FLOAT, SV_FLOAT, SV_FLOAT}),
    Method("setTextBold", &setTextBold, {SV_BOOL}),
    Method("setTextAlignment", &setTextAlignment, {SV_INT}),
    Method("wrapMousePosition", &wrapMousePosition, {SV_FLOAT, SV_FLOAT}),
    Method("setShowMouseCursor", &setShowMouseCursor, {SV_BOOL}),
    Method("getInputButton", &getInputButton, {SV_INT}, {SV_FLOAT}),
    Method("getKeyboardAxisMapping", &getKeyboardAxisMapping, {SV_INT}, {SV_INT, SV_INT}),
    Method("getKeyboardButtonMapping", &getKeyboardButtonMapping, {SV_INT}, {SV_INT}),
    Method("setKeyboardAxisMapping", &setKeyboardAxisMapping, {SV_INT, SV_INT, SV_INT}),
    Method("setKeyboardButtonMapping", &setKeyboardButtonMapping, {SV_INT, SV_INT}),
    Method("getInputAxis", &getInputAxis, {SV_INT}, {SV_FLOAT}),
    Method("setCaption", &setCaption, {SV_STRING}),
    Method("getAppBasePath", &getAppBasePath, {}, {SV_STRING}),
    Method("getUserProfileAppPath", &getUserProfileAppPath, {}, {SV_STRING}),
    Method("copyFile", &copyFile, {SV_STRING, SV_STRING, SV_BOOL}),
    Method("createFolder", &createFolder, {SV_STRING}),
};

}  // namespace

const MethodTable& ApplicationScriptFunctions::getFunctions()
{
    // The table is built during static initialisation, whose order between source files is not
    // fixed, so static initialisers elsewhere must not call this.
    return functions;
}

void ApplicationScriptFunctions::registerEngineScriptFunctions(IScriptSystem& system)
{
    // All entries share one stub, so the method record alone tells them apart: its script name,
    // its function and the kinds of its arguments and results. A new function becomes available by
    // adding its entry to the table. The records live as long as the program.
    for (const Method& method : functions) {
        system.registerMethod(&ScriptStubUtil::globalFunction, method);
    }
}
