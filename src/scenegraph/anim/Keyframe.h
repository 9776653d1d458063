// One key of an animation track: a time in milliseconds and the channels it
// carries (translation, rotation, scale, visibility) with their ease bits.
#pragma once

#include "base/math/Vector3.h"

#include <cstdint>

struct Keyframe {
    // Channel bits: the channels this key carries. Every key of a track
    // carries the same ones.
    static constexpr uint32_t TRANSLATION = 0x1;
    static constexpr uint32_t ROTATION = 0x2;
    static constexpr uint32_t SCALE = 0x4;
    static constexpr uint32_t VISIBILITY = 0x8;
    static constexpr uint32_t CHANNEL_BITS = 0xF;
    // The curve arriving at this key is eased, per channel.
    static constexpr uint32_t EASE_IN_TRANSLATION = 0x10;
    static constexpr uint32_t EASE_IN_ROTATION = 0x20;
    static constexpr uint32_t EASE_IN_SCALE = 0x40;
    // The curve leaving this key is eased, per channel.
    static constexpr uint32_t EASE_OUT_TRANSLATION = 0x80;
    static constexpr uint32_t EASE_OUT_ROTATION = 0x100;
    static constexpr uint32_t EASE_OUT_SCALE = 0x200;

    float time_ = 0.0f;
    uint32_t flags_ = 0;
    Vector3 translation_;
    Vector3 rotation_;  // Euler angles in radians
    Vector3 scale_{1.0f, 1.0f, 1.0f};
    bool visibility_ = true;
};
