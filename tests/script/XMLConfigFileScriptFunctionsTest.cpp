// XML configuration files from Lua: created, written and read by key, saved,
// loaded and saved again.
#include "support/ScriptApiTestFixture.h"

#include "base/io/FileSystem.h"
#include "base/io/NativeFileLoader.h"
#include "base/util/Entity.h"
#include "base/util/EntityRegistry.h"
#include "support/RecordingLogSink.h"
#include "support/TempDir.h"

#include "script/ScriptApi.h"

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

// Drives the XML script methods on files in a temporary directory of the test's own. A native
// loader on that directory is the only one registered, so scripts can load by bare name such as
// 'values.xml' or by the full name in the Lua global path. Snippets list the ids they create in
// the global made, which TearDown walks to delete them. Results come back through Lua globals, the
// saved text or the recorded log.
class XMLConfigFileScriptFunctionsTest : public ScriptApiTestFixture {
protected:
    void SetUp() override
    {
        ScriptApiTestFixture::SetUp();
        // The FileSystem is one shared instance, so loaders registered earlier are dropped before
        // the test's own goes in; otherwise a name could be found elsewhere.
        FileSystem::getInstance().removeAllLoaders();
        FileSystem::getInstance().addLoader(new NativeFileLoader(dir_.path(), 10));
        runOk("path = '" + dir_.file("settings.xml") + "'");
    }
    void TearDown() override
    {
        // Objects the snippets made live until a script deletes them.
        runOk("for _, id in ipairs(made or {}) do delete(id) end");
        // The loader goes while dir_ still exists, as members are destroyed only after TearDown.
        FileSystem::getInstance().removeAllLoaders();
        ScriptApiTestFixture::TearDown();
    }

    // Constructed with the fixture, so the directory is there before SetUp asks for its path.
    TempDir dir_;
};

}  // namespace

TEST_F(XMLConfigFileScriptFunctionsTest, CreatedFileIsWrittenReadSavedLoadedAndSavedAgain)
{
    // In a key, dots lead to child elements, # names an attribute and (n) picks among elements of
    // one name, counted from 0. player(1) is thus the second player, written here without a first
    // one having been set.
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
    // The file's text is checked as well as the getters, since a setter and getter that agreed on
    // a wrong form would pass the reads above.
    EXPECT_NE(saved.find("<volume>0.5</volume>"), std::string::npos) << saved;
    EXPECT_NE(saved.find("enable=\"true\""), std::string::npos) << saved;

    // Loads the saved file into a second object, changes one value and saves over the same path.
    // The third object then has to show the new width next to the volume that nobody touched.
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
    // One element for each rule: TRUE is accepted in capitals, 1 is not a true value, a number is
    // read up to the first character that does not fit (12abc gives 12), and text without a number
    // gives 0.
    dir_.writeFile("values.xml", "<c><upper>TRUE</upper><one>1</one><mixed>12abc</mixed><word>abc</word>"
                                 "<f>2.25</f></c>");
    runOk("x = loadXMLFile('values', 'values.xml') made = { x }\n"
          "upper = getXMLBool(x, 'c.upper') one = getXMLBool(x, 'c.one') missing = getXMLBool(x, 'c.none')\n"
          "mixed = getXMLInt(x, 'c.mixed') word = getXMLInt(x, 'c.word') f = getXMLFloat(x, 'c.f')\n"
          "noInt = getXMLInt(x, 'c.none') noString = getXMLString(x, 'c.none')");
    EXPECT_TRUE(boolean("upper"));
    // Separates a present value that reads as false from a missing key, which gives nil.
    EXPECT_EQ(typeOf("one"), "boolean");
    EXPECT_FALSE(boolean("one"));
    EXPECT_EQ(typeOf("missing"), "nil");
    EXPECT_EQ(number("mixed"), 12);
    EXPECT_EQ(number("word"), 0);
    EXPECT_EQ(number("f"), 2.25);
    EXPECT_EQ(typeOf("noInt"), "nil");
    EXPECT_EQ(typeOf("noString"), "nil");
}

