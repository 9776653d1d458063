// Character sets: binding, the dirty rules of the track operations and the
// update, and the blend of several tracks onto real transform nodes.
#include "scenegraph/TransformGroup.h"
#include "scenegraph/anim/CharacterSet.h"
#include "scenegraph/anim/Clip.h"
#include "scenegraph/anim/Keyframes.h"

#include "base/math/Matrix4.h"
#include "base/util/UpdateableList.h"
#include "support/RecordingLogSink.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Drives character sets through clips, animation tracks and real transform nodes, and reads the
// result back from the nodes. A clip holds one keyframe track per bound node, while a set's
// animation track plays one clip with its own time, speed, loop state and weight. The usual order
// is build the source, bind the nodes, assign a clip, enable the track, then update or set a time
// with immediate posing. Bound nodes hold the references to the set, so the raw set pointers in
// these tests are valid only while a node still holds it.
constexpr float kPi = 3.14159265f;


// A track moving x from `from` at time 0 to `to` at `duration`.
Keyframes* moveX(float from, float to, float duration, uint32_t extraFlags = 0)
{
    // The caller gets an indexed track and hands it on to a clip. The duration must be above 0,
    // because a track refuses a second key whose time does not lie after the first.
    Keyframes* keys = new Keyframes();
    for (int i = 0; i < 2; ++i) {
        Keyframe* key = new Keyframe();
        key->time_ = i == 0 ? 0.0f : duration;
        key->flags_ = Keyframe::TRANSLATION | extraFlags;
        key->translation_ = Vector3(i == 0 ? from : to, 0.0f, 0.0f);
        keys->addKeyframe(key);
    }
    // The index is built from the finished key list, so this comes after the last addKeyframe.
    keys->buildTimeIndex();
    return keys;
}

Keyframes* rotateZ(float from, float to, float duration)
{
    Keyframes* keys = new Keyframes();
    for (int i = 0; i < 2; ++i) {
        Keyframe* key = new Keyframe();
        key->time_ = i == 0 ? 0.0f : duration;
        key->flags_ = Keyframe::ROTATION;
        // Angles are in radians, about z only.
        key->rotation_ = Vector3(0.0f, 0.0f, i == 0 ? from : to);
        keys->addKeyframe(key);
    }
    keys->buildTimeIndex();
    return keys;
}

Keyframes* hide(float duration)
{
    Keyframes* keys = new Keyframes();
    for (int i = 0; i < 2; ++i) {
        Keyframe* key = new Keyframe();
        key->time_ = i == 0 ? 0.0f : duration;
        key->flags_ = Keyframe::VISIBILITY;
        // Both keys hide the node, so the result depends on the track's weight and not on its
        // time.
        key->visibility_ = false;
        keys->addKeyframe(key);
    }
    keys->buildTimeIndex();
    return keys;
}

Clip* clipOf(const char* name, float duration, std::initializer_list<Keyframes*> tracks)
{
    // The order of the tracks matters: the track at position i moves the node bound at position i.
    Clip* clip = new Clip(name, duration);
    for (Keyframes* track : tracks)
        clip->addTrack(track);
    return clip;
}

class CharacterSetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Some tests call this again inside a loop. Assigning the new root deletes the old tree,
        // and with it the old node and the set it held, so each case starts from a fresh node at
        // rest.
        root_ = std::make_unique<TransformGroup>("root");
        node_ = new TransformGroup("bone");
        root_->addChild(node_);
    }

    // A bound set over node_ with the given clips; the node holds it.
    CharacterSet* bind(std::initializer_list<Clip*> clips)
    {
        // The set comes back bound but with no clip assigned and no track enabled. No reference is
        // kept for the caller; the set goes away with the node.
        auto* source = new CharacterSet::CharacterSetSource();
        for (Clip* clip : clips)
            source->addClip(clip);
        CharacterSet* set = new CharacterSet("set", source);
        TransformGroup* nodes[] = {node_};
        EXPECT_TRUE(set->bindTransforms(nodes, 1));
        return set;
    }

    float x() { return node_->getTranslation().x; }

    std::unique_ptr<TransformGroup> root_;
    TransformGroup* node_ = nullptr;
};

}  // namespace

