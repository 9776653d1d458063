// The Node, ScenegraphNode and TransformGroup script methods from Lua.
#include "BindingTestFixture.h"

#include "base/util/EntityRegistry.h"
#include "physics/PhysicsNodeHooks.h"
#include "physics/PhysicsObject.h"
#include "scenegraph/TransformGroup.h"
#include "support/RecordingLogSink.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Scripts hold nodes as numeric ids, so the tests check results in two ways: through Lua globals
// the script leaves behind, and through the C++ object looked up from such a global.
class NodeScriptFunctionsTest : public BindingTestFixture {
protected:
    // Turns a Lua global holding an entity id into the node itself. An id with no registered
    // entity, or one of another kind, gives null, and most callers dereference the result at once,
    // so the script must have created the node first.
    TransformGroup* group(const char* global)
    {
        Entity* entity = EntityRegistry::getInstance().findEntity(int(number(global)));
        // The kind bits are tested before the cast because static_cast does no check at run time.
        return entity != nullptr && (entity->getKindBits() & EntityKind::TRANSFORM_GROUP)
                   ? static_cast<TransformGroup*>(entity)
                   : nullptr;
    }
    // Separates nil from the number 0, which matters because failed lookups differ: getChildAt
    // outside the range yields nil, while getChild without a match yields 0.
    bool isNil(const char* global) { return typeOf(global) == "nil"; }
};

}  // namespace

TEST_F(NodeScriptFunctionsTest, LinkUnlinkAndChildLookups)
{
    // Child indices start at 0, so b sits at 1 and index 2 is outside. Once a is unlinked, b moves
    // down to index 0, which is why removeChildAt(root, 0) detaches b.
    runOk("root = createTransformGroup('root')\n"
          "a = createTransformGroup('A')\n"
          "b = createTransformGroup('b')\n"
          "parentBefore = getParent(a)\n"
          "link(root, a) link(root, b)\n"
          "parentAfter = getParent(a)\n"
          "count = getNumOfChildren(root)\n"
          "second = getChildAt(root, 1)\n"
          "outside = getChildAt(root, 2)\n"
          "found = getChild(root, 'A')\n"
          "wrongCase = getChild(root, 'a')\n"
          "unlink(a)\n"
          "afterUnlink = getNumOfChildren(root)\n"
          "unlinkedParent = getParent(a)\n"
          "removeChildAt(root, 5)\n"
          "removeChildAt(root, 0)\n"
          "afterRemove = getNumOfChildren(root)\n"
          "bParent = getParent(b)");
    EXPECT_TRUE(isNil("parentBefore"));
    EXPECT_EQ(number("root"), number("parentAfter"));
    EXPECT_EQ(2, number("count"));
    EXPECT_EQ(number("b"), number("second"));
    EXPECT_TRUE(isNil("outside"));
    EXPECT_EQ(number("a"), number("found"));
    // Names are matched with their case, so 'a' does not find 'A', and the miss is reported as 0
    // rather than nil.
    EXPECT_EQ(0, number("wrongCase"));
    EXPECT_EQ(1, number("afterUnlink"));
    EXPECT_TRUE(isNil("unlinkedParent"));
    EXPECT_EQ(0, number("afterRemove"));
    EXPECT_TRUE(isNil("bParent"));
    // Detached but not deleted.
    EXPECT_NE(nullptr, group("b"));
    // Neither a nor b hangs below root any more, so deleting root would not take them along; each
    // needs its own delete.
    runOk("delete(root) delete(a) delete(b)");
}

TEST_F(NodeScriptFunctionsTest, LinkRefusesAncestorsAndNonNodes)
{
    RecordingLogSink sink;
    // The first link is valid. The next three would make a cycle, make a node its own parent, and
    // attach an id that belongs to no entity.
    runOk("root = createTransformGroup('root')\n"
          "child = createTransformGroup('child')\n"
          "link(root, child)\n"
          "link(child, root)\n"
          "link(child, child)\n"
          "link(child, 999999)\n"
          "rootParent = getParent(root)\n"
          "childParent = getParent(child)\n"
          "childCount = getNumOfChildren(child)");
    EXPECT_TRUE(isNil("rootParent"));
    EXPECT_EQ(number("root"), number("childParent"));
    // All three refused links aimed at child as the new parent, so a count of 0 covers them
    // together.
    EXPECT_EQ(0, number("childCount"));
    // child is still linked below root and goes with it.
    runOk("delete(root)");
}

