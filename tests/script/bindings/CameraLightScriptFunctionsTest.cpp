// The Light and Camera script methods and createCamera from Lua.
#include "BindingTestFixture.h"

#include "base/util/EntityRegistry.h"
#include "scenegraph/Camera.h"
#include "scenegraph/LightSource.h"

#include <gtest/gtest.h>

#include <memory>

// Each test runs a Lua snippet through runOk, which leaves its results in Lua globals, and then
// reads them with number, text or typeOf. Where the snippet reads nothing back, the native object
// behind the id is checked instead.
class CameraLightScriptFunctionsTest : public BindingTestFixture {};

TEST_F(CameraLightScriptFunctionsTest, CreateCameraAndItsSettings)
{
    // The getters run before and after the setters, so the first three values show the arguments
    // of createCamera and the second three show what the setters stored.
    runOk("cam = createCamera('eye', 45, 0.5, 800)\n"
          "className = getClassName(cam)\n"
          "fovy = getFovy(cam) near = getNearClip(cam) far = getFarClip(cam)\n"
          "setFovy(cam, 70) setNearClip(cam, 2) setFarClip(cam, 90)\n"
          "fovy2 = getFovy(cam) near2 = getNearClip(cam) far2 = getFarClip(cam)\n"
          "setEyeSeparation(cam, 0.25) setFocalDistance(cam, 7)\n"
          "parent = getParent(cam)");
    EXPECT_EQ("Camera", text("className"));
    EXPECT_EQ(45, number("fovy"));
    EXPECT_EQ(0.5, number("near"));
    EXPECT_EQ(800, number("far"));
    EXPECT_EQ(70, number("fovy2"));
    EXPECT_EQ(2, number("near2"));
    EXPECT_EQ(90, number("far2"));
    EXPECT_EQ("nil", typeOf("parent"));
    // The script's handle is the entity id as a number, which the registry turns back into an
    // object. The cast is unchecked and relies on the id being that of the camera just created.
    Camera* camera =
        static_cast<Camera*>(EntityRegistry::getInstance().findEntity(int(number("cam"))));
    EXPECT_FLOAT_EQ(0.25f, camera->getEyeSeparation());
    EXPECT_FLOAT_EQ(7.0f, camera->getFocalDistance());
    runOk("delete(cam)");
}

TEST_F(CameraLightScriptFunctionsTest, AimCameraMovesTowardThePointAndAppliesTheOffset)
{
    runOk("cam = createCamera('eye', 60, 1, 100)\n"
          "setTranslation(cam, 0, 0, 10)\n"
          "aimCamera(cam, 0, 0, 0, 0, 0.5, 1)\n"
          "x, y, z = getWorldTranslation(cam)\n"
          "near = createCamera('near', 60, 1, 100)\n"
          "setTranslation(near, 0.01, 0, 0)\n"
          "aimCamera(near, 0, 0, 0, 2, 0.5, 1)\n"
          "nx, ny, nz = getWorldTranslation(near)");
    // Offset (0, 0, 10), m = 100: moved by 0.5 (100 + 0.0000065) / 100 of it.
    EXPECT_NEAR(10 - 10 * 0.5 * (100 + 0.0000065) / 100, number("z"), 1e-4);
    // This camera starts 0.01 from the point. The formula used for the first camera would have cut
    // x to about 0.0047, but x stays as it was. Only z changes, to the 2 passed after the point.
    EXPECT_NEAR(0.01, number("nx"), 1e-6);
    EXPECT_NEAR(2, number("nz"), 1e-5);
    runOk("delete(cam) delete(near)");
}

TEST_F(CameraLightScriptFunctionsTest, LightColoursAndRange)
{
    LightSource* light = new LightSource("lamp", LightSource::TYPE_SPOT, true, true, false, 0.005f,
                                         0.005f, 0.02f, 512, false, 10.0f, 2, 60.0f, 4.0f, 80.0f,
                                         0.45f, 200.0f, 5.0f, Vector3(1, 1, 1), Vector3(1, 1, 1));
    // The light is never put below a parent, so the test owns it, and its id stays valid for the
    // whole snippet.
    std::unique_ptr<LightSource> owned(light);
    runOk("l = " + std::to_string(light->getId()) +
          "\n"
          "className = getClassName(l)\n"
          "setLightDiffuseColor(l, 0.5, 0.25, 0)\n"
          "setLightSpecularColor(l, 0, 1, 0.75)\n"
          "dr, dg, db = getLightDiffuseColor(l)\n"
          "sr, sg, sb = getLightSpecularColor(l)\n"
          "range = getLightRange(l)\n"
          "setLightRange(l, 20)\n"
          "range2 = getLightRange(l)\n"
          "setTranslation(l, 1, 2, 3)\n"
          "tx = getTranslation(l)");
    EXPECT_EQ("Light", text("className"));
    EXPECT_EQ(0.25, number("dg"));
    EXPECT_EQ(0.75, number("sb"));
    EXPECT_EQ(10, number("range"));
    EXPECT_EQ(20, number("range2"));
    // The general node methods accept a light's id as well.
    EXPECT_EQ(1, number("tx"));
    // The new range reached the derived spot sphere.
    EXPECT_NEAR(10.0f / light->getCosInner(), light->getRangeSphere().getRadius(), 1e-4f);
}

TEST_F(CameraLightScriptFunctionsTest, CameraMethodsDoNotReachOtherNodes)
{
    // The group is a real node with a valid id, so it is its class that makes both getters answer
    // nil. The snippet still runs to its end.
    runOk("n = createTransformGroup('n')\n"
          "f = getFovy(n)\n"
          "r = getLightRange(n)\n"
          "delete(n)");
    EXPECT_EQ("nil", typeOf("f"));
    EXPECT_EQ("nil", typeOf("r"));
}
