// The client program: the user's way into the system.
#include <QApplication>

#include "applicationconstants.h"
#include "clientstartup.h"
#include "fieldconstants.h"
#include "metabaseconstants.h"
#include "sqlconstants.h"
#include "vesperakrtcontroller.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // Closing the last window does not end the program: the controller does.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    VesperaKrtController controller(ApplicationConstants::version, ApplicationConstants::secondVersion,
                                    ApplicationConstants::organizationName, ApplicationConstants::applicationName,
                                    QStringLiteral("s_content_meta"));
    return runClient(controller);
}