// The shortest text that reads back as the same float; what has no such
// text is refused with a line, and the key keeps what it held.
TEST_F(XMLConfigFileScriptFunctionsTest, SetXMLFloatWritesTextThatReadsBackTheSameFloat)
{
    struct Case {
        const char* value;  // a Lua expression
        const char* text;   // null: refused
    };
    // 1/3 needs eight digits to name its float. 16777217 is 2^24 + 1, which a float cannot hold,
    // so the neighbour 16777216 is written. The two long values are the largest float and the
    // smallest subnormal, and both get a much shorter text.
    const Case cases[] = {
        {"0.5", "0.5"},
        {"4e-7", "4e-07"},
        {"-0.0", "-0"},
        {"1/3", "0.33333334"},
        {"16777217", "16777216"},
        {"3.4028234663852886e38", "3.4028235e+38"},
        {"1.401298464324817e-45", "1e-45"},
        {"0/0", nullptr},
        {"1/0", nullptr},
        {"-1/0", nullptr},
        {"1e39", nullptr},  // beyond the float range: an infinity as a float
    };
    for (const Case& c : cases) {
        // A fresh sink for each case, so a refusal logged for one value cannot satisfy the check
        // of the next.
        RecordingLogSink log;
        // The key starts out as 'old', which shows whether a refused value left it alone. The
        // expression is used twice, once for the setter and once for want, so Lua itself supplies
        // the expected number.
        runOk(std::string("x = createXMLFile('f', path, 'r') made = { x } setXMLString(x, 'r.v', 'old')\n") +
              "setXMLFloat(x, 'r.v', " + c.value + ") s = getXMLString(x, 'r.v') saveXMLFile(x)\n"
              "y = loadXMLFile('g', path) made[2] = y f = getXMLFloat(y, 'r.v')\n"
              "want = " + c.value);
        if (!c.text) {
            EXPECT_EQ(text("s"), "old") << c.value;
            // The line names the object (f) and the key (r.v), so a script's author can find the
            // call.
            EXPECT_TRUE(log.contains("Error: setXMLFloat: f r.v: the value ")) << log.text();
        } else {
            EXPECT_EQ(text("s"), c.text) << c.value;
            // Compared as the float the value narrows to.
            const float wanted = static_cast<float>(number("want"));
            EXPECT_EQ(static_cast<float>(number("f")), wanted) << c.value;
            // -0 and 0 compare equal, so the sign needs a check of its own.
            EXPECT_EQ(std::signbit(static_cast<float>(number("f"))), std::signbit(wanted)) << c.value;
        }
        // Deleted in each round because the next one assigns made anew, and TearDown reaches only
        // the ids in the last list.
        runOk("for _, id in ipairs(made) do delete(id) end made = {}");
    }
    // setXMLInt rounds to the nearest whole number: 3.7 is stored as 4, not cut to 3.
    runOk("x = createXMLFile('i', path, 'r') made = { x } setXMLInt(x, 'r.i', 3.7) i = getXMLString(x, 'r.i')");
    EXPECT_EQ(text("i"), "4");
}

// A Lua string may hold zero bytes; XML has no character for them, and a
// value cut at the first one would lose the rest without a word.
TEST_F(XMLConfigFileScriptFunctionsTest, SetXMLStringRefusesAZeroByteWithALine)
{
    RecordingLogSink log;
    // The doubled backslash lets Lua, not C++, turn \0 into the zero byte. The first refusal must
    // keep the old value; the second must not create the key, even though the zero is the last
    // byte and cutting there would lose no text.
    runOk("x = createXMLFile('z', path, 'r') made = { x } setXMLString(x, 'r.s', 'kept')\n"
          "setXMLString(x, 'r.s', 'ab\\0cd') s = getXMLString(x, 'r.s')\n"
          "setXMLString(x, 'r.t', 'ab\\0') t = hasXMLProperty(x, 'r.t')");
    EXPECT_EQ(text("s"), "kept");
    EXPECT_FALSE(boolean("t"));
    EXPECT_TRUE(log.contains("Error: setXMLString: z r.s: the string holds a zero byte")) << log.text();
    EXPECT_TRUE(log.contains("Error: setXMLString: z r.t: the string holds a zero byte")) << log.text();
}

