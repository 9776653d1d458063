// Camera nodes: projection and stereo settings, cloning and aiming.
#include "scenegraph/Camera.h"

#include "base/log/Log.h"
#include "base/math/MathUtil.h"
#include "base/math/Matrix4.h"

#include <cmath>

// Checks a camera's projection settings before they are stored. The constructor and the setters
// all go through canDraw: the constructor replaces a failing set with the defaults, while a setter
// keeps its old value, logs and returns false. Fov, near clip and far clip are judged together, so
// a setter's result depends on the other two stored values.
Camera::Camera(const std::string& name, float fovy, float nearClip, float farClip)
    : TransformGroup(name), fovy_(fovy), nearClip_(nearClip), farClip_(farClip)
{
    addKindBits(EntityKind::CAMERA);
    std::string why;
    if (!canDraw(fovy, nearClip, farClip, &why)) {
        Log::getInstance() << "Error: camera '" << name << "': fov " << fovy << ", nearClip " << nearClip
                           << ", farClip " << farClip << " cannot draw (" << why << "); " << DEFAULT_FOVY << ", "
                           << DEFAULT_NEAR_CLIP << ", " << DEFAULT_FAR_CLIP << " are used\n";
        // All three are replaced even if only one was bad, because a default mixed with the
        // remaining values might fail too.
        fovy_ = DEFAULT_FOVY;
        nearClip_ = DEFAULT_NEAR_CLIP;
        farClip_ = DEFAULT_FAR_CLIP;
    }
}

bool Camera::canDraw(float fovy, float nearClip, float farClip, std::string* why)
{
    // The first failing test decides the reason. The clip ratios are computed in double, since a
    // near clip of 1e33 times a million would overflow a float.
    const char* reason = nullptr;
    if (!std::isfinite(fovy) || !std::isfinite(nearClip) || !std::isfinite(farClip))
        reason = "a value is not a finite number";
    else if (!(fovy >= MIN_FOVY && fovy < 180.0f))
        reason = "the fov must lie between 0.01 and 180 degrees";
    else if (!(nearClip > 0.0f))
        reason = "the near clip must be above 0";
    else if (!(double(farClip) >= double(nearClip) * MIN_FAR_OVER_NEAR))
        reason = "the far clip must lie beyond the near clip";
    else if (!(double(farClip) <= double(nearClip) * MAX_FAR_OVER_NEAR))
        reason = "the far clip lies more than a million times as far as the near clip";
    if (reason == nullptr) {
        // The renderer's own projection: a tiny fov or a vast depth range
        // can still overflow it.
        Matrix4 projection;
        // The aspect ratio is fixed at 1, as the camera's three settings do not include one.
        MathUtil::buildPerspective(projection, fovy, 1.0f, nearClip, farClip);
        for (int i = 0; i < 16 && reason == nullptr; ++i) {
            if (!std::isfinite(projection.m[i]))
                reason = "its projection is not finite";
        }
        // These entries carry the vertical scale and the depth offset; a value that underflows to
        // 0 is finite, so the loop above lets it through.
        if (reason == nullptr && (projection.m[5] == 0.0f || projection.m[14] == 0.0f))
            reason = "its projection is flat";
    }
    if (reason != nullptr && why != nullptr)
        *why = reason;
    return reason == nullptr;
}

// Always returns false, so a setter can log and fail in one return statement before it has changed
// anything.
bool Camera::refuse(const char* what, float value, float kept, const std::string& why) const
{
    Log::getInstance() << "Error: camera '" << getName() << "': " << what << " " << value << " cannot draw (" << why
                       << "); it stays " << kept << "\n";
    return false;
}

bool Camera::setFovy(float fovy)
{
    std::string why;
    if (!canDraw(fovy, nearClip_, farClip_, &why))
        return refuse("fov", fovy, fovy_, why);
    fovy_ = fovy;
    return true;
}

// Judged against the current far clip: going from 0.1 and 100 to 200 and 1000 works only if the
// far clip is set first.
bool Camera::setNearClip(float nearClip)
{
    std::string why;
    if (!canDraw(fovy_, nearClip, farClip_, &why))
        return refuse("nearClip", nearClip, nearClip_, why);
    nearClip_ = nearClip;
    return true;
}

bool Camera::setFarClip(float farClip)
{
    std::string why;
    if (!canDraw(fovy_, nearClip_, farClip, &why))
        return refuse("farClip", farClip, farClip_, why);
    farClip_ = farClip;
    return true;
}

const char* Camera::getClassName() const
{
    return "Camera";
}

TransformGroup* Camera::clone()
{
    Camera* copy = new Camera(getName(), fovy_, nearClip_, farClip_);
    copyTransformTo(copy);
    return copy;
}

// Shifts the camera's world position along its line to the target, then places it using a. With b
// 1, c 0.5 and a distance of 2, m is 4 and the factor about 0.5, so the position moves about 1
// unit closer.
void Camera::aimCamera(const Vector3& target, float a, float b, float c)
{
    const Matrix4& world = getWorldMatrix();
    Vector3 position(world[12], world[13], world[14]);
    Vector3 offset = position - target;
    float m = offset.lengthSquared();
    // Guards the divisions by m. Within about 0.03 units of the target the position is left as it
    // is.
    if (m > 0.001f) {
        offset *= b * (c * m + 0.00065f / m) / m;
        position -= offset;
    }
    placeAlongViewAxis(position, a);
}
