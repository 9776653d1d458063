// Frames of a 257 x 257 terrain with three layers seen from a fixed camera:
// once with the layered terrain material, once with the same patches drawn
// with the plain default material. The layered run reports its time as a
// multiple of the plain one ("layered/plain").
#include "render/BenchWindow.h"

#include "base/io/FileSystem.h"
#include "base/io/NativeFileLoader.h"
#include "base/io/Resource.h"
#include "base/io/ResourceLoader.h"
#include "base/io/ResourceManager.h"
#include "render/IRenderWindow.h"
#include "render/MaterialManager.h"
#include "render/TextureResource.h"
#include "scenegraph/Camera.h"
#include "scenegraph/LightSource.h"
#include "scenegraph/Shape.h"
#include "scenegraph/renderer/SceneRenderer.h"
#include "support/TempDir.h"
#include "support/TestImageUtil.h"
#include "terrain/TerrainDesc.h"
#include "terrain/TerrainTransformGroup.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>

namespace {

const int WIDTH = 320;
const int HEIGHT = 240;
const int SIDE = 257;

// The window, the scene and its terrain, made once for both benchmarks.
class TerrainScene {
public:
    bool open()
    {
        window_.reset(openBenchWindow(display_, device_, WIDTH, HEIGHT));
        if (!window_)
            return false;
        FileSystem::getInstance().addLoader(new NativeFileLoader(ORV_DEMO_DIR, 10));
        FileSystem::getInstance().addLoader(new NativeFileLoader(data_.path(), 5));
        Texture::getSettings().device = device_.get();
        MaterialManager::getInstance().setRenderDevice(device_.get(), profile_.path());
        ResourceManager::getInstance().registerLoader(Resource::TYPE_TEXTURE,
                                                      new GenericResourceLoader<Texture>(Resource::TYPE_TEXTURE));

        TerrainDesc desc;
        desc.heightMap = data_.file("height.png");
        // Rolling hills: 16-bit heights as two channels, high byte first.
        TestImageUtil::writePng(desc.heightMap, SIDE, SIDE, 2, [](int x, int y, uint8_t* p) {
            const int raw = int(32767.0 + 20000.0 * std::sin(x * 0.05) * std::cos(y * 0.04));
            p[0] = uint8_t(raw >> 8);
            p[1] = uint8_t(raw & 0xff);
        });
        const uint8_t colors[3][3] = {{200, 180, 120}, {70, 130, 50}, {120, 115, 110}};
        for (int i = 0; i < 3; ++i) {
            TerrainLayerDesc layer;
            layer.name = "layer" + std::to_string(i);
            layer.detailMap = data_.file(("detail" + std::to_string(i) + ".png").c_str());
            layer.weightMap = data_.file(("weight" + std::to_string(i) + ".png").c_str());
            TestImageUtil::writePng(layer.detailMap, 64, 64, 3, [&colors, i](int x, int y, uint8_t* p) {
                for (int c = 0; c < 3; ++c)
                    p[c] = uint8_t(colors[i][c] + ((x * 7 + y * 13) % 32));
            });
            // Bands across the terrain: each texel shared by two layers.
            TestImageUtil::writePng(layer.weightMap, 256, 256, 1, [i](int x, int y, uint8_t* p) {
                const int band = ((x + y) / 32) % 3;
                p[0] = uint8_t(band == i ? 170 : (band + 1) % 3 == i ? 85 : 0);
            });
            layer.unitSize = 8.0f;
            desc.layers.push_back(layer);
        }
        desc.unitsPerPixel = 1.0f;
        desc.heightScale = 40.0f;
        desc.patchSize = 33;
        desc.lodTextureSize = 256;
        // Near patches with layers, a blend ring, the far ones with the map.
        desc.lodBlendStart = 60.0f;
        desc.lodBlendEnd = 140.0f;

        renderer_.reset(new SceneRenderer(device_.get(), nullptr));
        root_ = new TransformGroup("RootNode");
        renderer_->setRootNode(root_);
        Camera* camera = new Camera("camera", 55.0f, 0.25f, 2000.0f);
        camera->setVisible(false);
        camera->setTranslation(Vector3(0, 60, 140));
        camera->setRotation(Vector3(-0.45f, 0, 0));
        root_->addChild(camera);
        renderer_->setCamera(camera);
        LightSource* sun = new LightSource("sun", LightSource::TYPE_DIRECTIONAL, true, true, false, 0.005f, 0.005f,
                                           0.02f, 512, false, 1000.0f, 2, 60.0f, 4.0f, 80.0f, 0.45f, 200.0f, 5.0f,
                                           Vector3(0.8f, 0.8f, 0.8f), Vector3(0, 0, 0));
        sun->setRotation(Vector3(-0.9f, 0.6f, 0));
        root_->addChild(sun);
        terrain_ = new TerrainTransformGroup("terrain", desc);
        root_->addChild(terrain_);
        return terrain_->getNumOfChildren() == 64;
    }

    // Every patch shape drawn with the plain default material instead.
    void usePlainMaterial()
    {
        for (unsigned i = 0; i < terrain_->getNumOfChildren(); ++i) {
            Shape* shape = static_cast<Shape*>(terrain_->getChildAt(i));
            shape->removeFirstMaterial();
            shape->addMaterial(MaterialManager::getInstance().getDefaultMaterial());
        }
    }

    void frame()
    {
        renderer_->render(WIDTH, HEIGHT, float(WIDTH) / HEIGHT);
        device_->flush();
    }

private:
    XvfbDisplay display_;
    std::unique_ptr<SdlGLRenderDevice> device_;
    std::unique_ptr<IRenderWindow> window_;
    TempDir data_;
    TempDir profile_;
    std::unique_ptr<SceneRenderer> renderer_;
    TransformGroup* root_ = nullptr;
    TerrainTransformGroup* terrain_ = nullptr;
};

// Null when the window or the terrain could not be made.
TerrainScene* scene()
{
    static TerrainScene* instance = nullptr;
    static bool opened = false;
    if (!instance) {
        instance = new TerrainScene();
        opened = instance->open();
    }
    if (!opened) {
        std::fprintf(stderr, "terrain_bench: the window or the terrain could not be made\n");
        return nullptr;
    }
    return instance;
}

double layeredSeconds = 0.0;

// Mean seconds a frame over the timed iterations.
double timeFrames(benchmark::State& state)
{
    if (!scene()) {
        state.SkipWithError("no window or terrain");
        return 0.0;
    }
    TerrainScene& terrain = *scene();
    terrain.frame(); // programs built, textures uploaded
    double total = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        terrain.frame();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    return state.iterations() ? total / double(state.iterations()) : 0.0;
}

void BM_TerrainLayeredMaterial(benchmark::State& state)
{
    layeredSeconds = timeFrames(state);
}
BENCHMARK(BM_TerrainLayeredMaterial)->Unit(benchmark::kMillisecond);

void BM_TerrainPlainMaterial(benchmark::State& state)
{
    if (scene())
        scene()->usePlainMaterial();
    const double plain = timeFrames(state);
    // Printed beside the plain run's time.
    if (plain > 0.0 && layeredSeconds > 0.0)
        state.counters["layered/plain"] = layeredSeconds / plain;
}
BENCHMARK(BM_TerrainPlainMaterial)->Unit(benchmark::kMillisecond);

}  // namespace
