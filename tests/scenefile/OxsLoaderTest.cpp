// The loader's core: versions, the element grammar, parse failures, the node
// hierarchy with its attributes, references by id and name, user
// attributes, onCreate callbacks and the physics hook.
#include "OxsLoaderFixture.h"

#include "base/io/FileSystem.h"
#include "base/io/NativeFileLoader.h"
#include "base/math/BoundingSphere.h"
#include "scenegraph/Camera.h"
#include "scenegraph/LODTransformGroup.h"
#include "scenegraph/LightSource.h"
#include "scenegraph/Shape.h"
#include "scenegraph/UserAttribute.h"
#include "scenegraph/geometry/Geometry.h"
#include "scenegraph/geometry/MeshData.h"
#include "scenefile/OxsElementTable.h"
#include "base/util/EntityRegistry.h"
#include "script/LuaScriptSystem.h"
#include "script/ScriptOnCreateCaller.h"
#include "terrain/TerrainTransformGroup.h"
#include "terrain/detail/TerrainDetailTransformGroup.h"
#include "render/CustomShader.h"
#include "render/Material.h"

#include <cmath>
#include <vector>

namespace {

// One triangle that can be referenced as shapeId 5 or by the name "tri". Its single subset covers
// all 3 vertices and 3 indices.
const char* const kTriangle =
    "<Shapes><IndexedTriangleSet name=\"tri\" shapeId=\"5\">"
    "<Vertices count=\"3\"><v p=\"0 0 0\"/><v p=\"1 0 0\"/><v p=\"0 1 0\"/></Vertices>"
    "<Triangles count=\"1\"><t vi=\"0 1 2\"/></Triangles>"
    "<Subsets count=\"1\"><Subset firstVertex=\"0\" numVertices=\"3\" firstIndex=\"0\" numIndices=\"3\"/></Subsets>"
    "</IndexedTriangleSet></Shapes>\n";

} // namespace

class OxsLoaderTest : public OxsLoaderFixture {};

// The version is compared as text and not as a number: "1.60" and " 1.6" are refused although they
// have the value of 1.6. A missing version is refused in the same way.
TEST_F(OxsLoaderTest, AcceptsOnlyVersionsOneFiveAndOneSix)
{
    struct Case {
        const char* root;
        bool loads;
    };
    const Case cases[] = {
        {"<oxS version=\"1.5\">", true},   {"<oxS version=\"1.6\">", true},  {"<oxS version=\"1.60\">", false},
        {"<oxS version=\"1.4\">", false},  {"<oxS>", false},                 {"<oxS version=\" 1.6\">", false},
    };
    for (const Case& c : cases) {
        RecordingLogSink sink;
        TransformGroup* root = loadText(std::string(c.root) + "<Scene><TransformGroup name=\"a\"/></Scene></oxS>");
        EXPECT_EQ(c.loads, root != nullptr) << c.root;
        // Compared with the negated result, so the message must appear for a refused version and
        // must be absent for an accepted one.
        EXPECT_EQ(!c.loads, sink.contains("Incorrect oxs version. Version 1.5 or 1.6 required.\n")) << c.root;
    }
}

TEST_F(OxsLoaderTest, SceneRootTakesTheDocumentNameAndAFullObjectMask)
{
    TransformGroup* root = loadText(doc(scene("")));
    ASSERT_NE(nullptr, root);
    EXPECT_STREQ("test", root->getName());
    // The root's mask has all 32 bits set, unlike an ordinary node, whose default is 0xffff.
    EXPECT_EQ(0xFFFFFFFFu, root->getObjectMask());
    EXPECT_EQ(nullptr, root->getParent());
}

TEST_F(OxsLoaderTest, MissingFileGivesNullWithoutALogLine)
{
    RecordingLogSink sink;
    EXPECT_EQ(nullptr, OxsLoader::loadSceneFile("does/not/exist.oxs", false));
    EXPECT_EQ("", sink.text());
}

TEST_F(OxsLoaderTest, SyntaxErrorIsReportedWithItsLineAndFailsTheLoad)
{
    RecordingLogSink sink;
    EXPECT_EQ(nullptr, loadText("<oxS version=\"1.6\">\n<Scene>\n<TransformGroup name=\"a\">\n</Scene>\n</oxS>\n"));
    EXPECT_TRUE(sink.contains("Parse error at line 4 of scene file scene.oxs:\nmismatched tag\n")) << sink.text();
}

// The 8-bit encodings the configuration reader takes are read here too;
// names come out in UTF-8 whatever the file's bytes were.
TEST_F(OxsLoaderTest, DeclaredEightBitEncodingsAreRead)
{
    struct Case {
        const char* encoding;
        // The bytes are written as hex escapes so that the encoding of this source does not
        // matter. Such an escape takes in all hex digits that follow it, so the character after
        // one must not be 0-9 or a-f; the blank and the "q" used here end it.
        std::string name;      // as the file's bytes
        const char* expected;  // UTF-8
    };
    // Byte 0x80 is the euro sign in windows-1252 and becomes the three bytes e2 82 ac; 0x93 and
    // 0x94 are the curly quotes. "cp1252" must work as another name for the same encoding. 0xe9 is
    // the same letter in windows-1252 and ISO-8859-1.
    const Case cases[] = {
        {"windows-1252", "Caf\xe9 \x80", "Caf\xc3\xa9 \xe2\x82\xac"},
        {"cp1252", "\x93q\x94", "\xe2\x80\x9cq\xe2\x80\x9d"},
        {"ISO-8859-1", "Caf\xe9", "Caf\xc3\xa9"},
    };
    for (const Case& c : cases) {
        RecordingLogSink sink;
        TransformGroup* root = loadText(std::string("<?xml version=\"1.0\" encoding=\"") + c.encoding +
                                        "\"?>\n<oxS version=\"1.6\" name=\"test\"><Scene><TransformGroup name=\"" +
                                        c.name + "\"/></Scene></oxS>\n");
        ASSERT_NE(nullptr, root) << c.encoding << sink.text();
        ASSERT_EQ(root->getChildren().size(), 1u) << c.encoding;
        EXPECT_STREQ(root->getChildren()[0]->getName(), c.expected) << c.encoding;
    }
    RecordingLogSink sink;
    EXPECT_EQ(nullptr, loadText("<?xml version=\"1.0\" encoding=\"koi8-r\"?>\n<oxS version=\"1.6\"/>\n"));
    EXPECT_TRUE(sink.contains("Parse error at line 1 of scene file scene.oxs:\nunknown encoding"))
        << sink.text();
}

TEST_F(OxsLoaderTest, SyntaxErrorInALaterBlockStillFails)
{
    // More than one 8192-byte block before the error.
    std::string nodes;
    // A line has 47 characters plus the digits of its number, so 400 of them come to 19890 bytes
    // and the broken tag lies in the third block.
    for (int i = 0; i < 400; ++i)
        nodes += "<TransformGroup name=\"n" + std::to_string(i) + "\" translation=\"1 2 3\"/>\n";
    RecordingLogSink sink;
    // The tag is cut off before its closing bracket. By then hundreds of nodes have been read from
    // earlier blocks, and the load must still return null.
    EXPECT_EQ(nullptr, loadText(doc(scene(nodes + "<Broken"))));
    EXPECT_TRUE(sink.contains("Parse error at line")) << sink.text();
}

