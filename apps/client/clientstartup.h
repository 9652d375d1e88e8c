// The start-up sequence of the client once the application object exists: the Russian
// language, initialise the controller, build its windows, run the event loop and let the
// controller finish.
#ifndef CLIENTSTARTUP_H
#define CLIENTSTARTUP_H

class BaseGuiController;

// The event loop's result, or 1 without running the loop when init() or createGui() fails
// (destroy() is then not called either).
int runClient(BaseGuiController &controller);

#endif
