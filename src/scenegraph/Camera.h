// A camera node: perspective projection settings, stereo settings, and the
// aiming a script uses to follow a point.
#pragma once

#include "scenegraph/TransformGroup.h"

#include <string>

class Camera : public TransformGroup {
public:
    static constexpr float DEFAULT_EYE_SEPARATION = 0.1f;
    static constexpr float DEFAULT_FOCAL_DISTANCE = 3.0f;

    // What a camera takes when its own values cannot draw.
    static constexpr float DEFAULT_FOVY = 55.0f;
    static constexpr float DEFAULT_NEAR_CLIP = 0.25f;
    static constexpr float DEFAULT_FAR_CLIP = 10000.0f;
    // The far clip must lie at least this share beyond the near one (a
    // thinner slab holds no depth a 24-bit buffer tells apart), and at most
    // this many times as far (beyond it the depth of whatever lies far from
    // the near plane rounds to the cleared depth and is not drawn).
    static constexpr float MIN_FAR_OVER_NEAR = 1.001f;
    // A narrower view magnifies by more than 11,000: its corners reach
    // clip coordinates the rasteriser's clipping loses, and nothing shows.
    static constexpr float MIN_FOVY = 0.01f;
    static constexpr float MAX_FAR_OVER_NEAR = 1.0e6f;

    // fovy is the vertical field of view in degrees. Values that cannot
    // draw (see canDraw) are refused with a line naming the camera, and the
    // defaults above are used.
    Camera(const std::string& name, float fovy, float nearClip, float farClip);

    const char* getClassName() const override;

    // True when a camera of these values draws: MIN_FOVY <= fovy < 180 degrees,
    // 0 < nearClip, farClip / nearClip within [MIN_FAR_OVER_NEAR,
    // MAX_FAR_OVER_NEAR], all finite, and the projection built from them
    // finite. Otherwise false, with why.
    static bool canDraw(float fovy, float nearClip, float farClip, std::string* why = nullptr);

    // Each setter refuses a value that, with the other two, cannot draw: it
    // logs a line naming the camera and keeps the last good value; false
    // then.
    float getFovy() const { return fovy_; }
    bool setFovy(float fovy);
    float getNearClip() const { return nearClip_; }
    bool setNearClip(float nearClip);
    float getFarClip() const { return farClip_; }
    bool setFarClip(float farClip);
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
    // Logs the refused setting; false.
    bool refuse(const char* what, float value, float kept, const std::string& why) const;

    float fovy_;
    float nearClip_;
    float farClip_;
    float eyeSeparation_ = DEFAULT_EYE_SEPARATION;
    float focalDistance_ = DEFAULT_FOCAL_DISTANCE;
};
