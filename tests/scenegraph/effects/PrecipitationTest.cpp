// Precipitation: the drop-count target, filling the box, falling and wind,
// wrapping around a moving camera, removal and recycling, atlas images.
#include "scenegraph/effects/Precipitation.h"

#include "scenegraph/Shape.h"
#include "scenegraph/TransformGroup.h"

#include "scenegraph/renderer/PassCamera.h"
#include "scenegraph/renderer/SceneRendererSettings.h"
#include "support/FakeShaderDevice.h"
#include "support/RecordingLogSink.h"
#include "support/TempDir.h"

#include "base/log/FrameClock.h"
#include "render/IVertexBuffer.h"
#include "render/IVertexDeclaration.h"
#include "render/MaterialManager.h"
#include "render/VertexBufferDesc.h"
#include "scenegraph/geometry/RenderContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

class PrecipitationTest : public ::testing::Test {
protected:
    PrecipitationTest() : settings_(nullptr, nullptr), camera_(&settings_)
    {
        camera_.xAxis_ = Vector3(1, 0, 0);
        camera_.yAxis_ = Vector3(0, 1, 0);
        camera_.zAxis_ = Vector3(0, 0, 1);
    }

    static PrecipitationDesc desc(unsigned drops)
    {
        PrecipitationDesc d;
        d.maxNumDrops = static_cast<int>(drops);
        d.useVelocityAlignedBillboards = false;
        d.boundsWidth = 10.0f;
        d.boundsHeight = 8.0f;
        d.dropMinVelocity = d.dropMaxVelocity = 0.01f;
        d.dropMinMass = d.dropMaxMass = 1.0f;
        return d;
    }

    // The box the drops must stay in for the current camera.
    void expectInsideBox(Precipitation& rain)
    {
        const Vector3 centre = camera_.position_ - Vector3(10 * camera_.zAxis_.x, 8 * camera_.zAxis_.y,
                                                           10 * camera_.zAxis_.z) * 0.25f;
        for (unsigned i = 0; i < rain.getDropCount(); ++i) {
            const Vector3& p = rain.getDrops()[i].position;
            EXPECT_GE(p.x, centre.x - 5.0f - 1e-3f);
            EXPECT_LE(p.x, centre.x + 5.0f + 1e-3f);
            EXPECT_GE(p.z, centre.z - 5.0f - 1e-3f);
            EXPECT_LE(p.z, centre.z + 5.0f + 1e-3f);
            EXPECT_GE(p.y, centre.y - 4.0f - 1e-3f);
            EXPECT_LE(p.y, centre.y + 4.0f + 1e-3f);
        }
    }

    SceneRendererSettings settings_;
    PassCamera camera_;
};

}  // namespace

TEST_F(PrecipitationTest, DropCountScaleIsClampedToTheMaximum)
{
    Precipitation rain(desc(100));
    struct Case {
        float scale;
        unsigned target;
    };
    for (const Case& c : {Case{0.5f, 50}, Case{1.5f, 100}, Case{-1.0f, 0}}) {
        rain.setDropCountScale(c.scale);
        EXPECT_EQ(rain.getTargetDropCount(), c.target) << c.scale;
    }
}

TEST_F(PrecipitationTest, FillsTheBoxAndFollowsAFastCamera)
{
    Precipitation rain(desc(200));
    rain.advance(0.0f, camera_);
    EXPECT_EQ(rain.getDropCount(), 200u);
    expectInsideBox(rain);
    std::vector<float> heights;
    for (unsigned i = 0; i < rain.getDropCount(); ++i)
        heights.push_back(rain.getDrops()[i].position.y);

    // A jump of 37 units sideways: every drop moves by whole box widths and
    camera_.position_ = Vector3(37.0f, 0.0f, 0.0f);
    rain.advance(1.0f, camera_);
    expectInsideBox(rain);
    // keeps its height (minus what it fell); one that fell out starts again.
    for (unsigned i = 0; i < rain.getDropCount(); ++i) {
        if (heights[i] - 0.01f >= -4.0f) {
            EXPECT_NEAR(rain.getDrops()[i].position.y, heights[i] - 0.01f, 1e-4f) << i;
        }
    }
}

