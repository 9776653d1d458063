// The input device on SDL 1.2's event queue and joystick subsystem.
#pragma once

#include "app/IInputDevice.h"
#include "app/InputState.h"

#include <SDL.h>
#include <vector>

class SDLInputDevice : public IInputDevice {
public:
    // enabledDevices: DEVICE_KEYBOARD, DEVICE_MOUSE, DEVICE_JOYSTICK bits.
    explicit SDLInputDevice(int enabledDevices);
    ~SDLInputDevice() override;

    int getNumJoysticks() override;
    float getAxis(int axis) override { return state_.getAxis(axis); }
    float getButton(int button) override { return state_.getButton(button); }
    void getKeyboardAxisMapping(int axis, int& positiveKey, int& negativeKey) override
    {
        state_.getKeyboardAxisMapping(axis, positiveKey, negativeKey);
    }
    int getKeyboardButtonMapping(int button) override { return state_.getKeyboardButtonMapping(button); }
    void setKeyboardAxisMapping(int axis, int positiveKey, int negativeKey) override
    {
        state_.setKeyboardAxisMapping(axis, positiveKey, negativeKey);
    }
    void setKeyboardButtonMapping(int button, int key) override { state_.setKeyboardButtonMapping(button, key); }
    void addListener(IInputEventListener* listener) override { listeners_.push_back(listener); }
    void warpMouse(float x, float y) override;
    void setShowMouseCursor(bool show) override;
    void setKeyRepeat(bool on) override;
    // Takes every pending event: keys, mouse (only with input focus) and
    // joystick go to the state and the listeners; activation events are
    // posted again afterwards for the window; everything else (the close
    // request included) is dropped.
    void update() override;
    void reset() override { state_.reset(); }

    int getEnabledDevices() const { return enabledDevices_; }
    bool hasInputFocus() const { return hasFocus_; }

private:
    void handleEvent(const SDL_Event& event, std::vector<SDL_Event>& keptActivations);
    void dispatchMouse(bool isDown, bool isUp, int button);

    int enabledDevices_;
    SDL_Joystick* joystick_ = nullptr;
    int mouseMode_ = 0;
    InputState state_;
    bool hasFocus_ = true;
    bool cursorWanted_ = true;
    std::vector<IInputEventListener*> listeners_;  // not owned
};
