// Terrain nodes in physics: the height field built from the raw heights,
// rays down onto it against the terrain's own height query, a box coming to
// rest on it, the solid ground under its surface, the full 16-bit height
// range, fast bodies on slopes, the refused scaled terrain, and crates at
// rest on flat terrain staying put and sleeping as on a plane.
#include "support/PhysicsActorTestSupport.h"

#include "support/RecordingLogSink.h"
#include "support/TempDir.h"

#include "base/io/FileSystem.h"
#include "base/io/ImageInfo.h"
#include "base/io/ImageUtil.h"
#include "base/io/NativeFileLoader.h"
#include "platform/physx/NxBoxShape.h"
#include "platform/physx/NxHeightFieldShape.h"
#include "platform/physx/NxPlaneShape.h"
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
#include <ostream>
#include <string>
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
                                      const Vector3& position = Vector3(), int side = SIDE)
    {
        ImageInfo image;
        image.width = image.height = side;
        image.bitDepth = 8;
        image.channels = 2;
        image.componentType = 1;
        image.layout = IL_RGB;
        image.data.resize(size_t(side) * side * 2);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                const int value = raw(x, y);
                image.data[(size_t(y) * side + x) * 2] = uint8_t(value >> 8);
                image.data[(size_t(y) * side + x) * 2 + 1] = uint8_t(value & 0xff);
            }
        const std::string path = dir_.file("height.png");
        EXPECT_TRUE(ImageUtil::savePNG(image, path.c_str()));
        TerrainDesc desc;
        desc.heightMap = path;
        desc.heightScale = heightScale;
        desc.unitsPerPixel = unitsPerPixel;
        // No layers: physics needs the heights only.
        auto* terrain = new TerrainTransformGroup("ground", desc);
        EXPECT_EQ(unsigned(side), terrain->getTerrain().getSize());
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

// A valley 512 m across, along z: a flat floor 80 m wide between two plane
// walls rising at the given angle (up to 181 m of a 300 m scale), 129
// samples 4 m apart. The walls meet the floor on sample columns, so the
// height query and the physics' triangles agree everywhere.
constexpr int VALLEY_SIDE = 129;
constexpr float VALLEY_UNITS_PER_PIXEL = 4.0f;
constexpr float VALLEY_HEIGHT_SCALE = 300.0f;
std::function<int(int, int)> valley(double degrees)
{
    const double tangent = std::tan(degrees * 3.14159265358979323846 / 180.0);
    return [tangent](int x, int) {
        const double across = std::fabs((x - (VALLEY_SIDE - 1) / 2) * VALLEY_UNITS_PER_PIXEL);
        return int(std::lround(tangent * std::max(0.0, across - 40.0) * 65535.0 / VALLEY_HEIGHT_SCALE));
    };
}

struct FastDropCase {
    const char* kind;  // "box" (a layer actor) or "crate" (a scene node's)
    float speed, height;
};
void PrintTo(const FastDropCase& c, std::ostream* os)
{
    *os << c.kind << " at " << c.speed << " m/s from " << c.height << " m";
}

// The angle of the valley's walls.
class PhysicsValleyTest : public PhysicsTerrainTest, public ::testing::WithParamInterface<double> {};

