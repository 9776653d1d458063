// The script math library's random functions over the engine generator.
#include "support/ScriptTestFixture.h"

#include "base/math/LcgRandom.h"
#include "support/RecordingLogSink.h"

#include <gtest/gtest.h>

#include <cmath>

using ScriptRandomUtilTest = ScriptTestFixture;

TEST_F(ScriptRandomUtilTest, MathRandomDrawsFromTheEngineGenerator)
{
    // The same formulas as the standard library, over the shared generator.
    LcgRandom::seed(1234u);
    int a = LcgRandom::next(), b = LcgRandom::next(), c = LcgRandom::next();
    double r1 = static_cast<double>(a % 32767) / 32767.0;
    double r2 = static_cast<double>(b % 32767) / 32767.0;
    double r3 = static_cast<double>(c % 32767) / 32767.0;

    run("math.randomseed(1234) x = math.random() y = math.random(10) z = math.random(5, 8)");
    EXPECT_DOUBLE_EQ(number("x"), r1);
    EXPECT_EQ(number("y"), std::floor(r2 * 10) + 1);
    EXPECT_EQ(number("z"), std::floor(r3 * 4) + 5);

    // Seeded from a script, read by the engine: one sequence.
    run("math.randomseed(99)");
    int fromScript = LcgRandom::next();
    LcgRandom::seed(99u);
    EXPECT_EQ(LcgRandom::next(), fromScript);

    RecordingLogSink log;
    EXPECT_NE(run("math.random(0)"), 0);
    EXPECT_TRUE(log.contains("interval is empty"));
}
