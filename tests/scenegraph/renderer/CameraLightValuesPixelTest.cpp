// Camera and light values from anywhere in the float range, given as a
// scene file or a script would give them: each is either refused with a
// line naming the node (the last good value kept) or drawn as the closed
// form of the projection and of Lambert's law predicts. The scene: a white
// 2 x 2 quad 3 units in front of the camera, facing it, lit by a sun
// shining straight onto it.
#include "scenegraph/renderer/SceneRenderer.h"

#include "support/RecordingLogSink.h"
#include "support/RenderTestSupport.h"

#include "scenegraph/Camera.h"
#include "scenegraph/LightSource.h"
#include "scenegraph/Shape.h"
#include "scenegraph/geometry/IndexedTriangleSetGeometry.h"
#include "scenegraph/geometry/MeshData.h"

#include "base/io/FileSystem.h"
#include "base/io/NativeFileLoader.h"
#include "render/MaterialManager.h"
#include "render/MaterialPassTable.h"
#include "render/TextureResource.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <rapidcheck.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using rendertest::pixelAt;
using rendertest::Rgb;

namespace {

const std::string DEMO_DIR = ORV_TEST_DATA_DIR "/../../demo/";
const int SIZE = 64;
const float QUAD_DISTANCE = 3.0f;
const float QUAD_HALF = 1.0f;
const double AMBIENT = 0.2;

Geometry* quad(IRenderDevice* device)
{
    MeshData* mesh = new MeshData();
    mesh->alloc(MeshData::NORMALS, 4);
    const float positions[] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
    for (int i = 0; i < 12; ++i)
        mesh->getPositions()[i] = positions[i];
    for (int v = 0; v < 4; ++v)
        mesh->getNormals()[v * 3 + 2] = 1.0f;
    mesh->allocIndices(6);
    const uint16_t indices[] = {0, 1, 2, 0, 2, 3};
    for (int i = 0; i < 6; ++i)
        mesh->getIndices16()[i] = indices[i];
    MeshSubset subset;
    subset.vertexCount = 4;
    subset.indexCount = 6;
    mesh->addSubset(subset);
    return new IndexedTriangleSetGeometry(device, mesh, "quad", 0);
}

class CameraLightValuesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(window_.open(SIZE, SIZE));
        device_ = window_.device();
        FileSystem::getInstance().removeAllLoaders();
        FileSystem::getInstance().addLoader(new NativeFileLoader(DEMO_DIR, 10));
        savedTextures_ = Texture::getSettings();
        Texture::getSettings() = TextureSettings();
        Texture::getSettings().device = device_;
        MaterialManager::getInstance().setRenderDevice(device_, profile_.path());

        renderer_.reset(new SceneRenderer(device_, nullptr));
        root_ = new TransformGroup("RootNode");
        renderer_->setRootNode(root_);
        camera_ = new Camera("eye", 55.0f, 0.25f, 1000.0f);
        camera_->setVisible(false);
        root_->addChild(camera_);
        renderer_->setCamera(camera_);

