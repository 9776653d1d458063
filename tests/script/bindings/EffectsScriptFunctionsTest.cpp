// ParticleSystem and Precipitation methods from Lua.
#include "BindingTestFixture.h"

#include "base/util/EntityRegistry.h"
#include "scenegraph/Shape.h"
#include "scenegraph/TransformGroup.h"
#include "scenegraph/effects/ParticleSystem.h"
#include "scenegraph/effects/Precipitation.h"
#include "support/RecordingLogSink.h"

#include <memory>
#include <string>

TEST_F(BindingTestFixture, ParticleSystemMethodsDriveEmissionAndTheEmitter)
{
    RecordingLogSink log;
    ParticleSystemDesc desc;
    auto system = std::make_unique<ParticleSystem>(desc);
    auto shape = std::make_unique<Shape>("emitter", nullptr);
    auto group = std::make_unique<TransformGroup>("group");
    runOk("ps = " + std::to_string(system->getId()) + "; shape = " + std::to_string(shape->getId()) +
          "; group = " + std::to_string(group->getId()));
    runOk("setEmittingState(ps, false)\n"
          "setTimeScale(ps, 0.5)\n"
          "before = getEmitterShape(ps)\n"
          "setEmitterShape(ps, shape)\n"
          "after = getEmitterShape(ps)");
    EXPECT_FALSE(system->isEmitting());
    EXPECT_FLOAT_EQ(system->getTimeScale(), 0.5f);
    EXPECT_EQ(number("before"), 0);
    EXPECT_EQ(number("after"), shape->getId());
    EXPECT_EQ(system->getEmitter(), shape.get());

    runOk("setEmitterShape(ps, group)");
    EXPECT_EQ(system->getEmitter(), nullptr);
    EXPECT_TRUE(log.contains("Error: setEmitterShape, group is not a shape\n"));
    runOk("setEmitterShape(ps, shape); setEmitterShape(ps, 123456)");
    EXPECT_EQ(system->getEmitter(), nullptr);
}

// "When the torch's holder goes, leave a copy of its fire": a delete
// listener of the emitter shape clones the fire's node. The system has let
// go of the dying emitter before the listener runs, so the copy has none,
// and both keep running after the holder is gone.
TEST_F(BindingTestFixture, AListenerOfTheDyingEmitterClonesTheFireWithoutIt)
{
    RecordingLogSink log;
    auto torch = std::make_unique<TransformGroup>("torch");
    ParticleSystem* system = new ParticleSystem(ParticleSystemDesc());
    Shape* fire = new Shape("fire", system);
    Shape* holder = new Shape("holder", nullptr);
    torch->addChild(fire);
    torch->addChild(holder);
    system->setEmitter(holder);
    ASSERT_EQ(system->getEmitter(), holder);
    runOk("fire = " + std::to_string(fire->getId()) + "; holder = " + std::to_string(holder->getId()) + "\n"
          "function holderGone() copy = clone(fire, true, false) end\n"
          "addDeleteListener(holder, 'holderGone')\n"
          "delete(holder)");
    EXPECT_EQ(system->getEmitter(), nullptr);
    Entity* copy = EntityRegistry::getInstance().findEntity(static_cast<int>(number("copy")));
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(copy->getKindBits() & EntityKind::SHAPE);
    Geometry* copiedGeometry = static_cast<Shape*>(copy)->getGeometry();
    ASSERT_NE(copiedGeometry, nullptr);
    ASSERT_TRUE(copiedGeometry->getKindBits() & EntityKind::PARTICLE_SYSTEM);
    ParticleSystem* copiedSystem = static_cast<ParticleSystem*>(copiedGeometry);
    EXPECT_NE(copiedSystem, system);
    EXPECT_EQ(copiedSystem->getEmitter(), nullptr);
    for (int frame = 0; frame < 4; ++frame) {
        system->update(16.0f);
        copiedSystem->update(16.0f);
    }
    EXPECT_EQ(torch->getNumOfChildren(), 2u);  // the fire and its copy
}

TEST_F(BindingTestFixture, PrecipitationMethodsSetTheTargetAndTheWind)
{
    PrecipitationDesc desc;
    desc.maxNumDrops = 40;
    auto rain = std::make_unique<Precipitation>(desc);
    runOk("rain = " + std::to_string(rain->getId()) +
          "\nsetDropCountScale(rain, 0.25)\nsetWindVelocity(rain, 0.5, 0, -1)");
    EXPECT_EQ(rain->getTargetDropCount(), 10u);
    EXPECT_FLOAT_EQ(rain->getWindVelocity().x, 0.5f);
    EXPECT_FLOAT_EQ(rain->getWindVelocity().z, -1.0f);
}

// A Dynamic node's shape id given where its particle system's belongs: the
// emission stays as it was, and one line names the id and the one to use.
TEST_F(BindingTestFixture, SetEmittingStateOnAShapeNamesTheIdToUse)
{
    ParticleSystemDesc desc;
    ParticleSystem* system = new ParticleSystem(desc);
    auto drawn = std::make_unique<Shape>("fire", system);
    auto plain = std::make_unique<Shape>("rock", nullptr);
    const std::string shapeId = std::to_string(drawn->getId());
    const std::string systemId = std::to_string(system->getId());
    struct Case {
        Shape* shape;
        std::string line;
    };
    const Case cases[] = {
        {drawn.get(), "Error: setEmittingState, " + shapeId + " is the shape 'fire', not a particle system; "
                      "its particle system is " + systemId + "\n"},
        {plain.get(), "Error: setEmittingState, " + std::to_string(plain->getId()) +
                          " is the shape 'rock', not a particle system; it draws none\n"},
    };
    for (const Case& c : cases) {
        RecordingLogSink log;
        runOk("setEmittingState(" + std::to_string(c.shape->getId()) + ", false)");
        EXPECT_TRUE(system->isEmitting());
        EXPECT_EQ(c.line, log.text());
    }
    // The particle system's own id still works, without a line.
    RecordingLogSink log;
    runOk("setEmittingState(" + systemId + ", false)");
    EXPECT_FALSE(system->isEmitting());
    EXPECT_EQ("", log.text());
}
