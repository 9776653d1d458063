// Every binding area's rows, in the order the class tree lists them.
#include "script/bindings/ScriptBindings.h"

void ScriptBindings::registerTables()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
}
