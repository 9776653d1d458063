// The rows of the script API: one table per area, each in the order its
// functions are documented for script writers. A row gives the script name,
// the native function and the declared argument and result types, e.g.
//   Method("bitAND", &bitAnd, {SV_INT, SV_INT}, {SV_INT}),
#include "script/ScriptApi.h"

#include "script/EntityScriptFunctions.h"
#include "script/GeneralScriptFunctions.h"
#include "script/StreamScriptFunctions.h"
#include "script/XMLConfigFileScriptFunctions.h"

#include "base/log/Log.h"

#include <cstring>

namespace {

// The rows of the script host's own areas. The classes of the scene graph,
// terrain, physics and audio get their rows from script/bindings, added
// through ScriptApi::extendClass before the classes are built; a name whose
// native function does not exist has no row, so it stays unbound rather
// than pretending to work.

// --- General functions: bit operations, logging, running script files,
// HTTP, scene files, MD5, directory listing, script timers (globals) ---
const MethodTable generalFunctions = {
    Method("bitAND", &GeneralScriptFunctions::bitAnd, {SV_INT, SV_INT}, {SV_INT}),
    Method("print", &GeneralScriptFunctions::print, {SV_NONE, SV_NONE, SV_NONE, SV_NONE, SV_NONE, SV_NONE}),
    Method("source", &GeneralScriptFunctions::source, {SV_STRING, SV_NONE}),
    Method("printCallstack", &GeneralScriptFunctions::printCallstack, {}),
    Method("httpGet", &GeneralScriptFunctions::httpGet, {SV_STRING}, {SV_STRING}),
    Method("getMD5", &GeneralScriptFunctions::getMD5, {SV_STRING}, {SV_OWNED_STRING}),
    Method("getFiles", &GeneralScriptFunctions::getFiles, {SV_STRING, SV_STRING, SV_NONE}, {SV_INT}),
    Method("addTimer", &GeneralScriptFunctions::addTimer, {SV_FLOAT, SV_STRING, SV_NONE}, {SV_INT}),
    Method("removeTimer", &GeneralScriptFunctions::removeTimer, {SV_INT}),
    Method("setTimerTime", &GeneralScriptFunctions::setTimerTime, {SV_INT, SV_FLOAT}),
};


// --- Network message streams ---
const MethodTable streamMethods = {
    Method("streamWriteTimestamp", &StreamScriptFunctions::writeTimestamp, {}),
    Method("streamWriteBool", &StreamScriptFunctions::writeBool, {SV_BOOL}),
    Method("streamWriteInt8", &StreamScriptFunctions::writeInt8, {SV_INT}),
    Method("streamWriteUInt8", &StreamScriptFunctions::writeInt8, {SV_INT}),
    Method("streamWriteInt16", &StreamScriptFunctions::writeInt16, {SV_INT}),
    Method("streamWriteInt32", &StreamScriptFunctions::writeInt32, {SV_INT}),
    Method("streamWriteIntN", &StreamScriptFunctions::writeIntN, {SV_INT, SV_INT}),
    Method("streamWriteFloat32", &StreamScriptFunctions::writeFloat32, {SV_FLOAT}),
    Method("streamWriteString", &StreamScriptFunctions::writeString, {SV_STRING}),
    Method("streamReadBool", &StreamScriptFunctions::readBool, {}, {SV_BOOL}),
    Method("streamReadInt8", &StreamScriptFunctions::readInt8, {}, {SV_INT}),
    Method("streamReadUInt8", &StreamScriptFunctions::readUInt8, {}, {SV_INT}),
    Method("streamReadInt16", &StreamScriptFunctions::readInt16, {}, {SV_INT}),
    Method("streamReadInt32", &StreamScriptFunctions::readInt32, {}, {SV_INT}),
    Method("streamReadIntN", &StreamScriptFunctions::readIntN, {SV_INT}, {SV_INT}),
    Method("streamReadFloat32", &StreamScriptFunctions::readFloat32, {}, {SV_FLOAT}),
    Method("streamReadString", &StreamScriptFunctions::readString, {}, {SV_OWNED_STRING}),
    Method("streamGetNumOfUnreadBits", &StreamScriptFunctions::getNumOfUnreadBits, {}, {SV_INT}),
    Method("streamGetReadOffset", &StreamScriptFunctions::getReadOffset, {}, {SV_INT}),
    Method("streamSetReadOffset", &StreamScriptFunctions::setReadOffset, {SV_INT}),
};

// --- Entity, Properties and XMLConfigFile ---
const MethodTable entityMethods = {
    Method("delete", &EntityScriptFunctions::deleteEntity, {}),
    Method("getClassName", &EntityScriptFunctions::getClassName, {}, {SV_STRING}),
    Method("addDeleteListener", &EntityScriptFunctions::addDeleteListener, {SV_STRING, SV_NONE}, {SV_INT}),
    Method("removeDeleteListener", &EntityScriptFunctions::removeDeleteListener, {SV_INT}),
};
// These rows are attached to the Properties class, and XMLConfigFile names that class as its
// parent. No row lists the object the method is called on: getXMLInt declares only its SV_STRING
// argument and its SV_INT result. A setter takes the value as its second argument and declares no
// result, so the type in its name, its second argument type and the result type of the matching
// getter have to be kept in step.
const MethodTable propertiesMethods = {
    Method("getXMLInt", &XMLConfigFileScriptFunctions::getXMLInt, {SV_STRING}, {SV_INT}),
    Method("getXMLFloat", &XMLConfigFileScriptFunctions::getXMLFloat, {SV_STRING}, {SV_FLOAT}),
    Method("getXMLBool", &XMLConfigFileScriptFunctions::getXMLBool, {SV_STRING}, {SV_BOOL}),
    Method("getXMLString", &XMLConfigFileScriptFunctions::getXMLString, {SV_STRING}, {SV_STRING}),
    Method("setXMLInt", &XMLConfigFileScriptFunctions::setXMLInt, {SV_STRING, SV_INT}),
    Method("setXMLFloat", &XMLConfigFileScriptFunctions::setXMLFloat, {SV_STRING, SV_FLOAT}),
    Method("setXMLBool", &XMLConfigFileScriptFunctions::setXMLBool, {SV_STRING, SV_BOOL}),
    Method("setXMLString", &XMLConfigFileScriptFunctions::setXMLString, {SV_STRING, SV_STRING}),
    Method("hasXMLProperty", &XMLConfigFileScriptFunctions::hasXMLProperty, {SV_STRING}, {SV_BOOL}),
};
// Only saving belongs to this class itself; reading and setting values comes from its parent row,
// Properties. Creating and loading are global functions instead, because at that point there is no
// object yet to call a method on.
const MethodTable xmlConfigFileMethods = {
    Method("saveXMLFile", &XMLConfigFileScriptFunctions::saveXMLFile, {}),
};
// createXMLFile and loadXMLFile (globals).
const MethodTable xmlFileFunctions = {
    Method("createXMLFile", &XMLConfigFileScriptFunctions::createXMLFile, {SV_STRING, SV_STRING, SV_STRING},
           {SV_INT}),
    Method("loadXMLFile", &XMLConfigFileScriptFunctions::loadXMLFile, {SV_STRING, SV_STRING}, {SV_INT}),
};

// The list is handed out by mutable reference so that addGlobalFunctions can append to it, while
// code outside this file gets the const view from getGlobalFunctionTables. Being a function-local
// static, it is built on the first call, whichever caller comes first.
std::vector<const MethodTable*>& globalFunctionTables()
{
    // Only the addresses of the tables are stored, so a table has to stay alive as long as the
    // list is used. Later additions land behind these two. An append may reallocate the vector: a
    // reference to the list stays good, but an iterator into it does not.
    static std::vector<const MethodTable*> tables = {
        &generalFunctions,
        &xmlFileFunctions,
    };
    return tables;
}

// A parent is given by name and stands above its children, as with Entity, Properties,
// XMLConfigFile; keep that order when adding a row. Class names are unique, since extendClass
// stops at the first match. Each create and new function starts as null and is filled in through
// extendClass. The create name is spelled out because it need not follow the class name:
// NavigationPath has createNavPath. The two constructor classes have neither a parent nor a create
// name.
std::vector<ScriptClassRow>& classRows()
{
    // name, parent, create name, create function, new function, constructor class, methods
    static std::vector<ScriptClassRow> rows = {
        {"Entity", nullptr, nullptr, nullptr, nullptr, false, {&entityMethods}},
        {"Properties", "Entity", nullptr, nullptr, nullptr, false, {&propertiesMethods}},
        {"XMLConfigFile", "Properties", nullptr, nullptr, nullptr, false, {&xmlConfigFileMethods}},
        {"Node", "Entity", nullptr, nullptr, nullptr, false, {}},
        {"ScenegraphNode", "Node", nullptr, nullptr, nullptr, false, {}},
        {"RawTransformGroup", "ScenegraphNode", nullptr, nullptr, nullptr, false, {}},
        {"TransformGroup", "RawTransformGroup", "createTransformGroup", nullptr, nullptr, false, {}},
        {"Light", "TransformGroup", nullptr, nullptr, nullptr, false, {}},
        {"Camera", "TransformGroup", "createCamera", nullptr, nullptr, false, {}},
        {"Shape", "TransformGroup", nullptr, nullptr, nullptr, false, {}},
        {"AudioSource", "TransformGroup", "createAudioSource", nullptr, nullptr, false, {}},
        {"TerrainDetailTransformGroup", "TransformGroup", nullptr, nullptr, nullptr, false, {}},
        {"FoliageTransformGroup", "TerrainDetailTransformGroup", nullptr, nullptr, nullptr, false, {}},
        {"TerrainTransformGroup", "TransformGroup", nullptr, nullptr, nullptr, false, {}},
        {"CharacterSet", "Entity", nullptr, nullptr, nullptr, false, {}},
        {"Overlay", "Entity", "createOverlay", nullptr, nullptr, false, {}},
        {"StreamedSample", "Entity", "createStreamedSample", nullptr, nullptr, false, {}},
        {"Sample", "Entity", "createSample", nullptr, nullptr, false, {}},
        {"ParticleSystem", "Entity", nullptr, nullptr, nullptr, false, {}},
        {"Precipitation", "Entity", nullptr, nullptr, nullptr, false, {}},
        {"Stream", "Entity", nullptr, nullptr, nullptr, false, {&streamMethods}},
        {"FoliageConstructor", nullptr, nullptr, nullptr, nullptr, true, {}},
        {"JointConstructor", nullptr, nullptr, nullptr, nullptr, true, {}},
        {"NavigationPath", "Entity", "createNavPath", nullptr, nullptr, false, {}},
    };
    // Every caller gets the same vector, so what extendClass writes into a row is what
    // getClassRows shows afterwards.
    return rows;
}

}  // namespace

