// What a scene file may ask of the loader: lists no longer than what they
// describe, repeated warnings summed up, a budget for the particles and
// drops of one file, indices that never wrap into others, finite effect
// values, and long attribute values read in linear time.
#include "OxsLoaderFixture.h"

#include "scenegraph/Shape.h"
#include "scenegraph/effects/ParticleSystem.h"
#include "scenegraph/effects/Precipitation.h"
#include "scenegraph/geometry/Geometry.h"
#include "scenegraph/geometry/MeshData.h"

#include <sys/resource.h>

#include <chrono>
#include <string>

namespace {

// One triangle with one subset covering it, so a shape that shows it through shapeId 5 has a
// single place for a material. Tests that measure lists against the geometry rest on that count of
// one.
const char* const kTriangle =
    "<Shapes><IndexedTriangleSet name=\"tri\" shapeId=\"5\">"
    "<Vertices count=\"3\"><v p=\"0 0 0\"/><v p=\"1 0 0\"/><v p=\"0 1 0\"/></Vertices>"
    "<Triangles count=\"1\"><t vi=\"0 1 2\"/></Triangles>"
    "<Subsets count=\"1\"><Subset firstVertex=\"0\" numVertices=\"3\" firstIndex=\"0\" numIndices=\"3\"/>"
    "</Subsets></IndexedTriangleSet></Shapes>\n";

// The mesh a particle system names through emitterShapeId 8. Its id differs from kTriangle's 5, so
// both could stand in one document.
const char* const kEmitterMesh =
    "<Shapes><IndexedTriangleSet name=\"disc\" shapeId=\"8\">"
    "<Vertices count=\"3\"><v p=\"0 0 0\"/><v p=\"1 0 0\"/><v p=\"0 0 1\"/></Vertices>"
    "<Triangles count=\"1\"><t vi=\"0 1 2\"/></Triangles></IndexedTriangleSet></Shapes>\n";

// text repeated until the result holds at least bytes characters.
std::string repeated(const std::string& text, size_t bytes)
{
    // Whole copies are appended, so the result may overshoot bytes by up to text.size() - 1; the
    // reserve covers that and the loop never reallocates. An empty text would never end the loop
    // when bytes is above zero.
    std::string out;
    out.reserve(bytes + text.size());
    while (out.size() < bytes)
        out += text;
    return out;
}

// Gives the peak resident size of the process, which Linux reports in kilobytes. The peak never
// falls, so the difference of two calls shows how far the work between them pushed it up, not what
// is still held.
long maxResidentKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

size_t countOf(const std::string& text, const std::string& needle)
{
    size_t count = 0;
    // The search resumes behind the match, so overlapping matches count once. The needle must not
    // be empty: an empty one matches at the same place again and the loop would not end.
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size()))
        ++count;
    return count;
}

// Reads the particle settings back through the shape's geometry. A null shape, or geometry that is
// no particle system, gives maxCount -1 instead of 0, so a test that expects 0 particles still
// fails when the node is missing.
ParticleSystemDesc descOf(Shape* shape)
{
    ParticleSystemDesc desc;
    ParticleSystem* system = shape ? dynamic_cast<ParticleSystem*>(shape->getGeometry()) : nullptr;
    if (system)
        system->getDescriptor(desc);
    else
        desc.maxCount = -1;
    return desc;
}

} // namespace

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class OxsLoaderLimitsTest : public OxsLoaderFixture {};

TEST_F(OxsLoaderLimitsTest, FiveMegabyteMaterialListIsReadOnlyAsFarAsItCanDescribe)
{
    // One material and a one-subset mesh: a list of more than one entry can
    // only repeat it.
    const std::string list = repeated("red,", 5u << 20);
    // The list and the document are built before the first memory reading, so their own megabytes
    // already belong to the peak and are not counted as growth of the load.
    const std::string text = doc("<Materials><Material name=\"red\" diffuseColor=\"1 0 0\"/></Materials>" +
                                 std::string(kTriangle) +
                                 scene("<Shape name=\"s\" shapeId=\"5\" materials=\"" + list + "\"/>"));
    RecordingLogSink sink;
    const long before = maxResidentKilobytes();
    TransformGroup* root = loadText(text);
    const long grown = maxResidentKilobytes() - before;
    ASSERT_NE(root, nullptr);
    Shape* shape = find<Shape>(root, "s");
    ASSERT_NE(shape, nullptr);
    // One subset and one material leave one entry worth reading out of 5,242,880 / 4 = 1,310,720.
    // The warning still gives the full number, so the entries are counted though not kept. Each
    // "red," is four characters, and the trailing comma adds no entry.
    EXPECT_EQ(shape->getNumOfMaterials(), 1u);
    EXPECT_TRUE(sink.contains("Warning: Shape s lists " + std::to_string(list.size() / 4) +
                              " materials, more than its geometry's subsets and the file's materials (1); the rest "
                              "are ignored.\n"))
        << sink.text().substr(0, 2000);
    // The document itself is 5 MB, read once and parsed once; the list's
    // 1.3 million entries would be far more.
    EXPECT_LT(grown, 64L * 1024) << "kilobytes";
}

