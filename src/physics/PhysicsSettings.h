// The physics settings read from physics.xml: world, timing and the SDK's
// optional services. The defaults are those of a game without the file keys.
#pragma once

#include "base/math/Vector3.h"

#include <cfloat>
#include <cstdint>
#include <string>

class Properties;

struct PhysicsSettings {
    bool remoteDebuggerEnabled = false;
    float defaultSkinWidth = 0.01f;
    std::string remoteDebuggerHost = "localhost";
    uint32_t remoteDebuggerPort = 5425;
    Vector3 gravity = Vector3(0.0f, -9.81f, 0.0f);
    Vector3 worldBoundsMin = Vector3(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    Vector3 worldBoundsMax = Vector3(FLT_MAX, FLT_MAX, FLT_MAX);
    bool multithreading = false;
    int32_t threads = 2;
    float timestep = 0.0166f;  // seconds
    uint32_t maxIterations = 2;
    // No file keys: always on, handed to the error stream.
    bool reportInfoMessages = true;
    bool reportWarnings = true;
    bool memoryStats = false;

    // Applies the keys of a physics.xml document over the current values.
    void read(const Properties& file);
};
