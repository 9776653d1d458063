// The engine-wide quality values derived from the GPU performance class
// (0 Low, 1 Medium, 2 High, 3 Very High).
#pragma once

struct GpuClassSettings {
    float viewDistanceCoeff = 1.0f;
    float terrainLodDistanceCoeff = 1.0f;
    float shadowQuality = 1.0f;
    int skipMipmaps = 0;
    bool classTextureFlag = true;
};
