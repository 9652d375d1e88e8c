// Waits on the event loop until a condition holds or time runs out. Between checks the thread
// sleeps in the event dispatcher: events are handled, the processor is not kept busy.
#ifndef NETWAITER_H
#define NETWAITER_H

#include <functional>

class NetWaiter
{
public:
    // The condition is checked at once and then whenever the event loop has handled what was
    // pending; true when it held before the time-out.
    static bool waitUntil(const std::function<bool()> &condition, int timeoutMs);
};

#endif
