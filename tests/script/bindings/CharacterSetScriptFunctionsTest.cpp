// CharacterSet methods called from Lua on a set bound to a real node.
#include "BindingTestFixture.h"

#include "scenegraph/TransformGroup.h"
#include "scenegraph/anim/CharacterSet.h"
#include "scenegraph/anim/Clip.h"
#include "scenegraph/anim/Keyframes.h"
#include "script/ScriptEntityUtil.h"
#include "support/RecordingLogSink.h"

#include <memory>
#include <string>

namespace {

// Builds a track with two translation keys, x = 0 at time 0 and x = to at time duration. A pose
// between them is linear, so moveX(10, 1000) at time 250 gives 10 * 250 / 1000 = 2.5. The expected
// positions in these tests all come from this.
Keyframes* moveX(float to, float duration)
{
    Keyframes* keys = new Keyframes();
    for (int i = 0; i < 2; ++i) {
        Keyframe* key = new Keyframe();
        key->time_ = i == 0 ? 0.0f : duration;
        key->flags_ = Keyframe::TRANSLATION;
        key->translation_ = Vector3(i == 0 ? 0.0f : to, 0.0f, 0.0f);
        keys->addKeyframe(key);
    }
    // The index is built from the keys, so both must have been added before.
    keys->buildTimeIndex();
    return keys;
}

// Gives each test a set of three clips bound to a single node, with the ids of both in the Lua
// globals set and node. The tests call the script functions on them and check the Lua results, the
// set's dirty flag and the node's translation.
class CharacterSetScriptFunctionsTest : public BindingTestFixture {
protected:
    void SetUp() override
    {
        BindingTestFixture::SetUp();
        node_ = std::make_unique<TransformGroup>("bone");
        auto* source = new CharacterSet::CharacterSetSource();
        // The order fixes the clip indices that the tests use: idle 0, walk 1, run 2. Each clip
        // has one track, for the one node that gets bound.
        for (const char* name : {"idle", "walk", "run"}) {
            Clip* clip = new Clip(name, 1000.0f);
            clip->addTrack(moveX(10.0f, 1000.0f));
            source->addClip(clip);
        }
        set_ = new CharacterSet("hero", source);
        TransformGroup* nodes[] = {node_.get()};
        ASSERT_TRUE(set_->bindTransforms(nodes, 1));
        // Leaves the set not dirty, so that a test sees only the flag raised by its own calls.
        set_->update(0.0f);
        runOk("set = " + std::to_string(set_->getId()) + "; node = " + std::to_string(node_->getId()));
    }

    std::unique_ptr<TransformGroup> node_;
    CharacterSet* set_ = nullptr;  // held by node_
};

}  // namespace

TEST_F(CharacterSetScriptFunctionsTest, TracksAreDrivenFromLua)
{
    // A speed scale of 0 keeps the track's time at the value that is set. The last argument of
    // setAnimTrackTime, true, asks for the pose at once, with no update from the test.
    runOk("found = getAnimCharacterSet(node) == set\n"
          "clips = getAnimNumOfClips(set)\n"
          "walk = getAnimClipIndex(set, 'walk')\n"
          "missing = getAnimClipIndex(set, 'swim')\n"
          "assignAnimTrackClip(set, 0, walk)\n"
          "enableAnimTrack(set, 0)\n"
          "setAnimTrackSpeedScale(set, 0, 0)\n"
          "setAnimTrackTime(set, 0, 250, true)\n"
          "enabled = isAnimTrackEnabled(set, 0)\n"
          "t = getAnimTrackTime(set, 0)\n"
          "d = getAnimClipDuration(set, 2)\n"
          "none = getAnimClipDuration(set, 7)");
    EXPECT_TRUE(boolean("found"));
    EXPECT_EQ(number("clips"), 3);
    EXPECT_EQ(number("walk"), 1);
    // An unknown clip name gives -1, while the duration of a clip index out of range, 7 here,
    // gives 0. Neither is nil.
    EXPECT_EQ(number("missing"), -1);
    EXPECT_TRUE(boolean("enabled"));
    EXPECT_EQ(number("t"), 250);
    EXPECT_EQ(number("d"), 1000);
    EXPECT_EQ(number("none"), 0);
    // update true posed the node at once.
    EXPECT_FLOAT_EQ(node_->getTranslation().x, 2.5f);
}

