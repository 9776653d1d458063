// Attribute lookup in parser attribute lists.
#include "base/util/XmlAttributes.h"

#include <cstring>

const char* XmlAttributes::find(const char* name, const char** attributes)
{
    if (!name || !attributes)
        return nullptr;
    for (const char** pair = attributes; pair[0]; pair += 2) {
        if (std::strcmp(pair[0], name) == 0)
            return pair[1];
    }
    return nullptr;
}
