// The identity of the system: settings scope and versions.
#ifndef APPLICATIONCONSTANTS_H
#define APPLICATIONCONSTANTS_H

#include <QString>
#include <QStringList>

namespace ApplicationConstants {

const QString organizationName = QStringLiteral("Zetrov");
const QString applicationName = QStringLiteral("VESPERA_KRT");
const QString version = QStringLiteral("1.1.11.258");
const QString secondVersion = QStringLiteral("1.0.0");

// Every text of the group, in its fixed order.
const QStringList allTexts = {
    organizationName, applicationName, version, secondVersion
};

} // namespace ApplicationConstants

#endif
