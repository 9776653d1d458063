// Tests of the resource manager: sharing by name, reference counts, loader
// lookup, failures and reloads, with resources that record their stages.
#include "base/io/ResourceManager.h"

#include "base/io/Resource.h"
#include "base/io/ResourceLoader.h"
#include "base/util/ActionListener.h"
#include "base/util/EntityRegistry.h"
#include "support/RecordingLogSink.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

// What a fake resource does and what happened to it, shared with the test.
struct Script {
    // Both the return value of load() and the loaded flag it leaves behind.
    bool loadOk = true;
    bool createOk = true;
    std::string calls;  // L load, C create, D destroyCreated, U unloadData
    // Raised by the destructor of the resource, so it is kept here, where it can be read after the
    // resource is gone.
    int deleted = 0;
};

// Passed to manager.load() and on to the FakeResource constructor, which is how a resource built
// inside the manager reaches the Script of the test.
struct FakeDesc {
    Script* script;
};

// Adds one letter to the shared Script for each stage that runs and lets the Script decide whether
// load and create succeed. It does not own the Script, which must outlive it because the
// destructor still writes there.
class FakeResource : public Resource {
public:
    FakeResource(const std::string& name, int type, const FakeDesc& desc)
        : Resource(name, type), script_(desc.script) {}
    ~FakeResource() override { ++script_->deleted; }

    bool load() override
    {
        script_->calls += "L";
        setLoaded(script_->loadOk);
        return script_->loadOk;
    }
    bool create() override
    {
        script_->calls += "C";
        setCreated(script_->createOk);
        return script_->createOk;
    }
    void destroyCreated() override
    {
        script_->calls += "D";
        setCreated(false);
    }
    void unloadData() override
    {
        script_->calls += "U";
        setLoaded(false);
    }

private:
    Script* script_;
};

// Built from the name and type alone; always loads.
class PlainResource : public Resource {
public:
    PlainResource(const std::string& name, int type) : Resource(name, type) {}
    bool load() override { setLoaded(true); return true; }
    bool create() override { setCreated(true); return true; }
    void destroyCreated() override { setCreated(false); }
    void unloadData() override { setLoaded(false); }
};

// Reports failure without touching the resource, so a test can see whether the reloader's own
// result is passed on.
class FalseReloader : public Resource::CustomResourceReloader {
public:
    bool reload(Resource*) override { return false; }
};

// Two different types, each served by its own loader in the fixture: kFake needs a description,
// kPlain does not.
const int kFake = Resource::TYPE_SCRIPT;
const int kPlain = Resource::TYPE_TEXTURE;

// Gives each test a fresh manager with both loaders registered. The manager is declared last and
// so destroyed first, while the desc and script that its resources point to still exist; keep that
// order.
class ResourceManagerTest : public ::testing::Test {
protected:
    ResourceManagerTest()
    {
        manager.registerLoader(kFake, new GenericResourceDescLoader<FakeResource, FakeDesc>(kFake));
        manager.registerLoader(kPlain, new GenericResourceLoader<PlainResource>(kPlain));
    }

    // Each successful call adds a reference that the test has to release, even when it returns a
    // resource that is already held.
    Resource* loadFake(const std::string& name, bool logErrors = true)
    {
        return manager.load(name, kFake, &desc, logErrors);
    }

    Script script;
    FakeDesc desc{ &script };
    ResourceManager manager;
};

}  // namespace

TEST_F(ResourceManagerTest, SameNameIsSharedUntilTheLastRelease)
{
    Resource* first = loadFake("a.lua");
    ASSERT_NE(nullptr, first);
    EXPECT_EQ("LC", script.calls);
    EXPECT_TRUE(first->isLoaded() && first->isCreated());
    EXPECT_STREQ("a.lua", first->getName());
    Resource* second = loadFake("a.lua");
    EXPECT_EQ(first, second);
    EXPECT_EQ(2, first->getRefCount());
    EXPECT_EQ("LC", script.calls);  // already created: nothing called

    // Two loads made the count 2, so this release only lowers it to 1 and the name stays known.
    manager.release(first);
    EXPECT_EQ(first, manager.find("a.lua"));
    EXPECT_EQ(1, first->getRefCount());
    EXPECT_EQ(0, script.deleted);
    manager.release(second);
    EXPECT_EQ(nullptr, manager.find("a.lua"));
    // The last release adds D alone: destroyCreated() runs before the deletion, unloadData() does
    // not.
    EXPECT_EQ("LCD", script.calls);
    EXPECT_EQ(1, script.deleted);
    manager.release(nullptr);
}

