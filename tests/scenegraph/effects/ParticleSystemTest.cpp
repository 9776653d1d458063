// Particle systems: emission debt, the full list, ageing, fading, sorting,
// mesh emission, the once-per-frame render step and the emitter's life.
#include "scenegraph/effects/ParticleSystem.h"

#include "scenegraph/ScenegraphNode.h"
#include "scenegraph/Shape.h"
#include "scenegraph/geometry/IndexedTriangleSetGeometry.h"
#include "scenegraph/geometry/MeshData.h"
#include "scenegraph/renderer/PassCamera.h"
#include "scenegraph/renderer/SceneRendererSettings.h"

#include "base/log/FrameClock.h"
#include "base/math/BoundingSphere.h"
#include "base/math/MathUtil.h"
#include "base/math/Matrix4.h"
#include "support/RecordingLogSink.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <memory>
#include <vector>

namespace {

// Drives particle systems by hand with fixed time steps and checks the resulting particle list,
// emission debt, vertex bytes, storage and log lines. Time enters through advance, or through a
// render event that reads the frame clock, and each whole particle owed becomes an entry in the
// list, from which the quads are written. The fixture supplies a camera at rest with identity
// axes, so expected positions can be worked out on paper. The frame clock, the count of held
// particles and the particle budget are shared by the whole process, so the tests measure against
// values read beforehand and put the budget back.
class ParticleSystemTest : public ::testing::Test {
protected:
    // camera_ keeps the address of settings_, so a test that changes the frame counter in
    // settings_ changes what the camera's users see.
    ParticleSystemTest() : settings_(nullptr, nullptr), camera_(&settings_)
    {
        MathUtil::setIdentity(object_);
        camera_.xAxis_ = Vector3(1, 0, 0);
        camera_.yAxis_ = Vector3(0, 1, 0);
        camera_.zAxis_ = Vector3(0, 0, 1);
        camera_.setObjectMatrix(&object_);
    }

    // The rate is in particles per millisecond and the lifespan in milliseconds. The base velocity
    // moves a particle 0.01 along x per millisecond, which gives the ageing test a distance to
    // check.
    std::unique_ptr<ParticleSystem> pointSystem(float rate, int maxCount, float lifespan = 1000.0f)
    {
        ParticleSystemDesc desc;
        desc.rate = rate;
        desc.maxCount = maxCount;
        desc.lifespan = lifespan;
        desc.baseVelocity = Vector3(0.01f, 0, 0);
        return std::make_unique<ParticleSystem>(desc);
    }

    // Members are built in the order they are declared, so settings_ must stay above camera_,
    // whose constructor takes its address.
    SceneRendererSettings settings_;
    PassCamera camera_;
    Matrix4 object_;
};

// One triangle of area 2 in the xz plane, normals up.
Shape* triangleShape()
{
    MeshData* mesh = new MeshData();
    mesh->alloc(MeshData::NORMALS, 3);
    // Legs of length 2 along x and z give the area 2 * 2 / 2 = 2, and points on the triangle
    // satisfy x >= 0, z >= 0 and x + z <= 2. The mesh emission test relies on these bounds.
    const float positions[9] = {0, 0, 0, 2, 0, 0, 0, 0, 2};
    std::memcpy(mesh->getPositions(), positions, sizeof(positions));
    // Normals are packed as three floats per vertex, so 3 * i + 1 (1, 4 and 7) is the y component.
    for (int i = 0; i < 3; ++i)
        mesh->getNormals()[3 * i + 1] = 1.0f;
    mesh->allocIndices(3);
    for (uint32_t i = 0; i < 3; ++i)
        mesh->setIndex(i, i);
    // The caller is responsible for the returned shape: tests hold it in a unique_ptr, delete it
    // themselves or put it below another node.
    return new Shape("emitter", new IndexedTriangleSetGeometry(nullptr, mesh, "tri", 0));
}

}  // namespace

