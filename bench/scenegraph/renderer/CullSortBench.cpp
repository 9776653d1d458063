// Culling, queueing and sorting a scene of 10,000 shapes (100 rows of 100
// under one group per row, three quarters of them in view) on a device that draws
// nothing: the pass tree's own cost. Three figures: the cull walk with
// queueing alone (shapes without materials), sorting 10,000 render items,
// and a whole frame with one material and one light per shape (cull, light
// sets, item lists, sort, material binding, draw calls).
#include "scenegraph/Camera.h"
#include "scenegraph/LightSource.h"
#include "scenegraph/Shape.h"
#include "scenegraph/TransformGroup.h"
#include "scenegraph/geometry/VertexBufferGeometry.h"
#include "scenegraph/renderer/RenderItem.h"
#include "scenegraph/renderer/RenderPass.h"
#include "scenegraph/renderer/SceneRenderer.h"
#include "scenegraph/renderer/ShapeRenderObject.h"

#include "support/MaterialTestSupport.h"
#include "support/TestDataFolder.h"

#include "base/math/BoundingSphere.h"
#include "base/math/LcgRandom.h"
#include "render/MaterialManager.h"
#include "render/IVertexBuffer.h"
#include "render/MaterialPassTable.h"
#include "render/Shader.h"
#include "render/TextureResource.h"

#include "support/BenchSink.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

// The product, 10,000, also sets the length of the lists in both sorting benchmarks, so changing
// either constant changes the scene and the sorts together and their figures stay comparable.
const int ROWS = 100;
const int COLUMNS = 100;

class UnitGeometry : public VertexBufferGeometry {
public:
    UnitGeometry() : VertexBufferGeometry("unit")
    {
        // Shapes stand 2 units apart along a row and rows 2 units apart, so spheres of radius 0.7
        // (1.4 across) never overlap and each shape has its own culling volume.
        setBoundingSphere(new BoundingSphere(Vector3(0, 0, 0), 0.7f));
        addSubGeometry(PRIM_TRIANGLE_LIST, 36, nullptr, nullptr);
    }
};

// A vertex buffer that holds nothing: the sort reads only its sequence.
class BenchVertexBuffer : public IVertexBuffer {
public:
    void* lock(unsigned, unsigned, int) override { return nullptr; }
    void unlock() override {}
    bool isLocked() override { return false; }
    void getData(unsigned, unsigned, void*) override {}
    void setData(unsigned, unsigned, const void*, bool) override {}
    unsigned getSize() override { return 0; }
};

// Draws nothing, keeps nothing.
class NullDevice : public fakedevice::FakeShaderDevice {
public:
    ITextureObject* createTexture(const TextureDesc& desc) override
    {
        // The texture is handed the address of this device's own counter, so the device should
        // outlive the textures it makes; Scene declares its device first for that reason among
        // others.
        return new materialtest::FakeTexture(desc, &deletions_);
    }

private:
    int deletions_ = 0;
};

// Both whole-frame benchmarks build on this scene. Without materials it leaves the shader folder,
// the texture settings and the material manager alone, and the destructor uses data_ to tell which
// of the two set-ups it has to undo.
struct Scene {
    explicit Scene(bool withMaterials)
    {
        if (withMaterials) {
            data_ = std::make_unique<TestDataFolder>();
            data_->writeStubShaders(true);
            Texture::getSettings().device = &device_;
            MaterialManager::getInstance().setRenderDevice(&device_, data_->path());
        }
        renderer_.reset(new SceneRenderer(&device_, nullptr));
        TransformGroup* root = new TransformGroup("RootNode");
        renderer_->setRootNode(root);
        Camera* camera = new Camera("camera", 55.0f, 0.25f, 1000.0f);
        camera->setVisible(false);
        root->addChild(camera);
        renderer_->setCamera(camera);
        // The settings keep a pointer, not a number, so the value must outlive the renderer; being
        // static it does, and every frame sees the same 16 ms.
        static float frameTime = 16.0f;
        renderer_->getSettings().frameTimeMs_ = &frameTime;
        // One geometry serves all 10,000 shapes, so the scene's cost lies in its nodes and not in
        // its meshes.
        Geometry* geometry = new UnitGeometry();
        for (int r = 0; r < ROWS; ++r) {
            TransformGroup* row = new TransformGroup("row");
            // Rows run away from the camera from z = -5 (r = 0) to z = -203 (r = 99), well inside
            // the camera's far distance of 1000.
            row->setTranslation(Vector3(0, -1, -5.0f - 2.0f * float(r)));
            root->addChild(row);
            for (int c = 0; c < COLUMNS; ++c) {
                Shape* shape = new Shape("shape", geometry);
                // Relative to the row, x runs from -100 (c = 0) to 98 (c = 99). The near rows are
                // far wider than the view, which is what gives the cull walk shapes to reject.
                shape->setTranslation(Vector3(2.0f * float(c - COLUMNS / 2), 0, 0));
                if (withMaterials)
                    shape->addMaterial(MaterialManager::getInstance().getDefaultMaterial());
                row->addChild(shape);
            }
        }
        if (withMaterials) {
            LightSource* sun = new LightSource("sun", LightSource::TYPE_DIRECTIONAL, true, true, false, 0.005f, 0.005f,
                                               0.02f, 512, false, 10000.0f, 2, 60.0f, 4.0f, 80.0f, 0.45f, 200.0f, 5.0f,
                                               Vector3(1, 1, 1), Vector3(1, 1, 1));
            root->addChild(sun);
        }
    }
    // The order matters: the renderer goes while the device and materials still exist, then the
    // material manager gives up its device objects and forgets the device, and the folder whose
    // path it was given goes last. These managers are global, so a device pointer left in them
    // would reach into the next benchmark.
    ~Scene()
    {
        renderer_.reset();
        if (data_) {
            MaterialManager::getInstance().releaseDeviceObjects();
            MaterialManager::getInstance().setRenderDevice(nullptr, "");
            MaterialPassTable::setProvider(nullptr);
            data_.reset();
        }
    }