TEST_F(ResourceManagerTest, HeldResourceIsCompletedToCreated)
{
    struct Case { bool loaded; bool created; const char* calls; };
    // load() runs just the stages that are missing. The created flag alone is enough: the last
    // case was never loaded, yet nothing is called.
    const Case cases[] = {
        { false, false, "LC" },
        { true, false, "C" },
        { false, true, "" },
    };
    for (const Case& c : cases) {
        script.calls.clear();
        // This manager has no loaders, so load() can succeed only by finding the registered
        // resource.
        ResourceManager local;
        FakeResource* resource = new FakeResource("r", kFake, desc);
        if (c.loaded)
            resource->load();
        if (c.created)
            resource->create();
        // The setup above has recorded its own L and C, which must not count as calls by the
        // manager.
        script.calls.clear();
        ASSERT_TRUE(local.registerResource("r", resource));
        EXPECT_EQ(resource, local.load("r", kFake, nullptr, true));
        EXPECT_EQ(c.calls, script.calls);
        local.release(resource);
    }
}

TEST_F(ResourceManagerTest, OtherTypeUnderTheSameNameFails)
{
    Resource* texture = manager.load("x.png", kPlain, nullptr, true);
    ASSERT_NE(nullptr, texture);
    RecordingLogSink log;
    EXPECT_EQ(nullptr, manager.load("x.png", kFake, &desc, true));
    EXPECT_EQ("Error: Can't load resource: x.png with same name but different type\n"
              "Error: Can't load resource: x.png\n",
              log.text());
    // The refused request must not have added a reference to the texture.
    EXPECT_EQ(1, texture->getRefCount());
    log.clear();
    // logErrors governs only the general "Can't load" line; the type clash is logged either way.
    EXPECT_EQ(nullptr, manager.load("x.png", kFake, &desc, false));
    EXPECT_EQ("Error: Can't load resource: x.png with same name but different type\n", log.text());
    manager.release(texture);
}

TEST_F(ResourceManagerTest, TypeWithoutLoaderFails)
{
    RecordingLogSink log;
    EXPECT_EQ(nullptr, manager.load("s.ogg", Resource::TYPE_SAMPLE, nullptr, true));
    EXPECT_EQ("No loader found to load resource: s.ogg\nError: Can't load resource: s.ogg\n", log.text());
    log.clear();
    // As with the type clash, the specific message stays and only the general one is dropped.
    EXPECT_EQ(nullptr, manager.load("s.ogg", Resource::TYPE_SAMPLE, nullptr, false));
    EXPECT_EQ("No loader found to load resource: s.ogg\n", log.text());
}

TEST_F(ResourceManagerTest, FailedStagesDeleteTheNewResource)
{
    struct Case { bool loadOk; bool createOk; const char* calls; };
    // A failed load skips create, and both kinds of failure end with unloadData() and deletion,
    // without destroyCreated(). With createOk false the calls are L, C, U.
    const Case cases[] = {
        { false, true, "LU" },
        { true, false, "LCU" },
    };
    for (const Case& c : cases) {
        script = Script();
        script.loadOk = c.loadOk;
        script.createOk = c.createOk;
        RecordingLogSink log;
        EXPECT_EQ(nullptr, loadFake("bad.lua"));
        EXPECT_EQ(c.calls, script.calls);
        EXPECT_EQ(1, script.deleted);
        EXPECT_EQ(nullptr, manager.find("bad.lua"));
        EXPECT_EQ("Error: Can't load resource: bad.lua\n", log.text());
    }
    // A description loader given no description makes nothing.
    RecordingLogSink log;
    EXPECT_EQ(nullptr, manager.load("nodesc.lua", kFake, nullptr, true));
    EXPECT_EQ("Error: Can't load resource: nodesc.lua\n", log.text());
}