        Shape* shape = new Shape("quad", quad(device_));
        shape->addMaterial(MaterialManager::getInstance().getDefaultMaterial());
        shape->setTranslation(Vector3(0, 0, -QUAD_DISTANCE));
        root_->addChild(shape);
    }
    void TearDown() override
    {
        renderer_.reset();
        MaterialManager::getInstance().releaseDeviceObjects();
        MaterialManager::getInstance().setRenderDevice(nullptr, "");
        MaterialPassTable::setProvider(nullptr);
        Texture::getSettings() = savedTextures_;
        FileSystem::getInstance().removeAllLoaders();
        window_.close();
    }

    LightSource* makeSun(const Vector3& diffuse, float range = 1000.0f)
    {
        LightSource* sun = new LightSource("sun", LightSource::TYPE_DIRECTIONAL, true, true, false, 0.005f, 0.005f,
                                           0.02f, 512, false, range, 2, 60.0f, 4.0f, 80.0f, 0.45f, 200.0f, 5.0f,
                                           diffuse, Vector3(0, 0, 0));
        sun->setTranslation(Vector3(0, 0, 10));
        root_->addChild(sun);
        return sun;
    }

    Rgb frame()
    {
        renderer_->render(SIZE, SIZE, 1.0f);
        device_->flush();
        return pixelAt(SIZE / 2, SIZE / 2);
    }

    // Whether the middle pixel's ray meets the quad, from the projection's
    // closed form (aspect 1): the quad lies between the clip planes, and the
    // ray through the pixel's centre, 1/SIZE of the half-view off the axis
    // each way, passes within the quad's half-size. Undecided (-1) within a
    // hair of a boundary.
    static int quadSeen(double fovy, double nearClip, double farClip)
    {
        const double spread = std::tan(fovy * 0.5 * 3.14159265358979323846 / 180.0) / SIZE * QUAD_DISTANCE;
        auto near = [](double a, double b) { return std::fabs(a - b) <= 0.02 * std::fabs(b); };
        if (near(nearClip, QUAD_DISTANCE) || near(farClip, QUAD_DISTANCE) || near(spread, QUAD_HALF))
            return -1;
        return nearClip < QUAD_DISTANCE && QUAD_DISTANCE < farClip && spread < QUAD_HALF ? 1 : 0;
    }

    rendertest::TestWindow window_;
    IRenderDevice* device_ = nullptr;
    TempDir profile_;
    TextureSettings savedTextures_;
    std::unique_ptr<SceneRenderer> renderer_;
    TransformGroup* root_ = nullptr;
    Camera* camera_ = nullptr;
};

// Floats over the whole range: the special ones, any bit pattern, and the
// ones a game uses.
rc::Gen<float> anyFloat(float usualLow, float usualHigh)
{
    const float inf = std::numeric_limits<float>::infinity();
    return rc::gen::oneOf(
        rc::gen::element(std::numeric_limits<float>::quiet_NaN(), inf, -inf, 0.0f, -0.0f,
                         std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::min(),
                         std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(), 180.0f, 179.99f,
                         1e-30f, -1.0f),
        rc::gen::map(rc::gen::arbitrary<uint32_t>(),
                     [](uint32_t bits) {
                         float value;
                         std::memcpy(&value, &bits, sizeof value);
                         return value;
                     }),
        rc::gen::map(rc::gen::inRange(0, 100001), [usualLow, usualHigh](int i) {
            return float(usualLow * std::pow(double(usualHigh) / usualLow, i / 100000.0));
        }));
}

} // namespace

// The cases of the report: what cannot draw is refused with a line naming
// the camera and the last good value stays, from the constructor (a scene
// file, createCamera) and from the setters (a script).
TEST_F(CameraLightValuesTest, ACameraRefusesWhatItCannotDrawAndKeepsItsLastGoodValues)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float fovy, nearClip, farClip;
    };
    const Case refused[] = {{0.0f, 0.25f, 1000.0f}, {180.0f, 0.25f, 1000.0f}, {-30.0f, 0.25f, 1000.0f},
                            {nan, 0.25f, 1000.0f},  {55.0f, 0.0f, 1000.0f},   {55.0f, -1.0f, 1000.0f},
                            {55.0f, 2.0f, 2.0f},    {55.0f, 2.0f, 1.0f},      {55.0f, 0.25f, inf},
                            {55.0f, nan, 1000.0f},  {55.0f, 0.001f, 1e5f}};
    makeSun(Vector3(0.5f, 0.5f, 0.5f));
    for (const Case& c : refused) {
        SCOPED_TRACE(testing::Message() << c.fovy << " " << c.nearClip << " " << c.farClip);
        {
            RecordingLogSink log;
            Camera made("made", c.fovy, c.nearClip, c.farClip);
            EXPECT_TRUE(log.contains("Error: camera 'made': ")) << log.text();
            EXPECT_EQ(Camera::DEFAULT_FOVY, made.getFovy());
            EXPECT_EQ(Camera::DEFAULT_NEAR_CLIP, made.getNearClip());
            EXPECT_EQ(Camera::DEFAULT_FAR_CLIP, made.getFarClip());
        }
        RecordingLogSink log;
        // As a script sets them, each in turn against the others.
        const bool taken = camera_->setFovy(c.fovy) && camera_->setNearClip(c.nearClip) &&
                           camera_->setFarClip(c.farClip);
        EXPECT_FALSE(taken);
        EXPECT_TRUE(log.contains("Error: camera 'eye': ")) << log.text();
        EXPECT_TRUE(std::isfinite(camera_->getFovy()));
        EXPECT_TRUE(Camera::canDraw(camera_->getFovy(), camera_->getNearClip(), camera_->getFarClip()));
        // Still drawing, not black.
        EXPECT_GT(frame()[0], 100);
        ASSERT_TRUE(camera_->setFovy(55.0f) && camera_->setNearClip(0.25f) && camera_->setFarClip(1000.0f));
    }
}

