// Terrain nodes in physics: the height field built from the raw heights,
// rays down onto it against the terrain's own height query, a box coming to
// rest on it, the solid ground under its surface, the full 16-bit height
// range and the refused scaled terrain.
#include "support/PhysicsActorTestSupport.h"

#include "support/RecordingLogSink.h"
#include "support/TempDir.h"

#include "base/io/FileSystem.h"
#include "base/io/ImageInfo.h"
#include "base/io/ImageUtil.h"
#include "base/io/NativeFileLoader.h"
#include "platform/physx/NxBoxShape.h"
#include "platform/physx/NxHeightFieldShape.h"
#include "platform/physx/NxSphereShape.h"
#include "platform/physx/NxRay.h"
#include "platform/physx/NxUserRaycastReport.h"
#include "terrain/TerrainDesc.h"
#include "terrain/TerrainTransformGroup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

using namespace physicstest;

namespace {

constexpr int SIDE = 33;

class PhysicsTerrainTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FileSystem::getInstance().removeAllLoaders();
        FileSystem::getInstance().addLoader(new NativeFileLoader(dir_.path(), 10));
    }
    void TearDown() override { FileSystem::getInstance().removeAllLoaders(); }

    // A 16-bit heightmap (two 8-bit channels, high byte first) of raw
    // heights raw(column, row), as a static terrain below the root.
    TerrainTransformGroup* addTerrain(const std::function<int(int, int)>& raw, float heightScale, float unitsPerPixel,
                                      const Vector3& position = Vector3())
    {
        ImageInfo image;
        image.width = image.height = SIDE;
        image.bitDepth = 8;
        image.channels = 2;
        image.componentType = 1;
        image.layout = IL_RGB;
        image.data.resize(size_t(SIDE) * SIDE * 2);
        for (int y = 0; y < SIDE; ++y)
            for (int x = 0; x < SIDE; ++x) {
                const int value = raw(x, y);
                image.data[(size_t(y) * SIDE + x) * 2] = uint8_t(value >> 8);
                image.data[(size_t(y) * SIDE + x) * 2 + 1] = uint8_t(value & 0xff);
            }
        const std::string path = dir_.file("height.png");
        EXPECT_TRUE(ImageUtil::savePNG(image, path.c_str()));
        TerrainDesc desc;
        desc.heightMap = path;
        desc.heightScale = heightScale;
        desc.unitsPerPixel = unitsPerPixel;
        // No layers: physics needs the heights only.
        auto* terrain = new TerrainTransformGroup("ground", desc);
        EXPECT_EQ(unsigned(SIDE), terrain->getTerrain().getSize());
        terrain->setTranslation(position);
        giveRigidBody(terrain, PhysicsObject::FLAG_STATIC | PhysicsObject::FLAG_COLLISION);
        world_.root()->addChild(terrain);
        return terrain;
    }

    // The y of the first static surface below (x, z), or NaN.
    float rayDown(float x, float z)
    {
        NxRaycastHit hit;
        NxShape* shape = world_.scene().raycastClosestShape(NxRay(NxVec3(x, 100000.0f, z), NxVec3(0, -1, 0)),
                                                            NX_STATIC_SHAPES, hit);
        return shape ? hit.worldImpact.y : std::nanf("");
    }

    TempDir dir_;
    PhysicsActorScene world_;
};

// A smooth hill in the middle, rising from raw 8000 to 40000.
int hill(int x, int y)
{
    const float dx = (x - 16) / 10.0f, dy = (y - 12) / 10.0f;
    return 8000 + int(32000.0f * std::exp(-(dx * dx + dy * dy)));
}

