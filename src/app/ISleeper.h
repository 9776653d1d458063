// How the frame limiter pauses the main thread: the system sleep in the
// running engine, a recorder on a fake clock in tests.
#pragma once

class ISleeper {
public:
    virtual ~ISleeper() = default;
    virtual void sleepMs(unsigned int ms) = 0;
};

// The system sleep.
class OsSleeper : public ISleeper {
public:
    void sleepMs(unsigned int ms) override;
};
