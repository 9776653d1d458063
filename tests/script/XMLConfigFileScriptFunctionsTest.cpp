// XML configuration files from Lua: created, written and read by key, saved,
// loaded and saved again.
#include "support/ScriptApiTestFixture.h"

#include "base/io/FileSystem.h"
#include "base/io/NativeFileLoader.h"
#include "base/util/Entity.h"
#include "base/util/EntityRegistry.h"
#include "support/RecordingLogSink.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class XMLConfigFileScriptFunctionsTest : public ScriptApiTestFixture {
protected:
    void SetUp() override
    {
        ScriptApiTestFixture::SetUp();
        FileSystem::getInstance().removeAllLoaders();
        FileSystem::getInstance().addLoader(new NativeFileLoader(dir_.path(), 10));
        runOk("path = '" + dir_.file("settings.xml") + "'");
    }
    void TearDown() override
    {
        // Objects the snippets made live until a script deletes them.
        runOk("for _, id in ipairs(made or {}) do delete(id) end");
        FileSystem::getInstance().removeAllLoaders();
        ScriptApiTestFixture::TearDown();
    }

    TempDir dir_;
};

}  // namespace

TEST_F(XMLConfigFileScriptFunctionsTest, CreatedFileIsWrittenReadSavedLoadedAndSavedAgain)
{
    runOk("x = createXMLFile('settings', path, 'game') made = { x }\n"
          "setXMLInt(x, 'game.graphic.width', 800)\n"
          "setXMLFloat(x, 'game.audio.volume', 0.5)\n"
          "setXMLBool(x, 'game.audio#enable', true)\n"
          "setXMLString(x, 'game.player(1).name', 'Ada')\n"
          "w = getXMLInt(x, 'game.graphic.width') v = getXMLFloat(x, 'game.audio.volume')\n"
          "e = getXMLBool(x, 'game.audio#enable') n = getXMLString(x, 'game.player(1).name')\n"
          "cls = getClassName(x)\n"
          "saveXMLFile(x)");
    EXPECT_EQ(number("w"), 800);
    EXPECT_EQ(number("v"), 0.5);
    EXPECT_TRUE(boolean("e"));
    EXPECT_EQ(text("n"), "Ada");
    EXPECT_EQ(text("cls"), "XMLConfigFile");
    std::string saved = dir_.readFile("settings.xml");
    EXPECT_NE(saved.find("<volume>0.500000</volume>"), std::string::npos) << saved;
    EXPECT_NE(saved.find("enable=\"true\""), std::string::npos) << saved;

    runOk("y = loadXMLFile('again', path) made[2] = y\n"
          "w2 = getXMLInt(y, 'game.graphic.width') n2 = getXMLString(y, 'game.player(1).name')\n"
          "has = hasXMLProperty(y, 'game.player(1)') hasNot = hasXMLProperty(y, 'game.player(2)')\n"
          "setXMLInt(y, 'game.graphic.width', 1024) saveXMLFile(y)\n"
          "z = loadXMLFile('third', path) made[3] = z\n"
          "w3 = getXMLInt(z, 'game.graphic.width') v3 = getXMLFloat(z, 'game.audio.volume')");
    EXPECT_EQ(number("w2"), 800);
    EXPECT_EQ(text("n2"), "Ada");
    EXPECT_TRUE(boolean("has"));
    EXPECT_FALSE(boolean("hasNot"));
    EXPECT_EQ(number("w3"), 1024);
    EXPECT_EQ(number("v3"), 0.5);
}

TEST_F(XMLConfigFileScriptFunctionsTest, ValuesAreReadByTheConfigurationConventions)
{
    dir_.writeFile("values.xml", "<c><upper>TRUE</upper><one>1</one><mixed>12abc</mixed><word>abc</word>"
                                 "<f>2.25</f></c>");
    runOk("x = loadXMLFile('values', 'values.xml') made = { x }\n"
          "upper = getXMLBool(x, 'c.upper') one = getXMLBool(x, 'c.one') missing = getXMLBool(x, 'c.none')\n"
          "mixed = getXMLInt(x, 'c.mixed') word = getXMLInt(x, 'c.word') f = getXMLFloat(x, 'c.f')\n"
          "noInt = getXMLInt(x, 'c.none') noString = getXMLString(x, 'c.none')");
    EXPECT_TRUE(boolean("upper"));
    EXPECT_EQ(typeOf("one"), "boolean");
    EXPECT_FALSE(boolean("one"));
    EXPECT_EQ(typeOf("missing"), "nil");
    EXPECT_EQ(number("mixed"), 12);
    EXPECT_EQ(number("word"), 0);
    EXPECT_EQ(number("f"), 2.25);
    EXPECT_EQ(typeOf("noInt"), "nil");
    EXPECT_EQ(typeOf("noString"), "nil");
}

TEST_F(XMLConfigFileScriptFunctionsTest, SetXMLFloatWritesSixDecimals)
{
    runOk("x = createXMLFile('f', path, 'r') made = { x } setXMLFloat(x, 'r.v', 0.5) s = getXMLString(x, 'r.v')\n"
          "setXMLInt(x, 'r.i', 3.7) i = getXMLString(x, 'r.i')");
    EXPECT_EQ(text("s"), "0.500000");
    EXPECT_EQ(text("i"), "4");
}

TEST_F(XMLConfigFileScriptFunctionsTest, SettersIgnoreValuesOfAnotherKind)
{
    runOk("x = createXMLFile('k', path, 'r') made = { x }\n"
          "setXMLString(x, 'r.s', 5) setXMLBool(x, 'r.b', 1) setXMLInt(x, 'r.i', 'text') setXMLString(x, 'r.t')\n"
          "s = hasXMLProperty(x, 'r.s') b = hasXMLProperty(x, 'r.b') i = hasXMLProperty(x, 'r.i') "
          "t = hasXMLProperty(x, 'r.t')");
    for (const char* name : {"s", "b", "i", "t"}) {
        EXPECT_EQ(typeOf(name), "boolean") << name;
        EXPECT_FALSE(boolean(name)) << name;
    }
}

TEST_F(XMLConfigFileScriptFunctionsTest, AMissingFileStillGivesAnObjectWithoutContent)
{
    RecordingLogSink log;
    runOk("x = loadXMLFile('gone', 'missing.xml') made = { x }\n"
          "v = getXMLString(x, 'game') setXMLString(x, 'game.a', 'b') after = getXMLString(x, 'game.a')");
    EXPECT_GT(number("x"), 0);
    EXPECT_EQ(typeOf("v"), "nil");
    EXPECT_EQ(typeOf("after"), "nil");
    EXPECT_FALSE(log.text().empty());
}

TEST_F(XMLConfigFileScriptFunctionsTest, DeleteRemovesTheObject)
{
    runOk("x = createXMLFile('d', path, 'r') delete(x) after = getClassName(x)");
    EXPECT_EQ(typeOf("after"), "nil");
    EXPECT_EQ(EntityRegistry::getInstance().findEntity(static_cast<int>(number("x"))), nullptr);
}

TEST_F(XMLConfigFileScriptFunctionsTest, PropertiesMethodsDoNothingOnOtherObjects)
{
    Entity plain("plain", true);
    runOk("e = " + std::to_string(plain.getId()) + " setXMLInt(e, 'a.b', 1) v = getXMLInt(e, 'a.b') "
          "saveXMLFile(e)");
    EXPECT_EQ(typeOf("v"), "nil");
}
