// The SDL device and window on the test display: modes, window creation,
// attributes, gamma, refused modes, events, read-back and the capability log.
#include "render/SdlGLRenderDevice.h"

#include "support/RenderTestSupport.h"
#include "render/IRenderWindowEventListener.h"
#include "render/SdlGLRenderWindow.h"
#include "support/RecordingLogSink.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <string>

using namespace rendertest;

namespace {

// Checks the SDL window and GL device against a live display, comparing the window's own getters
// with what SDL itself reports about surface, caption and gamma ramp. Tests that need a picture or
// events open a TestWindow, which supplies window and device together. The refused-mode test
// builds a bare SdlGLRenderWindow behind an exit hook, and attribute choice, effective gamma and
// caption bounding are also tried through static functions that need no window. The listener
// stores just the active flag of each event, so one vector shows both the number and the order of
// notifications.
class RecordingListener : public IRenderWindowEventListener {
public:
    void onWindowEvent(int, int, int, int, bool active) override { events.push_back(active); }
    std::vector<bool> events;
};

// Shared between the exit hook and the test that installs it; -1 stands for "hook not called",
// since the refusal is expected to pass 1.
int exitCode = -1;
void recordExit(int code) { exitCode = code; }

} // namespace

TEST(SdlGLRenderDevice, InitListsTheDisplayModesOfTheServer)
{
    SdlGLRenderDevice device;
    ASSERT_TRUE(device.init(false));
    ASSERT_EQ(device.getNumDisplayModes(), 1u);
    int width = 0, height = 0;
    device.getDisplayMode(0, width, height);
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(height, 768);
    // An index of -1 must leave the same 1024x768 in the outputs as index 0.
    device.getDisplayMode(-1, width, height);
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(height, 768);
}

TEST(SdlGLRenderDevice, WindowOpensInTheConfiguredModeOnce)
{
    TestWindow test;
    ASSERT_TRUE(test.open(320, 200));
    SDL_Surface* surface = SDL_GetVideoSurface();
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->w, 320);
    EXPECT_EQ(surface->h, 200);
    EXPECT_TRUE(surface->flags & SDL_OPENGL);
    EXPECT_EQ(test.window()->getWidth(), 320);
    EXPECT_EQ(test.window()->getHeight(), 200);
    EXPECT_FALSE(test.window()->isFullscreen());
    EXPECT_EQ(test.window()->queryA(), -1);
    EXPECT_EQ(test.window()->queryB(), -1);
    EXPECT_EQ(test.device()->getRenderTarget(), test.window());
    EXPECT_TRUE(test.device()->isInitialized());

    char* caption = nullptr;
    SDL_WM_GetCaption(&caption, nullptr);
    EXPECT_STREQ(caption, "render test");
    test.window()->setCaption("second");
    // SDL hands out a pointer to its own copy of the title, and setting a title replaces that
    // copy, so the pointer is fetched again after each change.
    SDL_WM_GetCaption(&caption, nullptr);
    EXPECT_STREQ(caption, "second");

    // A second request does not open or resize anything: the 100x100 settings are ignored, the
    // existing window comes back and the surface stays 320 wide.
    RenderWindowSettings other = windowedSettings(100, 100);
    EXPECT_EQ(test.device()->createRenderWindow(other), test.window());
    EXPECT_EQ(SDL_GetVideoSurface()->w, 320);
}

TEST(SdlGLRenderDevice, FullScreenFallsBackToTheListedMode)
{
    // 1111x777 is not the mode the display lists, so a full-screen request for it has to end up at
    // 1024x768 in the window's getters and on SDL's surface alike.
    RenderWindowSettings settings = windowedSettings(1111, 777);
    settings.fullscreen = true;
    settings.windowMode = 0;
    TestWindow test;
    ASSERT_TRUE(test.open(settings));
    EXPECT_EQ(test.window()->getWidth(), 1024);
    EXPECT_EQ(test.window()->getHeight(), 768);
    EXPECT_TRUE(test.window()->isFullscreen());
    EXPECT_EQ(SDL_GetVideoSurface()->w, 1024);
    EXPECT_TRUE(SDL_GetVideoSurface()->flags & SDL_FULLSCREEN);
}

