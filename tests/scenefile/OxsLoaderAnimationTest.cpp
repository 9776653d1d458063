// The Animation section: keyframe flags, tracks sharing node indices,
// binding by id or name, and sets dropped for a missing node.
#include "OxsLoaderFixture.h"

#include "scenegraph/anim/CharacterSet.h"
#include "scenegraph/anim/Clip.h"
#include "scenegraph/anim/Keyframe.h"
#include "scenegraph/anim/Keyframes.h"

// Loads small documents made of a node tree and an Animation section, then inspects the
// CharacterSet that the loader attached to the nodes. A set is reached through the nodes it
// animates, so a dropped set shows up as a null getCharacterSet and a logged line. Tracks refer to
// nodes by nodeId or by name, and one unresolved reference discards the whole set, including
// tracks whose nodes exist. CharacterSets and AnimationSets give the same kind of object.
class OxsLoaderAnimationTest : public OxsLoaderFixture {
protected:
    static std::string nodes()
    {
        return scene("<TransformGroup name=\"hip\" nodeId=\"1\"><TransformGroup name=\"knee\" nodeId=\"2\"/>"
                     "</TransformGroup>");
    }
};

TEST_F(OxsLoaderAnimationTest, KeyframeChannelsAndEasing)
{
    // Three tracks over two nodes: the first and third both name node 1, which is what the index
    // checks at the end rely on. Each key sets one channel, so the expected flags can be compared
    // exactly.
    TransformGroup* root = loadText(doc(nodes() +
                                        "<Animation><CharacterSets><CharacterSet name=\"walk\"><Clip name=\"c\" "
                                        "duration=\"1000\"><Keyframes nodeId=\"1\">"
                                        "<Keyframe time=\"0\" translation=\"1 2 3\"/>"
                                        "<Keyframe time=\"10\" translation=\"1 2 3\" iptin=\"linear\" iptout=\"LINEAR\"/>"
                                        "</Keyframes><Keyframes nodeId=\"2\">"
                                        "<Keyframe time=\"0\" rotation=\"180 0 0\" iprin=\"linear\"/>"
                                        "</Keyframes><Keyframes nodeId=\"1\">"
                                        "<Keyframe time=\"0\" visibility=\"false\"/>"
                                        "</Keyframes></Clip></CharacterSet></CharacterSets></Animation>"));
    ASSERT_NE(nullptr, root);
    CharacterSet* set = find(root, "hip")->getCharacterSet();
    ASSERT_NE(nullptr, set);
    EXPECT_STREQ("walk", set->getName());
    // Both nodes point at the one set, not at a copy each.
    EXPECT_EQ(set, find(root, "knee")->getCharacterSet());
    // Two nodes for three tracks, since a node is listed once, in the order the tracks first name
    // it.
    ASSERT_EQ(2u, set->getNodes().size());
    EXPECT_EQ(find(root, "hip"), set->getNodes()[0]);
    ASSERT_EQ(1, set->getAnimNumOfClips());
    EXPECT_FLOAT_EQ(1000.0f, set->getAnimClipDuration(0));

    const std::vector<Keyframes*>& tracks = set->getSource()->getClips()[0]->getTracks();
    ASSERT_EQ(3u, tracks.size());
    const Keyframe* first = tracks[0]->getKeyframes()[0];
    // No easing attribute was given, so both ease flags come with the translation by default.
    EXPECT_EQ(Keyframe::TRANSLATION | Keyframe::EASE_IN_TRANSLATION | Keyframe::EASE_OUT_TRANSLATION, first->flags_);
    EXPECT_EQ(Vector3(1.0f, 2.0f, 3.0f), first->translation_);
    EXPECT_EQ(Keyframe::TRANSLATION | Keyframe::EASE_OUT_TRANSLATION, tracks[0]->getKeyframes()[1]->flags_)
        << "only the exact word linear turns easing off";
    const Keyframe* rotation = tracks[1]->getKeyframes()[0];
    // iprin="linear" clears the ease-in flag only; ease-out keeps its default.
    EXPECT_EQ(Keyframe::ROTATION | Keyframe::EASE_OUT_ROTATION, rotation->flags_);
    // The file gives rotations in degrees and the key holds radians: 180 becomes 3.1415927.
    EXPECT_FLOAT_EQ(3.1415927f, rotation->rotation_.x);
    const Keyframe* visibility = tracks[2]->getKeyframes()[0];
    // An exact comparison, so visibility brings no easing flags with it.
    EXPECT_EQ(Keyframe::VISIBILITY, visibility->flags_);
    EXPECT_FALSE(visibility->visibility_);

    EXPECT_EQ(0, tracks[0]->getNodeIndex());
    EXPECT_EQ(1, tracks[1]->getNodeIndex());
    EXPECT_EQ(0, tracks[2]->getNodeIndex()) << "tracks of one node share its index";
}

