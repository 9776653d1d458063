// Material descriptions: defaults, setters, and the field-by-field equality
// and order the material cache relies on.
#include "render/MaterialDesc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

// Pins down when two material descriptions count as equal, since the material cache looks
// materials up by that comparison. The tests start from default descriptions, alter them and check
// the outcome through compare, the equality operators or MaterialDescLess. Defaults and setters
// are covered too, because a stray byte left in a name slot would count as a difference.
TEST(MaterialDescTest, DefaultsAndCompleteClearing)
{
    MaterialDesc desc;
    // Filled with junk first, so that the checks below show setDefaults itself clearing the slots,
    // not just the constructor.
    std::memset(desc.customMapNames, 'x', sizeof desc.customMapNames);
    std::memset(desc.customParameterNames, 'y', sizeof desc.customParameterNames);
    desc.customParameterValues[9][3] = 7.0f;
    desc.setDefaults();
    EXPECT_STREQ("UnnamedMaterial", desc.name);
    EXPECT_EQ(1, desc.registerEntity);
    EXPECT_EQ(256, desc.reflectionResolution);
    EXPECT_EQ(-1, desc.reflectionObjectMask);
    EXPECT_EQ(512, desc.depthBlendResolution);
    EXPECT_EQ(20.0f, desc.cosPower);
    EXPECT_EQ(0.035f, desc.bumpDepth);
    EXPECT_EQ(0.005f, desc.depthBias);
    EXPECT_EQ(1, desc.allowFog);
    EXPECT_EQ(0, desc.allowVolumeFog);
    EXPECT_EQ(1, desc.allowSubsequentPasses);
    EXPECT_EQ(0.5f, desc.blendDistances[2]);
    EXPECT_EQ(1.0f, desc.ambientColor[1]);
    EXPECT_EQ(0.0f, desc.specularColor[0]);
    // Walks the slots as one flat run of bytes; a string comparison would stop at the first zero
    // and miss junk behind it.
    for (size_t i = 0; i < sizeof desc.customMapNames; ++i)
        ASSERT_EQ(0, reinterpret_cast<const char*>(desc.customMapNames)[i]);
    for (size_t i = 0; i < sizeof desc.customParameterNames; ++i)
        ASSERT_EQ(0, reinterpret_cast<const char*>(desc.customParameterNames)[i]);
    EXPECT_EQ(0.0f, desc.customParameterValues[9][3]);
    EXPECT_EQ(MaterialDesc(), desc);
}

TEST(MaterialDescTest, NameAndRegistrySwitchDoNotCount)
{
    MaterialDesc a, b;
    b.name = "Other";
    b.registerEntity = 0;
    EXPECT_EQ(0, MaterialDesc::compare(a, b));
    MaterialDesc copy(b);
    EXPECT_EQ(b.name, copy.name) << "the name is copied as a pointer";
    EXPECT_EQ(b, copy);
}

TEST(MaterialDescTest, EveryFieldCountsAndOrderIsStrict)
{
    typedef void (*Change)(MaterialDesc&);
    // Each entry changes one field of a default description. The made-up addresses serve only as
    // distinct pointer values. Specular -0.0 differs from the default 0.0 in its sign bit alone,
    // which a plain float comparison would miss.
    const Change changes[] = {
        [](MaterialDesc& d) { d.baseMap = reinterpret_cast<Texture*>(16); },
        [](MaterialDesc& d) { d.emissiveMap = reinterpret_cast<Texture*>(16); },
        [](MaterialDesc& d) { d.hasReflectionMap = 1; },
        [](MaterialDesc& d) { d.reflectionObjectMask = 5; },
        [](MaterialDesc& d) { d.refractiveIndex = 1.33f; },
        [](MaterialDesc& d) { d.blendDistances[2] = 0.25f; },
        [](MaterialDesc& d) { d.opacity = -0.0f; },
        [](MaterialDesc& d) { d.specularColor[0] = -0.0f; },
        [](MaterialDesc& d) { d.alphaBlending = 1; },
        [](MaterialDesc& d) { d.customShader = reinterpret_cast<CustomShader*>(32); },
        [](MaterialDesc& d) { d.customMapNames[5][63] = 'a'; },
        [](MaterialDesc& d) { d.customParameterNames[0][1] = 'b'; }, // behind the empty name's zero
        [](MaterialDesc& d) { d.customParameterValues[9][3] = 1.0f; },
        [](MaterialDesc& d) { d.customMaps[5] = reinterpret_cast<Texture*>(8); },
    };
    MaterialDesc base;
    for (size_t i = 0; i < sizeof changes / sizeof changes[0]; ++i) {
        MaterialDesc changed;
        changes[i](changed);
        EXPECT_NE(base, changed) << i;
        int forward = MaterialDesc::compare(base, changed);
        // Swapping the arguments must flip the sign, and exactly one of the two less calls below
        // may be true; a sorted container needs both to keep its keys apart.
        EXPECT_EQ(-forward, MaterialDesc::compare(changed, base)) << i;
        MaterialDescLess less;
        EXPECT_NE(less(base, changed), less(changed, base)) << i;
    }
}

TEST(MaterialDescTest, FloatsCompareByBitPattern)
{
    MaterialDesc a, b;
    // NaN is unequal to itself under ==, so a plain float comparison would never find such a
    // description again.
    a.cosPower = std::numeric_limits<float>::quiet_NaN();
    b.cosPower = a.cosPower;
    EXPECT_EQ(a, b) << "the same NaN bits describe the same material";
    a.cosPower = 0.0f;
    b.cosPower = -0.0f;
    EXPECT_NE(a, b);
}

TEST(MaterialDescTest, SettersFillSlotsWithinTheirBounds)
{
    MaterialDesc desc;
    const float value[4] = {1, 2, 3, 4};
    const std::string longName(80, 'n');
    EXPECT_TRUE(desc.addCustomParameter(longName.c_str(), value));
    EXPECT_EQ(std::string(63, 'n'), desc.customParameterNames[0]);
    EXPECT_EQ(4.0f, desc.customParameterValues[0][3]);
    // Slot 0 is taken, so nine more calls fill all ten. The repeated name gets a new slot each
    // time, and the eleventh call returns false and leaves the count at 10.
    for (int i = 1; i < MaterialDesc::MAX_CUSTOM_PARAMETERS; ++i)
        EXPECT_TRUE(desc.addCustomParameter("p", value));
    EXPECT_FALSE(desc.addCustomParameter("p", value));
    EXPECT_EQ(10, desc.numCustomParameters);
    for (int i = 0; i < MaterialDesc::MAX_CUSTOM_MAPS; ++i)
        EXPECT_TRUE(desc.addCustomMap("m", nullptr));
    EXPECT_FALSE(desc.addCustomMap("m", nullptr));
    EXPECT_EQ(6, desc.numCustomMaps);

    // A short name written over a long one leaves no stale bytes behind.
    MaterialDesc a, b;
    a.addCustomMap("longer_name", nullptr);
    // With only "x" and its zero written, "nger_name" would remain behind them and a would differ
    // from b, as the comparison reads the whole slot.
    MaterialDesc::copyName(a.customMapNames[0], "x");
    b.addCustomMap("x", nullptr);
    EXPECT_EQ(a, b);
}

} // namespace
