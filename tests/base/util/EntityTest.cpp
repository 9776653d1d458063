/*
 * Follows an entity from the id and name it gets at construction, through look-ups in the
 * registry, to the order in which its death is announced. Destruction is started by leaving a
 * scope, by Entity::destroy, by beginDestroy or by the last release of a reference, and listeners
 * that append strings to a vector let a test compare the whole sequence at once. The id counter
 * and the registry are shared by the process, so tests compare ids with one another and look for
 * their own entities instead of expecting fixed contents. Listeners are declared so that they
 * outlive the entity that will call them.
 */
#include "base/util/ActionListener.h"
#include "base/util/Entity.h"
#include "base/util/EntityRegistry.h"
#include "base/util/EventIdUtil.h"
#include "base/util/RefCounted.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// Records what each delete notification carried; reads only id and name,
// as listeners of a dying entity must.
struct DeleteRecorder : ActionListener {
    // Borrowed from the test, which keeps the vector alive longer than the entity being watched.
    std::vector<std::string>* calls;
    std::string tag;
    DeleteRecorder(std::vector<std::string>* c, std::string t) : calls(c), tag(std::move(t)) {}
    // A delete notification carries the deleted event's id and two null arguments. The entry joins
    // tag and name, so a recorder tagged "first" on an entity named "e" adds "first:e".
    void onAction(Entity* sender, int eventId, void* a, void* b) override
    {
        EXPECT_EQ(eventId, Entity::getDeletedEventId());
        EXPECT_EQ(a, nullptr);
        EXPECT_EQ(b, nullptr);
        calls->push_back(tag + ":" + sender->getName());
    }
};

// Scene-graph style chain: each constructor ors in its own bit.
struct FakeNode : Entity {
    // Base constructors run before derived ones, so this set comes ahead of the addKindBits calls
    // further down the chain.
    FakeNode(const char* name) : Entity(name, true) { setKindBits(EntityKind::NODE); }
    const char* getClassName() const override { return "Node"; }
};
struct FakeScenegraphNode : FakeNode {
    FakeScenegraphNode(const char* name) : FakeNode(name) { addKindBits(EntityKind::SCENEGRAPH_NODE); }
};
struct FakeRawTransformGroup : FakeScenegraphNode {
    FakeRawTransformGroup(const char* name) : FakeScenegraphNode(name) { addKindBits(EntityKind::RAW_TRANSFORM_GROUP); }
};
struct FakeTransformGroup : FakeRawTransformGroup {
    FakeTransformGroup(const char* name) : FakeRawTransformGroup(name) { addKindBits(EntityKind::TRANSFORM_GROUP); }
};
struct FakeLODTransformGroup : FakeTransformGroup {
    FakeLODTransformGroup(const char* name) : FakeTransformGroup(name) { addKindBits(EntityKind::LOD_TRANSFORM_GROUP); }
};

}  // namespace

TEST(Entity, IdsCountUpForRegisteredAndUnregisteredAlike)
{
    Entity a("a", false);
    Entity b("b", true);
    Entity c("c", false);
    // The unregistered entity uses up an id as well, which makes the three consecutive. This needs
    // the entities to be constructed back to back, with no other entity in between.
    EXPECT_EQ(b.getId(), a.getId() + 1);
    EXPECT_EQ(c.getId(), b.getId() + 1);
    EXPECT_GE(a.getId(), 1);
    EXPECT_EQ(EntityRegistry::getInstance().findEntity(a.getId()), nullptr);
    EXPECT_EQ(EntityRegistry::getInstance().findEntity(b.getId()), &b);
    EXPECT_FALSE(a.isRegistered());
    EXPECT_TRUE(b.isRegistered());
}

