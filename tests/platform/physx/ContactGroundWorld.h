// A test world for bodies resting or sliding on every kind of ground: hull
// bodies from point sets (rounded boxes, barrels, cones, domes), two-barrel
// compounds, static triangle-mesh boxes and floors of any triangle size,
// tilted planes and terrain (flat, sloped, bumpy). Grounds slope about z,
// so that a body on them slides towards -x.
#pragma once

#include "PhysicsTestWorld.h"

#include "support/gen/ShapeGen.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

class ContactGroundWorld : public PhysicsTestWorld {
protected:
    static constexpr double kPi = 3.14159265358979323846;

    void SetUp() override
    {
        PhysicsTestWorld::SetUp();
        cooking_ = NxGetCookingLib(NX_PHYSICS_SDK_VERSION);
        ASSERT_NE(cooking_, nullptr);
        ASSERT_TRUE(cooking_->NxInitCooking());
    }

    void setFriction(NxReal mu)
    {
        NxMaterial* material = scene_->getMaterialFromIndex(0);
        ASSERT_NE(material, nullptr);
        material->setStaticFriction(mu);
        material->setDynamicFriction(mu);
        material->setRestitution(0.0f);
    }

    static NxMat33 tiltZ(double degrees)
    {
        NxMat33 m;
        m.rotZ(NxReal(degrees * kPi / 180.0));
        return m;
    }

    NxConvexMesh* cookHull(const std::vector<ShapeGen::Point>& points)
    {
        NxConvexMeshDesc desc;
        desc.numVertices = NxU32(points.size());
        desc.pointStrideBytes = sizeof(ShapeGen::Point);
        desc.points = points.data();
        desc.flags = NX_CF_COMPUTE_CONVEX;
        TestMemoryStream stream;
        if (!cooking_->NxCookConvexMesh(desc, stream)) {
            ADD_FAILURE() << "hull of " << points.size() << " points not cooked";
            return nullptr;
        }
        return sdk_->createConvexMesh(stream);
    }

    // A dynamic body of density 1 made of the given shape descriptions.
    NxActor* addBody(const std::vector<NxShapeDesc*>& shapes, const NxVec3& position, const NxMat33& orientation)
    {
        NxBodyDesc body;
        NxActorDesc desc;
        for (NxShapeDesc* shape : shapes) {
            desc.shapes.pushBack(shape);
        }
        desc.body = &body;
        desc.density = 1.0f;
        desc.globalPose.t = position;
        desc.globalPose.M = orientation;
        return scene_->createActor(desc);
    }

    NxActor* addHull(const std::vector<ShapeGen::Point>& points, const NxVec3& position,
                     const NxMat33& orientation)
    {
        NxConvexMesh* mesh = cookHull(points);
        if (mesh == nullptr) {
            return nullptr;
        }
        NxConvexShapeDesc shape;
        shape.meshData = mesh;
        return addBody({&shape}, position, orientation);
    }

    // The body a shape case describes, its origin `restHeight` over its
    // lowest point, standing on its base (a capsule lies along x).
    NxActor* addShape(const ShapeGen::ShapeCase& s, const NxVec3& position, const NxMat33& orientation)
    {
        using ShapeGen::ShapeKind;
        switch (s.kind) {
        case ShapeKind::BOX: {
            NxBoxShapeDesc box;
            box.dimensions.set(s.halfWidth, s.halfHeight, s.halfWidth);
            return addBody({&box}, position, orientation);
        }
        case ShapeKind::ROUNDED_BOX:
            return addHull(ShapeGen::roundedBoxPoints(s.halfWidth, s.halfHeight, s.halfWidth,
                                                      0.3f * std::min(s.halfWidth, s.halfHeight), s.sides),
                           position, orientation);
        case ShapeKind::SPHERE: {
            NxSphereShapeDesc sphere;
            sphere.radius = s.halfWidth;
            return addBody({&sphere}, position, orientation);
        }
        case ShapeKind::CAPSULE: {
            NxCapsuleShapeDesc capsule;
            capsule.radius = s.halfWidth;
            capsule.height = s.halfHeight;
            capsule.localPose.M.rotZ(NxReal(kPi / 2.0));
            return addBody({&capsule}, position, orientation);
        }
        case ShapeKind::CYLINDER:
            return addHull(ShapeGen::cylinderPoints(s.halfWidth, s.halfHeight, s.sides), position, orientation);
        case ShapeKind::CONE:
            return addHull(ShapeGen::conePoints(s.halfWidth, s.halfHeight, s.sides), position, orientation);
        case ShapeKind::HULL:
            return addHull(ShapeGen::domePoints(s.halfWidth, s.halfHeight, s.sides, std::max(1, s.sides / 8)),
                           position, orientation);
        case ShapeKind::COMPOUND:
            return addBarrelPair(s.halfWidth * 0.5f, s.halfHeight, 20, position, orientation);
        }
        return nullptr;
    }

