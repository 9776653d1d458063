// The input device's state model without the platform: the key table, the
// axis and button key states, the joystick values, and the rules that move
// them. The SDL device feeds it events; tests drive it directly.
#pragma once

class InputState {
public:
    static const int NUM_AXES = 6;
    static const int NUM_BUTTONS = 16;
    static const int NUM_KEYS = NUM_BUTTONS + 2 * NUM_AXES;  // buttons, positive axes, negative axes
    static const int FIRST_POSITIVE_KEY = NUM_BUTTONS;
    static const int FIRST_NEGATIVE_KEY = NUM_BUTTONS + NUM_AXES;
    static constexpr float DEAD_ZONE = 0.00999999978f;

    InputState();

    // Every table entry 0 (no key).
    void clearKeyTable();
    // The engine's default keys (y, Return, Backspace, Alt, ..., WASD and the arrows).
    void setDefaultKeyTable();

    // A key went down or up. An entry of 0 stands for "no key" and matches
    // nothing, so a key SDL does not know (symbol 0) moves no button and no axis.
    void applyKey(int keySymbol, bool isDown);
    // Joystick axes 0 to 5 and buttons 0 to 15; others are ignored.
    void applyJoystickAxis(int axis, int value);
    void applyJoystickButton(int button, bool isDown);
    // Joystick axis values strictly inside the dead zone become 0.
    void applyDeadZone();
    void reset();

    float getAxis(int axis) const;
    float getButton(int button) const;
    void getKeyboardAxisMapping(int axis, int& positiveKey, int& negativeKey) const;
    int getKeyboardButtonMapping(int button) const;
    void setKeyboardAxisMapping(int axis, int positiveKey, int negativeKey);
    void setKeyboardButtonMapping(int button, int key);

private:
    static bool isAxis(int axis) { return axis >= 0 && axis < NUM_AXES; }
    static bool isButton(int button) { return button >= 0 && button < NUM_BUTTONS; }

    int keyTable_[NUM_KEYS];
    int axisKeyStates_[NUM_AXES];
    float joystickAxes_[NUM_AXES];
    int buttonKeyStates_[NUM_BUTTONS];
    float joystickButtons_[NUM_BUTTONS];
};