// A light colour or range that is not a finite number reaches every shape
// the light touches: it is refused with a line naming the light, and the
// shape is lit as before ((170, 170, 170) under a grey sun, not (0, 170,
// 170)).
TEST_F(CameraLightValuesTest, ALightRefusesColoursAndRangesThatAreNotFinite)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    RecordingLogSink log;
    LightSource* made = makeSun(Vector3(nan, 0.5f, 0.5f), nan);
    EXPECT_TRUE(log.contains("Error: light 'sun': diffuseColor ")) << log.text();
    EXPECT_TRUE(log.contains("Error: light 'sun': range ")) << log.text();
    EXPECT_EQ(1.0f, made->getRange());
    ASSERT_TRUE(made->setDiffuseColor(Vector3(0.5f, 0.5f, 0.5f)));
    const Rgb lit = frame();
    struct Case {
        Vector3 colour;
    };
    const Case cases[] = {{Vector3(nan, 1, 1)}, {Vector3(1, inf, 1)}, {Vector3(1, 1, -inf)}};
    for (const Case& c : cases) {
        RecordingLogSink refusal;
        EXPECT_FALSE(made->setDiffuseColor(c.colour));
        EXPECT_FALSE(made->setSpecularColor(c.colour));
        EXPECT_TRUE(refusal.contains("Error: light 'sun': diffuseColor ")) << refusal.text();
        EXPECT_TRUE(refusal.contains("Error: light 'sun': specularColor ")) << refusal.text();
        const Rgb p = frame();
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(lit[k], p[k], 2) << k;
    }
    for (float range : {nan, inf, -1.0f}) {
        RecordingLogSink refusal;
        EXPECT_FALSE(made->setLightRange(range));
        EXPECT_TRUE(refusal.contains("Error: light 'sun': range ")) << refusal.text();
        EXPECT_EQ(1.0f, made->getRange());
    }
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(int(std::lround(255 * (AMBIENT + 0.5))), lit[k], 12) << k;
}

