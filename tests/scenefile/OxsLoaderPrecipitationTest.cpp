// Precipitation and curve definitions of the Shapes section and the Shape
// nodes made from them: the description's values and bounds checks, the
// prototype's materials, the curve's spline and the cases that build nothing.
#include "OxsLoaderFixture.h"

#include "base/math/BoundingSphere.h"
#include "scenegraph/Shape.h"
#include "scenegraph/effects/Precipitation.h"
#include "scenegraph/geometry/CubicSpline.h"
#include "scenegraph/geometry/SplineGeometry.h"
#include "scenegraph/renderer/PassCamera.h"
#include "scenegraph/renderer/SceneRendererSettings.h"

#include <algorithm>
#include <cmath>

namespace {

// "drop" can be referenced by name alone, "splash" by name or as materialId 5, so the cases can
// tell a reference by name from one by id.
const char* const kMaterials =
    "<Materials><Material name=\"drop\" diffuseColor=\"0 0 1\"/><Material name=\"splash\" materialId=\"5\" "
    "diffuseColor=\"1 1 1\"/></Materials>\n";

template <typename T>
T* geometryOf(Shape* shape)
{
    // A null shape gives null without being dereferenced, and dynamic_cast gives null for missing
    // geometry as well as for geometry of another class. One null check at the caller therefore
    // covers a node that is not a Shape, a Shape without geometry and the wrong geometry type.
    return shape ? dynamic_cast<T*>(shape->getGeometry()) : nullptr;
}

} // namespace

class OxsLoaderPrecipitationTest : public OxsLoaderFixture {};

// The node refers to the definition by shapeId 7, while the geometry still takes its name from the
// definition. dropMinVelocity 2 against dropMaxVelocity 1 is logged as an error, yet the shape is
// built. "TRUE" in capitals switches the splashes on, so the splash material arrives beside the
// drop material.
TEST_F(OxsLoaderPrecipitationTest, DescriptionFromAttributesAndDefaults)
{
    RecordingLogSink log;
    TransformGroup* root = loadText(doc(
        std::string(kMaterials) +
        "<Shapes><Precipitation name=\"rain\" shapeId=\"7\" dropMaterial=\"drop\" maxNumDrops=\"40\" "
        "boundsHeight=\"30\" windVelocity=\"1 0 2\" dropMinVelocity=\"2\" dropMaxVelocity=\"1\" "
        "splashMaterialId=\"5\" generateSplashes=\"TRUE\"/></Shapes>" +
        scene("<Shape name=\"weather\" shapeId=\"7\" materials=\"splash\" nodeId=\"1\"/>")));
    ASSERT_NE(nullptr, root);
    Shape* weather = find<Shape>(root, "weather");
    Precipitation* rain = geometryOf<Precipitation>(weather);
    ASSERT_NE(nullptr, rain);
    EXPECT_STREQ("rain", rain->getName());
    EXPECT_EQ(40u, rain->getMaxDrops());
    EXPECT_EQ(Vector3(1.0f, 0.0f, 2.0f), rain->getWindVelocity());
    ASSERT_NE(nullptr, rain->getBoundingSphere());
    // The radius is sqrt(80 * 80 + 30 * 30) = sqrt(7300), about 85.44, so it is made from the full
    // width and height rather than from half of them.
    EXPECT_FLOAT_EQ(std::sqrt(80.0f * 80.0f + 30.0f * 30.0f), rain->getBoundingSphere()->getRadius())
        << "the width keeps its default of 80 beside the given height";

    EXPECT_TRUE(log.contains("Error: dropMinVelocity is bigger than dropMaxVelocity\n"));
    // No mass is given here, so the default masses must pass the bounds check by themselves.
    EXPECT_FALSE(log.contains("dropMinMass"));
    // Drop and splash material come from the definition; the node's own
    // material list is not read for precipitation.
    EXPECT_EQ(2u, weather->getNumOfMaterials());
    const std::vector<ActionListener*>& listeners = weather->getRenderListeners();
    // Counting to exactly 1 catches a listener that was never added as well as one added twice.
    EXPECT_EQ(1, std::count(listeners.begin(), listeners.end(), rain->getShapeRenderListener()))
        << "the shape drives the drops while it is drawn";
}

