// The engine's script API: the 24 script classes with their methods, the
// global functions, the create functions and the two constructor classes.
// Made once at start-up, before any script runs.
#pragma once

#include "script/Class.h"
#include "script/Method.h"

#include <vector>

class IScriptSystem;

using MethodTable = std::vector<Method>;

// One row of the class tree.
struct ScriptClassRow {
    const char* name_;
    const char* parentName_;  // null for a root
    // The script name of the create function (a global) and the function,
    // null while the engine class behind it does not exist; a name without
    // its function is not bound.
    const char* createName_;
    Class::CreateFunction createFunction_;
    // Constructor classes only: the `new` of the class table.
    Class::NewFunction newFunction_;
    bool isConstructorClass_;
    // The method rows of the class, table by table.
    std::vector<const MethodTable*> methodTables_;
};

class ScriptApi {
public:
    // The 24 classes in the order they are made (parents first).
    static const std::vector<ScriptClassRow>& getClassRows();
    // The global functions, table by table, in registration order.
    static const std::vector<const MethodTable*>& getGlobalFunctionTables();

    // Subsystems above the script host (scene graph, terrain, physics,
    // audio) bring their own rows: they add them here before
    // registerScriptClasses runs. A create or new function given here fills
    // the class row's empty slot; an unknown class name is refused (false)
    // with a log line.
    static bool extendClass(const char* className, const MethodTable* methods,
                            Class::CreateFunction createFunction = nullptr,
                            Class::NewFunction newFunction = nullptr);
    static void addGlobalFunctions(const MethodTable* functions);

    // Builds every Class with its methods and registers it in the
    // ClassRegistry. Classes whose name is already registered are skipped.
    static void registerScriptClasses();
    // Binds the global functions, the names of the plain-class methods and
    // the create functions, and makes the constructor classes. Only rows with
    // a native function are bound.
    static void registerScriptFunctions(IScriptSystem& system);
};
