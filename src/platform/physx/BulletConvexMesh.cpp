// Hull building and mass properties of convex meshes.
#include "platform/physx/BulletConvexMesh.h"

#include "platform/physx/BulletMathUtil.h"

#include <BulletCollision/CollisionShapes/btConvexHullShape.h>
#include <LinearMath/btConvexHullComputer.h>

#include <cmath>

namespace {

// Hull shrink for Bullet's margin; clamped for thin hulls.
const float kHullMargin = 0.02f;
// Limits the shrink to this share of the distance from the hull's centre to its nearest face. A
// slab 0.04 thick has 0.02 there, so it shrinks by at most 0.005 instead of 0.02.
const float kHullShrinkClamp = 0.25f;

struct HullData {
    std::vector<btVector3> vertices;
    std::vector<NxU32> triangles;
};

// Builds the hull of the points, moved inwards by shrink, and splits its faces into triangles.
// False means the hull vanished or is flat; appliedShrink is written even then, but out is left
// untouched.
bool computeHull(const std::vector<btVector3>& points, float shrink, HullData& out, float& appliedShrink)
{
    std::vector<float> coords;
    coords.reserve(points.size() * 3);
    for (const btVector3& p : points) {
        coords.push_back(p.x());
        coords.push_back(p.y());
        coords.push_back(p.z());
    }
    btConvexHullComputer computer;
    appliedShrink = computer.compute(coords.data(), int(3 * sizeof(float)), int(points.size()), shrink, kHullShrinkClamp);
    if (appliedShrink < 0.0f || computer.vertices.size() < 4 || computer.faces.size() < 4) {
        return false;
    }
    out.vertices.assign(&computer.vertices[0], &computer.vertices[0] + computer.vertices.size());
    out.triangles.clear();
    for (int f = 0; f < computer.faces.size(); ++f) {
        const btConvexHullComputer::Edge* first = &computer.edges[computer.faces[f]];
        int a = first->getSourceVertex();
        const btConvexHullComputer::Edge* edge = first->getNextEdgeOfFace();
        int b = edge->getSourceVertex();
        edge = edge->getNextEdgeOfFace();
        // Fans the face out from its first corner a: corners 0, 1, 2, 3 give (0, 1, 2) and (0, 2,
        // 3), so n corners make n - 2 triangles.
        while (edge != first) {
            int c = edge->getSourceVertex();
            out.triangles.push_back(NxU32(a));
            out.triangles.push_back(NxU32(b));
            out.triangles.push_back(NxU32(c));
            b = c;
            edge = edge->getNextEdgeOfFace();
        }
    }
    return !out.triangles.empty();
}

}