TEST_P(PhysicsValleyTest, FastBoxesDroppedOnItsWallComeToRestOnTheGround)
{
    // A rigid cube that meets a 20 degree slope edge first at 100 m/s is
    // thrown off it tumbling at about 33 m/s, so on a small slope it rightly
    // leaves the terrain; in a valley it must come to rest on the ground
    // whatever the step it hits in, and never stay inside it. Boxes have
    // the engine's own damping (0.5, 0.5), as every scene node's body has.
    TerrainTransformGroup* terrain = addTerrain(valley(GetParam()), VALLEY_HEIGHT_SCALE, VALLEY_UNITS_PER_PIXEL,
                                                Vector3(), VALLEY_SIDE);
    world_.context().parallelMode_ = false;  // bodies are added between frames
    world_.context().addNode(world_.root());
    ASSERT_NE(nullptr, actorOf(terrain));
    // The height of a box's lowest corner over the ground below it.
    auto lowestCorner = [&](const NxMat34& pose) {
        double lowest = 1.0e30;
        for (int corner = 0; corner < 8; ++corner) {
            const NxVec3 p = pose * NxVec3((corner & 1) ? 0.5f : -0.5f, (corner & 2) ? 0.5f : -0.5f,
                                           (corner & 4) ? 0.5f : -0.5f);
            lowest = std::min(lowest, double(p.y) - terrain->getHeightAtWorldPos(p.x, 0.0f, p.z));
        }
        return lowest;
    };
    std::vector<FastDropCase> cases;
    for (const char* kind : {"box", "crate"})
        for (float speed : {100.0f, 200.0f, 300.0f})
            // Heights that put the impact at other points of a step.
            for (float height : {1.5f, 2.8f, 4.3f, 5.0f, 7.3f, 9.1f, 11.4f})
                cases.push_back({kind, speed, height});
    // Over the wall, 20 m from the floor; the wall rises to -x.
    const float x = -60.0f, z = 0.0f;
    const float ground = terrain->getHeightAtWorldPos(x, 0.0f, z);
    for (const FastDropCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c));
        const bool crateCase = std::string(c.kind) == "crate";
        NxActor* actor = nullptr;
        Shape* crate = nullptr;
        if (crateCase) {
            crate = world_.addBox("crate", Vector3(x, ground + c.height, z), Vector3(0.5f, 0.5f, 0.5f),
                                  PhysicsObject::FLAG_DYNAMIC | PhysicsObject::FLAG_COLLISION);
            world_.context().addNode(crate);
            actor = actorOf(crate);
        } else {
            NxBodyDesc body;
            body.linearDamping = body.angularDamping = 0.5f;
            NxBoxShapeDesc box;
            box.dimensions.set(0.5f, 0.5f, 0.5f);
            box.groupsMask.bits0 = 255;  // the context's bodies collide with mask 255
            NxActorDesc desc;
            desc.shapes.pushBack(&box);
            desc.body = &body;
            desc.density = 1.0f;
            desc.globalPose.t.set(x, ground + c.height, z);
            actor = world_.scene().createActor(desc);
        }
        ASSERT_NE(nullptr, actor);
        actor->setLinearVelocity(NxVec3(0.0f, -c.speed, 0.0f));
        // A step that meets the ground fast ends deep in it (up to 5 m at
        // 300 m/s); the volume pushes the box out within 8 frames, each time.
        bool touched = false;
        int framesInside = 0, longestInside = 0;
        for (int frame = 0; frame < 600; ++frame) {
            world_.stepFrames(1);
            const double lowest = lowestCorner(actor->getGlobalPose());
            touched = touched || lowest < 0.05;
            framesInside = lowest < -0.1 ? framesInside + 1 : 0;
            longestInside = std::max(longestInside, framesInside);
        }
        EXPECT_TRUE(touched);
        EXPECT_LE(longestInside, 8);
        EXPECT_NEAR(0.0, lowestCorner(actor->getGlobalPose()), 0.1);
        EXPECT_LT(actor->getLinearVelocity().magnitude(), 0.1f);
        const NxVec3 position = actor->getGlobalPosition();
        EXPECT_LT(std::max(std::fabs(position.x), std::fabs(position.z)), 250.0f) << "left the valley";
        if (crate != nullptr)
            delete crate;
        else
            world_.scene().releaseActor(*actor);
    }
}

INSTANTIATE_TEST_SUITE_P(WallAngles, PhysicsValleyTest, ::testing::Values(0.0, 20.0, 40.0),
                         [](const ::testing::TestParamInfo<double>& info) {
                             return "Walls" + std::to_string(int(info.param)) + "Degrees";
                         });

