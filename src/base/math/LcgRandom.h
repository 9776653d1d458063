// The engine's one pseudo-random generator: the 15-bit linear congruential
// sequence of the C library the game was first built against, so seeded runs
// draw the same numbers on every platform. Scripts and MathUtil share it.
#pragma once

class LcgRandom {
public:
    static constexpr int MAX = 32767;

    // Restarts the sequence; the process starts as if seeded with 1.
    static void seed(unsigned int value);
    // The next draw, 0 to MAX inclusive.
    static int next();
    // The whole generator state, so code that reseeds the sequence for its
    // own reproducible draws can give other users theirs back unchanged.
    static unsigned int getState() { return state_; }
    static void setState(unsigned int state) { state_ = state; }

private:
    static unsigned int state_;
};
