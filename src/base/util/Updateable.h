// The per-frame tick interface. It has no virtual destructor on purpose:
// implementers are deleted through their other bases.
#pragma once

class Updateable {
public:
    // frameTimeMs: the time of the current frame in milliseconds.
    virtual void update(float frameTimeMs) = 0;

protected:
    ~Updateable() = default;
};
