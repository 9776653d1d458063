// The GPU performance class: its names, the values it sets, and its
// detection from the renderer string against a reference list of cards.
#pragma once

#include "app/GpuClassSettings.h"

#include <string>

class Properties;

class GpuClassUtil {
public:
    enum GpuClass { LOW = 0, MEDIUM = 1, HIGH = 2, VERY_HIGH = 3 };

    // "low", "medium", "high", "very high" in any case; anything else Medium.
    static int getGpuClassFromName(const char* name);
    // "Low" to "Very High"; out unchanged (false) for other numbers.
    static bool getGpuClassDisplayName(int gpuClass, std::string& out);
    // Sets the derived values for the class and returns its display name;
    // a class outside 0 to 3 changes nothing and gives "Unknown".
    static std::string applyGpuClass(int gpuClass, GpuClassSettings& settings);
    // The class of the first entry in document order whose id occurs in the
    // renderer string (ignoring case); Medium when nothing matches. A vendor
    // without a name ends the search; a gpu without id or profile ends its
    // vendor's list.
    static int detect(const Properties& reference, const char* rendererString);
    // The same over a reference file read through the file system; Medium
    // when it does not load.
    static int detectFromFile(const std::string& referenceFile, const char* rendererString);
};
