// Method descriptors, script classes and the class registry.
#include "script/Class.h"
#include "script/ClassRegistry.h"
#include "script/Method.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {
// The tests only compare the addresses of these two, to tell from function_ which of two methods
// of one name was found.
void first(void*, ScriptCallFrame&) {}
void second(void*, ScriptCallFrame&) {}
}  // namespace

TEST(Method, KeepsDeclaredTypesAndCapsTheirCounts)
{
    // SV_NONE still counts as a declared argument, hence 4 and not 3.
    Method m("m", &first, {SV_FLOAT, SV_INT, SV_STRING, SV_NONE}, {SV_FLOAT, SV_INT});
    EXPECT_EQ(m.numArgs_, 4);
    EXPECT_EQ(m.numResults_, 2);
    EXPECT_EQ(m.argTypes_[1], SV_INT);
    EXPECT_EQ(m.argTypes_[3], SV_NONE);
    // Fourteen arguments and four results are declared. The counts stop at 12 and 3, so a longer
    // list is accepted with its surplus uncounted.
    Method wide("w", &first,
                {SV_INT, SV_INT, SV_INT, SV_INT, SV_INT, SV_INT, SV_INT, SV_INT, SV_INT, SV_INT, SV_INT, SV_INT,
                 SV_INT, SV_INT},
                {SV_INT, SV_INT, SV_INT, SV_INT});
    EXPECT_EQ(wide.numArgs_, 12);
    EXPECT_EQ(wide.numResults_, 3);
}

TEST(Class, OwnMethodHidesParentsAndLookupClimbsTheChain)
{
    // Parents are declared first: each child holds a pointer to its parent, and locals die in
    // reverse order. The middle class gets no methods, so look-ups from the leaf have to pass
    // through it.
    Class root("Root", nullptr, nullptr);
    Class middle("Middle", nullptr, &root);
    Class leaf("Leaf", nullptr, &middle);
    root.addMethod(Method("shared", &first, {}));
    root.addMethod(Method("rootOnly", &first, {}));
    leaf.addMethod(Method("shared", &second, {}));

    ASSERT_NE(leaf.findMethod("shared"), nullptr);
    EXPECT_EQ(leaf.findMethod("shared")->function_, &second);
    // The leaf's own "shared" must not show from its parent.
    EXPECT_EQ(middle.findMethod("shared")->function_, &first);
    ASSERT_NE(leaf.findMethod("rootOnly"), nullptr);
    EXPECT_EQ(leaf.findMethod("rootOnly")->function_, &first);
    EXPECT_EQ(leaf.findMethod("missing"), nullptr);
    EXPECT_EQ(root.findMethod("Shared"), nullptr);  // case-sensitive
}

// Look-ups are remembered per class: a method added afterwards anywhere
// along the chain must still be seen, and a name is matched by its text
// even when a later name lives at the same address.
TEST(Class, RememberedLookupsFollowChangesAndTexts)
{
    Class root("Root", nullptr, nullptr);
    Class leaf("Leaf", nullptr, &root);
    root.addMethod(Method("late", &first, {}));
    root.addMethod(Method("other", &first, {}));
    // These look-ups come before the additions on purpose: they leave one remembered hit and one
    // remembered miss, both of which then become outdated.
    ASSERT_NE(leaf.findMethod("late"), nullptr);
    EXPECT_EQ(leaf.findMethod("late")->function_, &first);
    EXPECT_EQ(leaf.findMethod("unknownYet"), nullptr);

    leaf.addMethod(Method("late", &second, {}));
    root.addMethod(Method("unknownYet", &second, {}));
    EXPECT_EQ(leaf.findMethod("late")->function_, &second);
    ASSERT_NE(leaf.findMethod("unknownYet"), nullptr);
    EXPECT_EQ(leaf.findMethod("unknownYet")->function_, &second);

    // The pointer stays the same while the text changes, so a memory keyed by address alone would
    // answer "late" for "other".
    char name[16];
    std::strcpy(name, "late");
    ASSERT_NE(leaf.findMethod(name), nullptr);
    EXPECT_STREQ(leaf.findMethod(name)->name_, "late");
    std::strcpy(name, "other");
    ASSERT_NE(leaf.findMethod(name), nullptr);
    EXPECT_STREQ(leaf.findMethod(name)->name_, "other");
    std::strcpy(name, "none");
    EXPECT_EQ(leaf.findMethod(name), nullptr);
}

TEST(Class, SecondMethodOfANameIsDropped)
{
    Class c("C", nullptr, nullptr);
    // The argument counts differ, 1 against 2, to show that the whole first descriptor stays and
    // not just its function.
    c.addMethod(Method("m", &first, {SV_INT}));
    c.addMethod(Method("m", &second, {SV_FLOAT, SV_FLOAT}));
    ASSERT_NE(c.findMethod("m"), nullptr);
    EXPECT_EQ(c.findMethod("m")->function_, &first);
    EXPECT_EQ(c.findMethod("m")->numArgs_, 1);
    EXPECT_EQ(c.getMethods().size(), 1u);
}

TEST(ClassRegistry, FirstClassOfANameStays)
{
    // A fresh name per run: the registry lives as long as the process.
    static int run = 0;
    // Static, so the texts outlive the test as the registered class does. On the first run slot 0
    // is taken and run is already 1 when the name is built: "RegistryTestClass1".
    static std::string names[16];
    std::string& name = names[run++ % 16];
    name = "RegistryTestClass" + std::to_string(run);
    ClassRegistry& registry = ClassRegistry::getInstance();
    Class* a = new Class(name.c_str(), nullptr, nullptr);
    Class* b = new Class(name.c_str(), nullptr, nullptr);
    EXPECT_TRUE(registry.registerClass(a));
    EXPECT_FALSE(registry.registerClass(b));
    // The refused class still belongs to the caller. The accepted one is not deleted here, as the
    // registry goes on returning it.
    delete b;
    EXPECT_EQ(registry.findClass(name.c_str()), a);
    EXPECT_EQ(registry.findClass(("registrytestclass" + std::to_string(run)).c_str()), nullptr);
    EXPECT_EQ(registry.findClass(nullptr), nullptr);

    // The same buffer naming another class, then no class.
    char buffer[64];
    std::strcpy(buffer, name.c_str());
    EXPECT_EQ(registry.findClass(buffer), a);
    std::strcpy(buffer, "NoSuchRegistryTestClass");
    EXPECT_EQ(registry.findClass(buffer), nullptr);
}
