// The region an additive light pass is scissored to holds every pixel the
// light can reach, for drawn point and spot lights (anywhere, turned any
// way, cones of 2 to 178 degrees, ranges of 0.1 to 200) seen by drawn
// cameras, in targets of 16 to 2048 pixels a side. Oracle: points drawn
// all through the lit volume (the ball of the range, within the cone for a
// spot light) projected in double precision: each lies in the region.
//
// A long run with fresh seeds:
//   RC_PARAMS="max_success=20000" ./build/tests/scenegraph/renderer/scenegraph_renderer_tests \
//       --gtest_filter='LightScissorGenerated*'
#include "scenegraph/renderer/LightScissor.h"

#include "scenegraph/renderer/LightRenderRecord.h"
#include "scenegraph/renderer/LightSet.h"

#include "base/math/MathUtil.h"
#include "support/gen/MathGen.h"

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

RC_GTEST_PROP(LightScissorGenerated, EveryPointTheLightReachesLiesInItsRegionOracleSampledLitVolume, ())
{
    const int width = *rc::gen::inRange(16, 2049);
    const int height = *rc::gen::inRange(16, 2049);
    Matrix4 projection;
    MathUtil::buildPerspective(projection, *MathGen::floatIn(20.0f, 110.0f), float(width) / float(height),
                               *MathGen::floatIn(0.05f, 1.0f), *MathGen::floatIn(100.0f, 5000.0f));
    const Matrix4 cameraWorld = *MathGen::rigidTransform(50.0f);
    Matrix4 view;
    RC_PRE(MathUtil::invertAffine(cameraWorld, view));
    Matrix4 viewProjection;
    MathUtil::multiply(viewProjection, projection, view);

    // The light near the camera's view: in front of it, some way out.
    Matrix4 lightWorld = *MathGen::rigidTransform(0.0f);
    const float ahead = *MathGen::floatIn(-20.0f, 200.0f);
    const Vector3 aside = *MathGen::vector3(40.0f);
    for (int i = 0; i < 3; ++i)
        lightWorld[12 + i] = cameraWorld[12 + i] - cameraWorld[8 + i] * ahead + aside[i];
    LightRenderRecord light(nullptr);
    const bool spot = *rc::gen::arbitrary<bool>();
    light.type_ = spot ? LightRenderRecord::TYPE_SPOT : LightRenderRecord::TYPE_POINT;
    light.range_ = *MathGen::floatIn(0.1f, 200.0f);
    // 1 to 89 degrees; cones wider than 160 degrees are bound by their ball.
    const float halfAngle = *rc::gen::oneOf(MathGen::floatIn(0.0175f, 1.39f), MathGen::floatIn(1.39f, 1.5533f));
    light.material_.coneParams[1] = std::cos(halfAngle);
    light.worldMatrix_ = &lightWorld;
    LightSet set;
    set.lights[0] = &light;
    RC_TAG(spot ? (std::cos(halfAngle) > 0.17364818f ? "spot" : "wide spot") : "point");

    const ViewRegion region = LightScissor::ofLightSet(set, viewProjection, width, height);
    if (!region.part) {
        RC_TAG("whole");
        return;
    }
    RC_ASSERT(region.x >= 0 && region.y >= 0 && region.width > 0 && region.height > 0);
    RC_ASSERT(region.x + region.width <= width && region.y + region.height <= height);

    const double apex[3] = {lightWorld[12], lightWorld[13], lightWorld[14]};
    double axis[3] = {-lightWorld[8], -lightWorld[9], -lightWorld[10]};
    std::mt19937 random(*rc::gen::arbitrary<uint32_t>());
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int n = 0; n < 200; ++n) {
        // A direction within the cone (any direction for a point light), a
        // distance within the range.
        double d[3];
        double length;
        do {
            for (double& c : d)
                c = unit(random) * 2 - 1;
            length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        } while (length < 1e-3 || length > 1);
        for (double& c : d)
            c /= length;
        if (spot) {
            const double cosAngle = d[0] * axis[0] + d[1] * axis[1] + d[2] * axis[2];
            if (cosAngle < std::cos(double(halfAngle)))
                continue;
        }
        // Towards the edge of the ball more often: that is where a bound is
        // tight.
        const double t = double(light.range_) * std::sqrt(unit(random));
        const double p[3] = {apex[0] + d[0] * t, apex[1] + d[1] * t, apex[2] + d[2] * t};
        double clip[4];
        for (int r = 0; r < 4; ++r)
            clip[r] = double(viewProjection.at(r, 0)) * p[0] + double(viewProjection.at(r, 1)) * p[1] +
                      double(viewProjection.at(r, 2)) * p[2] + double(viewProjection.at(r, 3));
        // A reached point at or behind the camera's plane asks for the whole
        // target (the region above says part).
        RC_ASSERT(clip[3] > 0.0);
        const double u = std::max(0.0, std::min(double(width), (clip[0] / clip[3] * 0.5 + 0.5) * width));
        const double v = std::max(0.0, std::min(double(height), (clip[1] / clip[3] * 0.5 + 0.5) * height));
        RC_ASSERT(u >= region.x && u <= region.x + region.width);
        RC_ASSERT(v >= region.y && v <= region.y + region.height);
    }
}
