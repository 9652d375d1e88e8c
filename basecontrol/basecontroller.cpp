#include "basecontroller.h"

#include "datahelper.h"
#include "demodataloader.h"
#include "objectdatahelper.h"
#include "objecthelper.h"
#include "programsettings.h"
#include "schemabuilder.h"
#include "scripthelper.h"
#include "sdridregister.h"
#include "systemutils.h"
#include "usershelper.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSharedMemory>

#include <cstdio>
#include <cstdlib>

const QString BaseController::sharedMemoryKey = QStringLiteral("Vn shared memory");
const int BaseController::sharedMemorySize = 1024;

namespace {

const QString modeDb = QStringLiteral("db");
const QString modeApp = QStringLiteral("app");

// The account of the embedded demo database; its password is kept in the owner-only password
// file like any other saved password.
const QString demoAccount = QStringLiteral("demo");
const QString demoPasswordValue = QStringLiteral("demo");

// A program killed on this machine leaves its segment behind, and the key of a segment is
// only a short hash of a file name, so such a leftover can also stand in the way of a key
// it never had. Nobody is attached to a leftover: attaching to it and detaching again
// removes it, and the segment is made once more. A segment some running program holds
// stays where it is.
bool createSegment(QSharedMemory *memory, int size)
{
    if (memory->create(size, QSharedMemory::ReadWrite))
        return true;
    if (memory->error() != QSharedMemory::AlreadyExists)
        return false;
    // Attaching goes through the key file, which the failed create has just removed again.
    const QString keyFile = memory->nativeKey();
    bool madeKeyFile = false;
    if (!QFile::exists(keyFile)) {
        QFile file(keyFile);
        madeKeyFile = file.open(QIODevice::WriteOnly);
    }
    if (memory->attach(QSharedMemory::ReadOnly))
        memory->detach();
    if (memory->create(size, QSharedMemory::ReadWrite))
        return true;
    if (madeKeyFile && !memory->isAttached())
        QFile::remove(keyFile);
    return false;
}

void showConnectionError(const QString &detail)
{
    const QString message = QStringLiteral("Ошибка соединения с базой данных");
    const QString hint =
        QStringLiteral("Проверьте параметры подключения к базе данных, имя и пароль пользователя");
    if (systemUtils)
        systemUtils->showErrorMessage(message, hint, detail, QString(), true);
    else
        qWarning().noquote() << "BaseController:" << message << "-" << detail;
}

} // namespace

BaseController::BaseController(const QString &version, const QString &secondVersion,
                               const QString &organizationName, const QString &applicationName,
                               const QString &contentName, QObject *parent)
    : QObject(parent),
      version(version),
      secondVersion(secondVersion),
      organizationName(organizationName),
      applicationName(applicationName)
{
    // Modules loaded later find these globals set and rely on this order (systemUtils first).
    systemUtils = new SystemUtils();
    scriptHelper = new ScriptHelper();
    dbUtils = new DBUtils();
    dataHelper = new DataHelper();
    objectHelper = new ObjectHelper(contentName);
    objectDataHelper = new ObjectDataHelper();
    usersHelper = new UsersHelper();
}

BaseController::~BaseController()
{
    // The helpers live until the process ends; only our own members go.
    delete sharedMemory;
    sharedMemory = nullptr;
}

void BaseController::standardErrorMessageHandler(QtMsgType type, const QMessageLogContext &context,
                                                 const QString &message)
{
    Q_UNUSED(context)
    switch (type) {
    case QtDebugMsg:
    case QtWarningMsg:
    case QtCriticalMsg:
    case QtFatalMsg: {
        const QByteArray text = message.toLocal8Bit();
        std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
        std::fputc('\n', stderr);
        std::fflush(stderr);
        if (type == QtFatalMsg)
            std::abort();
        break;
    }
    default:
        break;
    }
}

bool BaseController::init()
{
    if (logFileName.isEmpty())
        qInstallMessageHandler(standardErrorMessageHandler);

    delete sharedMemory;
    sharedMemory = new QSharedMemory(sharedMemoryKey);
    // A segment another running program of the system holds is no reason to stop.
    if (createSegment(sharedMemory, sharedMemorySize) && logLevel > 2)
        qDebug() << logLinePrefix(3) << "BaseController::Created shared memory" << sharedMemory->key()
                 << "size" << sharedMemory->size();
    return true;
}