TEST_F(OxsLoaderTest, DocumentLargerThanOneBlockLoadsWhole)
{
    std::string nodes;
    for (int i = 0; i < 400; ++i)
        nodes += "<TransformGroup name=\"n" + std::to_string(i) + "\" translation=\"1 2 3\"/>\n";
    // Guards what the test rests on: 16384 is two blocks of 8192 bytes, so the text needs at least
    // a third. If the lines were shortened below that, this fails instead of the test quietly
    // losing its point.
    ASSERT_GT(nodes.size(), 16384u);
    TransformGroup* root = loadText(doc(scene(nodes)));
    ASSERT_NE(nullptr, root);
    // An element that is cut by a block boundary must be read as one, neither lost nor doubled, or
    // the count would not be 400.
    EXPECT_EQ(400u, root->getNumOfChildren());
}

// Three reasons to skip are covered: a known element in the wrong place, a name in the wrong case
// and an unknown name. Skipping takes in the whole subtree, so a valid TransformGroup inside a
// Comment builds nothing. It is silent, which the empty log at the end checks.
TEST_F(OxsLoaderTest, UnknownMisplacedAndWronglyCasedElementsAreSkippedWithTheirSubtrees)
{
    RecordingLogSink sink;
    TransformGroup* root = loadText(doc(
        "<Shape name=\"misplaced\"/>\n"
        "<scene><TransformGroup name=\"lowerCaseScene\"/></scene>\n" +
        scene("<Comment><TransformGroup name=\"insideComment\"/></Comment>\n"
              "<TransformGroup name=\"kept\"><transformgroup name=\"lowerCase\"/></TransformGroup>\n")));
    ASSERT_NE(nullptr, root);
    EXPECT_EQ(1u, root->getNumOfChildren());
    EXPECT_NE(nullptr, find(root, "kept"));
    for (const char* skipped : {"misplaced", "lowerCaseScene", "insideComment", "lowerCase"})
        EXPECT_EQ(nullptr, find(root, skipped)) << skipped;
    EXPECT_EQ("", sink.text());
}

// The root name is matched with its case, "oxS", so "oxs" is skipped like other unknown elements
// and no scene is ever begun.
TEST_F(OxsLoaderTest, RootElementWithAnotherNameBuildsNothing)
{
    EXPECT_EQ(nullptr, loadText("<oxs version=\"1.6\"><Scene/></oxs>"));
}

TEST_F(OxsLoaderTest, ElementTableNamesEveryChildStateOnce)
{
    // Children are looked up by name within their parent: two children of
    // one state with the same name would make the second unreachable.
    for (int id = 0; id < OxsElementTable::STATE_COUNT; ++id) {
        const OxsElementState& state = OxsElementTable::getState(id);
        // The list of children ends at the first 0 or at MAX_CHILDREN, whichever comes first; the
        // bound is tested first so that a full list is not read past its end. It follows that
        // state 0 cannot be listed as a child.
        for (int i = 0; i < OxsElementState::MAX_CHILDREN && state.children[i]; ++i) {
            const char* name = OxsElementTable::getState(state.children[i]).name;
            // The name is looked up again under its parent and must lead back to the same state.
            // If a name stood twice, the lookup could return just one of the two ids and the other
            // entry would fail here.
            EXPECT_EQ(state.children[i], OxsElementTable::findChild(id, name)) << "state " << id << " child " << name;
        }
    }
    // Fixed samples from the table: a name that is not a child of its parent leads to the skip
    // state, and "v" leads to state 22 under 21 but to 29 under 28. The parent is therefore part
    // of the lookup and a name alone does not identify a state.
    EXPECT_EQ(OxsElementTable::SKIP_STATE, OxsElementTable::findChild(45, "Scene"));
    EXPECT_EQ(47, OxsElementTable::findChild(46, "Shape"));
    EXPECT_EQ(22, OxsElementTable::findChild(21, "v"));
    EXPECT_EQ(29, OxsElementTable::findChild(28, "v"));
}

// The unnamed group and the camera without fov build no node, so their children "orphan" and
// "underNoFov" attach to "a". Closing such an element must not move the current parent up a level:
// if it did, "d" would land under the root instead of "a".
TEST_F(OxsLoaderTest, HierarchyNestsAndElementsWithoutANodeLeaveTheParent)
{
    TransformGroup* root = loadText(doc(scene(
        "<TransformGroup name=\"a\">\n"
        "  <TransformGroup name=\"b\"><TransformGroup name=\"c\"/></TransformGroup>\n"
        "  <TransformGroup><TransformGroup name=\"orphan\"/></TransformGroup>\n"
        "  <Camera name=\"noFov\" nearClip=\"1\" farClip=\"2\"><TransformGroup name=\"underNoFov\"/></Camera>\n"
        "  <TransformGroup name=\"d\"/>\n"
        "</TransformGroup>\n"
        "<TransformGroup name=\"e\"/>\n")));
    ASSERT_NE(nullptr, root);
    ASSERT_EQ(2u, root->getNumOfChildren());
    Node* a = root->getChildAt(0);
    EXPECT_STREQ("a", a->getName());
    EXPECT_STREQ("e", root->getChildAt(1)->getName());
    ASSERT_EQ(4u, a->getNumOfChildren());
    EXPECT_STREQ("b", a->getChildAt(0)->getName());
    EXPECT_STREQ("orphan", a->getChildAt(1)->getName());
    EXPECT_STREQ("underNoFov", a->getChildAt(2)->getName());
    EXPECT_STREQ("d", a->getChildAt(3)->getName());
    EXPECT_STREQ("c", a->getChildAt(0)->getChildAt(0)->getName());
}

