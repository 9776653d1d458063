// GPU performance class: names, derived values, detection from renderer strings.
#include "app/GpuClassUtil.h"
#include "AppTestSupport.h"
#include "base/io/XMLConfigFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

// Checks the numbers 0 to 3 that stand for GPU classes: how a name becomes one, which settings
// follow from one, and which one a renderer string gets from an XML reference. All three share the
// same numbering, and 1 is the answer whenever a lookup finds nothing it can use. The first two
// tests loop over tables of cases. The detection tests write a reference file into a temporary
// folder and read it back through detectFromFile.
TEST(GpuClassUtilTest, ClassFromName)
{
    // Case is ignored but spacing counts: "very  high" with two spaces gets the fallback 1, as do
    // an unknown name, an empty one and null.
    struct Case {
        const char* name;
        int expected;
    } cases[] = {
        {"low", 0}, {"Medium", 1}, {"HIGH", 2}, {"Very High", 3}, {"very  high", 1}, {"ultra", 1}, {"", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, GpuClassUtil::getGpuClassFromName(c.name)) << c.name;
    EXPECT_EQ(1, GpuClassUtil::getGpuClassFromName(nullptr));
}

TEST(GpuClassUtilTest, DerivedValuesPerClass)
{
    struct Case {
        int gpuClass;
        const char* name;
        float distance;
        float shadow;
        int skip;
        bool texture;
    } cases[] = {
        {0, "Low", 0.75f, 0.0f, 1, false},
        {1, "Medium", 1.0f, 1.0f, 1, false},
        {2, "High", 1.5f, 1.0f, 0, true},
        {3, "Very High", 2.0f, 2.0f, 0, true},
    };
    for (const Case& c : cases) {
        GpuClassSettings settings;
        EXPECT_EQ(c.name, GpuClassUtil::applyGpuClass(c.gpuClass, settings));
        EXPECT_FLOAT_EQ(c.distance, settings.viewDistanceCoeff);
        // One expected distance serves both coefficients, so a class that scaled them differently
        // would need a second column in the table.
        EXPECT_FLOAT_EQ(c.distance, settings.terrainLodDistanceCoeff);
        EXPECT_FLOAT_EQ(c.shadow, settings.shadowQuality);
        EXPECT_EQ(c.skip, settings.skipMipmaps);
        EXPECT_EQ(c.texture, settings.classTextureFlag);
    }
    // A number past the last class must leave the settings untouched; 7.0 is no class's distance,
    // so a write would show.
    GpuClassSettings settings;
    settings.viewDistanceCoeff = 7.0f;
    EXPECT_EQ("Unknown", GpuClassUtil::applyGpuClass(4, settings));
    EXPECT_FLOAT_EQ(7.0f, settings.viewDistanceCoeff);
}

class GpuDetectionTest : public ::testing::Test {
protected:
    void SetUp() override { ensureFolderLoader(); }

    // Rewrites the reference before each query. No separator is added to the path, so dir_.path()
    // has to end in one.
    int detect(const std::string& xml, const char* renderer)
    {
        dir_.writeFile("reference.xml", xml);
        return GpuClassUtil::detectFromFile(dir_.path() + "reference.xml", renderer);
    }

    TempDir dir_;
};

TEST_F(GpuDetectionTest, MatchesIdsInTheRendererStringIgnoringCase)
{
    const std::string xml = "<performanceReference><gpus>"
                            "<vendor name=\"Mesa\"><gpu id=\"llvmpipe\" profile=\"low\"/></vendor>"
                            "<vendor name=\"NVIDIA\"><gpu id=\"geforce 8800\" profile=\"high\"/>"
                            "<gpu id=\"8800\" profile=\"very high\"/></vendor>"
                            "</gpus></performanceReference>";
    EXPECT_EQ(0, detect(xml, "llvmpipe (LLVM 15.0.6, 256 bits)"));
    EXPECT_EQ(2, detect(xml, "NVIDIA GeForce 8800 GTX/PCI/SSE2"));  // first match in document order
    // Without "geforce" in the string the first NVIDIA id fails and the shorter "8800" behind it
    // matches.
    EXPECT_EQ(3, detect(xml, "Quadro 8800"));
    EXPECT_EQ(1, detect(xml, "Radeon"));
    EXPECT_EQ(1, GpuClassUtil::detectFromFile(dir_.path() + "missing.xml", "llvmpipe"));
}

TEST_F(GpuDetectionTest, IncompleteEntriesEndTheSearch)
{
    // A vendor without a name ends the search; a gpu without a profile ends
    // its vendor's list only.
    const std::string xml = "<performanceReference><gpus>"
                            "<vendor name=\"A\"><gpu id=\"alpha\"/><gpu id=\"beta\" profile=\"high\"/></vendor>"
                            "<vendor name=\"B\"><gpu id=\"gamma\" profile=\"low\"/></vendor>"
                            "<vendor><gpu id=\"delta\" profile=\"high\"/></vendor>"
                            "<vendor name=\"D\"><gpu id=\"epsilon\" profile=\"low\"/></vendor>"
                            "</gpus></performanceReference>";
    // "beta" has a profile, but "alpha" before it has none and closes the list, so the result is
    // the fallback 1 and not 2.
    EXPECT_EQ(1, detect(xml, "beta"));
    EXPECT_EQ(0, detect(xml, "gamma"));
    // Had the search gone past the nameless vendor, "delta" would give 2 and "epsilon" 0.
    EXPECT_EQ(1, detect(xml, "delta"));
    EXPECT_EQ(1, detect(xml, "epsilon"));
}

} // namespace
