// Terrain colliders of generated height fields: any raw heights at any
// sample spacing and any vertical scale, negative ones (the terrain drawn
// upside down) and 0 included, get a collider, and rays cast straight down
// onto the grid lines hit the bilinear surface of the written heights. On a
// grid line the collider's triangles and the bilinear blend are both the
// straight line between two samples, so the oracle is that blend, computed
// here in double precision from the raw values.
#include "support/PhysicsActorTestSupport.h"

#include "support/RecordingLogSink.h"
#include "support/TempDir.h"

#include "base/io/FileSystem.h"
#include "base/io/ImageInfo.h"
#include "base/io/ImageUtil.h"
#include "base/io/NativeFileLoader.h"
#include "platform/physx/NxRay.h"
#include "terrain/TerrainDesc.h"
#include "terrain/TerrainTransformGroup.h"

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace physicstest;

namespace {

// A physics scene and a folder for the heightmap; one per case.
class TerrainColliderScene {
public:
    TerrainColliderScene()
    {
        FileSystem::getInstance().removeAllLoaders();
        FileSystem::getInstance().addLoader(new NativeFileLoader(dir_.path(), 10));
    }
    ~TerrainColliderScene() { FileSystem::getInstance().removeAllLoaders(); }

    // A static terrain of raw heights (row-major, side x side, two 8-bit
    // channels high byte first) centred on the origin.
    TerrainTransformGroup* addTerrain(int side, const std::vector<uint16_t>& raw, float heightScale,
                                      float unitsPerPixel)
    {
        ImageInfo image;
        image.width = image.height = side;
        image.bitDepth = 8;
        image.channels = 2;
        image.componentType = 1;
        image.layout = IL_RGB;
        image.data.resize(size_t(side) * side * 2);
        for (size_t i = 0; i < raw.size(); ++i) {
            image.data[i * 2] = uint8_t(raw[i] >> 8);
            image.data[i * 2 + 1] = uint8_t(raw[i] & 0xff);
        }
        const std::string path = dir_.file("height.png");
        if (!ImageUtil::savePNG(image, path.c_str()))
            return nullptr;
        TerrainDesc desc;
        desc.heightMap = path;
        desc.heightScale = heightScale;
        desc.unitsPerPixel = unitsPerPixel;
        auto* terrain = new TerrainTransformGroup("ground", desc);
        giveRigidBody(terrain, PhysicsObject::FLAG_STATIC | PhysicsObject::FLAG_COLLISION);
        world_.root()->addChild(terrain);
        world_.context().addNode(world_.root());
        return terrain;
    }

    // The y of the first static surface below (x, top, z), or NaN.
    float rayDown(float x, float top, float z)
    {
        NxRaycastHit hit;
        NxShape* shape = world_.scene().raycastClosestShape(NxRay(NxVec3(x, top, z), NxVec3(0, -1, 0)),
                                                            NX_STATIC_SHAPES, hit);
        return shape ? hit.worldImpact.y : std::nanf("");
    }

    PhysicsActorScene& world() { return world_; }

private:
    TempDir dir_;
    PhysicsActorScene world_;
};

double magnitude(int lo, int hi)
{
    const int e = *rc::gen::inRange(lo, hi + 1);
    return std::ldexp(1.0 + *rc::gen::inRange(0, 1000) / 1000.0, e);
}

} // namespace