    // Two upright barrels side by side along z, touching, in one body.
    NxActor* addBarrelPair(NxReal radius, NxReal halfHeight, int sides, const NxVec3& position,
                           const NxMat33& orientation)
    {
        NxConvexMesh* mesh = cookHull(ShapeGen::cylinderPoints(radius, halfHeight, sides));
        if (mesh == nullptr) {
            return nullptr;
        }
        NxConvexShapeDesc left, right;
        left.meshData = right.meshData = mesh;
        left.localPose.t.set(0.0f, 0.0f, -radius);
        right.localPose.t.set(0.0f, 0.0f, radius);
        return addBody({&left, &right}, position, orientation);
    }

    // A static triangle mesh of the given triangles in its own frame.
    NxActor* addStaticMesh(const std::vector<float>& vertices, const std::vector<NxU32>& triangles,
                           const NxMat34& pose)
    {
        NxTriangleMeshDesc meshDesc;
        meshDesc.numVertices = NxU32(vertices.size() / 3);
        meshDesc.numTriangles = NxU32(triangles.size() / 3);
        meshDesc.pointStrideBytes = 3 * sizeof(float);
        meshDesc.triangleStrideBytes = 3 * sizeof(NxU32);
        meshDesc.points = vertices.data();
        meshDesc.triangles = triangles.data();
        TestMemoryStream stream;
        if (!cooking_->NxCookTriangleMesh(meshDesc, stream)) {
            ADD_FAILURE() << "triangle mesh not cooked";
            return nullptr;
        }
        NxTriangleMesh* mesh = sdk_->createTriangleMesh(stream);
        if (mesh == nullptr) {
            ADD_FAILURE() << "triangle mesh not created";
            return nullptr;
        }
        NxTriangleMeshShapeDesc shape;
        shape.meshData = mesh;
        NxActorDesc desc;
        desc.shapes.pushBack(&shape);
        desc.globalPose = pose;
        return scene_->createActor(desc);
    }

    // A static box as scene files make one: a triangle mesh of two
    // triangles a face (quads = 1), or of quads x quads squares a face,
    // its top face at the pose's origin.
    NxActor* addMeshBox(const NxVec3& half, const NxMat34& pose, int quads = 1)
    {
        std::vector<float> vertices;
        std::vector<NxU32> triangles;
        // Face k: the axis it faces along and its sign.
        for (int axis = 0; axis < 3; ++axis) {
            for (int sign = -1; sign <= 1; sign += 2) {
                const int u = (axis + 1) % 3, v = (axis + 2) % 3;
                const NxU32 first = NxU32(vertices.size() / 3);
                for (int i = 0; i <= quads; ++i) {
                    for (int j = 0; j <= quads; ++j) {
                        float p[3];
                        p[axis] = float(sign) * half[axis];
                        p[u] = half[u] * (-1.0f + 2.0f * float(i) / float(quads));
                        p[v] = half[v] * (-1.0f + 2.0f * float(j) / float(quads));
                        vertices.push_back(p[0]);
                        vertices.push_back(p[1] - half.y);
                        vertices.push_back(p[2]);
                    }
                }
                for (int i = 0; i < quads; ++i) {
                    for (int j = 0; j < quads; ++j) {
                        const NxU32 a = first + NxU32(i * (quads + 1) + j), b = a + NxU32(quads + 1);
                        // Wound outwards (u x v is the axis).
                        const NxU32 quad[2][3] = {{a, b, b + 1}, {a, b + 1, a + 1}};
                        for (const auto& t : quad) {
                            triangles.push_back(t[0]);
                            triangles.push_back(sign > 0 ? t[1] : t[2]);
                            triangles.push_back(sign > 0 ? t[2] : t[1]);
                        }
                    }
                }
            }
        }
        return addStaticMesh(vertices, triangles, pose);
    }

