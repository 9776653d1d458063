// Told by IRenderWindow::processEvents when the application gains or loses
// its active state. The four integers carry no meaning for these events.
#pragma once

class IRenderWindowEventListener {
public:
    virtual ~IRenderWindowEventListener() {}
    virtual void onWindowEvent(int a, int b, int c, int d, bool active) = 0;
};
