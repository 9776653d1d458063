// Delete listeners that reach back into a subtree while it is being
// destroyed: the dying nodes are refused with a log line, never cast, deleted
// twice or attached anywhere, and a listener cannot grow the dying subtree.
#include "SceneBindingFixture.h"

#include "support/RecordingLogSink.h"

#include "base/util/EntityRegistry.h"
#include "scenegraph/Shape.h"
#include "scenegraph/geometry/Geometry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class NodeDestructionScriptTest : public SceneBindingFixture {};

// A geometry scripts can address (and so listen to); never drawn.
class ListenedGeometry : public Geometry {
public:
    ListenedGeometry() : Geometry("listened", true) {}
    void draw(RenderContext&) override {}
};

struct DyingCase {
    const char* name;
    const char* listenerOf;  // "P", the deleted camera, or "c", its child
    const char* body;        // the delete listener's body
    const char* refusal;     // a log text the refusal must write
};

}  // namespace

TEST_F(NodeDestructionScriptTest, ListenersCannotReachADyingSubtree)
{
    const DyingCase cases[] = {
        {"delete the dying parent", "c", "delete(P)", "delete refused for"},
        {"link the dying parent", "c", "link(getRootNode(), P)", "link refused for entity"},
        {"link the dying node itself", "P", "link(getRootNode(), P)", "link refused for entity"},
        {"make the dying camera current", "c", "setCamera(P)", "setCamera refused for entity"},
        {"make itself current while dying", "P", "setCamera(P)", "setCamera refused for entity"},
        {"read the dying parent", "c", "seen = getNumOfChildren(P)", "getNumOfChildren refused for entity"},
        {"take the sibling that is still to go out", "c", "unlink(d)", "unlink refused for entity"},
        {"link the sibling that is still to go", "c", "link(getRootNode(), d)", "link refused for entity"},
        {"respawn below the dying parent", "c",
         "spawned = spawned + 1\n"
         "if spawned < 50 then\n"
         "  local n = createTransformGroup('respawned')\n"
         "  respawns[#respawns + 1] = n\n"
         "  addDeleteListener(n, 'onGone')\n"
         "  link(P, n)\n"
         "end",
         "link refused for entity"},
    };
    for (const DyingCase& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingLogSink sink;
        const size_t entitiesBefore = EntityRegistry::getInstance().getSize();
        runOk("P = createCamera('P', 60, 0.5, 500)\n"
              "link(getRootNode(), P)\n"
              "c = createTransformGroup('c') link(P, c)\n"
              "d = createTransformGroup('d') link(P, d)\n"
              "rootChildren = getNumOfChildren(getRootNode())\n"
              "spawned, respawns, seen = 0, {}, nil\n"
              "function onGone()\n" + std::string(c.body) + "\nend\n"
              "addDeleteListener(" + c.listenerOf + ", 'onGone')\n"
              "delete(P)\n"
              "rootChildrenAfter = getNumOfChildren(getRootNode())\n"
              "function onGone() end\n"
              "for _, n in ipairs(respawns) do delete(n) end");
        const int id = int(number("P"));
        EXPECT_EQ(nullptr, EntityRegistry::getInstance().findEntity(id));
        EXPECT_EQ(number("rootChildren") - 1, number("rootChildrenAfter"));
        EXPECT_EQ(camera_, renderer_->getCamera());
        EXPECT_EQ(camera_->getParent(), root_);
        EXPECT_LE(number("spawned"), 1);
        EXPECT_EQ("nil", typeOf("seen"));
        EXPECT_TRUE(sink.contains(c.refusal)) << sink.text();
        EXPECT_EQ(entitiesBefore, EntityRegistry::getInstance().getSize());
    }
}

TEST_F(NodeDestructionScriptTest, TheEntityMethodsStillWorkOnADyingNode)
{
    // A listener may still read the dying object's class and drop another
    // listener of it; delete and addDeleteListener are refused by their own
    // rules.
    RecordingLogSink sink;
    runOk("P = createTransformGroup('P')\n"
          "c = createTransformGroup('c') link(P, c)\n"
          "told = ''\n"
          "function other() told = told .. 'other ' end\n"
          "function onGone()\n"
          "  told = told .. 'gone ' .. tostring(getClassName(P)) .. ' '\n"
          "  removeDeleteListener(P, otherId)\n"
          "  addDeleteListener(P, 'other')\n"
          "end\n"
          "otherId = addDeleteListener(P, 'other')\n"
          "addDeleteListener(c, 'onGone')\n"
          "delete(P)");
    // Told once, with the class the object still has (whatever part of it
    // is left), and the removed listener never.
    EXPECT_EQ(0u, text("told").find("gone ")) << text("told");
    EXPECT_EQ(std::string::npos, text("told").find("other")) << text("told");
    EXPECT_TRUE(sink.contains("addDeleteListener refused for entity")) << sink.text();
}