TEST_F(CharacterSetScriptFunctionsTest, DirtyOnlyOnChange)
{
    runOk("assignAnimTrackClip(set, 0, 2)");
    EXPECT_TRUE(set_->isDirty());
    // Clears the flag, so the next check sees only the calls that follow it.
    set_->update(0.0f);
    // Clip 2 is already assigned, so assigning it again is no change, and the speed scale and loop
    // state calls do not raise the flag here either.
    runOk("assignAnimTrackClip(set, 0, 2)\n"
          "setAnimTrackSpeedScale(set, 0, 3)\n"
          "setAnimTrackLoopState(set, 0, true)");
    EXPECT_FALSE(set_->isDirty());
    runOk("setAnimTrackBlendWeight(set, 0, 2.0)\n"
          "w = getAnimTrackBlendWeight(set, 0)");
    EXPECT_TRUE(set_->isDirty());
    // A blend weight above 1 is kept as given and not clamped.
    EXPECT_EQ(number("w"), 2.0);

    set_->update(0.0f);
    runOk("clearAnimTrackClip(set, 0)\n"
          "assigned = isAnimTrackClipAssigned(set, 0)\n"
          "index = getAnimTrackAssignedClip(set, 0)");
    EXPECT_TRUE(set_->isDirty());
    EXPECT_FALSE(boolean("assigned"));
    // Clearing the clip leaves its old index readable. Whether the track has a clip is told by
    // isAnimTrackClipAssigned and not by the index.
    EXPECT_EQ(number("index"), 2);
}

TEST_F(CharacterSetScriptFunctionsTest, TrackOutsideTheFourGivesNil)
{
    // Valid tracks are 0 to 3. For 4 and -1 the getters answer nil, and enabling track 4 leaves
    // the set untouched.
    runOk("enableAnimTrack(set, 4)\n"
          "e = isAnimTrackEnabled(set, 4)\n"
          "t = getAnimTrackTime(set, -1)");
    EXPECT_EQ(typeOf("e"), "nil");
    EXPECT_EQ(typeOf("t"), "nil");
    EXPECT_FALSE(set_->isDirty());
}

TEST_F(CharacterSetScriptFunctionsTest, TimeChangeMarksDirtyWithoutImmediateUpdate)
{
    // A later time poses the node at the next frame, not before.
    runOk("assignAnimTrackClip(set, 0, 0)\n"
          "enableAnimTrack(set, 0)\n"
          "setAnimTrackSpeedScale(set, 0, 0)");
    set_->update(0.0f);
    // In Lua 1 counts as true in a condition, but here it does not ask for the immediate pose.
    runOk("setAnimTrackTime(set, 0, 500, 1)");  // not the boolean true
    EXPECT_FLOAT_EQ(node_->getTranslation().x, 0.0f);
    EXPECT_TRUE(set_->isDirty());
    // With a speed scale of 0 the 16 does not advance the track, so x is 10 * 500 / 1000 = 5 and
    // not 5.16.
    set_->update(16.0f);
    EXPECT_FLOAT_EQ(node_->getTranslation().x, 5.0f);
}

