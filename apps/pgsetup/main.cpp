// Makes a PostgreSQL database ready for the system (scripts/pgsetup.sh runs it):
//   pgsetup --host H --port P --admin ROLE --database NAME [--demo] [--passwords FILE]
//           [--admin-password-file FILE] [--odbc-ini FILE] [--first-admin LOGIN
//           --first-admin-password-file FILE] [--take-over-role LOGIN]... [--login-server-user LOGIN]
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include "applicationconstants.h"
#include "datahelper.h"
#include "dbutils.h"
#include "objecthelper.h"
#include "postgressetup.h"
#include "programsettings.h"
#include "systemutils.h"

namespace {

// The command speaks to whoever runs it in its own words; the libraries' trace lines are for
// the programs' logs.
void quietMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // Only fatal and critical messages reach stderr, each on its own line; debug, info and warning
    // messages, the libraries' qDebug traces among them, are dropped here.
    if (type == QtFatalMsg || type == QtCriticalMsg)
        QTextStream(stderr) << message << Qt::endl;
}

} // namespace

int main(int argc, char *argv[])
{
    // Installed before the application object is built, so messages from its construction and from
    // option parsing already pass through the filter.
    qInstallMessageHandler(quietMessages);
    QCoreApplication app(argc, argv);
    // The names are in place before the ProgramSettings read further down is made.
    QCoreApplication::setOrganizationName(ApplicationConstants::organizationName);
    QCoreApplication::setApplicationName(ApplicationConstants::applicationName);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Готовит базу данных PostgreSQL для программ системы"));
    parser.addHelpOption();
    // Host defaults to localhost and port to 5432 when not given; --admin and --database have no
    // default, so leaving them out ends in run()'s refusal rather than in a parser error.
    const QCommandLineOption host(QStringLiteral("host"), QStringLiteral("Адрес сервера"), QStringLiteral("host"),
                                  QStringLiteral("localhost"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Порт сервера"), QStringLiteral("port"),
                                  QStringLiteral("5432"));
    const QCommandLineOption admin(QStringLiteral("admin"),
                                   QStringLiteral("Роль сервера, которая создаёт базы данных и роли"),
                                   QStringLiteral("role"));
    const QCommandLineOption adminPasswordFile(
        QStringLiteral("admin-password-file"),
        QStringLiteral("Файл с паролем этой роли, доступный только владельцу (иначе PGPASSWORD или ~/.pgpass)"),
        QStringLiteral("file"));
    const QCommandLineOption database(QStringLiteral("database"), QStringLiteral("Имя базы данных"),
                                      QStringLiteral("name"));
    // A flag with no value: isSet tells whether it was given.
    const QCommandLineOption demo(QStringLiteral("demo"), QStringLiteral("Загрузить демонстрационные данные"));
    const QCommandLineOption passwords(
        QStringLiteral("passwords"),
        QStringLiteral("Файл строк «логин пароль», доступный только владельцу: роли сервера пользователей"),
        QStringLiteral("file"));
    const QCommandLineOption odbcIni(
        QStringLiteral("odbc-ini"),
        QStringLiteral("Файл odbc.ini для источника данных (по умолчанию тот, что читает диспетчер ODBC: $ODBCINI или "
                       ".odbc.ini в домашней папке учётной записи)"),
        QStringLiteral("file"));
    const QCommandLineOption firstAdmin(
        QStringLiteral("first-admin"),
        QStringLiteral("Логин первого администратора системы: вносится в пустой справочник пользователей"),
        QStringLiteral("login"));
    const QCommandLineOption firstAdminPasswordFile(
        QStringLiteral("first-admin-password-file"),
        QStringLiteral("Файл с паролем первого администратора, доступный только владельцу"), QStringLiteral("file"));
    // Given several times, each occurrence adds a login; values() below collects them all in their
    // order.
    const QCommandLineOption takeOver(
        QStringLiteral("take-over-role"),
        QStringLiteral("Взять для пользователя этой базы данных уже существующую роль сервера его логина (можно "
                       "повторять)"),
        QStringLiteral("login"));
    const QCommandLineOption loginServerUser(
        QStringLiteral("login-server-user"),
        QStringLiteral("Пользователь, под которым работает сервер авторизации: его роль читает пароли и соли"),
        QStringLiteral("login"));
    parser.addOptions({host, port, admin, adminPasswordFile, database, demo, passwords, odbcIni, firstAdmin,
                       firstAdminPasswordFile, takeOver, loginServerUser});
    // process() handles --help itself and ends the process on an unknown option or a missing
    // value, before any check below runs.
    parser.process(app);

    QTextStream out(stdout);
    QTextStream err(stderr);
    // Positional words are refused with exit code 2, kept apart from 1, which means the setup
    // itself failed.
    if (!parser.positionalArguments().isEmpty()) {
        err << QStringLiteral("Лишние аргументы: %1").arg(parser.positionalArguments().join(QLatin1Char(' '))) << Qt::endl;
        return 2;
    }
    PostgresSetup::Options options;
    options.host = parser.value(host);
    bool portOk = false;
    // A port that is not a whole number, such as "54x2", becomes 0, which run() refuses as outside
    // 1 to 65535 with its own message.
    options.port = parser.value(port).toInt(&portOk);
    if (!portOk)
        options.port = 0;
    options.admin = parser.value(admin);
    options.adminPasswordFile = parser.value(adminPasswordFile);
    options.database = parser.value(database);
    options.demo = parser.isSet(demo);
    options.passwordsFile = parser.value(passwords);
    options.odbcIni = parser.value(odbcIni);
    options.firstAdmin = parser.value(firstAdmin);
    options.firstAdminPasswordFile = parser.value(firstAdminPasswordFile);
    options.takeOver = parser.values(takeOver);
    options.loginServerUser = parser.value(loginServerUser);

    // The process-wide helpers of the lower tiers, as the programs of the system make them.
    systemUtils = new SystemUtils();
    dbUtils = new DBUtils();
    // A lock another session holds is waited for as long as the programs of this account wait.
    dbUtils->setLockTimeLimit(
        DBUtils::lockTimeLimitSetting(ProgramSettings().value(QStringLiteral("Database/LockTimeLimit"))));
    dataHelper = new DataHelper();
    // The content name is the same "s_content_meta" the client and the services pass to their
    // controllers, so the metadata read here is theirs.
    objectHelper = new ObjectHelper(QStringLiteral("s_content_meta"));

    // Progress lines go to stdout through out; a failure's reason is kept in the setup object and
    // read from errorString() below.
    PostgresSetup setup(options, out);
    const bool ok = setup.run();
    // Closed whether run() succeeded or not, once the setup has finished all its work on that
    // connection.
    dbUtils->closeDB();
    if (!ok) {
        err << setup.errorString() << Qt::endl
            << QStringLiteral("База данных не готова. Устраните причину и запустите команду снова: сделанное не "
                              "повторится.") << Qt::endl;
        return 1;
    }
    // Success ends with code 0 and one closing line naming the database.
    out << QStringLiteral("База данных %1 готова").arg(options.database) << Qt::endl;
    return 0;
}
