// The four-point choice: see the header. Points are compared in the
// candidates' frame; only the manifold's matching is done in the body's.
#include "platform/physx/BulletContactReducer.h"

#include "platform/physx/BulletCollisionDispatcher.h"

#include <BulletCollision/CollisionDispatch/btCollisionObject.h>
#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/CollisionShapes/btCollisionShape.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace {

// Points depths or spans this close count as tied (metres; a share).
const btScalar kDepthTie = 0.001f;
const btScalar kSpanTie = 1.0e-3f;
// Points continuing one manifold point this close in depth (metres) count
// as tied, and the one nearest its place on the body wins.
const btScalar kPlaceTie = 1.0e-4f;

}

BulletContactReducer::BulletContactReducer(const btPersistentManifold& manifold, const btTransform& frameToWorld,
                                           btScalar reach)
    : manifold_(manifold), frameToWorld_(frameToWorld), reach_(reach)
{
}

std::vector<BulletContactCandidate>& BulletContactReducer::threadList()
{
    thread_local std::vector<BulletContactCandidate> list;
    list.clear();
    return list;
}

// Picks at most four of the points found, the ones a body can rest on
// step after step: first those continuing a point of the manifold (so
// what the solver built up in them carries on), then the deepest, then
// those spanning the largest area with them. A point deeper than every
// continued one by more than a few millimetres still gets a place (a
// body tipping onto a new corner), in place of the continued point that
// spans the least. Points tied in depth or span (a barrel's ring, a
// rounded box's face) are told apart by where they lie on the body, so
// the same ones win every step.
void BulletContactReducer::choose(std::vector<BulletContactCandidate>& candidates)
{
    candidates_ = &candidates;
    frameToBody_ = manifold_.getBody0()->getWorldTransform().inverseTimes(frameToWorld_);
    std::vector<BulletContactCandidate>& list = candidates;
    chosenCount_ = 0;
    kept_ = 0;
    const btVector3 along = btVector3(0.31f, 0.52f, 0.79f).normalized();
    for (BulletContactCandidate& c : list) {
        c.continues = continuedIndex(c.point);
        c.order = (frameToBody_ * c.point).dot(along);
    }
    // The candidate continuing each manifold point: the deepest, but of
    // those as deep (a hull's corner cut into several by its margin, a
    // barrel's ring) the one nearest the point's place on the body, so the
    // point keeps its place and its lever arm from step to step.
    for (int m = 0; m < manifold_.getNumContacts() && m < MAX_CONTACTS; ++m) {
        const btVector3& onBody = manifold_.getContactPoint(m).m_localPointA;
        int best = -1;
        btScalar bestOff = 0.0f;
        for (int i = 0; i < int(list.size()); ++i) {
            const BulletContactCandidate& c = list[size_t(i)];
            if (c.continues != m) {
                continue;
            }
            const btScalar off = ((frameToBody_ * c.point) - onBody).length2();
            if (best < 0 || c.depth > list[size_t(best)].depth + kPlaceTie
                || (c.depth > list[size_t(best)].depth - kPlaceTie && off < bestOff)) {
                best = i;
                bestOff = off;
            }
        }
        if (best >= 0) {
            chosen_[chosenCount_++] = best;
        }
    }
    fill(list);
    kept_ = 0;
    for (int k = 0; k < chosenCount_; ++k) {
        const int m = list[size_t(chosen_[k])].continues;
        if (m >= 0) {
            kept_ |= 1u << m;
        }
    }
    // In the order they were found (a ground's own order), which does not
    // change from step to step as the order of choosing can.
    std::sort(chosen_, chosen_ + chosenCount_);
}

