// Light configuration keys, the light queue's order and the light sets a
// shape gets: at most four lights, shadowed lights in sets of their own,
// four plain lights split in two when they cost too much.
#include "scenegraph/renderer/LightSetUtil.h"

#include "scenegraph/Shape.h"
#include "scenegraph/renderer/LightRenderRecord.h"
#include "scenegraph/renderer/RenderQueue.h"
#include "scenegraph/renderer/SceneRendererSettings.h"
#include "scenegraph/renderer/ShapeRenderObject.h"

#include "base/math/BoundingSphere.h"
#include "support/MaterialTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Checks how lights become the sets a shape is lit with, comparing packed 64-bit keys with values
// worked out by hand. One part hands records straight to the key computation. The other puts them
// in a queue with a distance, sorts it, and lets a temporary shape pick its sets from it. Both
// paths read the shadow quality through a pointer to a fixture field, so a test changes it between
// calls by plain assignment. The fixture owns the light records and their volumes, while the queue
// and the sets refer to them by raw pointer.
typedef LightRenderRecord R;

const uint32_t PLAIN = R::FLAG_ENABLED | R::FLAG_EMIT_DIFFUSE | R::FLAG_EMIT_SPECULAR;
// Lacks the diffuse flag, which makes the key count such a light twice: in its type's field and in
// a second field for that type in the lower bits.
const uint32_t SPECULAR_ONLY = R::FLAG_ENABLED | R::FLAG_EMIT_SPECULAR;
const uint32_t SHADOW = PLAIN | R::FLAG_CAST_SHADOW_MAP;

class LightSetTest : public ::testing::Test {
protected:
    LightSetTest() : settings_(nullptr, nullptr), queue_(&settings_) { settings_.shadowQuality_ = &quality_; }

    // The vector holds pointers, so the returned address stays valid when later calls make the
    // vector grow.
    R* light(int type, uint32_t flags, float range = 1.0f, int resolution = 512)
    {
        records_.emplace_back(new R(nullptr));
        R* r = records_.back().get();
        r->type_ = type;
        r->lightFlags_ = flags;
        r->range_ = range;
        r->depthMapResolution_ = resolution;
        return r;
    }
    // A light whose influence volume reaches the origin (or not).
    R* queued(int type, uint32_t flags, float distance, bool reaches = true)
    {
        R* r = light(type, flags);
        // The radius is 1, so a centre at x = 100 leaves the origin far outside. The range stays
        // at its default of 1 for each light queued here, so sorting by distance less range gives
        // the same order as sorting by distance.
        volumes_.emplace_back(new BoundingSphere(Vector3(reaches ? 0.0f : 100.0f, 0, 0), 1.0f));
        r->influence_ = volumes_.back().get();
        queue_.addLight(r, nullptr, distance);
        return r;
    }
    std::vector<LightSet> assign(bool receives = true)
    {
        Shape shape("shape", nullptr);
        if (receives)
            shape.addFlags(Shape::RECEIVES_SHADOWS);
        ShapeRenderObject object(&shape);
        object.distance_[0] = shapeDistance_;
        // Sorting comes before the assignment, which relies on nearest-first order. A test may
        // call this twice on the same queue, changing just the shape's distance in between.
        queue_.sortLights();
        object.assignLights(queue_, 0, settings_.isShadowEnabled());
        // Returns a copy, since the render object ends with this call. The light pointers inside
        // the sets stay good because the fixture holds the records.
        return object.lightSets_;
    }

    float quality_ = 1.0f;
    float shapeDistance_ = 0.0f;
    // Must be declared before the queue, whose constructor receives its address.
    SceneRendererSettings settings_;
    RenderQueue queue_;
    std::vector<std::unique_ptr<R>> records_;
    std::vector<std::unique_ptr<BoundingSphere>> volumes_;
};