TEST_F(ParticleSystemTest, OwedParticlesCarryOverAndAFullListEmitsNothing)
{
    // 16 ms at 0.1 per millisecond owe 1.6 particles: one is emitted and 0.6 stays in the
    // accumulator. The steps add up to 150 ms, well below the lifespan of 1000, so no particle
    // ages out and the counts can only rise.
    auto system = pointSystem(0.1f, 10);
    system->advance(16.0f, camera_);
    EXPECT_EQ(system->getParticles().size(), 1u);
    EXPECT_NEAR(system->getAccumulator(), 0.6f, 1e-5f);
    system->advance(4.0f, camera_);  // 0.6 + 0.4 = 1
    EXPECT_EQ(system->getParticles().size(), 2u);

    system->advance(80.0f, camera_);  // 8 owed, 8 places
    EXPECT_EQ(system->getParticles().size(), 10u);
    // The next step adds 50 * 0.1 = 5 owed particles with no place free. The debt must grow
    // instead of being spent or thrown away.
    const float before = system->getAccumulator();
    system->advance(50.0f, camera_);
    EXPECT_EQ(system->getParticles().size(), 10u);
    EXPECT_GT(system->getAccumulator(), before);
}

TEST_F(ParticleSystemTest, ParticlesAgeOutOnlyPastTheirLifespanAndFade)
{
    auto system = pointSystem(1.0f, 1, 100.0f);
    // The particle emitted in this step starts at age 0 and is not moved until the next one; that
    // is why 100 ms more bring it to age 100 and x = 1 exactly.
    system->advance(1.0f, camera_);
    ASSERT_EQ(system->getParticles().size(), 1u);
    // With room for one particle and a rate of 1, a new one could take the place of the one that
    // dies, and the final count of 0 would not show the removal.
    system->setEmittingState(false);
    system->advance(100.0f, camera_);  // age exactly 100: stays
    EXPECT_EQ(system->getParticles().size(), 1u);
    EXPECT_NEAR(system->getParticles()[0].position.x, 1.0f, 1e-5f);  // 0.01 × 100
    system->advance(0.5f, camera_);
    EXPECT_EQ(system->getParticles().size(), 0u);

    // Fading takes a fifth of the lifespan at either end, here 200 ms. Age 100 is halfway in (100
    // / 200), age 900 is halfway out ((1000 - 900) / 200), and 500 lies in the fully visible
    // middle.
    auto fading = pointSystem(0.0f, 1, 1000.0f);
    EXPECT_FLOAT_EQ(fading->fadeFactor(100.0f), 0.5f);
    EXPECT_FLOAT_EQ(fading->fadeFactor(500.0f), 1.0f);
    EXPECT_FLOAT_EQ(fading->fadeFactor(900.0f), 0.5f);
}

TEST_F(ParticleSystemTest, DepthSortWritesFarthestFirstAndQuadsFaceTheCamera)
{
    ParticleSystemDesc desc;
    // A rate of 0 keeps the system from emitting, so the list holds just the three particles
    // placed by hand.
    desc.rate = 0.0f;
    desc.depthSort = true;
    ParticleSystem system(desc);
    // The depths are deliberately out of order. With the camera's z axis at (0, 0, 1), pointing
    // towards the viewer, the smallest z is farthest away, so the sorted order is -5, 1, 3.
    for (float z : {1.0f, -5.0f, 3.0f}) {
        ParticleSystem::Particle particle;
        particle.position = Vector3(0, 0, z);
        particle.sizeX = particle.sizeY = 2.0f;
        system.getParticles().push_back(particle);
    }
    // A zero step still sorts the list and writes the quads, but neither ages nor moves the
    // particles.
    system.advance(0.0f, camera_);
    ASSERT_EQ(system.getParticles().size(), 3u);
    EXPECT_FLOAT_EQ(system.getParticles()[0].position.z, -5.0f);
    EXPECT_FLOAT_EQ(system.getParticles()[2].position.z, 3.0f);

    // First vertex: corner (+,+) of the farthest quad at (1, 1, -5), texture (1, 1).
    const std::vector<uint8_t>& bytes = system.getVertexData();
    // Each quad is two separate triangles, hence six vertices per particle.
    ASSERT_EQ(system.getVertexBytesUsed(), 3u * 6u * static_cast<size_t>(system.getVertexStride()));
    // The first 24 bytes of a vertex are position and normal, three floats each. The copy then
    // skips the four bytes at 24 and takes the two texture coordinates at 28, so vertex[6] and
    // vertex[7] are u and v. Changing the vertex layout means changing these offsets.
    float vertex[8];
    std::memcpy(vertex, bytes.data(), 24);
    std::memcpy(vertex + 6, bytes.data() + 28, 8);
    EXPECT_FLOAT_EQ(vertex[0], 1.0f);
    EXPECT_FLOAT_EQ(vertex[1], 1.0f);
    EXPECT_FLOAT_EQ(vertex[2], -5.0f);
    // 0.57735 is 1 / sqrt(3), a component of the unit vector along (1, 1, 1).
    EXPECT_NEAR(vertex[3], 0.57735026f, 1e-6f);  // leans right, up, towards the viewer
    EXPECT_NEAR(vertex[5], 0.57735026f, 1e-6f);
    EXPECT_FLOAT_EQ(vertex[6], 1.0f);
    EXPECT_FLOAT_EQ(vertex[7], 1.0f);
}

