// Bullet's sequential-impulse solver, with each contact point's friction
// kept within Coulomb's bound of the point's own normal impulse.
#pragma once

#include <BulletDynamics/ConstraintSolver/btSequentialImpulseConstraintSolver.h>

class BulletContactSolver : public btSequentialImpulseConstraintSolver {
protected:
    btScalar solveSingleIteration(int iteration, btCollisionObject** bodies, int numBodies,
                                  btPersistentManifold** manifolds, int numManifolds, btTypedConstraint** constraints,
                                  int numConstraints, const btContactSolverInfo& info,
                                  btIDebugDraw* debugDrawer) override;

private:
    void releaseUnloadedFriction();
};
