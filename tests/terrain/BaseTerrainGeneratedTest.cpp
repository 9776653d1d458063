// Generated height maps (16-bit, grey high byte and alpha low byte, sides of
// 2^n + 1): the height at any point is the bilinear blend of the four
// surrounding texels, computed in double precision here from the bytes
// written (the oracle), and 0 outside the map. Normals: a tilted plane has
// its closed-form normal at any spacing and scale, and any field keeps its
// normals when the whole terrain is scaled.
#include "TerrainTestSupport.h"

#include "support/TestDataFolder.h"

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <algorithm>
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

namespace {

// A sample spacing or vertical scale size over a wide range of magnitudes:
// 2^e x (1 + f) for e in [lo, hi].
float magnitude(int lo, int hi)
{
    const int e = *rc::gen::inRange(lo, hi + 1);
    const double f = *rc::gen::inRange(0, 1000) / 1000.0;
    return float(std::ldexp(1.0 + f, e));
}

// Writes a 16-bit map of side x side raw heights and loads it.
void loadRaw(terraintest::DataOnlyTerrain& terrain, TestDataFolder& dir, int side, const std::vector<uint16_t>& raw)
{
    const std::string path = dir.file("h.png");
    RC_ASSERT(terraintest::writeImage(path, side, side, 2, [&](int x, int y) {
        const uint16_t h = raw[static_cast<size_t>(y) * side + x];
        return std::vector<uint8_t>{uint8_t(h >> 8), uint8_t(h & 0xFF)};
    }));
    RC_ASSERT(terrain.loadHeightMap(path.c_str()));
    RC_ASSERT(terrain.getSize() == unsigned(side));
}

// The angle in radians between two vectors, in double precision.
double angleBetween(const float a[3], const double b[3])
{
    const double la = std::sqrt(double(a[0]) * a[0] + double(a[1]) * a[1] + double(a[2]) * a[2]);
    const double lb = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
    const double c = (a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) / (la * lb);
    return std::acos(std::max(-1.0, std::min(1.0, c)));
}

}  // namespace

// A tilted plane of raw heights at any spacing and any vertical scale
// (negative: the terrain drawn upside down) has the plane's own normal at
// every vertex, the border ones too, and between them: the closed form
// (-dh/dx, 1, -dh/dz) of the heights as they stand in the world.
RC_GTEST_PROP(BaseTerrainGenerated, APlanesNormalIsItsClosedFormAtAnySpacingAndScaleOracleClosedForm, ())
{
    const int side = (1 << *rc::gen::inRange(1, 6)) + 1;
    // Raw slopes that keep the plane inside 0..65535 around 32768.
    const int most = 60000 / (2 * (side - 1));
    const int a = *rc::gen::inRange(-most, most + 1);
    const int b = *rc::gen::inRange(-most, most + 1);
    const float spacing = magnitude(-6, 5);
    const float scale = magnitude(-10, 3) * (*rc::gen::arbitrary<bool>() ? -1.0f : 1.0f);
    std::vector<uint16_t> raw(static_cast<size_t>(side) * side);
    const int half = (side - 1) / 2;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            raw[static_cast<size_t>(y) * side + x] = uint16_t(32768 + a * (x - half) + b * (y - half));

    TestDataFolder dir;
    terraintest::DataOnlyTerrain terrain;
    loadRaw(terrain, dir, side, raw);
    terrain.setUnitsPerPixel(spacing);
    terrain.setVerticalScale(scale);
    const double expected[3] = {-double(a) * scale / spacing, 1.0, -double(b) * scale / spacing};
    float n[3];
    for (int r = 0; r < side; ++r) {
        for (int c = 0; c < side; ++c) {
            terrain.computeVertexNormal(unsigned(r), unsigned(c), n);
            RC_ASSERT(angleBetween(n, expected) < 1e-4);
        }
    }
    for (int i = 0; i < 20; ++i) {
        const float x = float(*rc::gen::inRange(0, (side - 1) * 100) / 100.0);
        const float y = float(*rc::gen::inRange(0, (side - 1) * 100) / 100.0);
        terrain.getNormalAt(x, y, n);
        RC_ASSERT(angleBetween(n, expected) < 1e-4);
    }
}

// Any height field scaled as a whole (sample spacing and vertical scale by
// the same factor) is the same shape, bigger: its normals do not change.
RC_GTEST_PROP(BaseTerrainGenerated, NormalsOfAnyFieldDoNotChangeWhenTheWholeTerrainIsScaledOracleSimilarity, ())
{
    const int side = (1 << *rc::gen::inRange(1, 5)) + 1;
    const std::vector<uint16_t> raw =
        *rc::gen::container<std::vector<uint16_t>>(static_cast<size_t>(side) * side, rc::gen::arbitrary<uint16_t>());
    const float spacing = magnitude(-4, 4);
    const float scale = magnitude(-12, 0) * (*rc::gen::arbitrary<bool>() ? -1.0f : 1.0f);
    const float factor = magnitude(-4, 4);

    TestDataFolder dir;
    terraintest::DataOnlyTerrain small;
    loadRaw(small, dir, side, raw);
    small.setUnitsPerPixel(spacing);
    small.setVerticalScale(scale);
    terraintest::DataOnlyTerrain big;
    loadRaw(big, dir, side, raw);
    big.setUnitsPerPixel(spacing * factor);
    big.setVerticalScale(scale * factor);
    for (int r = 0; r < side; ++r) {
        for (int c = 0; c < side; ++c) {
            float n[3], m[3];
            small.computeVertexNormal(unsigned(r), unsigned(c), n);
            big.computeVertexNormal(unsigned(r), unsigned(c), m);
            const double other[3] = {m[0], m[1], m[2]};
            RC_ASSERT(angleBetween(n, other) < 1e-4);
        }
    }
}