// The textual forms differ by attribute. Visibility is switched off by "FALSE" but not by "0". For
// oc, "yes" sets the flag and "false" does not. A negative clipDistance becomes 0. The object mask
// is read with its prefix: "0x10" is 16, "16" is 16 and "010" is octal, so 8.
TEST_F(OxsLoaderTest, CommonNodeAttributes)
{
    TransformGroup* root = loadText(doc(scene(
        "<TransformGroup name=\"t\" translation=\"1 2 3\" rotation=\"90 0 -180\" scale=\"2 3 4\"/>\n"
        "<TransformGroup name=\"hidden\" visibility=\"FALSE\" oc=\"yes\" clipDistance=\"250\" objectMask=\"0x10\"/>\n"
        "<TransformGroup name=\"zeroVisible\" visibility=\"0\" oc=\"false\" clipDistance=\"-5\" objectMask=\"16\"/>\n"
        "<TransformGroup name=\"octal\" objectMask=\"010\" clipDistance=\"0\"/>\n"
        "<TransformGroup name=\"defaults\"/>\n")));
    ASSERT_NE(nullptr, root);
    TransformGroup* t = find(root, "t");
    EXPECT_EQ(Vector3(1.0f, 2.0f, 3.0f), t->getTranslation());
    // The angles are written in degrees and held in radians: 90 becomes about 1.5708 and -180
    // about -3.1416.
    EXPECT_FLOAT_EQ(1.5707964f, t->getRotation().x);
    EXPECT_FLOAT_EQ(0.0f, t->getRotation().y);
    EXPECT_FLOAT_EQ(-3.1415927f, t->getRotation().z);
    EXPECT_EQ(Vector3(2.0f, 3.0f, 4.0f), t->getScale());
    // Element 12 of the matrix is the x translation, so this also shows that the local matrix was
    // brought up to date with the translation.
    EXPECT_FLOAT_EQ(1.0f, t->getLocalMatrix()[12]);

    TransformGroup* hidden = find(root, "hidden");
    EXPECT_FALSE(hidden->isVisible());
    EXPECT_EQ(RawTransformGroup::TRANSFORM_FLAG_OC, hidden->getTransformFlags());
    EXPECT_FLOAT_EQ(250.0f, hidden->getViewDistance());
    EXPECT_EQ(0x10u, hidden->getObjectMask());

    TransformGroup* zero = find(root, "zeroVisible");
    EXPECT_TRUE(zero->isVisible());
    EXPECT_EQ(0u, zero->getTransformFlags());
    EXPECT_FLOAT_EQ(0.0f, zero->getViewDistance());
    EXPECT_EQ(16u, zero->getObjectMask());

    TransformGroup* octal = find(root, "octal");
    EXPECT_EQ(8u, octal->getObjectMask());
    EXPECT_FLOAT_EQ(0.0f, octal->getViewDistance());

    TransformGroup* defaults = find(root, "defaults");
    EXPECT_EQ(Vector3(0.0f, 0.0f, 0.0f), defaults->getTranslation());
    EXPECT_EQ(Vector3(1.0f, 1.0f, 1.0f), defaults->getScale());
    // Without a clipDistance the view distance is a million; this differs from an explicit "0",
    // which is kept as 0 on "octal".
    EXPECT_FLOAT_EQ(1.0e6f, defaults->getViewDistance());
    EXPECT_EQ(0xffffu, defaults->getObjectMask());
    EXPECT_TRUE(defaults->isVisible());
}

// The lodDistance attribute alone turns a group into the level-of-detail kind. The number of
// levels comes from its list, 3, and not from the children, of which there are 2.
TEST_F(OxsLoaderTest, LevelOfDetailGroupFromLodDistance)
{
    TransformGroup* root = loadText(doc(scene("<TransformGroup name=\"lod\" lodDistance=\"0 50 200\">"
                                              "<TransformGroup name=\"near\"/><TransformGroup name=\"far\"/>"
                                              "</TransformGroup><TransformGroup name=\"plain\"/>")));
    ASSERT_NE(nullptr, root);
    TransformGroup* lod = find(root, "lod");
    // Asserted, since the static_casts below are valid only for a node of this kind.
    ASSERT_TRUE(lod->getKindBits() & EntityKind::LOD_TRANSFORM_GROUP);
    EXPECT_EQ(3u, static_cast<LODTransformGroup*>(lod)->getNumOfLods());
    EXPECT_FLOAT_EQ(200.0f, static_cast<LODTransformGroup*>(lod)->getDistance(2));
    EXPECT_EQ(2u, lod->getNumOfChildren());
    EXPECT_FALSE(find(root, "plain")->getKindBits() & EntityKind::LOD_TRANSFORM_GROUP);
}

// The four are name, fov, nearClip and farClip. The second camera lacks farClip and the third a
// name, so one child remains. The camera is also given a translation to show that it takes the
// common node attributes.
TEST_F(OxsLoaderTest, CameraNeedsAllFourAttributes)
{
    TransformGroup* root = loadText(doc(scene("<Camera name=\"cam\" fov=\"55\" nearClip=\"0.25\" farClip=\"1000\" "
                                              "translation=\"0 5 0\" nodeId=\"3\"/>"
                                              "<Camera name=\"noFar\" fov=\"55\" nearClip=\"0.25\"/>"
                                              "<Camera fov=\"55\" nearClip=\"0.25\" farClip=\"1\"/>")));
    ASSERT_NE(nullptr, root);
    ASSERT_EQ(1u, root->getNumOfChildren());
    Camera* camera = find<Camera>(root, "cam");
    ASSERT_TRUE(camera->getKindBits() & EntityKind::CAMERA);
    EXPECT_FLOAT_EQ(55.0f, camera->getFovy());
    EXPECT_FLOAT_EQ(0.25f, camera->getNearClip());
    EXPECT_FLOAT_EQ(1000.0f, camera->getFarClip());
    EXPECT_EQ(Vector3(0.0f, 5.0f, 0.0f), camera->getTranslation());
}

