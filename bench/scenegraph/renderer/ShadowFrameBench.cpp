// What one shadowed directional light costs a frame on the real device: 1,000
// boxes over a floor, drawn through the shipped shaders with the sun's shadow
// map and, in the same run, with shadows off. The figures are the two frame
// times and their ratio (also printed at the end).
#include "scenegraph/Camera.h"
#include "scenegraph/LightSource.h"
#include "scenegraph/Shape.h"
#include "scenegraph/TransformGroup.h"
#include "scenegraph/geometry/IndexedTriangleSetGeometry.h"
#include "scenegraph/geometry/MeshData.h"
#include "scenegraph/renderer/SceneRenderer.h"

#include "render/BenchWindow.h"

#include "base/io/FileSystem.h"
#include "base/io/NativeFileLoader.h"
#include "base/math/MathUtil.h"
#include "render/MaterialManager.h"
#include "render/MaterialPassTable.h"
#include "render/TextureResource.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// The size serves both the window and each render call, where it gives an aspect ratio of 320 /
// 240 = 1.33.
const int WIDTH = 320;
const int HEIGHT = 240;
// 25 x 40 gives the 1,000 boxes; the placement below centres the grid from these same constants.
const int BOX_ROWS = 25;
const int BOX_COLUMNS = 40;

