#include "reportrunner.h"


#include "connectionstate.h"
#include "dbutils.h"
#include "fetchedrows.h"
#include "metaobject.h"
#include "objecthelper.h"
#include "programsettings.h"
#include "queryexecutor.h"
#include "queryparser.h"
#include "rawread.h"
#include "recordaccesspolicy.h"
#include "rawsql.h"
#include "reportrunnerhandoff.h"

#include <QDebug>
#include <QDir>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>

#include <cstdio>

#include <odbcinst.h>

namespace {

// The names the runner's own components bear; a data set cannot take one of them.
const QStringList fixedComponents{
    QStringLiteral("DM"), QStringLiteral("Connection"), QStringLiteral("DataSets"), QStringLiteral("frxReport"),
    QStringLiteral("frxDesigner"), QStringLiteral("frxADOComponents"), QStringLiteral("frxDialogControls"),
    QStringLiteral("frxChartObject"), QStringLiteral("frxCheckBoxObject"), QStringLiteral("frxCrossObject"),
    QStringLiteral("frxRichObject"), QStringLiteral("frxOLEObject"), QStringLiteral("frxPDFExport"),
    QStringLiteral("frxRTFExport"), QStringLiteral("frxHTMLExport"), QStringLiteral("frxXMLExport"),
    QStringLiteral("frxXLSExport"), QStringLiteral("frxCSVExport"), QStringLiteral("frxSimpleTextExport"),
    QStringLiteral("frxBMPExport"), QStringLiteral("frxJPEGExport"), QStringLiteral("frxTIFFExport"),
    QStringLiteral("frxGIFExport")};

bool validComponentName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return pattern.match(name).hasMatch();
}

// Blanks and control characters off both ends.
QString trimmedAlias(const QString &alias)
{
    int from = 0, to = alias.size();
    while (from < to && alias.at(from).unicode() <= 32)
        ++from;
    while (to > from && alias.at(to - 1).unicode() <= 32)
        --to;
    return alias.mid(from, to - from);
}

// What the database or its driver said of a failure.
QString databaseReason(const QSqlError &error)
{
    const QString text = error.databaseText().trimmed();
    return text.isEmpty() ? error.text().trimmed() : text;
}

} // namespace