TEST_F(LightSetTest, KeyPacking)
{
    struct Case {
        const char* name;
        std::vector<std::pair<int, uint32_t>> lights; // type, flags
        bool allowShadow;
        float quality;
        uint64_t key;
    };
    // The counts sit in separate bit fields: directional from bit 29, point from 26, spot from 23.
    // A shadowed light adds the value 2 and, from bit 32, the base-2 logarithm of its map size:
    // 512 at quality 2 is 1024, or 2^10, hence 10.
    const Case cases[] = {
        {"one directional", {{0, PLAIN}}, false, 1, 1ull << 29},
        {"two points and a spot", {{2, PLAIN}, {1, PLAIN}, {1, PLAIN}}, false, 1, (2ull << 26) | (1ull << 23)},
        {"specular-only of each type",
         {{0, SPECULAR_ONLY}, {1, SPECULAR_ONLY}, {2, SPECULAR_ONLY}},
         false,
         1,
         (1ull << 29) | (1ull << 26) | (1ull << 23) | (1ull << 14) | (1ull << 11) | (1ull << 8)},
        {"unknown type counts as spot", {{5, PLAIN}}, false, 1, 1ull << 23},
        {"four points", {{1, PLAIN}, {1, PLAIN}, {1, PLAIN}, {1, PLAIN}}, false, 1, 4ull << 26},
        {"shadowed spot, 512 at quality 2", {{2, SHADOW}}, true, 2, (1ull << 23) | 2 | (10ull << 32)},
        {"shadowed point, 512 at quality 1", {{1, SHADOW}}, true, 1, (1ull << 26) | 2 | (9ull << 32)},
        {"shadow not allowed", {{2, SHADOW}}, false, 2, 1ull << 23},
        {"shadows off in the engine", {{2, SHADOW}}, true, 0, 1ull << 23},
        {"a plain light never shadowed", {{2, PLAIN}}, true, 1, 1ull << 23},
    };
    for (const Case& c : cases) {
        quality_ = c.quality;
        std::vector<R*> lights;
        for (const auto& l : c.lights)
            lights.push_back(light(l.first, l.second));
        const LightSet set = LightSetUtil::computeLightConfiguration(lights.data(), int(lights.size()), c.allowShadow,
                                                                     &settings_);
        EXPECT_EQ(c.key, set.key) << c.name;
        EXPECT_EQ(int(lights.size()), set.getCount()) << c.name;
        // The second case passes a spot before two points, so keeping the input order would fail
        // here.
        for (int i = 1; i < set.getCount(); ++i)
            EXPECT_LE(set.lights[i - 1]->type_, set.lights[i]->type_) << c.name << ": slots by type";
    }
}

TEST_F(LightSetTest, ShadowMapSizeIsThePowerOfTwoAtOrAboveQualityTimesBase)
{
    // Worked through: 1.5 x 100 is 150, rounded up to 256; quality 0 still gives 1, not 0. The
    // last case is far beyond the range of an unsigned integer, so the clamp has to hold for
    // products that cannot be converted.
    const struct {
        float quality;
        unsigned base, size;
    } cases[] = {{1, 512, 512}, {2, 512, 1024}, {1.5f, 100, 256}, {0, 512, 1}, {0.75f, 1000, 1024}, {1, 1, 1},
                 // Beyond what the light key's four bits can name: clamped.
                 {2, 65536, 32768}, {1e30f, 0xffffffffu, 32768}};
    for (const auto& c : cases) {
        quality_ = c.quality;
        EXPECT_EQ(c.size, settings_.getShadowMapSize(c.base)) << c.quality << " x " << c.base;
    }
}

// The key names the shadow map the light has, and a size its four bits hold.
TEST_F(LightSetTest, ShadowKeyCarriesTheSizeOfTheMapMade)
{
    const auto sizeBits = [](uint64_t key) { return unsigned((key >> 32) & 0xf); };
    quality_ = 2.0f;
    R* huge = light(2, SHADOW, 1.0f, 65536);
    EXPECT_EQ(15u, sizeBits(LightSetUtil::computeLightConfiguration(&huge, 1, true, &settings_).key))
        << "2^17 wanted: clamped to 2^15, not wrapped to 2^1";

    // At quality 2 the requested 512 would give 1024 and the value 10. The texture already
    // attached is 256 wide, and its 8 must win.
    R* made = light(2, SHADOW, 1.0f, 512);
    TextureDesc desc;
    desc.width = desc.height = 256;
    made->shadowTexture_ = new materialtest::FakeTexture(desc, nullptr);
    EXPECT_EQ(8u, sizeBits(LightSetUtil::computeLightConfiguration(&made, 1, true, &settings_).key));
}

