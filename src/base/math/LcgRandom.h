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

private:
    static unsigned int state_;
};
