// Attribute lookup in parser attribute lists.
#include "base/util/XmlAttributes.h"

#include <cstring>

namespace {

// Scans a flat name/value array linearly, first passing the name to a callback held in these two
// per-thread variables, so installing one needs no lock.
thread_local XmlAttributes::LookupObserver t_observer = nullptr;
thread_local void* t_observerContext = nullptr;

} // namespace

const char* XmlAttributes::find(const char* name, const char** attributes)
{
    if (!name || !attributes)
        return nullptr;
    if (t_observer)
        t_observer(t_observerContext, name);
    // Steps by two so that names are compared and values are not; a null name ends the scan.
    for (const char** pair = attributes; pair[0]; pair += 2) {
        if (std::strcmp(pair[0], name) == 0)
            return pair[1];
    }
    return nullptr;
}

void XmlAttributes::setLookupObserver(LookupObserver observer, void* context)
{
    t_observer = observer;
    t_observerContext = observer ? context : nullptr;
}
