// The query master program: the users' own queries over the metabase, built, kept and run.
#include <QApplication>

#include "applicationconstants.h"
#include "clientstartup.h"
#include "querymasterbasecontroller.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // Closing the window asks the controller, which ends the program.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QueryMasterBaseController controller(ApplicationConstants::version, ApplicationConstants::secondVersion,
                                         ApplicationConstants::organizationName,
                                         ApplicationConstants::applicationName, QStringLiteral("s_content_meta"));
    return runClient(controller);
}
