// Particle-system definitions and the Dynamic nodes made from them: the
// description's values, emitters from the definition or bound by node id
// after the whole document, and the cases that build nothing.
#include "OxsLoaderFixture.h"

#include "scenegraph/Shape.h"
#include "scenegraph/effects/ParticleSystem.h"

namespace {

// A one-triangle mesh, shape id 8, serves as the emitter throughout the tests here. Each test
// loads a document with ParticleSystem definitions, Dynamic nodes that refer to them by name or
// id, or both. A Dynamic becomes a Shape whose geometry is its ParticleSystem, and the checks read
// that system back through its descriptor and emitter. The emitter comes either from the
// definition, as a copy below the instance, or from a scene node bound by id once the document has
// been read.
const char* const kEmitterMesh =
    "<Shapes><IndexedTriangleSet name=\"disc\" shapeId=\"8\">"
    "<Vertices count=\"3\"><v p=\"0 0 0\"/><v p=\"1 0 0\"/><v p=\"0 0 1\"/></Vertices>"
    "<Triangles count=\"1\"><t vi=\"0 1 2\"/></Triangles></IndexedTriangleSet></Shapes>\n";

// Null for a missing shape as well as for a shape with other geometry, so a caller can pass the
// result of find directly and check once.
ParticleSystem* systemOf(Shape* shape)
{
    return shape ? dynamic_cast<ParticleSystem*>(shape->getGeometry()) : nullptr;
}

} // namespace

class OxsLoaderDynamicsTest : public OxsLoaderFixture {};

TEST_F(OxsLoaderDynamicsTest, DefinitionValuesAndEmitterFromTheDefinition)
{
    // Two complete forces of -5 add up to -10 along y. The third has only two numbers, and had its
    // -9.81 been taken the sum would be -19.81.
    TransformGroup* root = loadText(doc(
        std::string(kEmitterMesh) +
        "<Materials><Material name=\"spark\" diffuseColor=\"1 1 0\"/></Materials>"
        "<Dynamics><ParticleSystem name=\"smoke\" rate=\"0.5\" lifespan=\"2000\" maxCount=\"64\" depthSort=\"TRUE\" "
        "emitterShapeId=\"8\" material=\"spark\"><Gravity force=\"0 -5 0\"/><Gravity force=\"0 -5 0\"/>"
        "<Gravity force=\"0 -9.81\"/><Air velocity=\"1 0 0\"/></ParticleSystem></Dynamics>" +
        scene("<Dynamic name=\"chimney\" ref=\"smoke\" translation=\"0 4 0\" castsShadows=\"true\" nodeId=\"3\"/>")));
    ASSERT_NE(nullptr, root);
    Shape* chimney = find<Shape>(root, "chimney");
    ASSERT_NE(nullptr, chimney);
    ParticleSystem* system = systemOf(chimney);
    ASSERT_NE(nullptr, system);
    ParticleSystemDesc desc;
    system->getDescriptor(desc);
    EXPECT_EQ(ParticleSystemDesc::EMITTER_MESH, desc.emitterKind);
    EXPECT_FLOAT_EQ(0.5f, desc.rate);
    EXPECT_FLOAT_EQ(2000.0f, desc.lifespan);
    EXPECT_EQ(64, desc.maxCount);
    // The file says "TRUE" in capitals, so the switch is read without regard to case.
    EXPECT_TRUE(desc.depthSort);
    EXPECT_EQ(Vector3(0.0f, -10.0f, 0.0f), desc.gravity) << "two forces add up; one of two values adds nothing";
    EXPECT_TRUE(chimney->hasShapeFlags(Shape::CASTS_SHADOWS));
    EXPECT_EQ(1u, chimney->getNumOfMaterials());
    EXPECT_EQ(Vector3(0.0f, 4.0f, 0.0f), chimney->getTranslation());

    // The instance has its own emitter, a copy of the definition's below it.
    ASSERT_EQ(1u, chimney->getNumOfChildren());
    Shape* emitter = dynamic_cast<Shape*>(chimney->getChildAt(0));
    ASSERT_NE(nullptr, emitter);
    EXPECT_STREQ("disc", emitter->getName());
    EXPECT_TRUE(emitter->hasShapeFlags(Shape::NOT_RENDERABLE));
    // The system emits from the child found above, not from the shared definition.
    EXPECT_EQ(emitter, system->getEmitter());
}