TEST(Entity, FirstEntitiesOfAProcessGetOneAndTwo)
{
    // "threadsafe" runs the body in a re-executed binary, so the id counter
    // starts afresh whatever this process constructed before.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child reports through its exit code, 0 only for ids 1 and 2. An entity constructed
    // during static initialisation would take id 1 and fail this. std::exit does not unwind the
    // block, so the destructors of the two locals do not run.
    EXPECT_EXIT(
        {
            Entity first("first", false);
            Entity second("second", true);
            std::exit(first.getId() == 1 && second.getId() == 2 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(Entity, NullNameIsEmpty)
{
    const char* none = nullptr;
    // A null name is stored as an empty string, so getName can be used without a null check.
    Entity e(none, false);
    EXPECT_STREQ(e.getName(), "");
    e.setName("renamed");
    EXPECT_STREQ(e.getName(), "renamed");
}

TEST(Entity, IdsAreNeverReused)
{
    int first;
    {
        Entity gone("gone", true);
        first = gone.getId();
    }
    // The first entity has already died at the end of the inner block, so its id is out of the
    // registry and would be free to hand out again if the counter allowed it.
    Entity next("next", true);
    EXPECT_GT(next.getId(), first);
    EXPECT_EQ(EntityRegistry::getInstance().findEntity(first), nullptr);
}

TEST(Entity, NameKindAndClassName)
{
    Entity plain("plain", false);
    EXPECT_STREQ(plain.getName(), "plain");
    EXPECT_STREQ(plain.getClassName(), "Entity");
    EXPECT_EQ(plain.getKindBits(), 0u);

    FakeTransformGroup group("group");
    FakeLODTransformGroup lod("lod");
    // Four constructors ran for the group, and 0x72 has four bits set. The LOD type keeps those
    // and adds 0x80, giving 0xF2.
    EXPECT_EQ(group.getKindBits(), 0x72u);
    EXPECT_EQ(lod.getKindBits(), 0xF2u);
    EXPECT_STREQ(lod.getClassName(), "Node");  // nearest override wins
}

TEST(Entity, DeleteListenersAreToldLastAddedFirst)
{
    std::vector<std::string> calls;
    DeleteRecorder first(&calls, "first"), second(&calls, "second"), third(&calls, "third");
    {
        Entity e("e", true);
        e.addListener(&first);
        e.addListener(&second);
        e.addListener(&third);
    }
    // The entity dies at the brace above, and the list is walked from its end to its start.
    EXPECT_EQ(calls, (std::vector<std::string>{"third:e", "second:e", "first:e"}));
}

TEST(Entity, RemoveListenerTakesFirstOccurrenceOnly)
{
    std::vector<std::string> calls;
    DeleteRecorder a(&calls, "a"), b(&calls, "b");
    {
        Entity e("e", false);
        e.addListener(&a);
        e.addListener(&b);
        e.addListener(&a);
        // The list is a, b, a. Removing a once leaves b, a; removing b leaves the single a, which
        // is then told once. Taking out each occurrence of a would leave nobody to tell.
        e.removeListener(&a);
        e.removeListener(&b);
        e.removeListener(&b);  // absent now: nothing
        ASSERT_EQ(e.getListeners().size(), 1u);
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"a:e"}));
}

TEST(Entity, ListenerThatRemovesItselfWhileToldDoesNotBreakTheWalk)
{
    struct SelfRemover : ActionListener {
        int calls = 0;
        void onAction(Entity* sender, int, void*, void*) override
        {
            ++calls;
            // Shrinks the list during the walk over it. With a and b added in that order, b is
            // told first and drops out, and the walk must still reach a, and reach each of them
            // just once.
            sender->removeListener(this);
        }
    };
    SelfRemover a, b;
    {
        Entity e("e", false);
        e.addListener(&a);
        e.addListener(&b);
    }
    EXPECT_EQ(a.calls, 1);
    EXPECT_EQ(b.calls, 1);
}

TEST(Entity, ListenerRemovedByAnEarlierOneIsNotTold)
{
    std::vector<std::string> calls;
    struct Remover : ActionListener {
        std::vector<std::string>* calls;
        ActionListener* victim;
        void onAction(Entity* sender, int, void*, void*) override
        {
            calls->push_back("remover");
            sender->removeListener(victim);
        }
    };
    DeleteRecorder first(&calls, "first"), victim(&calls, "victim");
    Remover remover;
    remover.calls = &calls;
    // The victim was added first, so its turn comes last, after the remover has taken it off the
    // list. The walk therefore has to respect the current list; telling everyone in a plain copy
    // made at the start would still reach the victim.
    remover.victim = &victim;
    {
        Entity e("e", false);
        e.addListener(&victim);
        e.addListener(&first);
        e.addListener(&remover);
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"remover", "first:e"}));
}