TEST_F(ParticleSystemTest, MeshEmissionPlacesParticlesOnTheEmitterSurface)
{
    // Declared before the system so that it is destroyed after it; the system refers to the
    // emitter throughout its life.
    std::unique_ptr<Shape> emitter(triangleShape());
    ParticleSystemDesc desc;
    desc.emitterKind = ParticleSystemDesc::EMITTER_MESH;
    desc.rate = 1.0f;
    desc.maxCount = 50;
    desc.speed = 0.5f;
    desc.emitterShape = emitter.get();
    ParticleSystem system(desc);
    // 20 ms at 1 per millisecond give 20 particles, below the maximum of 50. They are still where
    // they were emitted, so their height is exactly that of the triangle.
    system.advance(20.0f, camera_);
    ASSERT_EQ(system.getParticles().size(), 20u);
    for (const ParticleSystem::Particle& particle : system.getParticles()) {
        EXPECT_FLOAT_EQ(particle.position.y, 0.0f);
        EXPECT_GE(particle.position.x, 0.0f);
        EXPECT_GE(particle.position.z, 0.0f);
        EXPECT_LE(particle.position.x + particle.position.z, 2.0f + 1e-5f);
        EXPECT_NEAR(particle.velocity.y, 0.5f, 1e-5f);  // normal speed 1 along the normal × speed
    }
    // The sphere encloses the mesh and what the particles can travel.
    EXPECT_GT(system.getBoundingSphere()->getRadius(), 1000.0f * 0.5f);
}

TEST_F(ParticleSystemTest, RenderEventAdvancesOncePerFrame)
{
    auto system = pointSystem(0.1f, 100);
    FrameClock& clock = FrameClock::getInstance();
    // Two updates with a sleep between them give the clock a frame time above zero; with a zero
    // frame the comparisons below would pass whether or not the system advanced.
    clock.update();
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    clock.update();
    const float frame = clock.getFrameTime();
    ASSERT_GT(frame, 0.0f);
    settings_.frameCounter_ = 7;
    system->onAction(nullptr, ScenegraphNode::renderEventId, nullptr, &camera_);
    // The frame counter is still 7, so this event must leave the system's clock alone, or every
    // extra pass would speed the particles up.
    system->onAction(nullptr, ScenegraphNode::renderEventId, nullptr, &camera_);  // a second pass
    EXPECT_FLOAT_EQ(system->getClock(), frame);
    // A new counter value allows another step. At time scale 2 it adds two frame times to the one
    // already counted, so the clock reads 3 * frame.
    settings_.frameCounter_ = 8;
    system->setTimeScale(2.0f);
    system->onAction(nullptr, ScenegraphNode::renderEventId, nullptr, &camera_);
    EXPECT_FLOAT_EQ(system->getClock(), 3.0f * frame);
}

TEST_F(ParticleSystemTest, DeletedEmitterIsForgottenWithOneWarning)
{
    RecordingLogSink log;
    Shape* emitter = triangleShape();
    ParticleSystemDesc desc;
    desc.emitterKind = ParticleSystemDesc::EMITTER_MESH;
    desc.emitterShape = emitter;
    ParticleSystem system(desc);
    EXPECT_EQ(system.getEmitter(), emitter);
    // Deleted while the system still refers to it: the system has to drop its pointer, or the next
    // mesh emission would read freed memory.
    delete emitter;
    EXPECT_EQ(system.getEmitter(), nullptr);
    EXPECT_TRUE(log.contains("Warning: Emitter has been removed from particle system\n"));
    // Without a mesh a mesh system emits nothing.
    system.advance(100.0f, camera_);
    EXPECT_TRUE(system.getParticles().empty());
}