TEST_F(OxsLoaderAnimationTest, SetsBindByNameAndDropForAMissingNode)
{
    RecordingLogSink sink;
    // byName has a good track and an empty Keyframes element that names no node. The other two
    // sets each have one track with a key but a node that does not exist, once by id and once by
    // name.
    TransformGroup* root = loadText(doc(
        nodes() + "<Animation><AnimationSets>"
                  "<AnimationSet name=\"byName\"><Clip name=\"c\" duration=\"5\"><Keyframes node=\"knee\">"
                  "<Keyframe time=\"0\" scale=\"2 2 2\"/></Keyframes><Keyframes/></Clip></AnimationSet>"
                  "<AnimationSet name=\"lostId\"><Clip name=\"c\"><Keyframes nodeId=\"9\">"
                  "<Keyframe time=\"0\" scale=\"2 2 2\"/></Keyframes></Clip></AnimationSet>"
                  "<AnimationSet name=\"lostName\"><Clip name=\"c\"><Keyframes node=\"ankle\">"
                  "<Keyframe time=\"0\" scale=\"2 2 2\"/></Keyframes></Clip></AnimationSet>"
                  "</AnimationSets></Animation>"));
    ASSERT_NE(nullptr, root);
    CharacterSet* set = find(root, "knee")->getCharacterSet();
    ASSERT_NE(nullptr, set);
    EXPECT_STREQ("byName", set->getName());
    // The empty track names no node either, yet it does not cost the set its place as an
    // unresolved node would.
    EXPECT_EQ(1u, set->getNodes().size()) << "a track without keyframes is dropped";
    // hip is the parent of knee, but no surviving track names it, so it gets no set.
    EXPECT_EQ(nullptr, find(root, "hip")->getCharacterSet());
    EXPECT_TRUE(sink.contains("CharacterSet lostId: skipped transform group id 9 not found\n")) << sink.text();
    EXPECT_TRUE(sink.contains("CharacterSet lostName: skipped transform group ankle not found\n")) << sink.text();
}

TEST_F(OxsLoaderAnimationTest, SetsBindOnlyNodesOfTheLastScene)
{
    // The second Scene replaces the first as the result; the first one's
    // nodes go with the loader, so a set naming one of them is skipped.
    RecordingLogSink sink;
    // The set "both" names knee first and hip second, so its first track resolves before the
    // second one fails. The set "kneeOnly" then has to bind to the same knee as if "both" had
    // never been there.
    TransformGroup* root = loadText(doc(
        scene("<TransformGroup name=\"hip\" nodeId=\"1\"/>") + scene("<TransformGroup name=\"knee\" nodeId=\"2\"/>") +
        "<Animation><CharacterSets><CharacterSet name=\"both\"><Clip name=\"c\" duration=\"10\">"
        "<Keyframes nodeId=\"2\"><Keyframe time=\"0\" translation=\"1 0 0\"/></Keyframes>"
        "<Keyframes nodeId=\"1\"><Keyframe time=\"0\" translation=\"2 0 0\"/></Keyframes>"
        "</Clip></CharacterSet>"
        "<CharacterSet name=\"kneeOnly\"><Clip name=\"c\" duration=\"10\">"
        "<Keyframes nodeId=\"2\"><Keyframe time=\"0\" translation=\"3 0 0\"/></Keyframes>"
        "</Clip></CharacterSet></CharacterSets></Animation>"));
    ASSERT_NE(nullptr, root);
    EXPECT_EQ(nullptr, find(root, "hip"));
    TransformGroup* knee = find(root, "knee");
    ASSERT_NE(nullptr, knee);
    EXPECT_TRUE(sink.contains("CharacterSet both: skipped transform group id 1 not found\n")) << sink.text();
    CharacterSet* set = knee->getCharacterSet();
    ASSERT_NE(nullptr, set);
    EXPECT_STREQ("kneeOnly", set->getName());
    // The clip must be assigned and the track enabled before update has anything to apply. At time
    // 0 the key of kneeOnly gives x = 3; the dropped set would have given 1.
    set->assignAnimTrackClip(0, 0);
    set->enableAnimTrack(0);
    set->update(0.0f);
    EXPECT_FLOAT_EQ(3.0f, knee->getTranslation().x);
}

TEST_F(OxsLoaderAnimationTest, SetsNamingNodesOfAReplacedSceneByNameAreSkipped)
{
    RecordingLogSink sink;
    // The same replacement as in the test above, but with no node ids, so the lookup by name must
    // also ignore the first scene.
    TransformGroup* root = loadText(doc(
        scene("<TransformGroup name=\"hip\"/>") + scene("<TransformGroup name=\"knee\"/>") +
        "<Animation><CharacterSets><CharacterSet name=\"both\"><Clip name=\"c\" duration=\"10\">"
        "<Keyframes node=\"knee\"><Keyframe time=\"0\" translation=\"1 0 0\"/></Keyframes>"
        "<Keyframes node=\"hip\"><Keyframe time=\"0\" translation=\"2 0 0\"/></Keyframes>"
        "</Clip></CharacterSet></CharacterSets></Animation>"));
    ASSERT_NE(nullptr, root);
    EXPECT_TRUE(sink.contains("CharacterSet both: skipped transform group hip not found\n")) << sink.text();
    // knee itself was found, but the missing hip discards the whole set, so knee stays without
    // one.
    EXPECT_EQ(nullptr, find(root, "knee")->getCharacterSet());
}