RC_GTEST_PROP(PhysicsTerrainGenerated, RaysDownHitTheBilinearSurfaceAtAnySpacingAndScaleOracleBilinearBlend, ())
{
    const int side = (1 << *rc::gen::inRange(1, 6)) + 1;
    const std::vector<uint16_t> raw =
        *rc::gen::container<std::vector<uint16_t>>(size_t(side) * side, rc::gen::arbitrary<uint16_t>());
    const float spacing = float(magnitude(-3, 3));
    // heightScale is the height of raw 65535; negative turns the terrain
    // upside down, 0 makes it flat.
    const int sign = *rc::gen::element(-1, 0, 1);
    const float heightScale = float(sign * magnitude(-2, 9));
    RC_TAG(sign);

    TerrainColliderScene scene;
    TerrainTransformGroup* terrain = scene.addTerrain(side, raw, heightScale, spacing);
    RC_ASSERT(terrain != nullptr);
    RC_ASSERT(terrain->getTerrain().getSize() == unsigned(side));
    RC_ASSERT(actorOf(terrain) != nullptr);

    const double scale = double(terrain->getTerrain().getVerticalScale());
    auto height = [&](int c, int r) { return double(raw[size_t(r) * side + c]) * scale; };
    const double half = (side - 1) * 0.5;
    const double top = 65535.0 * std::fabs(scale) + 10.0;
    for (int i = 0; i < 30; ++i) {
        // A point on a grid line: along a row (between two columns) or along
        // a column, anywhere between its two samples.
        const bool alongRow = *rc::gen::arbitrary<bool>();
        const int c = *rc::gen::inRange(0, side - (alongRow ? 1 : 0));
        const int r = *rc::gen::inRange(0, side - (alongRow ? 0 : 1));
        const double t = *rc::gen::inRange(0, 101) / 100.0;
        double expected, column = c, row = r;
        if (alongRow) {
            column += t;
            expected = height(c, r) * (1 - t) + height(c + 1, r) * t;
        } else {
            row += t;
            expected = height(c, r) * (1 - t) + height(c, r + 1) * t;
        }
        // Samples sit at (column - half) x spacing, (row - half) x spacing.
        const float x = float((column - half) * spacing);
        const float z = float((row - half) * spacing);
        const float got = scene.rayDown(x, float(top), z);
        RC_ASSERT(std::isfinite(got));
        // Float heights of up to 65535 x scale, the ray's rounding over its
        // length and the ray test's own margin.
        const double tolerance = 1e-4 * top + 5e-3;
        RC_ASSERT(std::fabs(got - expected) <= tolerance);
    }
}

// The fixed cases behind the generated test: a terrain drawn upside down
// (negative heightScale) or flat (0) is hit where its height query says,
// and a box dropped on its gentle slope (4 degrees) comes to rest there.
TEST(PhysicsTerrainGeneratedCases, UpsideDownAndFlatTerrainsAreHitWhereTheyAreDrawn)
{
    const int side = 9;
    std::vector<uint16_t> raw(size_t(side) * side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            raw[size_t(y) * side + x] = uint16_t(20000 + 300 * x + 200 * y);
    for (float heightScale : {-30.0f, 0.0f, 30.0f}) {
        SCOPED_TRACE(heightScale);
        TerrainColliderScene scene;
        RecordingLogSink log;
        TerrainTransformGroup* terrain = scene.addTerrain(side, raw, heightScale, 2.0f);
        ASSERT_NE(nullptr, terrain);
        ASSERT_NE(nullptr, actorOf(terrain)) << log.text();
        for (float x : {-8.0f, -3.0f, 0.0f, 5.0f, 8.0f}) {
            for (float z : {-8.0f, 0.0f, 6.0f}) {
                EXPECT_NEAR(terrain->getHeightAtWorldPos(x, 0.0f, z), scene.rayDown(x, 100.0f, z), 0.01f)
                    << x << ", " << z;
            }
        }
        const float ground = terrain->getHeightAtWorldPos(1.0f, 0.0f, 1.0f);
        Shape* box = scene.world().addBox("crate", Vector3(1.0f, ground + 3.0f, 1.0f), Vector3(0.5f, 0.5f, 0.5f),
                                          PhysicsObject::FLAG_DYNAMIC | PhysicsObject::FLAG_COLLISION);
        scene.world().context().addNode(box);
        ASSERT_NE(nullptr, actorOf(box));
        scene.world().stepFrames(240);
        const NxVec3 position = actorOf(box)->getGlobalPosition();
        EXPECT_GT(position.y, terrain->getHeightAtWorldPos(position.x, 0.0f, position.z) + 0.3f)
            << "not fallen through";
        EXPECT_LT(std::fabs(actorOf(box)->getLinearVelocity().y), 0.05f);
    }
}