TEST_F(CharacterSetTest, AssignedButDisabledTrackLeavesTheNodeAlone)
{
    CharacterSet* set = bind({clipOf("walk", 1000.0f, {moveX(0.0f, 10.0f, 1000.0f)})});
    set->update(0.0f);  // the binding's own dirty pose: the rest pose
    set->assignAnimTrackClip(0, 0);
    // With false as last argument the time is only stored; true would pose the nodes at once.
    set->setAnimTrackTime(0, 500.0f, false);
    set->update(16.0f);
    EXPECT_FLOAT_EQ(x(), 0.0f);

    set->enableAnimTrack(0);
    EXPECT_TRUE(set->isDirty());
    // The pose lands on exactly 5, time 500 of 1000, so the earlier update of 16 did not advance
    // the track while it was disabled.
    set->update(0.0f);
    EXPECT_FLOAT_EQ(x(), 5.0f);
    EXPECT_FALSE(set->isDirty());
}

TEST_F(CharacterSetTest, NonLoopingTrackStopsRecomputingPastTheEnd)
{
    CharacterSet* set = bind({clipOf("walk", 1000.0f, {moveX(0.0f, 10.0f, 1000.0f)})});
    set->assignAnimTrackClip(0, 0);
    set->enableAnimTrack(0);
    set->update(250.0f);
    EXPECT_FLOAT_EQ(x(), 2.5f);
    set->update(1000.0f);  // old time 250 < 1000: recomputed, clamped at the end
    EXPECT_FLOAT_EQ(x(), 10.0f);
    // A value the clip cannot produce: if it survives the next update, the pose was not written
    // again.
    node_->setTranslation(Vector3(-3.0f, 0.0f, 0.0f));
    set->update(100.0f);  // old time 1250: no recomputation
    EXPECT_FLOAT_EQ(x(), -3.0f);
    // Time runs on even when the pose is no longer computed: 250 + 1000 + 100 = 1350.
    EXPECT_FLOAT_EQ(set->getAnimTrackTime(0), 1350.0f);
}

TEST_F(CharacterSetTest, LoopingTrackWrapsAndBackwardsPlayStopsAtTheStart)
{
    CharacterSet* set = bind({clipOf("walk", 1000.0f, {moveX(0.0f, 10.0f, 1000.0f)})});
    set->assignAnimTrackClip(0, 0);
    set->enableAnimTrack(0);
    set->setAnimTrackLoopState(0, true);
    // 2500 wraps over the duration of 1000 to 500, half way, which gives x = 5.
    set->setAnimTrackTime(0, 2500.0f, true);
    EXPECT_FLOAT_EQ(x(), 5.0f);

    set->setAnimTrackSpeedScale(0, -1.0f);
    // Poses x = 1 first, so the 0 expected below can only come from the update. With speed -1 the
    // step of 200 runs backwards: 100 - 200 = -100.
    set->setAnimTrackTime(0, 100.0f, true);
    set->update(200.0f);  // time -100: not wrapped, pose at the first key
    EXPECT_FLOAT_EQ(x(), 0.0f);
    EXPECT_FLOAT_EQ(set->getAnimTrackTime(0), -100.0f);
}

// Weights are not normalised. Each track adds its weight times its offset from the rest pose, here
// x = 0: 0.5 * 10 + 0.5 * 20 = 15, and with both weights at 1 the sum is 30, not the average 15.
TEST_F(CharacterSetTest, WeightsAddOffsetsFromTheRestPose)
{
    struct Case {
        float weight0;
        float weight1;
        float expected;
    };
    const Case cases[] = {{0.5f, 0.5f, 15.0f}, {1.0f, 1.0f, 30.0f}, {1.0f, 0.0f, 10.0f}};
    for (const Case& c : cases) {
        SetUp();
        // Start and end values are equal, so x does not depend on the time and only the weights
        // decide.
        CharacterSet* set = bind({clipOf("a", 100.0f, {moveX(10.0f, 10.0f, 100.0f)}),
                                  clipOf("b", 100.0f, {moveX(20.0f, 20.0f, 100.0f)})});
        for (int track = 0; track < 2; ++track) {
            set->assignAnimTrackClip(track, track);
            set->enableAnimTrack(track);
        }
        set->setAnimTrackBlendWeight(0, c.weight0);
        set->setAnimTrackBlendWeight(1, c.weight1);
        set->update(10.0f);
        EXPECT_NEAR(x(), c.expected, 1e-5f) << c.weight0 << " " << c.weight1;
    }
}

