// Picks the four contact points a manifold is handed each step out of all
// the points a shape touches its ground with: the same points on the body
// step after step, so that the solver keeps the impulses it built up in
// them (a body at rest then stays put and sleeps).
#pragma once

#include <LinearMath/btTransform.h>
#include <LinearMath/btVector3.h>

#include <vector>

class btCollisionObjectWrapper;
class btPersistentManifold;

// A point where a shape touches its ground, in the frame the reducer is
// told of: the point on the shape, the ground's normal there (towards the
// shape), how deep the point lies (negative: above the ground), and an
// index the caller keeps its own record of the point under.
struct BulletContactCandidate {
    btVector3 point;
    btVector3 normal;
    btScalar depth;
    int source;
    // Filled in by the reducer: the manifold point the candidate continues
    // (or -1), and where it lies along a fixed direction of the body, which
    // tells tied points apart the same way every step.
    int continues;
    btScalar order;
    // Found where the shape's outline crosses the face's rim, or at a
    // corner of the face under the shape (not at a corner of the shape).
    bool onRim = false;
};

class BulletContactReducer {
public:
    static constexpr int MAX_CONTACTS = 4;

    // frameToWorld takes the candidates' frame to the world; reach is the
    // distance within which the manifold takes two points for one. The
    // manifold's bodies are read when choosing (its first body's frame is
    // where it keeps its points).
    BulletContactReducer(const btPersistentManifold& manifold, const btTransform& frameToWorld, btScalar reach);

    // The candidate list of the calling thread, emptied (scenes may step on
    // threads of their own; the list is reused from step to step).
    static std::vector<BulletContactCandidate>& threadList();

    // Chooses at most four of the candidates: first those continuing a
    // point of the manifold, then the deepest, then those spanning the
    // largest area with them.
    void choose(std::vector<BulletContactCandidate>& candidates);

    // The candidates chosen (indices into the list), in the list's order.
    int chosenCount() const { return chosenCount_; }
    int chosen(int k) const { return chosen_[k]; }
    // Bit i: point i of the manifold is continued by a candidate chosen.
    unsigned kept() const { return kept_; }
    // The least distance between two points chosen (large with one).
    btScalar chosenSpacing() const;
    // Removes the manifold's points that no candidate chosen continues.
    void dropUnkept(btPersistentManifold& manifold) const;

    // The manifold's breaking threshold as the dispatcher sets it for a new
    // manifold (relative to the size of the two objects' shapes, bound by
    // the thinner one).
    static btScalar usualBreakingThreshold(const btPersistentManifold& manifold);
    // Widens the manifold's breaking threshold by what its points can move
    // in a step of a sliding body, but below half the spacing of the points
    // chosen (see the definition for why).
    static void keepSlidingPoints(btPersistentManifold& manifold, const btCollisionObjectWrapper& convexWrap,
                                  btScalar timeStep, btScalar spacing);

private:
    int continuedIndex(const btVector3& point) const;
    void fill(std::vector<BulletContactCandidate>& list);
    btScalar spanWith(const btVector3& point) const;
    int leastSpanning();

    const btPersistentManifold& manifold_;
    btTransform frameToWorld_;
    btTransform frameToBody_;
    btScalar reach_;
    std::vector<BulletContactCandidate>* candidates_ = nullptr;
    int chosen_[MAX_CONTACTS];
    int chosenCount_ = 0;
    unsigned kept_ = 0;
};
