// The pile of 1,000 boxes that the layer-against-raw-Bullet figures step:
// the same starting places and the same cadence of rebuilding the pile for
// our layer and for raw Bullet, in the benchmark and in the instruction count.
#pragma once

#include <LinearMath/btVector3.h>

namespace boxpile {

constexpr int BOXES = 1000;
constexpr float STEP = 1.0f / 60.0f;
// Every this many steps the pile is rebuilt, so the steps measured are of
// falling, colliding and settling boxes, not sleeping ones.
constexpr int RESTART_STEPS = 120;

// Ten by ten boxes a layer, ten layers, 0.2 apart.
inline btVector3 boxStart(int i)
{
    return btVector3(float(i % 10) * 1.2f - 6.0f, 1.0f + float(i / 100) * 1.2f, float((i / 10) % 10) * 1.2f - 6.0f);
}

}  // namespace boxpile
