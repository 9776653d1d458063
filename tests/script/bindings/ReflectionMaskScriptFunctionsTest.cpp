// setReflectionMapObjectMask from Lua: the mask reaches every material of
// the shape; the per-shape form is refused with a warning.
#include "BindingTestFixture.h"

#include "render/Material.h"
#include "render/MaterialDesc.h"
#include "render/MaterialManager.h"
#include "scenegraph/Shape.h"
#include "support/RecordingLogSink.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Puts two cached materials on one Shape, changes the mask through a Lua call that names the shape
// by its entity id, and reads the result back from the material objects themselves. The calls
// build on one another: the refused one is judged by the mask that the call before it left behind.
class ReflectionMaskScriptFunctionsTest : public BindingTestFixture {
protected:
    // cosPower keeps the materials apart in the cache.
    static Material* material(float cosPower)
    {
        MaterialDesc desc;
        desc.cosPower = cosPower;
        return MaterialManager::getInstance().getMaterial(desc);
    }
    static std::string id(const Entity& entity) { return std::to_string(entity.getId()); }
};

}  // namespace

TEST_F(ReflectionMaskScriptFunctionsTest, SetsTheMaskOfEveryMaterialUnlessSharedIsFalse)
{
    Material* first = material(41.0f);
    Material* second = material(42.0f);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    Shape shape("mirror", nullptr);
    shape.addMaterial(first);
    shape.addMaterial(second);
    // Pins the starting value, so that the 6 read below can only come from the script call.
    ASSERT_EQ(first->getReflectionObjectMask(), -1);

    runOk("setReflectionMapObjectMask(" + id(shape) + ", 6)");
    EXPECT_EQ(first->getReflectionObjectMask(), 6);
    EXPECT_EQ(second->getReflectionObjectMask(), 6);

    runOk("setReflectionMapObjectMask(" + id(shape) + ", 12, true)");
    EXPECT_EQ(second->getReflectionObjectMask(), 12);

    RecordingLogSink log;
    // A refusal is no script error: runOk still passes, and the outcome shows only in the log and
    // in both masks staying at 12 instead of becoming 3.
    runOk("setReflectionMapObjectMask(" + id(shape) + ", 3, false)");
    EXPECT_TRUE(log.contains("Warning: setReflectionMapObjectMask non-shared is not supported yet\n")) << log.text();
    EXPECT_EQ(first->getReflectionObjectMask(), 12);
    EXPECT_EQ(second->getReflectionObjectMask(), 12);
}
