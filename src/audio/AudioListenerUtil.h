// Moving the listener with the camera, as the frame loop does every 100 ms.
#pragma once

struct Matrix4;
class ISoundDevice;

class AudioListenerUtil {
public:
    // Position = the camera's translation, forward = the negated third
    // column, up = the second column, velocity = (position - last) * 0.01;
    // set in that order. lastPosition becomes the position.
    static void followCamera(ISoundDevice& device, const Matrix4& cameraWorld, float lastPosition[3]);
};