TEST_F(PrecipitationTest, WindDriftsByInverseMass)
{
    PrecipitationDesc d = desc(1);
    d.dropMinMass = d.dropMaxMass = 0.1f;
    d.windVelocity = Vector3(0.001f, 0, 0);
    Precipitation rain(d);
    rain.advance(0.0f, camera_);
    Precipitation::Drop& drop = rain.getDrops()[0];
    drop.position = Vector3(0, 0, 0);
    rain.advance(100.0f, camera_);
    EXPECT_NEAR(drop.position.x, 1.0f, 1e-5f);   // 0.01 per millisecond
    EXPECT_NEAR(drop.position.y, -1.0f, 1e-5f);  // falls at 0.01 per millisecond
}

TEST_F(PrecipitationTest, FallenDropsAreRemovedWhenTooManyElseRecycledAtTheTop)
{
    Precipitation rain(desc(10));
    rain.advance(0.0f, camera_);
    ASSERT_EQ(rain.getDropCount(), 10u);
    rain.setDropCountScale(0.5f);
    // One drop just above the floor falls out and goes away.
    rain.getDrops()[3].position.y = -3.99f;
    rain.advance(10.0f, camera_);
    EXPECT_EQ(rain.getDropCount(), 9u);

    rain.setDropCountScale(1.0f);
    rain.advance(0.0f, camera_);  // refills at once
    EXPECT_EQ(rain.getDropCount(), 10u);
    rain.getDrops()[0].position.y = -3.99f;
    rain.advance(10.0f, camera_);
    EXPECT_EQ(rain.getDropCount(), 10u);
    EXPECT_GE(rain.getDrops()[0].position.y, -4.0f);
    EXPECT_LE(rain.getDrops()[0].position.y, 4.0f);
    expectInsideBox(rain);
}

TEST_F(PrecipitationTest, AtlasImagesChooseTheirUStrip)
{
    PrecipitationDesc d = desc(1);
    d.dropAtlasSize = 4;
    Precipitation rain(d);
    rain.advance(0.0f, camera_);
    rain.getDrops()[0].image = 2;
    rain.advance(0.0f, camera_);
    ASSERT_EQ(rain.getVertexBytesUsed(), 6u * Precipitation::VERTEX_STRIDE);
    float first[5], second[5];
    std::memcpy(first, rain.getVertexData().data(), 20);
    std::memcpy(second, rain.getVertexData().data() + 20, 20);
    EXPECT_FLOAT_EQ(first[3], 0.75f);  // vertex A: u1
    EXPECT_FLOAT_EQ(second[3], 0.5f);  // vertex B: u0
    EXPECT_FLOAT_EQ(first[4], 1.0f);
}

// Whoever fills the description, a drop count past the limit is not
// allocated: the limit is used and the refusal logged.
TEST_F(PrecipitationTest, DropCountPastTheLimitIsLimitedWithALogLine)
{
    RecordingLogSink sink;
    Precipitation rain(desc(2147483647u));
    EXPECT_EQ(static_cast<unsigned>(Precipitation::MAX_DROPS_LIMIT), rain.getMaxDrops());
    // Filled, the box holds the limit and no more.
    rain.advance(0.0f, camera_);
    EXPECT_EQ(static_cast<unsigned>(Precipitation::MAX_DROPS_LIMIT), rain.getDropCount());
    EXPECT_EQ(static_cast<size_t>(Precipitation::MAX_DROPS_LIMIT), rain.getDrops().size());
    EXPECT_EQ(static_cast<size_t>(Precipitation::MAX_DROPS_LIMIT) * 6 * Precipitation::VERTEX_STRIDE,
              rain.getVertexData().size());
    EXPECT_TRUE(sink.contains("maxNumDrops 2147483647 is outside 0 to 250000; 250000 is used\n")) << sink.text();
}

