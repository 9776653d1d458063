// The solver's friction bound: see the header.
#include "platform/physx/BulletContactSolver.h"

#include "platform/physx/BulletMaterial.h"

#include <BulletCollision/NarrowPhaseCollision/btManifoldPoint.h>
#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <algorithm>
#include <cmath>

namespace {

// A point this deep in the ground (metres) is still being pushed out after
// an impact, and keeps its friction though the normal impulse shows none.
const btScalar kPressedIn = 0.001f;
// The most iterations an island's stacks are given (as many as an actor
// may ask for).
const int kMostIterations = 255;
// Ground whose fall line takes less than this share of gravity (a slope
// of a tenth of a degree) is level.
const btScalar kLevel = 0.002f;
// A held point whose friction came within this share of its static bound
// had no room left.
const btScalar kBoundShare = 0.95f;
// The steps a new point is landing for (the ground pushing the body back
// out may leave it unloaded or at its bound meanwhile).
const int kLandingSteps = 10;

}

btScalar BulletContactSolver::solveGroupCacheFriendlySetup(btCollisionObject** bodies, int numBodies,
                                                           btPersistentManifold** manifolds, int numManifolds,
                                                           btTypedConstraint** constraints, int numConstraints,
                                                           const btContactSolverInfo& info, btIDebugDraw* debugDrawer)
{
    for (int i = 0; i < numManifolds; ++i) {
        chooseFriction(*manifolds[i]);
    }
    islandIterations_ = stackIterations(manifolds, numManifolds);
    const btScalar result = btSequentialImpulseConstraintSolver::solveGroupCacheFriendlySetup(
        bodies, numBodies, manifolds, numManifolds, constraints, numConstraints, info, debugDrawer);
    holdAlongOneDirection();
    return result;
}

// A manifold with a point that needs two friction directions gets rows for
// two at each of its points, the others one (Bullet lays out the same
// number for every point of a solve). A second row at every point cost a
// 1,000-box pile 31 % more instructions a step than plain Bullet; at the
// manifolds held on sloped ground, 20 %; with none, 7 % (but then bodies
// held on slopes slid away: a 3.6 m cube of static friction 0.35, dynamic
// 0.035, went 30 m down 12.5 degrees).
void BulletContactSolver::convertContacts(btPersistentManifold** manifolds, int numManifolds,
                                          const btContactSolverInfo& info)
{
    btContactSolverInfo two = info;
    two.m_solverMode |= SOLVER_USE_2_FRICTION_DIRECTIONS;
    for (int i = 0; i < numManifolds; ++i) {
        btPersistentManifold& manifold = *manifolds[i];
        bool both = false;
        for (int k = 0; k < manifold.getNumContacts() && !both; ++k) {
            both = (manifold.getContactPoint(k).m_contactPointFlags & kAlongOneFlag) == 0;
        }
        convertContact(&manifold, both ? two : info);
    }
}

// Bullet keeps a point's second friction impulse, for the next step's warm
// start, only where every point has a second row: kept here for the points
// that have one.
btScalar BulletContactSolver::solveGroupCacheFriendlyFinish(btCollisionObject** bodies, int numBodies,
                                                            const btContactSolverInfo& info)
{
    if ((info.m_solverMode & SOLVER_USE_WARMSTARTING) != 0) {
        const int contacts = m_tmpSolverContactConstraintPool.size();
        const int frictions = m_tmpSolverContactFrictionConstraintPool.size();
        for (int k = 0; k < contacts; ++k) {
            const btSolverConstraint& contact = m_tmpSolverContactConstraintPool[k];
            auto* point = static_cast<btManifoldPoint*>(contact.m_originalContactPoint);
            const int second = contact.m_frictionIndex + 1;
            if (point == nullptr || contact.m_frictionIndex < 0 || second >= frictions
                || m_tmpSolverContactFrictionConstraintPool[second].m_frictionIndex != k) {
                continue;
            }
            point->m_appliedImpulseLateral2 = m_tmpSolverContactFrictionConstraintPool[second].m_appliedImpulse;
        }
    }
    return btSequentialImpulseConstraintSolver::solveGroupCacheFriendlyFinish(bodies, numBodies, info);
}