// "SPOT" and "Point" show that the type is read without regard to case. The spot light sets most
// values, the area light shows what happens to values that do not apply, and the point light shows
// that the range also reaches the bounding sphere of the light's reach.
TEST_F(OxsLoaderTest, LightAttributesAndDefaults)
{
    TransformGroup* root = loadText(doc(scene(
        "<Light name=\"spot\" type=\"SPOT\" coneAngle=\"30\" dropOff=\"2\" range=\"10\" decayRate=\"0\" "
        "diffuseColor=\"0.5 0.25 1\" emitSpecular=\"no\" castShadowMap=\"True\" depthMapBias=\"0.01\" "
        "depthMapResolution=\"1024\" shadowPerspective=\"TRUE\" shadowFarDistance=\"40\"/>\n"
        "<Light name=\"area\" type=\"area\" coneAngle=\"30\" depthMapBias=\"0.5\" depthMapResolution=\"64\"/>\n"
        "<Light name=\"point\" type=\"Point\" range=\"3\" emitDiffuse=\"TRUE\"/>\n")));
    ASSERT_NE(nullptr, root);
    LightSource* spot = find<LightSource>(root, "spot");
    ASSERT_TRUE(spot->getKindBits() & EntityKind::LIGHT_SOURCE);
    EXPECT_EQ(LightSource::TYPE_SPOT, spot->getType());
    EXPECT_FLOAT_EQ(30.0f, spot->getConeAngle());
    EXPECT_FLOAT_EQ(2.0f, spot->getDropOff());
    EXPECT_FLOAT_EQ(10.0f, spot->getRange());
    EXPECT_EQ(1, spot->getDecayRate()) << "a decay rate of 0 is stored as 1";
    EXPECT_EQ(Vector3(0.5f, 0.25f, 1.0f), spot->getDiffuseColor());
    // No specularColor is given, so white is the default. The colour is kept even though
    // emitSpecular="no" clears the flag that would use it.
    EXPECT_EQ(Vector3(1.0f, 1.0f, 1.0f), spot->getSpecularColor());
    EXPECT_TRUE(spot->hasLightFlags(LightSource::LIGHT_FLAG_EMIT_DIFFUSE));
    EXPECT_FALSE(spot->hasLightFlags(LightSource::LIGHT_FLAG_EMIT_SPECULAR));
    EXPECT_TRUE(spot->hasLightFlags(LightSource::LIGHT_FLAG_CAST_SHADOW_MAP));
    EXPECT_TRUE(spot->hasLightFlags(LightSource::LIGHT_FLAG_PERSPECTIVE_SHADOW_MAP));
    EXPECT_FLOAT_EQ(0.01f, spot->getDepthMapBias());
    EXPECT_EQ(1024, spot->getDepthMapResolution());
    EXPECT_FLOAT_EQ(40.0f, spot->getShadowFarDistance());
    EXPECT_FLOAT_EQ(0.45f, spot->getShadowTextureOffset());

    // Not a known type: ambient; cone only for spots; shadow values only
    // with a shadow map.
    LightSource* area = find<LightSource>(root, "area");
    // The area light gives coneAngle 30, depthMapBias 0.5 and depthMapResolution 64, and none of
    // them is taken: it keeps 60, 0.005 and 512. It also shows the defaults of a light without a
    // range or decay rate, 1 and 2.
    EXPECT_EQ(LightSource::TYPE_AMBIENT, area->getType());
    EXPECT_FLOAT_EQ(60.0f, area->getConeAngle());
    EXPECT_FLOAT_EQ(0.005f, area->getDepthMapBias());
    EXPECT_EQ(512, area->getDepthMapResolution());
    EXPECT_FALSE(area->hasLightFlags(LightSource::LIGHT_FLAG_CAST_SHADOW_MAP));
    EXPECT_FLOAT_EQ(1.0f, area->getRange());
    EXPECT_EQ(2, area->getDecayRate());

    LightSource* point = find<LightSource>(root, "point");
    EXPECT_EQ(LightSource::TYPE_POINT, point->getType());
    EXPECT_FLOAT_EQ(3.0f, point->getRangeSphere().getRadius());
}

// An id that is given decides alone. "byId" resolves through shapeId 5 although its ref names
// nothing, while "byIdWins" has the unknown id 6 and is not rescued by its valid ref "tri".
// "later" names a shape that is defined after the scene, too late for the node that needs it.
TEST_F(OxsLoaderTest, ShapesResolveByIdBeforeNameAndOnlyEarlierDefinitions)
{
    RecordingLogSink sink;
    TransformGroup* root = loadText(doc(
        std::string(kTriangle) +
        scene("<Shape name=\"byId\" shapeId=\"5\" ref=\"nothing\" castsShadows=\"TRUE\" receiveShadows=\"true\"/>\n"
              "<Shape name=\"byIdWins\" shapeId=\"6\" ref=\"tri\"/>\n"
              "<Shape name=\"later\" ref=\"defined-later\"><TransformGroup name=\"child\"/></Shape>\n") +
        "<Shapes><IndexedTriangleSet name=\"defined-later\"><Vertices count=\"3\"><v p=\"0 0 0\"/><v p=\"1 0 0\"/>"
        "<v p=\"0 1 0\"/></Vertices><Triangles count=\"1\"><t vi=\"0 1 2\"/></Triangles></IndexedTriangleSet>"
        "</Shapes>\n"));
    ASSERT_NE(nullptr, root);
    Shape* byId = find<Shape>(root, "byId");
    // Asserted before the geometry is used, because a reference that did not resolve would leave a
    // plain transform group here.
    ASSERT_TRUE(byId->getKindBits() & EntityKind::SHAPE);
    ASSERT_NE(nullptr, byId->getGeometry());
    EXPECT_EQ(3u, byId->getGeometry()->getMeshData()->getVertexCount());
    EXPECT_TRUE(byId->hasShapeFlags(Shape::CASTS_SHADOWS));
    EXPECT_TRUE(byId->hasShapeFlags(Shape::RECEIVES_SHADOWS));

    TransformGroup* missing = find(root, "byIdWins");
    EXPECT_FALSE(missing->getKindBits() & EntityKind::SHAPE);
    EXPECT_TRUE(sink.contains("Warning: Shape byIdWins not found. Replaced with transform group.\n"));
    TransformGroup* later = find(root, "later");
    EXPECT_FALSE(later->getKindBits() & EntityKind::SHAPE);
    EXPECT_EQ(1u, later->getNumOfChildren()) << "the replacement keeps its children";
    EXPECT_TRUE(sink.contains("Warning: Shape later not found. Replaced with transform group.\n"));
}

// Nodes built from a definition share its geometry by reference count. Two instances account for a
// count of 2; a prototype that was still alive would make it 3, and one that released too much
// would leave fewer references than owners.
TEST_F(OxsLoaderTest, PrototypesAreDeletedButInstancesKeepTheirGeometry)
{
    TransformGroup* root = loadText(doc(std::string(kTriangle) +
                                        scene("<Shape name=\"a\" shapeId=\"5\"/><Shape name=\"b\" shapeId=\"5\"/>")));
    ASSERT_NE(nullptr, root);
    Shape* a = find<Shape>(root, "a");
    Shape* b = find<Shape>(root, "b");
    ASSERT_EQ(a->getGeometry(), b->getGeometry()) << "instances share the definition's geometry";
    EXPECT_EQ(2, a->getGeometry()->getRefCount()) << "the prototype's reference went with it";
}

// The bones stand after the shapes in the document, so their names and ids can be resolved only
// once the scene has been read. "byIds" also names a node "x" that does not exist, which does no
// harm because the ids take precedence.
TEST_F(OxsLoaderTest, SkinBindingsResolveAtTheSceneEndAndAllOrNothing)
{
    const std::string skinned =
        "<Shapes><IndexedTriangleSet name=\"skin\" shapeId=\"1\"><Vertices count=\"3\" blendweights=\"true\">"
        "<v p=\"0 0 0\" bw=\"1\" bi=\"0\"/><v p=\"1 0 0\" bw=\"1\" bi=\"1\"/><v p=\"0 1 0\" bw=\"1\" bi=\"1\"/>"
        "</Vertices><Triangles count=\"1\"><t vi=\"0 1 2\"/></Triangles></IndexedTriangleSet></Shapes>\n";
    // The bone order is that of the list and not of the document: "byNames" lists bone1 first, so
    // its bone 0 is the node "bone1". Vertices refer to bones by index through bi, so another
    // order would deform the mesh wrongly.
    TransformGroup* root = loadText(doc(
        skinned + scene("<Shape name=\"byIds\" shapeId=\"1\" skinBindNodeIds=\"10 11\" skinBindNodes=\"x\"/>\n"
                        "<Shape name=\"byNames\" shapeId=\"1\" skinBindNodes=\"bone1 bone0\"/>\n"
                        "<Shape name=\"broken\" shapeId=\"1\" skinBindNodeIds=\"10 99\"/>\n"
                        "<TransformGroup name=\"bone0\" nodeId=\"10\"><TransformGroup name=\"bone1\" nodeId=\"11\"/>"
                        "</TransformGroup>\n")));
    ASSERT_NE(nullptr, root);
    Shape* byIds = find<Shape>(root, "byIds");
    ASSERT_EQ(2u, byIds->getNumOfBones()) << "bones defined after the shape are found";
    EXPECT_EQ(find(root, "bone0"), byIds->getBoneNode(0));
    EXPECT_EQ(find(root, "bone1"), byIds->getBoneNode(1));
    Shape* byNames = find<Shape>(root, "byNames");
    ASSERT_EQ(2u, byNames->getNumOfBones());
    EXPECT_EQ(find(root, "bone1"), byNames->getBoneNode(0));
    // Node 10 exists and 99 does not. The whole binding is dropped instead of keeping one bone,
    // since the vertices also use bone index 1.
    EXPECT_EQ(0u, find<Shape>(root, "broken")->getNumOfBones());
}

