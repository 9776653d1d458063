// The solver's friction bound: see the header.
#include "platform/physx/BulletContactSolver.h"

#include "platform/physx/BulletMaterial.h"

#include <BulletCollision/NarrowPhaseCollision/btManifoldPoint.h>
#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <algorithm>

namespace {

// A point this deep in the ground (metres) is still being pushed out after
// an impact, and keeps its friction though the normal impulse shows none.
const btScalar kPressedIn = 0.001f;

}

btScalar BulletContactSolver::solveGroupCacheFriendlySetup(btCollisionObject** bodies, int numBodies,
                                                           btPersistentManifold** manifolds, int numManifolds,
                                                           btTypedConstraint** constraints, int numConstraints,
                                                           const btContactSolverInfo& info, btIDebugDraw* debugDrawer)
{
    for (int i = 0; i < numManifolds; ++i) {
        chooseFriction(*manifolds[i]);
    }
    return btSequentialImpulseConstraintSolver::solveGroupCacheFriendlySetup(
        bodies, numBodies, manifolds, numManifolds, constraints, numConstraints, info, debugDrawer);
}

// The velocities a step begins with are those the last step ended with
// (Bullet adds gravity and forces inside the solve), so a body held still
// by friction shows no slip at its points, and one sliding shows its
// speed. A point whose ends close faster than they slip is an impact (a
// box landing on a ramp after a step's fall brings its fall's slip to it),
// which static friction may still stop: it takes the static bound, and the
// dynamic one from the next step on if the slip outlasts it. Each point
// made by the contact callback names its material pair; others keep the
// friction they were made with.
void BulletContactSolver::chooseFriction(btPersistentManifold& manifold)
{
    const btRigidBody* a = btRigidBody::upcast(manifold.getBody0());
    const btRigidBody* b = btRigidBody::upcast(manifold.getBody1());
    for (int k = 0; k < manifold.getNumContacts(); ++k) {
        btManifoldPoint& point = manifold.getContactPoint(k);
        const BulletMaterialPair* pair = static_cast<const BulletMaterialPair*>(point.m_userPersistentData);
        if (pair == nullptr) {
            continue;
        }
        btVector3 relative(0.0f, 0.0f, 0.0f);
        if (a != nullptr) {
            relative += a->getVelocityInLocalPoint(point.getPositionWorldOnA() - a->getCenterOfMassPosition());
        }
        if (b != nullptr) {
            relative -= b->getVelocityInLocalPoint(point.getPositionWorldOnB() - b->getCenterOfMassPosition());
        }
        const btVector3& normal = point.m_normalWorldOnB;
        const btVector3 slip = relative - normal * normal.dot(relative);
        const btScalar closing = std::max(btScalar(0.0f), -normal.dot(relative));
        const btScalar slip2 = slip.length2();
        const bool slides = slip2 > SLIP_SPEED * SLIP_SPEED && slip2 > closing * closing;
        point.m_combinedFriction = slides ? pair->dynamicFriction : pair->staticFriction;
    }
}

btScalar BulletContactSolver::solveSingleIteration(int iteration, btCollisionObject** bodies, int numBodies,
                                                   btPersistentManifold** manifolds, int numManifolds,
                                                   btTypedConstraint** constraints, int numConstraints,
                                                   const btContactSolverInfo& info, btIDebugDraw* debugDrawer)
{
    const btScalar residual = btSequentialImpulseConstraintSolver::solveSingleIteration(
        iteration, bodies, numBodies, manifolds, numManifolds, constraints, numConstraints, info, debugDrawer);
    releaseUnloadedFriction();
    return residual;
}

// Bullet solves a point's friction only while the point's normal impulse
// is above zero, and otherwise leaves the friction impulse as it was: warm
// started from the last step, or solved in an earlier iteration when the
// point still bore weight. A body sliding on its front edge (friction's
// tipping moment lifting its back) then keeps friction at the corners it
// lifted, a quarter more than Coulomb allows in all: a 1 m crate on face
// contacts slid down a mesh incline as if on friction 1 where it was 0.8,
// and two barrels in one body, each riding on a front point beside its
// middle, turned about the normal and fell behind. Friction at a point
// bearing nothing is taken back out, unless the point is pressed into the
// ground (a stack of boxes landing keeps it, and its ground force then
// settles as before).
void BulletContactSolver::releaseUnloadedFriction()
{
    // Walked by contact (most bear weight, and are passed over at one read);
    // a contact's friction rows follow each other from its first, each
    // naming the contact as its own.
    const int contacts = m_tmpSolverContactConstraintPool.size();
    const int frictions = m_tmpSolverContactFrictionConstraintPool.size();
    for (int k = 0; k < contacts; ++k) {
        const btSolverConstraint& contact = m_tmpSolverContactConstraintPool[k];
        if (contact.m_appliedImpulse > btScalar(0)) {
            continue;
        }
        const btManifoldPoint* point = static_cast<const btManifoldPoint*>(contact.m_originalContactPoint);
        if (point == nullptr || point->getDistance() < -kPressedIn) {
            continue;
        }
        for (int i = contact.m_frictionIndex;
             i >= 0 && i < frictions && m_tmpSolverContactFrictionConstraintPool[i].m_frictionIndex == k; ++i) {
            btSolverConstraint& friction = m_tmpSolverContactFrictionConstraintPool[i];
            if (friction.m_appliedImpulse == btScalar(0)) {
                continue;
            }
            friction.m_lowerLimit = 0.0f;
            friction.m_upperLimit = 0.0f;
            resolveSingleConstraintRowGeneric(m_tmpSolverBodyPool[friction.m_solverBodyIdA],
                                              m_tmpSolverBodyPool[friction.m_solverBodyIdB], friction);
        }
    }
}