TEST_F(ResourceManagerTest, FailedLoadOfAHeldResourceKeepsItsCount)
{
    Resource* resource = loadFake("a.lua");
    // Clearing both flags by hand makes the next load() run the stages again on the held resource,
    // starting with the one that is set to fail.
    resource->destroyCreated();
    resource->unloadData();
    script.loadOk = false;
    // Unlike a new resource, a held one is not deleted on failure, since its holder still has the
    // pointer. The count stays 1 because the failed call handed out no reference.
    EXPECT_EQ(nullptr, loadFake("a.lua", false));
    EXPECT_EQ(resource, manager.find("a.lua"));
    EXPECT_EQ(1, resource->getRefCount());
    script.loadOk = true;
    manager.release(resource);
}

TEST_F(ResourceManagerTest, ReloadReportsTheRealResult)
{
    Resource* resource = loadFake("a.lua");
    struct Case { bool loadOk; bool createOk; bool result; const char* calls; };
    // A reload tears down with D and U, then builds up with L and C. The teardown does not depend
    // on the flags: the third case starts from a resource that the second left neither loaded nor
    // created, and D and U are still recorded.
    const Case cases[] = {
        { true, true, true, "DULC" },
        { false, true, false, "DUL" },  // create is not tried after a failed load
        { true, false, false, "DULC" },
    };
    for (const Case& c : cases) {
        script.loadOk = c.loadOk;
        script.createOk = c.createOk;
        script.calls.clear();
        EXPECT_EQ(c.result, manager.reload("a.lua"));
        EXPECT_EQ(c.calls, script.calls);
        EXPECT_EQ(resource, manager.find("a.lua"));  // a failed reload stays held
    }
    EXPECT_FALSE(manager.reload("unknown.lua"));
    manager.release(resource);
}

TEST_F(ResourceManagerTest, CustomReloaderReplacesTheCycle)
{
    Resource* resource = loadFake("tex");
    // With a reloader set, reload() asks it instead of running the stages; this one succeeds and
    // leaves the calls empty.
    resource->setCustomReloader(new Resource::EmptyResourceReloader());
    script.calls.clear();
    EXPECT_TRUE(manager.reload("tex"));
    EXPECT_EQ("", script.calls);
    // Replaces the first reloader, and its false must come back as the result of manager.reload().
    resource->setCustomReloader(new FalseReloader());
    EXPECT_FALSE(manager.reload("tex"));
    EXPECT_EQ("", script.calls);
    manager.release(resource);
}

TEST_F(ResourceManagerTest, CollectAllIsInByteOrder)
{
    std::vector<Resource*> loaded;
    for (const char* name : { "a.png", "B.png", "b.png" })
        loaded.push_back(manager.load(name, kPlain, nullptr, true));
    std::vector<Resource*> all;
    manager.collectAll(all);
    ASSERT_EQ(3u, all.size());
    // 'B' is 66, 'a' 97 and 'b' 98, so B.png comes first; an order that ignored case would start
    // with a.png.
    EXPECT_STREQ("B.png", all[0]->getName());
    EXPECT_STREQ("a.png", all[1]->getName());
    EXPECT_STREQ("b.png", all[2]->getName());
    for (Resource* resource : loaded)
        manager.release(resource);
    EXPECT_EQ(0u, manager.getResourceCount());
}

