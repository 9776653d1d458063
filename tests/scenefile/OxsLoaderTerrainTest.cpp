// The terrain element: the description its attributes and layers give, the
// node built at its end with the placeholder's transform, ids and physics,
// and the cases that build no terrain.
#include "OxsLoaderFixture.h"

#include "terrain/TerrainPatchShape.h"
#include "terrain/TerrainTransformGroup.h"

#include <cmath>

namespace {

// info.png and detail.png are listed both under a fileId and under a name, height.png and
// weight.png under a fileId alone. A layer can thus refer to the same picture either way, and the
// tests can show which kind of reference each attribute takes.
const char* const kFiles =
    "<Files><File fileId=\"1\" filename=\"height.png\"/><File fileId=\"2\" filename=\"detail.png\"/>"
    "<File fileId=\"3\" filename=\"weight.png\"/><File name=\"info\" filename=\"info.png\"/>"
    "<File fileId=\"4\" filename=\"info.png\"/><File name=\"detail\" filename=\"detail.png\"/></Files>\n";

} // namespace

// Writes small pictures for the terrain to read and puts a recording function in place of the
// physics hook, so that a test can see which node was given a body and with what values.
class OxsLoaderTerrainTest : public OxsLoaderFixture {
protected:
    void SetUp() override
    {
        OxsLoaderFixture::SetUp();
        const uint8_t height[1] = {100};
        // 17 samples a side equal the default patch size of 17 and are also 2 * 8 + 1, which suits
        // the patch size of 9 used below.
        ASSERT_TRUE(materialtest::writePng(data_.file("height.png"), 17, 17, 1, height));
        const uint8_t weight[1] = {255};
        ASSERT_TRUE(materialtest::writePng(data_.file("weight.png"), 8, 8, 1, weight));
        ASSERT_TRUE(materialtest::writePng(data_.file("info.png"), 4, 4, 1, weight));
        png("detail.png");
        OxsLoader::hooks().applyRigidBody = &recordBody;
        // The list is static and outlives a single test, so bodies recorded by an earlier test
        // would be counted here without this.
        bodies().clear();
    }

    // The hook is a plain function pointer and gets no test object, so the record has to live in
    // static storage. The node pointers in it are not owned and are good only as long as the
    // loaded scene exists.
    static std::vector<std::pair<TransformGroup*, OxsRigidBodyDesc>>& bodies()
    {
        static std::vector<std::pair<TransformGroup*, OxsRigidBodyDesc>> list;
        return list;
    }
    // The description is copied into the list, since the reference is only known to be good during
    // the call.
    static void recordBody(TransformGroup* node, const OxsRigidBodyDesc& desc) { bodies().emplace_back(node, desc); }

    // Puts the attributes into the terrain's start tag, the layers inside its Layers element and
    // the rest behind the terrain, within "world". The attributes must not repeat name or
    // heightMapId: XML forbids an attribute twice in one tag and the load would fail. The result
    // is null when the load fails or when no terrain node named "land" was built.
    TerrainTransformGroup* loadTerrain(const std::string& attributes, const std::string& layers,
                                       const std::string& after = "")
    {
        TransformGroup* root = loadText(doc(std::string(kFiles) +
                                            scene("<TransformGroup name=\"world\">"
                                                  "<TerrainTransformGroup name=\"land\" heightMapId=\"1\" " +
                                                  attributes + "><Layers>" + layers +
                                                  "</Layers></TerrainTransformGroup>" + after +
                                                  "</TransformGroup>")));
        return root ? find<TerrainTransformGroup>(root, "land") : nullptr;
    }
};