// A live, read-only view rather than a snapshot: tables added later through addGlobalFunctions
// show up in a reference obtained earlier.
const std::vector<const MethodTable*>& ScriptApi::getGlobalFunctionTables()
{
    return globalFunctionTables();
}

// What the rows contain depends on when they are read: before the extendClass calls, a class such
// as Camera has a create name but no create function and no methods.
const std::vector<ScriptClassRow>& ScriptApi::getClassRows()
{
    return classRows();
}

// Each of the last three arguments may be null, which leaves that part of the row as it is, so a
// class can be filled in over several calls. Method tables accumulate, while a later non-null
// function replaces the earlier one. For example, extending Camera with a table and a create
// function gives its row one method table and that function, and its new function stays null. The
// table is kept by pointer and must outlive the rows; className must not be null.
bool ScriptApi::extendClass(const char* className, const MethodTable* methods, Class::CreateFunction createFunction,
                            Class::NewFunction newFunction)
{
    // The row is taken by reference; with a copy, the changes below would be lost at the end of
    // the iteration.
    for (ScriptClassRow& row : classRows()) {
        // The text is compared, not the pointer, because the caller's literal may lie at another
        // address. The match is exact, including case.
        if (std::strcmp(row.name_, className) != 0)
            continue;
        // Tables already in the row stay in front: extending Entity gives entityMethods first,
        // then the new table. Passing the same table twice lists it twice.
        if (methods != nullptr)
            row.methodTables_.push_back(methods);
        if (createFunction != nullptr)
            row.createFunction_ = createFunction;
        if (newFunction != nullptr)
            row.newFunction_ = newFunction;
        return true;
    }
    // Reached only when no row matched, so nothing has been changed. An unknown name does not
    // create a class; a new class needs its own row in classRows first.
    Log::getInstance() << "Error: script API has no class " << className << "\n";
    return false;
}

// The pointer is stored without a check or a copy, so it must be non-null and point to a table
// that outlives the list.
void ScriptApi::addGlobalFunctions(const MethodTable* functions)
{
    globalFunctionTables().push_back(functions);
}
