// The point lock: see the header.
#include "platform/physx/BulletPointLock.h"

#include <BulletDynamics/Dynamics/btRigidBody.h>

namespace {

// The skew matrix of r (r x v = skew(r) v).
btMatrix3x3 skew(const btVector3& r)
{
    return btMatrix3x3(0.0f, -r.z(), r.y(), r.z(), 0.0f, -r.x(), -r.y(), r.x(), 0.0f);
}

// What an impulse at the point does to the point's velocity: the inverse
// mass plus the turning of the body about its centre.
btMatrix3x3 pointMobility(const btRigidBody& body, const btVector3& lever)
{
    const btMatrix3x3 r = skew(lever);
    // The transpose is the negated skew matrix, which makes the product symmetric, as the
    // diagonalisation in getInfo2 requires.
    btMatrix3x3 mobility = r * body.getInvInertiaTensorWorld() * r.transpose();
    const btScalar inverseMass = body.getInvMass();
    for (int i = 0; i < 3; ++i) {
        mobility[i][i] += inverseMass;
    }
    return mobility;
}

}

BulletPointLock::BulletPointLock(btRigidBody& bodyA, btRigidBody& bodyB, const btVector3& pivotInA,
                                 const btVector3& pivotInB)
    : btTypedConstraint(POINT2POINT_CONSTRAINT_TYPE, bodyA, bodyB), pivotInA_(pivotInA), pivotInB_(pivotInB)
{
}

void BulletPointLock::getInfo1(btConstraintInfo1* info)
{
    // One row for each principal axis; getInfo2 must fill exactly this many.
    info->m_numConstraintRows = 3;
    info->nub = 3;
}

void BulletPointLock::getInfo2(btConstraintInfo2* info)
{
    const btTransform& a = m_rbA.getCenterOfMassTransform();
    const btTransform& b = m_rbB.getCenterOfMassTransform();
    // Pivots are turned into world axes but stay relative to each centre of mass, as the angular
    // rows need.
    const btVector3 leverA = a.getBasis() * pivotInA_;
    const btVector3 leverB = b.getBasis() * pivotInB_;
    const btVector3 separation = (b.getOrigin() + leverB) - (a.getOrigin() + leverA);
    btMatrix3x3 mobility = pointMobility(m_rbA, leverA);
    const btMatrix3x3 mobilityB = pointMobility(m_rbB, leverB);
    for (int i = 0; i < 3; ++i) {
        // Mobilities add up because an impulse moves both bodies' points, in opposite directions.
        mobility[i] += mobilityB[i];
    }
    btMatrix3x3 axes;
    // The columns of axes become the principal directions, at right angles to each other.
    mobility.diagonalize(axes, btScalar(1.0e-6f), 16);
    // Turns a distance into a correcting speed: at 50 steps a second the gain is 40, so a gap of
    // 0.01 m asks for 0.4 m/s.
    const btScalar gain = info->fps * ERROR_REDUCTION;
    for (int row = 0; row < 3; ++row) {
        const btVector3 n = axes.getColumn(row);
        const int at = row * info->rowskip;
        const btVector3 angularA = leverA.cross(n);
        const btVector3 angularB = leverB.cross(n);
        for (int k = 0; k < 3; ++k) {
            // The opposite signs make each row measure A's point velocity relative to B's along n;
            // a positive error pulls A's point towards B's.
            info->m_J1linearAxis[at + k] = n[k];
            info->m_J1angularAxis[at + k] = angularA[k];
            info->m_J2linearAxis[at + k] = -n[k];
            info->m_J2angularAxis[at + k] = -angularB[k];
        }
        info->m_constraintError[at] = gain * separation.dot(n);
        info->cfm[at] = 0.0f;
        // Unbounded both ways: the lock pushes as well as pulls.
        info->m_lowerLimit[at] = -SIMD_INFINITY;
        info->m_upperLimit[at] = SIMD_INFINITY;
    }
}
