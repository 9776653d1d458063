// Cameras, lights and level-of-detail groups: their settings, derived
// values, bounds, child choice, aiming and copies.
#include "scenegraph/Camera.h"
#include "scenegraph/LODTransformGroup.h"
#include "scenegraph/LightShadowState.h"
#include "scenegraph/LightSource.h"

#include "base/math/MathUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// The settings that the light tests vary; makeLight fixes the rest. The defaults count too: tests
// that pass a plain LightSettings() expect a point light of range 1.
struct LightSettings {
    int type = LightSource::TYPE_POINT;
    float range = 1.0f;
    int decayRate = 2;
    float coneAngle = 60.0f;
    float dropOff = 4.0f;
    bool castShadow = false;
};

// The caller owns the returned light and must hold it in a unique_ptr or hand it to a parent. The
// literals below are expected again in the tests: the constructor test checks 256, 0.006 and both
// colours, the clone test checks 200, so change them together.
LightSource* makeLight(const LightSettings& s)
{
    return new LightSource("light", s.type, true, false, s.castShadow, 0.005f, 0.006f, 0.02f, 256,
                           true, s.range, s.decayRate, s.coneAngle, s.dropOff, 80.0f, 0.45f,
                           200.0f, 5.0f, Vector3(1, 0.5f, 0.25f), Vector3(0.1f, 0.2f, 0.3f));
}

Vector3 worldTranslation(RawTransformGroup& node)
{
    const Matrix4& m = node.getWorldMatrix();
    return Vector3(m[12], m[13], m[14]);
}

// The three checks are non-fatal, so one wrong component does not hide the others. A failure is
// reported at a line in here, not at the caller's.
void expectNear(const Vector3& expected, const Vector3& actual, float tolerance = 1e-4f)
{
    EXPECT_NEAR(expected.x, actual.x, tolerance);
    EXPECT_NEAR(expected.y, actual.y, tolerance);
    EXPECT_NEAR(expected.z, actual.z, tolerance);
}

// Counts its own destruction, so a test can tell whether an owner deletes its shadow state, and
// how often. The counter is borrowed and must outlive the state.
class CountedShadowState : public LightShadowState {
public:
    explicit CountedShadowState(int* deletions) : deletions_(deletions) {}
    ~CountedShadowState() override { ++*deletions_; }

private:
    int* deletions_;
};

} // namespace

TEST(CameraTest, ConstructorSetsProjectionAndStereoDefaults)
{
    Camera camera("cam", 45.0f, 0.5f, 500.0f);
    EXPECT_FLOAT_EQ(45.0f, camera.getFovy());
    EXPECT_FLOAT_EQ(0.5f, camera.getNearClip());
    EXPECT_FLOAT_EQ(500.0f, camera.getFarClip());
    EXPECT_FLOAT_EQ(0.1f, camera.getEyeSeparation());
    EXPECT_FLOAT_EQ(3.0f, camera.getFocalDistance());
}

TEST(CameraTest, CloneKeepsProjectionButNotStereoSettings)
{
    Camera camera("cam", 45.0f, 0.5f, 500.0f);
    // Both values differ from the constructor defaults of 0.1 and 3; otherwise the checks below
    // could not tell a copied setting from a default one.
    camera.setEyeSeparation(0.3f);
    camera.setFocalDistance(9.0f);
    camera.setTranslation(Vector3(1, 2, 3));

    std::unique_ptr<TransformGroup> copy(camera.clone());
    // Fatal, because the static_cast below does not check the class: on any other kind of node it
    // would be undefined behaviour.
    ASSERT_TRUE(copy->getKindBits() & EntityKind::CAMERA);
    Camera* clone = static_cast<Camera*>(copy.get());
    EXPECT_STREQ("cam", clone->getName());
    EXPECT_FLOAT_EQ(45.0f, clone->getFovy());
    EXPECT_FLOAT_EQ(0.5f, clone->getNearClip());
    EXPECT_FLOAT_EQ(500.0f, clone->getFarClip());
    EXPECT_FLOAT_EQ(0.1f, clone->getEyeSeparation());
    EXPECT_FLOAT_EQ(3.0f, clone->getFocalDistance());
    expectNear(Vector3(1, 2, 3), clone->getTranslation());
}