TEST(SdlGLRenderWindow, AttributesFollowTheSelectors)
{
    // The first four fields are the input, the last two the expected result; a stencilSize of -1
    // is expected where no stencil size is chosen.
    struct Case {
        bool selection;
        int depthSelector;
        bool stencil;
        int stencilSelector;
        int depth;
        int stencilSize;
    };
    // Depth selectors 3, 2 and 1 give 32, 24 and 16 bits; selector 0, or selection switched off,
    // gives 24. Stencil selectors 2 and 4 give 4 and 16 bits. Stencil selector 0 depends on the
    // depth: 8 bits beside a 24-bit depth, but -1 beside 16 or 32.
    const Case cases[] = {
        {true, 3, true, 0, 32, -1}, {true, 2, true, 0, 24, 8},  {true, 1, true, 4, 16, 16},
        {true, 0, false, 3, 24, -1}, {false, 3, true, 2, 24, 4}, {true, 1, true, 0, 16, -1},
    };
    for (const Case& c : cases) {
        RenderWindowSettings settings;
        settings.depthBitsSelection = c.selection;
        settings.depthBitsSelector = c.depthSelector;
        settings.stencil = c.stencil;
        settings.stencilSelector = c.stencilSelector;
        SdlGLRenderWindow::GLAttributes attributes = SdlGLRenderWindow::chooseAttributes(settings);
        EXPECT_EQ(attributes.depthSize, c.depth) << c.depthSelector;
        EXPECT_EQ(attributes.stencilSize, c.stencilSize) << c.depthSelector << "/" << c.stencilSelector;
    }
    RenderWindowSettings multisampled;
    multisampled.multisampling = true;
    multisampled.multisampleCount = 4;
    EXPECT_EQ(SdlGLRenderWindow::chooseAttributes(multisampled).multisampleBuffers, 1);
    EXPECT_EQ(SdlGLRenderWindow::chooseAttributes(multisampled).multisampleSamples, 4);
}

TEST(SdlGLRenderWindow, MissingGammaLeavesTheDisplayAlone)
{
    // Zero and negative values count as no setting and become the neutral 1.0, while a positive
    // value passes through unchanged, so exact float comparison is fine here.
    EXPECT_EQ(SdlGLRenderWindow::effectiveGamma(0.0f), 1.0f);
    EXPECT_EQ(SdlGLRenderWindow::effectiveGamma(-2.0f), 1.0f);
    EXPECT_EQ(SdlGLRenderWindow::effectiveGamma(1.5f), 1.5f);

    RenderWindowSettings settings = windowedSettings(64, 64);
    settings.gammaRed = settings.gammaGreen = settings.gammaBlue = 0.0f; // what a missing key gives
    TestWindow test;
    ASSERT_TRUE(test.open(settings));
    Uint16 red[256], green[256], blue[256];
    // Fatal on failure, because the three arrays are uninitialised until SDL fills them.
    ASSERT_EQ(SDL_GetGammaRamp(red, green, blue), 0) << SDL_GetError();
    // A neutral ramp maps entry 255 to 65535 and entry 128 to about 32896, so both limits leave
    // some slack. A gamma of 0 passed on to SDL would give an all-black ramp instead.
    EXPECT_GT(red[255], 60000);
    EXPECT_GT(green[128], 30000);
    EXPECT_GT(blue[255], 60000);
}

TEST(SdlGLRenderWindow, RefusedModeLogsWhyBeforeEndingTheProcess)
{
    RenderWindowSettings settings = windowedSettings(64, 64);
    settings.stereoQuadBuffer = true; // llvmpipe offers no stereo visual
    // No device is made in this test, so the video subsystem that the window constructor relies on
    // is started by hand.
    SDL_Init(SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE);
    exitCode = -1;
    // Has to be installed before the window is constructed: the refusal happens in the
    // constructor, and the hook returns where the process would otherwise end.
    SdlGLRenderWindow::setExitHook(recordExit);
    RecordingLogSink log;
    {
        // The inner scope destroys the window while the hook is still installed and SDL is still
        // running.
        SdlGLRenderWindow window(settings);
        EXPECT_FALSE(window.isCreated());
    }
    SdlGLRenderWindow::setExitHook(nullptr);
    // The stereo request is SDL state and not part of the window, so it is withdrawn separately,
    // before SDL_Quit takes the video subsystem away.
    SDL_GL_SetAttribute(SDL_GL_STEREO, 0);
    SDL_Quit();
    EXPECT_EQ(exitCode, 1);
    // The expected text stops after the second x, so the test does not depend on the value printed
    // there.
    EXPECT_TRUE(log.contains("Error: Can't set video mode 64x64x")) << log.text();
}

