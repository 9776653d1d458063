// The listener update.
#include "audio/AudioListenerUtil.h"

#include "audio/ISoundDevice.h"
#include "base/math/Matrix4.h"

// Derives the listener's place, facing and velocity from the camera matrix and hands them to the
// device. The caller keeps lastPosition between calls, since velocity comes from the movement
// since the previous one.
void AudioListenerUtil::followCamera(ISoundDevice& device, const Matrix4& cameraWorld, float lastPosition[3])
{
    const float* m = cameraWorld.data();
    const float position[3] = {m[12], m[13], m[14]};
    const float orientation[6] = {-m[8], -m[9], -m[10], m[4], m[5], m[6]};
    // Elapsed time is not measured: moving 5 units between calls gives 0.05.
    const float scale = 0.00999999978f;
    const float velocity[3] = {(position[0] - lastPosition[0]) * scale, (position[1] - lastPosition[1]) * scale,
                               (position[2] - lastPosition[2]) * scale};
    device.setListenerPosition(position);
    device.setListenerOrientation(orientation);
    device.setListenerVelocity(velocity);
    lastPosition[0] = position[0];
    lastPosition[1] = position[1];
    lastPosition[2] = position[2];
}
