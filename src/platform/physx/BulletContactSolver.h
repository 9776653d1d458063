// Bullet's sequential-impulse solver, with each contact point's friction
// kept within Coulomb's bound of the point's own normal impulse, and that
// bound taken from the static friction of the point's materials while the
// point does not slip and from their dynamic friction while it does; a
// point held still on a slope has friction in two directions across its
// normal, a sliding one along its slip alone.
#pragma once

#include <BulletDynamics/ConstraintSolver/btSequentialImpulseConstraintSolver.h>

class btManifoldPoint;

class BulletContactSolver : public btSequentialImpulseConstraintSolver {
public:
    // A point whose two ends move apart along the ground faster than this
    // (m/s) when a step begins slides, and takes dynamic friction.
    static constexpr btScalar SLIP_SPEED = 0.01f;
    // A point held last step slides only once it slips faster than this
    // (m/s): what is left of a landing's slip, while the ground pushes the
    // body back out, is held by static friction.
    static constexpr btScalar BREAKAWAY_SPEED = 0.05f;

protected:
    btScalar solveGroupCacheFriendlySetup(btCollisionObject** bodies, int numBodies, btPersistentManifold** manifolds,
                                          int numManifolds, btTypedConstraint** constraints, int numConstraints,
                                          const btContactSolverInfo& info, btIDebugDraw* debugDrawer) override;
    btScalar solveGroupCacheFriendlyIterations(btCollisionObject** bodies, int numBodies,
                                               btPersistentManifold** manifolds, int numManifolds,
                                               btTypedConstraint** constraints, int numConstraints,
                                               const btContactSolverInfo& info, btIDebugDraw* debugDrawer) override;
    void convertContacts(btPersistentManifold** manifolds, int numManifolds, const btContactSolverInfo& info) override;
    btScalar solveGroupCacheFriendlyFinish(btCollisionObject** bodies, int numBodies,
                                           const btContactSolverInfo& info) override;
    btScalar solveSingleIteration(int iteration, btCollisionObject** bodies, int numBodies,
                                  btPersistentManifold** manifolds, int numManifolds, btTypedConstraint** constraints,
                                  int numConstraints, const btContactSolverInfo& info,
                                  btIDebugDraw* debugDrawer) override;

private:
    // Marks a point whose friction this step acts along its first
    // direction only (a bit Bullet's own flags leave free).
    static constexpr int kAlongOneFlag = 1 << 12;

    static int stackIterations(btPersistentManifold** manifolds, int numManifolds);
    static void chooseFriction(btPersistentManifold& manifold);
    static bool chooseFrictionDirections(btManifoldPoint& point, const btVector3& slip, bool slides,
                                         const btVector3& gravity);
    void holdAlongOneDirection();
    void releaseUnloadedFriction();

    // The iterations the island being solved needs for its stacks.
    int islandIterations_ = 0;
    void setFrictionImpulse(btSolverConstraint& friction, btScalar impulse);
};