// Points that need only their first friction direction have the second
// left without friction: a sliding point's friction acts along its slip
// alone, as Coulomb's law has it (the second, bounded by mu N on its own,
// took up to 1.4 mu N with the first where the body swayed, and a box slid
// down a 30-degree slope at three quarters of the rate), and a point on
// level ground bears no load across.
void BulletContactSolver::holdAlongOneDirection()
{
    const int contacts = m_tmpSolverContactConstraintPool.size();
    const int frictions = m_tmpSolverContactFrictionConstraintPool.size();
    for (int k = 0; k < contacts; ++k) {
        const btSolverConstraint& contact = m_tmpSolverContactConstraintPool[k];
        const btManifoldPoint* point = static_cast<const btManifoldPoint*>(contact.m_originalContactPoint);
        const int second = contact.m_frictionIndex + 1;
        if (point == nullptr || (point->m_contactPointFlags & kAlongOneFlag) == 0 || second <= 0 || second >= frictions
            || m_tmpSolverContactFrictionConstraintPool[second].m_frictionIndex != k) {
            continue;
        }
        m_tmpSolverContactFrictionConstraintPool[second].m_friction = 0.0f;
    }
}

// The velocities a step begins with are those the last step ended with
// (Bullet adds gravity and forces inside the solve), so a body held still
// by friction shows no slip at its points, and one sliding shows its
// speed. A point whose ends close faster than they slip is an impact (a
// box landing on a ramp after a step's fall brings its fall's slip to it),
// which static friction may still stop: it takes the static bound, and the
// dynamic one from the next step on if the slip outlasts it. A point held
// in the last step whose friction did not reach the static bound keeps it
// up to BREAKAWAY_SPEED: an 18 cm plank landing flat on a 20-degree slope
// of static friction 0.5, dynamic 0.3, came back off the ground for some
// steps as it was pushed out, slipped 2 cm/s and slid away on its dynamic
// friction. (One that reached the bound slides: else a sliding box kept a
// corner held, turned about it and slid at 0.7 of its rate.) Each point
// made by the contact callback names its material pair; others keep the
// friction they were made with.
void BulletContactSolver::chooseFriction(btPersistentManifold& manifold)
{
    const btRigidBody* a = btRigidBody::upcast(manifold.getBody0());
    const btRigidBody* b = btRigidBody::upcast(manifold.getBody1());
    const btVector3 gravity = a != nullptr && !a->isStaticOrKinematicObject() ? a->getGravity()
                            : b != nullptr ? b->getGravity()
                                           : btVector3(0.0f, 0.0f, 0.0f);
    for (int k = 0; k < manifold.getNumContacts(); ++k) {
        btManifoldPoint& point = manifold.getContactPoint(k);
        const auto* name = static_cast<const BulletMaterialPair::Name*>(point.m_userPersistentData);
        if (name == nullptr) {
            continue;
        }
        const BulletMaterialPair* pair = name->pair;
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
        // A held point whose friction reached its static bound while it
        // bore load has broken loose, unless it is still landing; one
        // whose friction had room slips only by what is left of a landing.
        const btScalar lateral2 = point.m_appliedImpulseLateral1 * point.m_appliedImpulseLateral1
                                + point.m_appliedImpulseLateral2 * point.m_appliedImpulseLateral2;
        const btScalar bound = kBoundShare * pair->staticFriction * point.m_appliedImpulse;
        const bool room =
            point.getLifeTime() < kLandingSteps || point.m_appliedImpulse <= 0.0f || lateral2 < bound * bound;
        const btScalar least = name->held && room ? BREAKAWAY_SPEED : SLIP_SPEED;
        const bool slides = slip2 > least * least && slip2 > closing * closing;
        point.m_combinedFriction = slides ? pair->dynamicFriction : pair->staticFriction;
        point.m_userPersistentData = const_cast<BulletMaterialPair::Name*>(slides ? &pair->moving : &pair->heldStill);
        if (chooseFrictionDirections(point, slip, slides, gravity)) {
            point.m_contactPointFlags &= ~kAlongOneFlag;
        } else {
            // No warm start across (see holdAlongOneDirection).
            point.m_appliedImpulseLateral2 = 0.0f;
            point.m_contactPointFlags |= kAlongOneFlag;
        }
    }
}

