// Audio-source nodes under the audible walk.
#include "support/AudioTestSupport.h"

#include "audio/AudioManager.h"
#include "audio/IAudioSource.h"
#include "audio/OpenALAudioStaticSource.h"
#include "audio/Sample.h"
#include "audio/SampleChunk.h"
#include "audio/SampleChunkSpat.h"
#include "audio/node/AudibleWalk.h"
#include "audio/node/AudioSource.h"
#include "base/io/ResourceLoader.h"
#include "base/io/ResourceManager.h"
#include "base/log/FrameClock.h"
#include "scenegraph/TransformGroup.h"
#include "scenegraph/renderer/SceneRendererSettings.h"
#include "support/Eventually.h"

#include <AL/al.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

using namespace audiotest;

namespace {

// Drives audio-source nodes through AudibleWalk and checks when they start, stop and move. Before
// a test runs, the fixture makes a new audio device, clears the walk's remembered ids, gives the
// frame clock a nonzero frame time, writes two short sounds, and builds a tree of root and parent
// with the parent at x = 100. A test hangs sources under the parent, walks the tree from a chosen
// camera position, and then reads the node's started flag, its sample and the ids the walk kept.
// That list carries over from one walk to the next, so the order of walks inside a test matters.
class AudioSourceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        registerSampleLoaders();
    }

    void SetUp() override
    {
        AudioManager::createDevice(AudioManager::KIND_OPENAL_DEFAULT);
        // The walk keeps its id list in static state, so ids from an earlier test would otherwise
        // still be there at the first walk.
        AudibleWalk::reset();
        // Positions follow only with a frame time: tick the clock once.
        FrameClock::getInstance().update();
        // The pause puts measurable time between the two updates; the frame time could otherwise
        // come out as zero.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        FrameClock::getInstance().update();
        // 0.05 s and 2 s of 8000 Hz 16-bit mono.
        folder_.write("blip.wav", makeWav(1, 16, 8000, std::vector<int>(400, 500)));
        folder_.write("hum.wav", makeWav(1, 16, 8000, std::vector<int>(16000, 500)));
        root_ = std::make_unique<TransformGroup>("root");
        parent_ = new TransformGroup("parent");
        parent_->setTranslation(Vector3(100.0f, 0.0f, 0.0f));
        root_->addChild(parent_);
    }

    void TearDown() override
    {
        // The tree goes before the device, because its nodes hold samples whose sources were made
        // on that device.
        root_.reset();
        AudioManager::deleteDevice();
    }

    // The parent owns the new node, so the returned pointer is only for looking. The node sits at
    // the parent's origin, which is (100, 0, 0) in the world. A loops value of 0 repeats without
    // end and 1 plays a single time.
    AudioSource* addSource(const char* file, int loops, float range = 10.0f)
    {
        auto* source = new AudioSource("src", file, range, 2.0f, 0.5f, loops);
        parent_->addChild(source);
        return source;
    }

    void walkFrom(float x, float y, float z)
    {
        settings_.cameraPosition_ = Vector3(x, y, z);
        AudibleWalk::run(root_.get(), settings_);
    }

    // Needs a sample with a loaded source: for a missing file getSource() is null and this would
    // dereference it.
    static bool playing(AudioSource* source) { return source->getSample()->getSource()->isPlaying(); }

    SoundFolder folder_;
    SceneRendererSettings settings_{nullptr, nullptr};
    std::unique_ptr<TransformGroup> root_;
    // Owned by root_, so it must not be used once root_ has been reset.
    TransformGroup* parent_ = nullptr;
};

TEST_F(AudioSourceTest, PlaysWhileTheCameraIsWithinItsWorldRange)
{
    AudioSource* source = addSource("hum.wav", 0);
    EXPECT_EQ(source->getKindBits() & EntityKind::AUDIO_SOURCE, EntityKind::AUDIO_SOURCE);
    EXPECT_STREQ(source->getSample()->getName(), "Sample_src");
    EXPECT_TRUE(source->getSample()->isPositional());
    EXPECT_FLOAT_EQ(source->getSample()->getSource()->getMaxDistance(), 10.0f);
    EXPECT_FLOAT_EQ(source->getSample()->getSource()->getReferenceDistance(), 2.0f);

    walkFrom(0.0f, 0.0f, 0.0f);  // 100 units away: out of range
    EXPECT_FALSE(source->isStarted());
    // Offsets of 5 along x and 5 along z give a distance of about 7.07, inside the range of 10.
    walkFrom(105.0f, 0.0f, 5.0f);
    EXPECT_TRUE(source->isStarted());
    EXPECT_TRUE(playing(source));
    const float* position = source->getSample()->getSource()->getPosition();
    EXPECT_EQ(position[0], 100.0f);
    walkFrom(95.0f, 0.0f, 0.0f);
    EXPECT_TRUE(playing(source));  // a looping sound keeps playing in range
    // The distance is now 11, just past the range, so the source has to stop and drop its started
    // flag.
    walkFrom(111.0f, 0.0f, 0.0f);
    EXPECT_FALSE(source->isStarted());
    EXPECT_FALSE(playing(source));
    walkFrom(100.0f, 0.0f, 0.0f);
    EXPECT_TRUE(playing(source));  // entering again starts it again
}