TEST(CameraTest, AimCameraMovesTowardTheTargetThenAlongItsViewAxis)
{
    struct Case {
        Vector3 start;
        // Handed to aimCamera in this order after the target: a is the offset, which lands on +Z
        // in these cases, b scales the move toward the target, and c weighs the squared distance m
        // within the factor.
        float a, b, c;
        Vector3 expected;
    };
    // From (0, 0, 10) to the origin: m = 100, factor b (c m + 0.00065 / m) / m.
    const float factor = 0.5f * (1.0f * 100.0f + 0.00065f / 100.0f) / 100.0f;
    // In the first case the factor is about 0.5, so z goes from 10 to about 5. In the second b is
    // 0, which leaves just the offset: 10 + 2 = 12. In the third the squared distance is 0.0001,
    // below 0.001, so z gains the offset of 1 and x stays at 0.01.
    const Case cases[] = {
        {Vector3(0, 0, 10), 0.0f, 0.5f, 1.0f, Vector3(0, 0, 10 - 10 * factor)},
        {Vector3(0, 0, 10), 2.0f, 0.0f, 1.0f, Vector3(0, 0, 12)},
        // Within sqrt(0.001) of the target: no move, only the offset.
        {Vector3(0.01f, 0, 0), 1.0f, 0.5f, 1.0f, Vector3(0.01f, 0, 1)},
    };
    for (const Case& c : cases) {
        Camera camera("cam", 60, 1, 100);
        camera.setTranslation(c.start);
        camera.aimCamera(Vector3(), c.a, c.b, c.c);
        expectNear(c.expected, worldTranslation(camera));
    }
}

TEST(LightSourceTest, ConstructorStoresSettingsAsFlags)
{
    LightSettings settings;
    settings.castShadow = true;
    std::unique_ptr<LightSource> light(makeLight(settings));
    // The whole flag word is compared, so an extra bit fails the test just as a missing one does.
    EXPECT_EQ(LightSource::LIGHT_FLAG_ALWAYS | LightSource::LIGHT_FLAG_EMIT_DIFFUSE |
                  LightSource::LIGHT_FLAG_CAST_SHADOW_MAP |
                  LightSource::LIGHT_FLAG_PERSPECTIVE_SHADOW_MAP,
              light->getLightFlags());
    EXPECT_EQ(LightSource::TYPE_POINT, light->getType());
    expectNear(Vector3(1, 0.5f, 0.25f), light->getDiffuseColor());
    expectNear(Vector3(0.1f, 0.2f, 0.3f), light->getSpecularColor());
    EXPECT_EQ(256, light->getDepthMapResolution());
    // The argument before it in makeLight is 0.005, so a mix-up of the two neighbours would show
    // here.
    EXPECT_FLOAT_EQ(0.006f, light->getDepthMapSlopeScaleBias());
}

// The inner half-angle fits 30 * (1 - dropOff / 5) degrees, with dropOff clamped to 0..5. A
// dropOff of 4 gives 6 degrees, 7 is cut to 5 and gives 0, and -1 is raised to 0 and gives the
// full 30, equal to the outer angle. A decay rate of 0 comes out as 1.
TEST(LightSourceTest, DerivedValues)
{
    struct Case {
        LightSettings settings;
        float dropOff, cosOuter, cosInner, radius, centreZ;
        int decayRate;
    };
    LightSettings spot;
    spot.type = LightSource::TYPE_SPOT;
    spot.range = 10.0f;
    LightSettings tooSteep = spot;
    tooSteep.dropOff = 7.0f;
    // Starts from the point light defaults, so this case also covers the sphere of a point light:
    // centred on the light, with the range of 4 as its radius.
    LightSettings negative;
    negative.dropOff = -1.0f;
    negative.range = 4.0f;
    negative.decayRate = 0;
    // The outer half-angle: half of the 60 degree cone is 30 degrees, or PI / 6. The 6 degrees of
    // the inner one are PI / 30.
    const float cos30 = std::cos(MathUtil::PI / 6);
    const float cos6 = std::cos(MathUtil::PI / 30);
    const Case cases[] = {
        {spot, 4.0f, cos30, cos6, 5.0f / cos6, -5.0f / cos6, 2},
        // dropOff 5 gives an inner cone of zero width.
        {tooSteep, 5.0f, cos30, 1.0f, 5.0f, -5.0f, 2},
        {negative, 0.0f, cos30, cos30, 4.0f, 0.0f, 1},
    };
    for (const Case& c : cases) {
        std::unique_ptr<LightSource> light(makeLight(c.settings));
        EXPECT_FLOAT_EQ(c.dropOff, light->getDropOff());
        EXPECT_NEAR(c.cosOuter, light->getCosOuter(), 1e-5f);
        EXPECT_NEAR(c.cosInner, light->getCosInner(), 1e-5f);
        EXPECT_NEAR(c.radius, light->getRangeSphere().getRadius(), 1e-4f);
        // A spot's sphere is centred down the -Z axis at a distance equal to its radius, so it
        // passes through the light itself. For range 10 both are 5 / cos 6, about 5.03.
        EXPECT_NEAR(c.centreZ, light->getRangeSphere().getCenter().z, 1e-4f);
        EXPECT_EQ(c.decayRate, light->getDecayRate());
    }
}