// Both "first" and "second" carry the id 7, one as nodeId and one as refId, and the attribute "a"
// goes to the first. id 8 reaches "third" through its nodeId, although its userAttrId is 7. The
// element with a name finds "second" by that name, and the one for node 99 finds no node and is
// ignored.
TEST_F(OxsLoaderTest, FirstNodeOfAnIdWinsForLaterReferences)
{
    TransformGroup* root = loadText(doc(scene("<TransformGroup name=\"first\" nodeId=\"7\"/>"
                                              "<TransformGroup name=\"second\" refId=\"7\"/>"
                                              "<TransformGroup name=\"third\" userAttrId=\"7\" nodeId=\"8\"/>") +
                                        "<UserAttributes>"
                                        "<UserAttribute nodeId=\"7\"><Attribute name=\"a\" type=\"integer\" value=\"1\"/>"
                                        "</UserAttribute>"
                                        "<UserAttribute id=\"8\"><Attribute name=\"b\" type=\"float\" value=\"2.5\"/>"
                                        "</UserAttribute>"
                                        "<UserAttribute name=\"second\"><Attribute name=\"c\" type=\"Boolean\" "
                                        "value=\"true\"/><Attribute name=\"d\" type=\"boolean\" value=\"true\"/>"
                                        "<Attribute name=\"noValue\" type=\"string\"/></UserAttribute>"
                                        "<UserAttribute nodeId=\"99\"><Attribute name=\"lost\" type=\"string\" "
                                        "value=\"x\"/></UserAttribute>"
                                        "</UserAttributes>"));
    ASSERT_NE(nullptr, root);
    UserAttribute* a = find(root, "first")->getUserAttributes().find("a");
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(1, a->getInt());
    EXPECT_EQ(nullptr, find(root, "second")->getUserAttributes().find("a"));

    UserAttribute* b = find(root, "third")->getUserAttributes().find("b");
    ASSERT_NE(nullptr, b);
    EXPECT_FLOAT_EQ(2.5f, b->getFloat());

    const UserAttributeMap& second = find(root, "second")->getUserAttributes();
    ASSERT_NE(nullptr, second.find("c"));
    // "Boolean" with a capital is not a known type, so the value is kept as the string "true";
    // "boolean" gives a real truth value.
    EXPECT_EQ(UserAttribute::TYPE_STRING, second.find("c")->getType()) << "type names are exact";
    EXPECT_STREQ("true", second.find("c")->getString());
    ASSERT_NE(nullptr, second.find("d"));
    EXPECT_TRUE(second.find("d")->getBool());
    // An attribute without a value is not stored at all, rather than stored as an empty string.
    EXPECT_EQ(nullptr, second.find("noValue"));
}

// No node has the nodeId 7 here, so the lookup goes on to the userAttrId values and finds "n". The
// unknown type "text" is read as a string.
TEST_F(OxsLoaderTest, UserAttributeIdFallsBackToUserAttributeIds)
{
    TransformGroup* root = loadText(doc(scene("<TransformGroup name=\"n\" userAttrId=\"7\"/>") +
                                        "<UserAttributes><UserAttribute id=\"7\">"
                                        "<Attribute name=\"s\" type=\"text\" value=\"hello\"/>"
                                        "</UserAttribute></UserAttributes>"));
    ASSERT_NE(nullptr, root);
    UserAttribute* s = find(root, "n")->getUserAttributes().find("s");
    ASSERT_NE(nullptr, s);
    EXPECT_STREQ("hello", s->getString());
}

namespace {

// The loader's hooks are plain function pointers without a user argument, so the recording
// functions below can reach nothing but globals. Each test that reads them has to clear them
// first.
std::vector<std::string> gEvents;

void recordPhysics(TransformGroup* root)
{
    gEvents.push_back(std::string("physics ") + root->getName());
}

std::vector<OxsRigidBodyDesc> gBodies;
// Bodies and joints write their node names into this one list, so it also shows their order
// relative to each other.
std::vector<std::string> gBodyNodes;
std::vector<OxsJointDesc> gJoints;

// The name and the description are copied, so the record stays readable whatever becomes of the
// node. One call adds an entry to both lists.
void recordBody(TransformGroup* node, const OxsRigidBodyDesc& desc)
{
    gBodyNodes.push_back(node->getName());
    gBodies.push_back(desc);
}

void recordJoint(TransformGroup* node, const OxsJointDesc& desc)
{
    // The prefix tells a joint from a body of the same node. Each joint makes this list one entry
    // longer than gBodies, so an index into one does not fit the other behind a joint.
    gBodyNodes.push_back(std::string("joint ") + node->getName());
    gJoints.push_back(desc);
}

} // namespace

// Adds a real Lua state to the loader's fixture. Its functions "first" and "second" append their
// name and the node id to the Lua table "calls", and calls() copies that table out for comparison,
// so a test sees which callbacks ran, for which node and in what order.
class OxsLoaderScriptTest : public OxsLoaderTest {
protected:
    void SetUp() override
    {
        OxsLoaderTest::SetUp();
        gEvents.clear();
        system_.reset(new LuaScriptSystem(false));
        // The script system is reached through a global pointer, so it is set before the caller
        // for onCreate is installed and before a scene is loaded.
        IScriptSystem::instancePointer() = system_.get();
        ScriptOnCreateCaller::install();
        ASSERT_EQ(0, system_->loadString("calls = {}\n"
                                         "function first(id) table.insert(calls, 'first ' .. id) end\n"
                                         "function second(id) table.insert(calls, 'second ' .. id) end\n"));
    }
    // The global pointers are cleared before the script system is destroyed, so that neither is
    // left pointing at a deleted object.
    void TearDown() override
    {
        IOnCreateCaller::setInstance(nullptr);
        IScriptSystem::instancePointer() = nullptr;
        system_.reset();
        OxsLoaderTest::TearDown();
    }
    // Reads the Lua table "calls" up to its first nil, starting at 1 as Lua arrays do. Each
    // element is pushed above the table and popped again, and the table itself is popped at the
    // end, so the Lua stack is left as it was found.
    std::vector<std::string> calls()
    {
        std::vector<std::string> out;
        lua_State* state = system_->getState();
        lua_getglobal(state, "calls");
        for (int i = 1;; ++i) {
            lua_rawgeti(state, -1, i);
            if (lua_isnil(state, -1)) {
                lua_pop(state, 1);
                break;
            }
            // The string is copied before the pop, because Lua may free it once it is no longer on
            // the stack or in a table.
            out.push_back(lua_tostring(state, -1));
            lua_pop(state, 1);
        }
        lua_pop(state, 1);
        return out;
    }
    std::unique_ptr<LuaScriptSystem> system_;
};