// A shape as the scene loader makes it from a precipitation definition,
// cloned: the copy drives the shared drops when it is drawn, also once the
// source is gone, and lets go of them when it takes another geometry.
TEST_F(PrecipitationTest, ClonedShapeDrivesTheSharedDrops)
{
    Shape prototype("PrecipitationProtoype", new Precipitation(desc(20)));
    Precipitation* rain = static_cast<Precipitation*>(prototype.getGeometry());
    Shape* source = prototype.createFromGeometryNode("weather");
    ASSERT_EQ(1u, source->getRenderListeners().size());
    Shape* copy = static_cast<Shape*>(TransformGroup::cloneTree(source, false));
    ASSERT_NE(nullptr, copy);
    delete source;

    settings_.frameCounter_ = 1;
    copy->notifyRendered(&camera_);
    EXPECT_EQ(20u, rain->getDropCount());

    copy->setGeometry(nullptr);
    EXPECT_TRUE(copy->getRenderListeners().empty());
    delete copy;
}

namespace {

// A device that makes buffers and counts the drops drawn (six vertices each).
class DropCountingDevice : public fakedevice::FakeShaderDevice {
public:
    class Buffer : public IVertexBuffer {
    public:
        explicit Buffer(unsigned size) : size_(size) {}
        void* lock(unsigned, unsigned, int) override { return nullptr; }
        void unlock() override {}
        bool isLocked() override { return false; }
        void getData(unsigned, unsigned, void*) override {}
        void setData(unsigned, unsigned, const void*, bool) override {}
        unsigned getSize() override { return size_; }

    private:
        unsigned size_;
    };
    class Declaration : public IVertexDeclaration {
    public:
        int getStride(unsigned) override { return Precipitation::VERTEX_STRIDE; }
        unsigned getNumStreams() override { return 1; }
    };
    IVertexBuffer* createVertexBuffer(const VertexBufferDesc& desc) override { return new Buffer(desc.size); }
    IVertexDeclaration* createVertexDeclaration(const VertexDeclarationDesc&) override { return new Declaration(); }
    void drawPrimitives(unsigned count, unsigned, int, unsigned, unsigned) override { drops += count / 6; }
    unsigned long long drops = 0;
};

}  // namespace

// Shapes sharing one precipitation draw its drops each: one pass draws no
// more than the draw budget a frame over all of them, every pass and every
// frame anew.
TEST_F(PrecipitationTest, WhatOnePassDrawsAFrameIsHeldToTheDrawBudget)
{
    DropCountingDevice device;
    TempDir profile;
    MaterialManager::getInstance().setRenderDevice(&device, profile.path());
    struct Case {
        unsigned drops, budget, shapes, expected;
    };
    const Case cases[] = {
        {1000, 0, 40, 1000},      // the default: one shape's worth
        {1000, 2500, 40, 2500},   // the third shape draws half, the rest none
        {1000, 40000, 40, 40000}, // every shape
        {1000, 2500, 1, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.budget << " for " << c.shapes << " shapes");
        Shape prototype("PrecipitationProtoype", new Precipitation(desc(c.drops)));
        Precipitation* rain = static_cast<Precipitation*>(prototype.getGeometry());
        EXPECT_EQ(c.drops, rain->getDrawBudget());
        if (c.budget)
            rain->setDrawBudget(c.budget);
        std::vector<std::unique_ptr<Shape>> shapes;
        for (unsigned i = 0; i < c.shapes; ++i)
            shapes.emplace_back(prototype.createFromGeometryNode("weather"));
        PassCamera reflection(&settings_);
        for (uint32_t frame = 1; frame <= 2; ++frame) {
            settings_.frameCounter_ = frame;
            for (PassCamera* pass : {&camera_, &reflection}) {
                device.drops = 0;
                for (auto& shape : shapes) {
                    shape->notifyRendered(pass);
                    RenderContext context;
                    context.camera = pass;
                    context.device = &device;
                    rain->draw(context);
                }
                EXPECT_EQ(c.expected, device.drops) << "frame " << frame;
            }
        }
    }
    MaterialManager::getInstance().setRenderDevice(nullptr, "");
}

