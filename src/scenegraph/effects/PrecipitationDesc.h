// The parameters of rain or snow, as the scene loader fills them, with the
// scene file's defaults. Speeds are units per millisecond.
#pragma once

#include "base/math/Vector3.h"

#include <string>

struct PrecipitationDesc {
    std::string name = "Unknown";
    int maxNumDrops = 100;
    float boundsWidth = 80.0f;
    float boundsHeight = 50.0f;
    float dropWidth = 0.5f;
    float dropHeight = 1.0f;
    int dropAtlasSize = 1;
    float dropMinVelocity = 0.05f;
    float dropMaxVelocity = 0.1f;
    float dropMinMass = 0.05f;
    float dropMaxMass = 0.1f;
    // Read by the loader only; precipitation draws no splashes.
    float splashWidth = 1.0f;
    float splashHeight = 1.0f;
    int splashAtlasSize = 1;
    bool generateSplashes = false;
    Vector3 windVelocity;
    bool rotateWithCameraVelocity = false;
    bool useVelocityAlignedBillboards = true;
};