TEST_F(NodeScriptFunctionsTest, NamesAndFlags)
{
    runOk("n = createTransformGroup('first')\n"
          "setName(n, 'second') name = getName(n)\n"
          "visibleBefore = getVisibility(n)\n"
          "setVisibility(n, false) visibleAfter = getVisibility(n)\n"
          "cullBefore = getCullOverride(n)\n"
          "setCullOverride(n, true) cullAfter = getCullOverride(n)\n"
          "setInheritTransform(n, false)");
    EXPECT_EQ("second", text("name"));
    EXPECT_TRUE(boolean("visibleBefore"));
    EXPECT_FALSE(boolean("visibleAfter"));
    EXPECT_FALSE(boolean("cullBefore"));
    EXPECT_TRUE(boolean("cullAfter"));
    // The flag is read from the C++ node. Setting it back to true afterwards shows that the script
    // call writes both values.
    EXPECT_FALSE(group("n")->getInheritTransform());
    runOk("setInheritTransform(n, true)");
    EXPECT_TRUE(group("n")->getInheritTransform());
    runOk("delete(n)");
}

TEST_F(NodeScriptFunctionsTest, TransformsAndSpaceConversions)
{
    // The parent scales by 2, turns 90 degrees about z, then moves by 10 along x. The child's
    // origin (1, 0, 0) becomes (2, 0, 0), then (0, 2, 0), then (10, 2, 0) in world space.
    runOk("p = createTransformGroup('p')\n"
          "c = createTransformGroup('c')\n"
          "link(p, c)\n"
          "setTranslation(p, 10, 0, 0)\n"
          "setRotation(p, 0, 0, math.pi / 2)\n"
          "setScale(p, 2, 2, 2)\n"
          "setTranslation(c, 1, 0, 0)\n"
          "tx, ty, tz = getTranslation(c)\n"
          "sx, sy, sz = getScale(p)\n"
          "rx, ry, rz = getRotation(p)\n"
          "wx, wy, wz = getWorldTranslation(c)\n"
          "lx, ly, lz = localToWorld(c, 0, 1, 0)\n"
          "dx, dy, dz = localDirectionToWorld(c, 1, 0, 0)\n"
          "bx, by, bz = worldToLocal(c, lx, ly, lz)\n"
          "ex, ey, ez = worldDirectionToLocal(c, dx, dy, dz)\n"
          "gx, gy, gz = getWorldRotation(c)");
    EXPECT_EQ(1, number("tx"));
    EXPECT_EQ(2, number("sy"));
    EXPECT_NEAR(1.5707963, number("rz"), 1e-5);
    EXPECT_NEAR(10, number("wx"), 1e-4);
    EXPECT_NEAR(2, number("wy"), 1e-4);
    // The point (0, 1, 0) in the child is (1, 1, 0) in the parent; scaled to (2, 2, 0), turned to
    // (-2, 2, 0) and moved, it lands on (8, 2, 0).
    EXPECT_NEAR(8, number("lx"), 1e-4);
    EXPECT_NEAR(2, number("ly"), 1e-4);
    // A direction ignores translation but keeps the scale: (1, 0, 0) becomes (0, 2, 0), not a unit
    // vector. The inverse call divides the 2 out again, giving (1, 0, 0).
    EXPECT_NEAR(0, number("dx"), 1e-4);
    EXPECT_NEAR(2, number("dy"), 1e-4);
    EXPECT_NEAR(0, number("bx"), 1e-4);
    EXPECT_NEAR(1, number("by"), 1e-4);
    EXPECT_NEAR(1, number("ex"), 1e-4);
    EXPECT_NEAR(0, number("ey"), 1e-4);
    // The child has no rotation of its own, so its world rotation is the parent's quarter turn.
    EXPECT_NEAR(1.5707963, number("gz"), 1e-4);
    runOk("delete(p)");
}

TEST_F(NodeScriptFunctionsTest, SetDirectionKeepsTranslationAndReDerivesRotation)
{
    // Pointing along +x with y up comes out as a quarter turn about y, the rotation that carries
    // the z axis onto x.
    runOk("n = createTransformGroup('n')\n"
          "setTranslation(n, 1, 2, 3)\n"
          "setScale(n, 3, 3, 3)\n"
          "setDirection(n, 1, 0, 0, 0, 1, 0)\n"
          "rx, ry, rz = getRotation(n)\n"
          "tx, ty, tz = getTranslation(n)\n"
          "sx, sy, sz = getScale(n)");
    EXPECT_NEAR(0, number("rx"), 1e-5);
    EXPECT_NEAR(1.5707963, number("ry"), 1e-5);
    EXPECT_NEAR(0, number("rz"), 1e-5);
    EXPECT_EQ(1, number("tx"));
    EXPECT_EQ(3, number("tz"));
    // The scale of 3 does not survive: setDirection replaces the rotation and scale together and
    // leaves only the translation.
    EXPECT_EQ(1, number("sx"));
    runOk("delete(n)");
}