TEST(Entity, RegistryEntryIsGoneByTheTimeOwnerSeesDestructionComplete)
{
    int id;
    {
        Entity e("e", true);
        // The id is copied out because the entity can no longer be asked once the block ends.
        id = e.getId();
        ASSERT_EQ(EntityRegistry::getInstance().findEntity(id), &e);
    }
    EXPECT_EQ(EntityRegistry::getInstance().findEntity(id), nullptr);
    // Ids start at 1, so 0 finds nothing and can stand for no entity.
    EXPECT_EQ(EntityRegistry::getInstance().findEntity(0), nullptr);
}

TEST(EntityRegistry, CollectByTypeMatchesAnySharedBit)
{
    FakeScenegraphNode node("node");
    FakeTransformGroup group("group");
    FakeLODTransformGroup lod("lod");
    // Its kind bits stay 0, so no mask can match it; only collectAll finds it.
    Entity plain("plain", true);

    auto collect = [](uint32_t mask) {
        std::vector<Entity*> out;
        EntityRegistry::getInstance().collectByType(out, mask);
        return out;
    };
    auto has = [](const std::vector<Entity*>& v, Entity* e) {
        return std::find(v.begin(), v.end(), e) != v.end();
    };

    std::vector<Entity*> groups = collect(EntityKind::TRANSFORM_GROUP);
    // Membership is checked instead of the exact list, as the registry may hold other entities.
    // The lod is found because its base constructor added the TRANSFORM_GROUP bit, while the node
    // stopped at SCENEGRAPH_NODE.
    EXPECT_TRUE(has(groups, &group));
    EXPECT_TRUE(has(groups, &lod));
    EXPECT_FALSE(has(groups, &node));
    EXPECT_FALSE(has(groups, &plain));
    // A zero mask shares no bit with any entity, so this result is empty whatever else is
    // registered.
    EXPECT_TRUE(collect(0).empty());

    std::vector<Entity*> all;
    EntityRegistry::getInstance().collectAll(all);
    // The casts give the elements of the braced list one type, which the loop needs to deduce it.
    for (Entity* e : {(Entity*)&node, (Entity*)&group, (Entity*)&lod, &plain})
        EXPECT_TRUE(has(all, e));
}

TEST(EntityRegistry, DuplicateIdKeepsFirstAndRemoveSparesIt)
{
    Entity first("first", true);
    EntityRegistry& registry = EntityRegistry::getInstance();
    // Only the change in size matters; the starting count depends on what else is registered.
    size_t before = registry.getSize();
    registry.add(&first);  // already present: ignored
    EXPECT_EQ(registry.getSize(), before);
    // Takes the entity out of the look-ups without ending its life, so its id can still be read
    // below.
    registry.remove(&first);
    EXPECT_EQ(registry.findEntity(first.getId()), nullptr);
    registry.remove(&first);  // absent: nothing
    registry.add(&first);     // back for its destructor to remove
    EXPECT_EQ(registry.findEntity(first.getId()), &first);
}

