// The Shape script methods from Lua: the geometry's id and shader
// parameters on the shape alone or on its shared materials.
#include "BindingTestFixture.h"

#include "base/io/FileSystem.h"
#include "base/io/NativeFileLoader.h"
#include "render/CustomShader.h"
#include "render/Material.h"
#include "render/MaterialDesc.h"
#include "render/MaterialManager.h"
#include "scenegraph/Shape.h"
#include "scenegraph/geometry/Geometry.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Drives getGeometry and setShaderParameter from Lua and compares the result with the C++ objects.
// The geometry here draws nothing and serves only to be registered as an entity or not. For the
// parameters, each material gets a custom shader from a small XML file, which the fixture writes
// to a temporary directory and reads back through the FileSystem. Tests then look at the value in
// two places, the material and the shape's own override.
class PlainGeometry : public Geometry {
public:
    explicit PlainGeometry(bool registerEntity) : Geometry("plain", registerEntity) {}
    void draw(RenderContext&) override {}
};

class ShapeScriptFunctionsTest : public BindingTestFixture {
protected:
    void SetUp() override
    {
        BindingTestFixture::SetUp();
        FileSystem::getInstance().removeAllLoaders();
        FileSystem::getInstance().addLoader(new NativeFileLoader(data_.path(), 10));
    }
    void TearDown() override
    {
        FileSystem::getInstance().removeAllLoaders();
        BindingTestFixture::TearDown();
    }

    // A material whose custom shader names the parameter "tint"; cosPower
    // keeps two materials apart in the cache.
    Material* tintMaterial(float cosPower)
    {
        // Each cosPower gets its own file, so 31 gives "tint31.xml" and the two materials do not
        // share a shader.
        const std::string file = "tint" + std::to_string(int(cosPower)) + ".xml";
        data_.writeFile(file, "<CustomShader>\n<LodLevel startDistance=\"0\"><Parameters>"
                              "<Parameter name=\"tint\" target=\"In.tint\"/></Parameters></LodLevel>\n"
                              "</CustomShader>\n");
        MaterialDesc desc;
        desc.cosPower = cosPower;
        // The shader is looked up by file name, so the file has to be written, and the loader of
        // SetUp in place, before this call.
        desc.customShader = MaterialManager::getInstance().getCustomShader(file);
        return MaterialManager::getInstance().getMaterial(desc);
    }

    // Copies the four floats of the first parameter in the first LOD level, which is "tint" here.
    // Because of at(), a shader without a level or parameter throws instead of reading out of
    // bounds.
    static std::vector<float> tintOf(const Material& material)
    {
        const float* v = material.getLevelParameters().at(0).at(0).value;
        return std::vector<float>(v, v + 4);
    }

    std::string id(const Entity& entity) { return std::to_string(entity.getId()); }

    TempDir data_;
};

}  // namespace

TEST_F(ShapeScriptFunctionsTest, GetGeometryNamesOnlyRegisteredGeometry)
{
    Shape registered("registered", new PlainGeometry(true));
    Shape hidden("hidden", new PlainGeometry(false));
    Shape empty("empty", nullptr);
    runOk("a = getGeometry(" + id(registered) + ") b = getGeometry(" + id(hidden) + ") c = getGeometry(" +
          id(empty) + ") kind = getClassName(getGeometry(" + id(registered) + "))");
    // Geometry that is not registered gives 0, just like a shape without geometry, so a script
    // cannot tell the two apart.
    EXPECT_EQ(number("a"), registered.getGeometry()->getId());
    EXPECT_EQ(number("b"), 0);
    EXPECT_EQ(number("c"), 0);
    EXPECT_EQ(text("kind"), "Entity");
}

TEST_F(ShapeScriptFunctionsTest, ShaderParametersGoToTheMaterialsUnlessSharedIsFalse)
{
    Material* first = tintMaterial(31.0f);
    Material* second = tintMaterial(32.0f);
    ASSERT_EQ(first->getLevelParameters().at(0).size(), 1u);
    Shape shape("shape", nullptr);
    shape.addMaterial(first);
    shape.addMaterial(second);
    Shape other("other", nullptr);
    // The reference from getMaterial went to the first shape, so the second holder needs one of
    // its own.
    first->addRef();
    other.addMaterial(first);

    runOk("setShaderParameter(" + id(shape) + ", 'tint', 1, 2, 3, 4)");
    EXPECT_EQ(tintOf(*first), std::vector<float>({1, 2, 3, 4}));
    EXPECT_EQ(tintOf(*second), std::vector<float>({1, 2, 3, 4}));
    // A shared call writes to the materials only and leaves no override on the shape.
    EXPECT_EQ(shape.getShaderParameter("tint"), nullptr);

    runOk("setShaderParameter(" + id(shape) + ", 'tint', 5, 6, 7, 8, true)");
    EXPECT_EQ(tintOf(*second), std::vector<float>({5, 6, 7, 8}));

    // With false the value stays on this shape: the materials keep 5, 6, 7, 8, and the other
    // shape, which holds the same first material, sees nothing of it.
    runOk("setShaderParameter(" + id(shape) + ", 'tint', 9, 9, 9, 9, false)");
    EXPECT_EQ(tintOf(*first), std::vector<float>({5, 6, 7, 8}));
    const float* own = shape.getShaderParameter("tint");
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(std::vector<float>(own, own + 4), std::vector<float>({9, 9, 9, 9}));
    EXPECT_EQ(other.getShaderParameter("tint"), nullptr);

    // Any other sixth value counts as shared.
    runOk("setShaderParameter(" + id(shape) + ", 'tint', 0, 0, 0, 1, 0)");
    EXPECT_EQ(tintOf(*first), std::vector<float>({0, 0, 0, 1}));
}