namespace {

// A device whose buffers keep what the last upload wrote.
class UploadRecordingDevice : public fakedevice::FakeShaderDevice {
public:
    class Buffer : public IVertexBuffer {
    public:
        Buffer(unsigned size, UploadRecordingDevice& device) : size_(size), device_(device) {}
        void* lock(unsigned, unsigned, int) override { return nullptr; }
        void unlock() override {}
        bool isLocked() override { return false; }
        void getData(unsigned, unsigned, void*) override {}
        void setData(unsigned offset, unsigned size, const void* source, bool discard) override
        {
            ++device_.uploads;
            device_.offset = offset;
            device_.discard = discard;
            const uint8_t* bytes = static_cast<const uint8_t*>(source);
            device_.written.assign(bytes, bytes + size);
        }
        unsigned getSize() override { return size_; }

    private:
        unsigned size_;
        UploadRecordingDevice& device_;
    };
    IVertexBuffer* createVertexBuffer(const VertexBufferDesc& desc) override { return new Buffer(desc.size, *this); }
    IVertexDeclaration* createVertexDeclaration(const VertexDeclarationDesc&) override
    {
        return new DropCountingDevice::Declaration();
    }
    int uploads = 0;
    unsigned offset = 0;
    bool discard = false;
    std::vector<uint8_t> written;
};

}  // namespace

// A box sized for many drops allocates only the drops in use (and their
// quads), growing as the scale rises and never past the maximum; every frame
// uploads exactly the quads in use from the start of the buffer.
TEST_F(PrecipitationTest, StorageFollowsTheDropsInUse)
{
    UploadRecordingDevice device;
    TempDir profile;
    MaterialManager::getInstance().setRenderDevice(&device, profile.path());
    {
        Precipitation rain(desc(2000));
        EXPECT_TRUE(rain.getDrops().empty());
        EXPECT_TRUE(rain.getVertexData().empty());
        struct Case {
            float scale;
            unsigned drops;
        };
        // Lowering the scale keeps the drops until they fall out of the box.
        const Case cases[] = {{0.0f, 0}, {0.001f, 2}, {0.1f, 200}, {0.15f, 300}, {0.05f, 300}, {1.0f, 2000}};
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "scale " << c.scale);
            device.uploads = 0;
            rain.setDropCountScale(c.scale);
            rain.advance(0.0f, camera_);
            ASSERT_EQ(c.drops, rain.getDropCount());
            EXPECT_GE(rain.getDrops().size(), c.drops);
            EXPECT_LE(rain.getDrops().size(), 2000u);
            EXPECT_LE(rain.getDrops().capacity(), 2000u);
            EXPECT_EQ(rain.getDrops().size() * 6 * Precipitation::VERTEX_STRIDE, rain.getVertexData().size());
            const size_t used = size_t(c.drops) * 6 * Precipitation::VERTEX_STRIDE;
            ASSERT_EQ(used, rain.getVertexBytesUsed());
            if (c.drops == 0) {
                EXPECT_EQ(0, device.uploads);
                continue;
            }
            EXPECT_EQ(1, device.uploads);
            EXPECT_EQ(0u, device.offset);
            EXPECT_TRUE(device.discard);
            ASSERT_EQ(used, device.written.size());
            EXPECT_TRUE(std::equal(device.written.begin(), device.written.end(), rain.getVertexData().begin()));
            expectInsideBox(rain);
        }
    }
    MaterialManager::getInstance().setRenderDevice(nullptr, "");
}

