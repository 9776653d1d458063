// The terrain maps the torture scenes name, written beside them by the tests.
#pragma once

#include <string>

struct TortureTerrainMaps {
    // Into folder (made when missing): a flat 33 x 33 height map
    // (height.png), one detail layer everywhere (detail.png, weight.png), a
    // density map with the foliage bit (0) and the detail bit (1) set
    // (density.png).
    static bool write(const std::string& folder);
};
