-- Key symbols (SDL 1.2 codes) and the logical buttons and axes of the input device.
Input = {
    KEY_BACKSPACE = 8, KEY_TAB = 9, KEY_RETURN = 13, KEY_ESCAPE = 27, KEY_SPACE = 32,
    KEY_UP = 273, KEY_DOWN = 274, KEY_RIGHT = 275, KEY_LEFT = 276,
    KEY_F1 = 282, KEY_F2 = 283, KEY_F3 = 284, KEY_F8 = 289,
    AXIS_X = 0, AXIS_Y = 1, BUTTON_JUMP = 9, BUTTON_MENU = 8,
    MOUSE_LEFT = 1, MOUSE_MIDDLE = 2, MOUSE_RIGHT = 3,
}

function Input.isKey(symbol, wanted)
    return symbol == wanted
end
