// The process-wide event-id counter.
#include "base/util/EventIdUtil.h"

int EventIdUtil::newEventId()
{
    // Function-local so that static initialisers in any translation unit can
    // draw ids before main without depending on initialisation order.
    static int next = 0;
    return next++;
}
