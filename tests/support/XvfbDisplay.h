// A private X server for tests that open windows. Xvfb chooses a free display
// number itself (-displayfd), so parallel test binaries never collide; only
// the server this object started is ever stopped.
#pragma once

#include <string>
#include <sys/types.h>

class XvfbDisplay {
public:
    XvfbDisplay() = default;
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    // Starts the server (unless ORV_TEST_DISPLAY names one to use) and sets
    // DISPLAY, SDL_VIDEODRIVER=x11 and ALSOFT_DRIVERS=null for this process.
    bool start(std::string* error = nullptr);
    void stop();

    const std::string& display() const { return display_; }
    pid_t pid() const { return pid_; }  // 0 when no server was started here

private:
    bool startOnce(std::string* error);

    pid_t pid_ = 0;
    std::string display_;
};
