// The animation and effects pages list the live character sets and
// particle systems with their own lines.
#include "app/AnimationStats.h"
#include "app/EffectsStats.h"

#include "scenegraph/TransformGroup.h"
#include "scenegraph/anim/CharacterSet.h"
#include "scenegraph/anim/Clip.h"
#include "scenegraph/effects/ParticleSystem.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

// Builds the text of the two statistics pages from objects made inside each test and compares it
// with literal strings, separators and line breaks included. The objects are not passed to
// buildText, which finds the live ones itself, so one left alive by other code would change the
// counts and lines expected here.
TEST(AnimationEffectsStatsTest, EffectsPageAppendsEachSystemsLine)
{
    ParticleSystemDesc desc;
    desc.name = "sparks";
    ParticleSystem system(desc);
    const std::string text = EffectsStats::buildText();
    // rfind with position 0 can match only at the start, so this is a prefix test; whatever
    // follows the rate is left unchecked.
    EXPECT_EQ(text.rfind("Effects stats\n\nParticle systems: 1\n\nParticles: 0/1000 Rate: 0.1", 0), 0u) << text;
}

TEST(AnimationEffectsStatsTest, AnimationPageListsTransformsAndClipsSixALine)
{
    auto root = std::make_unique<TransformGroup>("root");
    TransformGroup* nodes[8];
    // Eight nodes are enough to force a line break: the expected text wraps after the seventh
    // name, b6, keeping its comma and space, and b7 stands alone on the next line.
    for (int i = 0; i < 8; ++i) {
        nodes[i] = new TransformGroup("b" + std::to_string(i));
        root->addChild(nodes[i]);
    }
    auto* source = new CharacterSet::CharacterSetSource();
    source->addClip(new Clip("walk", 1000.0f));
    source->addClip(new Clip("run", 250.5f));
    CharacterSet* set = new CharacterSet("hero", source);
    // The clips have no tracks, so binding fails after recording the nodes.
    set->bindTransforms(nodes, 8);
    set->assignAnimTrackClip(0, 1);
    EXPECT_EQ(AnimationStats::buildText(), "Animation stats\n\n"
                                           "hero (active2/2)\n"
                                           " Transforms: b0, b1, b2, b3, b4, b5, b6, \n b7\n"
                                           " Clips: walk (1000 ms)\n, run (250.5 ms)\n");
}

TEST(AnimationEffectsStatsTest, AnimationPageAfterAnAnimatedNodeWasDeleted)
{
    auto root = std::make_unique<TransformGroup>("root");
    TransformGroup* nodes[3];
    for (int i = 0; i < 3; ++i) {
        nodes[i] = new TransformGroup("b" + std::to_string(i));
        root->addChild(nodes[i]);
    }
    auto* source = new CharacterSet::CharacterSetSource();
    source->addClip(new Clip("walk", 1000.0f));
    CharacterSet* set = new CharacterSet("hero", source);
    set->bindTransforms(nodes, 3);
    // The nodes on both sides of b1 go after binding, so the list must drop its first and last
    // entry and leave no stray comma.
    delete nodes[0];
    delete nodes[2];
    EXPECT_EQ(AnimationStats::buildText(), "Animation stats\n\n"
                                           "hero (active1/1)\n"
                                           " Transforms: b1\n"
                                           " Clips: walk (1000 ms)\n");
}