TEST_F(OxsLoaderLimitsTest, ShaderListIsReadOnlyAsFarAsTheFacesAndMaterialsReach)
{
    RecordingLogSink sink;
    // 1,048,576 characters hold 262,144 entries of "red,".
    const std::string list = repeated("red,", 1u << 20);
    TransformGroup* root = loadText(doc(
        "<Materials><Material name=\"red\" diffuseColor=\"1 0 0\"/></Materials>"
        "<Shapes><IndexedFaceSet name=\"quad\"><Vertices><v c=\"0 0 0\"/><v c=\"1 0 0\"/><v c=\"1 1 0\"/>"
        "<v c=\"0 1 0\"/></Vertices><Faces shaderlist=\"" + list + "\"><f vi=\"0 1 2\"/><f vi=\"0 2 3\" ci=\"2\"/>"
        "</Faces></IndexedFaceSet></Shapes>" + scene("<Shape name=\"s\" ref=\"quad\"/>")));
    ASSERT_NE(root, nullptr);
    Shape* shape = find<Shape>(root, "s");
    ASSERT_NE(shape, nullptr);
    // ci reaches 2: three entries are read.
    EXPECT_EQ(shape->getNumOfMaterials(), 3u);
    EXPECT_TRUE(sink.contains("Warning: Face set quad lists " + std::to_string(list.size() / 4) +
                              " shaders, more than its faces and the file's materials use (3); the rest are "
                              "ignored.\n"))
        << sink.text().substr(0, 2000);
}

TEST_F(OxsLoaderLimitsTest, SkinListLongerThanTheFilesNodesBindsNoBones)
{
    RecordingLogSink sink;
    // Two characters an entry make 10,000 ids. They all name the existing node 1, so the refusal
    // can come from the length of the list alone and not from an id that is not found.
    const std::string ids = repeated("1 ", 20000);
    TransformGroup* root = loadText(doc(std::string(kTriangle) +
                                        scene("<TransformGroup name=\"bone\" nodeId=\"1\"/>"
                                              "<TransformGroup name=\"other\" nodeId=\"2\"/>"
                                              "<Shape name=\"s\" shapeId=\"5\" skinBindNodeIds=\"" + ids + "\"/>")));
    ASSERT_NE(root, nullptr);
    Shape* shape = find<Shape>(root, "s");
    ASSERT_NE(shape, nullptr);
    // Unlike the material and shader lists, which are cut to what is useful, an overlong bone list
    // is dropped whole; the shape itself is still built.
    EXPECT_EQ(shape->getNumOfBones(), 0u);
    EXPECT_TRUE(sink.contains("Warning: Shape s binds 10000 bones, more than the 2 nodes of the file; no bones "
                              "bound.\n"))
        << sink.text().substr(0, 2000);
}

TEST_F(OxsLoaderLimitsTest, RepeatedWarningsAreSummedUpAfterAFewLines)
{
    RecordingLogSink sink;
    // Must stay above MAX_REPEATED_WARNINGS, or there would be nothing left to sum up. No material
    // in the document has id 99, so each shape causes the same warning once.
    const int shapes = 30;
    std::string nodes;
    for (int i = 0; i < shapes; ++i)
        nodes += "<Shape name=\"s" + std::to_string(i) + "\" shapeId=\"5\" materialIds=\"99\"/>";
    ASSERT_NE(loadText(doc(std::string(kTriangle) + scene(nodes))), nullptr);
    // An exact count, since a check with contains would also pass if all 30 lines were written.
    EXPECT_EQ(countOf(sink.text(), "Warning: Material id 99 not found.\n"), size_t(OxsLoader::MAX_REPEATED_WARNINGS));
    EXPECT_TRUE(sink.contains("Warning: " + std::to_string(shapes - int(OxsLoader::MAX_REPEATED_WARNINGS)) +
                              " more warnings (material id not found) not shown.\n"))
        << sink.text();
}