TEST_F(ParticleSystemTest, DescriptorRoundTripAndDebugLine)
{
    ParticleSystemDesc desc;
    desc.name = "smoke";
    // Air is held multiplied by 1e-6, so the debug line shows 2e-06, and the descriptor scales it
    // back to 2. Gravity is printed as given.
    desc.air = Vector3(0, 2, 0);
    desc.gravity = Vector3(0, -9.81f, 0);
    desc.lifespanInfinite = true;
    ParticleSystem system(desc);
    ParticleSystemDesc back;
    system.getDescriptor(back);
    EXPECT_EQ(back.name, "smoke");
    EXPECT_NEAR(back.air.y, 2.0f, 1e-5f);
    EXPECT_NEAR(back.blendInFactor, 0.2f, 1e-6f);
    const std::string line = system.getDebugString();
    EXPECT_NE(line.find("Particles: 0/1000 Rate: 0.1 (particles/ms) LifeSpan: Infinite Z-Sort: false\n"),
              std::string::npos)
        << line;
    EXPECT_NE(line.find("Gravity: 0 -9.81 0 Air: 0 2e-06 0\n"), std::string::npos) << line;
    std::unique_ptr<Geometry> copy(system.createCopyForShape());
    EXPECT_NE(copy.get(), &system);
    EXPECT_STREQ(copy->getName(), "smoke");
}

// Whoever fills the description (a file, a copy, a script), a count past
// the limit is not allocated: the limit is used and the refusal logged.
TEST_F(ParticleSystemTest, CountPastTheLimitIsLimitedWithALogLine)
{
    // The sink must be listening before the system is built, since the limit may be reported from
    // then on.
    RecordingLogSink sink;
    std::unique_ptr<ParticleSystem> system = pointSystem(0.1f, 2147483647);
    // Emitting far more than the limit at once holds the limit's storage.
    system->advance(1e9f, camera_);
    EXPECT_EQ(ParticleSystem::MAX_COUNT_LIMIT, system->getCapacity());
    EXPECT_EQ(static_cast<size_t>(ParticleSystem::MAX_COUNT_LIMIT), system->getParticles().size());
    EXPECT_EQ(static_cast<size_t>(ParticleSystem::MAX_COUNT_LIMIT) * 6 * system->getVertexStride(),
              system->getVertexData().size());
    EXPECT_TRUE(sink.contains("maxCount 2147483647 is outside 0 to 100000; 100000 is used\n")) << sink.text();
    ParticleSystemDesc copy;
    // The descriptor reports the limit in use, not the count that was asked for, so a system made
    // from it starts within bounds.
    system->getDescriptor(copy);
    EXPECT_EQ(ParticleSystem::MAX_COUNT_LIMIT, copy.maxCount);
}

// A Dynamic node as the scene loader builds it (the system's shape with its
// own emitter below it), cloned: the copy emits from the emitter copied with
// it and goes on when the source is deleted; a copy whose emitter lies
// outside the cloned subtree shares the source's emitter.
TEST_F(ParticleSystemTest, CloneEmitsFromTheEmitterClonedWithIt)
{
    Shape* outside = triangleShape();
    for (bool emitterInSubtree : {true, false}) {
        SCOPED_TRACE(emitterInSubtree ? "emitter in the subtree" : "emitter outside");
        Shape* emitter = emitterInSubtree ? triangleShape() : outside;
        ParticleSystemDesc desc;
        desc.emitterKind = ParticleSystemDesc::EMITTER_MESH;
        desc.rate = 1.0f;
        desc.maxCount = 50;
        desc.emitterShape = emitter;
        // The prototype shape is a temporary that ends with this statement, so the system is
        // fetched below from the shape that was created from it.
        Shape* source = Shape("fire_Prototype", new ParticleSystem(desc)).createFromGeometryNode("fire");
        if (emitterInSubtree)
            source->addChild(emitter);
        ParticleSystem* sourceSystem = static_cast<ParticleSystem*>(source->getGeometry());
        sourceSystem->setEmitter(emitter);

        Shape* copy = static_cast<Shape*>(TransformGroup::cloneTree(source, false));
        ASSERT_NE(nullptr, copy);
        ParticleSystem* system = static_cast<ParticleSystem*>(copy->getGeometry());
        ASSERT_NE(sourceSystem, system);
        EXPECT_EQ(emitter, sourceSystem->getEmitter()) << "the source keeps its own";
        if (emitterInSubtree) {
            ASSERT_EQ(1u, copy->getNumOfChildren());
            EXPECT_EQ(copy->getChildAt(0), system->getEmitter());
        } else {
            EXPECT_EQ(outside, system->getEmitter());
        }

        // The sink starts after cloning, so it catches what deleting the source causes. Had the
        // copy kept the source's own emitter from the subtree, that deletion would log the warning
        // and leave the copy with nothing to emit from.
        RecordingLogSink log;
        delete source;
        system->advance(20.0f, camera_);
        EXPECT_EQ(20u, system->getParticles().size());
        EXPECT_FALSE(log.contains("Emitter has been removed")) << log.text();
        delete copy;
    }
    // Both the source and the copy of the second round share this emitter, so it is deleted only
    // after they are gone.
    delete outside;
}