namespace {

struct ReleaseCase {
    const char* name;
    const char* deleted;     // the node the script deletes
    const char* listenerDeletes;  // what the geometry's delete listener deletes
    const char* refusal;     // the line the refusal writes, or null when allowed
    std::vector<const char*> survivors;
};

}  // namespace

// A delete listener on the geometry a shape's destructor releases: by the
// time it runs the shape has left its parent, and the nodes that were above
// it cannot be deleted until it is gone (deleting one would destroy the
// half-destroyed shape a second time). A node beside it can.
TEST_F(NodeDestructionScriptTest, AListenerOnAReleasedGeometryCannotDeleteWhatWasAboveTheShape)
{
    const ReleaseCase cases[] = {
        {"the parent", "S", "B", "a node below it is being destroyed", {"A", "B", "C"}},
        {"the grandparent", "S", "A", "a node below it is being destroyed", {"A", "B", "C"}},
        {"the renderer's root", "S", "getRootNode()", "a node below it is being destroyed", {"A", "B", "C"}},
        {"the shape again", "S", "S", "it is being destroyed", {"A", "B", "C"}},
        {"the parent of a deleted group", "B", "A", "a node below it is being destroyed", {"A", "C"}},
        {"the deleted group again", "B", "B", "it is being destroyed", {"A", "C"}},
        {"a node beside it", "S", "C", nullptr, {"A", "B"}},
    };
    for (const ReleaseCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A(B(S), C) below the root; S holds the only reference to its
        // geometry.
        TransformGroup* a = new TransformGroup("A");
        TransformGroup* b = new TransformGroup("B");
        TransformGroup* other = new TransformGroup("C");
        Shape* shape = new Shape("S", new ListenedGeometry());
        root_->addChild(a);
        a->addChild(b);
        a->addChild(other);
        b->addChild(shape);
        RecordingLogSink sink;
        const size_t entitiesBefore = EntityRegistry::getInstance().getSize();
        runOk("A, B, C, S = " + std::to_string(a->getId()) + ", " + std::to_string(b->getId()) + ", " +
              std::to_string(other->getId()) + ", " + std::to_string(shape->getId()) + "\n"
              "G = getGeometry(S)\n"
              "told = 0\n"
              "function onGone() told = told + 1; delete(" + c.listenerDeletes + ") end\n"
              "addDeleteListener(G, 'onGone')\n"
              "delete(" + c.deleted + ")\n"
              "function onGone() end");
        EXPECT_NE(0, number("G"));
        EXPECT_EQ(1, number("told")) << "the geometry went with the shape";
        EXPECT_EQ(nullptr, EntityRegistry::getInstance().findEntity(int(number("S"))));
        EXPECT_EQ(nullptr, EntityRegistry::getInstance().findEntity(int(number("G"))));
        for (const char* name : c.survivors)
            EXPECT_NE(nullptr, EntityRegistry::getInstance().findEntity(int(number(name)))) << name << " lives on";
        if (c.refusal != nullptr) {
            EXPECT_TRUE(sink.contains(std::string("): ") + c.refusal + "\n")) << sink.text();
        } else {
            EXPECT_FALSE(sink.contains("delete refused")) << sink.text();
        }
        EXPECT_EQ(root_, renderer_->getRootNode());
        EXPECT_EQ(a->getParent(), root_);
        // Nothing was destroyed twice or left behind: the entities that went
        // are the deleted subtree and what the listener was allowed to take.
        const size_t gone = entitiesBefore - EntityRegistry::getInstance().getSize();
        const size_t expectedGone = (std::string(c.deleted) == "S" ? 2 : 3) + (c.refusal == nullptr ? 1 : 0);
        EXPECT_EQ(expectedGone, gone);
        delete a;
    }
}