TEST_F(OxsLoaderLimitsTest, FortyDynamicInstancesAreHeldToTheFilesEffectBudget)
{
    RecordingLogSink sink;
    const int instances = 40;
    const int full = ParticleSystem::MAX_COUNT_LIMIT;
    std::string nodes;
    for (int i = 0; i < instances; ++i)
        nodes += "<Dynamic name=\"d" + std::to_string(i) + "\" ref=\"fire\"/>";
    TransformGroup* root = loadText(doc(std::string(kEmitterMesh) +
                                        "<Dynamics><ParticleSystem name=\"fire\" emitterShapeId=\"8\" maxCount=\"" +
                                        std::to_string(full) + "\"/></Dynamics>" + scene(nodes)));
    ASSERT_NE(root, nullptr);
    // The definition draws nothing and takes no share: the instances in
    // document order take what is left of the budget, the first five the
    // whole of it; every node is still built.
    long long left = OxsLoader::EFFECT_BUDGET;
    long long total = 0;
    for (int i = 0; i < instances; ++i) {
        const long long expected = std::min<long long>(full, left);
        left -= expected;
        const ParticleSystemDesc desc = descOf(find<Shape>(root, "d" + std::to_string(i)));
        // An expected 0 is met by a particle system that was built with no particles; a missing
        // node would give -1 from descOf and fail.
        EXPECT_EQ(desc.maxCount, expected) << "instance " << i;
        total += desc.maxCount;
    }
    // The sum must meet the budget exactly, so a share lost on the way shows up as well as one too
    // many.
    EXPECT_EQ(total, OxsLoader::EFFECT_BUDGET);
    EXPECT_EQ(descOf(find<Shape>(root, "d4")).maxCount, full) << "the fifth of five full effects shows all of it";
    EXPECT_TRUE(sink.contains("Warning: effect 'd5' holds 0 of its 100000 particles: the scene file's budget of " +
                              std::to_string(OxsLoader::EFFECT_BUDGET) + " is spent.\n"))
        << sink.text().substr(0, 2000);
}

TEST_F(OxsLoaderLimitsTest, PrecipitationDropsCountAgainstTheSameBudget)
{
    RecordingLogSink sink;
    // 250,000 drops each, so rain0 and rain1 use up the 500,000 and rain2 is left with 0. The
    // three have ids 10 to 12 and one shape each.
    const int drops = Precipitation::MAX_DROPS_LIMIT;
    std::string shapes = "<Shapes>";
    for (int i = 0; i < 3; ++i)
        shapes += "<Precipitation name=\"rain" + std::to_string(i) + "\" shapeId=\"" + std::to_string(10 + i) +
                  "\" dropMaterial=\"drop\" maxNumDrops=\"" + std::to_string(drops) + "\"/>";
    shapes += "</Shapes>";
    std::string nodes;
    for (int i = 0; i < 3; ++i)
        nodes += "<Shape name=\"r" + std::to_string(i) + "\" shapeId=\"" + std::to_string(10 + i) + "\"/>";
    TransformGroup* root = loadText(doc("<Materials><Material name=\"drop\" diffuseColor=\"1 1 1\"/></Materials>" +
                                        shapes + scene(nodes)));
    ASSERT_NE(root, nullptr);
    long long left = OxsLoader::EFFECT_BUDGET;
    for (int i = 0; i < 3; ++i) {
        Shape* shape = find<Shape>(root, "r" + std::to_string(i));
        ASSERT_NE(shape, nullptr);
        // The geometry must still be a Precipitation when its share is 0: the budget takes away
        // drops, not the node or its type.
        Precipitation* rain = dynamic_cast<Precipitation*>(shape->getGeometry());
        ASSERT_NE(rain, nullptr);
        const long long expected = std::min<long long>(drops, left);
        left -= expected;
        EXPECT_EQ(rain->getMaxDrops(), unsigned(expected)) << "rain " << i;
    }
    EXPECT_TRUE(sink.contains("Warning: effect 'rain2' holds 0 of its 250000 particles"));
}

