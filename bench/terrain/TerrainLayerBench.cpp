// Costs of the terrain layers on the real device under Xvfb: building one
// detail cell (mesh, bordered density texture, resample and upload) and one
// foliage cell (16 x 16 seeded plant spots, billboards into a pooled vertex
// buffer), and one frame of a camera moving across a 257 x 257 terrain with
// a detail and a foliage layer beside the same frame without them; the
// frame reports the cells built per frame.
#include "render/BenchWindow.h"

#include "base/io/FileSystem.h"
#include "base/io/NativeFileLoader.h"
#include "base/io/ResourceLoader.h"
#include "base/io/ResourceManager.h"
#include "render/Material.h"
#include "render/MaterialDesc.h"
#include "render/MaterialManager.h"
#include "render/TextureResource.h"
#include "scenegraph/Camera.h"
#include "scenegraph/renderer/SceneRenderer.h"
#include "support/TempDir.h"
#include "support/TestImageUtil.h"
#include "terrain/DensityMap.h"
#include "terrain/TerrainDesc.h"
#include "terrain/TerrainTransformGroup.h"
#include "terrain/detail/TerrainDetailTransformGroup.h"
#include "terrain/foliage/FoliageTransformGroup.h"
#include "terrain/foliage/VertexBufferPool.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

const int SIZE = 256;

// Gives the benchmarks the one-cell build the grid normally calls.
class BenchDetail : public TerrainDetailTransformGroup {
public:
    using TerrainDetailTransformGroup::TerrainDetailTransformGroup;
    void build(LocalGeometryShape* cell) { buildCell(cell); }
    void clear(LocalGeometryShape* cell) { clearCell(cell); }
};
class BenchFoliage : public FoliageTransformGroup {
public:
    using FoliageTransformGroup::FoliageTransformGroup;
    void build(LocalGeometryShape* cell) { buildCell(cell); }
    void clear(LocalGeometryShape* cell) { clearCell(cell); }
};

// One display, device and window for the whole run, torn down at exit in
// reverse order (window, device, then the server).
struct BenchContext {
    XvfbDisplay display;
    std::unique_ptr<SdlGLRenderDevice> device;
    IRenderWindow* window = nullptr;
    BenchContext() { window = openBenchWindow(display, device, SIZE, SIZE); }
    ~BenchContext()
    {
        delete window;
        device.reset();
    }
};

BenchContext& context()
{
    static BenchContext instance;
    return instance;
}

// The shipped shaders, a rolling 257 x 257 terrain one unit per
// texel with a 256 x 256 density map, and a renderer looking across it.
class Scene {
public:
    bool open()
    {
        if (context().window == nullptr)
            return false;
        device_ = context().device.get();
        FileSystem::getInstance().removeAllLoaders();
        FileSystem::getInstance().addLoader(new NativeFileLoader(ORV_DEMO_DIR, 10));
        FileSystem::getInstance().addLoader(new NativeFileLoader(dir_.path(), 20));
        Texture::getSettings().device = device_;
        MaterialManager::getInstance().setRenderDevice(device_, profile_.path());
        ResourceManager::getInstance().registerLoader(
            Resource::TYPE_TEXTURE, new GenericResourceLoader<Texture>(Resource::TYPE_TEXTURE));

        TerrainDesc desc;
        desc.heightMap = dir_.file("height.png");
        TestImageUtil::writeSquarePng(desc.heightMap, 257, 1, [](int x, int y) { return uint8_t(20 + ((x * 7 + y * 3) % 40)); });
        TestImageUtil::writeSquarePng(dir_.file("detail.png"), 4, 3, [](int, int) { return uint8_t(120); });
        TestImageUtil::writeSquarePng(dir_.file("weight.png"), 16, 1, [](int, int) { return uint8_t(255); });
        TestImageUtil::writeSquarePng(dir_.file("density.png"), 256, 1, [](int x, int y) { return uint8_t(((x / 5 + y / 3) % 3) != 0); });
        TerrainLayerDesc layer;
        layer.name = "ground";
        layer.detailMap = dir_.file("detail.png");
        layer.weightMap = dir_.file("weight.png");
        desc.layers.push_back(layer);
        desc.unitsPerPixel = 1.0f;
        desc.heightScale = 20.0f;
        desc.lodTextureSize = 64;
        terrain_ = new TerrainTransformGroup("terrain", desc);

        DensityMapDesc mapDesc;
        mapDesc.numChannels = 4;
        DensityMap* map = new DensityMap(dir_.file("density.png"), DensityMap::RESOURCE_TYPE, mapDesc);
        if (!map->load()) {
            delete map;
            return false;
        }
        layerDesc_.setDensityMap(map);
        Material* material = MaterialManager::getInstance().getMaterial(MaterialDesc());
        layerDesc_.setMaterial(material);
        MaterialManager::getInstance().releaseMaterial(material);
        pool_ = new VertexBufferPool();
        layerDesc_.setVertexBufferPool(pool_);

        renderer_.reset(new SceneRenderer(device_, nullptr));
        root_ = new TransformGroup("RootNode");
        root_->setObjectMask(0xFFFFFFFFu);
        renderer_->setRootNode(root_);
        camera_ = new Camera("eye", 55.0f, 0.25f, 1000.0f);
        camera_->setRotation(Vector3(-0.35f, 0.0f, 0.0f));
        root_->addChild(camera_);
        renderer_->setCamera(camera_);
        root_->addChild(terrain_);
        return true;
    }
    void close()
    {
        renderer_.reset();
        layerDesc_.setDefaults();
        MaterialManager::getInstance().releaseDeviceObjects();
        MaterialManager::getInstance().setRenderDevice(nullptr, "");
        Texture::getSettings().device = nullptr;
        FileSystem::getInstance().removeAllLoaders();
    }
    FoliageLayerDesc& layer() { return layerDesc_; }
    TerrainTransformGroup* terrain() { return terrain_; }
    SceneRenderer& renderer() { return *renderer_; }
    Camera* camera() { return camera_; }
    IRenderDevice* device() { return device_; }

private:
    IRenderDevice* device_ = nullptr; // the context's
    TempDir dir_;
    TempDir profile_;
    FoliageLayerDesc layerDesc_;
    VertexBufferPool* pool_ = nullptr; // held by the description
    std::unique_ptr<SceneRenderer> renderer_;
    TransformGroup* root_ = nullptr;
    Camera* camera_ = nullptr;
    TerrainTransformGroup* terrain_ = nullptr; // below the root
};

