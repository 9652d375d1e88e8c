#include "dbmaildaemonbasecontroller.h"

#include <QDebug>

#include "dbutils.h"
#include "maildaemon.h"
#include "mailutils.h"
#include "metabaseconstants.h"
#include "objectguihelper.h"
#include "objecthelper.h"
#include "pluginloader.h"
#include "recordcaptionprovider.h"
#include "systemutils.h"

namespace {

const QString daemonObjectUnits = QStringLiteral("dbmaildaemon_objects");
const QString daemonProcedureAlias = QStringLiteral("ProcessIncomingMessage");

} // namespace

DBMailDaemonBaseController::DBMailDaemonBaseController(const QString &version, const QString &secondVersion,
                                                       const QString &organizationName,
                                                       const QString &applicationName,
                                                       const QString &contentName, QObject *parent)
    : BaseController(version, secondVersion, organizationName, applicationName, contentName, parent)
{
    mailDaemon = new MailDaemon(this);
    // Process-wide, like the other helpers: it lives until the process ends.
    mailUtils = new MailUtils();
}

DBMailDaemonBaseController::~DBMailDaemonBaseController() = default;

bool DBMailDaemonBaseController::init()
{
    if (!BaseController::init())
        return false;
    dbUtils->loadSettings(organizationName, applicationName);
    dbUtils->loadCmdArgs();
    // A service has nobody to ask: only the account of the settings logs in.
    if (!hasServiceAccount("DBMailDaemonBaseController"))
        return false;
    if (!openDB()) {
        if (logLevel > 0)
            qDebug() << logLinePrefix(1) << "DBMailDaemonBaseController::Can't login to database, exiting...";
        return false;
    }
    // Without the metadata the daemon knows neither journal nor option.
    if (!objectHelper->init()) {
        if (logLevel > 0)
            qDebug() << logLinePrefix(1) << "DBMailDaemonBaseController::Metadata not loaded:"
                     << objectHelper->errorString();
        return false;
    }
    if (!objectHelper->loadObjectUnitsFromFile(daemonObjectUnits) && logLevel > 0)
        qDebug() << logLinePrefix(1) << "DBMailDaemonBaseController::Object units not loaded:" << daemonObjectUnits
                 << objectHelper->errorString();
    // The record layer needs no start of its own: it follows the connection and the current
    // user (their option values) by itself.
    // The mail server and its port are options.
    if (!selectUser() || !serviceOptionsRead("DBMailDaemonBaseController"))
        return false;
    objectHelper->prepareCache();
    startLogicRunner();
    mailUtils->init();
    mailDaemon->init();
    return true;
}

void DBMailDaemonBaseController::startLogicRunner()
{
    if (pluginLoader)
        return;
    // The window tier without windows: logics run through it, and the plugin loader leaves out
    // whatever would open a window in a process without a desktop.
    if (!objectGuiHelper)
        objectGuiHelper = new ObjectGuiHelper(this);
    RecordCaptionProvider::install();
    pluginLoader = new PluginLoader(this);
    pluginLoader->loadPlugins(pluginDir.isEmpty() ? PluginLoader::defaultPluginDir() : pluginDir);
    if (logLevel > 0) {
        for (const QString &error : pluginLoader->errors())
            qDebug().noquote() << logLinePrefix(1) << "DBMailDaemonBaseController::Plugin not loaded:" << error;
        if (!pluginLoader->businessLogicCreator(objectHelper->getObjectTypeAlias(MetabaseConstants::procedure),
                                                daemonProcedureAlias))
            qDebug().noquote() << logLinePrefix(1) << "DBMailDaemonBaseController::No plugin serves the procedure"
                               << daemonProcedureAlias
                               << "- incoming messages are stored and confirmed without processing";
    }
}

bool DBMailDaemonBaseController::destroy()
{
    const bool destroyed = BaseController::destroy();
    if (destroyed) {
        mailDaemon->destroy();
        dbUtils->disconnectUser();
        dbUtils->closeDB();
    }
    return destroyed;
}

#include "moc_dbmaildaemonbasecontroller.cpp"
