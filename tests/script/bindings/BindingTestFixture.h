// A script system with the whole script API registered, the binding areas'
// rows included, for tests that call scene, physics and audio functions from
// Lua snippets.
#pragma once

#include "support/ScriptApiTestFixture.h"

#include "script/bindings/ScriptBindings.h"

class BindingTestFixture : public ScriptApiTestFixture {
protected:
    static void SetUpTestSuite()
    {
        ScriptBindings::registerTables();
        ScriptApi::registerScriptClasses();
    }
};
