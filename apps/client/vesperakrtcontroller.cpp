/*
 * Builds the client's controller by handing the version, second version, organisation, application
 * and content names unchanged to DBViewerBaseController; it adds no behaviour of its own.
 */
#include "vesperakrtcontroller.h"

VesperaKrtController::VesperaKrtController(const QString &version, const QString &secondVersion,
                                           const QString &organizationName, const QString &applicationName,
                                           const QString &contentName, QObject *parent)
    : DBViewerBaseController(version, secondVersion, organizationName, applicationName, contentName, parent)
{
}

#include "moc_vesperakrtcontroller.cpp"