TEST(LightSourceTest, RangeChangeRebuildsTheLightChannelOnly)
{
    std::unique_ptr<LightSource> light(makeLight(LightSettings()));
    light->setTranslation(Vector3(3, 0, 0));
    TransformGroup* child = new TransformGroup("child");
    light->addChild(child);
    EXPECT_NEAR(1.0f, light->getBoundingVolume(RawTransformGroup::CHANNEL_LIGHT)->getRadius(), 1e-5f);
    // Channel 1 is the light channel. The centre already includes the light's own translation, so
    // this volume is in the parent's space.
    expectNear(Vector3(3, 0, 0), light->getBoundingVolume(1)->getCenter());
    EXPECT_EQ(0.0f, light->getBoundingVolume(RawTransformGroup::CHANNEL_RENDER)->getRadius());

    // Reading a volume rebuilds it and clears its dirty bit, so the bit checked below can come
    // from setLightRange alone.
    light->getBoundingVolume(1);
    light->setLightRange(6.0f);
    // Each channel has its own dirty bit, the base flag shifted left by the channel number.
    EXPECT_TRUE(light->hasNodeFlags(ScenegraphNode::FLAG_BOUNDS_DIRTY << 1));
    EXPECT_NEAR(6.0f, light->getBoundingVolume(1)->getRadius(), 1e-5f);

    // An unchanged range must not dirty the bounds. The read just above cleared the bit, so it
    // would be seen if it were set again.
    light->setLightRange(6.0f);
    EXPECT_FALSE(light->hasNodeFlags(ScenegraphNode::FLAG_BOUNDS_DIRTY << 1));
}

TEST(LightSourceTest, ParentsLightChannelHoldsTheLightsSphere)
{
    TransformGroup group("g");
    // The group takes over the light and deletes it when it goes out of scope, so there is no
    // unique_ptr here.
    LightSource* light = makeLight(LightSettings());
    group.addChild(light);
    // Moved after it was attached, so the group's volume has to follow a later change in a child.
    // The world centre is the sum of both translations, (0, 5, 0) + (1, 0, 0).
    light->setTranslation(Vector3(0, 5, 0));
    group.setTranslation(Vector3(1, 0, 0));
    BoundingVolume* world = group.getWorldBoundingVolume(RawTransformGroup::CHANNEL_LIGHT);
    expectNear(Vector3(1, 5, 0), world->getCenter());
    EXPECT_NEAR(1.0f, world->getRadius(), 1e-5f);
}

TEST(LightSourceTest, CloneCopiesEverySettingButNoShadowState)
{
    // Declared before the light, so that it is still alive when the shadow state's destructor
    // writes to it.
    int deletions = 0;
    LightSettings settings;
    settings.type = LightSource::TYPE_SPOT;
    settings.range = 12.0f;
    settings.coneAngle = 40.0f;
    settings.castShadow = true;
    std::unique_ptr<LightSource> light(makeLight(settings));
    // Changed after construction, so a clone that repeated the constructor's colour would fail
    // below.
    light->setDiffuseColor(Vector3(0.3f, 0.3f, 0.3f));
    light->setShadowState(new CountedShadowState(&deletions));

    std::unique_ptr<TransformGroup> copy(light->clone());
    ASSERT_STREQ("Light", copy->getClassName());
    LightSource* clone = static_cast<LightSource*>(copy.get());
    EXPECT_EQ(light->getLightFlags(), clone->getLightFlags());
    EXPECT_EQ(LightSource::TYPE_SPOT, clone->getType());
    EXPECT_FLOAT_EQ(12.0f, clone->getRange());
    EXPECT_FLOAT_EQ(40.0f, clone->getConeAngle());
    EXPECT_FLOAT_EQ(light->getCosInner(), clone->getCosInner());
    expectNear(Vector3(0.3f, 0.3f, 0.3f), clone->getDiffuseColor());
    EXPECT_FLOAT_EQ(200.0f, clone->getShadowExtrusionDistance());
    // The state belongs to one light. A clone that shared the pointer would delete it a second
    // time.
    EXPECT_EQ(nullptr, clone->getShadowState());

    // The clone is still alive at this point, so the single deletion counted is the original's
    // doing.
    light.reset();
    EXPECT_EQ(1, deletions);
}