TEST_F(ResourceManagerTest, FirstLoaderAndFirstNameStay)
{
    EXPECT_FALSE(manager.registerLoader(kPlain, new GenericResourceDescLoader<FakeResource, FakeDesc>(kPlain)));
    // The plain loader makes no use of the description. The type of the result and the empty calls
    // below show that the first loader still serves kPlain.
    Resource* plain = manager.load("p", kPlain, &desc, true);
    EXPECT_NE(nullptr, dynamic_cast<PlainResource*>(plain));
    EXPECT_EQ("", script.calls);

    // It can live on the stack only because its registration is refused; a resource that the
    // manager holds is deleted on its last release.
    PlainResource other("p", kPlain);
    EXPECT_FALSE(manager.registerResource("p", &other));
    EXPECT_EQ(plain, manager.find("p"));
    manager.release(plain);
}

TEST_F(ResourceManagerTest, HandBuiltResourceUnderAnotherNameLeavesOnRelease)
{
    // The resource calls itself "pixels" but is registered under another name, so the release has
    // to remove the entry by the registered name, not by getName().
    PlainResource* resource = new PlainResource("pixels", kPlain);
    resource->load();
    resource->create();
    ASSERT_TRUE(manager.registerResource("generated/colour", resource));
    // Registering leaves no reference for the caller. This one and the one from load() make two,
    // which the two releases below give back.
    resource->addRef();
    EXPECT_EQ(resource, manager.load("generated/colour", kPlain, nullptr, true));
    manager.release(resource);
    manager.release(resource);
    EXPECT_EQ(nullptr, manager.find("generated/colour"));
}

TEST(ResourceManagerKeepTest, KeptResourcesAreDeletedWithTheManager)
{
    // Declared outside the block because the manager's destructor deletes the kept resource, which
    // then still writes to the script.
    Script script;
    FakeDesc desc{ &script };
    {
        ResourceManager manager;
        manager.registerLoader(kFake, new GenericResourceDescLoader<FakeResource, FakeDesc>(kFake));
        Resource* kept = manager.load("input.lua", kFake, &desc, true);
        // The only reference passes to the manager here, so the test must not release this
        // resource.
        EXPECT_TRUE(manager.keep(kept));
        Resource* shared = manager.load("general.lua", kFake, &desc, true);
        // The result is dropped because it is the same pointer as shared; the call raises the
        // count to 2, hence the two releases below.
        manager.load("general.lua", kFake, &desc, true);
        EXPECT_FALSE(manager.keep(shared));  // this load did not create it
        EXPECT_FALSE(manager.keep(nullptr));
        script.calls.clear();
        manager.release(shared);
        manager.release(shared);
        EXPECT_EQ(1, script.deleted);
        // Cleared so that only what the manager's destructor causes is recorded.
        script.calls.clear();
    }
    // One deletion is general.lua at its last release, the other input.lua when the manager went.
    EXPECT_EQ(2, script.deleted);
    EXPECT_EQ("", script.calls);  // deleted without destroyCreated or unloadData
}

TEST(ResourceManagerKeepTest, ProcessWideInstanceIsOne)
{
    EXPECT_EQ(&ResourceManager::getInstance(), &ResourceManager::getInstance());
}

namespace {

// A global, because a handler given to atexit takes no arguments.
Entity* exitWitness = nullptr;

// Runs at exit after every process-wide object made later than its
// registration is gone and before those made earlier go.
void checkRegistryStillThere()
{
    // _exit() ends the process at once, without running the remaining exit handlers, so the status
    // is the outcome of the check: 0 if the registry still finds the witness, 3 if not.
    _exit(EntityRegistry::getInstance().findEntity(exitWitness->getId()) == exitWitness ? 0 : 3);
}

}  // namespace

TEST(ResourceManagerKeepTest, RegistryOutlivesTheManagerEvenWhenMadeLater)
{
    // A fresh process, so the manager is the first process-wide object used
    // there, as in the engine, where no registered entity exists before the
    // resource loaders are registered. The kept resources it deletes at exit
    // leave the registry then, so the registry must still be there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Exit work runs in reverse order. If the registry were first made by the witness, after the
    // atexit call, it would be destroyed before the check runs. The steps must therefore stay in
    // this order: manager, handler, witness.
    EXPECT_EXIT(
        {
            ResourceManager::getInstance();
            std::atexit(checkRegistryStillThere);
            exitWitness = new Entity("witness", true);  // stays registered to the end
            std::exit(1);
        },
        ::testing::ExitedWithCode(0), "");
}