// The first cell of the level's grid that lies on the terrain.
LocalGeometryShape* cellOnTerrain(const LocalGeometryTransformGroup& group)
{
    for (LocalGeometryShape* cell : group.getLevels()[0].cells)
        if (cell != nullptr && cell->cellX_ == 0 && cell->cellZ_ == 0)
            return cell;
    return nullptr;
}

void BM_BuildDetailCell(benchmark::State& state)
{
    Scene scene;
    if (!scene.open()) {
        state.SkipWithError("no window");
        return;
    }
    scene.layer().cellSize = 16.0f;
    scene.layer().densityMapShaderName = "densityMap";
    auto* group = new BenchDetail("detail", scene.terrain(), scene.layer(), true);
    scene.terrain()->addChild(group);
    LocalGeometryShape* cell = cellOnTerrain(*group);
    for (auto _ : state) {
        group->build(cell);
        group->clear(cell);
    }
    scene.device()->flush();
    state.counters["vertices"] = 17.0 * 17.0;
    scene.close();
}
BENCHMARK(BM_BuildDetailCell)->Unit(benchmark::kMicrosecond);

void BM_BuildFoliageCell(benchmark::State& state)
{
    Scene scene;
    if (!scene.open()) {
        state.SkipWithError("no window");
        return;
    }
    scene.layer().cellSize = 16.0f;
    scene.layer().numBlocksPerUnit = 1.0f; // 16 x 16 spots
    auto* group = new BenchFoliage("grass", scene.terrain(), scene.layer());
    scene.terrain()->addChild(group);
    LocalGeometryShape* cell = cellOnTerrain(*group);
    for (auto _ : state) {
        group->build(cell);
        group->clear(cell); // the buffer goes back to the pool
    }
    scene.device()->flush();
    state.counters["spots"] = 256;
    scene.close();
}
BENCHMARK(BM_BuildFoliageCell)->Unit(benchmark::kMicrosecond);

// Arg 1: with a detail layer (view distance 40) and a foliage layer (view
// distance 30, 2 plant spots per unit); arg 0: the bare terrain.
void BM_FrameMovingAcrossTerrain(benchmark::State& state)
{
    Scene scene;
    if (!scene.open()) {
        state.SkipWithError("no window");
        return;
    }
    if (state.range(0) != 0) {
        scene.layer().cellSize = 16.0f;
        scene.layer().viewDistance = 40.0f;
        scene.layer().densityMapShaderName = "densityMap";
        scene.terrain()->addChild(new TerrainDetailTransformGroup("detail", scene.terrain(), scene.layer(), true));
        scene.layer().densityMapShaderName.clear();
        scene.layer().viewDistance = 30.0f;
        scene.layer().numBlocksPerUnit = 1.0f;
        scene.terrain()->addChild(new FoliageTransformGroup("grass", scene.terrain(), scene.layer()));
    }
    SceneRendererSettings& settings = scene.renderer().getSettings();
    // Along x at 2 units a frame, back and forth over 200 units.
    float x = -100.0f, step = 2.0f;
    uint64_t frames = 0, cells = 0;
    for (auto _ : state) {
        x += step;
        if (x > 100.0f || x < -100.0f)
            step = -step;
        scene.camera()->setTranslation(Vector3(x, 30.0f, 60.0f));
        scene.renderer().render(SIZE, SIZE, 1.0f);
        scene.device()->flush();
        ++frames;
        cells += settings.stats_[SceneRendererSettings::STAT_UPLOADED_DETAIL_CELLS] +
                 settings.stats_[SceneRendererSettings::STAT_UPLOADED_FOLIAGE_CELLS];
    }
    state.counters["cellsBuiltPerFrame"] = frames ? double(cells) / double(frames) : 0.0;
    scene.close();
}
BENCHMARK(BM_FrameMovingAcrossTerrain)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
