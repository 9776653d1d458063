// A joint's three locked linear axes as one constraint whose rows lie along
// the principal axes of the joint point's effective mass.
//
// Bullet's six-axis constraint locks a point with three rows along its
// frame's axes, solved one after the other. Where a body hangs far from its
// centre (a pendulum's bob on its arm), the point moves far more easily
// across the arm (turning the body) than along it, and rows along fixed
// axes each undo part of what the others did: ten iterations left a 3 m
// pendulum 4 to 30 % longer mid-swing, and the correction of that stretch
// read as force, breaking the joint below its force. Along the principal
// axes the three rows do not disturb each other, and one pass solves them.
#pragma once

#include <BulletDynamics/ConstraintSolver/btTypedConstraint.h>

ATTRIBUTE_ALIGNED16(class) BulletPointLock : public btTypedConstraint {
public:
    BT_DECLARE_ALIGNED_ALLOCATOR();

    // The point, in each body's centre-of-mass frame.
    BulletPointLock(btRigidBody& bodyA, btRigidBody& bodyB, const btVector3& pivotInA, const btVector3& pivotInB);

    void getInfo1(btConstraintInfo1* info) override;
    void getInfo2(btConstraintInfo2* info) override;
    void setParam(int, btScalar, int) override {}
    btScalar getParam(int, int) const override { return 0.0f; }

    // The share of the point's separation corrected in one step.
    static constexpr btScalar ERROR_REDUCTION = 0.8f;

private:
    btVector3 pivotInA_;
    btVector3 pivotInB_;
};
