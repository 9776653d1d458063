// Position drives of scene-file joints about any axis: the body joined to the
// world turns to the rotation by the drive's angle about its axis, taken in
// the joint's frame, and comes to rest there. Judged against the closed-form
// rotation as the angle between the body's orientation and the target's.
#include "support/PhysicsActorTestSupport.h"
#include "support/gen/MathGen.h"

#include "physics/PhysicsJointObject.h"

#include "platform/physx/NxD6Joint.h"

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace physicstest;

namespace {

constexpr double kPi = 3.14159265358979323846;

// A 3x3 rotation in double precision, rows first.
struct Rotation {
    double m[3][3];
};

Rotation axisAngle(const Vector3& axis, double degrees)
{
    const double length = std::sqrt(double(axis.x) * axis.x + double(axis.y) * axis.y + double(axis.z) * axis.z);
    const double x = axis.x / length, y = axis.y / length, z = axis.z / length;
    const double a = degrees * kPi / 180.0, c = std::cos(a), s = std::sin(a), k = 1.0 - c;
    return Rotation{{{c + x * x * k, x * y * k - z * s, x * z * k + y * s},
                     {y * x * k + z * s, c + y * y * k, y * z * k - x * s},
                     {z * x * k - y * s, z * y * k + x * s, c + z * z * k}}};
}

Rotation product(const Rotation& a, const Rotation& b)
{
    Rotation r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                r.m[i][j] += a.m[i][k] * b.m[k][j];
    return r;
}

Rotation rotationOf(const Matrix4& matrix)
{
    Rotation r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = matrix.at(i, j);
    return r;
}

// The angle (degrees) of the rotation that takes orientation a to b.
double degreesBetween(const Rotation& a, const NxMat33& b)
{
    double trace = 0.0;
    for (int j = 0; j < 3; ++j) {
        const NxVec3 column = b.getColumn(j);
        trace += a.m[0][j] * column.x + a.m[1][j] * column.y + a.m[2][j] * column.z;
    }
    return std::acos(std::min(1.0, std::max(-1.0, (trace - 1.0) * 0.5))) * 180.0 / kPi;
}

// A 1 m box of 1 kg joined to the world at its centre by a joint node whose
// frame is the node's orientation: translation locked, every rotation free
// and driven to a position by a stiff, well damped drive.
class DrivenBody {
public:
    explicit DrivenBody(const Matrix4& nodeFrame)
    {
        world_.context().parallelMode_ = false;
        node_ = new TransformGroup("driven");
        node_->setLocalMatrix(nodeFrame);
        joint_ = new PhysicsJointObject(node_);
        node_->setPhysicsObject(joint_);
        world_.root()->addChild(node_);
        body_ = world_.addBox("body", Vector3(0, 0, 0), Vector3(0.5f, 0.5f, 0.5f), PhysicsObject::FLAG_DYNAMIC, node_);
        for (int axis = 0; axis < 3; ++axis)
            joint_->translationLimited_[axis] = true;
        joint_->flags_ |= PhysicsJointObject::FLAG_X_AXIS_DRIVE | PhysicsJointObject::FLAG_Y_AXIS_DRIVE |
                          PhysicsJointObject::FLAG_Z_AXIS_DRIVE | PhysicsJointObject::FLAG_POSITION_DRIVE;
        joint_->driveSpring_ = 50.0f;
        joint_->driveDamping_ = 5.0f;
        world_.context().addNode(world_.root());
    }

    bool jointMade() const { return joint_->getJoint() != nullptr; }

    // Drives to the angle about the axis and runs five seconds.
    void driveTo(float degrees, const Vector3& axis)
    {
        world_.context().enqueueJointDrive(node_, degrees, axis);
        world_.stepFrames(300);
    }

    NxMat33 orientation() { return actorOf(body_)->getGlobalPose().M; }
    float spin() { return std::sqrt(actorOf(body_)->getAngularVelocity().magnitudeSquared()); }

private:
    PhysicsActorScene world_;
    TransformGroup* node_ = nullptr;
    PhysicsJointObject* joint_ = nullptr;
    Shape* body_ = nullptr;
};

Matrix4 identity()
{
    Matrix4 m;
    for (int i = 0; i < 16; ++i)
        m.m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    return m;
}

}  // namespace