TEST_F(NodeScriptFunctionsTest, SetScaleOnADynamicBodyLogsAndScalesAnyway)
{
    PhysicsNodeHooks::install();
    runOk("n = createTransformGroup('n')");
    group("n")->setPhysicsObject(
        new PhysicsObject(PhysicsObject::FLAG_RIGID_BODY | PhysicsObject::FLAG_DYNAMIC, 0));
    const char* message = "Error: setScale, scale is not allowed for dynamic objects";
    {
        // Each block has its own sink, so the message from one setScale call cannot be mistaken
        // for the other's. A scale of 1 on the dynamic body is accepted silently.
        RecordingLogSink sink;
        runOk("setScale(n, 1, 1, 1)");
        EXPECT_FALSE(sink.contains(message));
    }
    {
        RecordingLogSink sink;
        // getScale returns three values and sx takes the first. It reads 2, so the message is a
        // complaint and does not stop the change.
        runOk("setScale(n, 2, 2, 2) sx = getScale(n)");
        EXPECT_TRUE(sink.contains(message));
        EXPECT_EQ(2, number("sx"));
    }
    runOk("delete(n)");
}

TEST_F(NodeScriptFunctionsTest, UserAttributesByType)
{
    struct Case {
        // A Lua statement run on a fresh node n; empty means the attribute is never set.
        const char* set;
        const char* expectedType;
        const char* expectedValue;
    };
    // Integer drops the fraction towards zero, so -2.9 gives -2 where rounding down would give -3.
    // Type names are case-sensitive, and 'integer' creates nothing. Boolean accepts only a real
    // boolean as true, so the number 1 is stored as false.
    const Case cases[] = {
        {"setUserAttribute(n, 'k', 'Integer', 2.9)", "number", "2"},
        {"setUserAttribute(n, 'k', 'Integer', -2.9)", "number", "-2"},
        {"setUserAttribute(n, 'k', 'integer', 2)", "nil", "nil"},
        {"setUserAttribute(n, 'k', 'Float', 0.5)", "number", "0.5"},
        {"setUserAttribute(n, 'k', 'String', 'hello')", "string", "hello"},
        {"setUserAttribute(n, 'k', 'Boolean', true)", "boolean", "true"},
        {"setUserAttribute(n, 'k', 'Boolean', 1)", "boolean", "false"},
        {"", "nil", "nil"},
    };
    for (const Case& c : cases) {
        // A new node for each case is needed because an attribute keeps the type it was first
        // created with. The script converts type and value to text, so nil results can be compared
        // like the others.
        runOk(std::string("n = createTransformGroup('n')\n") + c.set +
              "\nv = getUserAttribute(n, 'k')\nvalueType = type(v)\nvalueText = tostring(v)\n"
              "delete(n)");
        EXPECT_EQ(c.expectedType, text("valueType")) << c.set;
        EXPECT_EQ(c.expectedValue, text("valueText")) << c.set;
    }
}

TEST_F(NodeScriptFunctionsTest, UserAttributeTypeStaysAsFirstCreated)
{
    // The String write must neither retype 'k' nor add a second attribute. Had it turned 'k' into
    // a string, the later Integer write would no longer match the type.
    runOk("n = createTransformGroup('n')\n"
          "setUserAttribute(n, 'k', 'Integer', 4)\n"
          "setUserAttribute(n, 'k', 'String', 'text')\n"
          "setUserAttribute(n, 'k', 'Integer', 5)\n"
          "v = getUserAttribute(n, 'k')");
    EXPECT_EQ(5, number("v"));
    EXPECT_EQ(1u, group("n")->getUserAttributes().size());
    runOk("delete(n)");
}

TEST_F(NodeScriptFunctionsTest, CloneCallsOnCreateOnlyForBooleanTrue)
{
    runOk("created = {}\n"
          "function made(id) created[#created + 1] = id end\n"
          "root = createTransformGroup('root')\n"
          "src = createTransformGroup('src')\n"
          "kid = createTransformGroup('kid')\n"
          "link(root, src) link(src, kid)\n"
          "setTranslation(kid, 0, 4, 0)");
    // The callbacks are attached from C++ with the script-callback type, and the clones carry them
    // over along with the other attributes.
    group("src")->getUserAttributes().findOrCreate("onCreate", UserAttribute::TYPE_SCRIPT_CALLBACK)
        ->setScriptCallback("made");
    group("kid")->getUserAttributes().findOrCreate("onCreate", UserAttribute::TYPE_SCRIPT_CALLBACK)
        ->setScriptCallback("made");

    // The second argument false leaves the copy without a parent; the third asks for the onCreate
    // calls. Collecting the ids in a set keeps the check independent of which copy is told first.
    runOk("copy = clone(src, false, true)\n"
          "copyParent = getParent(copy)\n"
          "calls = #created\n"
          "copyKid = getChildAt(copy, 0)\n"
          "kx, ky, kz = getTranslation(copyKid)\n"
          "madeFor = {} for _, id in ipairs(created) do madeFor[id] = true end\n"
          "sawCopy = madeFor[copy] == true and madeFor[copyKid] == true");
    EXPECT_NE(number("src"), number("copy"));
    EXPECT_TRUE(isNil("copyParent"));
    EXPECT_EQ(2, number("calls"));
    EXPECT_TRUE(boolean("sawCopy"));
    EXPECT_EQ(4, number("ky"));

    // The list is emptied so that only this clone is counted. The third argument is the number 1,
    // not boolean true, so no callback runs, while the second places the copy beside src under
    // root.
    runOk("created = {}\n"
          "linked = clone(src, true, 1)\n"
          "linkedParent = getParent(linked)\n"
          "quietCalls = #created\n"
          "rootChildren = getNumOfChildren(root)");
    EXPECT_EQ(number("root"), number("linkedParent"));
    EXPECT_EQ(0, number("quietCalls"));
    EXPECT_EQ(2, number("rootChildren"));
    // The linked copy goes with root, but the first copy has no parent and must be deleted
    // separately.
    runOk("delete(root) delete(copy)");
}