TEST_F(CharacterSetTest, RotationTakesTheShorterWayAcrossHalfATurn)
{
    // The plain difference is 340 degrees; the short way is -20. Half way lies at -170 - 10 =
    // -180, and a quarter of the way at -170 - 5 = -175.
    const float from = -170.0f * kPi / 180.0f;
    const float to = 170.0f * kPi / 180.0f;
    CharacterSet* set = bind({clipOf("turn", 100.0f, {rotateZ(from, to, 100.0f)})});
    set->assignAnimTrackClip(0, 0);
    set->enableAnimTrack(0);
    // With speed 0 the track stays at the time set by hand, whatever step an update passes.
    set->setAnimTrackSpeedScale(0, 0.0f);
    set->setAnimTrackTime(0, 50.0f, true);
    // Half a turn, not the long way through 0: the x axis points along -x.
    const Matrix4& m = node_->getLocalMatrix();
    EXPECT_NEAR(m.m[0], -1.0f, 1e-4f);
    EXPECT_NEAR(m.m[1], 0.0f, 1e-3f);
    set->setAnimTrackTime(0, 25.0f, true);
    EXPECT_NEAR(node_->getRotation().z, -175.0f * kPi / 180.0f, 1e-4f);
}

TEST_F(CharacterSetTest, VisibilityFollowsTracksHeavierThanOneHalf)
{
    // Visibility cannot be blended, so it is decided by a threshold: at 0.6 the hiding track wins,
    // at 0.4 the node stays visible.
    for (float weight : {0.6f, 0.4f}) {
        SetUp();
        CharacterSet* set = bind({clipOf("hide", 100.0f, {hide(100.0f)})});
        set->assignAnimTrackClip(0, 0);
        set->enableAnimTrack(0);
        set->setAnimTrackBlendWeight(0, weight);
        set->update(10.0f);
        EXPECT_EQ(node_->isVisible(), weight <= 0.5f) << weight;
    }
}

TEST_F(CharacterSetTest, DisablingKeepsTheLastPose)
{
    CharacterSet* set = bind({clipOf("walk", 1000.0f, {moveX(0.0f, 10.0f, 1000.0f)})});
    set->assignAnimTrackClip(0, 0);
    set->enableAnimTrack(0);
    // 400 of 1000 puts the node at x = 4, the pose that has to survive the disabling.
    set->update(400.0f);
    set->disableAnimTrack(0);
    set->update(10.0f);
    // No active track touches the channel: the node keeps x = 4, not rest 0.
    EXPECT_FLOAT_EQ(x(), 4.0f);
}

TEST_F(CharacterSetTest, BindingFailures)
{
    RecordingLogSink log;
    TransformGroup a("a"), b("b"), c("c");
    TransformGroup* nodes[] = {&a, &b, &c};

    auto* twoTracks = new CharacterSet::CharacterSetSource();
    // Two tracks for three nodes: the third node has no track to follow, so the binding fails.
    twoTracks->addClip(clipOf("two", 10.0f, {moveX(0, 1, 10), moveX(0, 1, 10)}));
    CharacterSet* failing = new CharacterSet("f", twoTracks);
    EXPECT_FALSE(failing->bindTransforms(nodes, 3));
    EXPECT_TRUE(log.contains("CharacterSet clip failure. All clips must contain the same number of transformations.\n"));
    EXPECT_FALSE(failing->isBound());
    // The nodes bound before the failure hold it; the last release ends it.
    EXPECT_EQ(failing->getRefCount(), 3);
    // The failing pointer must not be used after this loop. The nodes are then free to take the
    // second set.
    for (TransformGroup* node : nodes)
        node->setCharacterSet(nullptr);

    auto* fourTracks = new CharacterSet::CharacterSetSource();
    // More tracks than nodes is accepted, unlike fewer; the fourth track simply has no node.
    fourTracks->addClip(clipOf("four", 10.0f, {moveX(0, 1, 10), moveX(0, 1, 10), moveX(0, 1, 10), moveX(0, 1, 10)}));
    CharacterSet* passing = new CharacterSet("p", fourTracks);
    EXPECT_TRUE(passing->bindTransforms(nodes, 3));
    EXPECT_EQ(a.getCharacterSet(), passing);
    // One reference per node and none for the creator, which therefore has nothing to release.
    EXPECT_EQ(passing->getRefCount(), 3);
}