// A point's friction directions across its normal; true when it needs
// both. A point held still on sloped ground has two (with Bullet's one,
// along the slip, a slender rod on a slope turned to and fro about the
// normal, its end points' directions swung across the rod and it crept
// down), the first along its slip where there is any, so that the row
// solved first stops it, else along the fall line. Any other point has one,
// along its slip, as Bullet chooses it: a sliding point's friction opposes
// its slip alone, and on level ground nothing loads a point across (with
// two there, a stack of boxes on a plane rocked, its ground force wavered
// by 4 %, and a lying barrel rocked on its face).
bool BulletContactSolver::chooseFrictionDirections(btManifoldPoint& point, const btVector3& slip, bool slides,
                                                   const btVector3& gravity)
{
    const btVector3& normal = point.m_normalWorldOnB;
    const btVector3 fall = gravity - normal * normal.dot(gravity);
    if (slides || fall.length2() <= kLevel * kLevel * gravity.length2()) {
        point.m_contactPointFlags &= ~BT_CONTACT_FLAG_LATERAL_FRICTION_INITIALIZED;
        return false;
    }
    // Bullet's own least slip to take a direction from (squared, m2/s2).
    point.m_lateralFrictionDir1 = slip.length2() > SIMD_EPSILON ? slip.normalized() : fall.normalized();
    point.m_lateralFrictionDir2 = point.m_lateralFrictionDir1.cross(normal).normalized();
    point.m_contactMotion1 = 0.0f;
    point.m_contactMotion2 = 0.0f;
    point.m_frictionCFM = 0.0f;
    point.m_contactPointFlags |= BT_CONTACT_FLAG_LATERAL_FRICTION_INITIALIZED;
    return true;
}

btScalar BulletContactSolver::solveGroupCacheFriendlyIterations(btCollisionObject** bodies, int numBodies,
                                                                btPersistentManifold** manifolds, int numManifolds,
                                                                btTypedConstraint** constraints, int numConstraints,
                                                                const btContactSolverInfo& info,
                                                                btIDebugDraw* debugDrawer)
{
    if (islandIterations_ <= info.m_numIterations) {
        return btSequentialImpulseConstraintSolver::solveGroupCacheFriendlyIterations(
            bodies, numBodies, manifolds, numManifolds, constraints, numConstraints, info, debugDrawer);
    }
    btContactSolverInfo more = info;
    more.m_numIterations = islandIterations_;
    return btSequentialImpulseConstraintSolver::solveGroupCacheFriendlyIterations(
        bodies, numBodies, manifolds, numManifolds, constraints, numConstraints, more, debugDrawer);
}

// The iterations an island with a heavy body resting on a light one needs.
// The solver passes over the contacts one by one: the light body between
// the heavy one and the ground is pushed up by one and down by the other,
// and the two settle only after about as many passes as the one is heavier
// than the other. With the scene's ten a 100 kg cube went down through a
// 1 kg cube to the floor; with twice as many iterations as the ratio, and
// the ten besides, it sits within 0.5 mm of its height and does not push
// the light one aside (with once the ratio, 1.3 mm and 2.7 cm aside on a
// static box). Found from the island's touching pairs of moving bodies
// whose upper one is the heavier; at most 255, which holds 1,000 to 1
// within 8 mm on a plane but not on every ground (see solverIterationCount
// on the scene-file page). Other islands keep the scene's count.
int BulletContactSolver::stackIterations(btPersistentManifold** manifolds, int numManifolds)
{
    btScalar heaviest = 0.0f;
    for (int i = 0; i < numManifolds; ++i) {
        const btPersistentManifold& manifold = *manifolds[i];
        const btRigidBody* a = btRigidBody::upcast(manifold.getBody0());
        const btRigidBody* b = btRigidBody::upcast(manifold.getBody1());
        if (manifold.getNumContacts() == 0 || a == nullptr || b == nullptr || a->getInvMass() <= 0.0f
            || b->getInvMass() <= 0.0f) {
            continue;
        }
        const btVector3 up = -a->getGravity();
        // The normal points from b to a: a is on top where it points up.
        const btScalar facing = manifold.getContactPoint(0).m_normalWorldOnB.dot(up);
        if (!(std::fabs(facing) > 0.5f * up.length())) {
            continue;
        }
        heaviest = std::max(heaviest, facing > 0.0f ? b->getInvMass() / a->getInvMass()
                                                    : a->getInvMass() / b->getInvMass());
    }
    return heaviest > 1.0f ? int(std::min(btScalar(kMostIterations), 10.0f + 2.0f * std::ceil(heaviest))) : 0;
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
            setFrictionImpulse(friction, 0.0f);
        }
    }
}

// Brings a friction row's impulse to the value given, applying the
// difference to its bodies (a row solved with both limits at the value
// ends there; the next iteration sets its limits again).
void BulletContactSolver::setFrictionImpulse(btSolverConstraint& friction, btScalar impulse)
{
    friction.m_lowerLimit = impulse;
    friction.m_upperLimit = impulse;
    resolveSingleConstraintRowGeneric(m_tmpSolverBodyPool[friction.m_solverBodyIdA],
                                      m_tmpSolverBodyPool[friction.m_solverBodyIdB], friction);
}