// Whatever numbers a description or a script gives, frames at the longest
// frame time keep every drop and every vertex finite and the drops in their
// box; a number outside its bounds is logged.
TEST_F(PrecipitationTest, ExtremeNumbersKeepTheDropsFinite)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float big = std::numeric_limits<float>::max();
    struct Case {
        const char* what;
        void (*change)(PrecipitationDesc&, float);
        float value;
        const char* logged;
    };
    const Case cases[] = {
        {"wind", [](PrecipitationDesc& d, float v) { d.windVelocity = Vector3(v, 0.0f, -v); }, big, "wind x"},
        {"wind", [](PrecipitationDesc& d, float v) { d.windVelocity = Vector3(0.0f, v, 0.0f); }, nan, "wind y"},
        {"wind", [](PrecipitationDesc& d, float v) { d.windVelocity = Vector3(v, v, v); }, -inf, "wind z"},
        {"fall", [](PrecipitationDesc& d, float v) { d.dropMinVelocity = -v; d.dropMaxVelocity = v; }, big,
         "dropMaxVelocity"},
        {"fall", [](PrecipitationDesc& d, float v) { d.dropMaxVelocity = v; }, inf, "dropMaxVelocity"},
        {"fall", [](PrecipitationDesc& d, float v) { d.dropMinVelocity = v; }, nan, "dropMinVelocity"},
        {"mass", [](PrecipitationDesc& d, float v) { d.dropMinMass = d.dropMaxMass = v; d.windVelocity = Vector3(999, 0, -777); }, 1e-38f,
         "dropMinMass"},
        {"mass", [](PrecipitationDesc& d, float v) { d.dropMaxMass = v; }, inf, "dropMaxMass"},
        {"box", [](PrecipitationDesc& d, float v) { d.boundsWidth = v; d.boundsHeight = v; }, big, "boundsWidth"},
        {"box", [](PrecipitationDesc& d, float v) { d.boundsHeight = v; }, nan, "boundsHeight"},
        {"quad", [](PrecipitationDesc& d, float v) { d.dropWidth = v; d.dropHeight = -v; }, big, "dropWidth"},
        {"quad", [](PrecipitationDesc& d, float v) { d.dropHeight = v; }, nan, "dropHeight"},
    };
    const float frame = FrameClock::getInstance().getMaxFrameTime();
    for (const Case& c : cases) {
        for (bool aligned : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.what << " " << c.value << (aligned ? " aligned" : ""));
            RecordingLogSink sink;
            PrecipitationDesc d = desc(50);
            d.useVelocityAlignedBillboards = aligned;
            d.rotateWithCameraVelocity = aligned;
            c.change(d, c.value);
            Precipitation rain(d);
            EXPECT_TRUE(sink.contains(std::string("Warning: Precipitation 'Unknown': ") + c.logged)) << sink.text();
            camera_.position_ = Vector3(0, 0, 0);
            bool finite = true;
            for (int step = 0; step < 20 && finite; ++step) {
                camera_.position_ += Vector3(3.0f, 0.5f, -2.0f);
                rain.advance(frame, camera_);
                EXPECT_EQ(50u, rain.getDropCount());
                const float* values = reinterpret_cast<const float*>(rain.getVertexData().data());
                const size_t count = rain.getVertexBytesUsed() / sizeof(float);
                finite = std::all_of(values, values + count, [](float v) { return std::isfinite(v); });
                EXPECT_TRUE(finite) << "frame " << step;
            }
            if (finite && c.what != std::string("box"))
                expectInsideBox(rain);
        }
    }
    // A script's wind is held to the same bounds.
    Precipitation rain(desc(10));
    for (float value : {nan, inf, -big}) {
        rain.setWindVelocity(Vector3(value, value, value));
        const Vector3& wind = rain.getWindVelocity();
        EXPECT_TRUE(std::isfinite(wind.x) && std::isfinite(wind.y) && std::isfinite(wind.z)) << value;
        EXPECT_LE(std::fabs(wind.x), Precipitation::MAX_SPEED);
    }
    rain.setWindVelocity(Vector3(0.5f, -2.0f, 3.0f));
    EXPECT_EQ(Vector3(0.5f, -2.0f, 3.0f), rain.getWindVelocity());
}
