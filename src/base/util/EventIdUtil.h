// Event ids: distinct integers drawn from one process-wide counter by static
// initialisers. Their values are only ever compared, never stored or shown.
#pragma once

class EventIdUtil {
public:
    // The counter's current value, then the counter moves on by one. The
    // first id of a process is 0.
    static int newEventId();
};
