// The Entity script methods from Lua: delete, class names, delete listeners
// and the objects a script may not delete.
#include "support/ScriptApiTestFixture.h"

#include "base/io/Resource.h"
#include "base/log/TimerManager.h"
#include "base/util/EntityRegistry.h"
#include "script/EntityScriptFunctions.h"
#include "script/ScriptStream.h"
#include "support/RecordingLogSink.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// A shared, counted object as the resource manager holds them.
class CountedResource : public Resource {
public:
    // The name turns up in parentheses in the refusal that delete logs.
    CountedResource() : Resource("counted", 0) {}
    bool load() override { return true; }
    bool create() override { return true; }
    void destroyCreated() override {}
    void unloadData() override {}
};

// A delete guard: a returned text refuses the deletion and is logged as the reason, null lets it
// pass. Only the exact name "protected" is refused.
const char* refuseProtected(const Entity& entity)
{
    return std::strcmp(entity.getName(), "protected") == 0 ? "it belongs to the scene" : nullptr;
}

// Each listener function appends its own name to the global "told", so that one string shows who
// was called, how often and in what order.
class EntityScriptFunctionsTest : public ScriptApiTestFixture {
protected:
    void SetUp() override
    {
        ScriptApiTestFixture::SetUp();
        runOk("told = ''\n"
              "function first() told = told .. 'first ' end\n"
              "function second() told = told .. 'second ' end\n"
              "function third() told = told .. 'third ' end");
    }
    // Scripts address an entity by its id. This reads the id from the object, so tests that need
    // it after a delete store it beforehand.
    static std::string idOf(const Entity* entity) { return std::to_string(entity->getId()); }
    // Asks by id and not by pointer, so it can be used once the object is gone.
    static bool exists(int id) { return EntityRegistry::getInstance().findEntity(id) != nullptr; }
};

}  // namespace

TEST_F(EntityScriptFunctionsTest, DeleteTellsTheListenersLastAddedFirst)
{
    // On the heap, because the script's delete destroys it; the test must not delete it again.
    Entity* entity = new Entity("thing", true);
    int id = entity->getId();
    // The registry is shared by the whole process, so sizes are compared with the one found at the
    // start and not with zero.
    size_t listenersBefore = ScriptingActionListener::getRegistry().size();
    runOk("addDeleteListener(" + idOf(entity) + ", 'first') addDeleteListener(" + idOf(entity) +
          ", 'second') l = addDeleteListener(" + idOf(entity) + ", 'third')");
    EXPECT_EQ(ScriptingActionListener::getRegistry().size(), listenersBefore + 3);
    runOk("delete(" + idOf(entity) + ")");
    EXPECT_EQ(text("told"), "third second first ");
    EXPECT_FALSE(exists(id));
    // Told, the listeners are gone with their object.
    EXPECT_EQ(ScriptingActionListener::getRegistry().size(), listenersBefore);
    // The id the script still holds must lead to nothing, not to a destroyed listener.
    EXPECT_EQ(ScriptingActionListener::findListener(static_cast<int>(number("l"))), nullptr);
}

TEST_F(EntityScriptFunctionsTest, ARemovedListenerIsNotTold)
{
    Entity* entity = new Entity("thing", true);
    std::string id = idOf(entity);
    // The second removal passes an id that was not handed out here. It must neither stop the
    // script nor touch the remaining listener.
    runOk("a = addDeleteListener(" + id + ", 'first') b = addDeleteListener(" + id + ", 'second')\n"
          "removeDeleteListener(" + id + ", a) removeDeleteListener(" + id + ", 123456)\n"
          "delete(" + id + ")");
    EXPECT_EQ(text("told"), "second ");
    EXPECT_EQ(ScriptingActionListener::findListener(static_cast<int>(number("a"))), nullptr);
}

TEST_F(EntityScriptFunctionsTest, AListenerMayRemoveAnotherOrItselfWhileTheObjectDies)
{
    Entity* entity = new Entity("thing", true);
    std::string id = idOf(entity);
    // Told first, "remover" takes out "first" (not yet told) and itself.
    runOk("function remover() told = told .. 'remover ' removeDeleteListener(" + id + ", a) "
          "removeDeleteListener(" + id + ", r) end\n"
          "a = addDeleteListener(" + id + ", 'first') b = addDeleteListener(" + id + ", 'second')\n"
          "r = addDeleteListener(" + id + ", 'remover')\n"
          "delete(" + id + ")");
    // The walk has to survive losing both the entry it is calling and one it has yet to reach, and
    // still go on to "second".
    EXPECT_EQ(text("told"), "remover second ");
    EXPECT_EQ(ScriptingActionListener::findListener(static_cast<int>(number("a"))), nullptr);
    EXPECT_EQ(ScriptingActionListener::findListener(static_cast<int>(number("r"))), nullptr);
}