TEST_F(NodeScriptFunctionsTest, OnCreateFunctionsMayDeleteCopies)
{
    runOk("function dropKids(id) while getNumOfChildren(id) > 0 do delete(getChildAt(id, 0)) end end\n"
          "function dropSelf(id) delete(id) end\n"
          "src = createTransformGroup('src')\n"
          "kid = createTransformGroup('kid')\n"
          "link(src, kid)");
    // Creates the attribute on first use and overwrites its function name later, which lets src
    // switch from dropKids to dropSelf below.
    auto setCallback = [this](const char* global, const char* function) {
        group(global)
            ->getUserAttributes()
            .findOrCreate("onCreate", UserAttribute::TYPE_SCRIPT_CALLBACK)
            ->setScriptCallback(function);
    };
    setCallback("src", "dropKids");
    setCallback("kid", "dropSelf");
    // Counted after src and kid exist, so any difference later comes from the clones alone.
    const size_t entities = EntityRegistry::getInstance().getSize();

    // Whichever runs first, the kid's copy goes once and is not called after.
    runOk("copy = clone(src, false, true)\n"
          "copyKids = getNumOfChildren(copy)");
    EXPECT_EQ(0, number("copyKids"));
    // Only the copy's root remains. If the root's callback runs first, it deletes the kid's copy,
    // whose own call must then be skipped; if the kid's runs first, dropKids finds nothing left.
    EXPECT_EQ(entities + 1, EntityRegistry::getInstance().getSize());

    // A copy root deleted by its own onCreate gives no id.
    setCallback("src", "dropSelf");
    runOk("gone = clone(src, false, true)");
    EXPECT_TRUE(isNil("gone"));
    // Still one more than at the start: that is the earlier copy, and the second clone left
    // nothing behind, its kid included.
    EXPECT_EQ(entities + 1, EntityRegistry::getInstance().getSize());
    runOk("delete(src) delete(copy)");
}

TEST_F(NodeScriptFunctionsTest, ObjectMaskSetAndRead)
{
    // Masks are 32-bit words that scripts may write signed or unsigned but read back signed. For
    // example 0x80000001 is 2147483649, which returns as 2147483649 - 4294967296 = -2147483647.
    runOk("node = createTransformGroup('n')\n"
          "fresh = getObjectMask(node)\n"
          "setObjectMask(node, 5)\n"
          "five = getObjectMask(node)\n"
          "setObjectMask(node, 'x')\n"
          "afterText = getObjectMask(node)\n"
          "setObjectMask(node, -1)\n"
          "all = getObjectMask(node)\n"
          "setObjectMask(node, 0x80000001)\n"
          "highBit = getObjectMask(node)\n"
          "setObjectMask(node, 0xFFFFFFFF)\n"
          "allUnsigned = getObjectMask(node)\n"
          "cam = createCamera('c')\n"
          "setObjectMask(cam, 2)\n"
          "camMask = getObjectMask(cam)");
    // A new node starts with the low 16 bits set, not the whole word.
    EXPECT_EQ(0xFFFF, number("fresh"));
    EXPECT_EQ(5, number("five"));
    EXPECT_EQ(5, number("afterText")) << "a mask that is not a number is ignored";
    EXPECT_EQ(0xFFFFFFFFu, group("node")->getObjectMask());
    EXPECT_EQ(-1, number("all")) << "the whole word comes back as a 32-bit int";
    EXPECT_EQ(-2147483647, number("highBit")) << "a mask written unsigned keeps its bits";
    EXPECT_EQ(-1, number("allUnsigned")) << "0xFFFFFFFF is every bit";
    EXPECT_EQ(2u, group("cam")->getObjectMask()) << "inherited by every transform-group kind";
    EXPECT_EQ(2, number("camMask"));
}