namespace {

// A delete listener that looks at the dying resource and at the manager
// that held it, and asks the manager for the same name again.
struct ResourceDeathProbe : ActionListener {
    ResourceManager* manager;
    FakeDesc* desc;
    // Returned by runsScript(), so that one probe type can act as either kind of listener.
    bool scripts;
    std::vector<std::string> seen;
    // Carries a reference taken inside the callback, which the test has to release.
    Resource* reloaded = nullptr;

    ResourceDeathProbe(ResourceManager* m, FakeDesc* d, bool s) : manager(m), desc(d), scripts(s) {}
    bool runsScript() const override { return scripts; }
    void onAction(Entity* sender, int, void*, void*) override
    {
        // The cast gives null once ~FakeResource() has finished and only the base part is left.
        // The deleted count covers the time before that, since the destructor raises it while the
        // cast would still succeed.
        FakeResource* whole = dynamic_cast<FakeResource*>(sender);
        seen.push_back(whole != nullptr ? "whole" : "half-destroyed");
        seen.push_back(desc->script->deleted == 0 ? "not deleted" : "deleted");
        seen.push_back(manager->find(sender->getName()) == nullptr ? "name forgotten" : "name still held");
        // The id must no longer lead to the resource, although the object itself is still whole.
        seen.push_back(EntityRegistry::getInstance().findEntity(sender->getId()) == nullptr ? "unfound" : "found");
        // If the name were still held, this could hand back the dying object. The new resource has
        // no listener, so releasing it later does not come back here.
        reloaded = manager->load(sender->getName(), kFake, desc, true);
    }
};

}  // namespace

// However the last reference goes (the last release, or the kept resources
// at shut-down), the manager forgets the name first, and the listeners see a
// whole resource: asking for its name again makes a new one, which the
// manager then holds in its place.
TEST_F(ResourceManagerTest, ListenersOfTheLastReleaseSeeAWholeResourceTheManagerForgot)
{
    // loads is the number of references taken. Kept cases use one load, because keep() refuses a
    // resource that its latest load did not create.
    struct Case {
        const char* name;
        bool scripts;
        int loads;
        bool kept;
    };
    const Case cases[] = {
        {"engine listener, one holder", false, 1, false},
        {"script listener, one holder", true, 1, false},
        {"script listener, three holders", true, 3, false},
        {"engine listener, kept for the run", false, 1, true},
        {"script listener, kept for the run", true, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Assigns into the same object, so the pointer in desc stays valid while the counters
        // start again from zero.
        script = Script();
        Resource* resource = nullptr;
        for (int i = 0; i < c.loads; ++i)
            resource = loadFake("level.lua");
        ASSERT_NE(nullptr, resource);
        ResourceDeathProbe probe(&manager, &desc, c.scripts);
        resource->addListener(&probe);
        if (c.kept) {
            ASSERT_TRUE(manager.keep(resource));
            // Drops the reference given to keep() while the manager stays alive, so the probe can
            // still call it from the callback.
            manager.releaseKept();
        } else {
            for (int i = 0; i < c.loads; ++i)
                manager.release(resource);
        }
        // Exactly these four entries also mean that the listener was told once, not once for each
        // release.
        EXPECT_EQ(probe.seen, (std::vector<std::string>{"whole", "not deleted", "name forgotten", "unfound"}));
        // Only the old resource is gone; the one loaded by the probe brings the count to 2 at its
        // own release below.
        EXPECT_EQ(1, script.deleted);
        ASSERT_NE(nullptr, probe.reloaded);
        EXPECT_EQ(probe.reloaded, manager.find("level.lua"));
        // A count of 1 is the probe's own load, with nothing carried over from the old holders.
        EXPECT_EQ(1, probe.reloaded->getRefCount());
        manager.release(probe.reloaded);
        EXPECT_EQ(nullptr, manager.find("level.lua"));
        EXPECT_EQ(2, script.deleted);
    }
}