// Adds to the points chosen the deepest and then those spanning the most
// (see choose).
void BulletContactReducer::fill(std::vector<BulletContactCandidate>& list)
{
    int deepest = -1;
    for (int i = 0; i < int(list.size()); ++i) {
        const BulletContactCandidate& c = list[size_t(i)];
        if (deepest < 0 || c.depth > list[size_t(deepest)].depth + kDepthTie
            || (c.depth > list[size_t(deepest)].depth - kDepthTie
                && c.order > list[size_t(deepest)].order)) {
            deepest = i;
        }
    }
    if (deepest < 0) {
        return;
    }
    // The directions the four are spread along: down the slope and across
    // it, from the body's gravity (a small barrel keeps its whole width
    // against tipping), or on level ground the diagonals of the solver's
    // friction directions at the deepest point.
    btVector3 u, v;
    const btVector3& normal = list[size_t(deepest)].normal;
    btPlaneSpace1(normal, u, v);
    bool alongSlope = false;
    if (const btRigidBody* body = btRigidBody::upcast(manifold_.getBody0())) {
        const btVector3 g = frameToWorld_.getBasis().transpose() * body->getGravity();
        const btVector3 down = g - normal * normal.dot(g);
        if (down.length2() > 1.0e-4f * g.length2()) {
            u = down.normalized();
            v = normal.cross(u);
            alongSlope = true;
        }
    }
    const btVector3 axes[4] = {alongSlope ? u : (u + v).normalized(), alongSlope ? -u : -(u + v).normalized(),
                               alongSlope ? v : (u - v).normalized(), alongSlope ? -v : (v - u).normalized()};
    {
        // Of the points as deep as the deepest (a face's, all tied), the
        // one farthest out along the first direction: any other would leave
        // the ones chosen after it on one side of the face's middle (a
        // barrel balanced on its ring's diameter rocks and turns).
        const btScalar most = list[size_t(deepest)].depth;
        for (int i = 0; i < int(list.size()); ++i) {
            const BulletContactCandidate& c = list[size_t(i)];
            if (c.depth < most - kDepthTie) {
                continue;
            }
            const btScalar out = c.point.dot(axes[0]), bestOut = list[size_t(deepest)].point.dot(axes[0]);
            if (out > bestOut + kDepthTie || (out > bestOut - kDepthTie && c.order > list[size_t(deepest)].order)) {
                deepest = i;
            }
        }
    }
    btScalar deepestChosen = -BT_LARGE_FLOAT;
    for (int k = 0; k < chosenCount_; ++k) {
        deepestChosen = std::max(deepestChosen, list[size_t(chosen_[k])].depth);
    }
    const btScalar tie = 0.25f * reach_;
    if (chosenCount_ == 0 || list[size_t(deepest)].depth > deepestChosen + tie) {
        if (chosenCount_ == MAX_CONTACTS) {
            chosen_[leastSpanning()] = deepest;
        } else {
            chosen_[chosenCount_++] = deepest;
        }
    }
    // The area is spanned by points as deep as the deepest (the face a
    // body rests on) before any others: a rounded hull has rings of
    // points a hair above its face, which would span more but carry
    // nothing. Of a face, first the points farthest out along the
    // directions (the corners of a box, four points square to the slope
    // on a barrel's ring): a round face's points picked by area alone sit
    // at any angle, and then the solver's friction, taken one direction at
    // a time, turns a sliding barrel about the normal and holds it back.
    // Along the slope, a round face keeps its whole width down the slope
    // (along the diagonals a barrel's ring stands on 0.7 of its radius
    // and tips on slopes it holds on).
    const btScalar faceDepth = list[size_t(deepest)].depth - tie;
    for (const btVector3& d : axes) {
        if (chosenCount_ == MAX_CONTACTS) {
            break;
        }
        // A direction whose farthest point is chosen already (the deepest
        // often is) is done: the point next to it would take the place of
        // the one across.
        btScalar farthest = -BT_LARGE_FLOAT;
        for (const BulletContactCandidate& c : list) {
            if (c.depth >= faceDepth) {
                farthest = std::max(farthest, c.point.dot(d));
            }
        }
        bool done = false;
        for (int k = 0; k < chosenCount_; ++k) {
            done = done || list[size_t(chosen_[k])].point.dot(d) > farthest - kDepthTie;
        }
        if (done) {
            continue;
        }
        int best = -1;
        for (int i = 0; i < int(list.size()); ++i) {
            const BulletContactCandidate& c = list[size_t(i)];
            if (c.depth < faceDepth || spanWith(c.point) <= 0.0f) {
                continue;
            }
            const btScalar out = c.point.dot(d), bestOut = best < 0 ? btScalar(0.0f) : list[size_t(best)].point.dot(d);
            if (best < 0 || out > bestOut + kDepthTie
                || (out > bestOut - kDepthTie && c.order > list[size_t(best)].order)) {
                best = i;
            }
        }
        if (best >= 0) {
            chosen_[chosenCount_++] = best;
        }
    }
    for (const btScalar floor : {faceDepth, -BT_LARGE_FLOAT}) {
        while (chosenCount_ < MAX_CONTACTS) {
            int best = -1;
            btScalar bestSpan = reach_ * reach_ * 0.01f;
            for (int i = 0; i < int(list.size()); ++i) {
                if (list[size_t(i)].depth < floor) {
                    continue;
                }
                const btScalar span = spanWith(list[size_t(i)].point);
                if (span > bestSpan * (1.0f + kSpanTie)
                    || (span > bestSpan * (1.0f - kSpanTie) && best >= 0
                        && list[size_t(i)].order > list[size_t(best)].order)) {
                    best = i;
                    bestSpan = std::max(bestSpan, span);
                }
            }
            if (best < 0) {
                break;
            }
            chosen_[chosenCount_++] = best;
        }
    }
}