TEST_F(XMLConfigFileScriptFunctionsTest, SettersIgnoreValuesOfAnotherKind)
{
    // A number for a string, a number for a bool, text for an int and no value at all. Lua would
    // readily turn 5 into '5', so the setter has to look at the type itself.
    runOk("x = createXMLFile('k', path, 'r') made = { x }\n"
          "setXMLString(x, 'r.s', 5) setXMLBool(x, 'r.b', 1) setXMLInt(x, 'r.i', 'text') setXMLString(x, 'r.t')\n"
          "s = hasXMLProperty(x, 'r.s') b = hasXMLProperty(x, 'r.b') i = hasXMLProperty(x, 'r.i') "
          "t = hasXMLProperty(x, 'r.t')");
    for (const char* name : {"s", "b", "i", "t"}) {
        // Makes sure hasXMLProperty really answered; a nil would count as false too.
        EXPECT_EQ(typeOf(name), "boolean") << name;
        EXPECT_FALSE(boolean(name)) << name;
    }
}

TEST_F(XMLConfigFileScriptFunctionsTest, AMissingFileStillGivesAnObjectWithoutContent)
{
    RecordingLogSink log;
    // loadXMLFile returns a usable id even when the file is not found. The object has no content
    // to hang a key on, so the setter has no effect and the read after it still gives nil.
    runOk("x = loadXMLFile('gone', 'missing.xml') made = { x }\n"
          "v = getXMLString(x, 'game') setXMLString(x, 'game.a', 'b') after = getXMLString(x, 'game.a')");
    EXPECT_GT(number("x"), 0);
    EXPECT_EQ(typeOf("v"), "nil");
    EXPECT_EQ(typeOf("after"), "nil");
    EXPECT_FALSE(log.text().empty());
}

TEST_F(XMLConfigFileScriptFunctionsTest, DeleteRemovesTheObject)
{
    // x is not listed in made because the snippet deletes it itself. The Lua global keeps the old
    // number, which is then used to show that neither the script nor the registry finds an object
    // for it.
    runOk("x = createXMLFile('d', path, 'r') delete(x) after = getClassName(x)");
    EXPECT_EQ(typeOf("after"), "nil");
    EXPECT_EQ(EntityRegistry::getInstance().findEntity(static_cast<int>(number("x"))), nullptr);
}

TEST_F(XMLConfigFileScriptFunctionsTest, PropertiesMethodsDoNothingOnOtherObjects)
{
    // A living entity that is no XML file: setter, getter and save must each pass over it without
    // raising a Lua error.
    Entity plain("plain", true);
    runOk("e = " + std::to_string(plain.getId()) + " setXMLInt(e, 'a.b', 1) v = getXMLInt(e, 'a.b') "
          "saveXMLFile(e)");
    EXPECT_EQ(typeOf("v"), "nil");
}