ReportRunner::ReportRunner(Screen *screen, const QString &dataDir, const QString &workDir)
    : screen(screen), dataDir(dataDir), workDir(workDir),
      connectionName(QStringLiteral("tablora-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
}

ReportRunner::~ReportRunner()
{
    sets.clear();
    if (QSqlDatabase::contains(connectionName)) {
        QSqlDatabase::database(connectionName, false).close();
        QSqlDatabase::removeDatabase(connectionName);
    }
}

QString ReportRunner::passwordVariable()
{
    return ReportRunnerHandoff::passwordVariable();
}

bool ReportRunner::fatal(const QString &message)
{
    tell(Screen::Error, errorCaption(), message);
    return false;
}

void ReportRunner::tell(Screen::Icon icon, const QString &caption, const QString &text)
{
    if (!windowless) {
        screen->message(icon, caption, text);
        return;
    }
    const QString line = QStringLiteral("tablora: %1: %2\n").arg(caption, QString(text).replace(QLatin1Char('\r'), QLatin1Char('\n')));
    std::fputs(line.toUtf8().constData(), stderr);
    std::fflush(stderr);
}

bool ReportRunner::connected() const
{
    return QSqlDatabase::contains(connectionName) && QSqlDatabase::database(connectionName, false).isOpen();
}

bool ReportRunner::connect(QString *why)
{
    if (!ReportRunnerHandoff::isSqliteFile(arg.dataSource))
        return connectPostgres(why);
    // The file through SQLite's own library, as the client reads it, opened only to read: a data
    // set runs as the client's raw read runs there (RawRead), within its time limit and byte
    // bound, and says what stopped it in the client's words. The schemas live in files beside the
    // main one, as the client attaches them; none is made where it is missing.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(limits.rawTimeMs));
    db.setDatabaseName(ReportRunnerHandoff::sqliteReadOnlyUri(arg.dataSource));
    bool ok = db.open();
    if (!ok)
        *why = databaseReason(db.lastError());
    QSqlQuery query(db);
    for (const QString &schema : {QStringLiteral("s_content"), QStringLiteral("s_meta")}) {
        if (!ok)
            break;
        ok = query.prepare(QStringLiteral("ATTACH DATABASE ? AS %1").arg(schema));
        query.addBindValue(ReportRunnerHandoff::sqliteReadOnlyUri(DBUtils::schemaFilePath(arg.dataSource, schema)));
        ok = ok && query.exec();
        if (!ok)
            *why = QStringLiteral("схемы базы не подключены: ") + databaseReason(query.lastError());
    }
    // The functions the client's connection computes with: the Unicode lower case translated
    // meta-queries call, and printf() within the byte bound.
    if (ok && !QueryParser::prepareConnection(db)) {
        ok = false;
        *why = QStringLiteral("функции соединения не подключены");
    }
    // The file has no accounts of its own: the login and password are checked against the users'
    // dictionary as the client checks them at its login, else anyone who starts the runner by
    // hand could name the administrator and read what only she may.
    if (ok)
        ok = DBUtils::checkSqliteUser(db, arg.user, arg.password, *why, &checkedUser);
    if (!ok)
        db.close();
    return ok;
}

bool ReportRunner::connectPostgres(QString *why)
{
    // The data source as the ODBC driver manager keeps it (the user's odbc.ini, else the
    // machine's), as the PostgreSQL ODBC driver reads it.
    const QByteArray source = arg.dataSource.toUtf8();
    const auto value = [&source](const char *key) {
        char text[1024] = {};
        SQLGetPrivateProfileString(source.constData(), key, "", text, int(sizeof text), "odbc.ini");
        return QString::fromUtf8(text).trimmed();
    };
    if (value("Driver").isEmpty()) {
        *why = QStringLiteral("источник данных ODBC «%1» не найден").arg(arg.dataSource);
        return false;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName);
    db.setHostName(value("Servername").isEmpty() ? value("Server") : value("Servername"));
    const int port = value("Port").toInt();
    if (port > 0)
        db.setPort(port);
    db.setDatabaseName(value("Database"));
    static const QStringList sslModes{QStringLiteral("disable"), QStringLiteral("allow"), QStringLiteral("prefer"),
                                      QStringLiteral("require"), QStringLiteral("verify-ca"), QStringLiteral("verify-full")};
    const QString sslMode = value("SSLmode").toLower();
    const QString ssl = sslModes.contains(sslMode) ? QStringLiteral(";sslmode=") + sslMode : QString();
    // The client's session settings: without JIT, texts read by the rules the read check follows,
    // and a data set waits for a table another session holds no longer than the settings'
    // LockTimeLimit, then says who holds it.
    const int lockTimeLimit = DBUtils::lockTimeLimitSetting(ProgramSettings().value(QStringLiteral("Database/LockTimeLimit")));
    if (!DBUtils::openPostgres(db, lockTimeLimit, ssl, arg.user, arg.password)) {
        *why = databaseReason(db.lastError());
        db.close();
        return false;
    }
    DBUtils::applyPostgresSessionSettings(db);
    return true;
}

bool ReportRunner::loadTables()
{
    // The metadata the client reads from the same data folder: the runner lives in its bin/.
    const QString file = QDir(dataDir).filePath(QStringLiteral("metabase/s_content_meta.json"));
    metadata.reset(new ObjectHelper(QStringLiteral("s_content_meta"), file));
    tables = QueryExecutor::rawReadTables(metadata.get(), true);
    if (!tables.isEmpty())
        return true;
    tablesError = QStringLiteral("не прочитано описание таблиц системы (%1): %2")
                      .arg(QDir::toNativeSeparators(file),
                           metadata->isLoaded() ? QStringLiteral("в нем нет таблиц") : metadata->errorString());
    qWarning().noquote() << "tablora:" << tablesError;
    return false;
}

void ReportRunner::decideSecrets()
{
    // Whoever wrote the data-set file, a data set reads what a raw read of the account's user
    // reads in the client: the secret columns only for an administrator, as the database says
    // now. An account the users' dictionary does not know (or whose rights cannot be read) is
    // no administrator.
    if (tables.isEmpty())
        return;
    QString why;
    const bool administrator =
        RecordAccessPolicy::holdsAdministratorRole(*metadata, QSqlDatabase::database(connectionName, false), arg.user, &why,
                                                   checkedUser);
    if (!administrator && !why.isEmpty())
        qInfo().noquote() << "tablora: the account" << arg.user << "reads no secret column:" << why;
    tables = QueryExecutor::rawReadTables(metadata.get(), !administrator);
}

bool ReportRunner::runDataSetQuery(QSqlDatabase &db, const QString &sql, ReportDataSet &data, QString *why)
{
    if (tables.isEmpty()) {
        *why = tablesError;
        return false;
    }
    // The runner has no second session: once its own is gone, no later data set can be read.
    if (sessionGone) {
        *why = ConnectionState::lostText(false);
        return false;
    }
    // As the client runs a raw read (RawRead): decided on the database's own parse, in a
    // read-only transaction of its own on PostgreSQL, under the extension's guard on SQLite, each
    // row weighed as it comes.
    RawRead::Request request;
    request.sql = sql;
    request.tables = tables;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    const RawRead::Outcome outcome = RawRead::run(
        db, request, limits, query, [&data](QSqlQuery &q, const ReadLimits::Weigh &weigh) { return data.readFrom(q, weigh); });
    if (!outcome.ok) {
        // A session the server ended (or the network lost) mid-read is told as the client tells
        // it, never in the server's own words, which are the words of a server's locale.
        const pg_conn *postgres = FetchedRows::connectionOf(db);
        sessionGone = postgres && ConnectionState::sessionLost(postgres, outcome.nativeCode);
        *why = sessionGone ? ConnectionState::lostText(false) : outcome.why;
        data.rows.clear();
    }
    return outcome.ok;
}

void ReportRunner::openDataSets(const QList<DataSetFile::Block> &blocks, QStringList *messages, QStringList *failures)
{
    QSet<QString> taken;
    for (const QString &name : fixedComponents)
        taken.insert(name.toLower());
    QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    for (int i = 0; i < blocks.size(); ++i) {
        // An "@" block is a variable; a "#" block a data set, whatever its name begins with.
        QString name = trimmedAlias(blocks.at(i).alias);
        if (name.startsWith(QLatin1Char('@')))
            continue;
        if (name.startsWith(QLatin1Char('#')))
            name.remove(0, 1);
        DataSet set;
        set.blockName = name;
        set.sql = blocks.at(i).sqlView;
        QString why;
        if (runDataSetQuery(db, set.sql, set.data, &why)) {
            set.data.open = true;
        } else {
            qWarning().noquote() << "tablora: data set" << name << "not opened:" << why;
            messages->append(QStringLiteral("Запрос c именем \"%1\" не выполнен, проверте текст запроса!").arg(name));
            failures->append(QStringLiteral("Набор данных \"%1\": %2").arg(name, why));
        }
        // Both the query's name and the report data set's must be free component names.
        auto refused = [&](const QString &n) {
            return !validComponentName(n) || taken.contains(n.toLower()) || taken.contains((n + QStringLiteral("ds")).toLower());
        };
        if (refused(name)) {
            QString renamed = QStringLiteral("DataSet%1").arg(i + 1);
            // A later block may meet an earlier block's name of this form: the next free one.
            for (int k = 2; refused(renamed); ++k)
                renamed = QStringLiteral("DataSet%1_%2").arg(i + 1).arg(k);
            messages->append(QStringLiteral("\"%1\" недопустимое имя для компонента! Переименован в \"%2\".").arg(name, renamed));
            name = renamed;
        }
        taken.insert(name.toLower());
        taken.insert((name + QStringLiteral("ds")).toLower());
        set.componentName = name;
        set.queryName = name + QStringLiteral("ds");
        set.data.name = set.blockName;
        set.data.componentName = set.componentName;
        sets.append(set);
    }
}

bool ReportRunner::isWindowlessArgument(const QStringList &arguments)
{
    // An argument without all its fields has no mode of its own.
    if (arguments.isEmpty() || arguments.first().count(ReportRunnerArgument::separator()) < 5)
        return false;
    const QString mode = ReportRunnerArgument::split(arguments.first()).effectiveMode();
    return mode != QLatin1String("0") && mode != QLatin1String("1");
}

bool ReportRunner::run(const QStringList &arguments)
{
    // Held until the preview or the designer closes: the client leaves a held folder alone.
    const ReportRunnerHandoff::FolderLock lock(workDir);
    // The mode decides from the start where messages go: a run without windows has no one to
    // show a box to.
    windowless = isWindowlessArgument(arguments);
    QList<DataSetFile::Block> blocks;
    QString message;
    if (!DataSetFile::read(QDir(workDir).filePath(DataSetFile::fileName()), &blocks, &message))
        return fatal(message);
    if (arguments.isEmpty() || arguments.first().isEmpty())
        return fatal(QStringLiteral("Не задан ни один параметр в командной строке!\rВыполнение программы невозможно!"));
    arg = ReportRunnerArgument::split(arguments.first());
    arg.mode = arg.effectiveMode();
    if (arg.password.isEmpty())
        arg.password = qEnvironmentVariable(qPrintable(passwordVariable()));
    QStringList missing;
    if (arg.templateFile.isEmpty())
        missing << QStringLiteral("Не задано имя файла шаблона отчета в строке c параметрами!");
    if (arg.moduleCode.isEmpty())
        missing << QStringLiteral("Не задан код программного модуля в строке с параметрами!");
    if (arg.dataSource.isEmpty())
        missing << QStringLiteral("Не задано имя источника данных (ODBC) в строке с параметрами!");
    if (arg.user.isEmpty())
        missing << QStringLiteral("Не задан логин в строке с параметрами!");
    if (!missing.isEmpty())
        return fatal(missing.join(QLatin1Char('\r')));
    loadTables();
    QString why;
    if (!connect(&why))
        return fatal(QStringLiteral("Не удалось выполнить подключение к БД! Проверьте источник ODBC.\rПричина: %1").arg(why));
    decideSecrets();
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    if (!digits.match(arg.moduleCode).hasMatch())
        return fatal(QStringLiteral("Код программного модуля не число!"));

    QStringList messages;
    QStringList failures;
    openDataSets(blocks, &messages, &failures);
    if (!messages.isEmpty() && arg.mode == QLatin1String("1"))
        screen->message(Screen::Warning, warningCaption(), messages.join(QLatin1Char('\r')));

    // A template that is there but cannot be read is not shown, nor offered to the designer,
    // whose save would replace it. One that is not there is an empty report to the preview and
    // the designer, which makes it; a check without windows has no report to check.
    QString templateError;
    if (!tmpl.loadFromFile(arg.templateFile, &templateError)) {
        if (!templateError.isEmpty())
            return fatal(templateError);
        if (windowless)
            return fatal(QStringLiteral("Файл шаблона отчета \"%1\" не найден.").arg(arg.templateFile));
    }
    tmpl.setFileName(arg.templateFile);

    for (const DataSetFile::Block &block : qAsConst(blocks)) {
        const QString alias = trimmedAlias(block.alias);
        if (!alias.startsWith(QLatin1Char('@')))
            continue;
        const QString name = alias.mid(1);
        if (tmpl.variableIndex(paramsCategory()) < 0)
            tmpl.setVariable(paramsCategory(), QVariant());
        if (tmpl.variableIndex(name) < 0)
            tmpl.addVariable(paramsCategory().mid(1), name, block.sqlView);
        else
            tmpl.setVariable(name, block.sqlView);
    }

    screen->hideSplash();
    // The designer edits the template, which needs no rows. A report whose data did not come
    // is not shown as one without data: its empty lists and zero sums would read as real.
    if (arg.mode == QLatin1String("1")) {
        screen->design(tmpl, [this](ReportTemplate &report) { saveTemplate(report); });
        return true;
    }
    if (!failures.isEmpty()) {
        tell(Screen::Error, errorCaption(),
             QStringLiteral("Отчет не сформирован: не выполнены запросы его наборов данных.\r%1")
                 .arg(failures.join(QLatin1Char('\r'))));
        return false;
    }
    if (arg.mode == QLatin1String("0"))
        screen->preview(prepare());
    return true;
}

PreparedReport ReportRunner::prepare()
{
    QList<const ReportDataSet *> data;
    for (const DataSet &set : qAsConst(sets))
        data.append(&set.data);
    log.clear();
    PreparedReport prepared = ReportEngine::prepare(tmpl, data, &log, qEnvironmentVariable(qPrintable(ReportRunnerHandoff::formNameVariable())));
    for (const QString &line : qAsConst(log))
        qInfo().noquote() << QStringLiteral("tablora:") << line;
    return prepared;
}

void ReportRunner::saveTemplate(ReportTemplate &report)
{
    if (arg.templateFile.isEmpty())
        return;
    QString error;
    if (!report.saveToFile(arg.templateFile, &error)) {
        screen->message(Screen::Error, errorCaption(),
                        QStringLiteral("Отчет не сохранен в файл \r\"%1\": %2").arg(arg.templateFile, error));
        return;
    }
    screen->message(Screen::Information, savedCaption(),
                    QStringLiteral("Отчет успешно сохранен в файл \r\"%1\"").arg(arg.templateFile));
}
