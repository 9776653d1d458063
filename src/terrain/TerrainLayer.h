// One detail layer of a terrain and one named info layer.
#pragma once

#include <cstdint>
#include <string>

class Texture;
struct Image;

struct TerrainLayer {
    // Detail-texture repeats across the whole terrain.
    float repeat_ = 1.0f;
    std::string name_;
    Texture* detailTexture_ = nullptr;  // one reference held
    std::string weightMapFileName_;
    // Projection of the detail texture: 0, 0.5 ("xy") or 1.0 ("zy").
    float plane_ = 0.0f;
    bool hasDistanceColor_ = false;
    uint8_t distanceColor_[3] = {0, 0, 0};
    // 1 channel of 1 byte: the layer's coverage, 0..255 per texel. Owned.
    Image* weightMap_ = nullptr;
};

struct TerrainInfoLayer {
    std::string name_;
    std::string fileName_;
    Image* image_ = nullptr;  // owned
};
