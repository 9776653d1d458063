// The SDL 1.2 input device.
#include "app/SDLInputDevice.h"

#include "app/IInputEventListener.h"
#include "base/log/Log.h"

#include <algorithm>
#include <cmath>

// Drains SDL's event queue once per update() and turns the events into input state and listener
// calls. handleEvent sorts them by type: keys and joystick values go to the state model, and keys
// and mouse events go to the listeners. The enabled device bits decide which kinds count, and the
// focus flag, kept current by activation events, gates mouse events and cursor changes. Axis and
// button queries read the state as the last update() left it, unless reset() came after.
SDLInputDevice::SDLInputDevice(int enabledDevices) : enabledDevices_(enabledDevices)
{
    Log& log = Log::getInstance();
    log << "Input" << "\n";
    SDL_InitSubSystem(SDL_INIT_JOYSTICK);
    if (enabledDevices_ & DEVICE_KEYBOARD) {
        log << "  Keyboard" << "\n";
        state_.setDefaultKeyTable();
    }
    if (enabledDevices_ & DEVICE_MOUSE) {
        log << "  Mouse" << "\n";
        mouseMode_ = 2;
    }
    if ((enabledDevices_ & DEVICE_JOYSTICK) && SDL_NumJoysticks() > 0) {
        joystick_ = SDL_JoystickOpen(0);
        if (joystick_) {
            log << "  Joystick/Gamepad " << 0 << "\n";
            log << "    Name: " << SDL_JoystickName(0) << "\n";
            log << "    Number of Axes: " << SDL_JoystickNumAxes(joystick_) << "\n";
            log << "    Number of Buttons: " << SDL_JoystickNumButtons(joystick_) << "\n";
            log << "    Number of Hats: " << SDL_JoystickNumHats(joystick_) << "\n";
            // Has SDL queue joystick events, which is how the axis and button values reach
            // handleEvent.
            SDL_JoystickEventState(1);
        } else {
            log << "    Couldn't open Joystick/Gamepad " << 0 << "\n";
            // With the bit cleared, handleEvent ignores joystick events and getEnabledDevices() no
            // longer reports one.
            enabledDevices_ &= ~DEVICE_JOYSTICK;
        }
    }
    // Clears key states and joystick values but keeps the default key table set above.
    state_.reset();
}

SDLInputDevice::~SDLInputDevice()
{
    if (joystick_)
        SDL_JoystickClose(joystick_);
}

int SDLInputDevice::getNumJoysticks()
{
    return SDL_NumJoysticks();
}

void SDLInputDevice::warpMouse(float x, float y)
{
    SDL_Surface* surface = SDL_GetVideoSurface();
    if (!hasFocus_ || !surface)
        return;
    // A script's fractions: NaN or infinity has no pixel (converting it to
    // an integer is undefined), and others stay inside the window.
    if (!std::isfinite(x) || !std::isfinite(y)) {
        Log::getInstance() << "Error: wrapMousePosition needs finite fractions of the window, not " << x << ", " << y
                           << "\n";
        return;
    }
    // Compares as double before converting, so a huge fraction cannot overflow the integer. At
    // width 800, 0.5 gives pixel 400, 1.0 gives 799 and -0.2 gives 0. Here y counts from the top,
    // while dispatchMouse reports it from the bottom.
    auto pixel = [](float fraction, int size) {
        double at = static_cast<double>(fraction) * size;
        return static_cast<Uint16>(at <= 0.0 ? 0 : at >= size - 1 ? std::max(size - 1, 0) : static_cast<int>(at));
    };
    SDL_WarpMouse(pixel(x, surface->w), pixel(y, surface->h));
}

void SDLInputDevice::setShowMouseCursor(bool show)
{
    cursorWanted_ = show;
    // Without focus the wish is only stored; handleEvent applies it when focus returns.
    if (hasFocus_)
        SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

void SDLInputDevice::setKeyRepeat(bool on)
{
    // A delay of 0 turns key repeat off in SDL 1.2.
    SDL_EnableKeyRepeat(on ? 500 : 0, 30);
}

void SDLInputDevice::update()
{
    std::vector<SDL_Event> keptActivations;
    SDL_Event event;
    while (SDL_PollEvent(&event))
        handleEvent(event, keptActivations);
    // Posted only after the queue is empty; pushed back inside the loop, they would be polled
    // again and the loop would not end.
    for (SDL_Event& kept : keptActivations)
        SDL_PushEvent(&kept);
    state_.applyDeadZone();
}

void SDLInputDevice::handleEvent(const SDL_Event& event, std::vector<SDL_Event>& keptActivations)
{
    // Without a listener the event is dropped before it reaches the state, so axes and buttons
    // stay as they are.
    if (listeners_.empty())
        return;
    switch (event.type) {
    case SDL_ACTIVEEVENT:
        if (event.active.state & SDL_APPINPUTFOCUS) {
            bool focus = event.active.gain != 0;
            if (focus != hasFocus_) {
                hasFocus_ = focus;
                // The cursor is shown whenever focus is lost, and hidden on its return only if
                // that was asked for.
                SDL_ShowCursor(!focus || cursorWanted_ ? SDL_ENABLE : SDL_DISABLE);
            }
        }
        // The window's own event processing after the frame needs to see it.
        for (size_t i = 0; i < listeners_.size(); ++i)
            keptActivations.push_back(event);
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        if (enabledDevices_ & DEVICE_KEYBOARD) {
            bool isDown = event.type == SDL_KEYDOWN;
            state_.applyKey(event.key.keysym.sym, isDown);
            // The state is already updated when listeners run. They must not call addListener from
            // here, since growing the vector would invalidate this loop.
            for (IInputEventListener* listener : listeners_)
                listener->keyEvent(event.key.keysym.unicode, event.key.keysym.sym, event.key.keysym.mod, isDown);
        }
        break;
    case SDL_MOUSEMOTION:
        dispatchMouse(false, false, 0);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        int button = event.button.button;
        // Other button numbers arrive as a plain move: both flags false and button 0.
        bool known = button >= 1 && button <= 5;
        dispatchMouse(known && event.type == SDL_MOUSEBUTTONDOWN, known && event.type == SDL_MOUSEBUTTONUP,
                      known ? button : 0);
        break;
    }
    case SDL_JOYAXISMOTION:
        if (enabledDevices_ & DEVICE_JOYSTICK)
            state_.applyJoystickAxis(event.jaxis.axis, event.jaxis.value);
        break;
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
        if (enabledDevices_ & DEVICE_JOYSTICK)
            state_.applyJoystickButton(event.jbutton.button, event.type == SDL_JOYBUTTONDOWN);
        break;
    default:
        break;
    }
}

void SDLInputDevice::dispatchMouse(bool isDown, bool isUp, int button)
{
    if (!(enabledDevices_ & DEVICE_MOUSE) || !hasFocus_)
        return;
    SDL_Surface* surface = SDL_GetVideoSurface();
    if (!surface || surface->w <= 0 || surface->h <= 0)
        return;
    int cursorX = 0;
    int cursorY = 0;
    SDL_GetMouseState(&cursorX, &cursorY);
    float x = static_cast<float>(cursorX) / surface->w;
    // SDL counts rows from the top, so y is flipped: row 150 of 600 gives 0.75.
    float y = 1.0f - static_cast<float>(cursorY) / surface->h;
    for (IInputEventListener* listener : listeners_)
        listener->mouseEvent(x, y, isDown, isUp, button);
}
