// The start-up sequence of the client once the application object exists: Qt's own texts in
// Russian, initialise the controller, build its windows, run the event loop and let the
// controller finish.
#ifndef CLIENTSTARTUP_H
#define CLIENTSTARTUP_H

#include <QStringList>

class BaseGuiController;

// Installs Qt's Russian translations ("qtbase_ru" and the rest of "qt_ru": standard buttons,
// dialogs, the details button of message boxes) from Qt's translations folder, or from the
// folders given. The names of the catalogues loaded; none when the system has none (the texts
// stay English, with a log line).
QStringList installQtTranslations(const QStringList &folders = QStringList());

// The event loop's result, or 1 without running the loop when init() or createGui() fails
// (destroy() is then not called either).
int runClient(BaseGuiController &controller);

#endif
