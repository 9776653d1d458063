// Binding 1,000 materials a frame (bind, per-object parameters with one
// light and a custom parameter, unbind) beside the bare device calls that
// binding makes, on a device that only counts, so the figures are the
// material code's own cost.
#include "render/CustomShader.h"
#include "support/FakeShaderDevice.h"
#include "support/TempDir.h"
#include "render/IMaterialObject.h"
#include "render/ITextureObject.h"
#include "render/Material.h"
#include "render/MaterialBindContext.h"
#include "render/MaterialDesc.h"
#include "render/MaterialManager.h"
#include "render/Shader.h"
#include "render/TextureResource.h"

#include "base/io/FileSystem.h"
#include "base/io/NativeFileLoader.h"
#include "base/io/ResourceManager.h"

#include "support/BenchSink.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// One Scene, built on first use and shared by both benchmarks, holds a device that counts calls,
// two shaders made from hand-written parameter tables, and 1,000 materials. BM_BindMaterials runs
// the material code over them, while BM_BareDeviceCalls sends the same device a fixed list of
// calls. Each zeroes the device's call count before its loop and divides it by the materials
// handled, so the two counters can be compared. The shared tables and the fixed list belong
// together: a change to the parameters or samplers of one needs the matching change in the other.
const int MATERIAL_COUNT = 1000;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

// A 1 x 1 texture with no storage behind it. lock() leaves the region as the caller passed it, so
// no pixel pointer can be had from here.
class CountingTexture : public ITextureObject {
public:
    int getType() override { return TEX_2D; }
    int getFormat() override { return PF_BYTE_RGB24; }
    int getWidth() override { return 1; }
    int getHeight() override { return 1; }
    int getNumFaces() override { return 1; }
    void lock(int, int, int, int, int, int, int, int, int, LockedRegion*) override {}
    void unlock(LockedRegion*) override {}
    void readBack(void*, int) override {}
    unsigned getMemorySize() override { return 0; }
};

// Counts calls and sums a word of each value so that no call is free.
class CountingDevice : public fakedevice::FakeShaderDevice {
public:
    ITextureObject* createTexture(const TextureDesc& desc) override { return new CountingTexture(); }
    // Binding a texture weighs 2 and clearing a unit weighs 1, so a bind swapped for a clear shows
    // up in the total even when the number of calls is equal.
    void setTexture(unsigned unit, ITextureObject* texture) override { calls += texture ? 2 : 1; }
    void setShaderParameter(bool fragment, int index, const float v[4]) override { sum += v[0]; ++calls; }
    // An array adds one call whatever its count, and only its first float is read, so v must hold
    // at least one value.
    void setShaderParameterArray(bool fragment, int index, const float* v, unsigned count) override
    {
        sum += v[0];
        ++calls;
    }
    void setShaderMatrix(bool fragment, int index, const Matrix4& m) override { sum += m[0]; ++calls; }
    // The block is not dereferenced, which is why BM_BareDeviceCalls may pass null here.
    void applyShaderParameters(bool fragment, IShaderParameters* block) override { ++calls; }

    unsigned long calls = 0;
    float sum = 0.0f;
};

#pragma GCC diagnostic pop

class BenchObject : public IMaterialObject {
public:
    // Null for every name: the object itself supplies no parameter values.
    const float* getShaderParameter(const std::string&) const override { return nullptr; }
};

// Member order matters: folder is initialised from dir, and device comes first so that it is
// destroyed after everything that holds a pointer to it.
struct Scene {
    CountingDevice device;
    TempDir dir;
    std::string folder = dir.path();
    std::unique_ptr<MaterialManager> manager;
    std::vector<Material*> materials;
    std::unique_ptr<Shader> vs, fs;
    MaterialRenderState state;
    MaterialLight light;
    const MaterialLight* lights[1] = {&light};
    Matrix4 objectMatrix;
    BenchObject object;
    std::vector<Texture*> textures;

