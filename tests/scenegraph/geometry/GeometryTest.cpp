// The geometry base and its two general subclasses: reference counting,
// the changed event of dynamic geometry, and unindexed vertex-buffer draws.
#include "scenegraph/geometry/DynamicGeometry.h"
#include "scenegraph/geometry/VertexBufferGeometry.h"

#include "DeviceFixture.h"
#include "base/util/ActionListener.h"
#include "base/util/EntityRegistry.h"
#include "render/IVertexBuffer.h"
#include "render/IVertexDeclaration.h"
#include "render/VertexBufferDesc.h"
#include "render/VertexDeclarationDesc.h"
#include "scenegraph/geometry/RenderContext.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using rendertest::pixelAt;

namespace {

// Its destructor raises a counter that belongs to the test, so a deletion can still be seen once
// the object is gone. The counter has to outlive every instance.
class CountingGeometry : public Geometry {
public:
    CountingGeometry(bool registerEntity, int* deaths) : Geometry("counted", registerEntity), deaths_(deaths) {}
    ~CountingGeometry() override { ++*deaths_; }
    void draw(RenderContext&) override {}

private:
    int* deaths_;
};

struct Heard {
    Entity* sender;
    int eventId;
    void* arg1;
    void* arg2;
};

// Stores the event before it runs onHeard, so the callback already finds the current event in
// heard. AUserAddedDuringTheNotificationIsToldToo relies on this when it tests for a size of 1.
class RecordingListener : public ActionListener {
public:
    void onAction(Entity* sender, int eventId, void* arg1, void* arg2) override
    {
        heard.push_back({sender, eventId, arg1, arg2});
        if (onHeard)
            onHeard();
    }
    std::vector<Heard> heard;
    std::function<void()> onHeard;
};

class TestDynamicGeometry : public DynamicGeometry {
public:
    TestDynamicGeometry() : DynamicGeometry("dynamic", false) {}
    void draw(RenderContext&) override {}
};

// Exposes the sub-geometry list the way a subclass fills it.
class TestVertexBufferGeometry : public VertexBufferGeometry {
public:
    TestVertexBufferGeometry() : VertexBufferGeometry("buffers") {}
    using VertexBufferGeometry::addSubGeometry;
};

}  // namespace

TEST(GeometryTest, TheLastReleaseDeletesAndKindBitsAreSet)
{
    int deaths = 0;
    CountingGeometry* geometry = new CountingGeometry(true, &deaths);
    // A new geometry starts with no references, so nobody owns it until the first addRef.
    EXPECT_EQ(geometry->getRefCount(), 0);
    EXPECT_TRUE(geometry->getKindBits() & EntityKind::GEOMETRY);
    EXPECT_EQ(geometry->getGeometryKind(), 0u);
    EXPECT_EQ(geometry->getBoundingSphere(), nullptr);
    EXPECT_EQ(geometry->getMeshData(), nullptr);
    // The id is copied out now because the registry lookup after the deletion can no longer ask
    // the geometry for it.
    const int id = geometry->getId();
    EXPECT_EQ(EntityRegistry::getInstance().findEntity(id), geometry);
    geometry->addRef();
    geometry->addRef();
    EXPECT_FALSE(geometry->release());
    EXPECT_EQ(deaths, 0);
    // Two addRef calls gave a count of 2. The first release takes it to 1 and returns false; this
    // one takes it to 0, deletes the object and returns true. From here the pointer dangles, so
    // the last lookup compares with null.
    EXPECT_TRUE(geometry->release());
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(EntityRegistry::getInstance().findEntity(id), nullptr);

    // Lives on the stack, so it must not go through addRef and release, which would delete it. It
    // is destroyed before deaths, which was declared earlier, so its destructor still has a
    // counter to raise.
    CountingGeometry unregistered(false, &deaths);
    EXPECT_EQ(EntityRegistry::getInstance().findEntity(unregistered.getId()), nullptr);
}