TEST_F(LightSetTest, QueueSortsByDistanceLessRangeAndStampAdvances)
{
    R* a = light(1, PLAIN, 1.0f);
    R* b = light(1, PLAIN, 10.0f);
    R* c = light(1, SHADOW, 1.0f);
    queue_.addLight(a, nullptr, 5.0f);  // 4
    queue_.addLight(b, nullptr, 8.0f);  // -2
    queue_.addLight(c, nullptr, 3.0f);  // 2
    // Read after three additions and still the first stamp: adding lights does not advance it,
    // sorting does.
    const uint32_t stamp = queue_.getStamp();
    EXPECT_EQ(RenderQueue::FIRST_STAMP, stamp);
    queue_.sortLights();
    EXPECT_EQ(stamp + 1, queue_.getStamp());
    const std::vector<R*> expected = {b, c, a};
    EXPECT_EQ(expected, queue_.getLights());
    ASSERT_EQ(1u, queue_.getShadowLights().size());
    EXPECT_EQ(c, queue_.getShadowLights()[0]);

    // The same caster is queued again, so the quality is what keeps it off the shadow list.
    quality_ = 0.0f;
    queue_.clear();
    queue_.addLight(c, nullptr, 3.0f);
    EXPECT_TRUE(queue_.getShadowLights().empty()) << "no shadow list while shadows are off";
}

TEST_F(LightSetTest, FiveLightsGiveTheFourNearest)
{
    // Queued farthest first, at distances 5 down to 1, so taking the first four in insertion order
    // would wrongly include the light at 5.
    std::vector<R*> lights;
    for (int i = 0; i < 5; ++i)
        lights.push_back(queued(1, PLAIN, float(5 - i)));
    const std::vector<LightSet> sets = assign();
    ASSERT_EQ(1u, sets.size());
    EXPECT_EQ(4ull << 26, sets[0].key);
    for (int i = 0; i < 4; ++i)
        EXPECT_NE(lights[0], sets[0].lights[i]) << "the farthest light stays out";
}

TEST_F(LightSetTest, ThreePointsAndASpotCostTwoSets)
{
    queued(1, PLAIN, 1);
    queued(1, PLAIN, 2);
    queued(2, PLAIN, 3);
    queued(1, PLAIN, 4);
    const std::vector<LightSet> sets = assign();
    // Four lights again, but the spot among them forces a split. The halves follow distance: the
    // points at 1 and 2, then the spot at 3 with the point at 4.
    ASSERT_EQ(2u, sets.size());
    EXPECT_EQ(2ull << 26, sets[0].key);
    EXPECT_EQ((1ull << 26) | (1ull << 23), sets[1].key);
}

TEST_F(LightSetTest, ShadowedSpotFirstThenThePlainLights)
{
    queued(1, PLAIN, 1);
    queued(2, SHADOW, 2);
    queued(1, PLAIN, 3);
    const std::vector<LightSet> sets = assign();
    ASSERT_EQ(2u, sets.size());
    // The spot comes first although a point is nearer. Its 512 map at quality 1 gives the 9 in the
    // size bits.
    EXPECT_EQ((1ull << 23) | 2 | (9ull << 32), sets[0].key);
    EXPECT_EQ(1, sets[0].getCount());
    EXPECT_EQ(2ull << 26, sets[1].key);
}

TEST_F(LightSetTest, ShadowRules)
{
    // A shape that does not receive shadows lights a caster as a plain light.
    queued(2, SHADOW, 1);
    std::vector<LightSet> sets = assign(false);
    ASSERT_EQ(1u, sets.size());
    EXPECT_EQ(1ull << 23, sets[0].key);

    // A directional caster beyond 1.5 x its shadow far distance is plain too;
    // within it, shadowed.
    queue_.clear();
    R* sun = queued(0, SHADOW, 1);
    sun->shadowFarDistance_ = 10.0f;
    // The limit is 1.5 x 10 = 15, so 15.5 is beyond it, while exactly 15 below still counts as
    // within.
    shapeDistance_ = 15.5f;
    sets = assign();
    ASSERT_EQ(1u, sets.size());
    EXPECT_EQ(1ull << 29, sets[0].key);
    shapeDistance_ = 15.0f;
    sets = assign();
    ASSERT_EQ(1u, sets.size());
    EXPECT_EQ((1ull << 29) | 2 | (9ull << 32), sets[0].key);
}

TEST_F(LightSetTest, AmbientAndOutOfReachLightsAreNotCounted)
{
    // This light and the next are the nearest in the queue. Were they to take up two of the four
    // places, two of the points would be left out and the key would not show four.
    queued(3, PLAIN, 0);          // ambient
    queued(1, PLAIN, 1, false);   // does not reach the shape
    for (int i = 0; i < 4; ++i)
        queued(1, PLAIN, float(2 + i));
    const std::vector<LightSet> sets = assign();
    ASSERT_EQ(1u, sets.size());
    EXPECT_EQ(4ull << 26, sets[0].key);
}

TEST_F(LightSetTest, NoLightsNoSets)
{
    EXPECT_TRUE(assign().empty());
}

} // namespace
