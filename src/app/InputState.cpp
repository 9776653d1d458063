// The input state model.
#include "app/InputState.h"

// Turns key and joystick events into axis and button values. applyKey looks the key up in the
// table and moves the key states, the joystick methods store their values separately, and getAxis
// and getButton merge the two with the keyboard winning. The table starts empty, so keys do
// nothing until mappings are set. Axis and button numbers out of range are ignored, or read as 0.
InputState::InputState()
{
    clearKeyTable();
    reset();
}

void InputState::clearKeyTable()
{
    for (int& key : keyTable_)
        key = 0;
}

void InputState::setDefaultKeyTable()
{
    // SDL 1.2 key codes.
    static const int defaults[NUM_KEYS] = {
        121, 13, 8, 308, 0, 0, 280, 281, 27, 32, 278, 279, 43, 45, 277, 127,  // buttons 0 to 15
        100, 115, 275, 274, 0, 0,                                             // d, s, right, down
        97, 119, 276, 273, 0, 0,                                              // a, w, left, up
    };
    for (int i = 0; i < NUM_KEYS; ++i)
        keyTable_[i] = defaults[i];
}

// The whole table is searched, so one key may drive several buttons and axes at once.
void InputState::applyKey(int keySymbol, bool isDown)
{
    if (keySymbol == 0)
        return;
    for (int b = 0; b < NUM_BUTTONS; ++b) {
        if (keyTable_[b] != keySymbol)
            continue;
        if (isDown) {
            // Repeated downs of a held key leave the count at 1, so a single release brings it
            // back to 0.
            if (buttonKeyStates_[b] == 0)
                buttonKeyStates_[b] = 1;
        } else if (buttonKeyStates_[b] > 0) {
            --buttonKeyStates_[b];
        }
    }
    for (int a = 0; a < NUM_AXES; ++a) {
        // The key pressed last sets the direction. With the default keys, holding d and then
        // pressing a turns axis 0 from 1 to -1, and releasing d changes nothing because the state
        // is no longer 1.
        if (keyTable_[FIRST_POSITIVE_KEY + a] == keySymbol) {
            if (isDown)
                axisKeyStates_[a] = 1;
            else if (axisKeyStates_[a] == 1)
                axisKeyStates_[a] = 0;
        }
        if (keyTable_[FIRST_NEGATIVE_KEY + a] == keySymbol) {
            if (isDown)
                axisKeyStates_[a] = -1;
            else if (axisKeyStates_[a] == -1)
                axisKeyStates_[a] = 0;
        }
    }
}

void InputState::applyJoystickAxis(int axis, int value)
{
    if (isAxis(axis))
        joystickAxes_[axis] = static_cast<float>(value) / 32767.0f;
}

void InputState::applyJoystickButton(int button, bool isDown)
{
    if (isButton(button))
        joystickButtons_[button] = isDown ? 1.0f : 0.0f;
}

void InputState::applyDeadZone()
{
    for (float& value : joystickAxes_) {
        // A raw value of 327 was stored as about 0.00998 and becomes 0; 328 gives about 0.01001
        // and stays.
        if (value > -DEAD_ZONE && value < DEAD_ZONE)
            value = 0.0f;
    }
}

// The key table is left alone, so mappings survive a reset.
void InputState::reset()
{
    for (int a = 0; a < NUM_AXES; ++a) {
        axisKeyStates_[a] = 0;
        joystickAxes_[a] = 0.0f;
    }
    for (int b = 0; b < NUM_BUTTONS; ++b) {
        buttonKeyStates_[b] = 0;
        joystickButtons_[b] = 0.0f;
    }
}

float InputState::getAxis(int axis) const
{
    if (!isAxis(axis))
        return 0.0f;
    if (axisKeyStates_[axis] == 1)
        return 1.0f;
    if (axisKeyStates_[axis] == -1)
        return -1.0f;
    return joystickAxes_[axis];
}

float InputState::getButton(int button) const
{
    if (!isButton(button))
        return 0.0f;
    return buttonKeyStates_[button] > 0 ? 1.0f : joystickButtons_[button];
}

void InputState::getKeyboardAxisMapping(int axis, int& positiveKey, int& negativeKey) const
{
    positiveKey = isAxis(axis) ? keyTable_[FIRST_POSITIVE_KEY + axis] : 0;
    negativeKey = isAxis(axis) ? keyTable_[FIRST_NEGATIVE_KEY + axis] : 0;
}

int InputState::getKeyboardButtonMapping(int button) const
{
    return isButton(button) ? keyTable_[button] : 0;
}

void InputState::setKeyboardAxisMapping(int axis, int positiveKey, int negativeKey)
{
    if (!isAxis(axis))
        return;
    keyTable_[FIRST_POSITIVE_KEY + axis] = positiveKey;
    keyTable_[FIRST_NEGATIVE_KEY + axis] = negativeKey;
}

void InputState::setKeyboardButtonMapping(int button, int key)
{
    if (isButton(button))
        keyTable_[button] = key;
}
