// What the density-map loader is given: bits per texel and how many of them,
// at the start of each texel, form the type index.
#pragma once

struct DensityMapDesc {
    int numChannels = 8;
    int numTypeIndexChannels = 0;
};