TEST_F(PhysicsTerrainTest, RaysDownHitTheTerrainWhereItsHeightQuerySaysItIs)
{
    const Vector3 offset(10.0f, 5.0f, -3.0f);
    TerrainTransformGroup* terrain = addTerrain(hill, 60.0f, 2.0f, offset);
    world_.context().addNode(world_.root());
    NxActor* actor = actorOf(terrain);
    ASSERT_NE(nullptr, actor);
    ASSERT_EQ(1u, actor->getNbShapes());
    EXPECT_EQ(NX_SHAPE_HEIGHTFIELD, actor->getShapes()[0]->getType());
    EXPECT_EQ(static_cast<RawTransformGroup*>(terrain), actor->userData);

    // Grid points, cell middles, the hill top and slopes; the terrain spans
    // -32 .. 32 around its node.
    const float points[][2] = {{0, 0}, {2, 2}, {5, -3}, {-20.5f, 13.3f}, {31, -31}, {-31.5f, 30}, {12.7f, 1.1f}};
    for (const auto& p : points) {
        const float x = offset.x + p[0], z = offset.z + p[1];
        const float expected = terrain->getHeightAtWorldPos(x, 0.0f, z) + offset.y;
        EXPECT_NEAR(expected, rayDown(x, z), 0.05f) << p[0] << ", " << p[1];
    }
    // Outside the grid nothing is hit.
    EXPECT_TRUE(std::isnan(rayDown(offset.x + 40.0f, offset.z)));
}

TEST_F(PhysicsTerrainTest, ADroppedBoxComesToRestOnTheSurface)
{
    TerrainTransformGroup* terrain = addTerrain(hill, 30.0f, 2.0f);
    // On the flat-topped part of the hill, 4 units above the ground.
    const float x = 2.0f, z = -8.0f;
    const float ground = terrain->getHeightAtWorldPos(x, 0.0f, z);
    Shape* box = world_.addBox("crate", Vector3(x, ground + 4.0f, z), Vector3(0.5f, 0.5f, 0.5f),
                               PhysicsObject::FLAG_DYNAMIC | PhysicsObject::FLAG_COLLISION);
    world_.context().addNode(world_.root());
    ASSERT_NE(nullptr, actorOf(terrain));
    ASSERT_NE(nullptr, actorOf(box));

    world_.stepFrames(240);
    NxActor* actor = actorOf(box);
    const NxVec3 position = actor->getGlobalPosition();
    const float groundBelow = terrain->getHeightAtWorldPos(position.x, 0.0f, position.z);
    // Resting: its centre half a box above the (gently sloping) ground, at
    // most a tilt's worth more, and no longer falling.
    EXPECT_GT(position.y, groundBelow + 0.35f);
    EXPECT_LT(position.y, groundBelow + 0.85f);
    EXPECT_LT(std::fabs(actor->getLinearVelocity().y), 0.05f);
}

TEST_F(PhysicsTerrainTest, TheGroundUnderTheSurfaceIsSolid)
{
    TerrainTransformGroup* terrain = addTerrain(hill, 30.0f, 2.0f);
    struct Case {
        const char* name;
        float x, z;
        // Start relative to the ground, and the downward speed.
        float above, speed;
    };
    // Near the hill top: a crate wholly under the surface, and crates
    // thrown down fast enough to cross a box's size in one step.
    const Case cases[] = {
        {"buried", 2.0f, -8.0f, -0.7f, 0.0f},
        {"thrown at 30 m/s", -2.0f, -8.0f, 1.2f, 30.0f},
        {"thrown at 60 m/s", 0.0f, -5.0f, 1.7f, 60.0f},
    };
    std::vector<Shape*> boxes;
    for (const Case& c : cases) {
        const float ground = terrain->getHeightAtWorldPos(c.x, 0.0f, c.z);
        boxes.push_back(world_.addBox(c.name, Vector3(c.x, ground + c.above, c.z), Vector3(0.5f, 0.5f, 0.5f),
                                      PhysicsObject::FLAG_DYNAMIC | PhysicsObject::FLAG_COLLISION));
    }
    world_.context().addNode(world_.root());
    ASSERT_NE(nullptr, actorOf(terrain));
    for (size_t i = 0; i < boxes.size(); ++i) {
        ASSERT_NE(nullptr, actorOf(boxes[i]));
        actorOf(boxes[i])->setLinearVelocity(NxVec3(0.0f, -cases[i].speed, 0.0f));
    }

    world_.stepFrames(240);
    for (size_t i = 0; i < boxes.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        NxActor* actor = actorOf(boxes[i]);
        const NxVec3 position = actor->getGlobalPosition();
        const float groundBelow = terrain->getHeightAtWorldPos(position.x, 0.0f, position.z);
        EXPECT_GT(position.y, groundBelow + 0.35f);
        EXPECT_LT(position.y, groundBelow + 0.85f);
        EXPECT_LT(std::fabs(actor->getLinearVelocity().y), 0.05f);
    }
}

