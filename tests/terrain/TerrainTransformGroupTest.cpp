// The terrain node and its patch shapes: children and their names from the
// description, the empty node, the colour-map refresh from render events and
// the material a patch shape rebuilds when its layer choice changes.
#include "TerrainTestSupport.h"

#include "support/RecordingLogSink.h"

#include "terrain/GeoMipMappingTerrainPatch.h"
#include "terrain/TerrainDesc.h"
#include "terrain/TerrainMaterial.h"
#include "terrain/TerrainPatchShape.h"
#include "terrain/TerrainTransformGroup.h"

#include "render/Material.h"
#include "scenegraph/geometry/IShapeRenderObject.h"
#include "scenegraph/renderer/PassCamera.h"
#include "scenegraph/renderer/SceneRendererSettings.h"

#include <cmath>
#include <limits>
#include <string>

using terraintest::TerrainFixture;
using terraintest::writeImage;

namespace {

class DeletionCountingRenderObject : public IShapeRenderObject {
public:
    explicit DeletionCountingRenderObject(int* deletions) : deletions_(deletions) {}
    ~DeletionCountingRenderObject() override { ++*deletions_; }
    void invalidate() override {}

private:
    int* deletions_;
};

class TerrainTransformGroupTest : public TerrainFixture {
protected:
    void SetUp() override
    {
        TerrainFixture::SetUp();
        // Small stand-ins for the shared shader sources: the material only
        // registers its code here, nothing is compiled.
        dir_.writeStubShaders(false);
    }
    void TearDown() override
    {
        node_.reset();
        MaterialManager::getInstance().releaseDeviceObjects();
        TerrainFixture::TearDown();
    }

    // A heightmap of the given side whose height grows along +x, and
    // `layers` layers over 8 x 8 weight maps; layer 0 covers the left half.
    TerrainDesc makeDesc(int side, int patchSize, int layers)
    {
        TerrainDesc desc;
        desc.heightMap = file("h.png");
        EXPECT_TRUE(writeImage(desc.heightMap, side, side, 1,
                               [](int x, int) { return std::vector<uint8_t>{uint8_t(x)}; }));
        EXPECT_TRUE(writeImage(file("t.png"), 2, 2, 3, [](int, int) { return std::vector<uint8_t>{10, 20, 30}; }));
        for (int i = 0; i < layers; ++i) {
            TerrainLayerDesc layer;
            layer.name = "layer" + std::to_string(i);
            layer.detailMap = file("t.png");
            layer.weightMap = file(("w" + std::to_string(i) + ".png").c_str());
            layer.unitSize = 2.0f;
            layer.hasColor = true;
            layer.color[0] = uint8_t(200 * i);
            EXPECT_TRUE(writeImage(layer.weightMap, 8, 8, 1, [i](int x, int) {
                return std::vector<uint8_t>{uint8_t((x < 4) == (i == 0) ? 255 : 0)};
            }));
            desc.layers.push_back(layer);
        }
        desc.patchSize = patchSize;
        desc.lodTextureSize = 16;
        return desc;
    }