    // Declared first and so destroyed last, since the renderer holds a raw pointer to it.
    NullDevice device_;
    std::unique_ptr<SceneRenderer> renderer_;
    std::unique_ptr<TestDataFolder> data_; // with materials only
};

void BM_CullAndQueue(benchmark::State& state)
{
    Scene scene(false);
    for (auto _ : state)
        scene.renderer_->render(1280, 720, 1280.0f / 720.0f);
    // Read after the loop, so it describes the last frame; it shows how many shapes got through
    // the culling.
    state.counters["objects"] = scene.renderer_->getSettings().stats_[SceneRendererSettings::STAT_OBJECTS];
}
BENCHMARK(BM_CullAndQueue)->Unit(benchmark::kMicrosecond);

void BM_SortItems(benchmark::State& state)
{
    Shape shape("owner", nullptr);
    ShapeRenderObject object(&shape);
    const bool lit[8] = {};
    // All items share this one slot as owner, so the owner cannot decide their order; only the
    // shaders and the vertex buffer differ between items.
    MaterialRenderSlot slot(&object, 0, nullptr, lit);
    const int count = ROWS * COLUMNS;
    // 20 shader pairs, 200 vertex buffers, as a level's materials give: real
    // objects, since the order reads their creation sequence.
    std::vector<std::unique_ptr<Shader>> shaders;
    // The first 20 shaders serve as vertex shaders and the last 20 as fragment shaders. The
    // differing first key value keeps all 40 keys distinct.
    for (uint32_t i = 0; i < 40; ++i)
        shaders.emplace_back(new Shader(ShaderKey(i, 0, 0, 0)));
    std::vector<std::unique_ptr<BenchVertexBuffer>> buffers;
    for (int i = 0; i < 200; ++i)
        buffers.emplace_back(new BenchVertexBuffer());
    std::vector<RenderItem> items(count);
    // A fixed seed gives the same mix of shaders and buffers in every run, so runs can be
    // compared.
    LcgRandom::seed(1);
    for (RenderItem& item : items) {
        item.owner = &slot;
        item.vertexShader = shaders[LcgRandom::next() % 20].get();
        // The offset picks from the second half: a draw with remainder 7 gives shader 27.
        item.fragmentShader = shaders[20 + LcgRandom::next() % 20].get();
        item.vertexBuffer = buffers[LcgRandom::next() % 200].get();
    }
    // Pointers into items, which must not grow or move from here on.
    std::vector<RenderItem*> master;
    for (RenderItem& item : items)
        master.push_back(&item);
    std::vector<RenderItem*> list;
    for (auto _ : state) {
        // Each iteration must start from the unsorted order, or all but the first would sort a
        // sorted list. The copy is inside the measured time, but the list keeps its capacity, so
        // only the first copy allocates.
        list = master;
        RenderPass::sortItems(list);
        BenchSink::keep(list.data());
    }
}
BENCHMARK(BM_SortItems)->Unit(benchmark::kMicrosecond);

// The floor beside it: std::sort of as many plain 64-bit integers.
void BM_SortPlainIntegers(benchmark::State& state)
{
    std::vector<uint64_t> master(ROWS * COLUMNS);
    LcgRandom::seed(1);
    // The shift binds tighter than the or, so one draw lands in the upper 32 bits and the other in
    // the lower: draws of 1 and 2 give 0x0000000100000002 or, as the order of the two calls is not
    // fixed, 0x0000000200000001.
    for (uint64_t& key : master)
        key = uint64_t(LcgRandom::next()) << 32 | LcgRandom::next();
    std::vector<uint64_t> list;
    for (auto _ : state) {
        // The same copy per iteration as in BM_SortItems, so both figures carry a like overhead.
        list = master;
        std::sort(list.begin(), list.end());
        BenchSink::keep(list.data());
    }
}
BENCHMARK(BM_SortPlainIntegers)->Unit(benchmark::kMicrosecond);

void BM_FrameWithMaterials(benchmark::State& state)
{
    Scene scene(true);
    scene.renderer_->render(1280, 720, 1280.0f / 720.0f); // shaders built once
    for (auto _ : state)
        scene.renderer_->render(1280, 720, 1280.0f / 720.0f);
    const uint32_t* stats = scene.renderer_->getSettings().stats_;
    state.counters["objects"] = stats[SceneRendererSettings::STAT_OBJECTS];
    // The figure named draws is taken from the renderer's vertex buffer statistic.
    state.counters["draws"] = stats[SceneRendererSettings::STAT_VERTEX_BUFFERS];
}
BENCHMARK(BM_FrameWithMaterials)->Unit(benchmark::kMicrosecond);

} // namespace