TEST(SdlGLRenderWindow, ActivationEventsReachEveryListenerInOrder)
{
    TestWindow test;
    ASSERT_TRUE(test.open(64, 64));
    RecordingListener first, second;
    test.window()->addEventListener(&first);
    test.window()->addEventListener(&second);
    // Opening the window can queue events of its own. They are pumped in and thrown away, so that
    // just the four events pushed below are counted.
    SDL_PumpEvents();
    SDL_Event flush;
    while (SDL_PeepEvents(&flush, 1, SDL_GETEVENT, SDL_ALLEVENTS) > 0) {
    }

    SDL_Event event;
    memset(&event, 0, sizeof event);
    event.type = SDL_ACTIVEEVENT;
    event.active.state = SDL_APPACTIVE;
    event.active.gain = 0;
    // SDL copies the event into its queue, so the same struct can be changed and pushed again.
    SDL_PushEvent(&event);
    event.active.state = SDL_APPINPUTFOCUS; // not an application-active change
    SDL_PushEvent(&event);
    // Two state bits at once: the window must test for the SDL_APPACTIVE bit, as comparing the
    // whole state for equality would miss this event.
    event.active.state = SDL_APPACTIVE | SDL_APPMOUSEFOCUS;
    event.active.gain = 1;
    SDL_PushEvent(&event);
    SDL_Event key;
    memset(&key, 0, sizeof key);
    key.type = SDL_KEYDOWN;
    SDL_PushEvent(&key);

    test.window()->processEvents();
    // Three activation events went in and two come out; the one carrying input focus alone is not
    // passed on.
    EXPECT_EQ(first.events, std::vector<bool>({false, true}));
    EXPECT_EQ(second.events, std::vector<bool>({false, true}));
    // Other events stay queued for the input device.
    SDL_Event left;
    // The first event left is the key press, so the input-focus event was taken off the queue too,
    // although no listener heard of it.
    ASSERT_EQ(SDL_PeepEvents(&left, 1, SDL_GETEVENT, SDL_ALLEVENTS), 1);
    EXPECT_EQ(left.type, SDL_KEYDOWN);
}

TEST(SdlGLRenderWindow, ReadPixelsOfAnOddSizedWindowWritesExactlyItsSize)
{
    TestWindow test;
    // A row is 801 * 3 = 2403 bytes, not a multiple of 4. With OpenGL's default pack alignment
    // each row would start 2404 bytes after the last, and the final row would end 600 bytes beyond
    // the buffer size.
    ASSERT_TRUE(test.open(801, 601));
    // Multiples of 1/255 come back as exact bytes, and the different values per channel show a
    // swapped channel order.
    const float color[4] = {7.0f / 255.0f, 130.0f / 255.0f, 1.0f, 1.0f};
    test.device()->clear(CLEAR_COLOR, color, 1.0f, 0);
    const unsigned size = test.window()->getPixelDataSize();
    ASSERT_EQ(size, 801u * 601u * 3u);
    // The 64 extra bytes hold a known pattern that readPixels must leave untouched.
    std::vector<uint8_t> pixels(size + 64, 0xAB);
    test.window()->readPixels(pixels.data(), test.device());
    EXPECT_EQ(pixels[0], 7);
    EXPECT_EQ(pixels[size - 3], 7);
    EXPECT_EQ(pixels[size - 2], 130);
    EXPECT_EQ(pixels[size - 1], 255);
    for (unsigned i = size; i < pixels.size(); ++i)
        ASSERT_EQ(pixels[i], 0xAB) << "written past the end at " << i;
}

