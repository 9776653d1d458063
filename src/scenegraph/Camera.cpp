// Camera nodes: projection and stereo settings, cloning and aiming.
#include "scenegraph/Camera.h"

Camera::Camera(const std::string& name, float fovy, float nearClip, float farClip)
    : TransformGroup(name), fovy_(fovy), nearClip_(nearClip), farClip_(farClip)
{
    addKindBits(EntityKind::CAMERA);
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

void Camera::aimCamera(const Vector3& target, float a, float b, float c)
{
    const Matrix4& world = getWorldMatrix();
    Vector3 position(world[12], world[13], world[14]);
    Vector3 offset = position - target;
    float m = offset.lengthSquared();
    if (m > 0.001f) {
        offset *= b * (c * m + 0.00065f / m) / m;
        position -= offset;
    }
    placeAlongViewAxis(position, a);
}