namespace {

// A table of rows of attributes, a chain of nested elements or a list of
// long texts, written by the setters into a new file, saved, loaded back
// and compared value by value. Every value also goes through the getters
// before the save, so what is compared is what the script saw.
const char* const ROUND_TRIP_FUNCTIONS = R"(
function cell(r, c)
    return 'table.r(' .. r .. ')#c' .. c
end
-- A text with everything a writer must take care of: markup, quotes,
-- white space at the ends and in runs, tabs and line ends, the end of a
-- CDATA section, bytes of other encodings and control bytes.
function awkward(i)
    local pieces = { ' lead', 'trail ', 'a  b', 'tab\there', 'line\nend\r\n', '<&>"\'', ']]>', 'x]]>]]>y',
                     'Jos\233', '\1\2\31', '\233\188\128', '&#x41;', '&amp;', '' }
    return pieces[i % #pieces + 1] .. tostring(i)
end
function writeTable(x, rows, columns)
    for r = 0, rows - 1 do
        for c = 0, columns - 1 do
            setXMLInt(x, cell(r, c), (r * 7 + c) % 1000 - 500)
        end
    end
end
function checkTable(x, rows, columns)
    local wrong = 0
    for r = 0, rows - 1 do
        for c = 0, columns - 1 do
            if getXMLInt(x, cell(r, c)) ~= (r * 7 + c) % 1000 - 500 then wrong = wrong + 1 end
        end
    end
    if getXMLInt(x, cell(rows, 0)) ~= nil then wrong = wrong + 1 end
    return wrong
end
function chainKey(depth)
    return 'table' .. string.rep('.n', depth)
end
function writeChain(x, depth)
    for d = 1, depth, 97 do
        setXMLString(x, chainKey(d) .. '#v', awkward(d))
        setXMLFloat(x, chainKey(d) .. '#f', d / 7)
        setXMLBool(x, chainKey(d) .. '#b', d % 2 == 0)
    end
    setXMLString(x, chainKey(depth), awkward(depth))
    expectedFloats = {}
    for d = 1, depth, 97 do expectedFloats[d] = getXMLFloat(x, chainKey(d) .. '#f') end
end
function checkChain(x, depth)
    local wrong = 0
    for d = 1, depth, 97 do
        if getXMLString(x, chainKey(d) .. '#v') ~= awkward(d) then wrong = wrong + 1 end
        if getXMLFloat(x, chainKey(d) .. '#f') ~= expectedFloats[d] then wrong = wrong + 1 end
        if getXMLBool(x, chainKey(d) .. '#b') ~= (d % 2 == 0) then wrong = wrong + 1 end
    end
    if getXMLString(x, chainKey(depth)) ~= awkward(depth) then wrong = wrong + 1 end
    return wrong
end
function longText(i, length)
    local piece = awkward(i) .. string.rep('0123456789', 10) .. '\n  '
    return string.rep(piece, math.floor(length / #piece) + 1)
end
function writeLong(x, count, length)
    for i = 0, count - 1 do
        setXMLString(x, 'table.v(' .. i .. ')', longText(i, length))
        setXMLString(x, 'table.v(' .. i .. ')#a', longText(i + 1, length))
    end
end
function checkLong(x, count, length)
    local wrong = 0
    for i = 0, count - 1 do
        if getXMLString(x, 'table.v(' .. i .. ')') ~= longText(i, length) then wrong = wrong + 1 end
        if getXMLString(x, 'table.v(' .. i .. ')#a') ~= longText(i + 1, length) then wrong = wrong + 1 end
    end
    return wrong
end
)";

}  // namespace

// Each shape is written by a Lua function and verified by its partner, which recomputes the
// expected values and returns how many differ. Cell (1, 2) of a table, for example, must hold (7 +
// 2) % 1000 - 500 = -491. The table check also asks for the row after the last and counts anything
// but nil as a difference, so extra rows are noticed.
TEST_F(XMLConfigFileScriptFunctionsTest, WhatTheSettersWriteIsReadBackAfterSaveAndLoad)
{
    // The numbers in write and check have to match, because the check derives its expected values
    // from them. A chain sets attributes at depths 1, 98, 195 and so on, plus a text at the very
    // bottom. A long text repeats a piece until it passes the wanted length: the first is 109
    // bytes, so 65536 takes 602 copies, or 65618 bytes.
    struct Shape {
        const char* what;
        const char* write;  // Lua calls on the new file x
        const char* check;  // a Lua expression on the loaded file y: the values that differ
    };
    // Rows up to the most one key may append (index 4096), columns up to a
    // few hundred, chains up to the deepest a key may build.
    const Shape shapes[] = {
        {"4,097 rows of 8", "writeTable(x, 4097, 8)", "checkTable(y, 4097, 8)"},
        {"600 rows of 300", "writeTable(x, 600, 300)", "checkTable(y, 600, 300)"},
        {"3 rows of 2,000", "writeTable(x, 3, 2000)", "checkTable(y, 3, 2000)"},
        {"a chain 4,095 deep", "writeChain(x, 4095)", "checkChain(y, 4095)"},
        {"16 long texts", "writeLong(x, 16, 65536)", "checkLong(y, 16, 65536)"},
        {"one 2 MB text", "writeLong(x, 1, 2 * 1024 * 1024)", "checkLong(y, 1, 2 * 1024 * 1024)"},
    };
    // The functions become Lua globals, so defining them once serves all the shapes.
    runOk(ROUND_TRIP_FUNCTIONS);
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.what);
        RecordingLogSink log;
        // The same check runs twice: on x before the save, with '(y' rewritten to '(x', and on the
        // loaded y. Every check string must therefore contain '(y', or replace throws. x is
        // deleted before the load, so what y holds can only come from the file.
        runOk(std::string("x = createXMLFile('written', path, 'table') made = { x }\n") + shape.write +
              "\nbefore = " + std::string(shape.check).replace(std::string(shape.check).find("(y"), 2, "(x") +
              "\nsaveXMLFile(x) delete(x)\n"
              "y = loadXMLFile('read', path) made = { y }\n"
              "after = " + shape.check);
        // Separates the two halves: a difference here lies in the setters or getters, one that
        // shows only in after lies in saving or loading.
        EXPECT_EQ(number("before"), 0);
        EXPECT_EQ(number("after"), 0);
        // Cuts the log to 400 characters so that a failure with thousands of lines stays readable.
        EXPECT_FALSE(log.contains("Error")) << log.text().substr(0, 400);
    }
}