TEST(GeometryTest, DynamicGeometryTellsEachUserOfAChange)
{
    TestDynamicGeometry geometry;
    EXPECT_TRUE(geometry.hasGeometryKind(GeometryKind::DYNAMIC));
    RecordingListener a, b;
    geometry.addShape(&a);
    geometry.addShape(&b);
    // A listener added twice holds two entries and is told twice per change, which is why a hears
    // 2 events and b hears 1.
    geometry.addShape(&a);
    geometry.notifyChanged();
    ASSERT_EQ(a.heard.size(), 2u);
    ASSERT_EQ(b.heard.size(), 1u);
    EXPECT_EQ(b.heard[0].sender, &geometry);
    EXPECT_EQ(b.heard[0].eventId, Geometry::getChangedEventId());
    EXPECT_EQ(b.heard[0].arg1, nullptr);
    EXPECT_EQ(b.heard[0].arg2, nullptr);

    // Removing erases one entry; a user gone from the list hears nothing.
    geometry.removeShape(&a);
    // One of a's two entries is left, so the next change brings a from 2 events to 3. The second
    // removal of b finds no entry and must neither fail nor take out a's remaining one.
    geometry.removeShape(&b);
    geometry.removeShape(&b);
    geometry.notifyChanged();
    EXPECT_EQ(a.heard.size(), 3u);
    EXPECT_EQ(b.heard.size(), 1u);
    // Listeners receive both kinds of event through the same onAction, so the ids must differ for
    // them to tell a change from a deletion.
    EXPECT_NE(Geometry::getChangedEventId(), Entity::getDeletedEventId());
}

TEST(GeometryTest, AUserAddedDuringTheNotificationIsToldToo)
{
    TestDynamicGeometry geometry;
    RecordingListener first, late;
    first.onHeard = [&]() {
        if (first.heard.size() == 1)
            geometry.addShape(&late);
    };
    geometry.addShape(&first);
    // The callback appends to the list while notifyChanged is walking it. The walk therefore has
    // to cope with a list that grows under it and has to reach the new entry in the same pass.
    geometry.notifyChanged();
    EXPECT_EQ(late.heard.size(), 1u);
}

using VertexBufferGeometryTest = DeviceFixture;

