// Delete listeners of shared, reference-counted objects (character sets,
// particle systems) whose last holder goes: the script sees the object as
// what it is, refused everything but the Entity methods, never as a shell of
// its base part, and the holder no longer hands it out.
#include "BindingTestFixture.h"

#include "support/RecordingLogSink.h"

#include "scenegraph/Shape.h"
#include "scenegraph/TransformGroup.h"
#include "scenegraph/anim/CharacterSet.h"
#include "scenegraph/anim/Clip.h"
#include "scenegraph/anim/Keyframes.h"
#include "scenegraph/effects/ParticleSystem.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

struct SharedCase {
    const char* name;
    // Builds the holder below root; returns the shared object's id and sets
    // the holder's.
    std::function<int(TransformGroup& root, int& holderId)> build;
    const char* className;
    // A method of the object's own class, which must be refused.
    const char* ownMethod;
};

// One track that holds the node still.
Keyframes* still()
{
    Keyframes* keys = new Keyframes();
    Keyframe* key = new Keyframe();
    key->time_ = 0.0f;
    key->flags_ = Keyframe::TRANSLATION;
    keys->addKeyframe(key);
    keys->buildTimeIndex();
    return keys;
}

int boundCharacterSet(TransformGroup& root, int& holderId)
{
    TransformGroup* body = new TransformGroup("body");
    TransformGroup* bone = new TransformGroup("bone");
    root.addChild(body);
    body->addChild(bone);
    auto* source = new CharacterSet::CharacterSetSource();
    Clip* clip = new Clip("idle", 1000.0f);
    clip->addTrack(still());
    source->addClip(clip);
    CharacterSet* set = new CharacterSet("hero", source);
    TransformGroup* nodes[] = {bone};
    EXPECT_TRUE(set->bindTransforms(nodes, 1));
    set->addRef();
    body->setCharacterSet(set);
    holderId = body->getId();
    return set->getId();
}

int shownParticleSystem(TransformGroup& root, int& holderId)
{
    ParticleSystem* system = new ParticleSystem(ParticleSystemDesc());
    Shape* fire = new Shape("fire", system);
    root.addChild(fire);
    holderId = fire->getId();
    return system->getId();
}

}  // namespace

TEST_F(BindingTestFixture, ListenersOfASharedObjectWhoseLastHolderGoesSeeItWhole)
{
    const SharedCase cases[] = {
        {"character set of a deleted node", &boundCharacterSet, "CharacterSet", "enableAnimTrack(x, 0)"},
        {"particle system of a deleted shape", &shownParticleSystem, "ParticleSystem", "getEmitterShape(x)"},
    };
    for (const SharedCase& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingLogSink log;
        auto root = std::make_unique<TransformGroup>("root");
        int holderId = 0;
        const int id = c.build(*root, holderId);
        runOk("x = " + std::to_string(id) + "; holder = " + std::to_string(holderId) + "\n"
              "heard = 0; seenClass = nil; relisten = 'unset'\n"
              "function gone()\n"
              "  heard = heard + 1\n"
              "  seenClass = getClassName(x)\n"
              "  relisten = addDeleteListener(x, 'gone')\n"
              "  " + std::string(c.ownMethod) + "\n"
              "end\n"
              "addDeleteListener(x, 'gone')\n"
              "delete(holder)");
        EXPECT_EQ(number("heard"), 1);
        EXPECT_EQ(text("seenClass"), c.className);
        EXPECT_EQ(typeOf("relisten"), "nil") << "a dying object takes no new listener";
        const std::string method(c.ownMethod, std::string(c.ownMethod).find('('));
        EXPECT_TRUE(log.contains("Error: " + method + " refused for entity " + std::to_string(id)))
            << log.text();
        runOk("after = getClassName(x)");
        EXPECT_EQ(typeOf("after"), "nil") << "gone once its listeners ran";
    }
}
