// Keeps the contact points of a body sliding on a static ground: after each
// substep the ground's end of every point is moved under the body's end.
#pragma once

class btPersistentManifold;

class BulletGroundPointFollower {
public:
    // Moves the static ground's end of each of the manifold's points to
    // the foot of the body's end on the point's contact plane. Does nothing
    // unless the manifold is one Bullet's own contacts fill for a body on a
    // flat ground (see the definition).
    static void follow(btPersistentManifold& manifold);
};
