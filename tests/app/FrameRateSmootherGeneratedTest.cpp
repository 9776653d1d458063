// Generated frame-time series: the smoothed frame time equals the closed
// form 16 x 0.9^n + sum of 0.1 x 0.9^(n-k) x t_k, summed here in double
// precision (the oracle), and the figure is 1000 over it.
#include "app/FrameRateSmoother.h"

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <cmath>
#include <vector>

RC_GTEST_PROP(FrameRateSmootherGenerated, SmoothedTimeIsTheGeometricBlendOfTheFramesOracleClosedForm, ())
{
    // Frames from a tenth of a millisecond to two seconds.
    const std::vector<int> tenths =
        *rc::gen::container<std::vector<int>>(rc::gen::inRange(1, 20001));
    FrameRateSmoother smoother;
    for (int t : tenths)
        smoother.addFrame(float(t) / 10.0f);

    const size_t n = tenths.size();
    double expected = 16.0 * std::pow(0.9, double(n));
    for (size_t k = 0; k < n; ++k)
        expected += 0.1 * std::pow(0.9, double(n - 1 - k)) * (double(tenths[k]) / 10.0);
    // Float rounding of each step decays with the blend: a few units in the
    // last place of the largest frame.
    RC_ASSERT(std::fabs(smoother.getSmoothedFrameTime() - expected) <= 1e-5 * 2000.0);
    // Before the first frame the figure is its fixed start value instead.
    if (n > 0)
        RC_ASSERT(std::fabs(smoother.getFramesPerSecond() - 1000.0 / expected) <= 1e-4 * (1000.0 / expected));
}
