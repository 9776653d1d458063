// What a density map needs of the detail groups built on it: the bit range
// they read, and a call when texels inside it changed. Terrain detail and
// foliage groups implement it.
#pragma once

class IDensityMapDependent {
public:
    virtual int getDensityMapChannelOffset() const = 0;
    virtual int getNumDensityMapChannels() const = 0;
    // A texel rectangle of the map changed.
    virtual void onDensityMapChanged(int x, int y, int width, int height) = 0;

protected:
    ~IDensityMapDependent() = default;
};