TEST_F(CharacterSetTest, TrackNumbersOutsideTheFourAreRefused)
{
    RecordingLogSink log;
    CharacterSet* set = bind({clipOf("walk", 1000.0f, {moveX(0.0f, 10.0f, 1000.0f)})});
    // Binding leaves the set dirty. This update clears that, so the check below shows that the
    // refused calls did not mark it again.
    set->update(0.0f);
    set->enableAnimTrack(4);
    set->assignAnimTrackClip(-1, 0);
    EXPECT_FALSE(set->isDirty());
    EXPECT_FALSE(set->isAnimTrackEnabled(7));
    EXPECT_TRUE(log.contains("no animation track 4"));
    // An index naming no clip is kept but never animates.
    set->assignAnimTrackClip(0, 9);
    set->enableAnimTrack(0);
    set->update(100.0f);
    EXPECT_FLOAT_EQ(x(), 0.0f);
    EXPECT_EQ(set->getAnimTrackAssignedClip(0), 9);
    EXPECT_EQ(set->getAnimClipIndex("walk"), 0);
    // The lookup is case sensitive and gives -1 when no clip has the name; an index without a clip
    // has duration 0.
    EXPECT_EQ(set->getAnimClipIndex("Walk"), -1);
    EXPECT_FLOAT_EQ(set->getAnimClipDuration(0), 1000.0f);
    EXPECT_FLOAT_EQ(set->getAnimClipDuration(3), 0.0f);
}

TEST_F(CharacterSetTest, UpdatedThroughTheUpdateListAndGoneWithItsLastNode)
{
    const size_t before = UpdateableList::getSize();
    // The returned pointer can be dropped, because the node's reference keeps the set alive and
    // listed.
    bind({clipOf("walk", 1000.0f, {moveX(0.0f, 10.0f, 1000.0f)})});
    EXPECT_EQ(UpdateableList::getSize(), before + 1);
    root_.reset();  // deletes the node, which releases the last reference
    EXPECT_EQ(UpdateableList::getSize(), before);
}

TEST_F(CharacterSetTest, CloningCopiesTheSetOntoTheClonedNodes)
{
    CharacterSet* set = bind({clipOf("walk", 1000.0f, {moveX(0.0f, 10.0f, 1000.0f)})});
    set->assignAnimTrackClip(0, 0);
    set->enableAnimTrack(0);

    std::unique_ptr<TransformGroup> copy(TransformGroup::cloneTree(root_.get(), false));
    // ASSERT rather than EXPECT, since the following lines dereference the result.
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->getChildren().size(), 1u);
    auto* copiedBone = static_cast<TransformGroup*>(copy->getChildren()[0]);
    CharacterSet* copiedSet = copiedBone->getCharacterSet();
    ASSERT_NE(copiedSet, nullptr);
    EXPECT_NE(copiedSet, set);
    // Clips are shared through the one source; only the set and its binding are new.
    EXPECT_EQ(copiedSet->getSource(), set->getSource());
    EXPECT_STREQ(copiedSet->getName(), "set");

    // The copy has its own tracks: it poses only its own nodes.
    copiedSet->assignAnimTrackClip(0, 0);
    copiedSet->enableAnimTrack(0);
    copiedSet->update(500.0f);
    EXPECT_FLOAT_EQ(copiedBone->getTranslation().x, 5.0f);
    // The original has its own track enabled too, but it was never updated, so its node is still
    // at rest.
    EXPECT_FLOAT_EQ(x(), 0.0f);
}