TEST(SdlGLRenderDevice, VerboseSetUpWritesTheCapabilityBlock)
{
    // Declared before the window is opened so that it catches the set-up lines; the block is
    // expected at position 0, as the very first output.
    RecordingLogSink log;
    TestWindow test;
    ASSERT_TRUE(test.open(windowedSettings(64, 64), true));
    const std::string text = log.text();
    EXPECT_EQ(text.find("OpenGL Rendersystem\n  Card Vendor: "), 0u) << text;
    // From here on the expected values belong to the llvmpipe software renderer and do not hold
    // for a different driver.
    EXPECT_NE(text.find("  Renderer: llvmpipe"), std::string::npos);
    EXPECT_NE(text.find("    GL_NV_vertex_program3 not supported\n"), std::string::npos);
    EXPECT_NE(text.find("    max_texture_layers: 8\n"), std::string::npos);
    EXPECT_NE(text.find("OpenGL initialization successful\n"), std::string::npos);
    EXPECT_EQ(test.device()->getVertexShaderVersion(), 1);
    EXPECT_EQ(test.device()->getFragmentShaderVersion(), 3);
    EXPECT_EQ(test.device()->getVendor(), VENDOR_OTHER);
    EXPECT_EQ(test.device()->getStencilBits(), 8);
    EXPECT_TRUE(test.device()->hasTwoSidedStencil());
    EXPECT_TRUE(test.device()->supportsFBO());
    EXPECT_GE(test.device()->getMaxVertexShaderLocalParams(), 96u);
    // The argument list is a null-terminated array with one entry, built from the same limit that
    // the getter returns.
    EXPECT_STREQ(test.device()->getVertexCompilerArgs()[0],
                 ("MaxLocalParams=" + std::to_string(test.device()->getMaxVertexShaderLocalParams())).c_str());
    EXPECT_EQ(test.device()->getVertexCompilerArgs()[1], nullptr);
    EXPECT_NE(std::string(test.device()->getRendererString()).find("llvmpipe"), std::string::npos);
}

// A caption longer than the window system takes is cut, at a character's
// start, with a line; a 16 MiB one ended the process with an X error before.
TEST(SdlGLRenderWindow, ACaptionIsBoundedWithALineAndTheWindowLives)
{
    const size_t limit = SdlGLRenderWindow::MAX_CAPTION_BYTES;
    // "\xc3\xa9" is one two-byte character: a cut through it backs off by one.
    struct Case {
        std::string caption;
        size_t kept;
        bool logged;
    };
    // The two-byte cases sit on either side of the limit. With limit - 1 letters the character's
    // second byte falls outside, so the whole character goes and limit - 1 bytes are kept; with
    // limit - 2 letters it fits exactly and nothing is logged.
    const Case cases[] = {
        {"", 0, false},
        {"game", 4, false},
        {std::string(limit, 'a'), limit, false},
        {std::string(limit + 1, 'a'), limit, true},
        {std::string(limit - 1, 'a') + "\xc3\xa9", limit - 1, true},
        {std::string(limit - 2, 'a') + "\xc3\xa9", limit, false},
        {std::string(16u << 20, 'x'), limit, true},
    };
    for (const Case& c : cases) {
        // A new sink for each case, so that a warning from an earlier caption cannot satisfy a
        // later check.
        RecordingLogSink log;
        const std::string bounded = SdlGLRenderWindow::boundedCaption(c.caption.c_str());
        EXPECT_EQ(c.kept, bounded.size()) << c.caption.size();
        // What is kept must be an unchanged prefix of the input.
        EXPECT_EQ(0, c.caption.compare(0, c.kept, bounded)) << c.caption.size();
        EXPECT_EQ(c.logged, log.contains("Warning: a window caption of " + std::to_string(c.caption.size()) +
                                         " bytes is cut to "))
            << log.text();
    }

    rendertest::TestWindow test;
    ASSERT_TRUE(test.open(64, 64));
    const std::string huge(16u << 20, 'x');
    test.window()->setCaption(huge.c_str());
    char* caption = nullptr;
    SDL_WM_GetCaption(&caption, nullptr);
    ASSERT_NE(nullptr, caption);
    EXPECT_EQ(limit, std::strlen(caption));
    // The server is still there: a round trip through it works.
    test.window()->setCaption("after");
    test.window()->swapBuffers();
    SDL_WM_GetCaption(&caption, nullptr);
    EXPECT_STREQ("after", caption);
}