TEST(EntityRegistry, LookupsStayRightAcrossManyIdsAndRemovals)
{
    // More entities than the look-up cache has slots, so ids share slots;
    // each round of look-ups runs twice (cold, then from the cache).
    EntityRegistry& registry = EntityRegistry::getInstance();
    std::vector<std::unique_ptr<Entity>> entities;
    for (int i = 0; i < 200; ++i)
        entities.push_back(std::make_unique<Entity>("e", true));
    // Ids are copied up front because a third of the entities will be gone when they are looked up
    // again.
    std::vector<int> ids;
    for (const auto& e : entities)
        ids.push_back(e->getId());
    for (int round = 0; round < 2; ++round)
        for (size_t i = 0; i < entities.size(); ++i)
            ASSERT_EQ(registry.findEntity(ids[i]), entities[i].get()) << i;
    // Resets entries 0, 3, 6 and so on. Their unique_ptr then holds null, so the same comparison
    // below expects null for them and the old pointer for the rest. A cache slot that kept a
    // removed entity would hand back a dangling pointer here.
    for (size_t i = 0; i < entities.size(); i += 3)
        entities[i].reset();
    for (int round = 0; round < 2; ++round)
        for (size_t i = 0; i < entities.size(); ++i)
            ASSERT_EQ(registry.findEntity(ids[i]), entities[i].get()) << i;
}

TEST(EventIdUtil, IdsAreDistinctAndIncreasing)
{
    int a = EventIdUtil::newEventId();
    int b = EventIdUtil::newEventId();
    // Holds only while nothing else draws an event id between the two calls.
    EXPECT_EQ(b, a + 1);
    // The deleted event was drawn before main, so it is older than both.
    EXPECT_LT(Entity::getDeletedEventId(), a);
}

namespace {
struct Counted : RefCounted {
    // Points outside the object, so the flag can still be read after the object has been deleted.
    bool* deleted;
    explicit Counted(bool* d) : deleted(d) {}
    ~Counted() override { *deleted = true; }
};
}  // namespace

TEST(RefCounted, LastReleaseDeletes)
{
    bool deleted = false;
    Counted* c = new Counted(&deleted);
    // A new object starts with no references, so its creator has to call addRef to hold one; the
    // first addRef brings the count to 1.
    EXPECT_EQ(c->getRefCount(), 0);
    c->addRef();
    c->addRef();
    EXPECT_FALSE(c->release());
    EXPECT_FALSE(deleted);
    EXPECT_EQ(c->getRefCount(), 1);
    // release returns true when it dropped the last reference. The pointer must not be used after
    // that, which is why only the flag is checked.
    EXPECT_TRUE(c->release());
    EXPECT_TRUE(deleted);
}

TEST(RefCounted, EntityFirstLayoutDeletesBothParts)
{
    // RefCounted is the second base, so the deletion starts from a pointer into the middle of the
    // object. The virtual destructor is what makes it run ~Resource and then the Entity part,
    // which leaves the registry.
    struct Resource : Entity, RefCounted {
        bool* deleted;
        Resource(bool* d) : Entity("res", true), deleted(d) {}
        ~Resource() override { *deleted = true; }
    };
    bool deleted = false;
    Resource* r = new Resource(&deleted);
    int id = r->getId();
    r->addRef();
    r->release();
    EXPECT_TRUE(deleted);
    EXPECT_EQ(EntityRegistry::getInstance().findEntity(id), nullptr);
}

namespace {

// An engine object that lets go of its links and answers virtual calls
// while it is whole.
struct LinkedEntity : Entity {
    std::vector<std::string>* calls;
    explicit LinkedEntity(std::vector<std::string>* c) : Entity("linked", true), calls(c) {}
    const char* getClassName() const override { return "Linked"; }
    // Marks in the shared list when the links are let go, so the test can place this step between
    // the two groups of listeners.
    void releaseEngineLinks() override { calls->push_back("released"); }
};

// A listener that runs a script: records what it can still see of the
// dying entity when it is told.
struct ScriptRecorder : ActionListener {
    std::vector<std::string>* calls;
    std::string tag;
    ScriptRecorder(std::vector<std::string>* c, std::string t) : calls(c), tag(std::move(t)) {}
    // Puts this listener in the group that is told after the engine links have been released.
    bool runsScript() const override { return true; }
    void onAction(Entity* sender, int, void*, void*) override
    {
        const EntityRegistry& registry = EntityRegistry::getInstance();
        // Gives entries such as "scriptA:Linked:unfound:dying": the class name shows that virtual
        // calls still reach the derived type, findEntity no longer returns the entity, and
        // findIncludingDying still does.
        calls->push_back(tag + ":" + sender->getClassName() +
                         (registry.findEntity(sender->getId()) == nullptr ? ":unfound" : ":found") +
                         (registry.findIncludingDying(sender->getId()) == sender ? ":dying" : ":lost"));
    }
};

}  // namespace