TEST(LODTransformGroupTest, DistancesAndLevelCounts)
{
    struct Case {
        std::vector<float> given;
        unsigned levels;
        // Fewer than two given distances are replaced by the defaults 0 and 100. The last distance
        // fills the unused slots, and those past the eighth are dropped. In the final case the 0
        // in slot 1 ends the level count at 1, yet all three distances are kept.
        float expected[8];
    };
    const Case cases[] = {
        {{}, 2, {0, 100, 100, 100, 100, 100, 100, 100}},
        {{30}, 2, {0, 100, 100, 100, 100, 100, 100, 100}},
        {{0, 50, 200}, 3, {0, 50, 200, 200, 200, 200, 200, 200}},
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 8, {0, 1, 2, 3, 4, 5, 6, 7}},
        // Distance 1 is compared with 0.0, not with distance 0.
        {{5, 0, 10}, 1, {5, 0, 10, 10, 10, 10, 10, 10}},
    };
    for (const Case& c : cases) {
        LODTransformGroup group("lod", c.given.data(), unsigned(c.given.size()));
        EXPECT_EQ(c.levels, group.getNumOfLods()) << c.given.size();
        for (unsigned i = 0; i < 8; ++i) {
            EXPECT_FLOAT_EQ(c.expected[i], group.getDistance(i)) << i;
        }
    }
}

TEST(LODTransformGroupTest, SelectLodByDistance)
{
    const float distances[] = {0, 50, 200};
    struct Case {
        unsigned children;
        float distance;
        unsigned expectedChild;
    };
    // A level begins exactly at its distance: 49.9 is still child 0, and 50 is child 1. With fewer
    // children than levels the last child is used, so with two children a distance of 500 gives
    // child 1 instead of 2.
    const Case cases[] = {
        {3, 0, 0}, {3, 49.9f, 0}, {3, 50, 1}, {3, 199, 1}, {3, 200, 2}, {3, 5000, 2},
        {2, 10, 0}, {2, 60, 1}, {2, 500, 1}, {1, 500, 0},
    };
    for (const Case& c : cases) {
        TransformGroup root("root");
        LODTransformGroup* group = new LODTransformGroup("lod", distances, 3);
        root.addChild(group);
        // Moves the group in the world while its local translation stays zero; measuring from the
        // local one would add 100 to the x offset and choose wrong children.
        root.setTranslation(Vector3(100, 0, 0));
        std::vector<Node*> children;
        for (unsigned i = 0; i < c.children; ++i) {
            children.push_back(new TransformGroup(std::to_string(i)));
            group->addChild(children.back());
        }
        // The distance is measured to the group's world translation.
        Node* chosen = group->selectLod(Vector3(100, c.distance, 0));
        EXPECT_EQ(children[c.expectedChild], chosen) << c.children << " " << c.distance;
    }
    LODTransformGroup empty("empty", distances, 3);
    // With no children there is nothing to clamp to, so the result is null and callers must check
    // for it.
    EXPECT_EQ(nullptr, empty.selectLod(Vector3()));
}

TEST(LODTransformGroupTest, CloneKeepsTheLevelsInUse)
{
    // A single distance is replaced by the defaults, so the clone must show two levels and 100,
    // not one level and 30.
    const float one[] = {30};
    LODTransformGroup group("lod", one, 1);
    std::unique_ptr<TransformGroup> copy(group.clone());
    ASSERT_TRUE(copy->getKindBits() & EntityKind::LOD_TRANSFORM_GROUP);
    LODTransformGroup* clone = static_cast<LODTransformGroup*>(copy.get());
    EXPECT_EQ(2u, clone->getNumOfLods());
    EXPECT_FLOAT_EQ(100.0f, clone->getDistance(1));

    const float three[] = {0, 50, 200};
    LODTransformGroup second("lod", three, 3);
    std::unique_ptr<TransformGroup> copy2(second.clone());
    LODTransformGroup* clone2 = static_cast<LODTransformGroup*>(copy2.get());
    EXPECT_EQ(3u, clone2->getNumOfLods());
    // Slot 7 was never given; it holds the last distance, 200, and the clone must have its tail
    // filled in the same way.
    EXPECT_FLOAT_EQ(200.0f, clone2->getDistance(7));
}
