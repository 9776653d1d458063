// The one window the device presents frames in.
#pragma once

#include "render/IRenderTarget.h"

class IRenderWindowEventListener;

class IRenderWindow : public IRenderTarget {
public:
    virtual int queryA() = 0; // always -1
    virtual int queryB() = 0; // always -1
    virtual void setCaption(const char* caption) = 0;
    virtual bool isFullscreen() = 0;
    // Stores the size only; no mode change.
    virtual void setSize(int width, int height) = 0;
    virtual void noOpPair(int a, int b) = 0;
    virtual void swapBuffers() = 0;
    // Listeners are not owned and never removed; they must outlive the window.
    virtual void addEventListener(IRenderWindowEventListener* listener) = 0;
    virtual void processEvents() = 0;
    // Called when the window becomes the current target.
    virtual void activate() = 0;
};
