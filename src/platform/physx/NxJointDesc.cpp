// The joint description helpers that place both local frames from one
// world anchor or axis.
#include "platform/physx/NxJoint.h"

#include "platform/physx/NxActor.h"

void NxJointDesc::setGlobalAnchor(const NxVec3& worldAnchor)
{
    for (int i = 0; i < 2; ++i) {
        if (actor[i] == nullptr) {
            localAnchor[i] = worldAnchor;
        } else {
            actor[i]->getGlobalPose().multiplyByInverseRT(worldAnchor, localAnchor[i]);
        }
    }
}

void NxJointDesc::setGlobalAxis(const NxVec3& worldAxis)
{
    NxVec3 axis = worldAxis;
    if (axis.normalize() == 0.0f) {
        return;
    }
    // A normal perpendicular to the axis: whichever world axis is least
    // parallel to it, made orthogonal.
    NxVec3 helper = (axis.x * axis.x < 0.5f) ? NxVec3(1.0f, 0.0f, 0.0f) : NxVec3(0.0f, 1.0f, 0.0f);
    NxVec3 normal = helper - axis * axis.dot(helper);
    normal.normalize();
    for (int i = 0; i < 2; ++i) {
        if (actor[i] == nullptr) {
            localAxis[i] = axis;
            localNormal[i] = normal;
        } else {
            NxMat33 rotation = actor[i]->getGlobalPose().M;
            rotation.multiplyByTranspose(axis, localAxis[i]);
            rotation.multiplyByTranspose(normal, localNormal[i]);
        }
    }
}