    std::unique_ptr<TerrainTransformGroup> node_;
};

TEST_F(TerrainTransformGroupTest, OnePatchShapePerPatchInRowMajorOrder)
{
    TerrainDesc desc = makeDesc(65, 17, 2);
    desc.flags = RawTransformGroup::TRANSFORM_FLAG_OC;
    desc.patchObjectMask = 0x30;
    node_ = std::make_unique<TerrainTransformGroup>("T", desc);
    EXPECT_STREQ(node_->getClassName(), "TerrainTransformGroup");
    EXPECT_TRUE(node_->getKindBits() & EntityKind::TERRAIN_TRANSFORM_GROUP);
    EXPECT_TRUE(node_->getKindBits() & EntityKind::TRANSFORM_GROUP);
    ASSERT_EQ(node_->getNumOfChildren(), 16u);
    for (unsigned row = 0; row < 4; ++row) {
        for (unsigned column = 0; column < 4; ++column) {
            Node* child = node_->getChildAt(row * 4 + column);
            const std::string name = "TPatch" + std::to_string(row) + "x" + std::to_string(column);
            EXPECT_EQ(child->getName(), name);
            ASSERT_TRUE(child->getKindBits() & EntityKind::TERRAIN_PATCH_SHAPE);
            auto* shape = static_cast<TerrainPatchShape*>(child);
            EXPECT_EQ(shape->getPatch(), node_->getTerrain().getPatch(column, row));
            EXPECT_EQ(shape->getGeometry(), shape->getPatch());
            EXPECT_EQ(shape->getTransformFlags(), RawTransformGroup::TRANSFORM_FLAG_OC);
            EXPECT_EQ(shape->getObjectMask(), 0x30u);
            EXPECT_TRUE(shape->hasShapeFlags(Shape::RECEIVES_SHADOWS));
            ASSERT_EQ(shape->getNumOfMaterials(), 1u);
            EXPECT_EQ(shape->getMaterial(0)->getName(), name + "_material");
        }
    }
    // The near level of a patch over one layer blends one layer; the far
    // level is the colour map alone.
    auto* first = static_cast<TerrainPatchShape*>(node_->getChildAt(0));
    auto* material = static_cast<TerrainMaterial*>(first->getMaterial(0));
    EXPECT_EQ(material->getDefineSet(0), TerrainMaterial::buildShaderCode(1, false));
    EXPECT_EQ(material->getDefineSet(2), TerrainMaterial::buildShaderCode(0, true));
    EXPECT_EQ(material->getLayerTexture(0), node_->getTerrain().getLayers()[0].detailTexture_);
    EXPECT_EQ(material->getLayerTexture(1), nullptr);
    EXPECT_EQ(material->getColorTexture(), node_->getTerrain().getColorTexture());
    // Extent 64 x 1.6 world units across.
    EXPECT_FLOAT_EQ(material->getBlendInfo()[2], 51.2f);
    EXPECT_EQ(material->getLodLevel(1.0e6f, first), 2);
    EXPECT_EQ(material->getLodLevel(0.0f, first), 0);
    EXPECT_EQ(material->getLodLevel(1.0e6f, nullptr), 0);
}

TEST_F(TerrainTransformGroupTest, WithoutHeightmapTheNodeStaysEmpty)
{
    struct Case {
        const char* heightMap;
    };
    for (const Case& c : {Case{""}, Case{"missing.png"}}) {
        TerrainDesc desc = makeDesc(33, 17, 1);
        desc.heightMap = c.heightMap[0] ? file(c.heightMap) : "";
        node_ = std::make_unique<TerrainTransformGroup>("T", desc);
        EXPECT_EQ(node_->getNumOfChildren(), 0u) << c.heightMap;
        EXPECT_TRUE(node_->getRenderListeners().empty());
        EXPECT_EQ(node_->getTerrain().getSize(), 0u);
        EXPECT_EQ(node_->getHeightAtWorldPos(0, 0, 0), 0.0f);
    }
}

TEST_F(TerrainTransformGroupTest, PaintedColorMapUploadsAfterFiftyFramesAndNeverInShadowPasses)
{
    TerrainDesc desc = makeDesc(33, 17, 1);
    desc.dynamicLodTexture = true;
    node_ = std::make_unique<TerrainTransformGroup>("T", desc);
    ASSERT_EQ(node_->getRenderListeners().size(), 1u);
    GeoMipMappingTerrain& terrain = node_->getTerrain();
    const uint8_t red[3] = {255, 0, 0};
    terrain.paintColorMap(red, 1, 3, 3, 1.0f);
    ASSERT_TRUE(terrain.isColorMapDirty());

    SceneRendererSettings settings(window_.device(), nullptr);
    PassCamera camera(&settings);
    PassCamera shadowCamera(&settings);
    shadowCamera.shadowGeneration_ = true;
    auto render = [&](PassCamera& pass, uint32_t frame) {
        settings.frameCounter_ = frame;
        node_->notifyRendered(&pass);
    };
    render(camera, 10);
    render(camera, 50);
    EXPECT_TRUE(terrain.isColorMapDirty()) << "frame 50 is not later than 0 + 50";
    render(shadowCamera, 200);
    EXPECT_TRUE(terrain.isColorMapDirty()) << "shadow passes never upload";
    EXPECT_EQ(node_->getLastColorUploadFrame(), 0u);
    render(camera, 51);
    EXPECT_FALSE(terrain.isColorMapDirty());
    EXPECT_EQ(node_->getLastColorUploadFrame(), 51u);

    terrain.paintColorMap(red, 1, 4, 4, 1.0f);
    render(camera, 101);
    EXPECT_TRUE(terrain.isColorMapDirty());
    render(camera, 102);
    EXPECT_FALSE(terrain.isColorMapDirty());
    // Events other than the render event do nothing.
    terrain.paintColorMap(red, 1, 5, 5, 1.0f);
    settings.frameCounter_ = 500;
    node_->onAction(nullptr, ScenegraphNode::worldTransformEventId, nullptr, &camera);
    EXPECT_TRUE(terrain.isColorMapDirty());
}

TEST_F(TerrainTransformGroupTest, WeightChangeRebuildsThePatchMaterial)
{
    node_ = std::make_unique<TerrainTransformGroup>("T", makeDesc(33, 17, 2));
    ASSERT_EQ(node_->getNumOfChildren(), 4u);
    auto* shape = static_cast<TerrainPatchShape*>(node_->getChildAt(0));
    Material* old = shape->getMaterial(0);
    old->addRef();  // kept alive to see the shape let go of it
    int renderObjectDeletions = 0;
    shape->setRenderObject(new DeletionCountingRenderObject(&renderObjectDeletions));

    // Layer 1 now covers everything: the left patches choose it as well.
    GeoMipMappingTerrain& terrain = node_->getTerrain();
    Image* weights = terrain.getLayers()[1].weightMap_;
    std::fill(weights->data.begin(), weights->data.end(), uint8_t(255));
    terrain.updateWeightRegion(1, 0, 0, 32, 32);

    ASSERT_EQ(shape->getNumOfMaterials(), 1u);
    auto* rebuilt = static_cast<TerrainMaterial*>(shape->getMaterial(0));
    EXPECT_NE(rebuilt, old);
    EXPECT_EQ(old->getRefCount(), 1) << "only the test holds the old material";
    EXPECT_STREQ(rebuilt->getName(), "TPatch0x0_material");
    EXPECT_EQ(renderObjectDeletions, 1);
    EXPECT_EQ(shape->getRenderObject(), nullptr);
    // The patch over the left half had one layer; now it blends two.
    ASSERT_NE(shape->getPatch()->getChosenLayer(1), nullptr);
    EXPECT_EQ(rebuilt->getLayerTexture(1), shape->getPatch()->getChosenLayer(1)->detailTexture_);
    EXPECT_NE(rebuilt->getLayerTexture(1), nullptr);
    EXPECT_EQ(rebuilt->getDefineSet(0), TerrainMaterial::buildShaderCode(2, false));
    MaterialManager::getInstance().releaseMaterial(old);
}

TEST_F(TerrainTransformGroupTest, HeightAtWorldPosFollowsTheNodeTransform)
{
    TerrainDesc desc = makeDesc(33, 17, 1);
    desc.unitsPerPixel = 2.0f;
    desc.heightScale = 65535.0f;  // one world unit per raw step
    node_ = std::make_unique<TerrainTransformGroup>("T", desc);
    node_->setTranslation(Vector3(100.0f, 5.0f, -40.0f));
    // Column 20 is 4 samples right of the centre (local x = 8); the raw
    // height of a column is its number. The y argument only matters
    // through the transform.
    EXPECT_NEAR(node_->getHeightAtWorldPos(108.0f, 1234.0f, -40.0f), 20.0f, 1e-4f);
    EXPECT_NEAR(node_->getHeightAtWorldPos(109.0f, 0.0f, -30.0f), 20.5f, 1e-4f);
    EXPECT_EQ(node_->getHeightAtWorldPos(0.0f, 0.0f, 0.0f), 0.0f) << "outside the terrain";
}

TEST_F(TerrainTransformGroupTest, HeightIsAskedOnlyAtFinitePositions)
{
    TerrainDesc desc = makeDesc(33, 17, 1);
    desc.heightScale = 65535.0f;
    node_ = std::make_unique<TerrainTransformGroup>("T", desc);
    ASSERT_GT(node_->getTerrain().getSize(), 0u);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    RecordingLogSink log;
    for (const Vector3& p : {Vector3(nan, 0, 0), Vector3(0, 0, inf), Vector3(0, -inf, 0), Vector3(inf, 0, -inf)}) {
        const float height = node_->getHeightAtWorldPos(p.x, p.y, p.z);
        EXPECT_EQ(height, 0.0f) << p.x << " " << p.y << " " << p.z;
    }
    EXPECT_TRUE(log.contains("Error: terrain 'T': the height is asked at nan, 0, 0, which is no position\n"))
        << log.text();
    // The raw lookup keeps NaN out of its integer casts as well.
    EXPECT_EQ(node_->getTerrain().getHeightAt(nan, 3.0f), 0.0f);
    EXPECT_EQ(node_->getTerrain().getHeightAt(3.0f, nan), 0.0f);
}

TEST_F(TerrainTransformGroupTest, ZeroOrNonFiniteScalesAreRefusedWithAMessage)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float unitsPerPixel;
        float heightScale;
    };
    for (const Case& c : {Case{0.0f, 1.0f}, Case{nan, 1.0f}, Case{-2.0f, 1.0f},
                          Case{std::numeric_limits<float>::infinity(), 1.0f}, Case{1.0f, nan}}) {
        TerrainDesc desc = makeDesc(33, 17, 1);
        desc.unitsPerPixel = c.unitsPerPixel;
        desc.heightScale = c.heightScale;
        RecordingLogSink log;
        node_ = std::make_unique<TerrainTransformGroup>("T", desc);
        EXPECT_EQ(node_->getNumOfChildren(), 0u) << c.unitsPerPixel << " " << c.heightScale;
        EXPECT_EQ(node_->getTerrain().getSize(), 0u);
        EXPECT_TRUE(log.contains("Error: terrain 'T': unitsPerPixel ")) << log.text();
        EXPECT_TRUE(log.contains("the terrain is not built\n"));
    }
    // A negative height scale is a terrain upside down, not an error.
    TerrainDesc desc = makeDesc(33, 17, 1);
    desc.heightScale = -1.0f;
    node_ = std::make_unique<TerrainTransformGroup>("T", desc);
    EXPECT_GT(node_->getNumOfChildren(), 0u);
}

