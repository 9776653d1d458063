// What a scene file hands the renderer, checked where it enters: cameras
// and lights that cannot draw are refused with a line naming them, map
// references that name no File are logged with the element and the id, and
// a reflection map's object mask reads as the node's does.
#include "OxsLoaderFixture.h"

#include "render/Material.h"
#include "scenegraph/Camera.h"
#include "scenegraph/LightSource.h"
#include "scenegraph/Shape.h"

#include <cmath>
#include <string>

namespace {

const char* const kTriangle =
    "<Shapes><IndexedTriangleSet name=\"tri\" shapeId=\"5\">"
    "<Vertices count=\"3\"><v p=\"0 0 0\"/><v p=\"1 0 0\"/><v p=\"0 1 0\"/></Vertices>"
    "<Triangles count=\"1\"><t vi=\"0 1 2\"/></Triangles></IndexedTriangleSet></Shapes>\n";

} // namespace

class OxsLoaderValueCheckTest : public OxsLoaderFixture {};

TEST_F(OxsLoaderValueCheckTest, CamerasThatCannotDrawAreRefusedWithTheirName)
{
    struct Case {
        const char* attributes;
        bool refused;
    };
    const Case cases[] = {
        {"fov=\"55\" nearClip=\"0.25\" farClip=\"500\"", false},
        {"fov=\"0\" nearClip=\"0.25\" farClip=\"500\"", true},
        {"fov=\"180\" nearClip=\"0.25\" farClip=\"500\"", true},
        {"fov=\"55\" nearClip=\"0\" farClip=\"500\"", true},
        {"fov=\"55\" nearClip=\"-1\" farClip=\"500\"", true},
        {"fov=\"55\" nearClip=\"5\" farClip=\"5\"", true},
        {"fov=\"55\" nearClip=\"5\" farClip=\"2\"", true},
        {"fov=\"nan\" nearClip=\"0.25\" farClip=\"500\"", true},
        {"fov=\"55\" nearClip=\"0.25\" farClip=\"inf\"", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        RecordingLogSink sink;
        TransformGroup* root = loadText(doc(scene(std::string("<Camera name=\"eye\" ") + c.attributes + "/>")));
        ASSERT_NE(nullptr, root);
        Camera* camera = find<Camera>(root, "eye");
        ASSERT_NE(nullptr, camera);
        EXPECT_EQ(c.refused, sink.contains("Error: camera 'eye': ")) << sink.text();
        if (c.refused) {
            EXPECT_EQ(Camera::DEFAULT_FOVY, camera->getFovy());
            EXPECT_EQ(Camera::DEFAULT_NEAR_CLIP, camera->getNearClip());
            EXPECT_EQ(Camera::DEFAULT_FAR_CLIP, camera->getFarClip());
        } else {
            EXPECT_EQ(55.0f, camera->getFovy());
            EXPECT_EQ(500.0f, camera->getFarClip());
        }
    }
}

TEST_F(OxsLoaderValueCheckTest, LightValuesThatAreNotFiniteAreRefusedWithTheirName)
{
    struct Case {
        const char* attributes;
        const char* line;  // null: nothing refused
        Vector3 diffuse;
        float range;
    };
    const Case cases[] = {
        {"diffuseColor=\"0.5 1 1\" range=\"7\"", nullptr, Vector3(0.5f, 1, 1), 7.0f},
        {"diffuseColor=\"nan 1 1\"", "Error: light 'lamp': diffuseColor ", Vector3(1, 1, 1), 1.0f},
        {"diffuseColor=\"1 inf 1\"", "Error: light 'lamp': diffuseColor ", Vector3(1, 1, 1), 1.0f},
        {"specularColor=\"1 1 -inf\"", "Error: light 'lamp': specularColor ", Vector3(1, 1, 1), 1.0f},
        {"range=\"nan\"", "Error: light 'lamp': range ", Vector3(1, 1, 1), 1.0f},
        {"range=\"-4\"", "Error: light 'lamp': range ", Vector3(1, 1, 1), 1.0f},
        {"type=\"spot\" coneAngle=\"inf\"", "Error: light 'lamp': coneAngle ", Vector3(1, 1, 1), 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        RecordingLogSink sink;
        TransformGroup* root = loadText(doc(scene(std::string("<Light name=\"lamp\" ") + c.attributes + "/>")));
        ASSERT_NE(nullptr, root);
        LightSource* light = find<LightSource>(root, "lamp");
        ASSERT_NE(nullptr, light);
        if (c.line)
            EXPECT_TRUE(sink.contains(c.line)) << sink.text();
        else
            EXPECT_FALSE(sink.contains("Error: light")) << sink.text();
        EXPECT_EQ(c.diffuse, light->getDiffuseColor());
        EXPECT_TRUE(std::isfinite(light->getSpecularColor().z));
        EXPECT_EQ(c.range, light->getRange());
        EXPECT_TRUE(std::isfinite(light->getCosOuter()));
    }
}

// A map that names a File id not defined (a typo, or Files written after
// the Materials) loses its image: the line names the element and the id,
// as a missing material or shape is logged.
TEST_F(OxsLoaderValueCheckTest, MapReferencesThatNameNoFileAreLogged)
{
    png("file.png");
    struct Case {
        const char* maps;
        const char* line;  // null: nothing logged
    };
    const Case cases[] = {
        {"<Texture fileId=\"1\"/>", nullptr},
        {"<Texture fileId=\"2\"/>", "Warning: <Texture> names file id 2, which no <File> before it defines.\n"},
        {"<Texture name=\"typo\"/>", "Warning: <Texture> names file typo, which no <File> before it defines.\n"},
        {"<Normalmap fileId=\"9\"/>", "Warning: <Normalmap> names file id 9, which no <File> before it defines.\n"},
        {"<Glossmap fileId=\"9\"/>", "Warning: <Glossmap> names file id 9, which no <File> before it defines.\n"},
        {"<Emissivemap fileId=\"9\"/>", "Warning: <Emissivemap> names file id 9, which no <File> before it defines.\n"},
        {"<Custommap name=\"extra\" fileId=\"9\"/>",
         "Warning: <Custommap> names file id 9, which no <File> before it defines.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maps);
        RecordingLogSink sink;
        TransformGroup* root = loadText(doc("<Files><File fileId=\"1\" filename=\"file.png\"/></Files><Materials>"
                                            "<Material name=\"m\" diffuseColor=\"1 1 1\">" +
                                            std::string(c.maps) + "</Material></Materials>" + kTriangle +
                                            scene("<Shape name=\"s\" shapeId=\"5\" materials=\"m\"/>")));
        ASSERT_NE(nullptr, root);
        if (c.line)
            EXPECT_TRUE(sink.contains(c.line)) << sink.text();
        else
            EXPECT_FALSE(sink.contains("which no <File>")) << sink.text();
    }
    // Files written after the Materials that use them.
    RecordingLogSink sink;
    TransformGroup* root =
        loadText(doc("<Materials><Material name=\"m\"><Texture fileId=\"1\"/></Material></Materials>"
                     "<Files><File fileId=\"1\" filename=\"file.png\"/></Files>" +
                     std::string(kTriangle) + scene("<Shape name=\"s\" shapeId=\"5\" materials=\"m\"/>")));
    ASSERT_NE(nullptr, root);
    EXPECT_TRUE(sink.contains("Warning: <Texture> names file id 1, which no <File> before it defines.\n"))
        << sink.text();
}

// "0x1" is 1 for a node's objectMask; a reflection map's read it as 0, so
// the mirror showed nothing. Both read decimal and hexadecimal alike.
TEST_F(OxsLoaderValueCheckTest, AReflectionMapsObjectMaskReadsAsTheNodesDoes)
{
    struct Case {
        const char* text;
        int mask;
    };
    const Case cases[] = {{"0x1", 1}, {"0x10", 16}, {"12", 12}, {"0xffffffff", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TransformGroup* root = loadText(
            doc("<Materials><Material name=\"mirror\" diffuseColor=\"1 1 1\"><Reflectionmap type=\"planar\" "
                "objectMask=\"" +
                std::string(c.text) + "\"/></Material></Materials>" + kTriangle +
                scene(std::string("<Shape name=\"s\" shapeId=\"5\" materials=\"mirror\" objectMask=\"") + c.text +
                      "\"/>")));
        ASSERT_NE(nullptr, root);
        Shape* shape = find<Shape>(root, "s");
        ASSERT_NE(nullptr, shape);
        ASSERT_EQ(1u, shape->getNumOfMaterials());
        EXPECT_EQ(c.mask, shape->getMaterial(0)->getReflectionObjectMask());
        EXPECT_EQ(static_cast<uint32_t>(c.mask), static_cast<uint32_t>(shape->getObjectMask()));
    }
}

// A light's position (any node's transform) that is not three finite
// numbers is refused with a line naming it, from the file and from a
// script's setter alike, and the last good value stays.
TEST_F(OxsLoaderValueCheckTest, TransformsThatAreNotFiniteAreRefusedWithTheNodesName)
{
    RecordingLogSink sink;
    // 1e39 is past the float range: it reads as infinity.
    TransformGroup* root = loadText(doc(
        scene("<Light name=\"lamp\" type=\"point\" translation=\"1e39 2 3\" rotation=\"0 1e39 0\" scale=\"1 1 1\"/>")));
    ASSERT_NE(nullptr, root);
    LightSource* light = find<LightSource>(root, "lamp");
    ASSERT_NE(nullptr, light);
    EXPECT_TRUE(sink.contains("Error: node 'lamp': translation ")) << sink.text();
    EXPECT_TRUE(sink.contains("Error: node 'lamp': rotation ")) << sink.text();
    EXPECT_EQ(Vector3(0, 0, 0), light->getTranslation());
    EXPECT_EQ(Vector3(0, 0, 0), light->getRotation());
    const float nan = std::nanf("");
    const Vector3 bad[] = {Vector3(nan, 0, 0), Vector3(0, INFINITY, 0), Vector3(0, 0, -INFINITY)};
    light->setTranslation(Vector3(1, 2, 3));
    for (const Vector3& v : bad) {
        RecordingLogSink refusal;
        light->setTranslation(v);
        light->setRotation(v);
        light->setScale(v);
        EXPECT_TRUE(refusal.contains("Error: node 'lamp': translation ")) << refusal.text();
        EXPECT_TRUE(refusal.contains("Error: node 'lamp': scale ")) << refusal.text();
        EXPECT_EQ(Vector3(1, 2, 3), light->getTranslation());
        EXPECT_EQ(Vector3(1, 1, 1), light->getScale());
        for (int i = 0; i < 16; ++i)
            EXPECT_TRUE(std::isfinite(light->getWorldMatrix().m[i]));
    }
}