// Single axes, combined axes, and a quarter turn and more about y (the axis
// the joint's decomposition keeps below 90 degrees when nothing steers it).
TEST(PhysicsJointDriveTest, APositionDriveAboutAnyAxisRestsAtItsTarget)
{
    struct Case {
        Vector3 axis;
        float degrees;
    };
    const Case cases[] = {
        {Vector3(1, 0, 0), 60.0f},   {Vector3(0, 0, 1), -40.0f},  {Vector3(1, 1, 0), 45.0f},
        {Vector3(1, 1, 1), 30.0f},   {Vector3(0, 1, 1), 80.0f},   {Vector3(1, 0, 1), 100.0f},
        {Vector3(0, 1, 0), 120.0f},  {Vector3(1, 2, 3), 170.0f},  {Vector3(1, -1, 1), -150.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "axis (" << c.axis.x << ", " << c.axis.y << ", " << c.axis.z << ") "
                                          << c.degrees << " degrees");
        DrivenBody driven(identity());
        ASSERT_TRUE(driven.jointMade());
        driven.driveTo(c.degrees, c.axis);
        EXPECT_LT(degreesBetween(axisAngle(c.axis, c.degrees), driven.orientation()), 2.0);
        EXPECT_LT(driven.spin(), 0.05f);
    }
}

// Two large turns in a row, in a joint frame itself a half turn about
// (1, 1, 1) (cases the generated test found): from a half turn the free
// angles pass the half turn on the way, and the drive must take them the
// short way round instead of spinning the body round for half a minute; a
// target whose decomposition would put its middle angle near 90 degrees
// must be measured in another, or the body wobbles about it for seconds.
TEST(PhysicsJointDriveTest, TwoLargeTurnsInARowRestAtTheSecond)
{
    struct Case {
        const char* name;
        Vector3 firstAxis;
        float firstDegrees;
        Vector3 secondAxis;
        float secondDegrees;
    };
    const Case cases[] = {
        {"from a half turn", Vector3(-0.618241f, -0.485342f, -0.618241f), -180.0f,
         Vector3(-0.725076f, -0.272453f, -0.632482f), -153.263f},
        {"to a target near the middle's quarter turn", Vector3(0.491006f, -0.591062f, -0.639968f), 118.829f,
         Vector3(0.45564f, -0.704965f, -0.543522f), -120.27f},
    };
    const Rotation halfTurn = axisAngle(Vector3(1, 1, 1), 180.0);
    Matrix4 frame = identity();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            frame.at(i, j) = float(halfTurn.m[i][j]);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DrivenBody driven(frame);
        ASSERT_TRUE(driven.jointMade());
        driven.driveTo(c.firstDegrees, c.firstAxis);
        EXPECT_LT(degreesBetween(product(halfTurn, axisAngle(c.firstAxis, c.firstDegrees)), driven.orientation()),
                  2.0);
        driven.driveTo(c.secondDegrees, c.secondAxis);
        EXPECT_LT(degreesBetween(product(halfTurn, axisAngle(c.secondAxis, c.secondDegrees)), driven.orientation()),
                  2.0);
        EXPECT_LT(driven.spin(), 0.05f);
    }
}

// Oracle: the closed-form rotation by the angle about the axis, composed
// with the joint node's frame; judged as the angle between the body's
// orientation and that rotation. A second target from the first's pose
// checks a drive that starts away from the joint's rest.
RC_GTEST_PROP(PhysicsJointDriveGenerated, APositionDriveRestsWithinTwoDegreesOfTheClosedFormRotation, ())
{
    const Matrix4 nodeFrame = *MathGen::rigidTransform(0.0f);
    const Vector3 firstAxis = *MathGen::unitVector();
    const float firstDegrees = *MathGen::floatIn(-180.0f, 180.0f);
    const Vector3 secondAxis = *MathGen::unitVector();
    const float secondDegrees = *MathGen::floatIn(-180.0f, 180.0f);

    // The drawn values, shown with a counterexample.
    RC_LOG() << "frame " << nodeFrame.at(0, 0) << " " << nodeFrame.at(0, 1) << " " << nodeFrame.at(0, 2) << " / "
             << nodeFrame.at(1, 0) << " " << nodeFrame.at(1, 1) << " " << nodeFrame.at(1, 2) << " / "
             << nodeFrame.at(2, 0) << " " << nodeFrame.at(2, 1) << " " << nodeFrame.at(2, 2) << "\n";
    RC_LOG() << "first (" << firstAxis.x << ", " << firstAxis.y << ", " << firstAxis.z << ") " << firstDegrees
             << ", second (" << secondAxis.x << ", " << secondAxis.y << ", " << secondAxis.z << ") " << secondDegrees
             << "\n";
    DrivenBody driven(nodeFrame);
    RC_ASSERT(driven.jointMade());
    const Rotation frame = rotationOf(nodeFrame);
    driven.driveTo(firstDegrees, firstAxis);
    const double firstOff = degreesBetween(product(frame, axisAngle(firstAxis, firstDegrees)), driven.orientation());
    RC_ASSERT(firstOff < 2.0);
    driven.driveTo(secondDegrees, secondAxis);
    const double secondOff =
        degreesBetween(product(frame, axisAngle(secondAxis, secondDegrees)), driven.orientation());
    RC_ASSERT(secondOff < 2.0);
    RC_ASSERT(driven.spin() < 0.05f);
}
