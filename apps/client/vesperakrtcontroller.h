// The controller of the client program: everything it does is the viewer controller's.
#ifndef VESPERAKRTCONTROLLER_H
#define VESPERAKRTCONTROLLER_H

#include "dbviewerbasecontroller.h"

class VesperaKrtController : public DBViewerBaseController
{
    Q_OBJECT
public:
    VesperaKrtController(const QString &version, const QString &secondVersion, const QString &organizationName,
                         const QString &applicationName, const QString &contentName, QObject *parent = nullptr);
};

#endif
