// Which samples of a terrain stand out of the surface around them: the
// peaks, ridges and rims that get contacts of their own under a shape.
// Flat ground, an even slope (its raw heights rounded) and a hollow's floor
// must not, or every crate resting there would have them too.
#include "platform/physx/BulletTerrainVolumeShape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

const int kRows = 5, kColumns = 6;

struct StandingCase {
    const char* name;
    std::function<int(int row, int column)> height;
    std::set<std::pair<int, int>> standing;
};

void PrintTo(const StandingCase& c, std::ostream* os)
{
    *os << c.name;
}

std::set<std::pair<int, int>> allOfRow(int row)
{
    std::set<std::pair<int, int>> s;
    for (int column = 0; column < kColumns; ++column) {
        s.insert({row, column});
    }
    return s;
}

class TerrainVolumeShapeStandingTest : public ::testing::TestWithParam<StandingCase> {};

}

TEST_P(TerrainVolumeShapeStandingTest, StandingSamplesAreThePeaksRidgesAndRims)
{
    const StandingCase& c = GetParam();
    // Heights as the shape reads them: column by column, rows along x.
    std::vector<short> heights(kRows * kColumns);
    short lo = 32767, hi = -32768;
    for (int column = 0; column < kColumns; ++column) {
        for (int row = 0; row < kRows; ++row) {
            const short h = short(c.height(row, column));
            heights[column * kRows + row] = h;
            lo = std::min(lo, h);
            hi = std::max(hi, h);
        }
    }
    BulletTerrainVolumeShape shape(kRows, kColumns, heights.data(), lo, hi, btVector3(2.0f, 0.01f, 3.0f), 10.0f);
    for (int column = 0; column < kColumns; ++column) {
        for (int row = 0; row < kRows; ++row) {
            EXPECT_EQ(c.standing.count({row, column}) != 0, shape.standsOut(row, column))
                << "sample row " << row << ", column " << column;
        }
    }
    // Off the grid nothing stands.
    EXPECT_FALSE(shape.standsOut(-1, 2));
    EXPECT_FALSE(shape.standsOut(2, kColumns));
}

INSTANTIATE_TEST_SUITE_P(
    Grounds, TerrainVolumeShapeStandingTest,
    ::testing::Values(
        StandingCase{"flat", [](int, int) { return -32767; }, {}},
        StandingCase{"peak", [](int r, int c) { return r == 2 && c == 3 ? 30 : 0; }, {{2, 3}}},
        // One raw step is what rounding leaves on a slope.
        StandingCase{"peakOfOneStep", [](int r, int c) { return r == 2 && c == 3 ? 1 : 0; }, {}},
        StandingCase{"peakOfTwoSteps", [](int r, int c) { return r == 2 && c == 3 ? 2 : 0; }, {{2, 3}}},
        StandingCase{"ridgeAlongColumns", [](int r, int) { return r == 2 ? 500 : 0; }, allOfRow(2)},
        StandingCase{"ridgeAlongRows", [](int, int c) { return c == 2 ? 500 : 0; },
                     {{0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 2}}},
        StandingCase{"evenSlopeRounded",
                     [](int r, int c) { return int(std::lround(17.6 * r + 7.3 * c)) - 20000; }, {}},
        // Its floor does not stand out; the rim around it does.
        StandingCase{"hollow", [](int r, int c) { return r == 2 && c == 3 ? -300 : 0; },
                     {{1, 2}, {1, 3}, {1, 4}, {2, 2}, {2, 4}, {3, 2}, {3, 3}, {3, 4}}},
        StandingCase{"plateauRim", [](int r, int) { return r <= 2 ? 50 : 0; }, allOfRow(2)},
        StandingCase{"peakOnTheBorder", [](int r, int c) { return r == 0 && c == 3 ? 40 : 0; }, {{0, 3}}}),
    [](const ::testing::TestParamInfo<StandingCase>& info) { return std::string(info.param.name); });