    // A tilted ground plane through `point`.
    NxActor* addTiltedPlane(const NxVec3& point, double degrees)
    {
        NxPlaneShapeDesc plane;
        plane.normal = tiltZ(degrees) * NxVec3(0.0f, 1.0f, 0.0f);
        plane.d = plane.normal.dot(point);
        NxActorDesc desc;
        desc.shapes.pushBack(&plane);
        return scene_->createActor(desc);
    }

    // Terrain of n x n samples `spacing` apart, centred on (x, 0, z),
    // rising along x at the slope, with raised samples where `bump` says.
    template <typename Bump>
    NxActor* addTerrainAt(NxReal x, NxReal z, NxU32 n, NxReal spacing, double degrees, Bump bump)
    {
        const NxReal heightScale = 0.002f;
        const double rise = std::tan(degrees * kPi / 180.0) * spacing / heightScale;
        std::vector<NxHeightFieldSample> samples(n * n);
        for (NxU32 row = 0; row < n; ++row) {
            for (NxU32 column = 0; column < n; ++column) {
                NxHeightFieldSample& sample = samples[row * n + column];
                std::memset(&sample, 0, sizeof(sample));
                sample.height = NxI16(std::lround(-32767.0 + rise * row + bump(row, column) / heightScale));
                sample.tessFlag = (row + column) % 2;
            }
        }
        NxHeightFieldDesc fieldDesc;
        fieldDesc.nbRows = n;
        fieldDesc.nbColumns = n;
        fieldDesc.sampleStride = sizeof(NxHeightFieldSample);
        fieldDesc.samples = samples.data();
        fieldDesc.thickness = -32767.0f;
        NxHeightField* field = sdk_->createHeightField(fieldDesc);
        if (field == nullptr) {
            ADD_FAILURE() << "height field not created";
            return nullptr;
        }
        NxHeightFieldShapeDesc shape;
        shape.heightField = field;
        shape.heightScale = heightScale;
        shape.rowScale = spacing;
        shape.columnScale = spacing;
        const NxReal half = spacing * NxReal(n - 1) * 0.5f;
        shape.localPose.t.set(-half, heightScale * 32767.0f, -half);
        NxActorDesc desc;
        desc.shapes.pushBack(&shape);
        desc.globalPose.t.set(x, 0.0f, z);
        return scene_->createActor(desc);
    }
    NxActor* addTerrainAt(NxReal x, NxReal z, NxU32 n, NxReal spacing, double degrees)
    {
        return addTerrainAt(x, z, n, spacing, degrees, [](NxU32, NxU32) { return 0.0; });
    }

    NxCookingInterface* cooking_ = nullptr;
};

// Watches bodies over the steps after they settled: the farthest each
// moved from where it was at the settling step, and from which step on all
// were asleep for good.
struct RestWatch {
    std::vector<NxActor*> bodies;
    int settledStep = 60;
    std::vector<NxVec3> settled;
    std::vector<NxReal> farthest;
    int asleepFrom = -1;
    int stepCount = 0;

    void observe()
    {
        ++stepCount;
        if (settled.empty()) {
            settled.resize(bodies.size());
            farthest.assign(bodies.size(), 0.0f);
        }
        bool allAsleep = true;
        for (size_t i = 0; i < bodies.size(); ++i) {
            const NxVec3 p = bodies[i]->getGlobalPosition();
            if (stepCount == settledStep) {
                settled[i] = p;
            }
            if (stepCount >= settledStep) {
                farthest[i] = std::max(farthest[i], (p - settled[i]).magnitude());
            }
            allAsleep = allAsleep && bodies[i]->isSleeping();
        }
        asleepFrom = !allAsleep ? -1 : asleepFrom < 0 ? stepCount : asleepFrom;
    }
    NxReal mostMoved() const
    {
        return farthest.empty() ? 0.0f : *std::max_element(farthest.begin(), farthest.end());
    }
};
