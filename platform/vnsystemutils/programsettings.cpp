#include "programsettings.h"

#include "applicationconstants.h"

namespace {

// Set before anything is read: the files are parsed as the values are first asked for.
void readAsUtf8(QSettings &settings)
{
    settings.setIniCodec("UTF-8");
}

} // namespace

ProgramSettings::ProgramSettings(Scope scope)
    : QSettings(scope, ApplicationConstants::organizationName, ApplicationConstants::applicationName)
{
    readAsUtf8(*this);
}

ProgramSettings::ProgramSettings(const QString &organization, const QString &application, Scope scope)
    : QSettings(scope, organization, application)
{
    readAsUtf8(*this);
}

ProgramSettings::ProgramSettings(const QString &fileName) : QSettings(fileName, IniFormat)
{
    readAsUtf8(*this);
}