TEST_F(OxsLoaderDynamicsTest, EmitterNodeIdsResolveAfterTheWholeDocument)
{
    // Id 20 belongs to a shape that comes after the Dynamic using it, id 21 to a group that cannot
    // emit, and the third Dynamic has no emitter at all, neither in the definition nor on the
    // node.
    TransformGroup* root = loadText(doc(
        std::string(kEmitterMesh) + "<Dynamics><ParticleSystem name=\"fire\" dynamicId=\"4\"/></Dynamics>" +
        scene("<Dynamic name=\"early\" dynamicId=\"4\" emitterShapeNodeId=\"20\"/>"
              "<Dynamic name=\"notAShape\" dynamicId=\"4\" emitterShapeNodeId=\"21\"/>"
              "<Dynamic name=\"noEmitter\" dynamicId=\"4\"><TransformGroup name=\"child\"/></Dynamic>"
              "<Shape name=\"torch\" shapeId=\"8\" nodeId=\"20\"/>"
              "<TransformGroup name=\"group\" nodeId=\"21\"/>")));
    ASSERT_NE(nullptr, root);
    ParticleSystem* early = systemOf(find<Shape>(root, "early"));
    ASSERT_NE(nullptr, early);
    EXPECT_EQ(find<Shape>(root, "torch"), early->getEmitter()) << "a node defined later still emits";
    ParticleSystem* notAShape = systemOf(find<Shape>(root, "notAShape"));
    ASSERT_NE(nullptr, notAShape);
    // An emitter id was given, so the system is still built; it merely has no emitter because the
    // node is not a Shape.
    EXPECT_EQ(nullptr, notAShape->getEmitter());
    EXPECT_EQ(nullptr, find(root, "noEmitter")) << "no emitter from anywhere builds nothing";
    // The child of the Dynamic that was not built is kept and ends up under the root.
    EXPECT_EQ(root, find(root, "child")->getParent());
    EXPECT_NE(systemOf(find<Shape>(root, "early")), notAShape) << "every instance has its own system";
}

TEST_F(OxsLoaderDynamicsTest, MissingDefinitionWarnsWithItsId)
{
    RecordingLogSink sink;
    // Both nodes name an emitter, so the missing definition is the reason they are not built. The
    // second gives no dynamicId, which is why its warning shows id 0.
    TransformGroup* root = loadText(doc(scene("<Dynamic name=\"a\" dynamicId=\"12\" emitterShapeNodeId=\"1\"/>"
                                              "<Dynamic name=\"b\" ref=\"nothing\" emitterShapeNodeId=\"1\"/>")));
    ASSERT_NE(nullptr, root);
    EXPECT_EQ(0u, root->getNumOfChildren());
    EXPECT_TRUE(sink.contains("Warning: 'a' dynamic with id 12 not found.\n")) << sink.text();
    EXPECT_TRUE(sink.contains("Warning: 'b' dynamic with id 0 not found.\n")) << sink.text();
}

// A count from the file is read wide and limited before anything is sized
// by it: no count ends the engine or wraps into a small one.
TEST_F(OxsLoaderDynamicsTest, MaxCountIsLimitedAndARefusedCountIsLogged)
{
    struct Case {
        const char* text;
        int count;
        const char* logged;  // null: nothing logged
    };
    // The limit itself, 100000, is accepted silently. 4294967299 is 2^32 + 3, which would turn
    // into 3 if cut to 32 bits; the expected 100000 shows it was not.
    const Case cases[] = {
        {"100000", 100000, nullptr},
        {"2147483647", 100000, "maxCount 2147483647 is outside 0 to 100000; 100000 is used\n"},
        {"4294967299", 100000, "maxCount 4294967299 is outside 0 to 100000; 100000 is used\n"},
        {"-5", 0, "maxCount -5 is outside 0 to 100000; 0 is used\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A new sink for each case, so a warning from an earlier count cannot satisfy or spoil the
        // check of this one.
        RecordingLogSink sink;
        TransformGroup* root = loadText(doc(
            std::string(kEmitterMesh) + "<Dynamics><ParticleSystem name=\"smoke\" maxCount=\"" + c.text +
            "\" emitterShapeId=\"8\"/></Dynamics>" + scene("<Dynamic name=\"chimney\" ref=\"smoke\"/>")));
        ASSERT_NE(nullptr, root);
        ParticleSystem* system = systemOf(find<Shape>(root, "chimney"));
        ASSERT_NE(nullptr, system);
        ParticleSystemDesc desc;
        system->getDescriptor(desc);
        EXPECT_EQ(c.count, desc.maxCount);
        // Nothing is held until particles are emitted.
        EXPECT_EQ(0u, system->getVertexData().size());
        // The capacity is still 0 even where the description allows 100000 particles.
        EXPECT_EQ(0, system->getCapacity());
        if (c.logged)
            EXPECT_TRUE(sink.contains(std::string("Warning: ParticleSystem 'smoke': ") + c.logged)) << sink.text();
        else
            EXPECT_FALSE(sink.contains("maxCount")) << sink.text();
    }
}