// How much area a point adds to the points chosen: its distance to a
// lone point (squared), the area it spans with two, or with each pair
// of three. Zero for a point within the manifold's matching distance
// of a chosen one (they would be one point to it).
btScalar BulletContactReducer::spanWith(const btVector3& p) const
{
    if (chosenCount_ == 0) {
        return 0.0f;
    }
    for (int k = 0; k < chosenCount_; ++k) {
        if (((*candidates_)[size_t(chosen_[k])].point - p).length2() <= reach_ * reach_) {
            return 0.0f;
        }
    }
    if (chosenCount_ == 1) {
        return ((*candidates_)[size_t(chosen_[0])].point - p).length2();
    }
    btScalar span = 0.0f;
    for (int a = 0; a < chosenCount_; ++a) {
        for (int b = a + 1; b < chosenCount_; ++b) {
            const btVector3& pa = (*candidates_)[size_t(chosen_[a])].point;
            const btVector3& pb = (*candidates_)[size_t(chosen_[b])].point;
            span += (pa - p).cross(pb - p).length();
        }
    }
    return span;
}

// The chosen point whose loss costs the least area.
int BulletContactReducer::leastSpanning()
{
    int all[MAX_CONTACTS];
    const int n = chosenCount_;
    std::copy(chosen_, chosen_ + n, all);
    int least = 0;
    btScalar leastSpan = BT_LARGE_FLOAT;
    for (int k = 0; k < n; ++k) {
        chosenCount_ = 0;
        for (int j = 0; j < n; ++j) {
            if (j != k) {
                chosen_[chosenCount_++] = all[j];
            }
        }
        const btScalar span = spanWith((*candidates_)[size_t(all[k])].point);
        if (span < leastSpan) {
            leastSpan = span;
            least = k;
        }
    }
    std::copy(all, all + n, chosen_);
    chosenCount_ = n;
    return least;
}

btScalar BulletContactReducer::chosenSpacing() const
{
    btScalar least = BT_LARGE_FLOAT;
    for (int a = 0; a < chosenCount_; ++a) {
        for (int b = a + 1; b < chosenCount_; ++b) {
            least = std::min(least, ((*candidates_)[size_t(chosen_[a])].point - (*candidates_)[size_t(chosen_[b])].point).length());
        }
    }
    return least;
}

void BulletContactReducer::dropUnkept(btPersistentManifold& manifold) const
{
    for (int i = manifold.getNumContacts() - 1; i >= 0; --i) {
        if ((kept_ & (1u << i)) == 0) {
            manifold.removeContactPoint(i);
        }
    }
}

// The manifold point a point found continues (the nearest within its
// breaking threshold, as the manifold matches a point added to it), or -1.
int BulletContactReducer::continuedIndex(const btVector3& point) const
{
    btManifoldPoint probe(frameToBody_ * point, btVector3(0.0f, 0.0f, 0.0f), btVector3(0.0f, 1.0f, 0.0f), 0.0f);
    return manifold_.getCacheEntry(probe);
}

btScalar BulletContactReducer::usualBreakingThreshold(const btPersistentManifold& manifold)
{
    return BulletCollisionDispatcher::breakingThreshold(*manifold.getBody0(), *manifold.getBody1());
}

void BulletContactReducer::keepSlidingPoints(btPersistentManifold& manifold,
                                                     const btCollisionObjectWrapper& convexWrap, btScalar timeStep,
                                                     btScalar spacing)
{
    // A body that slides more than the breaking threshold in a step would
    // lose every point before the next (a compound's pair refreshes its
    // manifolds first, and a point whose two ends moved apart sideways by
    // more than the threshold is dropped), and with them what the solver
    // built up: a barrel sliding down a slope would start each step's
    // friction from nothing and slide a quarter slower than friction lets
    // it. The threshold is widened by what the points can move in a step,
    // but kept below half the spacing of the points, so that the manifold
    // still tells them apart.
    const btRigidBody* body = btRigidBody::upcast(convexWrap.getCollisionObject());
    if (body == nullptr || !(timeStep > 0.0f)) {
        return;
    }
    btVector3 centre;
    btScalar radius = 0.0f;
    convexWrap.getCollisionShape()->getBoundingSphere(centre, radius);
    const btScalar reach = (body->getLinearVelocity().length() + body->getAngularVelocity().length() * 2.0f * radius) * timeStep;
    const btScalar usual = manifold.getContactBreakingThreshold();
    const btScalar widened = std::min(usual + 1.5f * reach, 0.45f * spacing);
    if (widened > usual && std::isfinite(widened)) {
        manifold.setContactBreakingThreshold(widened);
    }
}