TEST_F(EntityScriptFunctionsTest, AListenerThatRemovedItselfStillReportsItsErrorUnderItsName)
{
    Entity* entity = new Entity("thing", true);
    std::string id = idOf(entity);
    RecordingLogSink log;
    // The error is raised after the listener has been removed from inside its own call, so the
    // function name for the report must outlast the listener's registration.
    runOk("function removedThenBroken() removeDeleteListener(" + id + ", r) error('after removal') end\n"
          "r = addDeleteListener(" + id + ", 'removedThenBroken') delete(" + id + ")");
    EXPECT_TRUE(log.contains("Error running lua function: removedThenBroken\n")) << log.text();
    EXPECT_EQ(ScriptingActionListener::findListener(static_cast<int>(number("r"))), nullptr);
}

TEST_F(EntityScriptFunctionsTest, AListenerCannotDeleteItsDyingObjectAgain)
{
    Entity* entity = new Entity("thing", true);
    std::string id = idOf(entity);
    RecordingLogSink log;
    // "again" was added last and is told first. Its nested delete is refused, so "first" is still
    // told exactly once, by the outer walk.
    runOk("function again() told = told .. 'again ' delete(" + id + ") end\n"
          "addDeleteListener(" + id + ", 'first') addDeleteListener(" + id + ", 'again')\n"
          "delete(" + id + ")");
    EXPECT_EQ(text("told"), "again first ");
    EXPECT_TRUE(log.contains(": it is being destroyed\n"));
}

TEST_F(EntityScriptFunctionsTest, AListenerCannotListenAgainToItsDyingObject)
{
    // Re-adding itself while told would be told again in the same walk, and
    // again, without end: the dying object refuses new listeners.
    Entity* entity = new Entity("thing", true);
    std::string id = idOf(entity);
    RecordingLogSink log;
    const size_t listenersBefore = ScriptingActionListener::getRegistry().size();
    // The limit of 5 makes a listener that is told repeatedly end in a wrong count instead of a
    // test that never finishes.
    runOk("calls = 0\n"
          "function again() calls = calls + 1 if calls < 5 then again_id = addDeleteListener(" + id +
          ", 'again') end end\n"
          "addDeleteListener(" + id + ", 'again')\n"
          "delete(" + id + ")");
    EXPECT_EQ(number("calls"), 1.0);
    // A refused addDeleteListener gives the script no id.
    EXPECT_EQ(typeOf("again_id"), "nil");
    EXPECT_TRUE(log.contains("Error: addDeleteListener refused for entity " + id + " (thing): it is being destroyed\n"))
        << log.text();
    EXPECT_EQ(ScriptingActionListener::getRegistry().size(), listenersBefore) << "no listener is left behind";
}

TEST_F(EntityScriptFunctionsTest, AListenerThatCannotBeFoundUnderStrictGlobalsLeavesNoHalfDestroyedObject)
{
    // delete runs inside the script's call; the listener's look-up raises
    // inside the object's destructor and must be caught there, so the
    // object is gone for good and later deletes still work.
    Entity* first = new Entity("first", true);
    Entity* second = new Entity("second", true);
    const int firstId = first->getId();
    const int secondId = second->getId();
    const size_t listenersBefore = ScriptingActionListener::getRegistry().size();
    RecordingLogSink log;
    // The listeners are added before the metatable is set. From then on reading an undefined
    // global raises, which hits "missingFn" but not "second" or "told", since __index is only
    // asked for absent keys.
    runOk("addDeleteListener(" + idOf(first) + ", 'missingFn') addDeleteListener(" + idOf(second) +
          ", 'second')\n"
          "setmetatable(_G, { __index = function(_, k) error('undeclared ' .. k, 2) end })\n"
          "delete(" + idOf(first) + ") delete(" + idOf(second) + ")");
    EXPECT_FALSE(exists(firstId));
    EXPECT_FALSE(exists(secondId));
    EXPECT_TRUE(log.contains("Error running lua function: missingFn\n")) << log.text();
    EXPECT_TRUE(log.contains("undeclared missingFn")) << log.text();
    // The second deletion must not be turned away because of the error during the first.
    EXPECT_FALSE(log.contains("delete refused")) << log.text();
    EXPECT_EQ(ScriptingActionListener::getRegistry().size(), listenersBefore) << "no listener is left behind";
    // Raw access bypasses the raising __index. The assignment changes nothing; the result 0 shows
    // that scripts still run after the caught error.
    EXPECT_EQ(run("rawset(_G, 'told', rawget(_G, 'told'))"), 0);
    EXPECT_EQ(text("told"), "second ");
}

