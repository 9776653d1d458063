// Method descriptors, script classes and the class registry.
#include "script/Class.h"
#include "script/ClassRegistry.h"
#include "script/Method.h"

#include <gtest/gtest.h>

#include <string>

namespace {
void first(void*, ScriptCallFrame&) {}
void second(void*, ScriptCallFrame&) {}
}  // namespace

TEST(Method, KeepsDeclaredTypesAndCapsTheirCounts)
{
    Method m("m", &first, {SV_FLOAT, SV_INT, SV_STRING, SV_NONE}, {SV_FLOAT, SV_INT});
    EXPECT_EQ(m.numArgs_, 4);
    EXPECT_EQ(m.numResults_, 2);
    EXPECT_EQ(m.argTypes_[1], SV_INT);
    EXPECT_EQ(m.argTypes_[3], SV_NONE);
    Method wide("w", &first,
                {SV_INT, SV_INT, SV_INT, SV_INT, SV_INT, SV_INT, SV_INT, SV_INT, SV_INT, SV_INT, SV_INT, SV_INT,
                 SV_INT, SV_INT},
                {SV_INT, SV_INT, SV_INT, SV_INT});
    EXPECT_EQ(wide.numArgs_, 12);
    EXPECT_EQ(wide.numResults_, 3);
}

TEST(Class, OwnMethodHidesParentsAndLookupClimbsTheChain)
{
    Class root("Root", nullptr, nullptr);
    Class middle("Middle", nullptr, &root);
    Class leaf("Leaf", nullptr, &middle);
    root.addMethod(Method("shared", &first, {}));
    root.addMethod(Method("rootOnly", &first, {}));
    leaf.addMethod(Method("shared", &second, {}));

    ASSERT_NE(leaf.findMethod("shared"), nullptr);
    EXPECT_EQ(leaf.findMethod("shared")->function_, &second);
    EXPECT_EQ(middle.findMethod("shared")->function_, &first);
    ASSERT_NE(leaf.findMethod("rootOnly"), nullptr);
    EXPECT_EQ(leaf.findMethod("rootOnly")->function_, &first);
    EXPECT_EQ(leaf.findMethod("missing"), nullptr);
    EXPECT_EQ(root.findMethod("Shared"), nullptr);  // case-sensitive
}

TEST(Class, SecondMethodOfANameIsDropped)
{
    Class c("C", nullptr, nullptr);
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
    static std::string names[16];
    std::string& name = names[run++ % 16];
    name = "RegistryTestClass" + std::to_string(run);
    ClassRegistry& registry = ClassRegistry::getInstance();
    Class* a = new Class(name.c_str(), nullptr, nullptr);
    Class* b = new Class(name.c_str(), nullptr, nullptr);
    EXPECT_TRUE(registry.registerClass(a));
    EXPECT_FALSE(registry.registerClass(b));
    delete b;
    EXPECT_EQ(registry.findClass(name.c_str()), a);
    EXPECT_EQ(registry.findClass(("registrytestclass" + std::to_string(run)).c_str()), nullptr);
    EXPECT_EQ(registry.findClass(nullptr), nullptr);
}
