#include "clientstartup.h"

#include <QApplication>

#include "baseguicontroller.h"

int runClient(BaseGuiController &controller)
{
    // The controller has told the user what went wrong; there is nothing to show.
    if (!controller.init() || !controller.createGui())
        return 1;
    const int code = QApplication::exec();
    controller.destroy();
    return code;
}