// "When the arm goes, the rest of the body still moves": a delete listener of
// one animated node poses its set at once. The set has let go of the dying
// node before the listener runs, and poses the nodes that stay.
TEST_F(BindingTestFixture, AListenerOfADyingAnimatedNodePosesTheRestOfTheSet)
{
    auto body = std::make_unique<TransformGroup>("body");
    TransformGroup* arm = new TransformGroup("arm");
    TransformGroup* leg = new TransformGroup("leg");
    body->addChild(arm);
    body->addChild(leg);
    auto* source = new CharacterSet::CharacterSetSource();
    Clip* clip = new Clip("wave", 1000.0f);
    clip->addTrack(moveX(10.0f, 1000.0f));
    clip->addTrack(moveX(-4.0f, 1000.0f));
    source->addClip(clip);
    CharacterSet* set = new CharacterSet("hero", source);
    // Node i is moved by track i of the clip: the arm goes to 10 and the leg to -4.
    TransformGroup* nodes[] = {arm, leg};
    ASSERT_TRUE(set->bindTransforms(nodes, 2));
    // The listener is registered by name, so armGone must be a global function. It runs during
    // delete(arm) and reads the leg right after posing it at half the clip, where x is -4 * 0.5 =
    // -2. No update is called in this test, so the pose can only come from the listener.
    runOk("set = " + std::to_string(set->getId()) + "; arm = " + std::to_string(arm->getId()) +
          "; leg = " + std::to_string(leg->getId()) + "\n"
          "assignAnimTrackClip(set, 0, 0)\n"
          "enableAnimTrack(set, 0)\n"
          "function armGone()\n"
          "  setAnimTrackTime(set, 0, 500, true)\n"
          "  legX = getTranslation(leg)\n"
          "end\n"
          "addDeleteListener(arm, 'armGone')\n"
          "delete(arm)\n"
          "afterX = getTranslation(leg)");
    EXPECT_FLOAT_EQ(static_cast<float>(number("legX")), -2.0f);
    EXPECT_FLOAT_EQ(static_cast<float>(number("afterX")), -2.0f);
    ASSERT_EQ(body->getNumOfChildren(), 1u);
    EXPECT_EQ(body->getChildAt(0), leg);
    // The set goes on posing the node that stays.
    runOk("setAnimTrackTime(set, 0, 250, true)");
    EXPECT_FLOAT_EQ(leg->getTranslation().x, -1.0f);
}

// A script deletes one of a character's animated bones, then clones the
// character: the clone carries a set over the bones that are left, each
// moved by its own track.
TEST_F(CharacterSetScriptFunctionsTest, CloningAfterAnAnimatedBoneWasDeletedClonesWhatIsLeft)
{
    auto body = std::make_unique<TransformGroup>("body");
    TransformGroup* bones[3];
    for (int i = 0; i < 3; ++i) {
        bones[i] = new TransformGroup("b" + std::to_string(i));
        body->addChild(bones[i]);
    }
    auto* source = new CharacterSet::CharacterSetSource();
    Clip* clip = new Clip("walk", 1000.0f);
    // The three different ends show which track moves a bone, even after one bone is gone.
    for (float to : {10.0f, 20.0f, 30.0f})
        clip->addTrack(moveX(to, 1000.0f));
    source->addClip(clip);
    CharacterSet* set = new CharacterSet("trio", source);
    ASSERT_TRUE(set->bindTransforms(bones, 3));
    // The sink must exist before the snippet runs, so that it records what the clone logs.
    RecordingLogSink log;
    runOk("body = " + std::to_string(body->getId()) + "; middle = " + std::to_string(bones[1]->getId()) +
          "\ndelete(middle)\n"
          "copy = clone(body, false, false)\n");
    ASSERT_EQ("number", typeOf("copy")) << log.text();
    EXPECT_FALSE(log.contains("CharacterSet cloning failed")) << log.text();
    auto* copy = dynamic_cast<TransformGroup*>(ScriptEntityUtil::findEntity(int(number("copy")), nullptr));
    ASSERT_NE(nullptr, copy);
    // The clone has no parent, so the test takes ownership of it.
    std::unique_ptr<TransformGroup> owned(copy);
    ASSERT_EQ(2u, copy->getChildren().size());
    auto* first = static_cast<TransformGroup*>(copy->getChildren()[0]);
    auto* last = static_cast<TransformGroup*>(copy->getChildren()[1]);
    // The script returns only the id of the cloned root, so the copied set is reached through one
    // of its bones.
    CharacterSet* copied = first->getCharacterSet();
    ASSERT_NE(nullptr, copied);
    runOk("s = " + std::to_string(copied->getId()) +
          "\nassignAnimTrackClip(s, 0, 0) enableAnimTrack(s, 0) setAnimTrackTime(s, 0, 500, true)");
    // The first bone keeps track 0, 10 * 0.5 = 5, and the last keeps track 2, 30 * 0.5 = 15. Had
    // the tracks closed up over the deleted bone, the last would stand at 10.
    EXPECT_FLOAT_EQ(5.0f, first->getTranslation().x);
    EXPECT_FLOAT_EQ(15.0f, last->getTranslation().x);
}
