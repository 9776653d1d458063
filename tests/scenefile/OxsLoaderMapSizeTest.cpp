// Reflection and depth-blend map resolutions from a scene file reach the
// device only within its limits and the memory budget of a requested
// texture: 2^31 - 1 and 16384 are refused with a line naming the element
// and the value, and the map is made at the largest side allowed, on a
// device that takes 16384 (as Mesa's software driver does).
#include "OxsLoaderFixture.h"

#include "render/ITextureObject.h"
#include "render/Material.h"
#include "scenegraph/Shape.h"

#include <cmath>
#include <string>

namespace {

const char* const kTriangle =
    "<Shapes><IndexedTriangleSet name=\"tri\" shapeId=\"5\">"
    "<Vertices count=\"3\"><v p=\"0 0 0\"/><v p=\"1 0 0\"/><v p=\"0 1 0\"/></Vertices>"
    "<Triangles count=\"1\"><t vi=\"0 1 2\"/></Triangles></IndexedTriangleSet></Shapes>\n";

// The largest side s of a square map with s x s x bytesPerTexel within
// 256 MiB.
int budgetSide(double bytesPerTexel)
{
    return int(std::floor(std::sqrt(256.0 * 1024 * 1024 / bytesPerTexel)));
}

} // namespace

class OxsLoaderMapSizeTest : public OxsLoaderFixture {};

TEST_F(OxsLoaderMapSizeTest, MapResolutionsBeyondTheDeviceOrTheBudgetAreRefused)
{
    device_.maxTextureSize = 16384;
    // A 2D map is a render target with a depth buffer (4 + 4 bytes a
    // texel); a cube map has six faces of 4 bytes.
    const int planar = budgetSide(8);
    const int cube = budgetSide(24);
    struct Case {
        const char* element;
        bool depthBlend;
        long long requested;
        int made;
        int largest;  // what the line gives as the bound; 0: no line
    };
    const Case cases[] = {
        {"<Reflectionmap type=\"planar\" resolution=\"2147483647\"/>", false, 2147483647, planar, planar},
        {"<Reflectionmap type=\"planar\" resolution=\"16384\"/>", false, 16384, planar, planar},
        {"<Reflectionmap type=\"cube\" resolution=\"2147483647\"/>", false, 2147483647, cube, cube},
        {"<Reflectionmap type=\"cube\" resolution=\"16384\"/>", false, 16384, cube, cube},
        {"<DepthBlendmap resolution=\"2147483647\"/>", true, 2147483647, planar, planar},
        {"<DepthBlendmap resolution=\"16384\"/>", true, 16384, planar, planar},
        {"<Reflectionmap type=\"planar\" resolution=\"-5\"/>", false, -5, 1, planar},
        {"<Reflectionmap type=\"planar\" resolution=\"512\"/>", false, 512, 512, 0},
        {"<Reflectionmap type=\"cube\" resolution=\"2048\"/>", false, 2048, 2048, 0},
        {"<DepthBlendmap resolution=\"4096\"/>", true, 4096, 4096, 0},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        // A name of its own, so that no case takes another's material.
        const std::string name = "m" + std::to_string(index++);
        RecordingLogSink log;
        TransformGroup* root = loadText(doc("<Materials><Material name=\"" + name + "\">" + c.element +
                                            "</Material></Materials>" + kTriangle +
                                            scene("<Shape name=\"s\" shapeId=\"5\" materials=\"" + name + "\"/>")));
        ASSERT_NE(nullptr, root);
        Shape* shape = find<Shape>(root, "s");
        ASSERT_NE(nullptr, shape);
        ASSERT_EQ(1u, shape->getNumOfMaterials());
        Material* material = shape->getMaterial(0);
        bool existedBefore = true;
        ITextureObject* texture = c.depthBlend ? material->getDepthBlendTexture(shape, existedBefore)
                                               : material->getReflectionTexture(shape);
        ASSERT_NE(nullptr, texture);
        EXPECT_EQ(c.made, texture->getWidth());
        EXPECT_EQ(c.made, texture->getHeight());
        const std::string what = c.depthBlend ? "DepthBlendmap resolution " : "Reflectionmap resolution ";
        if (c.largest == 0)
            EXPECT_EQ(std::string::npos, log.text().find("Error: material")) << log.text();
        else
            EXPECT_TRUE(log.contains("Error: material '" + name + "': " + what + std::to_string(c.requested) +
                                     " must be 1 to " + std::to_string(c.largest) + ", using " +
                                     std::to_string(c.made) + "\n"))
                << log.text();
    }
}