// Document order means the order of the UserAttribute elements and not of the nodes: node 2 comes
// first there, so "second" runs before "first". The attribute "other" has the callback type too
// but is not called, since the name onCreate is required as well.
TEST_F(OxsLoaderScriptTest, OnCreateRunsAfterTheLoadInDocumentOrderAfterPhysics)
{
    OxsLoader::hooks().addToPhysics = &recordPhysics;
    const std::string body =
        scene("<TransformGroup name=\"a\" nodeId=\"1\"/><TransformGroup name=\"b\" nodeId=\"2\"/>") +
        "<UserAttributes>"
        "<UserAttribute nodeId=\"2\"><Attribute name=\"onCreate\" type=\"scriptCallback\" value=\"second\"/>"
        "</UserAttribute>"
        "<UserAttribute nodeId=\"1\"><Attribute name=\"onCreate\" type=\"scriptCallback\" value=\"first\"/>"
        "<Attribute name=\"other\" type=\"scriptCallback\" value=\"first\"/></UserAttribute>"
        "</UserAttributes>";
    TransformGroup* root = loadText(doc(body), "scene.oxs", true);
    ASSERT_NE(nullptr, root);
    const std::string a = std::to_string(find(root, "a")->getId());
    const std::string b = std::to_string(find(root, "b")->getId());
    EXPECT_EQ((std::vector<std::string>{"second " + b, "first " + a}), calls());
    // The hook is called once with the scene root, named "test" after the document, and not once
    // for each node.
    EXPECT_EQ((std::vector<std::string>{"physics test"}), gEvents);

    // Without physics the callbacks still run; a failed load runs none.
    ASSERT_EQ(0, system_->loadString("calls = {}"));
    gEvents.clear();
    ASSERT_NE(nullptr, loadText(doc(body), "scene.oxs", false));
    EXPECT_EQ(2u, calls().size());
    EXPECT_TRUE(gEvents.empty());

    ASSERT_EQ(0, system_->loadString("calls = {}"));
    // The unclosed element makes the load fail after the callbacks have been read. They must be
    // discarded, and physics must not see a scene that is about to be thrown away.
    EXPECT_EQ(nullptr, loadText(doc(body + "<Broken>"), "scene.oxs", true));
    EXPECT_TRUE(calls().empty());
    EXPECT_TRUE(gEvents.empty());
}

// The callbacks run after the whole document has been read, so what counts is the value an
// attribute has by then. Node b is first given "first" and later "second"; "second" is called,
// although the later attribute has the type string.
TEST_F(OxsLoaderScriptTest, OnCreateReadsTheAttributeWhenItCalls)
{
    // A later attribute of the same name replaces the function; an empty
    // one cancels the call.
    const std::string body =
        scene("<TransformGroup name=\"a\" nodeId=\"1\"/><TransformGroup name=\"b\" nodeId=\"2\"/>") +
        "<UserAttributes>"
        "<UserAttribute nodeId=\"1\"><Attribute name=\"onCreate\" type=\"scriptCallback\" value=\"first\"/>"
        "</UserAttribute>"
        "<UserAttribute nodeId=\"2\"><Attribute name=\"onCreate\" type=\"scriptCallback\" value=\"first\"/>"
        "</UserAttribute>"
        "<UserAttribute nodeId=\"1\"><Attribute name=\"onCreate\" type=\"scriptCallback\" value=\"\"/>"
        "</UserAttribute>"
        "<UserAttribute nodeId=\"2\"><Attribute name=\"onCreate\" type=\"string\" value=\"second\"/>"
        "</UserAttribute>"
        "</UserAttributes>";
    TransformGroup* root = loadText(doc(body));
    ASSERT_NE(nullptr, root);
    const std::string b = std::to_string(find(root, "b")->getId());
    // b's attribute was collected twice; each turn reads its value then.
    EXPECT_EQ((std::vector<std::string>{"second " + b}), calls());
}

namespace {

// deleteNode(id): deletes the node with its subtree, as a script may do
// from inside an onCreate function.
int deleteNode(lua_State* state)
{
    // Deleting null does nothing, which the test below relies on when it passes the id -1, an id
    // no node has. The returned 0 tells Lua that there are no results.
    delete EntityRegistry::getInstance().findEntity(static_cast<int>(lua_tonumber(state, 1)));
    return 0;
}

} // namespace

// Each callback may delete nodes that are still waiting for their own turn, so the loader cannot
// hold on to plain pointers between calls. In the first load "a" deletes "b", whose callback must
// then not run. In the second load "c" goes on to delete the root itself.
TEST_F(OxsLoaderScriptTest, OnCreateMayDeleteNodesAndTheRoot)
{
    lua_register(system_->getState(), "deleteNode", &deleteNode);
    // Both functions record their call before deleting, so the list shows them even if the node
    // that is being served goes away with the root.
    ASSERT_EQ(0, system_->loadString("rootId = 0\n"
                                     "function dropChild(id) table.insert(calls, 'drop'); deleteNode(id + 1) end\n"
                                     "function dropRoot(id) table.insert(calls, 'root'); deleteNode(rootId) end\n"));
    const std::string attributes =
        "<UserAttributes>"
        "<UserAttribute name=\"a\"><Attribute name=\"onCreate\" type=\"scriptCallback\" value=\"dropChild\"/>"
        "</UserAttribute>"
        "<UserAttribute name=\"b\"><Attribute name=\"onCreate\" type=\"scriptCallback\" value=\"first\"/>"
        "</UserAttribute>"
        "<UserAttribute name=\"c\"><Attribute name=\"onCreate\" type=\"scriptCallback\" value=\"dropRoot\"/>"
        "</UserAttribute></UserAttributes>";
    // Node ids follow in creation order: b is a's id + 1.
    data_.writeFile("scene.oxs", doc(scene("<TransformGroup name=\"a\"/><TransformGroup name=\"b\"/>"
                                           "<TransformGroup name=\"c\"/>") +
                                     attributes));
    ASSERT_EQ(0, system_->loadString("rootId = -1"));
    // Loaded directly and not through loadText, so the test itself deletes the root further down.
    TransformGroup* root = OxsLoader::loadSceneFile("scene.oxs", false);
    ASSERT_NE(nullptr, root);
    EXPECT_EQ((std::vector<std::string>{"drop", "root"}), calls()) << "b was deleted before its turn";
    // "c" passed the id -1 and deleted nothing, so "a" and "c" remain beside the deleted "b".
    EXPECT_EQ(2u, root->getNumOfChildren());
    delete root;

    // The same with c deleting the root: the load gives null, not a
    // deleted node.
    ASSERT_EQ(0, system_->loadString("calls = {}"));
    // The probe takes the next free id and is deleted at once. Ids count upwards and the root is
    // the first entity the load creates, so the root will get the probe's id + 1. No other entity
    // may be created between here and the load.
    TransformGroup* probe = new TransformGroup("probe");
    const int next = probe->getId() + 1;
    delete probe;
    ASSERT_EQ(0, system_->loadString(("rootId = " + std::to_string(next)).c_str()));
    EXPECT_EQ(nullptr, OxsLoader::loadSceneFile("scene.oxs", false));
    // The callbacks ran exactly as in the first load; what differs is that the caller gets null,
    // because the root was deleted by the last of them.
    EXPECT_EQ((std::vector<std::string>{"drop", "root"}), calls());
}