TEST_F(CharacterSetTest, CloningFailsWhenBoundNodesLieOutsideTheSubtree)
{
    RecordingLogSink log;
    // A sibling of node_, so it lies outside the subtree cloned below although the same set poses
    // it.
    TransformGroup* other = new TransformGroup("other");
    root_->addChild(other);
    auto* source = new CharacterSet::CharacterSetSource();
    source->addClip(clipOf("walk", 10.0f, {moveX(0, 1, 10), moveX(0, 1, 10)}));
    CharacterSet* set = new CharacterSet("pair", source);
    TransformGroup* nodes[] = {node_, other};
    ASSERT_TRUE(set->bindTransforms(nodes, 2));

    // The whole clone is given up, not just the set: a null tree comes back instead of one with
    // half a binding.
    EXPECT_EQ(TransformGroup::cloneTree(node_, false), nullptr);
    EXPECT_TRUE(log.contains("CharacterSet cloning failed. Not all transforms have been cloned: pair\n"));
}

TEST_F(CharacterSetTest, DeletingOneBoundNodeUnbindsItAndTheOthersStillAnimate)
{
    TransformGroup* second = new TransformGroup("second");
    root_->addChild(second);
    auto* source = new CharacterSet::CharacterSetSource();
    source->addClip(clipOf("walk", 1000.0f, {moveX(0.0f, 10.0f, 1000.0f), moveX(0.0f, 20.0f, 1000.0f)}));
    CharacterSet* set = new CharacterSet("pair", source);
    TransformGroup* nodes[] = {node_, second};
    ASSERT_TRUE(set->bindTransforms(nodes, 2));
    set->assignAnimTrackClip(0, 0);
    set->enableAnimTrack(0);

    // The set lives on (the second node holds it) and must not pose the
    // freed node: the entry leaves the list, the second keeps its own track.
    delete node_;
    node_ = nullptr;
    ASSERT_EQ(set->getNodes().size(), 1u);
    EXPECT_EQ(set->getNodes()[0], second);
    set->setAnimTrackTime(0, 500.0f, true);
    EXPECT_FLOAT_EQ(second->getTranslation().x, 10.0f);
    // The set is reached through the global list here. The time becomes 516, and 20 * 516 / 1000 =
    // 10.32.
    UpdateableList::updateAll(16.0f);
    EXPECT_FLOAT_EQ(second->getTranslation().x, 10.32f);

    // The last node takes the set with it; nothing is left listening.
    const size_t before = UpdateableList::getSize();
    delete second;
    EXPECT_EQ(UpdateableList::getSize(), before - 1);
}

namespace {

// Three bones under one group, each moved along x to 10, 20 and 30 by its
// own track of one clip.
class CharacterSetDeletedNodeTest : public ::testing::Test {
protected:
    // Also called again for each case of a loop; replacing root_ deletes the previous bones and
    // their set before the new ones are built.
    void SetUp() override
    {
        root_ = std::make_unique<TransformGroup>("root");
        // The bones hang below their own group so that cloning body_ takes in all bound nodes,
        // which cloning requires.
        body_ = new TransformGroup("body");
        root_->addChild(body_);
        for (int i = 0; i < 3; ++i) {
            bones_[i] = new TransformGroup("bone" + std::to_string(i));
            body_->addChild(bones_[i]);
        }
        auto* source = new CharacterSet::CharacterSetSource();
        source->addClip(clipOf("walk", 1000.0f,
                               {moveX(0.0f, 10.0f, 1000.0f), moveX(0.0f, 20.0f, 1000.0f), moveX(0.0f, 30.0f, 1000.0f)}));
        set_ = new CharacterSet("hero", source);
        ASSERT_TRUE(set_->bindTransforms(bones_, 3));
        set_->assignAnimTrackClip(0, 0);
        set_->enableAnimTrack(0);
    }