    Scene()
    {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before getCustomShader() asks for it below.
        std::ofstream(folder + "custom.xml")
            << "<CustomShader><LodLevel startDistance=\"0\"><Parameters>"
               "<Parameter name=\"tint\" target=\"In.tint\"/></Parameters></LodLevel></CustomShader>";
        FileSystem::getInstance().addLoader(new NativeFileLoader(folder, 10));
        // A global setting that points into this object; the destructor has to clear it again.
        Texture::getSettings().device = &device;
        manager.reset(new MaterialManager());
        manager->setRenderDevice(&device, folder);

        // One light in the first of the five counts, in step with the 1 in both shader keys and
        // the single entry of lights.
        const int counts[5] = {1, 0, 0, 0, 0};
        CustomShader* custom = manager->getCustomShader("custom.xml");
        const CustomShader::LodLevel& level = *custom->getLodLevelAt(0);
        // The device's table must be filled before createFromSource() and is replaced for the
        // second shader. The numbers are register indices: the matrix at 1 takes four rows (1 to
        // 4), the one at 5 takes three (5 to 7), so the light direction sits at 8.
        // BM_BareDeviceCalls writes to the same 1, 5 and 8.
        device.compiledParameters = {{"In.cameraPosition", 0}, {"In.modelViewProjMatrix", 1},
                                     {"In.modelMatrix", 5}, {"In.lights.dirLightDirections[0]", 8}};
        device.compiledSamplers.clear();
        vs.reset(new Shader(ShaderKey(1, 0, 0, 0)));
        vs->createFromSource(device, true, "", nullptr, &level.parameterSlots, counts);
        device.compiledParameters = {{"In.mat.cosPower_EmissiveCoeff_ScaleBias", 0}, {"In.mat.depthBias_Opacity", 1},
                                     {"In.lights.ambientColor", 2}, {"In.lights.diffuseColors[0]", 3},
                                     {"In.lights.specularColors[0]", 4}, {"In.tint", 5}};
        device.compiledSamplers = {"In.samplers.baseMap", "In.samplers.normalMap"};
        fs.reset(new Shader(ShaderKey(1, 0, 0, 0)));
        fs->createFromSource(device, false, "", nullptr, &level.parameterSlots, counts);

        for (int i = 0; i < MATERIAL_COUNT; ++i) {
            MaterialDesc desc;
            // Red and green together encode i, so no two materials share a base colour: i = 999
            // gives red 231 and green 3 (3 * 256 + 231).
            desc.baseMap = manager->getSingleColorTexture(float(i % 256) / 255.0f, float(i / 256) / 255.0f, 0.5f, 1.0f,
                                                          false);
            desc.normalMap = manager->getSingleColorTexture(0.5f, 0.5f, 1.0f, 1.0f, false);
            // Each description gets a reference of its own, so the one from getCustomShader() can
            // be released after the loop.
            custom->addRef();
            desc.customShader = custom;
            const float tint[4] = {float(i), 1, 1, 1};
            desc.addCustomParameter("tint", tint);
            materials.push_back(manager->getMaterial(desc));
        }
        manager->releaseCustomShader(custom);
        state.device = &device;
        state.setObjectMatrix(&objectMatrix);
    }
    ~Scene()
    {
        // Materials go back while their manager still exists. The manager and shaders go next, and
        // the global device pointer is cleared before the device member dies.
        for (Material* m : materials)
            manager->releaseMaterial(m);
        vs.reset();
        fs.reset();
        manager.reset();
        Texture::getSettings().device = nullptr;
        FileSystem::getInstance().removeAllLoaders();
    }
};

Scene& scene()
{
    static Scene s;
    return s;
}

void BM_BindMaterials(benchmark::State& st)
{
    Scene& s = scene();
    MaterialBindContext context;
    context.state = &s.state;
    context.lights = s.lights;
    context.lightCount = 1;
    context.vertexShader = s.vs.get();
    context.fragmentShader = s.fs.get();
    // The device is shared and the library may call this function several times with different
    // iteration counts, so calls left from an earlier run would inflate the counter.
    s.device.calls = 0;
    for (auto _ : st) {
        for (Material* m : s.materials) {
            s.state.setObjectMatrix(&s.objectMatrix);
            m->bind(context, true);
            m->setParameters(&s.object, context);
            m->unbind(context);
        }
    }
    BenchSink::keep(s.device.sum);
    // Texture binds count 2, clears 1: a check that both benchmarks make the same calls.
    st.counters["call weight per material"] =
        benchmark::Counter(double(s.device.calls) / double(st.iterations() * MATERIAL_COUNT));
    st.SetItemsProcessed(st.iterations() * MATERIAL_COUNT);
}
BENCHMARK(BM_BindMaterials)->Unit(benchmark::kMicrosecond);

// The calls one material's binding makes here, issued directly with values
// already at hand: two textures, two applies, the per-object matrices and
// vectors, one light's three values, and five units cleared. They go
// through the device interface, as the material's do: with the counting
// device's type in view the compiler would inline them and leave no calls.
void BM_BareDeviceCalls(benchmark::State& st)
{
    Scene& s = scene();
    IRenderDevice& d = *BenchSink::opaque<IRenderDevice>(&s.device);
    std::vector<ITextureObject*> base, normal;
    // The texture objects are looked up before timing starts, so the loop pays for the device
    // calls alone. The materials stay held by the scene, which keeps these pointers usable.
    for (Material* m : s.materials) {
        base.push_back(m->getBaseMap()->getTextureObject());
        normal.push_back(m->getNormalMap()->getTextureObject());
    }
    const float v[4] = {1, 2, 3, 4};
    float rows[12] = {};
    Matrix4 mvp;
    s.device.calls = 0;
    for (auto _ : st) {
        // Weight per material: two binds 4, two applies 2, matrix 1, array 1, four vectors 4, the
        // single clear 1 and the loop's three clears 3, which makes 16.
        for (int i = 0; i < MATERIAL_COUNT; ++i) {
            d.setTexture(0, base[i]);
            d.setTexture(1, normal[i]);
            d.applyShaderParameters(false, nullptr);
            d.applyShaderParameters(true, nullptr);
            d.setShaderMatrix(false, 1, mvp);
            d.setShaderParameterArray(false, 5, rows, 3);
            d.setShaderParameter(true, 2, v);
            d.setShaderParameter(false, 8, v);
            d.setShaderParameter(true, 3, v);
            d.setShaderParameter(true, 4, v);
            d.setTexture(2, nullptr);
            for (unsigned unit = 0; unit <= 2; ++unit)
                d.setTexture(unit, nullptr);
        }
    }
    BenchSink::keep(s.device.sum);
    st.counters["call weight per material"] =
        benchmark::Counter(double(s.device.calls) / double(st.iterations() * MATERIAL_COUNT));
    st.SetItemsProcessed(st.iterations() * MATERIAL_COUNT);
}
BENCHMARK(BM_BareDeviceCalls)->Unit(benchmark::kMicrosecond);

} // namespace