TEST_F(OxsLoaderTerrainTest, DescriptionFromAttributesAndLayers)
{
    TerrainTransformGroup* land = loadTerrain(
        "unitsPerPixel=\"2\" heightScale=\"655.35\" lodBlendStart=\"30\" lodBlendEnd=\"60\" patchSize=\"9\" "
        "maxLODDistance=\"90\" lodTextureSize=\"64\" globalLayerWeight=\"0.5\" oc=\"true\" objectMask=\"0x10\"",
        "<Layer name=\"grass\" detailMapId=\"2\" weightMapId=\"3\" unitSize=\"4\" plane=\"zy\" "
        "distanceColor=\"1 0.5 2\"/>"
        "<Layer detailMapId=\"2\" weightMapId=\"3\"/>"
        "<Layer detailMapId=\"2\" unitSize=\"1\"/>"
        "<Layer detailMapId=\"2\" weightMapId=\"3\" unitSize=\"1\" plane=\"XY\"/>"
        "<InfoLayer name=\"soil\" fileId=\"4\"/><InfoLayer name=\"byName\" file=\"info\"/>"
        "<InfoLayer fileId=\"4\"/><InfoLayer name=\"lost\" fileId=\"99\"/>");
    ASSERT_NE(nullptr, land);
    const GeoMipMappingTerrain& terrain = land->getTerrain();
    EXPECT_FLOAT_EQ(2.0f, terrain.getUnitsPerPixel());
    // The height scale is spread over the 16-bit range: 655.35 / 65535 is 0.01 per height step.
    EXPECT_FLOAT_EQ(655.35f / 65535.0f, terrain.getVerticalScale());
    EXPECT_FLOAT_EQ(30.0f, terrain.getLodBlendStart());
    EXPECT_FLOAT_EQ(60.0f, terrain.getLodBlendEnd());
    EXPECT_EQ(9, terrain.getPatchSize());
    EXPECT_FLOAT_EQ(90.0f, terrain.getMaxLODDistance());
    EXPECT_FLOAT_EQ(0.5f, terrain.getGlobalLayerWeight());
    EXPECT_EQ("height.png", terrain.getHeightMapFileName());

    // Layers without a weight map or a unit size are skipped.
    const std::vector<TerrainLayer>& layers = terrain.getLayers();
    // Four layers go in; the second lacks a unitSize and the third a weightMapId. The count is
    // asserted because the lines below index the vector directly.
    ASSERT_EQ(2u, layers.size());
    EXPECT_EQ("grass", layers[0].name_);
    // "zy" is stored as 1, whereas "XY" of the last layer is not recognised and leaves the 0
    // checked below.
    EXPECT_FLOAT_EQ(1.0f, layers[0].plane_);
    EXPECT_TRUE(layers[0].hasDistanceColor_);
    EXPECT_EQ(255, layers[0].distanceColor_[0]);
    // 0.5 * 255 is 127.5 and becomes 127; the third component, 2 * 255 = 510, is limited to 255.
    EXPECT_EQ(127, layers[0].distanceColor_[1]) << "each component times 255, truncated";
    EXPECT_EQ(255, layers[0].distanceColor_[2]) << "clamped";
    EXPECT_EQ("UnnamedLayer", layers[1].name_) << "no detailMap text to name it after";
    EXPECT_FLOAT_EQ(0.0f, layers[1].plane_) << "the plane names are exact";
    EXPECT_FALSE(layers[1].hasDistanceColor_);

    // Info layers need a name and a file id that resolves.
    ASSERT_EQ(1u, terrain.getInfoLayers().size());
    // Of the four info layers, "byName" gives a file name reference instead of a fileId, the third
    // has no name and fileId 99 of "lost" is not in the list, which leaves "soil".
    EXPECT_EQ("soil", terrain.getInfoLayers()[0].name_);
    EXPECT_EQ("info.png", terrain.getInfoLayers()[0].fileName_);

    // The patches take the element's transform flags; the terrain its mask.
    ASSERT_LT(0u, land->getNumOfChildren());
    TerrainPatchShape* patch = dynamic_cast<TerrainPatchShape*>(land->getChildAt(0));
    ASSERT_NE(nullptr, patch);
    // oc="true" was written on the terrain element but is checked on a patch, because the patches
    // are the children that carry the flag. The mask goes the other way: 0x10 stays on the terrain
    // and the patch keeps a full one.
    EXPECT_EQ(RawTransformGroup::TRANSFORM_FLAG_OC, patch->getTransformFlags());
    EXPECT_EQ(0xFFFFFFFFu, patch->getObjectMask());
    EXPECT_EQ(0x10u, land->getObjectMask());
}

TEST_F(OxsLoaderTerrainTest, DefaultsWithoutAttributes)
{
    // The detail map is referenced by name here instead of by id, which is also what gives the
    // unnamed layer its name.
    TerrainTransformGroup* land = loadTerrain("", "<Layer detailMap=\"detail\" weightMapId=\"3\" unitSize=\"1\"/>");
    ASSERT_NE(nullptr, land);
    const GeoMipMappingTerrain& terrain = land->getTerrain();
    EXPECT_FLOAT_EQ(1.6f, terrain.getUnitsPerPixel());
    // The default height scale is 6553.6, so one height step is 6553.6 / 65535, just over 0.1.
    EXPECT_FLOAT_EQ(6553.6f / 65535.0f, terrain.getVerticalScale());
    EXPECT_FLOAT_EQ(100.0f, terrain.getLodBlendStart());
    EXPECT_FLOAT_EQ(220.0f, terrain.getLodBlendEnd());
    EXPECT_EQ(17, terrain.getPatchSize());
    EXPECT_FLOAT_EQ(160.0f, terrain.getMaxLODDistance());
    EXPECT_FLOAT_EQ(0.15f, terrain.getGlobalLayerWeight());
    ASSERT_EQ(1u, terrain.getLayers().size());
    EXPECT_EQ("detail", terrain.getLayers()[0].name_) << "lacking a name, the layer is named after its map";
}

