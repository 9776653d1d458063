// Typed user attributes and the per-node map of them.
#include "scenegraph/TransformGroup.h"
#include "scenegraph/UserAttributeMap.h"

#include <gtest/gtest.h>

#include <memory>

// Checks typed user attributes alone and inside the map that keys them by name. An attribute holds
// one value at a time: each setter replaces both type and value, and a getter of another type then
// gives its empty default. The map creates an attribute on first request and afterwards hands back
// the same object, so a caller changes it through the returned pointer. Copying, of one attribute
// or a whole map, gives independent values.
TEST(UserAttributeTest, EachSetterGivesItsTypeAndValue)
{
    UserAttribute attribute(UserAttribute::TYPE_INTEGER);
    EXPECT_EQ(0, attribute.getInt());

    attribute.setBool(true);
    EXPECT_EQ(UserAttribute::TYPE_BOOLEAN, attribute.getType());
    EXPECT_TRUE(attribute.getBool());

    attribute.setFloat(2.5f);
    EXPECT_EQ(UserAttribute::TYPE_FLOAT, attribute.getType());
    EXPECT_FLOAT_EQ(2.5f, attribute.getFloat());
    // No conversion takes place: 2.5 is not zero, yet the boolean getter gives false once the type
    // is float.
    EXPECT_FALSE(attribute.getBool());

    attribute.setScriptCallback("onCreate");
    EXPECT_EQ(UserAttribute::TYPE_SCRIPT_CALLBACK, attribute.getType());
    EXPECT_STREQ("onCreate", attribute.getString());

    attribute.setString(nullptr);
    EXPECT_EQ(UserAttribute::TYPE_STRING, attribute.getType());
    EXPECT_STREQ("", attribute.getString());
}

TEST(UserAttributeTest, IntegerStringIntegerLeavesNoTextBehind)
{
    UserAttributeMap map;
    map.findOrCreate("n", UserAttribute::TYPE_INTEGER)->setInt(1);
    map.findOrCreate("n", UserAttribute::TYPE_STRING)->setString("text");
    // The requested type counts only on creation. The entry is still the string "text" here, and
    // it is setInt that turns it into an integer and drops the text.
    UserAttribute* attribute = map.findOrCreate("n", UserAttribute::TYPE_INTEGER);
    EXPECT_EQ(UserAttribute::TYPE_STRING, attribute->getType());
    attribute->setInt(7);

    EXPECT_EQ(1u, map.size());
    EXPECT_EQ(UserAttribute::TYPE_INTEGER, attribute->getType());
    EXPECT_EQ(7, attribute->getInt());
    EXPECT_STREQ("", attribute->getString());
    EXPECT_FALSE(attribute->hasText());
}

TEST(UserAttributeTest, FindOrCreateKeepsAnExistingAttributeUnchanged)
{
    UserAttributeMap map;
    EXPECT_EQ(nullptr, map.find("x"));
    UserAttribute* created = map.findOrCreate("x", UserAttribute::TYPE_FLOAT);
    EXPECT_EQ(UserAttribute::TYPE_FLOAT, created->getType());
    EXPECT_EQ(0.0f, created->getFloat());
    created->setFloat(3.0f);
    UserAttribute* found = map.findOrCreate("x", UserAttribute::TYPE_BOOLEAN);
    // The same address proves that asking for a boolean neither replaced nor reset the float.
    EXPECT_EQ(created, found);
    EXPECT_EQ(UserAttribute::TYPE_FLOAT, found->getType());
    EXPECT_FLOAT_EQ(3.0f, found->getFloat());
}

TEST(UserAttributeTest, CopyIsDeepAndTyped)
{
    struct Case {
        int type;
        // The lambdas capture nothing, so they convert to plain function pointers and the table
        // needs no std::function.
        void (*set)(UserAttribute&);
        void (*check)(const UserAttribute&);
    };
    const Case cases[] = {
        {UserAttribute::TYPE_BOOLEAN, [](UserAttribute& a) { a.setBool(true); },
         [](const UserAttribute& a) { EXPECT_TRUE(a.getBool()); }},
        {UserAttribute::TYPE_INTEGER, [](UserAttribute& a) { a.setInt(-12); },
         [](const UserAttribute& a) { EXPECT_EQ(-12, a.getInt()); }},
        {UserAttribute::TYPE_FLOAT, [](UserAttribute& a) { a.setFloat(0.25f); },
         [](const UserAttribute& a) { EXPECT_FLOAT_EQ(0.25f, a.getFloat()); }},
        {UserAttribute::TYPE_STRING, [](UserAttribute& a) { a.setString("abc"); },
         [](const UserAttribute& a) { EXPECT_STREQ("abc", a.getString()); }},
        {UserAttribute::TYPE_SCRIPT_CALLBACK, [](UserAttribute& a) { a.setScriptCallback("f"); },
         [](const UserAttribute& a) { EXPECT_STREQ("f", a.getString()); }},
    };
    for (const Case& c : cases) {
        auto source = std::make_unique<UserAttribute>(UserAttribute::TYPE_INTEGER);
        c.set(*source);
        std::unique_ptr<UserAttribute> copy(source->copy());
        // The source dies before the checks, so a copy that merely shared its text would read
        // freed memory.
        source.reset();
        EXPECT_EQ(c.type, copy->getType());
        c.check(*copy);
    }
}

TEST(UserAttributeTest, CopyFromReplacesTheWholeMap)
{
    UserAttributeMap source;
    source.findOrCreate("b", UserAttribute::TYPE_STRING)->setString("bee");
    source.findOrCreate("a", UserAttribute::TYPE_INTEGER)->setInt(1);
    UserAttributeMap target;
    target.findOrCreate("only-here", UserAttribute::TYPE_FLOAT)->setFloat(1.0f);
    // Same name as in the source but another type: the copy has to replace this entry, not merge
    // into it.
    target.findOrCreate("a", UserAttribute::TYPE_FLOAT)->setFloat(9.0f);

    target.copyFrom(source);
    // Changing the source afterwards must not reach the target, which still has to read "bee".
    source.findOrCreate("b", UserAttribute::TYPE_STRING)->setString("changed");

    ASSERT_EQ(2u, target.size());
    EXPECT_EQ(nullptr, target.find("only-here"));
    EXPECT_EQ(UserAttribute::TYPE_INTEGER, target.find("a")->getType());
    EXPECT_STREQ("bee", target.find("b")->getString());
    // "b" was inserted first, yet "a" leads: iteration follows the names, not the order of
    // insertion.
    EXPECT_EQ("a", target.getAttributes().begin()->first);

    UserAttributeMap empty;
    target.copyFrom(empty);
    EXPECT_TRUE(target.empty());
}

TEST(UserAttributeTest, RemoveDeletesOneAttribute)
{
    TransformGroup node("n");
    UserAttributeMap& map = node.getUserAttributes();
    map.findOrCreate("a", UserAttribute::TYPE_BOOLEAN);
    map.findOrCreate("b", UserAttribute::TYPE_BOOLEAN);
    EXPECT_TRUE(map.remove("a"));
    // The second removal finds nothing and reports false; "b" stays untouched.
    EXPECT_FALSE(map.remove("a"));
    EXPECT_EQ(1u, map.size());
    EXPECT_NE(nullptr, map.find("b"));
}