bool BaseController::destroy()
{
    delete sharedMemory;
    sharedMemory = nullptr;
    return true;
}

void BaseController::execAction(const QString &action, const QString &param, const QVariant &value)
{
    if (logLevel > 2)
        qDebug() << logLinePrefix(3) << "BaseController::Exec action" << action << param << value;
}

bool BaseController::checkSettings()
{
    return !dbUtils->getDbDriver().isEmpty() && !dbUtils->getDbDatabaseName().isEmpty()
           && !dbUtils->getDbHost().isEmpty() && dbUtils->getDbPort() > 0;
}

bool BaseController::loadSettings()
{
    return dbUtils->loadSettings(organizationName, applicationName);
}

bool BaseController::serviceOptionsRead(const char *caller) const
{
    const QString unread = objectDataHelper ? objectDataHelper->optionsUnread() : QString();
    if (unread.isEmpty())
        return true;
    if (logLevel > 0) {
        QDebug line = qDebug();
        line << logLinePrefix(1);
        line.noquote() << QStringLiteral("%1::The options could not be read, and the service does not start on their "
                                         "defaults:").arg(QLatin1String(caller))
                       << unread;
    }
    return false;
}

bool BaseController::hasServiceAccount(const char *caller) const
{
    QString missing;
    const QString file = DBUtils::passwordFilePath(organizationName, applicationName);
    if (dbUtils->getDbUserName().isEmpty())
        missing = QStringLiteral("[Database] UserName is not set in %1: name the database account the service logs in with")
                      .arg(ProgramSettings(organizationName, applicationName).fileName());
    else if (!dbUtils->getDbPassword().isEmpty())
        return true;
    else if (!dbUtils->passwordFileError().isEmpty())
        missing = QStringLiteral("the password file was not taken (the line above says why): keep the password of %1 "
                                 "alone in a file of this account that nobody else may read")
                      .arg(dbUtils->getDbUserName());
    else if (!QFileInfo::exists(file) && !QFileInfo(file).isSymLink())
        missing = QStringLiteral("no password of %1: there is no password file %2; keep the password alone in it, a "
                                 "file of this account that nobody else may read")
                      .arg(dbUtils->getDbUserName(), file);
    else
        missing = QStringLiteral("the password file %1 holds no password of %2 on its first line")
                      .arg(file, dbUtils->getDbUserName());
    if (logLevel > 0) {
        QDebug line = qDebug();
        line << logLinePrefix(1);
        line.noquote() << QStringLiteral("%1::The settings hold no database account:").arg(QLatin1String(caller)) << missing;
    }
    return false;
}

bool BaseController::setUpDemoDatabaseOnFirstStart(bool haveSettings)
{
    if (haveSettings || !dbUtils->getDbDriver().isEmpty())
        return true;
    return createDemoDatabase();
}

bool BaseController::createDemoDatabase()
{
    const QString path = DBUtils::defaultDatabasePath(organizationName, applicationName);
    dbUtils->setDbDriver(QStringLiteral("QSQLITE"));
    dbUtils->setDbDatabaseName(path);
    dbUtils->setModeAuthorization(QStringLiteral("db"));
    QString error;
    if (!dbUtils->createDB(demoAccount, demoPasswordValue, error)) {
        systemUtils->showErrorMessage(QStringLiteral("Не удалось создать демонстрационную базу данных"), QString(),
                                      error, QString(), true);
        return false;
    }
    if (!objectHelper->init()) {
        systemUtils->showErrorMessage(QStringLiteral("Не удалось загрузить метаданные"), QString(),
                                      objectHelper->errorString(), QString(), true);
        dbUtils->closeDB();
        return false;
    }
    // The builder and the loader hold the connection: they are gone before it is closed.
    bool filled = false;
    QString fillError;
    {
        SchemaBuilder builder(*objectHelper, dbUtils->getDb());
        DemoDataLoader loader(*objectHelper, dbUtils->getDb());
        const bool built = builder.build();
        filled = built && loader.load();
        if (!filled)
            fillError = built ? loader.errorString() : builder.errorString();
    }
    if (!filled) {
        systemUtils->showErrorMessage(QStringLiteral("Не удалось заполнить демонстрационную базу данных"), QString(),
                                      fillError, QString(), true);
        dbUtils->closeDB();
        return false;
    }
    SdRidRegister::createWhereTheOptionPoints(*objectHelper);
    dbUtils->closeDB();
    // A nominal host and port keep the settings check satisfied for the embedded database.
    dbUtils->setDbHost(dbUtils->getDbHost());
    dbUtils->setDbPort(dbUtils->getDbPort());
    dbUtils->setDbUserName(demoAccount);
    dbUtils->setDbPassword(demoPasswordValue);
    if (!dbUtils->saveSettings(organizationName, applicationName)
        || !DBUtils::saveDbPassword(organizationName, applicationName, demoPasswordValue)) {
        if (logLevel > 0)
            qDebug().noquote() << logLinePrefix(1) << "BaseController::Demo database settings not saved";
    }
    if (logLevel > 2)
        qDebug().noquote() << logLinePrefix(3) << "BaseController::Created the demo database" << path;
    return true;
}

