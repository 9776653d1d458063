// What a scene file hands the renderer, checked where it enters: cameras,
// lights and transforms that cannot draw are refused with a line naming
// the node.
#include "OxsLoaderFixture.h"

#include "scenegraph/Camera.h"
#include "scenegraph/LightSource.h"
#include "scenegraph/Shape.h"

#include <cmath>
#include <string>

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
