// The process-wide ordered list of objects ticked once per frame. Members are
// not owned: an object adds itself in its constructor and removes itself in
// its destructor.
#pragma once

#include <cstddef>

class Updateable;

class UpdateableList {
public:
    static void add(Updateable* member);
    // Removes every occurrence of the pointer.
    static void remove(Updateable* member);
    // Ticks the members first to last. The size is read again before each
    // step, so members added during the walk are ticked in the same walk.
    static void updateAll(float frameTimeMs);
    static size_t getSize();
};
