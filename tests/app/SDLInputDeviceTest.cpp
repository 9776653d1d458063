// The SDL input device on a real SDL window: events from SDL's queue reach
// the listeners, activation events are posted again, focus gates the mouse.
#include "app/IInputEventListener.h"
#include "app/SDLInputDevice.h"
#include "support/RecordingLogSink.h"

#include <SDL.h>
#include <cstring>
#include <limits>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Drives the input device through SDL's own event queue: a test pushes made-up events, calls
// update() and then looks at the listener's record, the device's state and whatever is left in the
// queue. The listener turns each callback into a short string, so a whole sequence can be compared
// in one go. The fixture opens a 200 by 100 window, on which the pixel numbers of the warp test
// rest, and closes SDL after each test.
class RecordingListener : public IInputEventListener {
public:
    bool keyEvent(uint16_t character, int keySymbol, int, bool isDown) override
    {
        events.push_back("key " + std::to_string(character) + " " + std::to_string(keySymbol) +
                         (isDown ? " down" : " up"));
        return true;
    }
    // A call with neither flag set is recorded without a suffix, so it still shows up in the
    // sequence.
    bool mouseEvent(float, float y, bool isDown, bool isUp, int button) override
    {
        events.push_back("mouse " + std::to_string(button) + (isDown ? " down" : "") + (isUp ? " up" : ""));
        lastY = y;
        return true;
    }
    std::vector<std::string> events;
    float lastY = -1.0f;
};

class SDLInputDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // SDL_INIT_NOPARACHUTE keeps SDL from catching fatal signals, so a crash reaches the test
        // runner as one.
        ASSERT_EQ(0, SDL_Init(SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE));
        ASSERT_NE(nullptr, SDL_SetVideoMode(200, 100, 0, 0));
        SDL_Event event;
        // Opening the window can queue events of its own; they are drained so that they don't mix
        // with the pushed ones.
        while (SDL_PollEvent(&event)) {
        }
    }
    void TearDown() override { SDL_Quit(); }

    static void pushKey(int symbol, int character, bool isDown)
    {
        SDL_Event event;
        // Fields not set below would otherwise hold stack garbage.
        std::memset(&event, 0, sizeof event);
        event.type = isDown ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.keysym.sym = static_cast<SDLKey>(symbol);
        event.key.keysym.unicode = static_cast<Uint16>(character);
        SDL_PushEvent(&event);
    }
    static void pushButton(int button, bool isDown)
    {
        SDL_Event event;
        std::memset(&event, 0, sizeof event);
        event.type = isDown ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        event.button.button = static_cast<Uint8>(button);
        SDL_PushEvent(&event);
    }
    static void pushFocus(bool gained)
    {
        SDL_Event event;
        std::memset(&event, 0, sizeof event);
        event.type = SDL_ACTIVEEVENT;
        event.active.state = SDL_APPINPUTFOCUS;
        event.active.gain = gained ? 1 : 0;
        SDL_PushEvent(&event);
    }
};

TEST_F(SDLInputDeviceTest, KeysAndButtonsReachTheListenerAndTheState)
{
    SDLInputDevice device(IInputDevice::DEVICE_KEYBOARD | IInputDevice::DEVICE_MOUSE);
    RecordingListener listener;
    device.addListener(&listener);
    pushKey(97, 97, true);
    pushButton(4, true);
    pushButton(7, false);  // outside 1 to 5: button 0, neither down nor up
    SDL_Event quit;
    std::memset(&quit, 0, sizeof quit);
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    device.update();
    EXPECT_EQ((std::vector<std::string>{"key 97 97 down", "mouse 4 down", "mouse 0"}), listener.events);
    // No key is mapped in this test, so -1 also shows that the device starts with the default key
    // table, where 97 is the negative key of axis 0.
    EXPECT_FLOAT_EQ(-1.0f, device.getAxis(0));
    SDL_Event left;
    EXPECT_EQ(0, SDL_PollEvent(&left));  // the close request was dropped, not kept
    pushKey(97, 97, false);
    device.update();
    EXPECT_FLOAT_EQ(0.0f, device.getAxis(0));
}

TEST_F(SDLInputDeviceTest, ActivationIsPostedAgainAndFocusGatesTheMouse)
{
    SDLInputDevice device(IInputDevice::DEVICE_MOUSE);
    RecordingListener listener;
    device.addListener(&listener);
    // The focus loss is queued ahead of the button press, so the press is already ignored within
    // the same update().
    pushFocus(false);
    pushButton(1, true);
    pushKey(97, 97, true);  // the keyboard is not enabled
    device.update();
    EXPECT_FALSE(device.hasInputFocus());
    EXPECT_TRUE(listener.events.empty());
    SDL_Event kept;
    // SDL_GETEVENT also removes the event, so the old focus loss is gone before the next update().
    ASSERT_EQ(1, SDL_PeepEvents(&kept, 1, SDL_GETEVENT, SDL_ACTIVEEVENTMASK));
    EXPECT_EQ(SDL_APPINPUTFOCUS, kept.active.state);
    EXPECT_EQ(0, kept.active.gain);

    pushFocus(true);
    pushButton(1, false);
    device.update();
    EXPECT_EQ(std::vector<std::string>{"mouse 1 up"}, listener.events);
    // The height depends on where the pointer happens to be; only its range as a fraction of the
    // window is fixed.
    EXPECT_GE(listener.lastY, 0.0f);
    EXPECT_LE(listener.lastY, 1.0f);
}

TEST_F(SDLInputDeviceTest, WarpTakesFiniteFractionsAndStaysInTheWindow)
{
    SDLInputDevice device(IInputDevice::DEVICE_MOUSE);
    pushFocus(true);
    device.update();
    ASSERT_TRUE(device.hasInputFocus());
    auto mouseAt = [] {
        // SDL_GetMouseState returns what the last event pump gathered, so the warp has to be
        // pumped in first.
        SDL_PumpEvents();
        int x = -1, y = -1;
        SDL_GetMouseState(&x, &y);
        return std::to_string(x) + "," + std::to_string(y);
    };
    // 0.5 of 200 columns is 100 and 0.25 of 100 rows is 25.
    device.warpMouse(0.5f, 0.25f);
    EXPECT_EQ("100,25", mouseAt());

    RecordingLogSink log;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    device.warpMouse(nan, inf);
    // One bad coordinate is enough to refuse the call: 0.1 alone would have moved the pointer to
    // column 20.
    device.warpMouse(0.1f, -inf);
    EXPECT_EQ("100,25", mouseAt());
    EXPECT_TRUE(log.contains("Error: wrapMousePosition needs finite fractions of the window, not nan, inf\n"))
        << log.text();
    device.warpMouse(7.0f, -3.0f);
    EXPECT_EQ("199,0", mouseAt());
    // 3e9 * 200 does not fit an int, so the limit has to apply before the conversion. The fraction
    // 1.0 gives row 100, one past the last, and ends at 99.
    device.warpMouse(3e9f, 1.0f);
    EXPECT_EQ("199,99", mouseAt());
}

} // namespace
