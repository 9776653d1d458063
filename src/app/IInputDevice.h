// The input device: pumps the platform's events once per frame into its
// listeners, and keeps 16 logical buttons and 6 logical axes fed by the
// keyboard (through a remappable key table) and the first joystick.
#pragma once

class IInputEventListener;

class IInputDevice {
public:
    enum DeviceBits { DEVICE_KEYBOARD = 1, DEVICE_MOUSE = 2, DEVICE_JOYSTICK = 4 };
    static const int NUM_AXES = 6;
    static const int NUM_BUTTONS = 16;

    virtual ~IInputDevice() = default;
    virtual int getNumJoysticks() = 0;
    // Indices outside the tables read as 0 and are ignored when written.
    virtual float getAxis(int axis) = 0;
    virtual float getButton(int button) = 0;
    virtual void getKeyboardAxisMapping(int axis, int& positiveKey, int& negativeKey) = 0;
    virtual int getKeyboardButtonMapping(int button) = 0;
    virtual void setKeyboardAxisMapping(int axis, int positiveKey, int negativeKey) = 0;
    virtual void setKeyboardButtonMapping(int button, int key) = 0;
    // Not owned; called in the order added.
    virtual void addListener(IInputEventListener* listener) = 0;
    virtual void warpMouse(float x, float y) = 0;
    virtual void setShowMouseCursor(bool show) = 0;
    virtual void setKeyRepeat(bool on) = 0;
    virtual void update() = 0;
    virtual void reset() = 0;
};
