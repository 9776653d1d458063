// GPU performance class names, values and detection.
#include "app/GpuClassUtil.h"

#include "base/io/XMLConfigFile.h"
#include "base/util/StringUtil.h"

#include <cctype>
#include <cstdio>
#include <strings.h>

// Turns a renderer string into a performance class, and a class into quality settings.
// detectFromFile loads the reference list and hands it to detect, which looks for card ids in the
// string and translates the matching entry's profile through getGpuClassFromName; Medium is the
// fallback of the detection. applyGpuClass indexes its tables with the class number, so their
// order must follow the enum.
int GpuClassUtil::getGpuClassFromName(const char* name)
{
    if (!name)
        return MEDIUM;
    if (strcasecmp(name, "low") == 0)
        return LOW;
    if (strcasecmp(name, "medium") == 0)
        return MEDIUM;
    if (strcasecmp(name, "high") == 0)
        return HIGH;
    if (strcasecmp(name, "very high") == 0)
        return VERY_HIGH;
    return MEDIUM;
}

bool GpuClassUtil::getGpuClassDisplayName(int gpuClass, std::string& out)
{
    static const char* const names[] = {"Low", "Medium", "High", "Very High"};
    if (gpuClass < LOW || gpuClass > VERY_HIGH)
        return false;
    out = names[gpuClass];
    return true;
}

std::string GpuClassUtil::applyGpuClass(int gpuClass, GpuClassSettings& settings)
{
    static const float distanceCoeffs[] = {0.75f, 1.0f, 1.5f, 2.0f};
    static const float shadowQualities[] = {0.0f, 1.0f, 1.0f, 2.0f};
    std::string name = "Unknown";
    // The range check inside the name lookup also guards the table reads below: class 4 returns
    // here with the name still "Unknown" and the settings untouched.
    if (!getGpuClassDisplayName(gpuClass, name))
        return name;
    settings.viewDistanceCoeff = distanceCoeffs[gpuClass];
    settings.terrainLodDistanceCoeff = distanceCoeffs[gpuClass];
    settings.shadowQuality = shadowQualities[gpuClass];
    settings.skipMipmaps = gpuClass <= MEDIUM ? 1 : 0;
    settings.classTextureFlag = gpuClass >= HIGH;
    return name;
}

static std::string lowered(const char* text)
{
    std::string out(text ? text : "");
    // tolower is undefined for negative values other than EOF, hence the cast through unsigned
    // char.
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

int GpuClassUtil::detect(const Properties& reference, const char* rendererString)
{
    const std::string renderer = lowered(rendererString);
    char vendorKey[128];
    char key[192];
    // Neither loop knows a count: a null value ends it, so a gap in the numbering hides the
    // entries after it.
    for (int v = 0;; ++v) {
        std::snprintf(vendorKey, sizeof vendorKey, "performanceReference.gpus.vendor(%d)", v);
        std::snprintf(key, sizeof key, "%s#name", vendorKey);
        if (!reference.getValue(key))
            return MEDIUM;
        for (int g = 0;; ++g) {
            char gpuKey[160];
            std::snprintf(gpuKey, sizeof gpuKey, "%s.gpu(%d)", vendorKey, g);
            std::snprintf(key, sizeof key, "%s#id", gpuKey);
            const char* id = reference.getValue(key);
            std::snprintf(key, sizeof key, "%s#profile", gpuKey);
            const char* profile = reference.getValue(key);
            if (!id || !profile)
                break;
            const std::string lowerId = lowered(id);
            // The first hit wins, so a specific id must precede a shorter one it contains: "card
            // 10" listed before "card 100" would take both.
            if (StringUtil::findNoCase(renderer.c_str(), lowerId.c_str()))
                return getGpuClassFromName(profile);
        }
    }
}

int GpuClassUtil::detectFromFile(const std::string& referenceFile, const char* rendererString)
{
    XMLConfigFile reference(referenceFile, "PerformanceReferenceFile", false);
    if (!reference.isLoaded())
        return MEDIUM;
    return detect(reference, rendererString);
}