// The kind is settled before the hook is called: static wins over dynamic, kinematic="false" makes
// no body, and an LOD group also counts as compound. The values of these attributes are read
// loosely, so "TRUE", "yes" and "1" switch something on and "False" switches it off.
TEST_F(OxsLoaderTest, RigidBodyKindAndPhysicsAttributesGoToTheHook)
{
    gBodies.clear();
    gBodyNodes.clear();
    gJoints.clear();
    OxsLoader::hooks().applyRigidBody = &recordBody;
    OxsLoader::hooks().applyJoint = &recordJoint;
    TransformGroup* root = loadText(doc(std::string(kTriangle) + scene(
        "<TransformGroup name=\"staticWins\" static=\"TRUE\" dynamic=\"true\" collision=\"False\" "
        "restitution=\"0.5\" density=\"2\" collisionMask=\"12\" solverIterationCount=\"8\"/>\n"
        "<TransformGroup name=\"dynamicYes\" dynamic=\"yes\" trigger=\"1\"/>\n"
        "<TransformGroup name=\"kinematicFalse\" kinematic=\"false\" restitution=\"1\"/>\n"
        "<TransformGroup name=\"lod\" lodDistance=\"0 10\" dynamic=\"true\"/>\n"
        "<TransformGroup name=\"child\" kinematic=\"true\" compoundChild=\"true\"/>\n"
        "<TransformGroup name=\"joint\" dynamic=\"true\" joint=\"true\" projection=\"true\" rotMinX=\"-10\" "
        "rotMaxZ=\"20\" transMaxY=\"1.5\" breakableJoint=\"true\" jointBreakForce=\"100\"/>\n"
        "<Shape name=\"shape\" shapeId=\"5\" static=\"true\"/>\n"
        "<Camera name=\"camera\" fov=\"1\" nearClip=\"1\" farClip=\"2\" dynamic=\"true\"/>\n")));
    ASSERT_NE(nullptr, root);
    // Two nodes are missing from the list: "kinematicFalse", although it gives a restitution, and
    // the camera, although it is marked dynamic. For "joint" the body is reported before the joint
    // that belongs to it.
    ASSERT_EQ((std::vector<std::string>{"staticWins", "dynamicYes", "lod", "child", "joint", "joint joint", "shape"}),
              gBodyNodes);

    const OxsRigidBodyDesc& s = gBodies[0];
    // Bit 0 is set for each kind of body and one more bit names the kind: 0x3 is static, 0x5
    // dynamic and 0x9 kinematic. The dynamic bit is absent here although the attribute was given.
    EXPECT_EQ(0x3u, s.flags);
    EXPECT_EQ(OxsRigidBodyDesc::FLAG_COLLIDES, s.clearedFlags);
    // changedMask marks the values that the file gave, so that a given value can be told from a
    // default. The collision bit is in it although the flag was switched off, for that too is a
    // change. Density has no bit in this mask and is reported through hasDensity.
    EXPECT_EQ(OxsRigidBodyDesc::FLAG_COLLIDES | OxsRigidBodyDesc::MASK_RESTITUTION |
                  OxsRigidBodyDesc::MASK_COLLISION_GROUP | OxsRigidBodyDesc::MASK_SOLVER_ITERATIONS,
              s.changedMask);
    EXPECT_FLOAT_EQ(0.5f, s.restitution);
    EXPECT_TRUE(s.hasDensity);
    EXPECT_FLOAT_EQ(2.0f, s.density);
    EXPECT_EQ(12u, s.collisionMask);
    EXPECT_EQ(8, s.solverIterationCount);

    EXPECT_EQ(0x5u | OxsRigidBodyDesc::FLAG_TRIGGER, gBodies[1].flags);
    EXPECT_EQ(0x5u | OxsRigidBodyDesc::FLAG_COMPOUND, gBodies[2].flags) << "an LOD group is compound";
    EXPECT_EQ(0x9u | OxsRigidBodyDesc::FLAG_COMPOUND_CHILD, gBodies[3].flags);
    // This is "shape", the sixth body; the joint's extra entry stands in gBodyNodes alone.
    EXPECT_EQ(0x3u, gBodies[5].flags);

    ASSERT_EQ(1u, gJoints.size());
    const OxsJointDesc& j = gJoints[0];
    // The flags come from projection="true" and breakableJoint="true".
    EXPECT_EQ(OxsJointDesc::FLAG_PROJECTION | OxsJointDesc::FLAG_BREAKABLE, j.flags);
    // A limit on one side is enough to mark an axis: rotMinX sets axis 0 and rotMaxZ sets axis 2,
    // while axis 1 has neither and stays free.
    EXPECT_TRUE(j.rotationLimitSet[0]);
    EXPECT_FALSE(j.rotationLimitSet[1]);
    EXPECT_TRUE(j.rotationLimitSet[2]);
    // Joint limits are handed over in the file's own unit, -10 and 20, and not turned into radians
    // as a node's rotation is.
    EXPECT_FLOAT_EQ(-10.0f, j.rotationMin[0]);
    EXPECT_FLOAT_EQ(20.0f, j.rotationMax[2]);
    EXPECT_TRUE(j.translationLimitSet[1]);
    EXPECT_FLOAT_EQ(1.5f, j.translationMax[1]);
    EXPECT_FLOAT_EQ(100.0f, j.breakForce);
    // No minimum translation was given, so its bit is missing while that of the maximum is set.
    EXPECT_EQ(OxsJointDesc::MASK_ROTATION_MIN | OxsJointDesc::MASK_ROTATION_MAX | OxsJointDesc::MASK_ROTATION_LIMIT |
                  OxsJointDesc::MASK_TRANSLATION_MAX | OxsJointDesc::MASK_TRANSLATION_LIMIT |
                  OxsJointDesc::MASK_BREAK_FORCE,
              j.changedMask);
}

