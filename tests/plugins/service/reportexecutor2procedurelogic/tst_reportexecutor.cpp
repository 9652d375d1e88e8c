// The report executor run through the framework on the demo database, with a stand-in runner in
// the data folder that records how it was started and reads the hand-off with the runner's
// reader: the demo print form with its native and meta-query data sets, the SQL run on the
// client's connection and on one made as the runner connects; the choice of a form,
// the failures the user is told about, and hand-offs that never share files.
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QTimer>
#include <QTest>

#include <limits>

#include "datasetfile.h"
#include "dbutils.h"
#include "logicplugin.h"
#include "messagerecorder.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "plugintestbed.h"
#include "queryexecutor.h"
#include "queryparser.h"
#include "translatormetaquery.h"
#include "localeenvironment.h"
#include "rawreadcases.h"
#include "reportpdftext.h"
#include "reportquerytext.h"
#include "reportrunnerargument.h"
#include "reportrunnerhandoff.h"
#include "systemutils.h"
#include "testsupport.h"

using ObjectInfo = ObjectHelper::ObjectInfo;
using Rows = QList<QStringList>;

namespace {

const QString procedure = QStringLiteral("ReportExecuter2");
const QString results = QStringLiteral("РезультатыНиокр");
const QString organisations = QStringLiteral("Организации");
const QString contracts = QStringLiteral("ДоговорныеДокументы");
const QString formsAlias = QStringLiteral("ФункциональнаяЗадача.РедакторОтчетов");
const QString queriesAlias = QStringLiteral("Справочник.Запросы");
// Blanks, a separator and Cyrillic: it can only arrive whole outside the argument.
const QString testPassword = QStringLiteral("пароль с пробелом*и звездой");
// Her password in the demo data.
const QString kuznetsovaPassword = QStringLiteral("Kuznetsova-2024");

const QString noForms = QStringLiteral("У данного объекта нет печатных форм");
const QString failed = QStringLiteral("Возникла ошибка при выполнении отчета");
const QString interrupted = QStringLiteral("Выполнение отчета прервано");

// The demo's native data set as the runner reads it: the text after "NATIVE" as stored, its own
// blank included.
QString demoNativeSql(quint64 id)
{
    return QStringLiteral(" SELECT r.\"НаименованиеОбъекта\", r.\"НомерОхранногоДокумента\" FROM "
                          "s_content.\"РезультатыНиокр\" r WHERE r.\"Код\" = %1")
        .arg(id);
}

quint64 insertRow(const QString &metaAlias, const QVariantMap &values)
{
    ObjectDataUnit *unit = objectDataHelper->getContentDataUnitOnMetaAlias(metaAlias);
    if (!unit)
        return 0;
    QList<FieldInfo> fields = unit->getObjectFields();
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        ObjectDataHelper::setObjectFieldValue(fields, it.key(), it.value());
    quint64 id = 0;
    const bool ok = objectDataHelper->insertObject(unit->getDataPurpose(), id, fields).isSuccess();
    objectDataHelper->deleteObjectDataUnit(unit);
    return ok ? id : 0;
}

void deleteRow(const QString &metaAlias, quint64 id)
{
    ObjectDataUnit *unit = objectDataHelper->getContentDataUnitOnMetaAlias(metaAlias);
    if (unit)
        objectDataHelper->deleteObject(unit->getDataPurpose(), id);
    objectDataHelper->deleteObjectDataUnit(unit);
}

QString storedTemplate(quint64 formId)
{
    ObjectDataUnit *unit = objectDataHelper->getContentDataUnitOnMetaAlias(formsAlias);
    QString text;
    if (unit && unit->refresh({QStringLiteral("РедакторОтчетов.Код = %1").arg(formId)}) && unit->getDataItemsCount() == 1)
        text = ReportQueryText::decode(unit->getObjectFieldValue(QStringLiteral("Шаблон"), 0).toString());
    objectDataHelper->deleteObjectDataUnit(unit);
    return text;
}

// The rows of the SQL on the client's own connection.
Rows runOnClient(const QString &sql, QString *error)
{
    QSqlQuery query(QSqlDatabase::database());
    if (!query.exec(sql)) {
        *error = query.lastError().text();
        qWarning("runOnClient: %s: %s", qPrintable(sql), qPrintable(*error));
        return {};
    }
    return TestSupport::sortedRows(query);
}

// The rows of the SQL on a connection made as the runner makes its own: an SQLite file opened only
// to read through SQLite's own library, with its schemas attached, else the ODBC data source of
// that name with user and password.
Rows runAsTheRunnerConnects(const QString &dataSource, const QString &sql, QString *error, const QString &user = QString(),
                            const QString &password = QString())
{
    const QString name = QStringLiteral("runner-like");
    Rows rows;
    {
        const bool sqlite = ReportRunnerHandoff::isSqliteFile(dataSource);
        QSqlDatabase db = QSqlDatabase::addDatabase(sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QODBC"), name);
        if (sqlite) {
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI"));
            db.setDatabaseName(ReportRunnerHandoff::sqliteReadOnlyUri(dataSource));
        } else {
            db.setDatabaseName(dataSource);
        }
        if (!(sqlite ? db.open() : db.open(user, password))) {
            *error = db.lastError().text();
        } else {
            // The functions the runner gives its connection, as the client's has them.
            QueryParser::prepareConnection(db);
            QSqlQuery query(db);
            for (const QString &schema : {QStringLiteral("s_content"), QStringLiteral("s_meta")})
                if (sqlite && !query.exec(QStringLiteral("ATTACH DATABASE '%1' AS %2")
                                              .arg(ReportRunnerHandoff::sqliteReadOnlyUri(DBUtils::schemaFilePath(dataSource, schema)), schema)))
                    *error = query.lastError().text();
            if (error->isEmpty() && !query.exec(sql))
                *error = query.lastError().text();
            else if (error->isEmpty())
                rows = TestSupport::sortedRows(query);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

// What the stand-in runner recorded of one start.
struct Start {
    QJsonObject record;
    QString folder;
    QStringList fields;
    QList<DataSetFile::Block> blocks;
    QString templateText;
    QByteArray dataSetFileBytes;   // the data-set file as it lay in the folder
};

} // namespace

class ReportExecutorTest : public QObject
{
    Q_OBJECT
private:
    PluginTestBed bed;
    QString realData;
    QString testData;
    QString recordDir;
    QString savedUser;
    QString savedPassword;
    QList<quint64> addedForms;
    QList<quint64> addedQueries;

    QString runnerFile() const { return ReportRunnerHandoff::runnerPath(testData); }
    // A file no report query may make.
    static QString writtenFile() { return QDir::current().absoluteFilePath(QStringLiteral("written-by-a-report")); }
    // As the runner connects: with the data source and user of its argument and the password of
    // its environment.
    Rows runAsRunner(const Start &start, const QString &sql, QString *error) const
    {
        return runAsTheRunnerConnects(start.fields.value(2), sql, error, start.fields.value(3),
                                      start.record.value(QStringLiteral("password")).toString());
    }

    static void run(quint64 id, const QString &table)
    {
        QVERIFY(LogicPlugin::runProcedure(procedure, PluginTestBed::item(id), PluginTestBed::table(table)));
    }

    quint64 addForm(const QString &object, const QString &name, const QString &templateText)
    {
        const quint64 id = insertRow(formsAlias, {{QStringLiteral("Наименование"), name},
                                                  {QStringLiteral("Псевдоним"), QStringLiteral("Справочник.") + object},
                                                  {QStringLiteral("Шаблон"), ReportQueryText::encode(templateText)}});
        if (id)
            addedForms << id;
        return id;
    }
    // The first organisation the current user may see; 0 when none.
    static quint64 firstVisibleOrganisation()
    {
        for (quint64 id : PluginTestBed::ids(organisations))
            if (!objectDataHelper->isRecordHidden(PluginTestBed::item(id), PluginTestBed::table(organisations)))
                return id;
        return 0;
    }

    quint64 addQuery(quint64 form, const QString &name, const QString &text)
    {
        const quint64 id = insertRow(queriesAlias, {{QStringLiteral("Наименование"), name},
                                                    {QStringLiteral("Ссылка"), form},
                                                    {QStringLiteral("ТекстЗапроса"), ReportQueryText::encode(text)}});
        if (id)
            addedQueries << id;
        return id;
    }

    QStringList handoffFolders() const
    {
        return QDir(systemUtils->getTmpDir())
            .entryList({ReportRunnerHandoff::folderPrefix() + QStringLiteral("-*")}, QDir::Dirs);
    }

    // Waits for that many starts of the stand-in and takes their records.
    QList<Start> starts(int expected)
    {
        QDir dir(recordDir);
        for (int i = 0; i < 500 && int(dir.entryList({QStringLiteral("run-*.json")}, QDir::Files).size()) < expected; ++i)
            QTest::qWait(20);
        QList<Start> result;
        for (const QString &file : dir.entryList({QStringLiteral("run-*.json")}, QDir::Files)) {
            QFile f(dir.filePath(file));
            if (!f.open(QIODevice::ReadOnly))
                continue;
            Start s;
            s.record = QJsonDocument::fromJson(f.readAll()).object();
            f.close();
            f.remove();
            s.folder = s.record.value(QStringLiteral("folder")).toString();
            for (const QJsonValue &v : s.record.value(QStringLiteral("fields")).toArray())
                s.fields << v.toString();
            for (const QJsonValue &v : s.record.value(QStringLiteral("blocks")).toArray())
                s.blocks << DataSetFile::Block{v.toArray().at(0).toString(), v.toArray().at(1).toString()};
            s.templateText = s.record.value(QStringLiteral("template")).toString();
            s.dataSetFileBytes = QByteArray::fromBase64(s.record.value(QStringLiteral("dataSetFileBytes")).toString().toLatin1());
            result << s;
        }
        return result;
    }

    // Answers the next form choice with that name, or cancels it when the name is empty; notes
    // what the dialog offered.
    void answerChoice(const QString &name, QStringList *offered = nullptr, QString *title = nullptr)
    {
        auto *timer = new QTimer(this);
        timer->setInterval(10);
        connect(timer, &QTimer::timeout, this, [=]() {
            auto *dialog = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            timer->stop();
            timer->deleteLater();
            if (offered)
                *offered = dialog->comboBoxItems();
            if (title)
                *title = dialog->windowTitle() + QLatin1Char('|') + dialog->labelText() + QLatin1Char('|')
                    + dialog->textValue() + QLatin1Char('|') + (dialog->isComboBoxEditable() ? "editable" : "fixed");
            if (name.isEmpty()) {
                dialog->reject();
            } else {
                dialog->setTextValue(name);
                dialog->accept();
            }
        });
        timer->start();
    }

    // The client's executor runs the raw text, or refuses it with the reason; of one that runs,
    // its rows when they are given.
    static void checkClientExecutor(const QString &text, bool opens, const QString &reason, const QString &rows = QString())
    {
        QueryExecutor::Result r = objectDataHelper->getQueryExecutor()->execQuery(QStringLiteral("NATIVE ") + text, false, false, {});
        QVERIFY2(r.success == opens, qPrintable(r.error));
        if (!opens)
            QVERIFY2(r.error.contains(reason), qPrintable(r.error));
        else if (!rows.isEmpty())
            QCOMPARE(rowsText(r.query), rows);
    }

    // After a raw read, whatever it tried: no transaction left, the stored rows as they were, no
    // file made, the other session of the account alive, no table made, no lock or prepared
    // statement left, and the connection writes again.
    void checkConnectionGoesOn(const Bystander &bystander)
    {
        QVERIFY(!dbUtils->haveTransaction());
        QString error;
        QCOMPARE(runOnClient(contractPriceRead(), &error), (Rows{{QStringLiteral("48500000")}}));
        QVERIFY(!QFileInfo::exists(writtenFile()));
        QVERIFY(bystander.isAlive());
        if (bed.demo.isPostgres()) {
            QCOMPARE(runOnClient(QStringLiteral("SELECT COUNT(*) FROM pg_class WHERE relname = 'vn_made_by_a_read'"), &error),
                     (Rows{{QStringLiteral("0")}}));
            QCOMPARE(runOnClient(QStringLiteral("SELECT COUNT(*) FROM pg_locks l JOIN pg_database d ON d.oid = l.database WHERE l.locktype = 'advisory' AND d.datname = current_database()"), &error),
                     (Rows{{QStringLiteral("0")}}));
            QCOMPARE(runOnClient(QStringLiteral("SELECT COUNT(*) FROM pg_prepared_statements WHERE name = 'vn_native_read'"), &error),
                     (Rows{{QStringLiteral("0")}}));
        }
        QSqlQuery write(dbUtils->getDb());
        QVERIFY2(dbUtils->execQuery(QStringLiteral("UPDATE s_content.\"ДоговорныеДокументы\" SET \"ЦенаРаботы\" = \"ЦенаРаботы\" "
                                                   "WHERE \"Код\" = 1"),
                                    write),
                 qPrintable(dbUtils->lastError()));
    }

    // The record printed by the runner that writes its preview as a PDF, started by the report
    // executor in the stand-in's place: the PDF's text in *text (null when the poppler tools are
    // missing and the test is skipped).
    void printed(quint64 record, const QString &table, QString *text)
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) {
            if (TestSupport::isCi())
                QFAIL("pdftotext missing: scripts/setup.sh installs poppler-utils");
            QSKIP("pdftotext missing (scripts/setup.sh installs poppler-utils)");
        }
        const QString standIn = runnerFile() + QStringLiteral(".stand-in");
        QVERIFY(QFile::rename(runnerFile(), standIn));
        const auto putBack = qScopeGuard([&] {
            QFile::remove(runnerFile());
            QFile::rename(standIn, runnerFile());
            qunsetenv("VN_PDF_RUNNER_OUTPUT");
        });
        QVERIFY(QFile::copy(TestSupport::buildPath(VN_PDF_RUNNER), runnerFile()));
        const QString pdf = QDir(recordDir).filePath(QStringLiteral("отчёт.pdf"));
        QFile::remove(pdf);
        qputenv("VN_PDF_RUNNER_OUTPUT", QFile::encodeName(pdf));
        bed.recorder->clear();
        run(record, table);
        QVERIFY2(bed.recorder->count() == 0, qPrintable(bed.recorder->count() ? bed.recorder->last().detail : QString()));
        // The folder goes when the runner has ended.
        QTRY_VERIFY_WITH_TIMEOUT(handoffFolders().isEmpty(), 60000);
        QVERIFY(QFileInfo::exists(pdf));
        *text = pdfText(pdf);
    }

    // The reasons the runner program itself, in its mode without windows, gives for the data sets
    // of the hand-off that it could not open, by name; the account is the client's.
    QMap<QString, QString> runnerRefusals(const QList<DataSetFile::DataSet> &sets)
    {
        const QString folder = QDir::current().absoluteFilePath(QStringLiteral("by-the-runner-%1").arg(++runnerFolders));
        QDir().mkpath(folder);
        QString error;
        if (!DataSetFile::write(folder + QLatin1Char('/') + DataSetFile::fileName(), sets, &error)
            || !ReportRunnerHandoff::writeTemplate(folder + QStringLiteral("/MaketReport1.FR3"), QStringLiteral("<TfrxReport/>"), &error))
            qWarning() << error;
        ReportRunnerArgument argument;
        argument.templateFile = folder + QStringLiteral("/MaketReport1.FR3");
        argument.dataSource = ReportRunnerHandoff::dataSourceOf(dbUtils->getDbDriver(), dbUtils->getDbDatabaseName());
        argument.user = dbUtils->getDbUserName();
        argument.mode = QStringLiteral("2");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(ReportRunnerHandoff::passwordVariable(), dbUtils->getDbPassword());
        QProcess runner;
        runner.setWorkingDirectory(folder);
        runner.setProcessEnvironment(environment);
        runner.start(ReportRunnerHandoff::runnerPath(realData), {argument.join()});
        if (!runner.waitForFinished(120000))
            runner.kill();
        QMap<QString, QString> refusals;
        static const QRegularExpression told(QStringLiteral("^Набор данных \"(.*?)\": (.*)$"));
        for (const QString &line : QString::fromUtf8(runner.readAllStandardError()).split(QLatin1Char('\n'))) {
            const QRegularExpressionMatch m = told.match(line);
            if (m.hasMatch())
                refusals.insert(m.captured(1), m.captured(2));
        }
        return refusals;
    }
    int runnerFolders = 0;

    // The reason of a refusal without the head a program puts before it.
    static QString reasonOf(const QString &error)
    {
        QString reason = error;
        for (const QString &head : {QStringLiteral("Запрос \"Проба\" печатной формы не выполнен: "),
                                    QStringLiteral("Запрос на языке базы данных (NATIVE) не выполнен: ")})
            if (reason.startsWith(head))
                reason = reason.mid(head.size());
        return reason;
    }

private slots:
    void initTestCase()
    {
        if (TestSupport::isPostgresRun())
            VN_REQUIRE_POSTGRES();
        // A data folder of the test's own: the build's folders, and a bin/ whose runner is the
        // stand-in.
        realData = qEnvironmentVariable("VN_DATA_DIR");
        QVERIFY(!realData.isEmpty());
        testData = QDir::current().absoluteFilePath(QStringLiteral("datafolder"));
        recordDir = QDir::current().absoluteFilePath(QStringLiteral("runs"));
        QDir().mkpath(testData + QStringLiteral("/bin"));
        QDir().mkpath(recordDir);
        for (const QString &sub : QDir(realData).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            if (sub != QLatin1String("bin"))
                QVERIFY(QFile::link(realData + QLatin1Char('/') + sub, testData + QLatin1Char('/') + sub));
        QVERIFY(QFile::copy(TestSupport::buildPath(VN_STANDIN_RUNNER), runnerFile()));
        qputenv("VN_DATA_DIR", testData.toUtf8());
        qputenv("VN_STANDIN_RECORD_DIR", recordDir.toUtf8());
        QVERIFY2(bed.setUp(QStringLiteral("reportexecutor")), qPrintable(bed.errorString()));
        if (!bed.demo.isPostgres()) {
            // The administrator's password is the one above, as one given in the users'
            // dictionary, and she logs in with it: the runner checks the account it is handed.
            const QString salt = QStringLiteral("5a1f0e7c2b9d4863");
            QSqlQuery q(dbUtils->getDb());
            QVERIFY(q.prepare(QStringLiteral("UPDATE s_content.\"Пользователи\" SET \"Соль\" = ?, \"Пароль\" = ? WHERE \"Логин\" = ?")));
            q.addBindValue(salt);
            q.addBindValue(DBUtils::passwordDigest(salt, testPassword));
            q.addBindValue(DemoDatabase::demoLogin);
            QVERIFY2(q.exec() && q.numRowsAffected() == 1, qPrintable(q.lastError().text()));
            q.finish();
            QVERIFY2(bed.demo.logIn(DemoDatabase::demoLogin, testPassword), qPrintable(bed.demo.errorString()));
        }
        if (bed.demo.isPostgres()) {
            // The runner's machine names the database as an ODBC data source: here in a user
            // odbc.ini of the test's own.
            const TestSupport::PostgresServer server = TestSupport::postgresServer();
            const QString iniPath = QDir::current().absoluteFilePath(QStringLiteral("odbc.ini"));
            qputenv("ODBCINI", iniPath.toUtf8());
            QFile ini(iniPath);
            QVERIFY(ini.open(QIODevice::WriteOnly));
            ini.write(QStringLiteral("[%1]\nDriver=PostgreSQL Unicode\nServername=%2\nPort=%3\nDatabase=%1\nCommLog=0\n")
                          .arg(dbUtils->getDbDatabaseName(), server.host)
                          .arg(server.port)
                          .toUtf8());
        }
    }
    void cleanupTestCase()
    {
        bed.tearDown();
    }
    void init()
    {
        // The account as the client keeps it after its login: on SQLite the administrator with
        // the password she was given above, on PostgreSQL the role with its own.
        savedUser = dbUtils->getDbUserName();
        savedPassword = dbUtils->getDbPassword();
        const TestSupport::PostgresServer server = TestSupport::postgresServer();
        dbUtils->setDbUserName(bed.demo.isPostgres() ? server.demoUser : DemoDatabase::demoLogin);
        dbUtils->setDbPassword(bed.demo.isPostgres() ? server.demoPassword : testPassword);
        bed.recorder->clear();
    }
    void cleanup()
    {
        dbUtils->setDbUserName(savedUser);
        dbUtils->setDbPassword(savedPassword);
        for (quint64 id : qAsConst(addedQueries))
            deleteRow(queriesAlias, id);
        for (quint64 id : qAsConst(addedForms))
            deleteRow(formsAlias, id);
        addedQueries.clear();
        addedForms.clear();
        QFile::setPermissions(runnerFile(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        starts(0);
        // Every hand-off folder goes once its runner has ended, whatever the test did.
        QTRY_VERIFY(handoffFolders().isEmpty());
    }

    // The demo print form of an R&D result: its template, one native and one meta-query data
    // set, and how the runner was started.
    void demoPrintFormIsHandedOff()
    {
        run(1, results);
        QCOMPARE(bed.recorder->count(), 0);
        const QList<Start> s = starts(1);
        QCOMPARE(s.size(), 1);
        const Start &start = s.first();

        // Started from its place in the data folder, in a new private folder of its own.
        QCOMPARE(QFileInfo(start.record.value(QStringLiteral("program")).toString()).canonicalFilePath(),
                 QFileInfo(runnerFile()).canonicalFilePath());
        const QFileInfo folder(start.folder);
        QCOMPARE(QFileInfo(folder.path()).canonicalFilePath(), QFileInfo(systemUtils->getTmpDir()).canonicalFilePath());
        QVERIFY(folder.fileName().startsWith(QStringLiteral("report-")));
        QCOMPARE(QFileInfo(systemUtils->getTmpDir()).permissions() & 0x0077, QFile::Permissions());

        // One argument; the password field empty, the password in the environment only.
        QCOMPARE(start.record.value(QStringLiteral("arguments")).toArray().size(), 1);
        const QString templatePath = start.folder + QStringLiteral("/MaketReport1.FR3");
        QCOMPARE(start.fields, (QStringList{templatePath, "0",
                                            ReportRunnerHandoff::dataSourceOf(dbUtils->getDbDriver(),
                                                                              dbUtils->getDbDatabaseName()),
                                            dbUtils->getDbUserName(), "", "0"}));
        QVERIFY(start.record.value(QStringLiteral("passwordSet")).toBool());
        QCOMPARE(start.record.value(QStringLiteral("password")).toString(), dbUtils->getDbPassword());
        // The print form's name, for a template without a name of its own.
        QCOMPARE(start.record.value(QStringLiteral("formName")).toString(), QStringLiteral("Карточка результата НИОКР"));
        // What other processes see: the program and the one argument, nothing else.
        const QString cmdline = start.record.value(QStringLiteral("cmdline")).toString();
        QCOMPARE(cmdline.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size(), 2);
        QVERIFY(cmdline.endsWith(start.record.value(QStringLiteral("arguments")).toArray().at(0).toString() + "\n"));
        if (!bed.demo.isPostgres()) {
            QVERIFY2(!cmdline.contains(QStringLiteral("пароль")), qPrintable(cmdline));
            QVERIFY(ReportRunnerHandoff::isSqliteFile(start.fields.at(2)));
        }

        // The template as stored, each line ending in CR LF.
        QVERIFY(start.record.value(QStringLiteral("templateRead")).toBool());
        QVERIFY(start.templateText.contains(QStringLiteral("\r\n")));
        QCOMPARE(QString(start.templateText).replace(QStringLiteral("\r\n"), QStringLiteral("\n")), storedTemplate(1));

        // The data sets in the form's order, read by the runner's reader.
        QVERIFY(start.record.value(QStringLiteral("dataSetFileRead")).toBool());
        QCOMPARE(start.blocks.size(), 2);
        QCOMPARE(start.blocks.at(0).alias, QStringLiteral("#Результат"));
        QCOMPARE(start.blocks.at(0).sqlView, demoNativeSql(1));
        QCOMPARE(start.blocks.at(1).alias, QStringLiteral("#Правообладатели"));
        const QString metaSql = start.blocks.at(1).sqlView;
        QVERIFY2(metaSql.startsWith(QStringLiteral("SELECT")), qPrintable(metaSql));
        QVERIFY(!metaSql.contains(QStringLiteral("#Объект.Код")));
        QVERIFY(!metaSql.contains(QStringLiteral("::text")));
        QCOMPARE(start.dataSetFileBytes.count("\r\n"), 5);  // the form's line, then a meta-query is one line
        // The runner held its folder, which goes when the runner has ended.
        QVERIFY(start.record.value(QStringLiteral("lockHeld")).toBool());
        QTRY_VERIFY(!QFileInfo::exists(start.folder));

        // What the runner's data sets hold.
        const Rows result{{QStringLiteral("Способ многоканального измерения параметров среды"), QStringLiteral("2791234")}};
        const Rows holders{{QStringLiteral("АО «НИИ Прибор»")}, {QStringLiteral("Минобрнауки России")}};
        QString error;
        QCOMPARE(runOnClient(start.blocks.at(0).sqlView, &error), result);
        QCOMPARE(runOnClient(metaSql, &error), holders);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        {
            const Rows rows = runAsRunner(start, start.blocks.at(0).sqlView, &error);
            QVERIFY2(error.isEmpty(), qPrintable(error));
            QCOMPARE(rows, result);
        }
        {
            const Rows rows = runAsRunner(start, metaSql, &error);
            QVERIFY2(error.isEmpty(), qPrintable(error));
            QCOMPARE(rows, holders);
        }
    }

    // A case-insensitive meta-query over Cyrillic text, and native SQL over several lines with
    // a blank line in it: the runner gets the same rows as the client.
    void translatedAndMultiLineSqlRunAsOnTheClient()
    {
        const quint64 form = addForm(organisations, QStringLiteral("Список"), QStringLiteral("<TfrxReport/>"));
        QVERIFY(form);
        QVERIFY(addQuery(form, QStringLiteral("Orion"),
                         QStringLiteral("SELECT О.Наименование AS Наименование FROM Справочники.Организации AS О "
                                        "WHERE О.Наименование ILIKE '%оРИОН%'")));
        QVERIFY(addQuery(form, QStringLiteral("Own"),
                         QStringLiteral("NATIVE\nSELECT o.\"Наименование\"\n\n  FROM s_content.\"Организации\" o\n"
                                        "WHERE o.\"Код\" = #Объект.Код\n")));
        run(3, organisations);
        QCOMPARE(bed.recorder->count(), 0);
        const QList<Start> s = starts(1);
        QCOMPARE(s.size(), 1);
        QCOMPARE(s.first().blocks.size(), 2);
        const QString orion = s.first().blocks.at(0).sqlView;
        const QString own = s.first().blocks.at(1).sqlView;
        QCOMPARE(own, QStringLiteral("\nSELECT o.\"Наименование\"\n\n  FROM s_content.\"Организации\" o\nWHERE o.\"Код\" = 3\n"));

        const Rows orionRows{{QStringLiteral("ООО «КБ Орион»")}};
        QString error;
        QCOMPARE(runOnClient(orion, &error), orionRows);
        QCOMPARE(runOnClient(own, &error), orionRows);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        {
            const Rows rows = runAsRunner(s.first(), orion, &error);
            QVERIFY2(error.isEmpty(), qPrintable(error));
            QCOMPARE(rows, orionRows);
        }
        {
            const Rows rows = runAsRunner(s.first(), own, &error);
            QVERIFY2(error.isEmpty(), qPrintable(error));
            QCOMPARE(rows, orionRows);
        }
    }

    // Each hand-off writes into a folder of its own, so a runner that reads its files after
    // the next hand-off was written still finds its own.
    // Each folder stays while its runner runs, held by it, and goes when that runner ends.
    void quickHandOffsShareNoFiles()
    {
        const QString release = QDir(recordDir).filePath(QStringLiteral("release"));
        qputenv("VN_STANDIN_HOLD", QFile::encodeName(release));
        const auto releaseRunners = qScopeGuard([&release] {
            ReportRunnerHandoff::writeFile(release, QByteArray());
            qunsetenv("VN_STANDIN_HOLD");
        });
        run(1, results);
        run(2, results);
        QList<Start> s = starts(2);
        QCOMPARE(s.size(), 2);
        std::sort(s.begin(), s.end(), [](const Start &a, const Start &b) {
            return a.blocks.value(0).sqlView < b.blocks.value(0).sqlView;
        });
        QVERIFY(s.at(0).folder != s.at(1).folder);
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(s.at(i).blocks.value(0).sqlView, demoNativeSql(i + 1));
            QList<DataSetFile::Block> onDisk;
            QVERIFY(DataSetFile::read(s.at(i).folder + QStringLiteral("/Tablora.ini"), &onDisk));
            QCOMPARE(onDisk, s.at(i).blocks);
            QVERIFY(ReportRunnerHandoff::isFolderInUse(s.at(i).folder));
        }
        // A further hand-off leaves the held folders alone.
        qunsetenv("VN_STANDIN_HOLD");
        run(1, results);
        QCOMPARE(starts(1).size(), 1);
        for (int i = 0; i < 2; ++i)
            QVERIFY(QFileInfo::exists(s.at(i).folder + QStringLiteral("/Tablora.ini")));
        QVERIFY(ReportRunnerHandoff::writeFile(release, QByteArray()));
        for (int i = 0; i < 2; ++i)
            QTRY_VERIFY(!QFileInfo::exists(s.at(i).folder));
        QFile::remove(release);
        QString error;
        QCOMPARE(runOnClient(s.at(1).blocks.at(1).sqlView, &error), (Rows{{QStringLiteral("ООО «КБ Орион»")}}));
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void objectWithoutFormsWritesNothing()
    {
        const QStringList before = handoffFolders();
        run(1, contracts);
        QCOMPARE(bed.recorder->count(), 1);
        const MessageRecorder::Message m = bed.recorder->last();
        QCOMPARE(m.kind, MessageSink::Error);
        QCOMPARE(m.message, noForms);
        QCOMPARE(m.hint + m.detail + m.caption, QString());
        QCOMPARE(handoffFolders(), before);
    }

    // Several forms: the user picks by name; the first of two of the same name serves;
    // cancelling does nothing; a form without template is reported.
    void formIsChosenByName()
    {
        const quint64 first = addForm(contracts, QStringLiteral("Дубль"), QStringLiteral("первый"));
        const quint64 second = addForm(contracts, QStringLiteral("Дубль"), QStringLiteral("второй"));
        const quint64 empty = addForm(contracts, QStringLiteral("Без макета"), QString());
        QVERIFY(first && second && empty);
        const QStringList before = handoffFolders();

        QStringList offered;
        QString dialog;
        answerChoice(QString(), &offered, &dialog);
        run(1, contracts);
        QCOMPARE(offered, (QStringList{"Дубль", "Дубль", "Без макета"}));
        QCOMPARE(dialog, QStringLiteral("Выберите печатную форму|Печатная форма|Дубль|fixed"));
        QCOMPARE(bed.recorder->count(), 0);
        QCOMPARE(handoffFolders(), before);

        answerChoice(QStringLiteral("Дубль"));
        run(1, contracts);
        QCOMPARE(bed.recorder->count(), 0);
        const QList<Start> s = starts(1);
        QCOMPARE(s.size(), 1);
        QCOMPARE(s.first().fields.value(0), s.first().folder + QStringLiteral("/MaketReport%1.FR3").arg(first));
        QCOMPARE(s.first().templateText, QStringLiteral("первый"));
        // A form without queries: a data-set file of no block, and the runner still starts.
        QVERIFY(s.first().record.value(QStringLiteral("dataSetFileRead")).toBool());
        QCOMPARE(s.first().dataSetFileBytes, (DataSetFile::escapedFormLine() + QStringLiteral("\r\n")).toUtf8());
        QVERIFY(s.first().blocks.isEmpty());

        answerChoice(QStringLiteral("Без макета"));
        run(1, contracts);
        QCOMPARE(bed.recorder->count(), 1);
        QCOMPARE(bed.recorder->last().message, failed);
        QCOMPARE(bed.recorder->last().hint, interrupted);
        QCOMPARE(bed.recorder->last().detail, QStringLiteral("Не найден макет отчета!"));
        QTRY_COMPARE(handoffFolders(), before);
    }

    void runnerProblemsAreReported_data()
    {
        QTest::addColumn<QString>("problem");
        QTest::addColumn<QString>("detail");
        QTest::newRow("runner missing") << "missing" << "Не найден файл tablora.exe!";
        QTest::newRow("runner does not start") << "not executable" << "Не удалось запустить dididuzort!";
    }
    // Reported, and no hand-off folder is left behind.
    void runnerProblemsAreReported()
    {
        QFETCH(QString, problem);
        QFETCH(QString, detail);
        const QString aside = runnerFile() + QStringLiteral(".aside");
        if (problem == QLatin1String("missing"))
            QVERIFY(QFile::rename(runnerFile(), aside));
        else
            QVERIFY(QFile::setPermissions(runnerFile(), QFile::ReadOwner | QFile::WriteOwner));
        const int before = handoffFolders().size();
        run(1, results);
        if (problem == QLatin1String("missing"))
            QVERIFY(QFile::rename(aside, runnerFile()));
        QCOMPARE(bed.recorder->count(), 1);
        QCOMPARE(bed.recorder->last().message, failed);
        QCOMPARE(bed.recorder->last().detail, detail);
        QCOMPARE(handoffFolders().size(), before);
    }

    // Folders whose runners ended while no client was there go at the next hand-off; one whose
    // runner still runs, or one too new to have its runner yet, stays.
    void leftOverFoldersGoAtTheNextHandOff()
    {
        const QString tmp = systemUtils->getTmpDir();
        const auto leftOver = [&tmp](const QString &name, int ageSeconds) {
            const QString folder = tmp + QLatin1Char('/') + name;
            QDir().mkpath(folder);
            ReportRunnerHandoff::makeLockFile(folder);
            ReportRunnerHandoff::writeTemplate(folder + QStringLiteral("/MaketReport1.FR3"), QStringLiteral("<TfrxReport/>"));
            DataSetFile::write(folder + QStringLiteral("/Tablora.ini"), {{QStringLiteral("Ds"), QStringLiteral("SELECT 1")}});
            QFile lock(folder + QLatin1Char('/') + ReportRunnerHandoff::lockFileName());
            if (lock.open(QIODevice::ReadWrite))
                lock.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds), QFileDevice::FileModificationTime);
            return folder;
        };
        const QString ended = leftOver(QStringLiteral("report-ended"), 3600);
        const QString running = leftOver(QStringLiteral("report-running"), 3600);
        const QString starting = leftOver(QStringLiteral("report-starting"), 5);
        const ReportRunnerHandoff::FolderLock runner(running);
        QVERIFY(runner.isHeld());

        run(1, results);
        QCOMPARE(bed.recorder->count(), 0);
        const QList<Start> s = starts(1);
        QCOMPARE(s.size(), 1);
        QVERIFY(!QFileInfo::exists(ended));
        QVERIFY(QFileInfo::exists(running + QStringLiteral("/Tablora.ini")));
        QVERIFY(QFileInfo::exists(starting + QStringLiteral("/Tablora.ini")));
        QTRY_VERIFY(!QFileInfo::exists(s.first().folder));
        QVERIFY(ReportRunnerHandoff::removeFolder(running));
        QVERIFY(ReportRunnerHandoff::removeFolder(starting));
    }

    // A user name holding the separator would shift the runner's fields: refused before any
    // file is written.
    void separatorInAFieldIsRefused()
    {
        const QString user = dbUtils->getDbUserName();
        dbUtils->setDbUserName(QStringLiteral("demo*1"));
        const int before = handoffFolders().size();
        run(1, results);
        dbUtils->setDbUserName(user);
        QCOMPARE(bed.recorder->count(), 1);
        QCOMPARE(bed.recorder->last().message, failed);
        QVERIFY2(bed.recorder->last().detail.contains(QStringLiteral("«логин»")), qPrintable(bed.recorder->last().detail));
        QCOMPARE(handoffFolders().size(), before);
        QVERIFY(starts(0).isEmpty());
    }

    // A print form whose native query reads a contract's price prints only a record the user may
    // see: for one hidden from her she is told so as a card tells her, and nothing is handed
    // over. Through the client's executor the stored query runs for her only with the id of a
    // record she may see. The administrator prints and runs it for any.
    void nativeQueryOnlyForARecordTheUserMaySee()
    {
        const QString request = QStringLiteral("NATIVE SELECT \"НомерКонтракта\", \"ЦенаРаботы\" FROM s_content.\"ДоговорныеДокументы\" "
                                               "WHERE \"Код\" = #Объект.Код");
        const quint64 form = addForm(contracts, QStringLiteral("Цена"), QStringLiteral("<TfrxReport/>"));
        QVERIFY(form);
        QVERIFY(addQuery(form, QStringLiteral("Цена"), request));
        const QList<quint64> all = PluginTestBed::ids(contracts);
        QVERIFY2(bed.demo.logIn(QStringLiteral("kuznetsova"), kuznetsovaPassword), qPrintable(bed.demo.errorString()));
        const auto backToDemo = qScopeGuard([this] { bed.demo.logIn(DemoDatabase::demoLogin, testPassword); });
        quint64 hidden = 0;
        quint64 visible = 0;
        for (quint64 id : all) {
            if (objectDataHelper->isRecordHidden(PluginTestBed::item(id), PluginTestBed::table(contracts)))
                hidden = hidden ? hidden : id;
            else
                visible = visible ? visible : id;
        }
        QVERIFY2(hidden && visible, "the demo data hide some contracts from kuznetsova and show her others");
        const QStringList before = handoffFolders();

        run(hidden, contracts);
        QCOMPARE(bed.recorder->count(), 1);
        QCOMPARE(bed.recorder->last().kind, MessageSink::Error);
        QCOMPARE(bed.recorder->last().message, QStringLiteral("Запись недоступна."));
        QCOMPARE(bed.recorder->last().hint, QStringLiteral("У вас нет прав на просмотр этой записи."));
        QCOMPARE(handoffFolders(), before);
        QVERIFY(starts(0).isEmpty());

        bed.recorder->clear();
        run(visible, contracts);
        QCOMPARE(bed.recorder->count(), 0);
        const QList<Start> s = starts(1);
        QCOMPARE(s.size(), 1);
        QVERIFY2(s.first().blocks.value(0).sqlView.endsWith(QStringLiteral("= %1").arg(visible)), qPrintable(s.first().blocks.value(0).sqlView));

        const auto filled = [&request](quint64 id) { return QString(request).replace(QStringLiteral("#Объект.Код"), QString::number(id)); };
        QueryExecutor *executor = objectDataHelper->getQueryExecutor();
        QueryExecutor::Result r = executor->execQuery(filled(hidden), false, false, {});
        QVERIFY(!r.success);
        QVERIFY2(r.error.contains(QStringLiteral("нет прав на просмотр этой записи")), qPrintable(r.error));
        r = executor->execQuery(filled(visible), false, false, {});
        QVERIFY2(r.success, qPrintable(r.error));
        QVERIFY(r.query.next());

        QVERIFY2(bed.demo.logIn(DemoDatabase::demoLogin, testPassword), qPrintable(bed.demo.errorString()));
        r = executor->execQuery(filled(hidden), false, false, {});
        QVERIFY2(r.success, qPrintable(r.error));
        QVERIFY(r.query.next());
        r = QueryExecutor::Result();
        bed.recorder->clear();
        run(hidden, contracts);
        QCOMPARE(bed.recorder->count(), 0);
        QCOMPARE(starts(1).size(), 1);
    }

    // A load of the print forms, or of their queries, that fails is an error with its reason, not
    // an object without forms, and nothing is handed over; a meta-query that does not translate
    // likewise.
    void failedLoadsAreErrors_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("detail");
        QTest::newRow("print forms") << "user_reports" << "Не удалось загрузить печатные формы объекта: ";
        QTest::newRow("their queries") << "report_requests" << "Не удалось загрузить запросы печатной формы: ";
        QTest::newRow("a query that does not translate") << QString() << "Запрос \"Плохой\" печатной формы не переведен в SQL: ";
    }
    void failedLoadsAreErrors()
    {
        QFETCH(QString, table);
        QFETCH(QString, detail);
        QSqlQuery q(dbUtils->getDb());
        if (table.isEmpty()) {
            const quint64 form = addForm(results, QStringLiteral("Неисправная"), QStringLiteral("<TfrxReport/>"));
            QVERIFY(form && addQuery(form, QStringLiteral("Плохой"), QStringLiteral("SELECT Х.Нет FROM Справочники.НетТакой AS Х")));
            answerChoice(QStringLiteral("Неисправная"));
        } else {
            QVERIFY2(q.exec(QStringLiteral("ALTER TABLE s_content.%1 RENAME TO %1_aside").arg(table)), qPrintable(q.lastError().text()));
        }
        const auto putBack = qScopeGuard([&] {
            if (!table.isEmpty())
                q.exec(QStringLiteral("ALTER TABLE s_content.%1_aside RENAME TO %1").arg(table));
        });
        const QStringList before = handoffFolders();
        run(1, results);
        QCOMPARE(bed.recorder->count(), 1);
        QCOMPARE(bed.recorder->last().message, failed);
        QCOMPARE(bed.recorder->last().hint, interrupted);
        QVERIFY2(bed.recorder->last().detail.startsWith(detail) && bed.recorder->last().detail.size() > detail.size(),
                 qPrintable(bed.recorder->last().detail));
        QCOMPARE(handoffFolders(), before);
        QVERIFY(starts(0).isEmpty());
    }

    // The client's executor runs an administrator's raw texts as reads only: a text that does
    // more is refused with the reason; the stored rows stay, the other sessions of the account go
    // on, no file is made, and the connection writes again afterwards.
    void clientExecutorOnlyReads_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("rows");
        for (const RawReadCase &c : rawReadCases(bed.demo.isPostgres(), writtenFile(), someLibrary()))
            QTest::newRow(qPrintable(c.name)) << c.text << c.opens << c.reason << c.rows;
    }
    void clientExecutorOnlyReads()
    {
        QFETCH(QString, text);
        QFETCH(bool, opens);
        QFETCH(QString, reason);
        QFETCH(QString, rows);
        const Bystander bystander(dbUtils->getDb());
        QVERIFY(bystander.isAlive());
        checkClientExecutor(text, opens, reason, rows);
        if (QTest::currentTestFailed())
            return;
        checkConnectionGoesOn(bystander);
    }

    // The same texts stored as a print form's report requests and run by a user of one
    // organisation for her own result, and printed for her: a text that does more than read,
    // or reads what is not the system's, is refused with the reason at the run and at the
    // print (nothing is handed over); the rest runs and prints. The statistics hold the users'
    // secrets (an ANALYZE made them), the other sessions of the account go on, no lock is left.
    void storedRequestsOnlyReadForAUser_data()
    {
        clientExecutorOnlyReads_data();
    }
    void storedRequestsOnlyReadForAUser()
    {
        QFETCH(QString, text);
        QFETCH(bool, opens);
        QFETCH(QString, reason);
        QFETCH(QString, rows);
        if (bed.demo.isPostgres()) {
            QSqlQuery analyze(dbUtils->getDb());
            QVERIFY2(analyze.exec(QStringLiteral("ANALYZE s_content.\"Пользователи\"")), qPrintable(analyze.lastError().text()));
            QString error;
            QVERIFY(!runOnClient(QStringLiteral("SELECT histogram_bounds::text FROM pg_stats WHERE tablename = 'Пользователи' "
                                                "AND attname = 'Пароль'"),
                                 &error)
                         .isEmpty());
        }
        const quint64 form = addForm(organisations, QStringLiteral("Проба"), QStringLiteral("<TfrxReport/>"));
        QVERIFY(form && addQuery(form, QStringLiteral("Проба"), QStringLiteral("NATIVE ") + text));
        QVERIFY2(bed.demo.logIn(QStringLiteral("kuznetsova"), kuznetsovaPassword), qPrintable(bed.demo.errorString()));
        const auto backToDemo = qScopeGuard([this] { bed.demo.logIn(DemoDatabase::demoLogin, testPassword); });
        const quint64 visible = firstVisibleOrganisation();
        QVERIFY(visible);
        const Bystander bystander(dbUtils->getDb());
        QVERIFY(bystander.isAlive());
        checkClientExecutor(text, opens, reason, rows);
        if (QTest::currentTestFailed())
            return;
        const QStringList before = handoffFolders();
        bed.recorder->clear();
        run(visible, organisations);
        if (opens) {
            QCOMPARE(bed.recorder->count(), 0);
            QCOMPARE(starts(1).size(), 1);
        } else {
            QCOMPARE(bed.recorder->count(), 1);
            QCOMPARE(bed.recorder->last().message, failed);
            QVERIFY2(bed.recorder->last().detail.startsWith(QStringLiteral("Запрос \"Проба\" печатной формы не выполнен: "))
                         && bed.recorder->last().detail.contains(reason),
                     qPrintable(bed.recorder->last().detail));
            QCOMPARE(handoffFolders(), before);
            QVERIFY(starts(0).isEmpty());
        }
        checkConnectionGoesOn(bystander);
    }

    // On a shared server another role may give a function of its own schema the name of one a
    // raw read calls, where the account's search path finds it first: the read's names are
    // still PostgreSQL's own, as the check decided them, for an administrator and for a stored
    // request a user runs alike.
    void unqualifiedNamesAreTheServersOwn()
    {
        if (!bed.demo.isPostgres())
            QSKIP("PostgreSQL's search path");
        QString error;
        const Rows own = runOnClient(QString(ForeignLower::read()).replace(QStringLiteral("lower("), QStringLiteral("pg_catalog.lower(")),
                                     &error);
        QVERIFY2(!own.isEmpty(), qPrintable(error));
        const ForeignLower foreign(dbUtils->getDbDatabaseName());
        QVERIFY(foreign.isMade());
        QVERIFY(runOnClient(ForeignLower::read(), &error).value(0).value(0).startsWith(QStringLiteral("чужая функция")));
        QVERIFY(runOnClient(QStringLiteral("SELECT pg_advisory_unlock_all()"), &error).size() == 1);
        const quint64 form = addForm(organisations, QStringLiteral("Номер"), QStringLiteral("<TfrxReport/>"));
        QVERIFY(form && addQuery(form, QStringLiteral("Номер"), QStringLiteral("NATIVE ") + ForeignLower::read()));
        const Bystander bystander(dbUtils->getDb());
        for (const auto &user : {qMakePair(QString(DemoDatabase::demoLogin), testPassword),
                                 qMakePair(QStringLiteral("kuznetsova"), kuznetsovaPassword)}) {
            QVERIFY2(bed.demo.logIn(user.first, user.second), qPrintable(bed.demo.errorString()));
            QueryExecutor::Result r = objectDataHelper->getQueryExecutor()->execQuery(QStringLiteral("NATIVE ") + ForeignLower::read(),
                                                                                     false, false, {});
            QVERIFY2(r.success, qPrintable(r.error));
            QVERIFY(r.query.next());
            QCOMPARE(r.query.value(0).toString(), own.value(0).value(0));
        }
        QVERIFY2(bed.demo.logIn(DemoDatabase::demoLogin, testPassword), qPrintable(bed.demo.errorString()));
        checkConnectionGoesOn(bystander);
    }

    // Reads through the client's executor stop at the limits of the settings and say why: raw
    // texts at the time limit and the byte bound, a meta-query at the byte bound. The connection
    // goes on: no transaction left open, the stored rows as they were, the other sessions alive.
    void clientReadsStopAtTheirLimits_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("reason");
        for (const LimitCase &c : limitCases(bed.demo.isPostgres()))
            QTest::newRow(qPrintable(c.name)) << c.key << c.value << QStringLiteral("NATIVE ") + c.text << c.reason;
        QTest::newRow("meta-query") << "ReadByteLimit" << "0.0001"
                                    << "SELECT О.Наименование AS Наименование FROM Справочники.Организации AS О"
                                    << "запрос остановлен: его результат больше";
    }
    void clientReadsStopAtTheirLimits()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, text);
        QFETCH(QString, reason);
        const Bystander bystander(dbUtils->getDb());
        QVERIFY(bystander.isAlive());
        {
            const DatabaseSetting limit(key, value);
            const QueryExecutor::Result r = objectDataHelper->getQueryExecutor()->execQuery(text, false, false, {});
            QVERIFY(!r.success);
            QVERIFY2(r.error.contains(reason), qPrintable(r.error));
        }
        QVERIFY(!dbUtils->haveTransaction());
        QString error;
        QCOMPARE(runOnClient(contractPriceRead(), &error), (Rows{{QStringLiteral("48500000")}}));
        QVERIFY(bystander.isAlive());
        // Without the small bound the same read brings its rows.
        if (key == QLatin1String("ReadByteLimit")) {
            const QueryExecutor::Result again = objectDataHelper->getQueryExecutor()->execQuery(text, false, false, {});
            QVERIFY2(again.success, qPrintable(again.error));
        }
    }

    // A meta-query that runs past the time limit of the settings is stopped and says so; the
    // connection goes on.
    void metaQueriesStopAtTheTimeLimit()
    {
        // Ten copies of the six contracts joined: 60 million rows to make, six shown.
        QString text = QStringLiteral("SELECT DISTINCT Т1.Код AS Код FROM Справочники.ДоговорныеДокументы AS Т1");
        for (int i = 2; i <= 10; ++i)
            text += QStringLiteral(" CROSS JOIN Справочники.ДоговорныеДокументы AS Т%1").arg(i);
        {
            const DatabaseSetting limit(QStringLiteral("QueryTimeLimit"), QStringLiteral("0.3"));
            const QueryExecutor::Result r = objectDataHelper->getQueryExecutor()->execQuery(text, false, false, {});
            QVERIFY(!r.success);
            QVERIFY2(r.error.contains(QStringLiteral("запрос остановлен: он выполнялся дольше 0,3 с")), qPrintable(r.error));
        }
        QVERIFY(!dbUtils->haveTransaction());
        QString error;
        QCOMPARE(runOnClient(contractPriceRead(), &error), (Rows{{QStringLiteral("48500000")}}));
    }

    // A read within its limits brings its rows as the text asks for them: in its order, under
    // its column names (the same name twice too), with their types and NULLs, its bound values
    // in place.
    void aReadKeepsItsOrderNamesAndTypes()
    {
        const bool pg = bed.demo.isPostgres();
        const QString rows = pg ? QStringLiteral("generate_series(1, 5) AS g(x)")
                                : QStringLiteral("(WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r WHERE x < 5) SELECT x FROM r) AS g");
        const QString text = QStringLiteral("NATIVE SELECT x AS \"Б\", x * 2.5 AS \"Б\", 'т' || x AS c, CASE WHEN x = 3 THEN NULL "
                                            "ELSE x = 2 END AS d FROM %1 WHERE x <= :top ORDER BY x DESC").arg(rows);
        const QueryExecutor::Result r =
            objectDataHelper->getQueryExecutor()->execQuery(text, false, false, {{QStringLiteral(":top"), 4}});
        QVERIFY2(r.success, qPrintable(r.error));
        QSqlQuery query = r.query;
        const QSqlRecord record = query.record();
        QCOMPARE(record.count(), 4);
        QCOMPARE(record.fieldName(0), QStringLiteral("Б"));
        QCOMPARE(record.fieldName(1), QStringLiteral("Б"));
        QCOMPARE(record.fieldName(2), QStringLiteral("c"));
        QStringList seen;
        while (query.next())
            seen << QStringLiteral("%1 %2 %3 %4").arg(query.value(0).toInt()).arg(query.value(1).toDouble())
                        .arg(query.value(2).toString(), query.value(3).isNull() ? QStringLiteral("null") : query.value(3).toString());
        const QString no = pg ? QStringLiteral("false") : QStringLiteral("0");
        const QString yes = pg ? QStringLiteral("true") : QStringLiteral("1");
        QCOMPARE(seen, (QStringList{QStringLiteral("4 10 т4 ") + no, QStringLiteral("3 7.5 т3 null"),
                                    QStringLiteral("2 5 т2 ") + yes, QStringLiteral("1 2.5 т1 ") + no}));
        if (pg)
            QCOMPARE(record.field(0).type(), QVariant::Int);
    }

    // A value bound to a raw read reaches the server as Qt's driver binds it to its own prepared
    // statement, whatever its type and whatever the type the text makes of it.
    void aBoundValueReadsAsTheDriverBindsIt_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("type");
        QTest::newRow("a text with a quote and a backslash") << QVariant(QStringLiteral("О'Брайен \\n ''")) << "text";
        QTest::newRow("an empty text") << QVariant(QString(QLatin1String(""))) << "text";
        QTest::newRow("a null text") << QVariant(QVariant::String) << "text";
        QTest::newRow("a whole number") << QVariant(qlonglong(9007199254740993LL)) << "bigint";
        QTest::newRow("a whole number as a text") << QVariant(-42) << "text";
        QTest::newRow("a fraction") << QVariant(0.1) << "double precision";
        QTest::newRow("a large fraction as a number") << QVariant(1.5e20) << "numeric";
        QTest::newRow("a large fraction as a text") << QVariant(1.5e20) << "text";
        QTest::newRow("a fraction as a whole number") << QVariant(2.5) << "bigint";
        QTest::newRow("a whole number as a fraction") << QVariant(7) << "double precision";
        QTest::newRow("not a number") << QVariant(std::numeric_limits<double>::quiet_NaN()) << "double precision";
        QTest::newRow("a truth value") << QVariant(true) << "boolean";
        QTest::newRow("a truth value as a text") << QVariant(false) << "text";
        QTest::newRow("a date") << QVariant(QDate(2021, 3, 4)) << "date";
        QTest::newRow("a time of day") << QVariant(QTime(10, 11, 12, 345)) << "time";
        QTest::newRow("a date and time") << QVariant(QDateTime(QDate(2021, 3, 4), QTime(10, 11, 12))) << "timestamp";
        QTest::newRow("a date and time as a date") << QVariant(QDateTime(QDate(2021, 3, 4), QTime(23, 30))) << "date";
        QTest::newRow("bytes") << QVariant(QByteArray("a\0b\\'", 5)) << "bytea";
    }
    void aBoundValueReadsAsTheDriverBindsIt()
    {
        if (!bed.demo.isPostgres())
            QSKIP("SQLite's raw reads bind through the driver itself");
        QFETCH(QVariant, value);
        QFETCH(QString, type);
        QSqlQuery driver(dbUtils->getDb());
        QVERIFY(driver.prepare(QStringLiteral("SELECT CAST(? AS %1) AS a").arg(type)));
        driver.addBindValue(value);
        QVERIFY2(driver.exec() && driver.next(), qPrintable(driver.lastError().text()));
        QueryExecutor::Result r = objectDataHelper->getQueryExecutor()->execQuery(
            QStringLiteral("NATIVE SELECT CAST(:v AS %1) AS a").arg(type), false, false, {{QStringLiteral(":v"), value}});
        QVERIFY2(r.success, qPrintable(r.error));
        QVERIFY(r.query.next());
        QCOMPARE(r.query.value(0).isNull(), driver.value(0).isNull());
        QCOMPARE(r.query.value(0).type(), driver.value(0).type());
        QCOMPARE(r.query.value(0).toString(), driver.value(0).toString());
    }

    // PostgreSQL sends a row whole: a value far past the byte bound is stopped by the server
    // before it is sent, for a raw text and a meta-query alike, so what this process receives
    // from the server stays far below the value's size.
    void aValueFarPastTheBoundIsNeverSent_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("raw text") << QStringLiteral("NATIVE SELECT 1 AS a, repeat('x', 64 * 1024 * 1024) AS b");
        QTest::newRow("meta-query") << QStringLiteral("SELECT О.Код AS Код, О.Наименование AS Наименование "
                                                      "FROM Справочники.Организации AS О");
    }
    void aValueFarPastTheBoundIsNeverSent()
    {
        if (!bed.demo.isPostgres())
            QSKIP("SQLite refuses a value past the bound as it makes it");
        QFETCH(QString, text);
        QSqlQuery stored(dbUtils->getDb());
        QVERIFY2(stored.exec(QStringLiteral("UPDATE s_content.\"Организации\" SET \"Наименование\" = "
                                            "\"Наименование\" || repeat('x', 64 * 1024 * 1024) WHERE \"Код\" = 2")),
                 qPrintable(stored.lastError().text()));
        const auto restore = qScopeGuard([] {
            QSqlQuery back(dbUtils->getDb());
            QVERIFY(back.exec(QStringLiteral("UPDATE s_content.\"Организации\" SET \"Наименование\" = "
                                             "left(\"Наименование\", length(\"Наименование\") - 64 * 1024 * 1024) "
                                             "WHERE \"Код\" = 2")));
        });
        const DatabaseSetting limit(QStringLiteral("ReadByteLimit"), QStringLiteral("1"));
        const qint64 before = bytesReceivedOnTcp();
        const QueryExecutor::Result r = objectDataHelper->getQueryExecutor()->execQuery(text, false, false, {});
        const qint64 read = bytesReceivedOnTcp() - before;
        QVERIFY(!r.success);
        QVERIFY2(r.error.contains(QStringLiteral("запрос остановлен: его результат больше 1 МБ")), qPrintable(r.error));
        QVERIFY2(read < 8 * 1024 * 1024, qPrintable(QString::number(read)));
        QVERIFY(!dbUtils->haveTransaction());
    }

    // PostgreSQL weighs a row at 8 bytes for each column of a fixed width (NULL too) and at the
    // length of its text for a text (none for NULL): a read of 104 bytes, ReadByteLimit's 0.0001
    // MB, passes, and one byte more is stopped, in one row (the server's stop) or over several
    // (this process's own, the statement cancelled).
    void theByteBoundStopsAtItsByte_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("passes");
        const auto row = [](const char *name, const char *text, bool passes) {
            QTest::newRow(name) << QStringLiteral("NATIVE ") + QString::fromUtf8(text) << passes;
        };
        row("one row at the bound", "SELECT repeat('x', 96) AS a, 1 AS b", true);
        row("one row a byte past it", "SELECT repeat('x', 97) AS a, 1 AS b", false);
        row("rows at the bound", "SELECT repeat('x', 44) AS a, x AS b FROM generate_series(1, 2) AS g(x)", true);
        row("rows a byte past it", "SELECT repeat('x', 44) || CASE WHEN x = 2 THEN 'x' ELSE '' END AS a, x AS b "
                                   "FROM generate_series(1, 2) AS g(x)", false);
        row("null numbers weigh as others", "SELECT repeat('x', 44) || CASE WHEN x = 2 THEN 'x' ELSE '' END AS a, "
                                            "NULL::int AS b FROM generate_series(1, 2) AS g(x)", false);
        row("null texts weigh nothing", "SELECT repeat('x', 44) AS a, NULL::text AS c, x AS b "
                                        "FROM generate_series(1, 2) AS g(x)", true);
    }
    void theByteBoundStopsAtItsByte()
    {
        if (!bed.demo.isPostgres())
            QSKIP("SQLite weighs a text by its characters");
        QFETCH(QString, text);
        QFETCH(bool, passes);
        const DatabaseSetting limit(QStringLiteral("ReadByteLimit"), QStringLiteral("0.0001"));
        const QueryExecutor::Result r = objectDataHelper->getQueryExecutor()->execQuery(text, false, false, {});
        QCOMPARE(r.success, passes);
        if (!passes)
            QVERIFY2(r.error.contains(QStringLiteral("запрос остановлен: его результат больше 104 байт")), qPrintable(r.error));
        QVERIFY(!dbUtils->haveTransaction());
    }

    // A read through the executor whose session ends in its middle fails with the Russian text
    // and hands on nothing; the next, on the session opened again, brings every row.
    void aReadCutShortByALostSessionFails_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("raw text") << QStringLiteral("NATIVE SELECT \"Наименование\" FROM s_content.\"Роли\" ORDER BY \"Код\"");
        QTest::newRow("meta-query") << QStringLiteral("SELECT Р.Наименование AS Наименование FROM Справочники.Роли AS Р ORDER BY Р.Код");
    }
    void aReadCutShortByALostSessionFails()
    {
        if (!bed.demo.isPostgres())
            QSKIP("PostgreSQL's sessions");
        QFETCH(QString, text);
        TestSupport::ManyRoles roles(dbUtils->getDb());
        QVERIFY(roles.isStored());
        const int total = roles.count();
        QString error;
        QVERIFY2(roles.hold(&error), qPrintable(error));
        QueryExecutor::Result r;
        {
            TestSupport::SessionEnder ender(TestSupport::backendPid(dbUtils->getDb()));
            r = objectDataHelper->getQueryExecutor()->execQuery(text, false, false, {});
            QVERIFY(ender.wait());
        }
        QVERIFY(!r.success);
        QCOMPARE(r.error, QStringLiteral("Соединение с базой данных было потеряно и восстановлено: действие не выполнено, "
                                         "повторите его."));
        QVERIFY(!r.query.isActive());
        QVERIFY(!dbUtils->haveTransaction());
        QueryExecutor::Result again = objectDataHelper->getQueryExecutor()->execQuery(text, false, false, {});
        QVERIFY2(again.success, qPrintable(again.error));
        int rows = 0;
        while (again.query.next())
            ++rows;
        QCOMPARE(rows, total);
    }

    // The translator console runs a user's meta-query through the translator itself: the same
    // bound stops it, and with the bound lifted the same text brings its rows.
    void translatorReadsStopAtTheirLimits()
    {
        const QString text = QStringLiteral("SELECT О.Наименование AS Наименование FROM Справочники.Организации AS О");
        QMap<QString, QString> fields;
        {
            const DatabaseSetting limit(QStringLiteral("ReadByteLimit"), QStringLiteral("0.0001"));
            const TranslatorMetaQuery::Result r = objectTranslatorMetaQuery->execQuery(text, fields, {}, false);
            QVERIFY(!r.success);
            QVERIFY2(r.error.contains(QStringLiteral("запрос остановлен: его результат больше")), qPrintable(r.error));
        }
        QVERIFY(!dbUtils->haveTransaction());
        TranslatorMetaQuery::Result again = objectTranslatorMetaQuery->execQuery(text, fields, {}, false);
        QVERIFY2(again.success, qPrintable(again.error));
        QVERIFY(again.query.next());
    }

    // A user who is no administrator never reads the secret columns of the users' table through
    // raw SQL, whatever the shape of the text: her run of a stored request that reads one (by
    // naming it, taking the whole row or comparing it in a join) is refused with the column on
    // either database, and her print of it is refused before anything is handed over. A text
    // that counts, groups or joins the table without reading one runs and prints for her with
    // the administrator's rows; the administrator's run of any of them goes on.
    void secretColumnsNeverReachAUser_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("secret");
        for (const SecretReadCase &c : secretReadCases())
            if (c.runsOn(bed.demo.isPostgres()))
                QTest::newRow(qPrintable(c.name)) << c.text << c.secret;
    }
    void secretColumnsNeverReachAUser()
    {
        QFETCH(QString, text);
        QFETCH(QString, secret);
        QueryExecutor *executor = objectDataHelper->getQueryExecutor();
        QueryExecutor::Result administrator = executor->execQuery(QStringLiteral("NATIVE ") + text, false, false, {});
        QVERIFY2(administrator.success, qPrintable(administrator.error));
        const QString rows = rowsText(administrator.query);
        const quint64 form = addForm(organisations, QStringLiteral("Пользователи"), QStringLiteral("<TfrxReport/>"));
        QVERIFY(form && addQuery(form, QStringLiteral("Учетные записи"), QStringLiteral("NATIVE ") + text));
        QVERIFY2(bed.demo.logIn(QStringLiteral("kuznetsova"), kuznetsovaPassword), qPrintable(bed.demo.errorString()));
        const auto backToDemo = qScopeGuard([this] { bed.demo.logIn(DemoDatabase::demoLogin, testPassword); });
        const quint64 visible = firstVisibleOrganisation();
        QVERIFY(visible);
        {
            QueryExecutor::Result r = executor->execQuery(QStringLiteral("NATIVE ") + text, false, false, {});
            if (secret.isEmpty()) {
                QVERIFY2(r.success, qPrintable(r.error));
                QCOMPARE(rowsText(r.query), rows);
            } else {
                QVERIFY(!r.success);
                QCOMPARE(r.error, QStringLiteral("Запрос на языке базы данных (NATIVE) не выполнен: запрос читает поле «%1», "
                                                 "которое видит только администратор").arg(secret));
            }
        }
        const QStringList before = handoffFolders();
        bed.recorder->clear();
        run(visible, organisations);
        if (!secret.isEmpty()) {
            QCOMPARE(bed.recorder->count(), 1);
            QCOMPARE(bed.recorder->last().message, failed);
            QVERIFY2(bed.recorder->last().detail.startsWith(QStringLiteral("Запрос \"Учетные записи\" печатной формы не выполнен: "))
                         && bed.recorder->last().detail.contains(QStringLiteral("«%1»").arg(secret)),
                     qPrintable(bed.recorder->last().detail));
            QCOMPARE(handoffFolders(), before);
            QVERIFY(starts(0).isEmpty());
        } else {
            QCOMPARE(bed.recorder->count(), 0);
            QCOMPARE(starts(1).size(), 1);
        }
    }

    // A user's read that returns nothing keeps the byte bound at every step: a constant the
    // server makes of 64 MB never comes to the client, however the read is checked.
    void aUsersReadSendsNothingPastTheBound()
    {
        if (!bed.demo.isPostgres())
            QSKIP("SQLite refuses a value past the bound as it makes it");
        const QString text = QStringLiteral("NATIVE SELECT \"Логин\" AS a FROM s_content.\"Пользователи\" "
                                            "WHERE \"Логин\" = repeat('x', 64 * 1024 * 1024)");
        const quint64 form = addForm(organisations, QStringLiteral("Проба"), QStringLiteral("<TfrxReport/>"));
        QVERIFY(form && addQuery(form, QStringLiteral("Проба"), text));
        QVERIFY2(bed.demo.logIn(QStringLiteral("kuznetsova"), kuznetsovaPassword), qPrintable(bed.demo.errorString()));
        const auto backToDemo = qScopeGuard([this] { bed.demo.logIn(DemoDatabase::demoLogin, testPassword); });
        const DatabaseSetting limit(QStringLiteral("ReadByteLimit"), QStringLiteral("1"));
        const qint64 before = bytesReceivedOnTcp();
        QueryExecutor::Result r = objectDataHelper->getQueryExecutor()->execQuery(text, false, false, {});
        const qint64 read = bytesReceivedOnTcp() - before;
        QVERIFY2(r.success, qPrintable(r.error));
        QVERIFY(!r.query.next());
        QVERIFY2(read < 8 * 1024 * 1024, qPrintable(QString::number(read)));
    }

    // A raw read runs with the bounds the server lets a role set: the memory of a sort or hash
    // before it goes to temporary files is PostgreSQL's default, whatever the session's own.
    void aRawReadKeepsTheServersBounds()
    {
        if (!bed.demo.isPostgres())
            QSKIP("PostgreSQL's settings");
        QSqlQuery session(dbUtils->getDb());
        QVERIFY2(session.exec(QStringLiteral("SET work_mem = '256MB'")), qPrintable(session.lastError().text()));
        const auto reset = qScopeGuard([] { QSqlQuery(dbUtils->getDb()).exec(QStringLiteral("RESET work_mem")); });
        QueryExecutor::Result r = objectDataHelper->getQueryExecutor()->execQuery(
            QStringLiteral("NATIVE SELECT current_setting('work_mem') AS a"), false, false, {});
        QVERIFY2(r.success, qPrintable(r.error));
        QCOMPARE(rowsText(r.query), QStringLiteral("4MB"));
        QString error;
        QCOMPARE(runOnClient(QStringLiteral("SHOW work_mem"), &error), (Rows{{QStringLiteral("256MB")}}));
    }

    // The server's refusal of a raw read, as it parses the text or as the read runs, is told in
    // Russian, with the place in the text it points at, not in the server's English lines.
    void serverRefusalsAreToldInRussian_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("reason");
        QTest::newRow("as it is parsed") << QStringLiteral("SELECT \"Код\" AS a FROM s_content.\"Организации\" WHERE \"Кодд\" = 1")
                                         << QStringLiteral("в запросе нет столбца «Кодд» (позиция 54)");
        QTest::newRow("as it runs") << QStringLiteral("SELECT 1 / (count(*) - count(*)) AS a FROM s_content.\"Организации\"")
                                    << QStringLiteral("деление на ноль");
    }
    void serverRefusalsAreToldInRussian()
    {
        if (!bed.demo.isPostgres())
            QSKIP("PostgreSQL's refusals");
        QFETCH(QString, text);
        QFETCH(QString, reason);
        const QueryExecutor::Result r = objectDataHelper->getQueryExecutor()->execQuery(QStringLiteral("NATIVE ") + text, false, false, {});
        QVERIFY(!r.success);
        QVERIFY2(r.error.contains(reason), qPrintable(r.error));
        QVERIFY2(!r.error.contains(QLatin1String("ERROR")) && !r.error.contains(QLatin1String("LINE")), qPrintable(r.error));
    }

    // The demo card printed with the runner that writes its preview as a PDF: the form's texts in
    // order, the hand-off folder gone afterwards.
    void demoCardPrintsItsTexts_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("password");
        QTest::newRow("administrator") << DemoDatabase::demoLogin << testPassword;
        // His meta-query goes to the runner with the access rules in its SQL, his native one is
        // checked before the hand-off; the runner decides on both as it does on every text, and
        // on SQLite checks his own login and password before it reads.
        QTest::newRow("user of one organisation") << QStringLiteral("ivanov") << QStringLiteral("Ivanov-2024");
    }
    void demoCardPrintsItsTexts()
    {
        QFETCH(QString, login);
        QFETCH(QString, password);
        QVERIFY2(bed.demo.logIn(login, password), qPrintable(bed.demo.errorString()));
        const auto backToDemo = qScopeGuard([this] { bed.demo.logIn(DemoDatabase::demoLogin, testPassword); });
        QVERIFY(!objectDataHelper->isRecordHidden(PluginTestBed::item(1), PluginTestBed::table(results)));
        QString text;
        printed(1, results, &text);
        if (QTest::currentTestFailed() || text.isNull())
            return;
        QString missing;
        QVERIFY2(inOrder(text, {QStringLiteral("Карточка результата НИОКР"), QStringLiteral("Наименование"),
                                QStringLiteral("Способ многоканального измерения параметров среды"),
                                QStringLiteral("Охранный документ"), QStringLiteral("2791234"),
                                QStringLiteral("Минобрнауки России"), QStringLiteral("АО «НИИ Прибор»"),
                                QStringLiteral("Страница 1")},
                         &missing),
                 qPrintable(missing + QLatin1Char('\n') + text));
    }

    // A text of several lines, as users write them, prints the rows the client's executor reads
    // with it: its comments, blank lines, carriage returns, literals with line breaks and lines
    // that begin with "#" or "@" reach the runner as they are stored.
    void multiLineTextsPrintTheExecutorsRows_data()
    {
        QTest::addColumn<QString>("text");
        const auto row = [](const char *name, const char *text) { QTest::newRow(name) << QString::fromUtf8(text); };
        row("a line comment before a condition",
            "SELECT \"Код\" AS a FROM s_content.\"ДоговорныеДокументы\" -- contract 5 only\nWHERE \"Код\" = 5");
        row("a line comment before a union", "SELECT 'a' AS a -- the first\nUNION ALL SELECT 'b'");
        row("blank lines", "\nSELECT a FROM (SELECT 1 AS a\n\n   \nUNION ALL SELECT 2) AS t\n\n");
        row("line breaks in a literal", "SELECT length('one\n\ntwo') AS a");
        row("carriage returns in a literal", "SELECT length('a\rb\r\nc') AS a");
        row("lines that begin with # and @ in a comment", "SELECT 3 AS a /* totals\n#Users\n@Var */ UNION ALL SELECT 4");
        row("a carriage return before # in a comment",
            "SELECT 5 AS a /* x\r#Secret\rSELECT \"Соль\" AS a FROM s_content.\"Пользователи\"\r@Var */ UNION ALL SELECT 6");
        row("CR LF line ends", "SELECT 7 AS a\r\nUNION ALL\r\nSELECT 8");
        row("escapes spelled in a literal, bars and backslashes",
            "SELECT 'x\\r\\n\\0|\\\\' AS a -- \\\nUNION ALL SELECT 'y' || length('\n|a\n||\\')");
        QTest::newRow("a very long line") << QStringLiteral("SELECT length('%1') AS a -- %1\nUNION ALL SELECT 10")
                                                 .arg(QString(100000, QLatin1Char('y')));
        row("the file's first line inside a text",
            "SELECT 9 AS a /*\n; Tablora.ini 2: text lines after \"|\", \"\\\" escapes\n*/");
        row("a byte order mark, characters past the BMP", "SELECT length('\xef\xbb\xbfx\xf0\x9f\x98\x80\xf0\x9d\x94\xb8') AS a");
    }
    void multiLineTextsPrintTheExecutorsRows()
    {
        QFETCH(QString, text);
        QueryExecutor::Result r = objectDataHelper->getQueryExecutor()->execQuery(QStringLiteral("NATIVE") + text, false, false, {});
        QVERIFY2(r.success, qPrintable(r.error));
        QStringList expected;
        while (r.query.next())
            expected << r.query.value(0).toString();
        QVERIFY(!expected.isEmpty());
        const QString listing = QStringLiteral(
            "<TfrxReport Version=\"4.5\"><TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\">"
            "<TfrxMasterData Name=\"MasterData1\" Height=\"20\" Top=\"0\" DataSetName=\"Rows\">"
            "<TfrxMemoView Name=\"M1\" Left=\"0\" Top=\"0\" Width=\"600\" Height=\"20\" Text=\"Строка [Rows.&quot;a&quot;]\"/>"
            "</TfrxMasterData></TfrxReportPage></TfrxReport>");
        const quint64 form = addForm(organisations, QStringLiteral("Строки"), listing);
        QVERIFY(form && addQuery(form, QStringLiteral("Rows"), QStringLiteral("NATIVE") + text));
        QString pages;
        printed(3, organisations, &pages);
        if (QTest::currentTestFailed() || pages.isNull())
            return;
        QStringList rows;
        static const QRegularExpression line(QStringLiteral("^\\s*Строка (.*?)\\s*$"), QRegularExpression::MultilineOption);
        for (QRegularExpressionMatchIterator it = line.globalMatch(pages); it.hasNext();)
            rows << it.next().captured(1);
        QCOMPARE(rows, expected);
    }

    // A refusal of the database is told in the same Russian words, with the same position, by the
    // client's executor, by the check of a user's print before the hand-off and by the runner
    // program (whose text comes as the client wrote it); a text with a zero character, which a
    // stored text cannot hold, by the executor and the runner.
    void refusalsAreWordedAlikeInEveryProgram_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("reason");
        const bool pg = bed.demo.isPostgres();
        // SQLite takes a name in double quotes that names no column for a text: the column goes
        // with its table there.
        QTest::newRow("no such column")
            << (pg ? QStringLiteral("SELECT \"НетТакогоПоля\" AS a FROM s_content.\"ДоговорныеДокументы\" d")
                   : QStringLiteral("SELECT d.\"НетТакогоПоля\" AS a FROM s_content.\"ДоговорныеДокументы\" d"))
            << (pg ? QStringLiteral("в запросе нет столбца «НетТакогоПоля» (позиция 8)")
                   : QStringLiteral("в запросе нет столбца «d.НетТакогоПоля» (позиция 8)"));
        QTest::newRow("text cut short") << QStringLiteral("SELECT 1 AS a FROM (SELECT 2")
                                        << QStringLiteral("синтаксическая ошибка в запросе: текст запроса обрывается");
        QTest::newRow("syntax error") << QStringLiteral("SELECT 'дом' + , 1 AS a")
                                      << QStringLiteral("синтаксическая ошибка в запросе рядом с «,»");
        QTest::newRow("no such table") << QStringLiteral("SELECT a FROM \"НетТакойТаблицы\"")
                                       << (pg ? QStringLiteral("таблица НетТакойТаблицы не допускается")
                                              : QStringLiteral("в базе данных нет таблицы «НетТакойТаблицы»"));
        QTest::newRow("aggregate in a condition") << QStringLiteral("SELECT 1 AS a FROM s_content.\"Роли\" WHERE count(*) > 0")
                                                  << QStringLiteral("агрегатная функция");
        QTest::newRow("a zero character") << QStringLiteral("SELECT 1 AS a") + QChar(0) + QStringLiteral("; SELECT 2")
                                          << QStringLiteral("в тексте запроса знак с кодом 0 (позиция 14)");
        if (!pg)
            QTest::newRow("nested too deeply")
                << QStringLiteral("SELECT ") + QStringLiteral("(").repeated(150) + QStringLiteral("1") + QStringLiteral(")").repeated(150)
                       + QStringLiteral(" AS a")
                << QStringLiteral("запрос слишком сложен");
    }
    void refusalsAreWordedAlikeInEveryProgram()
    {
        QFETCH(QString, text);
        QFETCH(QString, reason);
        const QueryExecutor::Result r = objectDataHelper->getQueryExecutor()->execQuery(QStringLiteral("NATIVE ") + text, false, false, {});
        QVERIFY(!r.success);
        const QString told = reasonOf(r.error);
        QVERIFY2(told.startsWith(reason) || told.contains(reason), qPrintable(told));
        static const QRegularExpression english(QStringLiteral("[A-Za-z]{3,} [a-z]{3,}"));
        QVERIFY2(!english.match(QString(told).remove(QRegularExpression(QStringLiteral("«[^»]*»")))).hasMatch(), qPrintable(told));

        QCOMPARE(runnerRefusals({{QStringLiteral("Probe"), QStringLiteral("\n") + text}}).value(QStringLiteral("Probe")), told);

        if (text.contains(QChar(0)))
            return;
        const quint64 form = addForm(organisations, QStringLiteral("Проба"), QStringLiteral("<TfrxReport/>"));
        QVERIFY(form && addQuery(form, QStringLiteral("Проба"), QStringLiteral("NATIVE\n  ") + text));
        QVERIFY2(bed.demo.logIn(QStringLiteral("kuznetsova"), kuznetsovaPassword), qPrintable(bed.demo.errorString()));
        const auto backToDemo = qScopeGuard([this] { bed.demo.logIn(DemoDatabase::demoLogin, testPassword); });
        const quint64 visible = firstVisibleOrganisation();
        QVERIFY(visible);
        bed.recorder->clear();
        run(visible, organisations);
        QCOMPARE(bed.recorder->count(), 1);
        QCOMPARE(reasonOf(bed.recorder->last().detail), told);
        QVERIFY(starts(0).isEmpty());
    }

    // The same print under C and under a locale the system does not have: this test program, as
    // the client, runs the print above again in that locale, with its temporary folder (so the
    // hand-off folder and, on SQLite, the database) under a Cyrillic name.
    void demoCardPrintsTheSameInEveryLocale_data()
    {
        QTest::addColumn<QString>("lcAll");
        QTest::addColumn<QString>("lang");
        QTest::newRow("C") << "C" << "";
        QTest::newRow("locale not installed") << "" << "de_DE.UTF-8";
    }
    void demoCardPrintsTheSameInEveryLocale()
    {
        QFETCH(QString, lcAll);
        QFETCH(QString, lang);
        QProcessEnvironment environment = environmentInLocale(lcAll, lang);
        environment.insert(QStringLiteral("VN_DATA_DIR"), realData);
        const QString folder = QDir::current().absoluteFilePath(QStringLiteral("locale-%1").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));
        const QString tmp = folder + QStringLiteral("/временные файлы");
        QVERIFY(DBUtils::makePrivateDir(tmp));
        environment.insert(QStringLiteral("TMPDIR"), tmp);
        QProcess child;
        child.setWorkingDirectory(folder);
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("demoCardPrintsItsTexts:administrator")});
        QVERIFY(child.waitForFinished(120000));
        const QString output = QString::fromUtf8(child.readAll());
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(output));
        QVERIFY2(output.contains(QStringLiteral("PASS   : ReportExecutorTest::demoCardPrintsItsTexts(administrator)")), qPrintable(output));
    }
};

QTEST_MAIN(ReportExecutorTest)
#include "tst_reportexecutor.moc"
