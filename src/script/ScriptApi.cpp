// Building the class tree and binding the script API's names.
#include "script/ScriptApi.h"

#include "script/ClassRegistry.h"
#include "script/IScriptSystem.h"
#include "script/ScriptStubUtil.h"

// Turns the class rows and function tables into registry classes and script bindings. The first
// method builds the Class objects with their methods, and the second binds names to a few shared
// stubs, passing descriptors only for the global functions. Both read the same rows, so extensions
// have to be added before either runs.
void ScriptApi::registerScriptClasses()
{
    ClassRegistry& registry = ClassRegistry::getInstance();
    for (const ScriptClassRow& row : getClassRows()) {
        // Finds only classes registered by earlier rows, so a parent's row must come before its
        // children's.
        Class* parent = row.parentName_ != nullptr ? registry.findClass(row.parentName_) : nullptr;
        Class* scriptClass = row.isConstructorClass_ ? new Class(row.name_, row.newFunction_)
                                                     : new Class(row.name_, row.createFunction_, parent);
        for (const MethodTable* table : row.methodTables_) {
            for (const Method& method : *table) {
                scriptClass->addMethod(method);
            }
        }
        // The registry keeps the class when it accepts it; a refused one is still owned here and
        // is freed with its methods.
        if (!registry.registerClass(scriptClass)) {
            delete scriptClass;
        }
    }
}

void ScriptApi::registerScriptFunctions(IScriptSystem& system)
{
    for (const MethodTable* table : getGlobalFunctionTables()) {
        for (const Method& method : *table) {
            if (method.function_ != nullptr) {
                system.registerMethod(&ScriptStubUtil::globalFunction, method);
            }
        }
    }

    // Plain classes: the create name just before the methods of its class.
    for (const ScriptClassRow& row : getClassRows()) {
        if (row.isConstructorClass_) {
            continue;
        }
        // One stub serves every create name, so the class name goes along as its constant.
        if (row.createName_ != nullptr && row.createFunction_ != nullptr) {
            system.registerFunction(&ScriptStubUtil::createFunction, row.createName_, row.name_);
        }
        for (const MethodTable* table : row.methodTables_) {
            for (const Method& method : *table) {
                if (method.function_ != nullptr) {
                    // Only the method name is bound, without its class: a name used by two classes
                    // is registered twice with the same stub.
                    system.registerFunction(&ScriptStubUtil::classMethod, method.name_);
                }
            }
        }
    }

    for (const ScriptClassRow& row : getClassRows()) {
        if (!row.isConstructorClass_) {
            continue;
        }
        lua_CFunction newStub = row.newFunction_ != nullptr ? &ScriptStubUtil::constructorNew : nullptr;
        system.registerClass(row.name_, nullptr, newStub, &ScriptStubUtil::constructorGc);
        // The class table stays on top of the stack while the loop writes methods into it, so
        // registerClass has to come first and the pop after the loop.
        system.pushGlobal(row.name_);
        for (const MethodTable* table : row.methodTables_) {
            for (const Method& method : *table) {
                if (method.function_ != nullptr) {
                    system.setTableFunction(&ScriptStubUtil::constructorMethod, method.name_);
                }
            }
        }
        system.pop();
    }
}