TEST_F(VertexBufferGeometryTest, DrawsTheChosenSubGeometryAndCountsIt)
{
    // Read before either buffer exists, so that the last check can show that deleting the geometry
    // gave back the memory of both.
    const unsigned memoryBefore = device->getVertexBufferMemory();
    auto* geometry = new TestVertexBufferGeometry();
    // Sub-geometry 0: a green quad over the left half as a triangle list;
    // 1: a red triangle strip over the right half; both position + packed colour.
    struct Vertex {
        // Three floats and a packed colour make 16 bytes, in the same order as the layout below:
        // VET_FLOAT3, then VET_COLOR.
        float x, y, z;
        uint32_t color;
    };
    const uint32_t green = device->packColor(0, 255, 0, 255), red = device->packColor(255, 0, 0, 255);
    // With identity matrices x from -1 to 0 covers columns 0 to 79 of the 160 pixel window. Pixel
    // 40 is thus inside the green quad and pixel 120 inside the red strip.
    const Vertex quad[6] = {{-1, -1, 0, green}, {0, -1, 0, green}, {0, 1, 0, green},
                            {-1, -1, 0, green}, {0, 1, 0, green},  {-1, 1, 0, green}};
    const Vertex strip[4] = {{0, -1, 0, red}, {1, -1, 0, red}, {0, 1, 0, red}, {1, 1, 0, red}};
    VertexDeclarationDesc layout;
    layout.position.type = VET_FLOAT3;
    layout.color.type = VET_COLOR;
    for (int sub = 0; sub < 2; ++sub) {
        VertexBufferDesc desc;
        desc.data = sub == 0 ? static_cast<const void*>(quad) : static_cast<const void*>(strip);
        desc.size = sub == 0 ? sizeof quad : sizeof strip;
        // The test keeps no pointer to the new buffers, so releasing them is left to the geometry.
        geometry->addSubGeometry(sub == 0 ? PRIM_TRIANGLE_LIST : PRIM_TRIANGLE_STRIP, sub == 0 ? 6 : 4,
                                 device->createVertexBuffer(desc), device->createVertexDeclaration(layout));
    }
    ASSERT_EQ(geometry->getNumOfSubGeometries(), 2u);

    // Nothing resets these counters between draws, so the later expectations are running sums.
    uint32_t stats[RenderStatIndex::COUNT] = {};
    RenderContext context;
    context.device = device;
    context.stats = stats;

    // Past the last sub-geometry: nothing drawn, nothing counted.
    context.subGeometry = 2;
    // The valid indices are 0 and 1, so 2 is the first one out of range. prepare answers null, and
    // draw must accept the same index without a stream having been bound.
    EXPECT_EQ(geometry->prepare(context), nullptr);
    geometry->draw(context);
    EXPECT_EQ(stats[RenderStatIndex::VERTEX_BUFFERS], 0u);
    EXPECT_RGB_NEAR(pixelAt(40, 60), 0, 0, 0, 0);

    context.subGeometry = 0;
    // prepare picks the buffer from context.subGeometry but leaves binding it to the caller, so
    // the order is prepare, setVertexStream, draw.
    device->setVertexStream(geometry->prepare(context));
    geometry->draw(context);
    EXPECT_EQ(stats[RenderStatIndex::VERTEX_BUFFERS], 1u);
    // A triangle list uses 3 vertices per primitive: 6 / 3 = 2.
    EXPECT_EQ(stats[RenderStatIndex::TRIANGLES], 2u);
    EXPECT_EQ(stats[RenderStatIndex::VERTICES], 6u);
    EXPECT_RGB_NEAR(pixelAt(40, 60), 0, 255, 0, 0);
    EXPECT_RGB_NEAR(pixelAt(120, 60), 0, 0, 0, 0);
    // The device keeps a set declaration until it is unset, as the renderer
    // does when the next item draws from another buffer.
    device->unsetVertexDeclaration();

    context.subGeometry = 1;
    EXPECT_EQ(geometry->prepare(context), geometry->getVertexBuffer(1));
    device->setVertexStream(geometry->prepare(context));
    geometry->draw(context);
    device->unsetVertexDeclaration();
    EXPECT_EQ(stats[RenderStatIndex::VERTEX_BUFFERS], 2u);
    // A strip counts one primitive per vertex.
    EXPECT_EQ(stats[RenderStatIndex::TRIANGLES], 2u + 4u);
    EXPECT_EQ(stats[RenderStatIndex::VERTICES], 6u + 4u);
    EXPECT_RGB_NEAR(pixelAt(120, 60), 255, 0, 0, 0);
    // Drawing a geometry leaves the object counter alone.
    EXPECT_EQ(stats[RenderStatIndex::OBJECTS], 0u);

    // The count is still 0, so addRef followed by release takes it to 1 and back to 0, which
    // deletes the geometry.
    geometry->addRef();
    geometry->release();
    EXPECT_EQ(device->getVertexBufferMemory(), memoryBefore);
}

TEST(VertexBufferGeometryStatsTest, VerticesPerPrimitive)
{
    // These values agree with the triangle counts above: 6 list vertices / 3 give 2, and 4 strip
    // vertices / 1 give 4. Strips use 1 because each further vertex adds a primitive; the vertices
    // that start the strip are not subtracted.
    EXPECT_EQ(VertexBufferGeometry::verticesPerPrimitive(PRIM_TRIANGLE_LIST), 3u);
    EXPECT_EQ(VertexBufferGeometry::verticesPerPrimitive(PRIM_TRIANGLE_STRIP), 1u);
    EXPECT_EQ(VertexBufferGeometry::verticesPerPrimitive(PRIM_LINE_LIST), 2u);
    EXPECT_EQ(VertexBufferGeometry::verticesPerPrimitive(PRIM_LINE_STRIP), 1u);
    EXPECT_EQ(VertexBufferGeometry::verticesPerPrimitive(PRIM_POINT_LIST), 1u);
}