TEST_F(CameraLightValuesTest, GeneratedCameraAndLightValuesAreDrawnAsPredictedOrRefusedOracleClosedForm)
{
    LightSource* sun = makeSun(Vector3(0.5f, 0.5f, 0.5f));
    const bool ok = rc::check("any camera and light values draw as predicted or are refused", [&] {
        // A fresh camera each case: the last one's values may not let these
        // in one by one (a near clip past 1000, say).
        Camera* fresh = new Camera("eye", 55.0f, 0.25f, 1000.0f);
        fresh->setVisible(false);
        root_->addChild(fresh);
        renderer_->setCamera(fresh);
        root_->removeChild(camera_, true);
        camera_ = fresh;
        RC_ASSERT(sun->setDiffuseColor(Vector3(0.5f, 0.5f, 0.5f)));
        const int order = *rc::gen::inRange(0, 3);
        const float values[3] = {*anyFloat(1.0f, 179.0f), *anyFloat(0.01f, 10.0f), *anyFloat(0.5f, 1e5f)};
        for (int k = 0; k < 3; ++k) {
            const int which = (order + k) % 3;
            const float before[3] = {camera_->getFovy(), camera_->getNearClip(), camera_->getFarClip()};
            RecordingLogSink log;
            const bool taken = which == 0   ? camera_->setFovy(values[0])
                               : which == 1 ? camera_->setNearClip(values[1])
                                            : camera_->setFarClip(values[2]);
            const float after[3] = {camera_->getFovy(), camera_->getNearClip(), camera_->getFarClip()};
            if (taken) {
                RC_ASSERT(!log.contains("camera"));
                RC_ASSERT(std::memcmp(&after[which], &values[which], sizeof(float)) == 0);
            } else {
                RC_ASSERT(log.contains("Error: camera 'eye': "));
                RC_ASSERT(std::memcmp(after, before, sizeof after) == 0);
            }
            // Usual values, the ones a game uses, are always taken.
            const double candidate[3] = {which == 0 ? values[0] : before[0], which == 1 ? values[1] : before[1],
                                         which == 2 ? values[2] : before[2]};
            if (candidate[0] >= 1.0 && candidate[0] <= 179.0 && candidate[1] >= 0.01 && candidate[1] <= 10.0 &&
                candidate[2] >= candidate[1] * 2.0 && candidate[2] <= candidate[1] * 1e5) {
                RC_ASSERT(taken);
            }
        }
        {
            // The same values given at once, as a scene file or createCamera
            // gives them: taken whole, or refused for the defaults.
            RecordingLogSink log;
            Camera made("made", values[0], values[1], values[2]);
            if (log.contains("Error: camera 'made': ")) {
                RC_ASSERT(made.getFovy() == Camera::DEFAULT_FOVY && made.getNearClip() == Camera::DEFAULT_NEAR_CLIP &&
                          made.getFarClip() == Camera::DEFAULT_FAR_CLIP);
                RC_ASSERT(!Camera::canDraw(values[0], values[1], values[2]));
            } else {
                RC_ASSERT(made.getFovy() == values[0] && made.getNearClip() == values[1] &&
                          made.getFarClip() == values[2]);
            }
        }
        // A light colour from anywhere: refused when not finite, else the
        // quad shows it (0.2 ambient plus it, per channel, held to 0..1).
        const float colour[3] = {*anyFloat(0.01f, 1.0f), *anyFloat(0.01f, 1.0f), *anyFloat(0.01f, 1.0f)};
        RecordingLogSink log;
        const bool colourTaken = sun->setDiffuseColor(Vector3(colour[0], colour[1], colour[2]));
        const bool finite = std::isfinite(colour[0]) && std::isfinite(colour[1]) && std::isfinite(colour[2]);
        RC_ASSERT(colourTaken == finite);
        RC_ASSERT(colourTaken || log.contains("Error: light 'sun': diffuseColor "));
        const Vector3& used = sun->getDiffuseColor();

        const Rgb p = frame();
        const int seen = quadSeen(camera_->getFovy(), camera_->getNearClip(), camera_->getFarClip());
        RC_CLASSIFY(seen == 1, "quad seen");
        RC_CLASSIFY(seen == 0, "quad not seen");
        if (seen < 0)
            return;
        for (int k = 0; k < 3; ++k) {
            // The sun shines straight onto the quad: cos 1.
            const double level = std::min(1.0, std::max(0.0, AMBIENT + double(used[k])));
            const int predicted = seen ? int(std::lround(255.0 * level)) : 0;
            if (std::abs(p[k] - predicted) > 12) {
                RC_FAIL("channel " + std::to_string(k) + " is " + std::to_string(p[k]) + ", predicted " +
                        std::to_string(predicted) + " for fov " + std::to_string(camera_->getFovy()) + ", near " +
                        std::to_string(camera_->getNearClip()) + ", far " + std::to_string(camera_->getFarClip()) +
                        ", light " + std::to_string(used[k]));
            }
        }
    });
    EXPECT_TRUE(ok);
}