// A plane rising along x at the given slope over samples 2 units apart, in
// raw heights of a 30-unit height scale (0.0005 units a raw step).
constexpr float SLOPE_UNITS_PER_PIXEL = 2.0f;
constexpr float SLOPE_HEIGHT_SCALE = 30.0f;
std::function<int(int, int)> slope(double degrees)
{
    const double rise = std::tan(degrees * 3.14159265358979323846 / 180.0) * SLOPE_UNITS_PER_PIXEL;
    return [rise](int x, int) { return int(std::lround(rise * x * 65535.0 / SLOPE_HEIGHT_SCALE)); };
}

TEST_F(PhysicsTerrainTest, RaysDownHitEverySampleColumnAndRowTheLastOnesToo)
{
    // The terrain's corner at the origin: sample (c, r) lies at x = c, z = r.
    const float half = (SIDE - 1) * 0.5f;
    TerrainTransformGroup* terrain = addTerrain(slope(20.0), SLOPE_HEIGHT_SCALE, 1.0f, Vector3(half, 0.0f, half));
    world_.context().addNode(world_.root());
    ASSERT_NE(nullptr, actorOf(terrain));
    for (int row : {0, 1, SIDE / 2, SIDE - 2, SIDE - 1}) {
        for (int column = 0; column < SIDE; ++column) {
            const float x = float(column), z = float(row);
            const float expected = terrain->getHeightAtWorldPos(x, 0.0f, z);
            EXPECT_NEAR(expected, rayDown(x, z), 0.01f) << "column " << column << " row " << row;
        }
    }
}

TEST_F(PhysicsTerrainTest, FastBodiesDroppedOnASlopeEndOnItsSurface)
{
    // Boxes (the layer's and a scene node's cooked one) and balls of 1 m
    // thrown straight down from 5 m above a 20 degree slope at up to 300 m/s
    // end on its surface: their lowest point within 0.1 m of the slope,
    // neither inside the ground nor thrown back out of it.
    const double degrees = 20.0;
    TerrainTransformGroup* terrain = addTerrain(slope(degrees), SLOPE_HEIGHT_SCALE, SLOPE_UNITS_PER_PIXEL);
    world_.context().parallelMode_ = false;  // bodies are added between frames
    world_.context().addNode(world_.root());
    ASSERT_NE(nullptr, actorOf(terrain));
    const double cosine = std::cos(degrees * 3.14159265358979323846 / 180.0);
    // The distance of a point from the slope along its normal (the surface
    // is a plane, so its height difference times the cosine).
    auto aboveSlope = [&](const NxVec3& p) {
        return (double(p.y) - terrain->getHeightAtWorldPos(p.x, 0.0f, p.z)) * cosine;
    };
    enum Kind { BOX, BALL, CRATE };
    const char* const names[] = {"box", "ball", "crate"};
    struct Case {
        Kind kind;
        float speed, x, z;
    };
    const Case cases[] = {
        {BOX, 100.0f, -15.0f, -15.0f}, {BOX, 100.0f, -5.0f, 0.0f},    {BOX, 100.0f, 5.0f, 15.0f},
        {BOX, 200.0f, -15.0f, 5.0f},   {BOX, 200.0f, 0.0f, -10.0f},   {BOX, 300.0f, 10.0f, -20.0f},
        {BOX, 300.0f, -10.0f, 20.0f},  {BALL, 100.0f, 25.0f, -20.0f}, {BALL, 200.0f, 20.0f, -5.0f},
        {BALL, 200.0f, 25.0f, 0.0f},   {BALL, 300.0f, 20.0f, 10.0f},  {CRATE, 100.0f, -15.0f, -15.0f},
        {CRATE, 200.0f, -5.0f, 0.0f},  {CRATE, 300.0f, 5.0f, 15.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << names[c.kind] << " at " << c.speed << " m/s over " << c.x << ", " << c.z);
        const float ground = terrain->getHeightAtWorldPos(c.x, 0.0f, c.z);
        NxBodyDesc body;
        NxBoxShapeDesc box;
        box.dimensions.set(0.5f, 0.5f, 0.5f);
        NxSphereShapeDesc ball;
        ball.radius = 0.5f;
        box.groupsMask.bits0 = ball.groupsMask.bits0 = 255;  // the context's bodies collide with mask 255
        NxActorDesc desc;
        desc.shapes.pushBack(c.kind == BOX ? static_cast<NxShapeDesc*>(&box) : &ball);
        desc.body = &body;
        desc.density = 1.0f;
        desc.globalPose.t.set(c.x, ground + 5.0f, c.z);
        NxActor* actor = nullptr;
        Shape* crate = nullptr;
        if (c.kind == CRATE) {
            crate = world_.addBox("crate", Vector3(c.x, ground + 5.0f, c.z), Vector3(0.5f, 0.5f, 0.5f),
                                  PhysicsObject::FLAG_DYNAMIC | PhysicsObject::FLAG_COLLISION);
            world_.context().addNode(crate);
            actor = actorOf(crate);
        } else {
            actor = world_.scene().createActor(desc);
        }
        ASSERT_NE(nullptr, actor);
        actor->setLinearVelocity(NxVec3(0.0f, -c.speed, 0.0f));
        // A ball keeps the speed along the slope it came in with and rolls
        // down: it is looked at before it can reach the terrain's edge.
        world_.stepFrames(c.kind != BALL ? 180 : 20);
        double lowest = 1.0e30;
        if (c.kind != BALL) {
            const NxMat34 pose = actor->getGlobalPose();
            for (int corner = 0; corner < 8; ++corner) {
                const NxVec3 local((corner & 1) ? 0.5f : -0.5f, (corner & 2) ? 0.5f : -0.5f,
                                   (corner & 4) ? 0.5f : -0.5f);
                lowest = std::min(lowest, aboveSlope(pose * local));
            }
        } else {
            lowest = aboveSlope(actor->getGlobalPosition()) - 0.5;
        }
        EXPECT_NEAR(lowest, 0.0, 0.1);
        if (crate != nullptr)
            delete crate;
        else
            world_.scene().releaseActor(*actor);
    }
}