TEST_F(OxsLoaderPrecipitationTest, PrototypeMaterialsAndRegistration)
{
    struct Case {
        const char* attributes;
        const char* ref;
        bool built;
        unsigned materials;
    };
    // The material counts follow from what resolves. An unknown splash material is left out and
    // the drop material stays, giving 1. "yes" does not switch the splashes on, so the count is 1
    // there even though id 5 exists. An unknown drop material means no shape at all, and so does a
    // definition with neither a name nor a shapeId.
    const Case cases[] = {
        {"name=\"snow\" dropMaterial=\"drop\"", "ref=\"snow\"", true, 1},
        {"name=\"snow\" dropMaterial=\"drop\" splashMaterial=\"missing\" generateSplashes=\"true\"", "ref=\"snow\"",
         true, 1},
        {"name=\"snow\" dropMaterial=\"drop\" splashMaterialId=\"5\" generateSplashes=\"yes\"", "ref=\"snow\"", true,
         1},
        {"name=\"snow\" dropMaterialId=\"5\" shapeId=\"3\"", "shapeId=\"3\"", true, 1},
        {"name=\"snow\" dropMaterial=\"missing\"", "ref=\"snow\"", false, 0},
        {"dropMaterial=\"drop\"", "ref=\"\"", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        TransformGroup* root = loadText(doc(std::string(kMaterials) + "<Shapes><Precipitation " + c.attributes +
                                            "/></Shapes>" + scene(std::string("<Shape name=\"s\" ") + c.ref + "/>")));
        ASSERT_NE(nullptr, root);
        Shape* shape = find<Shape>(root, "s");
        // The typed lookup gives null for a transform group named "s", so null here means the
        // fallback node and not a failed load, which the check on root has already ruled out.
        EXPECT_EQ(c.built, shape != nullptr) << "without a definition the node is a transform group";
        if (!shape)
            continue;
        Precipitation* precipitation = geometryOf<Precipitation>(shape);
        ASSERT_NE(nullptr, precipitation);
        EXPECT_EQ(c.materials, shape->getNumOfMaterials());
        // No case sets maxNumDrops, so 100 is the default.
        EXPECT_EQ(100u, precipitation->getMaxDrops());
    }
}

// The override belongs to the definition and must reach the node made from it by ref. The reversed
// masses, 0.5 over 0.2, do not stop the shape from being built.
TEST_F(OxsLoaderPrecipitationTest, PrototypeShapeCarriesCullOverride)
{
    TransformGroup* root = loadText(doc(std::string(kMaterials) +
                                        "<Shapes><Precipitation name=\"rain\" dropMaterial=\"drop\" "
                                        "dropMinMass=\"0.5\" dropMaxMass=\"0.2\"/></Shapes>" +
                                        scene("<Shape name=\"weather\" ref=\"rain\"/>")));
    ASSERT_NE(nullptr, root);
    Shape* weather = find<Shape>(root, "weather");
    ASSERT_NE(nullptr, weather);
    EXPECT_TRUE(weather->getCullOverride()) << "the drops follow the camera, so the shape is never culled";
}

// The scene has no Shape node, so the message has to come from reading the definition itself and
// not from using it. The velocities keep their defaults, which must pass their own check.
TEST_F(OxsLoaderPrecipitationTest, MassBoundsReversedLogsOnce)
{
    RecordingLogSink log;
    loadText(doc(std::string(kMaterials) +
                 "<Shapes><Precipitation name=\"rain\" dropMaterial=\"drop\" dropMinMass=\"0.5\" "
                 "dropMaxMass=\"0.2\"/></Shapes>" +
                 scene("")));
    EXPECT_TRUE(log.contains("Error: dropMinMass is bigger than dropMaxMass\n"));
    EXPECT_FALSE(log.contains("dropMinVelocity"));
}

// A drop count from the file is read wide and limited before the drops and
// their vertices are allocated: no count ends the engine or wraps.
TEST_F(OxsLoaderPrecipitationTest, MaxNumDropsIsLimitedAndARefusedCountIsLogged)
{
    struct Case {
        // Kept as text because 4294967299 does not fit into 32 bits and must reach the loader as
        // written.
        const char* text;
        unsigned drops;
        const char* logged;  // null: nothing logged
    };
    // 250000 is the limit itself and is taken without a warning. 4294967299 is 2^32 + 3 and would
    // become 3 if cut to 32 bits; -1 would become 4294967295 as an unsigned value. Each is moved
    // to the nearer end of the range instead, to 250000 and to 0.
    const Case cases[] = {
        {"250000", 250000, nullptr},
        {"2147483647", 250000, "maxNumDrops 2147483647 is outside 0 to 250000; 250000 is used\n"},
        {"4294967299", 250000, "maxNumDrops 4294967299 is outside 0 to 250000; 250000 is used\n"},
        {"-1", 0, "maxNumDrops -1 is outside 0 to 250000; 0 is used\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A new sink for each case, so the check that nothing was logged cannot trip over the
        // warning of an earlier case.
        RecordingLogSink sink;
        TransformGroup* root = loadText(doc(std::string(kMaterials) +
                                            "<Shapes><Precipitation name=\"rain\" shapeId=\"7\" dropMaterial=\"drop\" "
                                            "maxNumDrops=\"" + c.text + "\"/></Shapes>" +
                                            scene("<Shape name=\"weather\" shapeId=\"7\"/>")));
        ASSERT_NE(nullptr, root);
        Precipitation* rain = geometryOf<Precipitation>(find<Shape>(root, "weather"));
        ASSERT_NE(nullptr, rain);
        EXPECT_EQ(c.drops, rain->getMaxDrops());
        EXPECT_EQ(c.drops, rain->getTargetDropCount());
        // Filled, the box holds that many drops and their quads, no more.
        SceneRendererSettings settings(nullptr, nullptr);
        PassCamera camera(&settings);
        // A time step of 0 already fills the box up to the target count, so one call is enough
        // before the counts are compared.
        rain->advance(0.0f, camera);
        EXPECT_EQ(c.drops, rain->getDropCount());
        EXPECT_EQ(c.drops, rain->getDrops().size());
        // Six vertices per drop make the two triangles of a quad, so 250000 drops need 1500000
        // vertices. The cast comes first so that the whole product is computed as size_t.
        EXPECT_EQ(static_cast<size_t>(c.drops) * 6 * Precipitation::VERTEX_STRIDE, rain->getVertexData().size());
        if (c.logged)
            EXPECT_TRUE(sink.contains(std::string("Warning: Precipitation 'rain': ") + c.logged)) << sink.text();
        else
            EXPECT_FALSE(sink.contains("maxNumDrops")) << sink.text();
    }
}

TEST_F(OxsLoaderPrecipitationTest, CurvesBuildASplineThroughTheirPoints)
{
    struct Case {
        const char* curve;
        const char* ref;
        bool built;
        bool closed;
        unsigned points;
    };
    // The form is compared exactly: "open" gives an open curve, while "OPEN" and a missing form
    // give a closed one. In the first case four cv elements, one of them without c, leave 3
    // points. A single point is too few, so the last node gets no spline and is no Shape.
    const Case cases[] = {
        {"<NurbsCurve name=\"path\" form=\"open\"><cv c=\"0 0 0\"/><cv/><cv c=\"1 0 0\"/><cv c=\"1 0 1\"/>"
         "</NurbsCurve>",
         "ref=\"path\"", true, false, 3},
        {"<NurbsCurve name=\"path\" form=\"OPEN\"><cv c=\"0 0 0\"/><cv c=\"1 0 0\"/></NurbsCurve>", "ref=\"path\"",
         true, true, 2},
        {"<NurbsCurve shapeId=\"4\"><cv c=\"0 0 0\"/><cv c=\"1 0 0\"/></NurbsCurve>", "shapeId=\"4\"", true, true, 2},
        {"<NurbsCurve name=\"path\"><cv c=\"0 0 0\"/></NurbsCurve>", "ref=\"path\"", false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.curve);
        TransformGroup* root = loadText(
            doc(std::string("<Shapes>") + c.curve + "</Shapes>" +
                scene(std::string("<Shape name=\"s\" ") + c.ref + " materials=\"none\"/>")));
        ASSERT_NE(nullptr, root);
        Shape* shape = find<Shape>(root, "s");
        EXPECT_EQ(c.built, shape != nullptr);
        // geometryOf accepts the null shape of the last case, so this can stand before the check
        // on built.
        SplineGeometry* geometry = geometryOf<SplineGeometry>(shape);
        if (!c.built)
            continue;
        ASSERT_NE(nullptr, geometry);
        ASSERT_NE(nullptr, geometry->getSpline());
        EXPECT_EQ(c.closed, geometry->getSpline()->isClosed());
        EXPECT_EQ(c.points, geometry->getSpline()->getCount());
        EXPECT_EQ(Vector3(1.0f, 0.0f, 0.0f), geometry->getSpline()->getPoint(1)) << "a cv without c adds nothing";
        // The recording device makes no buffers, so there are no
        // sub-geometries to give materials to.
        EXPECT_EQ(geometry->getNumOfSubGeometries(), shape->getNumOfMaterials());
    }
}
