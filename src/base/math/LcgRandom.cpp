// The shared 15-bit linear congruential generator.
#include "base/math/LcgRandom.h"

unsigned int LcgRandom::state_ = 1u;

void LcgRandom::seed(unsigned int value)
{
    state_ = value;
}

int LcgRandom::next()
{
    // Unsigned arithmetic wraps modulo 2^32, as the sequence requires.
    state_ = state_ * 214013u + 2531011u;
    return static_cast<int>((state_ >> 16) & 0x7FFFu);
}
