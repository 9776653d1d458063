// Generated frame-time series made of runs of equal frames. Oracles that do
// not restate the blend step by step: over a run of m frames of t ms the
// smoothed time goes from s to t + (s - t) x 0.9^m (the sum of the geometric
// series), and whatever the frames it never leaves the range of the start
// value and the frames seen (each step is a weighted mean). The figure is
// 1000 over the smoothed time.
//
// Longer run: RC_PARAMS="max_success=5000" ./app_tests --gtest_filter='FrameRateSmootherGenerated*'
#include "app/FrameRateSmoother.h"

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

RC_GTEST_PROP(FrameRateSmootherGenerated, RunsOfEqualFramesApproachTheirTimeGeometricallyOracleSeriesSum, ())
{
    // Runs of 1 to 80 frames, each frame from a tenth of a millisecond to
    // two seconds.
    const auto runs = *rc::gen::container<std::vector<std::pair<int, int>>>(
        rc::gen::pair(rc::gen::inRange(1, 20001), rc::gen::inRange(1, 81)));
    FrameRateSmoother smoother;
    double expected = FrameRateSmoother::START_FRAME_TIME_MS;
    double low = expected, high = expected;
    for (const auto& run : runs) {
        const double t = run.first / 10.0;
        for (int k = 0; k < run.second; ++k) {
            smoother.addFrame(float(t));
            // A weighted mean of what came before and this frame.
            low = std::min(low, t);
            high = std::max(high, t);
            const double smoothed = smoother.getSmoothedFrameTime();
            RC_ASSERT(smoothed >= low * (1 - 1e-6) && smoothed <= high * (1 + 1e-6));
        }
        expected = t + (expected - t) * std::pow(0.9, double(run.second));
        // Float rounding of each step decays with the blend: a few units in
        // the last place of the largest frame.
        RC_ASSERT(std::fabs(smoother.getSmoothedFrameTime() - expected) <= 1e-5 * 2000.0);
    }
    if (runs.empty()) {
        // Before the first frame the figure is its fixed start value.
        RC_ASSERT(smoother.getFramesPerSecond() == FrameRateSmoother::START_FIGURE);
        return;
    }
    RC_ASSERT(std::fabs(smoother.getFramesPerSecond() - 1000.0 / expected) <= 1e-4 * (1000.0 / expected));
}
