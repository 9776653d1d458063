// Generated height maps (16-bit, grey high byte and alpha low byte, sides of
// 2^n + 1): the height at any point is the bilinear blend of the four
// surrounding texels, computed in double precision here from the bytes
// written (the oracle), and 0 outside the map.
#include "TerrainTestSupport.h"

#include "support/TestDataFolder.h"

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <cmath>
#include <vector>

RC_GTEST_PROP(BaseTerrainGenerated, HeightsAreTheBilinearBlendOfTheWrittenTexelsOracleDoubleBlend, ())
{
    const int side = (1 << *rc::gen::inRange(1, 6)) + 1;
    const std::vector<uint16_t> raw =
        *rc::gen::container<std::vector<uint16_t>>(static_cast<size_t>(side) * side, rc::gen::arbitrary<uint16_t>());
    const float scale = *rc::gen::element(0.01f, 0.5f, 1.0f, 3.0f);

    TestDataFolder dir;
    const std::string path = dir.file("h.png");
    RC_ASSERT(terraintest::writeImage(path, side, side, 2, [&](int x, int y) {
        const uint16_t h = raw[static_cast<size_t>(y) * side + x];
        return std::vector<uint8_t>{uint8_t(h >> 8), uint8_t(h & 0xFF)};
    }));
    terraintest::DataOnlyTerrain terrain;
    RC_ASSERT(terrain.loadHeightMap(path.c_str()));
    RC_ASSERT(terrain.getSize() == unsigned(side));
    terrain.setVerticalScale(scale);

    auto texel = [&](int x, int y) { return double(raw[static_cast<size_t>(y) * side + x]) * scale; };
    for (int i = 0; i < 40; ++i) {
        // Points over the whole map and a little outside it.
        // The point as the engine gets it: a float.
        const double x = float(*rc::gen::inRange(-100, side * 100 + 100) / 100.0);
        const double y = float(*rc::gen::inRange(-100, side * 100 + 100) / 100.0);
        const float got = terrain.getHeightAt(float(x), float(y));
        if (x < 0 || y < 0 || x >= side || y >= side) {
            RC_ASSERT(got == 0.0f);
            continue;
        }
        const int c = int(x), r = int(y);
        const int c1 = std::min(c + 1, side - 1), r1 = std::min(r + 1, side - 1);
        const double fx = x - c, fy = y - r;
        const double expected = (texel(c, r) * (1 - fx) + texel(c1, r) * fx) * (1 - fy) +
                                (texel(c, r1) * (1 - fx) + texel(c1, r1) * fx) * fy;
        // A few float roundings of heights up to 65535 x scale.
        RC_ASSERT(std::fabs(got - expected) <= 1e-6 * 65535.0 * scale);
    }
}

// A case the generated test found: past the last column the height
// continues flat along the edge (it folded back towards the row's first
// corner before: 0.875 here).
TEST(BaseTerrainGeneratedCases, PastTheLastColumnTheEdgeContinuesFlat)
{
    TestDataFolder dir;
    const std::string path = dir.file("h.png");
    ASSERT_TRUE(terraintest::writeImage(path, 3, 3, 2, [](int x, int y) {
        return std::vector<uint8_t>{0, uint8_t(x == 2 && y == 2 ? 7 : 0)};
    }));
    terraintest::DataOnlyTerrain terrain;
    ASSERT_TRUE(terrain.loadHeightMap(path.c_str()));
    terrain.setVerticalScale(0.5f);
    EXPECT_FLOAT_EQ(terrain.getHeightAt(2.5f, 1.5f), 1.75f);
    EXPECT_FLOAT_EQ(terrain.getHeightAt(1.5f, 2.5f), 1.75f);
}