TEST_F(PhysicsTerrainTest, TheFullRawRangeKeepsPeaksHighAndPitsLow)
{
    // A peak of raw 65535 and a pit of raw 0 (3 x 3 samples each) on
    // ground at raw 32768.
    auto heights = [](int x, int y) {
        if (std::abs(x - 8) <= 1 && std::abs(y - 8) <= 1)
            return 65535;
        if (std::abs(x - 24) <= 1 && std::abs(y - 24) <= 1)
            return 0;
        return 32768;
    };
    TerrainTransformGroup* terrain = addTerrain(heights, 65535.0f, 1.0f);
    world_.context().addNode(world_.root());
    ASSERT_NE(nullptr, actorOf(terrain));

    struct Case {
        const char* what;
        float x, z, height;
    };
    // Terrain space: column c lies at x = c - 16.
    const Case cases[] = {{"peak", -8.3f, -7.6f, 65535.0f}, {"pit", 8.4f, 8.2f, 0.0f}, {"ground", 0.3f, 0.1f, 32768.0f}};
    for (const Case& c : cases) {
        EXPECT_NEAR(c.height, terrain->getHeightAtWorldPos(c.x, 0.0f, c.z), 0.01f) << c.what;
        EXPECT_NEAR(c.height, rayDown(c.x, c.z), 1.0f) << c.what;
    }
}

TEST_F(PhysicsTerrainTest, AScaledTerrainGetsNoActor)
{
    TerrainTransformGroup* terrain = addTerrain(hill, 30.0f, 2.0f);
    terrain->setScale(Vector3(2.0f, 1.0f, 1.0f));
    RecordingLogSink log;
    world_.context().addNode(world_.root());
    EXPECT_EQ(nullptr, actorOf(terrain));
    EXPECT_TRUE(log.contains("Physics: ground failed. Scale not allowed for terrain.\n")) << log.text();
}

}  // namespace