TEST_F(OxsLoaderTerrainTest, NodeTakesPlaceholderTransformAndIds)
{
    TransformGroup* root = loadText(doc(
        std::string(kFiles) +
        scene("<TransformGroup name=\"world\"><TerrainTransformGroup name=\"land\" heightMapId=\"1\" nodeId=\"5\" "
              "userAttrId=\"6\" translation=\"1 2 3\" rotation=\"0 90 0\" scale=\"2 2 2\" visibility=\"false\">"
              "<Layers><Layer detailMapId=\"2\" weightMapId=\"3\" unitSize=\"1\"/></Layers>"
              "</TerrainTransformGroup><TransformGroup name=\"after\"/></TransformGroup>") +
        "<UserAttributes><UserAttribute id=\"6\"><Attribute name=\"kind\" type=\"string\" value=\"ground\"/>"
        "</UserAttribute></UserAttributes>"));
    ASSERT_NE(nullptr, root);
    TerrainTransformGroup* land = find<TerrainTransformGroup>(root, "land");
    ASSERT_NE(nullptr, land);
    TransformGroup* world = find(root, "world");
    // Two children, the terrain and "after", mean that the placeholder itself is no longer in the
    // tree.
    ASSERT_EQ(2u, world->getNumOfChildren());
    EXPECT_EQ(land, world->getChildAt(0));
    EXPECT_EQ(world, find(root, "after")->getParent()) << "the terrain does not become the current parent";
    EXPECT_EQ(Vector3(1.0f, 2.0f, 3.0f), land->getTranslation());
    // The file gives degrees and the node holds radians, so 90 becomes pi / 2.
    EXPECT_NEAR(1.5707963f, land->getRotation().y, 1e-5f);
    EXPECT_EQ(Vector3(1.0f, 1.0f, 1.0f), land->getScale()) << "the scale is not carried over";
    EXPECT_FALSE(land->isVisible());
    EXPECT_NE(nullptr, land->getUserAttributes().find("kind")) << "the user attributes reach the terrain node";
    EXPECT_TRUE(bodies().empty()) << "no static body, no physics";
}

// The trigger flag and the density are given on purpose to show that they are dropped: the flags
// hold nothing beyond rigid body and static, and hasDensity stays false. The collision mask,
// restitution and static friction are passed on and marked as changed.
TEST_F(OxsLoaderTerrainTest, StaticBodyCarriesSurfaceValuesOnly)
{
    TerrainTransformGroup* land =
        loadTerrain("static=\"true\" trigger=\"true\" restitution=\"0.25\" staticFriction=\"0.75\" "
                    "collisionMask=\"12\" density=\"3\"",
                    "<Layer detailMapId=\"2\" weightMapId=\"3\" unitSize=\"1\"/>");
    ASSERT_NE(nullptr, land);
    ASSERT_EQ(1u, bodies().size()) << "the placeholder gets no body of its own";
    EXPECT_EQ(land, bodies()[0].first);
    const OxsRigidBodyDesc& body = bodies()[0].second;
    EXPECT_EQ(OxsRigidBodyDesc::FLAG_RIGID_BODY | OxsRigidBodyDesc::FLAG_STATIC, body.flags);
    EXPECT_EQ(OxsRigidBodyDesc::MASK_COLLISION_GROUP | OxsRigidBodyDesc::MASK_RESTITUTION |
                  OxsRigidBodyDesc::MASK_STATIC_FRICTION,
              body.changedMask);
    EXPECT_EQ(12u, body.collisionMask);
    EXPECT_FLOAT_EQ(0.25f, body.restitution);
    EXPECT_FLOAT_EQ(0.75f, body.staticFriction);
    EXPECT_FALSE(body.hasDensity);

    // The record still holds the static body of the first load and would hide whether the second
    // one added anything.
    bodies().clear();
    loadTerrain("dynamic=\"true\"", "<Layer detailMapId=\"2\" weightMapId=\"3\" unitSize=\"1\"/>");
    EXPECT_TRUE(bodies().empty()) << "only a static body carries over";
}

// The one Layer has neither a weight map nor a unit size, and the foliage and detail layers do not
// count as ground layers, so nothing is left to build from. The static flag then yields no body,
// and the user attributes for id 6 have no node to go to.
TEST_F(OxsLoaderTerrainTest, WithoutLayersNoTerrainIsBuilt)
{
    TransformGroup* root = loadText(
        doc(std::string(kFiles) +
            scene("<TerrainTransformGroup name=\"land\" heightMapId=\"1\" nodeId=\"5\" userAttrId=\"6\" "
                  "static=\"true\"><Layers><Layer detailMapId=\"2\"/><FoliageLayer name=\"f\"/><DetailLayer "
                  "name=\"d\"/></Layers></TerrainTransformGroup><TransformGroup name=\"after\"/>") +
            "<UserAttributes><UserAttribute id=\"6\"><Attribute name=\"kind\" type=\"string\" value=\"x\"/>"
            "</UserAttribute></UserAttributes>"));
    ASSERT_NE(nullptr, root);
    // Neither a terrain nor its placeholder may remain, and the element that follows must attach
    // to the root as if the terrain had not been there.
    EXPECT_EQ(nullptr, find(root, "land"));
    ASSERT_EQ(1u, root->getNumOfChildren());
    EXPECT_EQ(root, find(root, "after")->getParent());
    EXPECT_TRUE(bodies().empty());
}
