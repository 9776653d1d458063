// Reflection and depth-blend map resolutions from a scene file reach the
// device only within its limits and the memory budget of a requested
// texture: 2^31 - 1 and 16384 are refused with a line naming the element
// and the value, and the map is made at the largest side allowed, on a
// device that takes 16384 (as Mesa's software driver does).
#include "OxsLoaderFixture.h"

#include "render/ITextureObject.h"
#include "render/Material.h"
#include "render/RenderMapBudget.h"
#include "render/RenderTypes.h"
#include "scenegraph/Shape.h"

#include <cmath>
#include <memory>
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
        int using_;   // the side the line gives (the device then makes at least its smallest)
    };
    const Case cases[] = {
        {"<Reflectionmap type=\"planar\" resolution=\"2147483647\"/>", false, 2147483647, planar, planar, planar},
        {"<Reflectionmap type=\"planar\" resolution=\"16384\"/>", false, 16384, planar, planar, planar},
        {"<Reflectionmap type=\"cube\" resolution=\"2147483647\"/>", false, 2147483647, cube, cube, cube},
        {"<Reflectionmap type=\"cube\" resolution=\"16384\"/>", false, 16384, cube, cube, cube},
        {"<DepthBlendmap resolution=\"2147483647\"/>", true, 2147483647, planar, planar, planar},
        {"<DepthBlendmap resolution=\"16384\"/>", true, 16384, planar, planar, planar},
        {"<Reflectionmap type=\"planar\" resolution=\"-5\"/>", false, -5, RenderMapBudget::SMALLEST_SIDE, planar, 1},
        {"<Reflectionmap type=\"planar\" resolution=\"512\"/>", false, 512, 512, 0, 0},
        {"<Reflectionmap type=\"cube\" resolution=\"2048\"/>", false, 2048, 2048, 0, 0},
        {"<DepthBlendmap resolution=\"4096\"/>", true, 4096, 4096, 0, 0},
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
                                     std::to_string(c.using_) + "\n"))
                << log.text();
    }
}

// Sixteen mirrors at 16384 each would take 16 x 256 MiB even at the largest
// side one map may have. All the maps of all loaded files share 512 MiB:
// later maps are made smaller, then not at all, with one line per material;
// the room comes back when the scene goes.
TEST_F(OxsLoaderMapSizeTest, TheMapsOfAllLoadedFilesShareOneBudget)
{
    device_.maxTextureSize = 16384;
    const uint64_t before = RenderMapBudget::used();
    struct Case {
        const char* name;
        int materials;  // the 16 mirrors share them in turn
        const char* element;
        bool depthBlend;
    };
    const Case cases[] = {
        {"a material each", 16, "<Reflectionmap type=\"planar\" resolution=\"16384\"/>", false},
        {"one material", 1, "<Reflectionmap type=\"planar\" resolution=\"16384\"/>", false},
        {"cube maps", 4, "<Reflectionmap type=\"cube\" resolution=\"16384\"/>", false},
        {"depth-blend maps", 16, "<DepthBlendmap resolution=\"8192\"/>", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string materials, shapes;
        for (int i = 0; i < c.materials; ++i)
            materials += "<Material name=\"mirror" + std::to_string(i) + "\">" + c.element + "</Material>";
        for (int i = 0; i < 16; ++i)
            shapes += "<Shape name=\"s" + std::to_string(i) + "\" shapeId=\"5\" materials=\"mirror" +
                      std::to_string(i % c.materials) + "\"/>";
        const std::string file = doc("<Materials>" + materials + "</Materials>" + kTriangle + scene(shapes));
        RecordingLogSink log;
        // Two files loaded at once: the first stays while the second loads.
        std::unique_ptr<TransformGroup> first(loadText(file, "first.oxs"));
        root_ = nullptr;
        ASSERT_NE(nullptr, first);
        TransformGroup* second = loadText(file, "second.oxs");
        ASSERT_NE(nullptr, second);
        uint64_t made = 0;
        int maps = 0;
        for (TransformGroup* root : {first.get(), second}) {
            for (int i = 0; i < 16; ++i) {
                Shape* shape = find<Shape>(root, "s" + std::to_string(i));
                ASSERT_NE(nullptr, shape);
                bool existed = false;
                ITextureObject* texture = c.depthBlend ? shape->getMaterial(0)->getDepthBlendTexture(shape, existed)
                                                       : shape->getMaterial(0)->getReflectionTexture(shape);
                if (!texture)
                    continue;
                ++maps;
                EXPECT_EQ(texture->getWidth(), texture->getHeight());
                made += RenderMapBudget::bytesOf(texture->getWidth(), texture->getType() == TEX_CUBE);
            }
        }
        EXPECT_GT(maps, 0);
        EXPECT_LE(made, RenderMapBudget::SCENE_BYTES);
        EXPECT_EQ(before + made, RenderMapBudget::used());
        // One line for each material whose map was cut (each file has its
        // own materials), and only those.
        const std::string line = "MiB, ";
        int lines = 0;
        for (size_t at = log.text().find(line); at != std::string::npos; at = log.text().find(line, at + 1))
            ++lines;
        EXPECT_GE(lines, 1);
        EXPECT_LE(lines, 2 * c.materials);
        EXPECT_TRUE(log.contains("the render maps of the scene may take 512 MiB, ")) << log.text();
        first.reset();
        delete root_;
        root_ = nullptr;
        EXPECT_EQ(before, RenderMapBudget::used());
    }
}
