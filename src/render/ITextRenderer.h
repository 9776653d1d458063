// What the engine draws text with: the texture font's drawing calls, kept
// behind an interface so the shell and tests can put a recording renderer
// in its place.
#pragma once

class ITextRenderer {
public:
    enum Alignment { ALIGN_LEFT = 0, ALIGN_CENTER = 1, ALIGN_RIGHT = 2 };

    virtual ~ITextRenderer() = default;
    virtual void setTextColor(float r, float g, float b, float a) = 0;
    virtual void setBold(bool bold) = 0;
    virtual void setAlignment(int alignment) = 0;
    // Screen fractions on a virtual 640 x 480 screen, x from the left and y
    // from the bottom; lines are separated by "\n".
    virtual void drawText(float x, float y, float size, bool monospace, const char* text) = 0;
    // Draws every text of the frame.
    virtual void flush() = 0;
};