// Returns null for fewer than four points, a non-finite coordinate, too many hull vertices or next
// to no volume.
std::unique_ptr<BulletConvexMesh> BulletConvexMesh::createFromPoints(const std::vector<btVector3>& points)
{
    if (points.size() < 4) {
        return nullptr;
    }
    for (const btVector3& p : points) {
        if (!BulletMathUtil::isFinite(p)) {
            return nullptr;
        }
    }
    HullData hull;
    float applied = 0.0f;
    // A shrink of zero keeps the true outline. The vertex limit applies to the hull, so interior
    // points in the input don't count towards it.
    if (!computeHull(points, 0.0f, hull, applied) || hull.vertices.size() > maxHullVertices) {
        return nullptr;
    }

    std::unique_ptr<BulletConvexMesh> mesh(new BulletConvexMesh());
    mesh->vertices_ = hull.vertices;
    mesh->triangles_ = hull.triangles;

    // Volume, centre and covariance from the tetrahedra the triangles span
    // with the origin.
    double volume = 0.0;
    double centre[3] = {0.0, 0.0, 0.0};
    double cov[3][3] = {{0.0}};
    for (size_t t = 0; t + 2 < hull.triangles.size(); t += 3) {
        const btVector3& a = hull.vertices[hull.triangles[t]];
        const btVector3& b = hull.vertices[hull.triangles[t + 1]];
        const btVector3& c = hull.vertices[hull.triangles[t + 2]];
        // Six times the tetrahedron's signed volume. With corners at one unit along each axis det
        // is 1: volume 1/6, each centre sum 1/24 (1/4 once divided by the volume) and cov[0][0]
        // 2/120.
        double det = double(a.dot(b.cross(c)));
        volume += det / 6.0;
        btVector3 sum = a + b + c;
        for (int i = 0; i < 3; ++i) {
            centre[i] += det * double(sum[i]) / 24.0;
        }
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                double term = double(a[i]) * a[j] + double(b[i]) * b[j] + double(c[i]) * c[j] + double(sum[i]) * sum[j];
                cov[i][j] += det * term / 120.0;
            }
        }
    }
    // Each sum is linear in det, whose sign follows the winding, so negating them all corrects
    // them. This has to precede the division below, after which the centre would already have the
    // right sign.
    if (volume < 0.0) {
        // Faces wound inwards: flip the triangles and every sum.
        for (size_t t = 0; t + 2 < mesh->triangles_.size(); t += 3) {
            std::swap(mesh->triangles_[t + 1], mesh->triangles_[t + 2]);
        }
        volume = -volume;
        for (int i = 0; i < 3; ++i) {
            centre[i] = -centre[i];
            for (int j = 0; j < 3; ++j) {
                cov[i][j] = -cov[i][j];
            }
        }
    }
    // Stops nearly flat hulls before the division by volume; the limit equals a cube of side
    // 0.001.
    if (volume < 1e-9) {
        return nullptr;
    }
    for (int i = 0; i < 3; ++i) {
        centre[i] /= volume;
    }
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // Moves the second moments from the origin to the centre of mass, so it needs the
            // centre already divided by the volume.
            cov[i][j] -= volume * centre[i] * centre[j];
        }
    }
    double trace = cov[0][0] + cov[1][1] + cov[2][2];
    btMatrix3x3 inertia;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // Turns second moments into an inertia tensor at density 1: the xx entry becomes cov
            // yy + cov zz, and off-diagonal entries change sign.
            inertia[i][j] = btScalar((i == j ? trace : 0.0) - cov[i][j]);
        }
    }
    mesh->volume_ = float(volume);
    mesh->centreOfMass_.setValue(float(centre[0]), float(centre[1]), float(centre[2]));
    mesh->inertia_ = inertia;

    HullData shrunk;
    float margin = 0.0f;
    // The margin kept is the shrink actually applied, not the one asked for, so that the shrunk
    // hull plus Bullet's margin comes back to about the original size.
    if (computeHull(hull.vertices, kHullMargin, shrunk, margin) && margin > 0.0f) {
        mesh->shrunkPoints_ = shrunk.vertices;
        mesh->margin_ = margin;
    } else {
        // Too thin to shrink: the points as they are, with a token margin.
        mesh->shrunkPoints_ = hull.vertices;
        mesh->margin_ = 0.001f;
    }
    // btVector3 carries a fourth, unused float; this copy is packed to three per vertex, matching
    // the stride saveToDesc reports.
    for (const btVector3& v : mesh->vertices_) {
        mesh->flatVertices_.push_back(v.x());
        mesh->flatVertices_.push_back(v.y());
        mesh->flatVertices_.push_back(v.z());
    }
    return mesh;
}

// The description borrows this mesh's arrays, so its pointers are valid only while the mesh lives.
bool BulletConvexMesh::saveToDesc(NxConvexMeshDesc& desc) const
{
    desc.numVertices = NxU32(vertices_.size());
    desc.numTriangles = NxU32(triangles_.size() / 3);
    desc.pointStrideBytes = 3 * sizeof(float);
    desc.triangleStrideBytes = 3 * sizeof(NxU32);
    desc.points = flatVertices_.data();
    desc.triangles = triangles_.data();
    desc.flags = 0;
    return true;
}

void BulletConvexMesh::getMassInformation(NxReal& mass, NxMat33& localInertia, NxVec3& localCenterOfMass) const
{
    // Density is taken as 1, so mass equals volume; for another density, scale mass and inertia
    // alike. The inertia is about the centre of mass, not the mesh's origin.
    mass = volume_;
    localInertia = BulletMathUtil::toNx(inertia_);
    localCenterOfMass = BulletMathUtil::toNx(centreOfMass_);
}

btConvexHullShape* BulletConvexMesh::createCollisionShape() const
{
    // The caller owns the returned shape. The stride is that of btVector3, which steps over the
    // fourth float, and createFromPoints has left at least four points to read.
    btConvexHullShape* shape = new btConvexHullShape(&shrunkPoints_[0].x(), int(shrunkPoints_.size()), sizeof(btVector3));
    shape->setMargin(margin_);
    return shape;
}