TEST_F(PhysicsTerrainTest, FastBallsDroppedOnASlopeRollOnItsSurface)
{
    // Balls of 1 m thrown straight down at a 20 degree slope at up to
    // 300 m/s from several heights keep to its surface as they roll down:
    // their lowest point within 0.1 m of it, neither inside the ground nor
    // thrown back out of it. They are looked at before they reach the edge.
    const double degrees = 20.0;
    TerrainTransformGroup* terrain = addTerrain(slope(degrees), SLOPE_HEIGHT_SCALE, SLOPE_UNITS_PER_PIXEL);
    world_.context().parallelMode_ = false;
    world_.context().addNode(world_.root());
    ASSERT_NE(nullptr, actorOf(terrain));
    const double cosine = std::cos(degrees * 3.14159265358979323846 / 180.0);
    for (float speed : {100.0f, 200.0f, 300.0f}) {
        for (float height : {1.5f, 2.8f, 4.3f, 5.0f, 7.3f, 9.1f, 11.4f}) {
            SCOPED_TRACE(testing::Message() << "ball at " << speed << " m/s from " << height << " m");
            const float x = 20.0f, z = 0.0f;
            NxBodyDesc body;
            NxSphereShapeDesc ball;
            ball.radius = 0.5f;
            ball.groupsMask.bits0 = 255;
            NxActorDesc desc;
            desc.shapes.pushBack(&ball);
            desc.body = &body;
            desc.density = 1.0f;
            desc.globalPose.t.set(x, terrain->getHeightAtWorldPos(x, 0.0f, z) + height, z);
            NxActor* actor = world_.scene().createActor(desc);
            ASSERT_NE(nullptr, actor);
            actor->setLinearVelocity(NxVec3(0.0f, -speed, 0.0f));
            world_.stepFrames(20);
            const NxVec3 centre = actor->getGlobalPosition();
            const double lowest = (double(centre.y) - terrain->getHeightAtWorldPos(centre.x, 0.0f, centre.z)) * cosine - 0.5;
            EXPECT_NEAR(0.0, lowest, 0.1);
            world_.scene().releaseActor(*actor);
        }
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


namespace {

// A 1 m crate put down (2 cm up) with part of its width beyond the edge of
// flat ground, its centre still inside: the ground under it holds it as a
// static slab of the same size does, so it stays where it was let go, flat
// on the ground, within 5 mm on either. Every edge, three overhangs each.
struct EdgeGround {
    bool terrain; // else a static slab
    const char* name;
};

void PrintTo(const EdgeGround& g, std::ostream* os)
{
    *os << g.name;
}

} // namespace

class TerrainEdgeTest : public PhysicsTerrainTest, public ::testing::WithParamInterface<EdgeGround> {};

TEST_P(TerrainEdgeTest, ACrateOverhangingTheEdgeStaysWhereItWasPut)
{
    // 65 x 65 samples 1 m apart: the ground spans -32 .. 32 around the node.
    const float half = 32.0f;
    const float top = 1.0f;
    if (GetParam().terrain) {
        addTerrain([](int, int) { return 0; }, 2.0f, 1.0f, Vector3(0, top, 0), 65);
    } else {
        world_.addBox("slab", Vector3(0, top - 0.5f, 0), Vector3(half, 0.5f, half),
                      PhysicsObject::FLAG_STATIC | PhysicsObject::FLAG_COLLISION);
    }
    std::vector<std::pair<Shape*, Vector3>> crates;
    int index = 0;
    for (float overhang : {0.1f, 0.25f, 0.4f}) {
        for (int edge = 0; edge < 4; ++edge) {
            // Apart along the edge, so the crates do not meet.
            const float along = -20.0f + 4.0f * float(index);
            const float across = (half + overhang - 0.5f) * (edge % 2 == 0 ? 1.0f : -1.0f);
            const Vector3 start = edge < 2 ? Vector3(across, top + 0.52f, along) : Vector3(along, top + 0.52f, across);
            crates.emplace_back(world_.addBox("crate" + std::to_string(index), start, Vector3(0.5f, 0.5f, 0.5f),
                                              PhysicsObject::FLAG_DYNAMIC | PhysicsObject::FLAG_COLLISION),
                                start);
            ++index;
        }
    }
    world_.context().addNode(world_.root());
    world_.stepFrames(60 * 3);
    for (size_t i = 0; i < crates.size(); ++i) {
        const NxVec3 p = actorOf(crates[i].first)->getGlobalPosition();
        const Vector3& start = crates[i].second;
        SCOPED_TRACE(testing::Message() << "overhang " << (i / 4 == 0 ? 0.1f : i / 4 == 1 ? 0.25f : 0.4f)
                                        << " edge " << i % 4);
        EXPECT_NEAR(p.x, start.x, 0.005f);
        EXPECT_NEAR(p.z, start.z, 0.005f);
        EXPECT_NEAR(p.y, top + 0.5f, 0.01f);
    }
}

INSTANTIATE_TEST_SUITE_P(Grounds, TerrainEdgeTest,
                         ::testing::Values(EdgeGround{true, "terrain"}, EdgeGround{false, "slab"}),
                         [](const ::testing::TestParamInfo<EdgeGround>& info) {
                             return std::string(info.param.name);
                         });

namespace {

// Crates at rest on flat ground, a terrain or a plane. Once landed a crate
// stays where it landed and goes to sleep, on the terrain as on the plane,
// near the origin and 300 m out, straddling the grid's cell edges and
// corners or not, turned or not, light and heavy, the engine's crates
// (scene nodes) and the layer's own boxes.
enum class RestGround { TERRAIN, PLANE };

void PrintTo(RestGround g, std::ostream* os)
{
    *os << (g == RestGround::TERRAIN ? "terrain" : "plane");
}

struct RestingCrate {
    const char* name;
    bool node;  // a scene node's crate (a convex hull), else a layer box
    float half, density;
    float x, z, yaw;
};

// Frames of 1/60 s: landed after 1 s; 6.7 s in all.
constexpr int SETTLED_FRAME = 60;
constexpr int LAST_FRAME = 402;

class RestingCrateTest : public PhysicsTerrainTest, public ::testing::WithParamInterface<RestGround> {
protected:
    static constexpr float TOP = 6.0f;

    // Flat ground at y = TOP reaching 320 m each way.
    void addGround()
    {
        if (GetParam() == RestGround::TERRAIN) {
            // 129 samples 5 m apart, all at raw height 16384 of a 24 m
            // scale (6 m up), below a node at the origin.
            TerrainTransformGroup* terrain =
                addTerrain([](int, int) { return 16384; }, 24.0f, 5.0f, Vector3(), 129);
            EXPECT_NEAR(TOP, terrain->getHeightAtWorldPos(0.0f, 0.0f, 0.0f), 0.001f);
            world_.context().addNode(terrain);
            ASSERT_NE(nullptr, actorOf(terrain));
        } else {
            NxPlaneShapeDesc plane;
            plane.normal.set(0.0f, 1.0f, 0.0f);
            plane.d = TOP;
            plane.groupsMask.bits0 = 255;
            NxActorDesc desc;
            desc.shapes.pushBack(&plane);
            ASSERT_NE(nullptr, world_.scene().createActor(desc));
        }
    }

    // Let go 30 cm above the ground.
    NxActor* addCrate(const RestingCrate& c)
    {
        const Vector3 start(c.x, TOP + c.half + 0.3f, c.z);
        if (c.node) {
            Shape* crate = world_.addBox(c.name, start, Vector3(c.half, c.half, c.half),
                                         PhysicsObject::FLAG_DYNAMIC | PhysicsObject::FLAG_COLLISION);
            crate->setRotation(Vector3(0.0f, c.yaw, 0.0f));
            rigidBodyOf(crate)->density_ = c.density;
            world_.context().addNode(crate);
            return actorOf(crate);
        }
        NxBodyDesc body;
        body.linearDamping = body.angularDamping = 0.5f;  // as every scene node's body has
        NxBoxShapeDesc box;
        box.dimensions.set(c.half, c.half, c.half);
        box.groupsMask.bits0 = 255;
        NxActorDesc desc;
        desc.shapes.pushBack(&box);
        desc.body = &body;
        desc.density = c.density;
        desc.globalPose.M.rotY(c.yaw);
        desc.globalPose.t.set(start.x, start.y, start.z);
        return world_.scene().createActor(desc);
    }
};

// How a body moved from the settled frame on, and when it slept for good.
struct RestRecord {
    NxActor* actor;
    NxVec3 settled;
    float farthest = 0.0f;
    int asleepFrom = -1;  // -1: awake at the end

    void observe(int frame)
    {
        const NxVec3 p = actor->getGlobalPosition();
        if (frame == SETTLED_FRAME)
            settled = p;
        if (frame >= SETTLED_FRAME)
            farthest = std::max(farthest, (p - settled).magnitude());
        if (!actor->isSleeping())
            asleepFrom = -1;
        else if (asleepFrom < 0)
            asleepFrom = frame;
    }
};

}  // namespace

TEST_P(RestingCrateTest, ACrateOnFlatGroundStaysWhereItLandedAndSleeps)
{
    addGround();
    // The terrain's cell edges and corners lie on multiples of 5 m.
    const RestingCrate crates[] = {
        {"on a cell corner", true, 0.5f, 1.0f, 0.3f, 0.2f, 0.0f},
        {"small and heavy", true, 0.25f, 10.0f, -7.4f, 12.6f, 0.0f},
        {"turned over a cell edge", true, 0.5f, 1.0f, 17.4f, -10.1f, 0.6f},
        {"big and light", true, 1.0f, 0.2f, 40.3f, 40.7f, 0.0f},
        {"300 m out on a cell corner", true, 0.5f, 1.0f, 300.3f, 300.7f, 0.0f},
        {"300 m out, turned", true, 0.5f, 1.0f, -299.6f, 301.2f, 0.3f},
        {"box", false, 0.5f, 1.0f, -150.2f, -0.4f, 0.0f},
        {"box 300 m out, turned", false, 0.4f, 3.0f, 301.6f, -298.8f, 0.9f},
    };
    std::vector<RestRecord> records;
    for (const RestingCrate& c : crates) {
        NxActor* actor = addCrate(c);
        ASSERT_NE(nullptr, actor) << c.name;
        records.push_back({actor, NxVec3()});
    }
    for (int frame = 1; frame <= LAST_FRAME; ++frame) {
        world_.stepFrames(1);
        for (RestRecord& r : records)
            r.observe(frame);
    }
    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(crates[i].name);
        const RestRecord& r = records[i];
        const NxVec3 p = r.actor->getGlobalPosition();
        EXPECT_NEAR(TOP + crates[i].half, p.y, 0.002f);
        EXPECT_LT(r.farthest, 0.001f);
        // A crate on a plane sleeps 2.3 s in (2 s after it landed).
        EXPECT_GE(r.asleepFrom, 0) << "never slept for good";
        EXPECT_LE(r.asleepFrom, 4 * 60);
    }
}

INSTANTIATE_TEST_SUITE_P(Grounds, RestingCrateTest,
                         ::testing::Values(RestGround::TERRAIN, RestGround::PLANE),
                         [](const ::testing::TestParamInfo<RestGround>& info) {
                             return testing::PrintToString(info.param);
                         });