TEST_F(AudioSourceTest, AOneShotPlaysOncePerEntry)
{
    AudioSource* source = addSource("blip.wav", 1);
    walkFrom(100.0f, 0.0f, 0.0f);
    EXPECT_TRUE(playing(source));
    // The clip holds 400 samples at 8000 Hz, or 0.05 s, so polling waits for its natural end
    // before the next walk.
    ASSERT_TRUE(eventually([&] { return !playing(source); }));
    walkFrom(100.0f, 0.0f, 0.0f);
    EXPECT_FALSE(playing(source));
    // The started flag follows the camera's presence in range, not the playback. It stays set
    // after the clip has ended, and so the second walk does not play it again.
    EXPECT_TRUE(source->isStarted());
}

TEST_F(AudioSourceTest, InvisibleSourcesAreNeverStarted)
{
    AudioSource* source = addSource("hum.wav", 0);
    source->setVisible(false);
    walkFrom(100.0f, 0.0f, 0.0f);
    EXPECT_FALSE(source->isStarted());
    // A hidden source is not merely silent: its id is not recorded by the walk either.
    EXPECT_TRUE(AudibleWalk::getPreviousIds().empty());
}

TEST_F(AudioSourceTest, VelocityIsWorldUnitsPerMillisecondOfTheLastFrame)
{
    AudioSource* source = addSource("hum.wav", 0);
    FrameClock& clock = FrameClock::getInstance();
    clock.update();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    clock.update();
    // The clock is not ticked again in this test, so both walks below and the expected value use
    // this same frame time.
    const float frameTime = clock.getFrameTime();
    ASSERT_GT(frameTime, 0.0f);
    // The first walk gives the node a known position at x = 100. The second finds it at 101, a
    // move of 1 unit, so a frame of 20 ms would give 0.05 units per millisecond.
    walkFrom(100.0f, 0.0f, 0.0f);
    source->setTranslation(Vector3(1.0f, 0.0f, 0.0f));
    walkFrom(100.0f, 0.0f, 0.0f);
    const float* velocity = source->getSample()->getStoredVelocity();
    EXPECT_FLOAT_EQ(velocity[0], 1.0f / frameTime);
    EXPECT_EQ(velocity[1], 0.0f);
    float alVelocity[3] = {};
    // Reads the value back from OpenAL, which shows that the velocity reached the source and was
    // not just stored in the sample.
    alGetSourcefv(static_cast<OpenALAudioStaticSource*>(source->getSample()->getSource())->getALSource(),
                  AL_VELOCITY, alVelocity);
    EXPECT_FLOAT_EQ(alVelocity[0], 1.0f / frameTime);
}

TEST_F(AudioSourceTest, UnlinkedSourcesStopAndDeletedOnesAreSkipped)
{
    AudioSource* kept = addSource("hum.wav", 0);
    AudioSource* deleted = addSource("hum.wav", 0);
    walkFrom(100.0f, 0.0f, 0.0f);
    ASSERT_TRUE(playing(kept));
    // The false argument leaves the removed node alive, so the test takes ownership of it on the
    // next line. Index 0 is the source that was added first.
    parent_->removeChildAt(0, false);  // kept leaves the scene
    std::unique_ptr<AudioSource> unlinked(kept);
    // Both ids are still in the list of the previous walk. The next walk has to stop the living
    // node that left the tree and pass over the id whose node is gone.
    delete deleted;
    walkFrom(100.0f, 0.0f, 0.0f);
    EXPECT_FALSE(playing(kept));
    EXPECT_TRUE(AudibleWalk::getPreviousIds().empty());
}

