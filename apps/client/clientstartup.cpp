#include "clientstartup.h"

#include <QApplication>

#include "baseguicontroller.h"
#include "systemutils.h"

int runClient(BaseGuiController &controller)
{
    // Russian month and day names and Qt's own dialogs in Russian, whatever the system's locale.
    SystemUtils::installRussianLanguage();
    // The controller has told the user what went wrong; there is nothing to show.
    if (!controller.init() || !controller.createGui())
        return 1;
    const int code = QApplication::exec();
    controller.destroy();
    return code;
}