TEST_F(TerrainTransformGroupTest, LodTextureSizeOutsideTheDeviceRangeTakesTheNearestBound)
{
    struct Case {
        int requested;
        int deviceMax;
        int expected;
        bool logged;
    };
    const Case cases[] = {
        {16, 4096, 16, false}, {1, 4096, 1, false},     {4096, 4096, 4096, false}, {0, 4096, 1, true},
        {-7, 4096, 1, true},   {5000, 4096, 4096, true}, {100000, 0, 5181, true},
    };
    for (const Case& c : cases) {
        RecordingLogSink log;
        EXPECT_EQ(c.expected, TerrainTransformGroup::validLodTextureSize("T", c.requested, c.deviceMax))
            << c.requested;
        EXPECT_EQ(c.logged, log.contains("Error: terrain 'T': lodTextureSize")) << c.requested << log.text();
    }

    // A scene's negative size builds the terrain with a 1 x 1 colour map
    // instead of ending the process.
    TerrainDesc desc = makeDesc(33, 17, 1);
    desc.lodTextureSize = -1;
    node_ = std::make_unique<TerrainTransformGroup>("T", desc);
    EXPECT_EQ(1u, node_->getTerrain().getColorMapSize());
    EXPECT_EQ(4u, node_->getNumOfChildren());
}