// An axis-aligned box of half-size h around the origin, or (flat) the top
// face alone.
Geometry* box(IRenderDevice* device, float h, bool topOnly)
{
    // Entry 2, the upward normal, is the one the flat form picks, so the order of this table
    // matters.
    static const float normals[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    const unsigned faces = topOnly ? 1 : 6;
    MeshData* mesh = new MeshData();
    // Each face has four vertices of its own, because a corner shared by three faces would need
    // three normals. A full box thus takes 24 vertices and 36 indices, the flat form 4 and 6.
    mesh->alloc(MeshData::NORMALS, faces * 4);
    mesh->allocIndices(faces * 6);
    for (unsigned f = 0; f < faces; ++f) {
        const float* n = normals[topOnly ? 2 : f];
        const Vector3 normal(n[0], n[1], n[2]);
        // v must not be parallel to the normal, or the cross product would be zero and the face
        // would collapse. For the upward face v = (0, 0, -1) gives u = (1, 0, 0); the side faces
        // can use the y axis.
        const Vector3 v = std::fabs(normal.y) > 0.5f ? Vector3(0, 0, -1) : Vector3(0, 1, 0);
        Vector3 u;
        MathUtil::cross(u, v, normal);
        // Corners go round the face counterclockwise seen from outside, since u, v and the normal
        // form a right-handed set; the index order below keeps that winding for both triangles.
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (int c = 0; c < 4; ++c) {
            // The flat form stays at height 0 instead of h, so the floor lies in the plane y = 0.
            // For a box with h = 0.4, corner 0 of the upward face comes out at (-0.4, 0.4, 0.4).
            const Vector3 p = (topOnly ? Vector3(0, 0, 0) : normal * h) + u * (corners[c][0] * h) +
                              v * (corners[c][1] * h);
            for (int i = 0; i < 3; ++i) {
                // Three floats per vertex: face 2, corner 1 is vertex 9 and fills floats 27 to 29.
                mesh->getPositions()[(f * 4 + c) * 3 + i] = p[i];
                mesh->getNormals()[(f * 4 + c) * 3 + i] = normal[i];
            }
        }
        // Two triangles share the diagonal from corner 0 to corner 2. Face 2 starts at vertex 8
        // and so gets 8, 9, 10, 8, 10, 11; the highest index of a box is 23, well within 16 bits.
        const uint16_t order[6] = {0, 1, 2, 0, 2, 3};
        for (int i = 0; i < 6; ++i)
            mesh->getIndices16()[f * 6 + i] = static_cast<uint16_t>(f * 4 + order[i]);
    }
    MeshSubset subset;
    subset.vertexCount = faces * 4;
    subset.indexCount = faces * 6;
    mesh->addSubset(subset);
    return new IndexedTriangleSetGeometry(device, mesh, "box", 0);
}

struct ShadowScene {
    // Without a window the constructor returns early and renderer_ stays null, so callers must
    // test window_ before calling frame().
    ShadowScene()
    {
        window_ = openBenchWindow(display_, device_, WIDTH, HEIGHT);
        if (!window_)
            return;
        // mkdtemp writes the final name into this array, which is why it is a writable copy and
        // not a pointer to the literal. If it fails, profile_ stays empty and the destructor has
        // no folder to remove.
        char folder[] = "/tmp/orv_shadow_bench_XXXXXX";
        if (mkdtemp(folder))
            profile_ = std::string(folder) + "/";
        FileSystem::getInstance().removeAllLoaders();
        FileSystem::getInstance().addLoader(new NativeFileLoader(ORV_DEMO_DIR, 10));
        Texture::getSettings().device = device_.get();
        MaterialManager::getInstance().setRenderDevice(device_.get(), profile_);

        renderer_.reset(new SceneRenderer(device_.get(), nullptr));
        // The settings hold the address of quality_, so frame() switches shadows by assigning the
        // member, and the scene must stay where it was built.
        renderer_->getSettings().shadowQuality_ = &quality_;
        static float frameTime = 16.0f;
        renderer_->getSettings().frameTimeMs_ = &frameTime;
        TransformGroup* root = new TransformGroup("RootNode");
        renderer_->setRootNode(root);
        Camera* camera = new Camera("camera", 55.0f, 0.25f, 200.0f);
        camera->setVisible(false);
        camera->setTranslation(Vector3(0, 30, 32));
        camera->setRotation(Vector3(-0.85f, 0, 0));
        root->addChild(camera);
        renderer_->setCamera(camera);

        Material* material = MaterialManager::getInstance().getDefaultMaterial();
        Shape* floor = new Shape("floor", box(device_.get(), 45.0f, true));
        floor->addMaterial(material);
        // The floor only receives shadows while the boxes also cast them, so shadows fall on the
        // floor and from box to box.
        floor->addFlags(Shape::RECEIVES_SHADOWS);
        root->addChild(floor);
        Geometry* geometry = box(device_.get(), 0.4f, false);
        for (int r = 0; r < BOX_ROWS; ++r) {
            for (int c = 0; c < BOX_COLUMNS; ++c) {
                Shape* shape = new Shape("box", geometry);
                shape->addMaterial(MaterialManager::getInstance().getDefaultMaterial());
                shape->addFlags(Shape::CASTS_SHADOWS | Shape::RECEIVES_SHADOWS);
                // The grid spans x from -40 to 38 and z from -24 to 24, inside the floor's 45
                // units each way. A height of 0.4, the boxes' half-size, rests them on the floor.
                shape->setTranslation(Vector3(2.0f * float(c - BOX_COLUMNS / 2), 0.4f, 2.0f * float(r - BOX_ROWS / 2)));
                root->addChild(shape);
            }
        }
        LightSource* sun = new LightSource("sun", LightSource::TYPE_DIRECTIONAL, true, true, true, 0.005f, 2.0f, 0.02f,
                                           1024, false, 10000.0f, 2, 60.0f, 4.0f, 80.0f, 0.45f, 200.0f, 5.0f,
                                           Vector3(1, 1, 1), Vector3(1, 1, 1));
        sun->setRotation(Vector3(-1.0f, 0.5f, 0));
        root->addChild(sun);
    }
    // This also runs after an early return, with renderer_ and window_ null. Everything that uses
    // the device goes first, then the window, then the device; display_ follows as the first
    // declared member, after this body.
    ~ShadowScene()
    {
        renderer_.reset();
        MaterialManager::getInstance().releaseDeviceObjects();
        MaterialManager::getInstance().setRenderDevice(nullptr, "");
        MaterialPassTable::setProvider(nullptr);
        FileSystem::getInstance().removeAllLoaders();
        delete window_;
        device_.reset();
        if (!profile_.empty())
            std::system(("rm -rf " + profile_).c_str());
    }
    // Milliseconds of one whole frame, drawing finished.
    double frame(float quality)
    {
        quality_ = quality;
        const auto start = std::chrono::steady_clock::now();
        renderer_->render(WIDTH, HEIGHT, float(WIDTH) / float(HEIGHT));
        // Inside the timed span, so that the figure includes the drawing and not just the issuing
        // of commands.
        device_->flush();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }

    // Declared before the device so that it is destroyed after it.
    XvfbDisplay display_;
    std::unique_ptr<SdlGLRenderDevice> device_;
    // A plain pointer owned by the scene: the destructor deletes it by hand, ahead of the device.
    IRenderWindow* window_ = nullptr;
    std::string profile_;
    std::unique_ptr<SceneRenderer> renderer_;
    float quality_ = 1.0f;
};

// Each iteration draws one frame of each kind, so the time the library reports is that of the
// pair; the separate figures come from the sums kept here.
void BM_ShadowedFrameBesidePlainFrame(benchmark::State& state)
{
    ShadowScene scene;
    if (!scene.window_) {
        state.SkipWithError("no window");
        return;
    }
    // Programs and the shadow map are made once, outside the figures.
    scene.frame(1.0f);
    scene.frame(0.0f);
    double shadowed = 0.0;
    double plain = 0.0;
    for (auto _ : state) {
        // Alternating the two kinds spreads any drift in the machine's speed over both sums, which
        // keeps the ratio steadier than two separate runs would.
        shadowed += scene.frame(1.0f);
        plain += scene.frame(0.0f);
    }
    const double n = double(state.iterations());
    // The last frame drawn is a plain one, so the object count is that of a frame without shadows.
    const uint32_t* stats = scene.renderer_->getSettings().stats_;
    state.counters["objects"] = stats[SceneRendererSettings::STAT_OBJECTS];
    state.counters["shadowed_ms"] = shadowed / n;
    state.counters["plain_ms"] = plain / n;
    // The ratio of the sums equals the ratio of the averages: 60 ms against 40 ms over 20
    // iterations gives 3.00 and 2.00 per frame and a ratio of 1.50. A zero plain sum reports 0
    // instead of dividing.
    state.counters["ratio"] = plain > 0.0 ? shadowed / plain : 0.0;
    std::printf("shadowed frame %.2f ms, plain frame %.2f ms, ratio %.2f\n", shadowed / n, plain / n,
                plain > 0.0 ? shadowed / plain : 0.0);
}
BENCHMARK(BM_ShadowedFrameBesidePlainFrame)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
