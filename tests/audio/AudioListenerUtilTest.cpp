// The listener following the camera.
#include "support/AudioTestSupport.h"

#include "audio/AudioListenerUtil.h"
#include "base/math/Matrix4.h"

#include <gtest/gtest.h>

using namespace audiotest;

namespace {

TEST(AudioListenerUtilTest, SetsPositionOrientationAndVelocityInThatOrder)
{
    RecordingSoundDevice device;
    Matrix4 camera;
    // Turned a quarter about y: the camera looks along -x.
    camera.at(0, 0) = 0.0f;
    // The forward vector expected below is column 2 negated, so (1, 0, 0) gives (-1, -0, -0). Up
    // is column 1, which stays as constructed.
    camera.at(2, 0) = -1.0f;
    camera.at(0, 2) = 1.0f;
    camera.at(2, 2) = 0.0f;
    camera[12] = 10.0f;
    camera[13] = 2.0f;
    camera[14] = -4.0f;
    // Only x has moved, from 0 to 10, and the expected velocity is 0.1, a hundredth of that step.
    float last[3] = {0.0f, 2.0f, -4.0f};
    AudioListenerUtil::followCamera(device, camera, last);
    EXPECT_EQ(device.calls, (std::vector<std::string>{"position", "orientation", "velocity"}));
    const std::vector<float> expected = {10.0f, 2.0f, -4.0f,                      // position
                                         -1.0f, -0.0f, -0.0f, 0.0f, 1.0f, 0.0f,  // forward, up
                                         0.1f, 0.0f, 0.0f};                      // velocity
    ASSERT_EQ(device.values.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_FLOAT_EQ(device.values[i], expected[i]) << i;
    // The call also writes the new position back into last, so a following call measures its step
    // from here.
    EXPECT_EQ(last[0], 10.0f);
}

}  // namespace