TEST_F(OxsLoaderLimitsTest, TriangleIndicesThatWouldWrapAreRefusedWithALine)
{
    struct Case {
        const char* vi;
        const char* bad; // null: accepted
    };
    // 4294967298 is 2^32 + 2 and would become the valid index 2 if cut to 32 bits. "+1" and "2x"
    // start from values in range, so they show that a sign or trailing characters are refused as
    // text. The last row proves that the same document loads with good indices.
    const Case cases[] = {
        {"0 1 4294967298", "4294967298"}, {"0 2 -3", "-3"}, {"0 +1 2", "+1"},
        {"0 1 2x", "2x"},                 {"0 1 2", nullptr},
    };
    for (const Case& c : cases) {
        // A triangle set of three vertices and a face set of three corners.
        RecordingLogSink sink;
        TransformGroup* root = loadText(doc(
            std::string("<Shapes><IndexedTriangleSet name=\"tri\" shapeId=\"5\">"
                        "<Vertices count=\"3\"><v p=\"0 0 0\"/><v p=\"1 0 0\"/><v p=\"0 1 0\"/></Vertices>"
                        "<Triangles count=\"1\"><t vi=\"") + c.vi + "\"/></Triangles></IndexedTriangleSet>"
                        "<IndexedFaceSet name=\"face\"><Vertices><v c=\"0 0 0\"/><v c=\"1 0 0\"/><v c=\"0 1 0\"/>"
                        "</Vertices><Faces><f vi=\"" + c.vi + "\"/></Faces></IndexedFaceSet></Shapes>" +
            scene("<Shape name=\"t\" shapeId=\"5\"/><Shape name=\"f\" ref=\"face\"/>")));
        ASSERT_NE(root, nullptr) << c.vi;
        for (const char* name : {"t", "f"}) {
            // Looked up as a plain TransformGroup because the node outlives its dropped geometry:
            // it stays in the tree without the SHAPE kind bit, where a good index gives a real
            // shape.
            TransformGroup* node = find(root, name);
            ASSERT_NE(node, nullptr) << c.vi;
            EXPECT_EQ((node->getKindBits() & EntityKind::SHAPE) != 0, c.bad == nullptr) << c.vi << " " << name;
        }
        if (c.bad) {
            EXPECT_TRUE(sink.contains(std::string("Error: vertex index \"") + c.bad +
                                      "\" out of range in triangle set 'tri' (5), geometry dropped.\n"))
                << c.vi << "\n" << sink.text();
            EXPECT_TRUE(sink.contains(std::string("Error: vertex index \"") + c.bad +
                                      "\" out of range in face set 'face', geometry dropped.\n"))
                << c.vi << "\n" << sink.text();
        } else {
            Shape* shape = find<Shape>(root, "t");
            ASSERT_NE(shape, nullptr);
            MeshData* mesh = shape->getGeometry()->getMeshData();
            ASSERT_NE(mesh, nullptr);
            ASSERT_EQ(mesh->getIndexCount(), 3u);
        }
    }
}

TEST_F(OxsLoaderLimitsTest, NonFiniteParticleValuesAreRefusedWithALine)
{
    struct Case {
        const char* attribute;
        const char* value;
        // A pointer to member lets one loop compare whichever field the row's attribute sets.
        float ParticleSystemDesc::*field;
    };
    const ParticleSystemDesc defaults;
    // 1e39 fits a double but not a float, whose largest value is about 3.4e38; 1e400 is too large
    // even for a double. The range must therefore hold for the float that is stored, not just for
    // the parsed number.
    const Case cases[] = {
        {"rate", "nan", &ParticleSystemDesc::rate},          {"rate", "inf", &ParticleSystemDesc::rate},
        {"speed", "-inf", &ParticleSystemDesc::speed},       {"speed", "1e39", &ParticleSystemDesc::speed},
        {"lifespan", "1e400", &ParticleSystemDesc::lifespan}, {"lifespan", "NAN", &ParticleSystemDesc::lifespan},
    };
    for (const Case& c : cases) {
        RecordingLogSink sink;
        TransformGroup* root = loadText(doc(std::string(kEmitterMesh) + "<Dynamics><ParticleSystem name=\"fire\" "
                                            "emitterShapeId=\"8\" maxCount=\"8\" " + c.attribute + "=\"" + c.value +
                                            "\"/></Dynamics>" + scene("<Dynamic name=\"d\" ref=\"fire\"/>")));
        ASSERT_NE(root, nullptr) << c.attribute << "=" << c.value;
        const ParticleSystemDesc desc = descOf(find<Shape>(root, "d"));
        // The 8 shows that one refused value costs neither the system nor its other attributes,
        // and it rules out the -1 of descOf.
        ASSERT_EQ(desc.maxCount, 8) << c.attribute << "=" << c.value;
        // Compares with a default-constructed descriptor, so a refused value must leave the
        // default in place. A NaN that slipped through would fail too, as it equals nothing.
        EXPECT_EQ(desc.*c.field, defaults.*c.field) << c.attribute << "=" << c.value;
        EXPECT_TRUE(sink.contains(std::string("Error: ParticleSystem 'fire': ") + c.attribute + " \"" + c.value +
                                  "\" is not a finite number; it is not used.\n"))
            << sink.text();
    }
}