bool BaseController::enableSecurity() { return false; }

bool BaseController::enableDebugMode() { return false; }

bool BaseController::enableSelectProject() { return true; }

bool BaseController::openDB()
{
    dbUtils->disconnectUser();

    const QString dbUserName = dbUtils->getDbUserName();
    const QString dbPassword = dbUtils->getDbPassword();
    if (!dbUserName.isEmpty() && !dbPassword.isEmpty()) {
        loginInfo.login = dbUserName;
        loginInfo.userName = dbUserName;
        loginInfo.password = dbPassword;
    } else {
        const QString mode = dbUtils->getModeAuthorization();
        const QString loginServerAddr = dbUtils->getLoginServerAddr();
        if (mode == modeDb) {
            loginInfo = getNewUser(true, QStringList());
        } else if (mode == modeApp && !loginServerAddr.isEmpty()) {
            const QStringList logins = usersHelper->getUsers(loginServerAddr);
            if (logins.isEmpty()) {
                if (logLevel > 0)
                    qDebug() << logLinePrefix(1)
                             << "BaseController::Can't get users when in authorization mode" << mode;
                return false;
            }
            for (;;) {
                loginInfo = DBUtils::UserInfo();
                loginInfo = getNewUser(false, logins);
                if (loginInfo.userName.isEmpty()) {
                    if (logLevel > 0)
                        qDebug() << logLinePrefix(1) << "BaseController::User cancelled login";
                    return false;
                }
                // A refused check has shown its own message; the dialog comes again.
                loginInfo = usersHelper->checkUser(loginInfo, mode, loginServerAddr);
                if (loginInfo.id != 0) {
                    usersHelper->close(loginServerAddr);
                    break;
                }
            }
        }
    }

    if (loginInfo.login.isEmpty()) {
        showConnectionError(QStringLiteral("Имя пользователя не выбрано"));
        return false;
    }
    QString errorText;
    if (!dbUtils->openDB(loginInfo.login, loginInfo.password, errorText)) {
        showConnectionError(errorText);
        return false;
    }
    dbUtils->setDbUserName(loginInfo.login);
    dbUtils->setDbPassword(loginInfo.password);
    // The procedures translate their meta-queries through the process-wide translator; only a
    // check against the users dictionary made it so far, and an account from the settings or
    // the login server's answer goes without one.
    UsersHelper::metaQueryTranslator();
    return true;
}

bool BaseController::selectUser()
{
    dbUtils->connectUser(loginInfo, organizationName, applicationName);
    // The user's options (and the system's) come with her; ones that could not be read are never
    // taken for ones not stored without a word.
    const QString unread = objectDataHelper ? objectDataHelper->optionsUnread() : QString();
    if (!unread.isEmpty() && systemUtils)
        systemUtils->showErrorMessage(
            QStringLiteral("Параметры не прочитаны из базы данных"),
            QStringLiteral("До следующего входа программа работает со значениями параметров по умолчанию, а не с "
                           "сохраненными."),
            unread, QString());
    return true;
}

DBUtils::UserInfo BaseController::getNewUser(bool dbMode, const QStringList &logins)
{
    Q_UNUSED(dbMode)
    Q_UNUSED(logins)
    return DBUtils::UserInfo();
}

DBUtils::UserInfo BaseController::getCurrentUser() { return currentUser; }

void BaseController::setCurrentUser(const DBUtils::UserInfo &user)
{
    currentUser.id = user.id;
    currentUser.userName = user.userName;
    currentUser.login = user.login;
    currentUser.password = user.password;
    currentUser.flag = user.flag;
}

void BaseController::exit() { QCoreApplication::exit(0); }

#include "moc_basecontroller.cpp"
