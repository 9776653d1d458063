// Delete listeners of shared, reference-counted objects (character sets,
// particle systems, materials and their textures) whose last holder goes: the script sees the object as
// what it is, refused everything but the Entity methods, never as a shell of
// its base part, and the holder no longer hands it out.
#include "WindowBindingFixture.h"

#include "support/RecordingLogSink.h"

#include "base/io/ResourceManager.h"
#include "render/Material.h"
#include "render/MaterialManager.h"
#include "render/TextureResource.h"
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

// A shape's material and the texture only that material holds, both going
// with the shape. The material's listener still finds its texture alive and
// may listen to it; the texture's listener finds the material that held it
// out of reach, as a dying object.
TEST_F(WindowBindingFixture, ListenersOfAMaterialAndItsTextureSeeTheHolderGoneFirst)
{
    struct Case {
        const char* name;
        bool onTexture;
    };
    const Case cases[] = {{"listener of the material", false}, {"listener of its texture", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingLogSink log;
        MaterialManager& materials = MaterialManager::getInstance();
        MaterialDesc desc;
        desc.setDefaults();
        desc.cosPower = 37.0f;
        desc.baseMap = materials.getSingleColorTexture(0.1f, 0.2f, 0.3f, 1.0f, false);
        ASSERT_NE(desc.baseMap, nullptr);
        const std::string textureName = desc.baseMap->getName();
        const int textureId = desc.baseMap->getId();
        Material* material = materials.getMaterial(desc);
        const int materialId = material->getId();
        auto root = std::make_unique<TransformGroup>("root");
        Shape* shape = new Shape("crate", nullptr);
        shape->addMaterial(material);
        root->addChild(shape);
        runOk("tex = " + std::to_string(textureId) + "; mat = " + std::to_string(materialId) +
              "; shape = " + std::to_string(shape->getId()) + "\n"
              "order = ''; seenClass = nil; relisten = 'unset'\n"
              "function textureGone() order = order .. 't' end\n"
              "function materialGone()\n"
              "  order = order .. 'm'\n"
              "  seenClass = getClassName(tex)\n"
              "  relisten = addDeleteListener(tex, 'textureGone')\n"
              "end\n"
              "function textureGoneLooksAtHolder()\n"
              "  order = order .. 'T'\n"
              "  seenClass = getClassName(tex)\n"
              "  relisten = addDeleteListener(mat, 'materialGone')\n"
              "end\n");
        if (c.onTexture) {
            runOk("addDeleteListener(tex, 'textureGoneLooksAtHolder')\ndelete(shape)");
            EXPECT_EQ(text("order"), "T") << log.text();
            EXPECT_EQ(typeOf("relisten"), "nil") << "the dying material takes no listener";
            EXPECT_TRUE(log.contains("Error: addDeleteListener refused for entity " + std::to_string(materialId)))
                << log.text();
        } else {
            runOk("addDeleteListener(mat, 'materialGone')\ndelete(shape)");
            EXPECT_EQ(text("order"), "mt") << "the texture lived on until the material let go\n" << log.text();
            EXPECT_EQ(typeOf("relisten"), "number");
        }
        EXPECT_EQ(text("seenClass"), "Entity");
        EXPECT_EQ(ResourceManager::getInstance().find(textureName), nullptr);
    }
}
