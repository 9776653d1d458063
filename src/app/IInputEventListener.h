// Everything that receives input events from an input device.
#pragma once

#include <cstdint>

class IInputEventListener {
public:
    virtual ~IInputEventListener() = default;
    virtual bool keyEvent(uint16_t character, int keySymbol, int modifiers, bool isDown) = 0;
    // x and y are fractions of the window, y growing upward from the bottom.
    virtual bool mouseEvent(float x, float y, bool isDown, bool isUp, int button) = 0;
};