// Storage is taken as particles are emitted: a system that has shown none
// holds none, one that shows a few holds room for about as many, and all
// systems together stay within the game's particle budget, the one that
// would pass it showing what is left, with a line naming it.
TEST_F(ParticleSystemTest, StorageGrowsWithWhatIsShownWithinTheGamesBudget)
{
    // Other live systems may already hold storage, so the checks are made relative to this count.
    const long long before = ParticleSystem::getHeldParticles();
    const long long budget = ParticleSystem::getGameParticleBudget();
    {
        auto idle = pointSystem(0.0f, ParticleSystem::MAX_COUNT_LIMIT);
        idle->advance(1000.0f, camera_);
        EXPECT_EQ(0, idle->getCapacity());
        EXPECT_EQ(0u, idle->getVertexData().size());
        EXPECT_EQ(before, ParticleSystem::getHeldParticles());

        struct Case {
            float step;           // ms at 0.1 a ms
            size_t live;          // particles after it
            int leastCapacity, mostCapacity;
        };
        // The cases run in sequence on one system and build on each other: 1, then 63 more make
        // 64, one more makes 65, and 300 more make 365. Capacity may reach 64 at first and later
        // at most about twice the live count. The long lifespan keeps particles from dying in
        // between.
        const Case cases[] = {{10.0f, 1, 1, 64}, {630.0f, 64, 64, 64}, {10.0f, 65, 65, 128}, {3000.0f, 365, 365, 730}};
        auto growing = pointSystem(0.1f, ParticleSystem::MAX_COUNT_LIMIT, 1e9f);
        for (const Case& c : cases) {
            growing->advance(c.step, camera_);
            EXPECT_EQ(c.live, growing->getParticles().size());
            EXPECT_GE(growing->getCapacity(), c.leastCapacity) << c.live;
            EXPECT_LE(growing->getCapacity(), c.mostCapacity) << c.live;
            EXPECT_EQ(size_t(growing->getCapacity()) * 6 * growing->getVertexStride(), growing->getVertexData().size());
        }
        // The shared count follows capacity, not the number of live particles.
        EXPECT_EQ(before + growing->getCapacity(), ParticleSystem::getHeldParticles());
    }
    EXPECT_EQ(before, ParticleSystem::getHeldParticles()) << "deleted systems give their storage back";

    // Three systems want 400 each. The first two take 800 of the 1000 places left, so the third
    // gets 200.
    ParticleSystem::setGameParticleBudget(before + 1000);
    RecordingLogSink sink;
    {
        std::vector<std::unique_ptr<ParticleSystem>> systems;
        for (int i = 0; i < 3; ++i) {
            systems.push_back(pointSystem(1.0f, 400, 1e9f));
            systems.back()->advance(500.0f, camera_);  // 400 owed
        }
        EXPECT_EQ(400u, systems[0]->getParticles().size());
        EXPECT_EQ(400u, systems[1]->getParticles().size());
        EXPECT_EQ(200u, systems[2]->getParticles().size()) << "what is left of the budget";
        EXPECT_EQ(before + 1000, ParticleSystem::getHeldParticles());
        EXPECT_TRUE(sink.contains("' shows 200 of the 400 particles it would: the game's")) << sink.text();
    }
    // The budget is static and would otherwise stay lowered for the tests that run afterwards.
    ParticleSystem::setGameParticleBudget(budget);
    EXPECT_EQ(before, ParticleSystem::getHeldParticles());
}