TEST_F(OxsLoaderLimitsTest, LongAttributeValuesParseInLinearTime)
{
    // 20 MB in one value: fed to expat in small blocks this took half a
    // minute, as expat scans the unfinished value again with every block.
    const std::string value = repeated("abcdefgh", 20u << 20);
    // Built before the clock starts, so the time covers the load and not the making of 20 MB of
    // text.
    const std::string text = doc(scene("<TransformGroup name=\"long\" note=\"" + value + "\"/>"));
    const auto start = std::chrono::steady_clock::now();
    TransformGroup* root = loadText(text);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_NE(root, nullptr);
    // Finding the node shows that the document was read to its end, and not given up quickly
    // because of the long value.
    EXPECT_NE(find(root, "long"), nullptr);
    // A guard against the quadratic read, far above a linear one.
    EXPECT_LT(seconds, 10.0);
}

// Every shape that shows a precipitation draws its drops again, so the
// file's budget holds what one pass draws a frame: drops times the shapes
// showing them. One precipitation of 250,000 drops shown by 40 shapes draws
// no more than the budget of 500,000 a frame, however the shapes divide it.
TEST_F(OxsLoaderLimitsTest, DropsDrawnAFrameOverAllShapesStayWithinTheBudget)
{
    struct Case {
        int drops;
        int shapes;
    };
    // The first row wants 250,000 x 40 = 10,000,000 and is held to 500,000. The others want
    // 300,000 and 40,000, stay below the budget and must keep their full number without a warning.
    const Case cases[] = {{Precipitation::MAX_DROPS_LIMIT, 40}, {100000, 3}, {1000, 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.drops << " drops, " << c.shapes << " shapes");
        RecordingLogSink sink;
        std::string nodes;
        // All shapes name the same id 10, so one precipitation is shown many times, unlike the
        // test above where each shape has its own.
        for (int i = 0; i < c.shapes; ++i)
            nodes += "<Shape name=\"r" + std::to_string(i) + "\" shapeId=\"10\"/>";
        TransformGroup* root = loadText(doc("<Materials><Material name=\"drop\" diffuseColor=\"1 1 1\"/></Materials>"
                                            "<Shapes><Precipitation name=\"rain\" shapeId=\"10\" dropMaterial=\"drop\" "
                                            "maxNumDrops=\"" + std::to_string(c.drops) + "\"/></Shapes>" +
                                            scene(nodes)));
        ASSERT_NE(root, nullptr);
        Precipitation* rain = dynamic_cast<Precipitation*>(find<Shape>(root, "r0")->getGeometry());
        ASSERT_NE(rain, nullptr);
        const long long wanted = (long long)(c.drops) * c.shapes;
        const long long allowed = std::min<long long>(wanted, OxsLoader::EFFECT_BUDGET);
        // What one pass draws a frame over all the shapes (the drawing
        // itself is held to it, see the precipitation's own tests).
        EXPECT_EQ(allowed, (long long)(rain->getDrawBudget()));
        // Checks both directions: the line must appear when the wish exceeds the budget and must
        // be absent when it does not.
        EXPECT_EQ(wanted > allowed, sink.contains("shows precipitation 'rain' with ")) << sink.text();
    }
}