TEST_F(EntityScriptFunctionsTest, RemoveDeleteListenerRefusesListenersOfOtherKindsOrObjects)
{
    Entity* one = new Entity("one", true);
    Entity* other = new Entity("other", true);
    RecordingLogSink log;
    // Two wrong removals follow: "l" belongs to the first entity but is removed from the other,
    // and "t" is a valid id of the wrong kind.
    runOk("ticks = 0 function tick() ticks = ticks + 1 end\n"
          "t = addTimer(10, 'tick')\n"
          "l = addDeleteListener(" + idOf(one) + ", 'first')\n"
          "removeDeleteListener(" + idOf(other) + ", l)\n"
          "removeDeleteListener(" + idOf(one) + ", t)");
    EXPECT_TRUE(log.contains("Error: removeDeleteListener: listener "));
    EXPECT_TRUE(log.contains("Error: removeDeleteListener: id "));
    EXPECT_TRUE(log.contains("is a timer, not a delete listener\n"));
    // Ten units reach the timer's interval once, so a tick proves that the refused removal left
    // the timer running.
    TimerManager::getInstance().update(10);
    EXPECT_EQ(number("ticks"), 1);
    runOk("delete(" + idOf(other) + ") delete(" + idOf(one) + ")");
    // "l" survived too: deleting the other entity tells nobody, deleting its own tells it once.
    EXPECT_EQ(text("told"), "first ");
}

TEST_F(EntityScriptFunctionsTest, ATargetTableReceivesTheNotice)
{
    Entity* entity = new Entity("thing", true);
    // "gone" is no global: it is looked up in the table given as third argument, and that table is
    // passed as self, which is why the mark ends up in watcher.
    runOk("watcher = {}\n"
          "function watcher.gone(self) self.done = true end\n"
          "addDeleteListener(" + idOf(entity) + ", 'gone', watcher) delete(" + idOf(entity) + ")\n"
          "done = watcher.done");
    EXPECT_TRUE(boolean("done"));
}

TEST_F(EntityScriptFunctionsTest, GetClassNameReportsTheScriptClass)
{
    Entity plain("plain", true);
    ScriptStream stream("stream", nullptr, nullptr);
    CountedResource resource;
    runOk("a = getClassName(" + idOf(&plain) + ") b = getClassName(" + idOf(&stream) + ") c = getClassName(" +
          idOf(&resource) + ")");
    EXPECT_EQ(text("a"), "Entity");
    EXPECT_EQ(text("b"), "Stream");
    // A C++ subclass without a script class of its own reports the one it inherits.
    EXPECT_EQ(text("c"), "Entity");
}

TEST_F(EntityScriptFunctionsTest, DeleteRefusesSharedAndGuardedObjects)
{
    CountedResource resource;
    // One reference is held for the whole test. The count must still be 1 at the end, since a
    // refused delete gives nothing back.
    resource.addRef();
    // Both objects are locals, so a delete that went through would have them destroyed a second
    // time at the end of the scope.
    Entity guarded("protected", true);
    EntityScriptFunctions::addDeleteGuard(&refuseProtected);
    {
        RecordingLogSink log;
        runOk("delete(" + idOf(&resource) + ") delete(" + idOf(&guarded) + ")");
        EXPECT_TRUE(log.contains("Error: delete refused for Entity " + idOf(&resource) +
                                 " (counted): it is shared and reference-counted\n"));
        EXPECT_TRUE(log.contains("(protected): it belongs to the scene\n"));
    }
    // The guard was added through a static function and is not tied to this fixture, so it is
    // taken out again before later tests run.
    EntityScriptFunctions::removeDeleteGuard(&refuseProtected);
    EXPECT_TRUE(exists(resource.getId()));
    EXPECT_TRUE(exists(guarded.getId()));
    EXPECT_EQ(resource.getRefCount(), 1);
}