// Any float a script can hand over, from every bit pattern (subnormals, the
// extremes, NaN payloads, the infinities) and the edges by name, through
// setXMLFloat, a save and a load. Oracle: the float itself, bit for bit; a
// finite one must never be refused, a non-finite one must be, with a line.
RC_GTEST_FIXTURE_PROP(XMLConfigFileScriptFunctionsTest, FloatsComeBackBitExactOrAreRefusedOracleTheFloatItself, ())
{
    ScriptApi::registerScriptClasses();
    // Draws either a random 32-bit pattern or one of the named edges, which random bits would
    // seldom hit. FLT_MIN - FLT_TRUE_MIN is the largest subnormal.
    const float value = *rc::gen::oneOf(
        rc::gen::map(rc::gen::arbitrary<uint32_t>(),
                     [](uint32_t bits) {
                         float f;
                         // Copies the bits unchanged; a cast would convert the integer's value and
                         // yield only whole numbers.
                         std::memcpy(&f, &bits, sizeof f);
                         return f;
                     }),
        rc::gen::element(0.0f, -0.0f, FLT_MIN, -FLT_MIN, FLT_MAX, -FLT_MAX, FLT_TRUE_MIN, -FLT_TRUE_MIN,
                         FLT_MIN - FLT_TRUE_MIN, 1e-40f, 4e-7f, 0.1f, 16777216.0f, HUGE_VALF, -HUGE_VALF,
                         std::numeric_limits<float>::quiet_NaN()));
    RecordingLogSink log;
    // Handed over as a number, not spelled out in the snippet, so no decimal text comes between
    // the generated float and the setter. Widening a float to lua_Number is exact.
    lua_pushnumber(state(), static_cast<lua_Number>(value));
    lua_setglobal(state(), "value");
    // Uses run with RC_ASSERT instead of runOk, so that a failing script counts as a failure of
    // the property and RapidCheck can report and shrink the value.
    RC_ASSERT(run("x = createXMLFile('f', path, 'r') made = { x } setXMLFloat(x, 'r.v', value) saveXMLFile(x)\n"
                  "y = loadXMLFile('g', path) made[2] = y has = hasXMLProperty(y, 'r.v') f = getXMLFloat(y, 'r.v')") ==
              0);
    if (!std::isfinite(value)) {
        // The file is new, so a refused value must leave no key behind, not even an empty one.
        RC_ASSERT(!boolean("has"));
        RC_ASSERT(log.contains("Error: setXMLFloat: f r.v: the value "));
        return;
    }
    RC_ASSERT(boolean("has"));
    const float back = static_cast<float>(number("f"));
    // Compares bits, since == would take -0 for 0.
    RC_ASSERT(std::memcmp(&back, &value, sizeof value) == 0);
}
