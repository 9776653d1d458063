// A camera node: perspective projection settings, stereo settings, and the
// aiming a script uses to follow a point.
#pragma once

#include "scenegraph/TransformGroup.h"

#include <string>

class Camera : public TransformGroup {
public:
    static constexpr float DEFAULT_EYE_SEPARATION = 0.1f;
    static constexpr float DEFAULT_FOCAL_DISTANCE = 3.0f;

    // fovy is the vertical field of view in degrees.
    Camera(const std::string& name, float fovy, float nearClip, float farClip);

    const char* getClassName() const override;

    float getFovy() const { return fovy_; }
    void setFovy(float fovy) { fovy_ = fovy; }
    float getNearClip() const { return nearClip_; }
    void setNearClip(float nearClip) { nearClip_ = nearClip; }
    float getFarClip() const { return farClip_; }
    void setFarClip(float farClip) { farClip_ = farClip; }
    float getEyeSeparation() const { return eyeSeparation_; }
    void setEyeSeparation(float separation) { eyeSeparation_ = separation; }
    float getFocalDistance() const { return focalDistance_; }
    void setFocalDistance(float distance) { focalDistance_ = distance; }

    // Same name and projection; the stereo settings start at their defaults.
    TransformGroup* clone() override;

    // Moves the camera toward target by b × (c × m + 0.00065 / m) / m of
    // its offset (m the squared distance; no move within √0.001), then
    // places it a along its view axis from there.
    void aimCamera(const Vector3& target, float a, float b, float c);

private:
    float fovy_;
    float nearClip_;
    float farClip_;
    float eyeSeparation_ = DEFAULT_EYE_SEPARATION;
    float focalDistance_ = DEFAULT_FOCAL_DISTANCE;
};
