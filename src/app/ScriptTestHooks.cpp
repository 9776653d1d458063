// The script test hooks.
#include "app/ScriptTestHooks.h"

#include "app/EngineApplication.h"
#include "base/log/Log.h"
#include "base/log/StatsOverlayList.h"
#include "base/net/BitStream.h"
#include "script/IScriptSystem.h"
#include "script/ScriptCallFrame.h"
#include "script/ScriptDebugger.h"
#include "script/ScriptStream.h"
#include "script/ScriptStubUtil.h"

#include <SDL.h>
#include <cstdlib>
#include <cstring>

namespace {

void testLog(void*, ScriptCallFrame& frame)
{
    const char* text = frame.arg(0).getString();
    Log::getInstance() << "Test: " << (text ? text : "") << "\n";
}

// Puts a key event into SDL's queue; it arrives at the next frame's pump.
void testPushKey(void*, ScriptCallFrame& frame)
{
    // Only codes SDL has: anything else would reach the input code as a key
    // value its enumeration cannot hold.
    const int32_t key = frame.arg(0).getInt();
    if (key < 0 || key >= SDLK_LAST)
        return;
    SDL_Event event;
    std::memset(&event, 0, sizeof event);
    bool isDown = frame.arg(2).getBool();
    event.type = isDown ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.state = isDown ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.sym = static_cast<SDLKey>(key);
    event.key.keysym.unicode = static_cast<Uint16>(frame.arg(1).getInt());
    SDL_PushEvent(&event);
}

void testPushMouseButton(void*, ScriptCallFrame& frame)
{
    SDL_Event event;
    std::memset(&event, 0, sizeof event);
    bool isDown = frame.arg(1).getBool();
    event.type = isDown ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.button = static_cast<Uint8>(frame.arg(0).getInt());
    event.button.state = isDown ? SDL_PRESSED : SDL_RELEASED;
    SDL_PushEvent(&event);
}

void testGetStatsPage(void*, ScriptCallFrame& frame)
{
    frame.result(0).setInt(StatsOverlayList::getInstance().getCurrent());
}

void testGetStatsPageCount(void*, ScriptCallFrame& frame)
{
    frame.result(0).setInt(static_cast<int>(StatsOverlayList::getInstance().getCount()));
}

void testIsConsoleOpen(void*, ScriptCallFrame& frame)
{
    EngineApplication* application = EngineApplication::getInstance();
    frame.result(0).setBool(application && application->getConsole().isOpen());
}

// Points F10 at a test's stand-in debugger instead of the real tool's port.
void testSetDebuggerPort(void*, ScriptCallFrame& frame)
{
    ScriptDebugger::setPort(frame.arg(0).getInt());
}

void testIsDebuggerConnected(void*, ScriptCallFrame& frame)
{
    frame.result(0).setBool(ScriptDebugger::isConnected());
}

// The engine itself makes no Stream (no message ever arrives through the
// idle network peer); a test gets one whose bit streams it owns. The bit
// streams are a base of their own so they exist before the Stream does.
struct OwnedBitStreams {
    BitStream incoming;
    BitStream outgoing;
};

class TestStream : private OwnedBitStreams, public ScriptStream {
public:
    explicit TestStream(const std::string& name) : OwnedBitStreams(), ScriptStream(name, &incoming, &outgoing) {}
};

// testCreateStream(name, bytes): a Stream whose incoming side holds the
// bytes; the script deletes it with delete(id).
void testCreateStream(void*, ScriptCallFrame& frame)
{
    const char* name = frame.arg(0).getString();
    TestStream* stream = new TestStream(name ? name : "");
    const char* bytes = frame.arg(1).getString();
    if (bytes != nullptr)
        stream->getIncoming()->writeAlignedBytes(bytes, std::strlen(bytes));
    frame.result(0).setInt(stream->getId());
}

const MethodTable testHooks = {
    Method("testLog", &testLog, {SV_STRING}),
    Method("testPushKey", &testPushKey, {SV_INT, SV_INT, SV_BOOL}),
    Method("testPushMouseButton", &testPushMouseButton, {SV_INT, SV_BOOL}),
    Method("testGetStatsPage", &testGetStatsPage, {}, {SV_INT}),
    Method("testGetStatsPageCount", &testGetStatsPageCount, {}, {SV_INT}),
    Method("testIsConsoleOpen", &testIsConsoleOpen, {}, {SV_BOOL}),
    Method("testSetDebuggerPort", &testSetDebuggerPort, {SV_INT}),
    Method("testIsDebuggerConnected", &testIsDebuggerConnected, {}, {SV_BOOL}),
    Method("testCreateStream", &testCreateStream, {SV_STRING, SV_STRING}, {SV_INT}),
};

} // namespace

const MethodTable& ScriptTestHooks::getFunctions()
{
    return testHooks;
}

bool ScriptTestHooks::isEnabled()
{
    const char* value = std::getenv("ORV_TEST_HOOKS");
    return value && std::strcmp(value, "1") == 0;
}

void ScriptTestHooks::registerFunctions(IScriptSystem& system)
{
    if (!isEnabled())
        return;
    for (const Method& method : testHooks)
        system.registerMethod(&ScriptStubUtil::globalFunction, method);
}