TEST(Entity, HoldersLetGoBeforeAnyScriptListenerOfTheWholeObjectRuns)
{
    std::vector<std::string> calls;
    DeleteRecorder engineA(&calls, "engineA"), engineB(&calls, "engineB");
    ScriptRecorder scriptA(&calls, "scriptA"), scriptB(&calls, "scriptB");
    LinkedEntity* entity = new LinkedEntity(&calls);
    const int id = entity->getId();
    // Interleaved, as a game adds them: scripts before and after holders.
    entity->addListener(&scriptA);
    entity->addListener(&engineA);
    entity->addListener(&scriptB);
    entity->addListener(&engineB);
    // Two passes run, each from the last added to the first. The holders engineB and engineA come
    // first, then releaseEngineLinks, then scriptB and scriptA, although scripts and holders were
    // added in turns.
    Entity::destroy(entity);
    EXPECT_EQ(calls, (std::vector<std::string>{"engineB:linked", "engineA:linked", "released",
                                               "scriptB:Linked:unfound:dying", "scriptA:Linked:unfound:dying"}));
    // Once destruction has finished, the id is gone from the look-up of dying entities too.
    EXPECT_EQ(EntityRegistry::getInstance().findIncludingDying(id), nullptr);
}

TEST(Entity, DeletedDirectlyItStillTellsHoldersFirstAndRunsTheSequenceOnce)
{
    std::vector<std::string> calls;
    DeleteRecorder engine(&calls, "engine");
    ScriptRecorder script(&calls, "script");
    {
        Entity e("e", true);
        e.addListener(&script);
        e.addListener(&engine);
        e.beginDestroy();
        // The second call adds nothing to the list, and neither does the destructor at the end of
        // the block. The entity itself stays usable until then.
        e.beginDestroy();
        EXPECT_TRUE(e.hasBegunDestroy());
        // An entity whose destruction has begun takes no more listeners, since the walk that would
        // tell them is over.
        EXPECT_FALSE(e.addListener(&engine));
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"engine:e", "script:Entity:unfound:dying"}));
}

namespace {

// Both layouts the engine uses: the Entity part first (resources, materials,
// character sets) and the RefCounted part first (geometries). Each answers
// virtual calls and has an engine link to let go of while it is whole.
struct EntityFirstShared : Entity, RefCounted {
    std::vector<std::string>* calls;
    explicit EntityFirstShared(std::vector<std::string>* c) : Entity("shared", true), calls(c) {}
    const char* getClassName() const override { return "EntityFirst"; }
    void releaseEngineLinks() override { calls->push_back("released"); }
};
// Bases are destroyed in reverse order of declaration, so here the Entity part goes before the
// count, and in EntityFirstShared after it. The notifications must come out the same for both.
struct CountFirstShared : RefCounted, Entity {
    std::vector<std::string>* calls;
    explicit CountFirstShared(std::vector<std::string>* c) : Entity("shared", true), calls(c) {}
    const char* getClassName() const override { return "CountFirst"; }
    void releaseEngineLinks() override { calls->push_back("released"); }
};

// An engine holder that looks at the whole object: its own class, reached
// through a cast, must still be there.
template <class T>
struct WholeObjectProbe : ActionListener {
    std::vector<std::string>* calls;
    explicit WholeObjectProbe(std::vector<std::string>* c) : calls(c) {}
    void onAction(Entity* sender, int, void*, void*) override
    {
        // If the destructor of T had already run, the object would be no more than an Entity by
        // now and the cast would give null, which is recorded as "half-destroyed".
        T* whole = dynamic_cast<T*>(sender);
        calls->push_back(std::string("engine:") + (whole != nullptr ? whole->getClassName() : "half-destroyed"));
    }
};

// Creates a T, takes the given number of references and drops them one by one, returning what was
// recorded on the way. It needs at least one holder, because the last release is what destroys the
// object. That happens before the return, while both local listeners are still alive.
template <class T>
std::vector<std::string> lastReleaseOf(int holders)
{
    std::vector<std::string> calls;
    WholeObjectProbe<T> engine(&calls);
    ScriptRecorder script(&calls, "script");
    T* object = new T(&calls);
    object->addListener(&script);
    object->addListener(&engine);
    for (int i = 0; i < holders; ++i)
        object->addRef();
    // Starts at 1 to leave one reference for the release below: three holders give two "held"
    // entries, one holder gives none.
    for (int i = 1; i < holders; ++i) {
        EXPECT_FALSE(object->release());
        calls.push_back("held");
    }
    EXPECT_TRUE(object->release());
    return calls;
}

}  // namespace