// A document with two Scene elements gives the second one. Nothing of the first may show up in it,
// not even the node that had registered an id.
TEST_F(OxsLoaderTest, SecondSceneReplacesTheFirstAsTheResult)
{
    TransformGroup* root = loadText(doc(scene("<TransformGroup name=\"one\" nodeId=\"1\"/>") +
                                        scene("<TransformGroup name=\"two\"/>")));
    ASSERT_NE(nullptr, root);
    EXPECT_NE(nullptr, find(root, "two"));
    EXPECT_EQ(nullptr, find(root, "one"));
}

TEST_F(OxsLoaderTest, DemoSceneLoadsWhole)
{
    const std::string path = std::string(ORV_TEST_DATA_DIR) + "/../../demo/shared/scenes/demo.oxs";
    // The fixture's loaders are removed so that the demo's own files are read. The first new
    // loader starts at the file system root and serves the absolute path of the scene.
    FileSystem::getInstance().removeAllLoaders();
    FileSystem::getInstance().addLoader(new NativeFileLoader("/", 10));
    // The terrain's material registers its code with the shader builder,
    // which reads the demo's shader templates.
    FileSystem::getInstance().addLoader(new NativeFileLoader(std::string(ORV_TEST_DATA_DIR) + "/../../demo/", 5));
    RecordingLogSink sink;
    root_ = OxsLoader::loadSceneFile(path.c_str(), false);
    ASSERT_NE(nullptr, root_) << sink.text();
    // A shape that cannot be found is replaced by a transform group with nothing more than a
    // warning, so a scene with broken references would load without this check failing anything
    // else here.
    EXPECT_FALSE(sink.contains("Warning")) << sink.text();
    EXPECT_STREQ("DemoScene", root_->getName());
    Shape* crate = find<Shape>(root_, "Crate");
    ASSERT_NE(nullptr, crate);
    ASSERT_TRUE(crate->getKindBits() & EntityKind::SHAPE);
    // A cube has 6 sides with 4 corners each, 24 vertices, since corners with different normals
    // cannot be shared. Two triangles a side give 6 * 2 * 3 = 36 indices.
    EXPECT_EQ(24u, crate->getGeometry()->getMeshData()->getVertexCount()) << "one corner per side and normal";
    EXPECT_EQ(36u, crate->getGeometry()->getMeshData()->getIndexCount());
    EXPECT_EQ(1u, crate->getNumOfMaterials());
    Shape* bulb = find<Shape>(root_, "LampBulb");
    ASSERT_NE(nullptr, bulb);
    ASSERT_EQ(1u, bulb->getNumOfMaterials());
    // The two shapes must not end up with the same material, or the lamp's glow would show on the
    // crate as well.
    EXPECT_NE(crate->getMaterial(0), bulb->getMaterial(0)) << "the bulb's own definition glows";
    EXPECT_TRUE(find(root_, "DemoCamera")->getKindBits() & EntityKind::CAMERA);
    EXPECT_EQ(LightSource::TYPE_DIRECTIONAL, find<LightSource>(root_, "Sun")->getType());
    ASSERT_NE(nullptr, crate->getUserAttributes().find("weight"));
    EXPECT_FLOAT_EQ(12.5f, crate->getUserAttributes().find("weight")->getFloat());
    // The ground: a 65 x 65 terrain of three layers in 4 x 4 patches, with
    // its foliage and detail layer after them.
    auto* ground = find<TerrainTransformGroup>(root_, "Ground");
    ASSERT_NE(nullptr, ground);
    EXPECT_EQ(65u, ground->getTerrain().getSize());
    EXPECT_EQ(3u, ground->getTerrain().getLayers().size());
    // The 16 patches are children 0 to 15, so the foliage and detail nodes come at 16 and 17. The
    // count is asserted because the lines below use those indices directly.
    ASSERT_EQ(18u, ground->getNumOfChildren());
    EXPECT_STREQ("Tufts", ground->getChildAt(16)->getName());
    EXPECT_TRUE(ground->getChildAt(16)->getKindBits() & EntityKind::FOLIAGE_TRANSFORM_GROUP);
    EXPECT_STREQ("Moss", ground->getChildAt(17)->getName());
    EXPECT_TRUE(ground->getChildAt(17)->getKindBits() & EntityKind::TERRAIN_DETAIL_TRANSFORM_GROUP);
    // The moss is cut to its density by the shipped detail-layer shader.
    const Material* moss = static_cast<TerrainDetailTransformGroup*>(ground->getChildAt(17))->getMaterial();
    ASSERT_NE(nullptr, moss);
    ASSERT_NE(nullptr, moss->getCustomShader());
    EXPECT_EQ(1, moss->getCustomShader()->getNumLodLevels());

    // Both lights cast shadow maps, the lamp's as a spot light.
    auto* lamp = find<LightSource>(root_, "LampLight");
    ASSERT_NE(nullptr, lamp);
    EXPECT_EQ(LightSource::TYPE_SPOT, lamp->getType());
    EXPECT_TRUE(lamp->hasLightFlags(LightSource::LIGHT_FLAG_CAST_SHADOW_MAP));
    EXPECT_TRUE(find<LightSource>(root_, "Sun")->hasLightFlags(LightSource::LIGHT_FLAG_CAST_SHADOW_MAP));
    // The lamp's fire is a particle system with its emitter (a Dynamic
    // whose emitter is not found is dropped without a word).
    Shape* fire = find<Shape>(root_, "LampFire");
    ASSERT_NE(nullptr, fire);
    ASSERT_NE(nullptr, fire->getGeometry());
    EXPECT_TRUE(fire->getGeometry()->hasGeometryKind(GeometryKind::PARTICLE_SYSTEM));
    // Rain, hidden until the player asks for it, and the mirroring pond.
    Shape* rain = find<Shape>(root_, "Rain");
    ASSERT_NE(nullptr, rain);
    EXPECT_TRUE(rain->getGeometry()->hasGeometryKind(GeometryKind::PRECIPITATION));
    // The rain must be built even though it is hidden: visibility is a state of the finished node
    // and no reason to leave it out.
    EXPECT_FALSE(rain->isVisible());
    Shape* pond = find<Shape>(root_, "Pond");
    ASSERT_NE(nullptr, pond);
    ASSERT_EQ(1u, pond->getNumOfMaterials());
    EXPECT_TRUE(pond->getMaterial(0)->hasReflectionMap());
    // The car's body carries its four wheel meshes and its engine's node
    // (a plain group here: the loader test has no audio).
    Shape* car = find<Shape>(root_, "Car");
    ASSERT_NE(nullptr, car);
    // The wheels have to hang directly below the car's node, since a child node moves with its
    // parent.
    for (const char* wheel : {"WheelBackLeft", "WheelBackRight", "WheelFrontLeft", "WheelFrontRight"})
        EXPECT_EQ(car, find(root_, wheel)->getParent()) << wheel;
}