TEST_F(AudioSourceTest, ACloneHasItsOwnSampleAndStartsOnItsOwn)
{
    AudioSource* source = addSource("hum.wav", 0);
    // Puts the original 50 units from the camera used below, while the copy is moved back to the
    // parent's origin. Only the copy is then in range, so a shared started state would show.
    source->setTranslation(Vector3(0.0f, 0.0f, 50.0f));
    auto* copy = static_cast<AudioSource*>(source->clone());
    EXPECT_NE(copy->getSample(), source->getSample());
    // The two samples are separate objects that share one loaded resource.
    EXPECT_EQ(copy->getSample()->getResource(), source->getSample()->getResource());
    EXPECT_FLOAT_EQ(copy->getRange(), 10.0f);
    EXPECT_EQ(copy->getTranslation().z, 50.0f);
    copy->setTranslation(Vector3());
    parent_->addChild(copy);
    walkFrom(100.0f, 0.0f, 0.0f);
    EXPECT_TRUE(copy->isStarted());
    EXPECT_FALSE(source->isStarted());
    EXPECT_TRUE(playing(copy));
}

TEST_F(AudioSourceTest, AMissingFileGivesASilentNodeThatIsStillWalked)
{
    AudioSource* source = addSource("missing.wav", 0);
    // The node still gets a sample object, but that sample has no source, so the started flag is
    // checked here instead of playing().
    EXPECT_EQ(source->getSample()->getSource(), nullptr);
    walkFrom(100.0f, 0.0f, 0.0f);
    EXPECT_TRUE(source->isStarted());
}

}  // namespace

namespace {

TEST_F(AudioSourceTest, SubtreeCloningCopiesTheNodeAsAnAudioSource)
{
    AudioSource* source = addSource("hum.wav", 1, 7.0f);
    std::unique_ptr<TransformGroup> copy(TransformGroup::cloneTree(parent_, false));
    ASSERT_TRUE(copy);
    ASSERT_EQ(copy->getNumOfChildren(), 1u);
    Node* child = copy->getChildAt(0);
    // The kind bit is asserted first because the static_cast below is valid only if the clone
    // really is an audio source.
    ASSERT_TRUE(child->getKindBits() & EntityKind::AUDIO_SOURCE);
    auto* cloned = static_cast<AudioSource*>(child);
    EXPECT_NE(cloned->getSample(), source->getSample());
    EXPECT_EQ(cloned->getLoops(), 1);
    EXPECT_FLOAT_EQ(cloned->getRange(), 7.0f);
    // In the audio channel the bounding radius equals the source's range, so the clone must carry
    // the range into its bounds as well.
    EXPECT_FLOAT_EQ(cloned->getWorldBoundingVolume(RawTransformGroup::CHANNEL_AUDIO)->getRadius(), 7.0f);
}

}  // namespace

TEST_F(AudioSourceTest, TheDeepestTreeASceneFileHoldsIsWalkedInTreeOrder)
{
    // A scene file nests at most 200,000 elements: the document, its scene
    // and the leaves take three, the rest are nested groups.
    const int chainDepth = 199997;
    TransformGroup* chain = new TransformGroup("chain");
    TransformGroup* bottom = chain;
    // Counting starts at 1 because the chain's top group is already the first level. At this
    // depth, code that recursed once per level could exhaust the stack.
    for (int level = 1; level < chainDepth; ++level) {
        TransformGroup* next = new TransformGroup("g");
        bottom->addChild(next);
        bottom = next;
    }
    auto* deep = new AudioSource("deep", "hum.wav", 10.0f, 2.0f, 0.5f, 0);
    bottom->addChild(deep);
    parent_->addChild(chain);
    // A second source after the chain: the walk meets it last.
    AudioSource* beside = addSource("hum.wav", 0);

    walkFrom(100.0f, 0.0f, 0.0f);
    EXPECT_TRUE(deep->isStarted());
    EXPECT_TRUE(beside->isStarted());
    // The chain was added to the parent first, so the deep source precedes the one beside it.
    EXPECT_EQ(AudibleWalk::getPreviousIds(), (std::vector<int>{deep->getId(), beside->getId()}));

    walkFrom(0.0f, 0.0f, 0.0f);
    EXPECT_FALSE(deep->isStarted());
    // Deletes the whole chain with the deep source at its bottom; the next walk must then list
    // only the remaining source.
    delete chain;
    walkFrom(100.0f, 0.0f, 0.0f);
    EXPECT_EQ(AudibleWalk::getPreviousIds(), std::vector<int>{beside->getId()});
}