// The last release of a shared entity destroys it in the same order as
// Entity::destroy: its listeners see it whole, out of the look-ups, after its
// engine links are gone; never a shell whose derived parts have gone.
TEST(RefCounted, LastReleaseOfASharedEntityTellsListenersOfTheWholeObject)
{
    struct Case {
        const char* name;
        std::vector<std::string> calls;
        std::vector<std::string> expected;
    };
    // The scenarios run while this table is being built; the loop after it only compares the
    // lists.
    const Case cases[] = {
        {"entity part first, one holder", lastReleaseOf<EntityFirstShared>(1),
         {"engine:EntityFirst", "released", "script:EntityFirst:unfound:dying"}},
        {"entity part first, two holders", lastReleaseOf<EntityFirstShared>(2),
         {"held", "engine:EntityFirst", "released", "script:EntityFirst:unfound:dying"}},
        {"count part first, one holder", lastReleaseOf<CountFirstShared>(1),
         {"engine:CountFirst", "released", "script:CountFirst:unfound:dying"}},
        {"count part first, three holders", lastReleaseOf<CountFirstShared>(3),
         {"held", "held", "engine:CountFirst", "released", "script:CountFirst:unfound:dying"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.calls, c.expected) << c.name;
}


namespace {

struct CountedShared : Entity, RefCounted {
    // A counter instead of a flag, so that a second deletion would show as 2.
    int* deletions;
    explicit CountedShared(int* d) : Entity("shared", true), deletions(d) {}
    ~CountedShared() override { ++*deletions; }
};

// Takes a reference of the dying object and drops it again, as a listener
// handing it to something short-lived would.
struct TakeAndDrop : ActionListener {
    bool scripts;
    explicit TakeAndDrop(bool s) : scripts(s) {}
    // Lets the same listener run in either phase of the destruction, before or after the engine
    // links are released.
    bool runsScript() const override { return scripts; }
    void onAction(Entity* sender, int, void*, void*) override
    {
        // Casts sideways from the Entity part to the RefCounted part, which works only while the
        // object is still whole.
        RefCounted* shared = dynamic_cast<RefCounted*>(sender);
        ASSERT_NE(shared, nullptr);
        shared->addRef();
        // This nested release drops the last reference again and returns true like the outer one,
        // but the deletion already under way must remain the only one.
        EXPECT_TRUE(shared->release());
    }
};

}  // namespace

TEST(RefCounted, AReferenceTakenAndDroppedWhileItDiesDoesNotDeleteItTwice)
{
    for (bool scripts : {false, true}) {
        SCOPED_TRACE(scripts ? "script listener" : "engine listener");
        int deletions = 0;
        TakeAndDrop listener(scripts);
        CountedShared* object = new CountedShared(&deletions);
        object->addListener(&listener);
        object->addRef();
        // The listener runs inside this call, so its own addRef and release are finished before
        // the result is returned.
        EXPECT_TRUE(object->release());
        EXPECT_EQ(deletions, 1);
    }
}