// On a device that takes 16384 (Mesa's software driver) a colour map of
// that size would hold gigabytes with its copies: the memory budget of a
// requested texture (256 MiB) bounds the size with every copy held at once
// counted: 10 bytes a texel while a map with mips is uploaded (the colour
// image 3, its software mips 1, the driver's RGBA copy with mips 6), 14 for
// a dynamic map (no mips; the RGBA copy, live and unpainted colours, texel
// owners), and 3 + one byte a layer while the layers are blended.
TEST_F(TerrainTransformGroupTest, LodTextureSizeIsBoundedByTheMemoryBudget)
{
    const auto side = [](double bytes) { return int(std::floor(std::sqrt(256.0 * 1024 * 1024 / bytes))); };
    const int fixed = side(10);
    const int dynamic = side(14);
    const int twentyLayers = side(23);
    struct Case {
        int requested;
        bool dynamic;
        unsigned layers;
        int expected;
        bool logged;
    };
    const Case cases[] = {
        {16384, false, 1, fixed, true},          {8192, false, 1, fixed, true},
        {2147483647, false, 1, fixed, true},     {fixed, false, 7, fixed, false},
        {fixed + 1, false, 1, fixed, true},      {16384, true, 1, dynamic, true},
        {dynamic, true, 1, dynamic, false},      {dynamic + 1, true, 1, dynamic, true},
        {512, true, 1, 512, false},              {16384, false, 20, twentyLayers, true},
        {16384, true, 20, twentyLayers, true},
    };
    for (const Case& c : cases) {
        RecordingLogSink log;
        EXPECT_EQ(c.expected, TerrainTransformGroup::validLodTextureSize("T", c.requested, 16384, c.dynamic, c.layers))
            << c.requested << (c.dynamic ? " dynamic" : "") << " " << c.layers << " layers";
        EXPECT_EQ(c.logged, log.contains("Error: terrain 'T': lodTextureSize " + std::to_string(c.requested) +
                                         " must be 1 to " + std::to_string(c.expected)))
            << c.requested << log.text();
    }
}

}  // namespace