    std::unique_ptr<TransformGroup> root_;
    TransformGroup* body_ = nullptr;
    TransformGroup* bones_[3] = {};
    // Not owned here: valid as long as one of the bones is left.
    CharacterSet* set_ = nullptr;
};

}  // namespace

TEST_F(CharacterSetDeletedNodeTest, TheListClosesUpAndEachNodeKeepsItsOwnTrack)
{
    // Which bone goes, which stay, and how far each that stays moves at
    // half the clip.
    struct Case {
        int deleted;
        std::vector<int> left;
    };
    for (const Case& c : {Case{0, {1, 2}}, Case{1, {0, 2}}, Case{2, {0, 1}}}) {
        SCOPED_TRACE(c.deleted);
        SetUp();
        // The set survives this, because the two remaining bones still refer to it.
        delete bones_[c.deleted];
        ASSERT_EQ(set_->getNodes().size(), c.left.size());
        for (size_t n = 0; n < c.left.size(); ++n) {
            EXPECT_EQ(set_->getNodes()[n], bones_[c.left[n]]);
            // Positions close up but the source index stays. With bone 1 gone, position 1 holds
            // bone 2 and still names track 2, so half the clip moves it to 15 and not to track 1's
            // 10.
            EXPECT_EQ(set_->getSourceIndices()[n], c.left[n]);
        }
        set_->setAnimTrackTime(0, 500.0f, true);
        for (int bone : c.left)
            EXPECT_FLOAT_EQ(bones_[bone]->getTranslation().x, 5.0f * float(bone + 1));
    }
}

TEST_F(CharacterSetDeletedNodeTest, CloningAfterADeleteClonesWhatIsLeft)
{
    RecordingLogSink log;
    // Leaves two nodes against a clip of three tracks, so a clone has to carry over the source
    // indices instead of counting from 0.
    delete bones_[1];
    std::unique_ptr<TransformGroup> copy(TransformGroup::cloneTree(body_, false));
    ASSERT_NE(copy, nullptr) << log.text();
    EXPECT_FALSE(log.contains("CharacterSet cloning failed")) << log.text();
    ASSERT_EQ(copy->getChildren().size(), 2u);
    auto* first = static_cast<TransformGroup*>(copy->getChildren()[0]);
    auto* last = static_cast<TransformGroup*>(copy->getChildren()[1]);
    CharacterSet* copied = first->getCharacterSet();
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied, set_);
    // Both cloned bones share one new set rather than getting one each.
    EXPECT_EQ(copied, last->getCharacterSet());
    ASSERT_EQ(copied->getNodes().size(), 2u);
    EXPECT_EQ(copied->getNodes()[0], first);
    EXPECT_EQ(copied->getNodes()[1], last);

    // The clones move by the tracks of the bones they copy.
    copied->assignAnimTrackClip(0, 0);
    copied->enableAnimTrack(0);
    copied->setAnimTrackTime(0, 500.0f, true);
    EXPECT_FLOAT_EQ(first->getTranslation().x, 5.0f);
    // Half of track 2's 30. Had the clone renumbered its nodes, this bone would follow track 1 and
    // stop at 10.
    EXPECT_FLOAT_EQ(last->getTranslation().x, 15.0f);
    EXPECT_FLOAT_EQ(bones_[2]->getTranslation().x, 0.0f);

    // A clone of the clone after it too lost a bone.
    delete first;
    // The second clone is taken from the first, so the index has to pass through two copies.
    std::unique_ptr<TransformGroup> again(TransformGroup::cloneTree(copy.get(), false));
    ASSERT_NE(again, nullptr) << log.text();
    ASSERT_EQ(again->getChildren().size(), 1u);
    auto* only = static_cast<TransformGroup*>(again->getChildren()[0]);
    ASSERT_NE(only->getCharacterSet(), nullptr);
    only->getCharacterSet()->assignAnimTrackClip(0, 0);
    only->getCharacterSet()->enableAnimTrack(0);
    only->getCharacterSet()->setAnimTrackTime(0, 1000.0f, true);
    // The end of track 2, after two deletes and two clones; a lost index would give 10 or 20.
    EXPECT_FLOAT_EQ(only->getTranslation().x, 30.0f);
}
