// The catalogue rows: every general function, Stream method and Entity,
// Properties and XMLConfigFile function is bound, callable from Lua, under
// the class that owns it.
#include "support/ScriptApiTestFixture.h"

#include "script/Class.h"
#include "script/ClassRegistry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks that the script API's names can be reached from both sides: as Lua globals, through
// typeOf, and as native entries, through the script system or the class registry. One test walks a
// flat list of global functions. The other walks a table of classes with their names, compares it
// with what each class holds itself, and then looks up names that only a parent holds.
class ScriptApiTablesTest : public ScriptApiTestFixture {};

// Only the names a class holds itself belong here. Inherited ones must stay out, because the
// list's length is compared with getMethods().size().
struct ClassMethods {
    const char* className;
    std::vector<const char*> names;
};

}  // namespace

TEST_F(ScriptApiTablesTest, GeneralAndXmlFileFunctionsAreGlobals)
{
    const char* names[] = {"bitAND", "print", "source", "printCallstack", "httpGet", "getMD5", "getFiles",
                           "addTimer", "removeTimer", "setTimerTime", "createXMLFile", "loadXMLFile"};
    for (const char* name : names) {
        EXPECT_EQ(typeOf(name), "function") << name;
        EXPECT_NE(system_->findGlobalFunction(name), nullptr) << name;
    }
}

TEST_F(ScriptApiTablesTest, ClassMethodsAreGlobalsFoundThroughTheirClass)
{
    const ClassMethods classes[] = {
        {"Entity", {"delete", "getClassName", "addDeleteListener", "removeDeleteListener"}},
        {"Properties",
         {"getXMLInt", "getXMLFloat", "getXMLBool", "getXMLString", "setXMLInt", "setXMLFloat", "setXMLBool",
          "setXMLString", "hasXMLProperty"}},
        {"XMLConfigFile", {"saveXMLFile"}},
        {"Stream",
         {"streamWriteTimestamp", "streamWriteBool", "streamWriteInt8", "streamWriteUInt8", "streamWriteInt16",
          "streamWriteInt32", "streamWriteIntN", "streamWriteFloat32", "streamWriteString", "streamReadBool",
          "streamReadInt8", "streamReadUInt8", "streamReadInt16", "streamReadInt32", "streamReadIntN",
          "streamReadFloat32", "streamReadString", "streamGetNumOfUnreadBits", "streamGetReadOffset",
          "streamSetReadOffset"}},
    };
    for (const ClassMethods& entry : classes) {
        Class* scriptClass = ClassRegistry::getInstance().findClass(entry.className);
        ASSERT_NE(scriptClass, nullptr) << entry.className;
        // Together with the membership check below, equal sizes mean the two sets match, so a
        // method added to a class fails here until it is listed.
        EXPECT_EQ(scriptClass->getMethods().size(), entry.names.size()) << entry.className;
        for (const char* name : entry.names) {
            EXPECT_EQ(typeOf(name), "function") << name;
            EXPECT_NE(scriptClass->getMethods().count(name), 0u) << entry.className << " " << name;
        }
    }
    // Inherited down the tree: an XMLConfigFile answers Entity methods too.
    Class* xml = ClassRegistry::getInstance().findClass("XMLConfigFile");
    // XMLConfigFile itself holds just saveXMLFile, so findMethod has to climb to Properties for
    // this name and on to Entity for the next.
    EXPECT_NE(xml->findMethod("getXMLInt"), nullptr);
    EXPECT_NE(xml->findMethod("addDeleteListener"), nullptr);
    // One native function writes the low 8 bits for both names.
    Class* stream = ClassRegistry::getInstance().findClass("Stream");
    EXPECT_EQ(stream->findMethod("streamWriteInt8")->function_, stream->findMethod("streamWriteUInt8")->function_);
}
