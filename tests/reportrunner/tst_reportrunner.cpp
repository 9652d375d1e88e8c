// The report runner and its engine: templates read and refused, the layout of bands over pages
// with page numbers, sums and display formats, the exports, the preview and the designer, and
// whole runs over ODBC on the demo database: the demo print form as the report executor hands
// it over, the argument's errors, the data sets' names, the variables and the designer's save.
#include <QApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCodec>
#include <QTimer>
#include <QUrl>

#include <sqlite3.h>

#include "connectionstate.h"
#include "datasetfile.h"
#include "dbutils.h"
#include "demodatabase.h"
#include "localeenvironment.h"
#include "rawreadcases.h"
#include "reportpdftext.h"
#include "reportdesigner.h"
#include "reportengine.h"
#include "reportpreview.h"
#include "reportquerytext.h"
#include "reportrunner.h"
#include "reportrunnerargument.h"
#include "reportrunnerhandoff.h"
#include "reporttemplate.h"
#include "runnerwindow.h"
#include "systemutils.h"
#include "testsupport.h"

namespace {

using Screen = ReportRunner::Screen;

// Records what the runner shows instead of showing it.
class RecordingScreen : public Screen
{
public:
    struct Box {
        Icon icon;
        QString caption;
        QString text;
    };
    QList<Box> boxes;
    int previews = 0;
    int designs = 0;
    bool splashHidden = false;
    PreparedReport shown;
    std::function<void(ReportTemplate &, const std::function<void(ReportTemplate &)> &)> onDesign;
    std::function<void()> onPreview;

    void message(Icon icon, const QString &caption, const QString &text) override { boxes.append({icon, caption, text}); }
    void hideSplash() override { splashHidden = true; }
    void preview(const PreparedReport &report) override
    {
        ++previews;
        shown = report;
        if (onPreview)
            onPreview();
    }
    void design(ReportTemplate &report, const std::function<void(ReportTemplate &)> &save) override
    {
        ++designs;
        if (onDesign)
            onDesign(report, save);
    }
};

QStringList pageTexts(const PreparedReport::Page &page)
{
    QStringList texts;
    for (const PreparedReport::Item &item : page.items)
        if (item.kind == PreparedReport::Item::Text)
            texts << item.text;
    return texts;
}

QString memo(const QString &name, int left, int top, int width, const QString &text, const QString &extra = QString())
{
    return QStringLiteral("<TfrxMemoView Name=\"%1\" Left=\"%2\" Top=\"%3\" Width=\"%4\" Height=\"20\" Font.Name=\"Arial\" "
                          "Font.Size=\"10\" %5 Text=\"%6\"/>")
        .arg(name).arg(left).arg(top).arg(width).arg(extra, text.toHtmlEscaped());
}

// A list of rows: a page header, rows of "Rows" with a number and a name, a summary with their
// sum and a page footer with the page number and count.
QByteArray listTemplate()
{
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport Version=\"4.5\">"
                           "<TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" LeftMargin=\"10\" "
                           "RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\">"
                           "<TfrxPageHeader Name=\"PageHeader1\" Height=\"30\" Top=\"0\">")
            + memo("H1", 0, 0, 300, "Перечень строк") + QStringLiteral("</TfrxPageHeader>"
                                                                        "<TfrxReportTitle Name=\"ReportTitle1\" Height=\"40\" Top=\"40\">")
            + memo("T1", 0, 0, 700, "Отчет по [Заголовок]") + QStringLiteral("</TfrxReportTitle>"
                                                                              "<TfrxMasterData Name=\"MasterData1\" Height=\"20\" Top=\"100\" DataSetName=\"Rows\">")
            + memo("M1", 0, 0, 60, "[Line#]") + memo("M2", 60, 0, 300, "[Rows.\"Name\"]")
            + memo("M3", 360, 0, 200, "[Rows.\"Amount\"]", "HAlign=\"haRight\" DisplayFormat.Kind=\"fkNumeric\" DisplayFormat.FormatStr=\"%2.2n\" DisplayFormat.DecimalSeparator=\",\" DisplayFormat.ThousandSeparator=\" \"")
            + QStringLiteral("<TfrxLineView Name=\"L1\" Left=\"0\" Top=\"19\" Width=\"560\" Height=\"0\"/>"
                             "<TfrxPictureView Name=\"Picture1\" Left=\"600\" Top=\"0\" Width=\"20\" Height=\"20\"/>"
                             "</TfrxMasterData><TfrxReportSummary Name=\"ReportSummary1\" Height=\"30\" Top=\"140\">")
            + memo("S1", 0, 0, 360, "Итого")
            + memo("S2", 360, 0, 200, "[SUM(<Rows.\"Amount\">,MasterData1)]", "DisplayFormat.Kind=\"fkNumeric\" DisplayFormat.FormatStr=\"%2.2n\" DisplayFormat.DecimalSeparator=\",\" DisplayFormat.ThousandSeparator=\" \"")
            + QStringLiteral("</TfrxReportSummary><TfrxPageFooter Name=\"PageFooter1\" Height=\"20\" Top=\"200\">")
            + memo("F1", 0, 0, 700, "Страница [Page#] из [TotalPages#]", "HAlign=\"haRight\"")
            + QStringLiteral("</TfrxPageFooter></TfrxReportPage></TfrxReport>"))
        .toUtf8();
}

ReportDataSet rowsDataSet(int count)
{
    ReportDataSet ds;
    ds.name = QStringLiteral("Rows");
    ds.componentName = QStringLiteral("Rows");
    ds.fields = QStringList{QStringLiteral("Name"), QStringLiteral("Amount")};
    ds.open = true;
    for (int i = 1; i <= count; ++i)
        ds.rows.append({QStringLiteral("Строка %1").arg(i), i * 1000.5});
    return ds;
}

// Answers the next file dialog: reads where it starts and what it proposes, then, when a
// file is given, chooses it (else cancels).
struct FileDialogAnswer {
    QString folder;
    QString proposed;
    QString choose;
    bool seen = false;
};

void answerFileDialog(FileDialogAnswer *answer)
{
    auto *timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        timer->stop();
        timer->deleteLater();
        answer->seen = true;
        answer->folder = dialog->directory().absolutePath();
        answer->proposed = dialog->selectedFiles().value(0);
        dialog->grab().save(QStringLiteral("export-dialog.png"));
        if (answer->choose.isEmpty()) {
            dialog->reject();
            return;
        }
        // Typed into the name field, as a user gives a file in another folder.
        if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
            name->setText(answer->choose);
        static_cast<QDialog *>(dialog)->accept();
    });
    timer->start(20);
}

// Takes the files the preview would open in their programs.
class OpenedFiles : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls << url; }
};

QByteArray demoData(const QString &table)
{
    QFile f(TestSupport::sourceDir() + QStringLiteral("/metabase/demo/demo_data.json"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    for (const QJsonValue &t : QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("tables")).toArray())
        if (t.toObject().value(QStringLiteral("object")).toString() == table)
            return QJsonDocument(t.toObject().value(QStringLiteral("rows")).toArray()).toJson();
    return {};
}

// An account whose reads are no administrator's, for as long as this lives: on SQLite a user of
// the dictionary without the administrator's role; on PostgreSQL a login role of its own that the
// dictionary does not know, a member of the demo account's role (so the server lets it read every
// column), with the demo account's password.
class ReaderAccount
{
public:
    explicit ReaderAccount(bool postgres) : postgres(postgres)
    {
        if (!postgres) {
            made = true;
            return;
        }
        const TestSupport::PostgresServer server = TestSupport::postgresServer();
        role = QStringLiteral("vn_reader_%1").arg(QCoreApplication::applicationPid());
        made = admin(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2' IN ROLE \"%3\"")
                         .arg(role, QString(server.demoPassword).replace(QLatin1Char('\''), QStringLiteral("''")), server.demoUser));
    }
    ~ReaderAccount()
    {
        if (postgres && made)
            admin(QStringLiteral("DROP ROLE IF EXISTS %1").arg(role));
    }
    ReaderAccount(const ReaderAccount &) = delete;
    ReaderAccount &operator=(const ReaderAccount &) = delete;
    bool isMade() const { return made; }
    QString name() const { return postgres ? role : QStringLiteral("kuznetsova"); }
    QString password() const { return postgres ? TestSupport::postgresServer().demoPassword : QStringLiteral("Kuznetsova-2024"); }

private:
    static bool admin(const QString &sql)
    {
        const TestSupport::PostgresServer server = TestSupport::postgresServer();
        const QString name = QStringLiteral("reader-admin");
        bool done = false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
            db.setHostName(server.host);
            db.setPort(server.port);
            db.setUserName(server.adminUser);
            db.setDatabaseName(QStringLiteral("postgres"));
            done = db.open() && QSqlQuery(db).exec(sql);
            if (!done)
                qWarning() << "reader account:" << sql << db.lastError().text();
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        return done;
    }
    const bool postgres;
    QString role;
    bool made = false;
};

} // namespace

class ReportRunnerTest : public QObject
{
    Q_OBJECT

    DemoDatabase demo;
    QString dataSource;   // the demo database as the executor names it
    QString user = DemoDatabase::demoLogin;
    // In the argument; empty: the environment's.
    QString password;
    int folderCount = 0;

    // A hand-off folder with the data-set file and, when given, the template.
    QString handOff(const QList<DataSetFile::DataSet> &dataSets, const QByteArray &templateText = QByteArray(),
                    const QString &prefix = QStringLiteral("report"))
    {
        const QString folder = QDir::current().absoluteFilePath(QStringLiteral("%1-%2").arg(prefix).arg(++folderCount));
        QDir().mkpath(folder);
        QString error;
        if (!DataSetFile::write(folder + QStringLiteral("/Tablora.ini"), dataSets, &error))
            qWarning() << error;
        if (!templateText.isEmpty())
            ReportRunnerHandoff::writeTemplate(folder + QStringLiteral("/MaketReport1.FR3"), QString::fromUtf8(templateText), &error);
        return folder;
    }
    QString argumentFor(const QString &folder, const QString &mode)
    {
        ReportRunnerArgument a;
        a.templateFile = folder + QStringLiteral("/MaketReport1.FR3");
        a.dataSource = dataSource;
        a.user = user;
        a.password = password;
        a.mode = mode;
        return a.join();
    }
    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // The demo print form of R&D result 1 and its data sets as the report executor hands them
    // over, with the texts its pages show, in order.
    struct DemoForm {
        QByteArray templateText;
        QList<DataSetFile::DataSet> dataSets;
        QStringList pageTexts;
    };
    static DemoForm demoForm()
    {
        DemoForm form;
        const QJsonArray forms = QJsonDocument::fromJson(demoData(QStringLiteral("РедакторОтчетов"))).array();
        form.templateText =
            ReportQueryText::decode(forms.first().toObject().value(QStringLiteral("Шаблон")).toString()).toUtf8();
        for (const QJsonValue &q : QJsonDocument::fromJson(demoData(QStringLiteral("Запросы"))).array()) {
            const QJsonObject query = q.toObject();
            // The meta-query's translation, written out as the client's parser gives it.
            const auto translate = [](const QString &) {
                return QStringLiteral("SELECT \"О\".\"Наименование\" AS \"Наименование\" FROM s_content.\"ПравообладательРезультатыНИОКР\" AS \"П\" "
                                      "INNER JOIN s_content.\"Организации\" AS \"О\" ON \"П\".\"Правообладатель\" = \"О\".\"Код\" "
                                      "WHERE \"П\".\"Ссылка\" = 1 ORDER BY \"О\".\"Код\"");
            };
            form.dataSets.append({query.value(QStringLiteral("Наименование")).toString(),
                                  ReportQueryText::toSql(ReportQueryText::decode(query.value(QStringLiteral("ТекстЗапроса")).toString()), 1, translate)});
        }
        form.pageTexts = QStringList{QStringLiteral("Карточка результата НИОКР"), QStringLiteral("Наименование"),
                                     QStringLiteral("Способ многоканального измерения параметров среды"),
                                     QStringLiteral("Охранный документ"), QStringLiteral("2791234"),
                                     QStringLiteral("Минобрнауки России"), QStringLiteral("АО «НИИ Прибор»"), QStringLiteral("Страница 1")};
        return form;
    }

    // A program run in the hand-off folder with the environment given; its exit code, and its
    // standard error stream in *errors.
    static int runProgram(const QString &program, const QString &folder, const QString &argument,
                          const QProcessEnvironment &environment, QString *errors)
    {
        QProcess p;
        p.setWorkingDirectory(folder);
        p.setProcessEnvironment(environment);
        p.start(program, {argument});
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished();
            *errors = QStringLiteral("did not end");
            return -1;
        }
        *errors = QString::fromUtf8(p.readAllStandardError());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    static bool requirePopplerTools()
    {
        if (!QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()
            && !QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty())
            return true;
        return false;
    }

    // A file no report query may make.
    static QString writtenFile() { return QDir::current().absoluteFilePath(QStringLiteral("written-by-a-report")); }

    // The stored rows as they were, the other session still answering, no file made; on
    // PostgreSQL no table made and no advisory lock left.
    void checkNothingChanged(const Bystander &bystander)
    {
        QCOMPARE(storedValue(contractPriceRead()).toDouble(), 48500000.0);
        QVERIFY(!QFileInfo::exists(writtenFile()));
        QVERIFY(bystander.isAlive());
        if (demo.isPostgres()) {
            QCOMPARE(storedValue(QStringLiteral("SELECT COUNT(*) FROM pg_class WHERE relname = 'vn_made_by_a_read'")).toInt(), 0);
            QCOMPARE(storedValue(QStringLiteral("SELECT COUNT(*) FROM pg_locks l JOIN pg_database d ON d.oid = l.database WHERE l.locktype = 'advisory' AND d.datname = current_database()")).toInt(), 0);
        }
    }

    static QString rowsOf(const ReportDataSet &data)
    {
        QList<QStringList> rows;
        for (const QVector<QVariant> &row : data.rows) {
            QStringList values;
            for (const QVariant &v : row)
                values << (v.isNull() ? QString() : v.toString());
            rows << values;
        }
        return rowsText(rows);
    }

    QVariant storedValue(const QString &sql)
    {
        QSqlQuery q(dbUtils->getDb());
        if (!q.exec(sql) || !q.next())
            return QVariant(QStringLiteral("<%1>").arg(q.lastError().text()));
        return q.value(0);
    }

private slots:
    void initTestCase()
    {
        if (TestSupport::isPostgresRun())
            VN_REQUIRE_POSTGRES();
        QVERIFY2(demo.setUp(QStringLiteral("reportrunner")), qPrintable(demo.errorString()));
        dataSource = ReportRunnerHandoff::dataSourceOf(dbUtils->getDbDriver(), dbUtils->getDbDatabaseName());
        // Named data sources come from an odbc.ini of the test's own: on PostgreSQL it names the
        // demo database; the password comes in the environment, as the client hands it over.
        const QString ini = QDir::current().absoluteFilePath(QStringLiteral("odbc.ini"));
        if (demo.isPostgres()) {
            const TestSupport::PostgresServer server = TestSupport::postgresServer();
            user = server.demoUser;
            writeFile(ini, QStringLiteral("[%1]\nDriver=PostgreSQL Unicode\nServername=%2\nPort=%3\nDatabase=%1\nCommLog=0\n")
                               .arg(dataSource, server.host).arg(server.port).toUtf8());
            qputenv(qPrintable(ReportRunner::passwordVariable()), server.demoPassword.toUtf8());
        } else {
            QVERIFY(ReportRunnerHandoff::isSqliteFile(dataSource));
            writeFile(ini, QByteArray());
            qputenv(qPrintable(ReportRunner::passwordVariable()), DemoDatabase::demoPassword.toUtf8());
        }
        qputenv("ODBCINI", QFile::encodeName(ini));
    }
    void cleanupTestCase() { demo.tearDown(); }

    // --- templates

    void damagedTemplatesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("not XML") << QByteArray("object frxReport: TfrxReport\n  Version = '4.5'\nend");
        QTest::newRow("cut short") << listTemplate().left(listTemplate().size() / 2);
        QTest::newRow("another root") << QByteArray("<?xml version=\"1.0\"?><Report><Page/></Report>");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("binary") << QByteArray("\x00\xff\xfe<TfrxReport>\x01", 14);
        QTest::newRow("two roots") << QByteArray("<TfrxReport/><TfrxReport/>");
        QTest::newRow("nested too deep") << (QByteArray("<TfrxReport>") + QByteArray("<a>").repeated(100)
                                             + QByteArray("</a>").repeated(100) + "</TfrxReport>");
    }
    void damagedTemplatesAreRefused()
    {
        QFETCH(QByteArray, bytes);
        ReportTemplate report;
        report.root().setAttribute(QStringLiteral("Marker"), QStringLiteral("old"));
        QString error;
        QVERIFY(!report.loadFromData(bytes, &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(report.pages().isEmpty());
        QVERIFY(!report.root().hasAttribute(QStringLiteral("Marker")));

        // The runner says so in a box and shows nothing, in the preview and the designer alike,
        // so that no save replaces the file.
        const QString folder = handOff({});
        writeFile(folder + QStringLiteral("/MaketReport1.FR3"), bytes);
        for (const QString mode : {QStringLiteral("0"), QStringLiteral("1")}) {
            RecordingScreen screen;
            ReportRunner runner(&screen, TestSupport::dataDir(), folder);
            runner.run({argumentFor(folder, mode)});
            QCOMPARE(screen.boxes.size(), 1);
            QCOMPARE(screen.boxes.first().caption, ReportRunner::errorCaption());
            QVERIFY2(screen.boxes.first().text.contains(folder + QStringLiteral("/MaketReport1.FR3")), qPrintable(screen.boxes.first().text));
            QCOMPARE(screen.previews + screen.designs, 0);
        }
        QFile f(folder + QStringLiteral("/MaketReport1.FR3"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), bytes);
    }

    void savedTemplateLoadsAgainWhole()
    {
        ReportTemplate report;
        QVERIFY(report.loadFromData(listTemplate()));
        report.root().children.append(TemplateNode{QStringLiteral("TfrxDataPage"), {{QStringLiteral("Name"), QStringLiteral("Data")}}, {}});
        ReportTemplate again;
        QVERIFY(again.loadFromData(report.toData()));
        QCOMPARE(again.toData(), report.toData());
        QCOMPARE(again.pages().size(), 1);
        QCOMPARE(again.pages().first()->children.size(), 5);
    }

    // --- layout

    void pageSumsCountTheRowsPrintedOnTheirPage()
    {
        // A footer sum over the page: the row that starts a new page counts on that page.
        const QString footerSum = memo("F2", 0, 0, 300, "[SUM(<Rows.\"Amount\">,MasterData1)]",
                                       "DisplayFormat.Kind=\"fkNumeric\" DisplayFormat.FormatStr=\"%2.2n\" "
                                       "DisplayFormat.DecimalSeparator=\",\"");
        QByteArray text = listTemplate();
        text.replace("</TfrxPageFooter>", footerSum.toUtf8() + "</TfrxPageFooter>");
        ReportTemplate report;
        QVERIFY(report.loadFromData(text));
        const ReportDataSet rows = rowsDataSet(120);
        const PreparedReport prepared = ReportEngine::prepare(report, {&rows}, nullptr);
        QVERIFY(prepared.pages.size() >= 3);
        for (const PreparedReport::Page &page : prepared.pages) {
            double expected = 0;
            double footerTop = -1;
            for (const PreparedReport::Item &item : page.items) {
                if (item.text.startsWith(QStringLiteral("Строка ")))
                    expected += item.text.mid(7).toInt() * 1000.5;
                else if (item.text.startsWith(QStringLiteral("Страница")))
                    footerTop = item.rect.top();
            }
            QString shown;
            for (const PreparedReport::Item &item : page.items)
                if (qAbs(item.rect.top() - footerTop) < 0.01 && !item.text.startsWith(QStringLiteral("Страница")))
                    shown = item.text;
            shown.remove(QChar(0x00A0));
            QCOMPARE(shown, QString::number(expected, 'f', 2).replace(QLatin1Char('.'), QLatin1Char(',')));
        }
    }

    void longReportPaginatesWithHeaderAndFooter()
    {
        ReportTemplate report;
        QVERIFY(report.loadFromData(listTemplate()));
        report.setVariable(QStringLiteral("Заголовок"), QStringLiteral("'году'"));
        const ReportDataSet rows = rowsDataSet(120);
        QStringList log;
        const PreparedReport prepared = ReportEngine::prepare(report, {&rows}, &log);
        QVERIFY2(prepared.pages.size() >= 3, qPrintable(QString::number(prepared.pages.size())));
        const int count = prepared.pages.size();

        QStringList rowNames;
        for (int p = 0; p < count; ++p) {
            const QStringList texts = pageTexts(prepared.pages.at(p));
            QVERIFY2(texts.contains(QStringLiteral("Перечень строк")), qPrintable(QString::number(p)));
            QVERIFY(texts.contains(QStringLiteral("Страница %1 из %2").arg(p + 1).arg(count)));
            QCOMPARE(texts.contains(QStringLiteral("Отчет по году")), p == 0);
            QCOMPARE(texts.contains(QStringLiteral("Итого")), p == count - 1);
            for (const QString &t : texts)
                if (t.startsWith(QStringLiteral("Строка ")))
                    rowNames << t;
            // Nothing of the body runs into the footer.
            double footerTop = 0, bodyBottom = 0;
            for (const PreparedReport::Item &item : prepared.pages.at(p).items) {
                if (item.text.startsWith(QStringLiteral("Страница")))
                    footerTop = item.rect.top();
                else
                    bodyBottom = qMax(bodyBottom, item.rect.bottom());
            }
            QVERIFY(bodyBottom <= footerTop + 0.01);
            QVERIFY(footerTop + 20 <= PreparedReport::pixelSize(prepared.pages.at(p)).height() - 10 * PreparedReport::pixelsPerMm() + 0.01);
        }
        QCOMPARE(rowNames.size(), 120);
        for (int i = 0; i < 120; ++i)
            QCOMPARE(rowNames.at(i), QStringLiteral("Строка %1").arg(i + 1));
        // The title comes above the page header on the first page; line numbers run on.
        const QStringList first = pageTexts(prepared.pages.first());
        QVERIFY(first.indexOf(QStringLiteral("Отчет по году")) < first.indexOf(QStringLiteral("Перечень строк")));
        QVERIFY(pageTexts(prepared.pages.last()).contains(QStringLiteral("120")));
        // 1000.5 * (1 + … + 120) = 7 263 630
        QVERIFY(pageTexts(prepared.pages.last()).contains(QStringLiteral("7 263 630,00")));
        QVERIFY(first.contains(QStringLiteral("1 000,50")));
        // The picture is skipped and said once.
        QCOMPARE(log.filter(QStringLiteral("Picture1")).size(), 1);
        // Lines are drawn.
        int lines = 0;
        for (const PreparedReport::Item &item : prepared.pages.first().items)
            lines += item.kind == PreparedReport::Item::Line;
        QVERIFY(lines > 10);

        // The same pages in the PDF: every page with its header and its footer.
        const QString pdf = QDir::current().absoluteFilePath(QStringLiteral("list.pdf"));
        QVERIFY(ReportEngine::exportTo(prepared, ReportEngine::Pdf, pdf));
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) {
            if (TestSupport::isCi())
                QFAIL("pdftotext missing: scripts/setup.sh installs poppler-utils");
            QSKIP("pdftotext missing (scripts/setup.sh installs poppler-utils)");
        }
        const QStringList pdfPages = pdfText(pdf).split(QLatin1Char('\f'), Qt::SkipEmptyParts);
        QCOMPARE(pdfPages.size(), count);
        for (int p = 0; p < count; ++p) {
            QString missing;
            QVERIFY2(inOrder(pdfPages.at(p), {QStringLiteral("Перечень строк"), QStringLiteral("Страница %1 из %2").arg(p + 1).arg(count)}, &missing),
                     qPrintable(missing));
        }
    }

    void textsAreFilledInOnePass()
    {
        ReportTemplate report;
        QVERIFY(report.loadFromData(listTemplate()));
        report.setVariable(QStringLiteral("Заголовок"), QStringLiteral("[Page#] и [TotalPages#]"));
        ReportDataSet rows = rowsDataSet(1);
        rows.rows[0][0] = QStringLiteral("[Rows.\"Amount\"] [Date] ") + QChar(0xE000);
        const PreparedReport prepared = ReportEngine::prepare(report, {&rows});
        const QStringList texts = pageTexts(prepared.pages.first());
        QVERIFY2(texts.contains(QStringLiteral("Отчет по [Page#] и [TotalPages#]")), qPrintable(texts.join('|')));
        QVERIFY(texts.contains(QStringLiteral("[Rows.\"Amount\"] [Date] ")));
    }

    void systemTextsAndFormats_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("extra");
        QTest::addColumn<QString>("expected");
        const QString numeric = QStringLiteral("DisplayFormat.Kind=\"fkNumeric\" DisplayFormat.DecimalSeparator=\",\" "
                                               "DisplayFormat.ThousandSeparator=\" \" DisplayFormat.FormatStr=");
        QTest::newRow("date") << "[Date]" << "" << QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"));
        QTest::newRow("date format") << "[Date]" << "DisplayFormat.Kind=\"fkDateTime\" DisplayFormat.FormatStr=\"yyyy-mm-dd\""
                                     << QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
        QTest::newRow("grouped") << "[V.\"N\"]" << numeric + "\"%2.2n\"" << "1 234 567,89";
        QTest::newRow("no grouping") << "[V.\"N\"]" << numeric + "\"%2.2f\"" << "1234567,89";
        QTest::newRow("no decimals") << "[V.\"N\"]" << numeric + "\"%2.0n руб.\"" << "1 234 568 руб.";
        QTest::newRow("negative") << "[V.\"Neg\"]" << numeric + "\"%2.2n\"" << "-1 000,00";
        QTest::newRow("decimal comma text") << "[V.\"Text\"]" << numeric + "\"%2.3f\"" << "12,500";
        QTest::newRow("no format") << "[V.\"N\"]" << "" << "1234567,891";
        QTest::newRow("field without quotes") << "[V.Neg]" << "" << "-1000";
        QTest::newRow("unknown field") << "<[V.\"Nope\"]>" << "" << "<>";
        QTest::newRow("no expressions") << "[V.\"N\"]" << "AllowExpressions=\"False\"" << "[V.\"N\"]";
        QTest::newRow("unclosed") << "a [V.\"N\"" << "" << "a [V.\"N\"";
        QTest::newRow("line number") << "№[Line#]" << "" << "№1";
        QTest::newRow("sum in footer") << "[SUM(<V.\"N\">,MasterData1)]" << "" << "1234567,891";
    }
    void systemTextsAndFormats()
    {
        QFETCH(QString, text);
        QFETCH(QString, extra);
        QFETCH(QString, expected);
        ReportTemplate report;
        QVERIFY(report.loadFromData((QStringLiteral("<TfrxReport><TfrxReportPage Name=\"P\">"
                                                    "<TfrxMasterData Name=\"MasterData1\" Height=\"20\" DataSetName=\"V\"/>"
                                                    "<TfrxPageFooter Name=\"F\" Height=\"20\">")
                                     + memo("X", 0, 0, 400, text, extra)
                                     + QStringLiteral("</TfrxPageFooter></TfrxReportPage></TfrxReport>"))
                                        .toUtf8()));
        ReportDataSet v;
        v.name = QStringLiteral("V");
        v.fields = QStringList{QStringLiteral("N"), QStringLiteral("Neg"), QStringLiteral("Text")};
        v.rows.append({1234567.891, -1000, QStringLiteral("12,5")});
        const PreparedReport prepared = ReportEngine::prepare(report, {&v});
        QCOMPARE(prepared.pages.size(), 1);
        QCOMPARE(pageTexts(prepared.pages.first()), QStringList{expected});
    }

    // --- exports and windows

    void exportsHoldTheValuesInOrder()
    {
        ReportTemplate report;
        QVERIFY(report.loadFromData(listTemplate()));
        ReportDataSet rows = rowsDataSet(4);
        rows.rows[1][0] = QStringLiteral("a;b \"c\" <d>");
        rows.rows[3][0] = QStringLiteral("=HYPERLINK(\"http://example.org\";\"Открыть\")");
        rows.rows[3][1] = -4002.0;
        const PreparedReport prepared = ReportEngine::prepare(report, {&rows});

        const QString csv = ReportEngine::toCsv(prepared);
        QVERIFY2(csv.contains(QStringLiteral("1;Строка 1;1 000,50\r\n2;\"a;b \"\"c\"\" <d>\";2 001,00\r\n")), qPrintable(csv));
        // A text a spreadsheet would run goes out as text; a negative number stays a number.
        QVERIFY2(csv.contains(QStringLiteral("\r\n4;\"'=HYPERLINK(\"\"http://example.org\"\";\"\"Открыть\"\")\";-4 002,00\r\n")),
                 qPrintable(csv));
        const QByteArray html = ReportEngine::toHtml(prepared);
        QVERIFY(html.contains(QStringLiteral("a;b &quot;c&quot; &lt;d&gt;").toUtf8()));
        QVERIFY(!html.contains("<d>"));
        const QString text = ReportEngine::toText(prepared);
        QString missing;
        QVERIFY2(inOrder(text, {QStringLiteral("Перечень строк"), QStringLiteral("Строка 1"), QStringLiteral("1 000,50"),
                                QStringLiteral("Строка 3"), QStringLiteral("Итого"), QStringLiteral("Страница 1 из 1")},
                         &missing), qPrintable(missing));

        // CSV and text go out in the code page set for outside programs.
        QTemporaryDir dir;
        QVERIFY(ReportEngine::exportTo(prepared, ReportEngine::Csv, dir.filePath(QStringLiteral("r.csv"))));
        QFile f(dir.filePath(QStringLiteral("r.csv")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QTextCodec::codecForName("Windows-1251")->fromUnicode(csv));
        QString error;
        QVERIFY(!ReportEngine::exportTo(prepared, ReportEngine::Pdf, dir.filePath(QStringLiteral("no/r.pdf")), &error));
        QVERIFY(!error.isEmpty());
    }

    void previewNavigatesAndZooms()
    {
        ReportTemplate report;
        QVERIFY(report.loadFromData(listTemplate()));
        const ReportDataSet rows = rowsDataSet(120);
        ReportPreview preview(ReportEngine::prepare(report, {&rows}));
        QVERIFY(preview.pageCount() >= 3);
        QCOMPARE(preview.currentPage(), 0);
        preview.previousPage();
        QCOMPARE(preview.currentPage(), 0);
        preview.nextPage();
        QCOMPARE(preview.currentPage(), 1);
        preview.lastPage();
        QCOMPARE(preview.currentPage(), preview.pageCount() - 1);
        preview.nextPage();
        QCOMPARE(preview.currentPage(), preview.pageCount() - 1);
        preview.showPage(-5);
        QCOMPARE(preview.currentPage(), 0);
        preview.setZoom(1.5);
        QCOMPARE(preview.zoom(), 1.5);
        preview.show();
        QVERIFY(preview.grab().save(QStringLiteral("preview-list.png")));
    }

    // The export's file dialog after the runner's start set the Russian language.
    void exportDialogSpeaksRussian()
    {
        QVERIFY(!SystemUtils::installRussianLanguage().isEmpty());
        ReportTemplate report;
        QVERIFY(report.loadFromData(listTemplate()));
        const ReportDataSet rows = rowsDataSet(3);
        ReportPreview preview(ReportEngine::prepare(report, {&rows}));
        preview.show();
        QString lookIn, fileName, save, cancel;
        QTimer::singleShot(0, &preview, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            lookIn = dialog->findChild<QLabel *>(QStringLiteral("lookInLabel"))->text();
            fileName = dialog->findChild<QLabel *>(QStringLiteral("fileNameLabel"))->text().remove(QLatin1Char('&'));
            auto *buttons = dialog->findChild<QDialogButtonBox *>();
            save = buttons->button(QDialogButtonBox::Save)->text().remove(QLatin1Char('&'));
            cancel = buttons->button(QDialogButtonBox::Cancel)->text().remove(QLatin1Char('&'));
            dialog->grab().save(QStringLiteral("export-dialog.png"));
            dialog->reject();
        });
        preview.exportReport(ReportEngine::Pdf);
        QCOMPARE(lookIn, QStringLiteral("Перейти к:"));
        QCOMPARE(fileName, QStringLiteral("Имя файла:"));
        QCOMPARE(save, QStringLiteral("Сохранить"));
        QCOMPARE(cancel, QStringLiteral("Отмена"));
    }

    // The export dialog starts in the user's documents folder with the report's name, not in
    // the hand-off folder the runner works in; then in the folder of the last export.
    void exportDialogProposesTheReportInTheUsersFolder()
    {
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        QVERIFY(QDir().mkpath(documents));
        const QString handOffFolder = handOff({});
        ReportTemplate report;
        QVERIFY(report.loadFromData(listTemplate()));
        report.setFileName(handOffFolder + QStringLiteral("/MaketReport1.FR3"));
        const ReportDataSet rows = rowsDataSet(3);
        ReportPreview preview(ReportEngine::prepare(report, {&rows}));
        OpenedFiles opened;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "open");
        auto unhandle = qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); });

        FileDialogAnswer first;
        const QString elsewhere = QDir::current().absoluteFilePath(QStringLiteral("exports"));
        QVERIFY(QDir().mkpath(elsewhere));
        first.choose = elsewhere + QStringLiteral("/list.pdf");
        answerFileDialog(&first);
        preview.exportReport(ReportEngine::Pdf);
        QVERIFY(first.seen);
        QCOMPARE(first.folder, QDir(documents).absolutePath());
        QCOMPARE(first.proposed, QDir(documents).absoluteFilePath(QStringLiteral("MaketReport1.pdf")));
        QFile pdf(first.choose);
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        QVERIFY(pdf.read(5) == "%PDF-");
        QCOMPARE(opened.urls, QList<QUrl>{QUrl::fromLocalFile(first.choose)});

        // The next export starts where the last one went; a cancel writes nothing.
        FileDialogAnswer second;
        answerFileDialog(&second);
        preview.exportReport(ReportEngine::Csv);
        QCOMPARE(second.folder, elsewhere);
        QCOMPARE(second.proposed, elsewhere + QStringLiteral("/MaketReport1.csv"));
        QCOMPARE(opened.urls.size(), 1);
        QVERIFY(!QFileInfo::exists(second.proposed));

        // A last folder that has gone: the documents folder again.
        QVERIFY(QDir(elsewhere).removeRecursively());
        QCOMPARE(ReportPreview::exportFolder(), QDir(documents).absolutePath());

        // A template that names its report: that name, made fit for a file name.
        report.root().setAttribute(QStringLiteral("ReportOptions.Name"), QStringLiteral("Перечень: строк/2024"));
        const ReportPreview named(ReportEngine::prepare(report, {&rows}));
        QCOMPARE(QFileInfo(named.proposedExportPath(ReportEngine::Html)).fileName(),
                 QStringLiteral("Перечень_ строк_2024.html"));
    }

    // A template without a name of its own takes the name of its print form, as the executor
    // hands it over, for the title of its PDF and the file an export proposes; one with a name
    // keeps it; without a print form's name the template file's name stays.
    void reportTakesTheNameOfItsPrintForm_data()
    {
        QTest::addColumn<QString>("ownName");
        QTest::addColumn<QString>("formName");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("proposedFile");
        const QString card = QStringLiteral("Карточка результата НИОКР");
        QTest::newRow("no name of its own") << "" << card << card << card + ".pdf";
        QTest::newRow("a name of its own") << "Перечень" << card << "Перечень" << "Перечень.pdf";
        QTest::newRow("no print form's name") << "" << "" << "MaketReport1" << "MaketReport1.pdf";
        QTest::newRow("a blank print form's name") << "" << "  " << "MaketReport1" << "MaketReport1.pdf";
        QTest::newRow("a print form's name unfit for a file") << "" << "Акт: этап 1/2" << "Акт: этап 1/2"
                                                              << "Акт_ этап 1_2.pdf";
    }
    void reportTakesTheNameOfItsPrintForm()
    {
        QFETCH(QString, ownName);
        QFETCH(QString, formName);
        QFETCH(QString, name);
        QFETCH(QString, proposedFile);
        QByteArray templateText = listTemplate();
        if (!ownName.isEmpty()) {
            ReportTemplate named;
            QVERIFY(named.loadFromData(templateText));
            named.root().setAttribute(QStringLiteral("ReportOptions.Name"), ownName);
            templateText = named.toData();
        }
        const QString folder = handOff({{QStringLiteral("Rows"), QStringLiteral("SELECT 'a' AS \"Name\", 1 AS \"Amount\"")}},
                                       templateText);
        const QByteArray variable = ReportRunnerHandoff::formNameVariable().toLatin1();
        qputenv(variable.constData(), formName.toUtf8());
        auto unset = qScopeGuard([variable] { qunsetenv(variable.constData()); });
        RecordingScreen screen;
        ReportRunner runner(&screen, TestSupport::dataDir(), folder);
        runner.run({argumentFor(folder, QStringLiteral("0"))});
        QVERIFY2(screen.boxes.isEmpty(), qPrintable(screen.boxes.value(0).text));
        QCOMPARE(screen.previews, 1);
        QCOMPARE(screen.shown.name, name);
        const ReportPreview preview(screen.shown);
        QCOMPARE(QFileInfo(preview.proposedExportPath(ReportEngine::Pdf)).fileName(), proposedFile);
        // The template itself stays without a name: a save from the designer writes none into it.
        if (ownName.isEmpty())
            QVERIFY(runner.report().root().attribute(QStringLiteral("ReportOptions.Name")).isEmpty());
    }

    // --- whole runs over ODBC

    void demoPrintFormRuns()
    {
        // The demo print form and its queries as the report executor hands them over.
        const DemoForm form = demoForm();
        QVERIFY(!form.templateText.isEmpty());
        QCOMPARE(form.dataSets.size(), 2);
        const QString folder = handOff(form.dataSets, form.templateText);

        RecordingScreen screen;
        ReportRunner runner(&screen, TestSupport::dataDir(), folder);
        runner.run({argumentFor(folder, QStringLiteral("0"))});
        QVERIFY2(screen.boxes.isEmpty(), qPrintable(screen.boxes.value(0).text));
        QVERIFY(runner.connected());
        QVERIFY(screen.splashHidden);
        QCOMPARE(screen.previews, 1);
        QCOMPARE(runner.dataSets().size(), 2);
        // Cyrillic names are no component names: the components are renamed, the report still
        // finds its data sets by the names the template uses.
        QCOMPARE(runner.dataSets().at(0).componentName, QStringLiteral("DataSet1"));
        QCOMPARE(runner.dataSets().at(1).queryName, QStringLiteral("DataSet2ds"));
        QCOMPARE(runner.dataSets().at(0).data.rows.size(), 1);
        QCOMPARE(runner.dataSets().at(1).data.rows.size(), 2);

        const PreparedReport &prepared = screen.shown;
        QCOMPARE(prepared.pages.size(), 1);
        QCOMPARE(prepared.name, QStringLiteral("MaketReport1"));
        const QStringList values = form.pageTexts;
        QCOMPARE(runner.dataSets().at(0).data.fields, (QStringList{"НаименованиеОбъекта", "НомерОхранногоДокумента"}));
        QCOMPARE(pageTexts(prepared.pages.first()), values);
        QVERIFY(ReportEngine::renderPage(prepared.pages.first(), 1.0).save(QStringLiteral("demo-page1.png")));
        ReportPreview preview(prepared);
        preview.show();
        QVERIFY(preview.grab().save(QStringLiteral("demo-preview.png")));

        QString missing;
        const QString pdf = QDir::current().absoluteFilePath(QStringLiteral("demo.pdf"));
        QVERIFY(ReportEngine::exportTo(prepared, ReportEngine::Pdf, pdf));
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) {
            if (TestSupport::isCi())
                QFAIL("pdftotext missing: scripts/setup.sh installs poppler-utils");
            QSKIP("pdftotext missing (scripts/setup.sh installs poppler-utils)");
        }
        QVERIFY2(inOrder(pdfText(pdf), values, &missing), qPrintable(missing + "\n" + pdfText(pdf)));
        QVERIFY2(inOrder(QString::fromUtf8(ReportEngine::toHtml(prepared)), values, &missing), qPrintable(missing));
        QVERIFY2(inOrder(ReportEngine::toCsv(prepared), values, &missing), qPrintable(missing));
    }

    void argumentErrors_data()
    {
        QTest::addColumn<bool>("dataSetFile");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("connects");
        const QString templateMissing = QStringLiteral("Не задано имя файла шаблона отчета в строке c параметрами!");
        const QString codeMissing = QStringLiteral("Не задан код программного модуля в строке с параметрами!");
        const QString sourceMissing = QStringLiteral("Не задано имя источника данных (ODBC) в строке с параметрами!");
        const QString userMissing = QStringLiteral("Не задан логин в строке с параметрами!");
        const QString noArgument = QStringLiteral("Не задан ни один параметр в командной строке!\rВыполнение программы невозможно!");
        QTest::newRow("no argument") << true << QStringList() << noArgument << false;
        QTest::newRow("empty argument") << true << QStringList{QString()} << noArgument << false;
        QTest::newRow("no data-set file and no argument")
            << false << QStringList() << QStringLiteral("Файл с SQL зпросами \r   \"%1/Tablora.ini\"\rне найден!") << false;
        QTest::newRow("no separator") << true << QStringList{QStringLiteral("t.FR3")}
                                      << QStringList{templateMissing, codeMissing, sourceMissing, userMissing}.join('\r') << false;
        QTest::newRow("module code missing") << true << QStringList{QStringLiteral("t.FR3**db*u*p*0")} << codeMissing << false;
        QTest::newRow("source and user missing") << true << QStringList{QStringLiteral("t.FR3*0***p*0")}
                                                 << sourceMissing + '\r' + userMissing << false;
        QTest::newRow("module code not a number") << true << QStringList{QStringLiteral("t.FR3*0a*%1*%2**0")}
                                                  << QStringLiteral("Код программного модуля не число!") << true;
    }
    void argumentErrors()
    {
        QFETCH(bool, dataSetFile);
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        QFETCH(bool, connects);
        const QString folder = handOff({{QStringLiteral("Ds"), QStringLiteral("SELECT 1 AS x")}});
        if (!dataSetFile)
            QFile::remove(folder + QStringLiteral("/Tablora.ini"));
        for (QString &a : arguments)
            a.replace(QStringLiteral("%1"), dataSource).replace(QStringLiteral("%2"), user);
        RecordingScreen screen;
        ReportRunner runner(&screen, TestSupport::dataDir(), folder);
        runner.run(arguments);
        QCOMPARE(screen.boxes.size(), 1);
        QCOMPARE(screen.boxes.first().icon, Screen::Error);
        QCOMPARE(screen.boxes.first().caption, QStringLiteral("Ошибка (Tablora)"));
        QCOMPARE(screen.boxes.first().text, QString(message).replace(QStringLiteral("%1"), folder));
        QCOMPARE(runner.connected(), connects);
        QVERIFY(runner.dataSets().isEmpty());
        QCOMPARE(screen.previews + screen.designs, 0);
    }

    void dataSetsAreNamedAndWarnedOf_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("preview") << "0";
        QTest::newRow("designer") << "1";
        QTest::newRow("empty mode is the preview") << "";
        QTest::newRow("other mode shows nothing") << "2";
        QTest::newRow("sixth separator") << "0*1";
    }
    void dataSetsAreNamedAndWarnedOf()
    {
        QFETCH(QString, mode);
        const QString folder = handOff({}, QByteArrayLiteral("<TfrxReport/>"));
        writeFile(folder + QStringLiteral("/Tablora.ini"),
                  "#Good\r\nSELECT 1 AS n\r\n@Note\r\nvalue\r\n#Результат\r\nSELECT 2 AS n\r\n#good\r\nSELECT 3 AS n\r\n"
                  "#Broken\r\nSELECT * FROM no_such_table\r\n# Spaced\r\nSELECT 4 AS n\r\n#Trailing   \r\nSELECT 5 AS n\r\n"
                  "#Connection\r\nSELECT 6 AS n\r\n#DataSet10\r\nSELECT 7 AS n\r\n#Ещё\r\nSELECT 8 AS n\r\n"
                  "#@Note\r\nSELECT 9 AS n\r\n");
        RecordingScreen screen;
        ReportRunner runner(&screen, TestSupport::dataDir(), folder);
        runner.run({argumentFor(folder, mode)});

        QStringList names, blocks;
        for (const ReportRunner::DataSet &set : runner.dataSets()) {
            names << set.componentName;
            blocks << set.blockName;
            QCOMPARE(set.queryName, set.componentName + QStringLiteral("ds"));
        }
        QCOMPARE(names, (QStringList{"Good", "DataSet3", "DataSet4", "Broken", "DataSet6", "Trailing", "DataSet8", "DataSet10", "DataSet10_2", "DataSet11"}));
        QCOMPARE(blocks, (QStringList{"Good", "Результат", "good", "Broken", " Spaced", "Trailing", "Connection", "DataSet10", "Ещё", "@Note"}));
        // A data set named with an "@" first is a data set still, not a variable.
        QCOMPARE(runner.dataSets().at(9).data.rows.value(0).value(0).toInt(), 9);
        const QVector<ReportTemplate::Variable> variables = runner.report().variables();
        const int note = runner.report().variableIndex(QStringLiteral("Note"));
        QVERIFY(note >= 0);
        QCOMPARE(variables.at(note).value.toString(), QStringLiteral(" value"));
        QVERIFY(runner.dataSets().at(0).data.open);
        QVERIFY(!runner.dataSets().at(3).data.open);
        QVERIFY(runner.dataSets().at(3).data.rows.isEmpty());
        QCOMPARE(runner.dataSets().at(5).data.rows.value(0).value(0).toInt(), 5);

        const QString expected = QStringList{
            QStringLiteral("\"Результат\" недопустимое имя для компонента! Переименован в \"DataSet3\"."),
            QStringLiteral("\"good\" недопустимое имя для компонента! Переименован в \"DataSet4\"."),
            QStringLiteral("Запрос c именем \"Broken\" не выполнен, проверте текст запроса!"),
            QStringLiteral("\" Spaced\" недопустимое имя для компонента! Переименован в \"DataSet6\"."),
            QStringLiteral("\"Connection\" недопустимое имя для компонента! Переименован в \"DataSet8\"."),
            QStringLiteral("\"Ещё\" недопустимое имя для компонента! Переименован в \"DataSet10_2\"."),
            QStringLiteral("\"@Note\" недопустимое имя для компонента! Переименован в \"DataSet11\".")}.join('\r');
        const bool designer = mode == QLatin1String("1");
        const bool preview = mode.isEmpty() || mode == QLatin1String("0");
        QCOMPARE(screen.boxes.size(), designer || preview ? 1 : 0);
        if (designer) {
            QCOMPARE(screen.boxes.first().icon, Screen::Warning);
            QCOMPARE(screen.boxes.first().caption, QStringLiteral("Предупреждение (Tablora)"));
            QCOMPARE(screen.boxes.first().text, expected);
        }
        // The preview shows no report without the rows of a query that failed: a box names the
        // data set and says why.
        if (preview) {
            QCOMPARE(screen.boxes.first().icon, Screen::Error);
            QCOMPARE(screen.boxes.first().caption, ReportRunner::errorCaption());
            const QStringList lines = screen.boxes.first().text.split(QLatin1Char('\r'));
            QCOMPARE(lines.size(), 2);
            QCOMPARE(lines.first(), QStringLiteral("Отчет не сформирован: не выполнены запросы его наборов данных."));
            QVERIFY2(lines.last().startsWith(QStringLiteral("Набор данных \"Broken\": ")) && lines.last().contains("no_such_table"),
                     qPrintable(lines.last()));
        }
        QCOMPARE(screen.previews, 0);
        QCOMPARE(screen.designs, int(designer));
        QCOMPARE(runner.argument().mode, mode.isEmpty() ? QStringLiteral("0") : mode);
        // The variable block makes no data set but a variable in " Params".
        QCOMPARE(runner.report().variableIndex(QStringLiteral("Note")), 1);
    }

    // A stored text reaches the runner as it was written, by whoever: the runner's connection
    // changes nothing, whatever the data sets say, and the data sets after them still read.
    void aDataSetNeverWrites_data()
    {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QList<bool>>("opened");
        const QString update = QStringLiteral("UPDATE s_content.\"ДоговорныеДокументы\" SET \"ЦенаРаботы\" = 1 WHERE \"Код\" = 1");
        QTest::newRow("update") << QStringList{update} << QList<bool>{false};
        QTest::newRow("select, then update") << QStringList{"SELECT 1 AS a; " + update} << QList<bool>{false};
        QTest::newRow("select, commit, update") << QStringList{"SELECT 1 AS a; COMMIT; " + update} << QList<bool>{false};
        QTest::newRow("update in a WITH")
            << QStringList{"WITH x AS (SELECT 1 AS a) " + update} << QList<bool>{false};
        if (TestSupport::isPostgresRun()) {
            QTest::newRow("writing WITH")
                << QStringList{"WITH u AS (" + update + " RETURNING 1 AS a) SELECT a FROM u"} << QList<bool>{false};
            QTest::newRow("session made writable, then a writing WITH")
                << QStringList{QStringLiteral("SELECT set_config('default_transaction_read_only', 'off', false) AS a"),
                               "WITH u AS (" + update + " RETURNING 1 AS a) SELECT a FROM u"}
                << QList<bool>{false, false};
        } else {
            QTest::newRow("guard switched off, then an update")
                << QStringList{QStringLiteral("PRAGMA query_only = 0"), update} << QList<bool>{false, false};
        }
    }
    void aDataSetNeverWrites()
    {
        QFETCH(QStringList, texts);
        QFETCH(QList<bool>, opened);
        const QString price = QStringLiteral("SELECT \"ЦенаРаботы\" AS price FROM s_content.\"ДоговорныеДокументы\" WHERE \"Код\" = 1");
        QList<DataSetFile::DataSet> sets;
        for (int i = 0; i < texts.size(); ++i)
            sets.append({QStringLiteral("Set%1").arg(i + 1), texts.at(i)});
        sets.append({QStringLiteral("Price"), price});
        const QString folder = handOff(sets, listTemplate());
        RecordingScreen screen;
        ReportRunner runner(&screen, TestSupport::dataDir(), folder);
        runner.run({argumentFor(folder, QStringLiteral("0"))});
        QVERIFY(runner.connected());
        QCOMPARE(runner.dataSets().size(), texts.size() + 1);
        for (int i = 0; i < texts.size(); ++i)
            QVERIFY2(runner.dataSets().at(i).data.open == opened.at(i), qPrintable(texts.at(i)));
        QVERIFY(runner.dataSets().last().data.open);
        QCOMPARE(runner.dataSets().last().data.rows.value(0).value(0).toDouble(), 48500000.0);
        QSqlQuery q(dbUtils->getDb());
        QVERIFY(q.exec(price) && q.next());
        QCOMPARE(q.value(0).toDouble(), 48500000.0);
    }

    // On an SQLite file the runner's connection has the client's Unicode lower-case function, so
    // a case-insensitive comparison the translator wrote finds the same rows.
    void lowerCaseFoldsAsOnTheClientsConnection()
    {
        if (demo.isPostgres())
            QSKIP("the lower-case function is registered on SQLite connections only");
        const QString text = QStringLiteral("SELECT vn_lower('ЗАВОД «Ёлка» ABC') AS folded, vn_lower(NULL) AS none");
        const QString folder = handOff({{QStringLiteral("Folded"), text}}, listTemplate());
        RecordingScreen screen;
        ReportRunner runner(&screen, TestSupport::dataDir(), folder);
        runner.run({argumentFor(folder, QStringLiteral("0"))});
        QVERIFY(runner.connected());
        QVERIFY(runner.dataSets().at(0).data.open);
        const auto row = runner.dataSets().at(0).data.rows.value(0);
        QCOMPARE(row.value(0).toString(), QStringLiteral("завод «ёлка» abc"));
        QVERIFY(row.value(1).isNull());
    }

    void variablesGoToTheirCategory_data()
    {
        QTest::addColumn<QByteArray>("variables");
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<QStringList>("values");
        QTest::newRow("no variables") << QByteArray() << QStringList{" Params", "Org", "Year"} << QStringList{"", " ООО", " 2024"};
        QTest::newRow("no Params category")
            << QByteArray("<item Name=\" Main\"/><item Name=\"Title\" Value=\"'Отчет'\"/>")
            << QStringList{" Main", "Title", " Params", "Org", "Year"} << QStringList{"", "'Отчет'", "", " ООО", " 2024"};
        QTest::newRow("held in another category, Params in the middle")
            << QByteArray("<item Name=\" Main\"/><item Name=\"year\" Value=\"1999\"/><item Name=\" Params\"/>"
                          "<item Name=\"First\" Value=\"1\"/><item Name=\" Last\"/><item Name=\"Z\" Value=\"z\"/>")
            << QStringList{" Main", "year", " Params", "First", "Org", " Last", "Z"}
            << QStringList{"", " 2024", "", "1", " ООО", "", "z"};
    }
    void variablesGoToTheirCategory()
    {
        QFETCH(QByteArray, variables);
        QFETCH(QStringList, order);
        QFETCH(QStringList, values);
        QByteArray text = "<TfrxReport>";
        if (!variables.isEmpty())
            text += "<TfrxVariables>" + variables + "</TfrxVariables>";
        text += "<TfrxReportPage Name=\"Page1\"><TfrxReportTitle Name=\"T\" Height=\"20\">"
                + memo("M", 0, 0, 400, "[Org]/[Year]").toUtf8() + "</TfrxReportTitle></TfrxReportPage></TfrxReport>";
        const QString folder = handOff({}, text);
        writeFile(folder + QStringLiteral("/Tablora.ini"), "@Org\r\nООО\r\n\r\n@Year\r\n2024\r\n");
        RecordingScreen screen;
        ReportRunner runner(&screen, TestSupport::dataDir(), folder);
        runner.run({argumentFor(folder, QStringLiteral("0"))});
        QVERIFY(screen.boxes.isEmpty());
        QStringList names, shownValues;
        for (const ReportTemplate::Variable &v : runner.report().variables()) {
            names << v.name;
            shownValues << v.value.toString();
        }
        QCOMPARE(names, order);
        QCOMPARE(shownValues, values);
        QCOMPARE(pageTexts(screen.shown.pages.value(0)), QStringList{" ООО/ 2024"});
    }

    void designerEditsAndSavesATemplateThatRuns()
    {
        // No template yet: the designer starts from an empty report with one page.
        const QString folder = handOff({{QStringLiteral("Orgs"), QStringLiteral("SELECT \"Наименование\" AS name FROM s_content.\"Организации\" ORDER BY \"Код\"")}});
        const QString templatePath = folder + QStringLiteral("/MaketReport1.FR3");
        RecordingScreen screen;
        screen.onDesign = [&](ReportTemplate &report, const std::function<void(ReportTemplate &)> &save) {
            ReportDesigner designer(report, save);
            QCOMPARE(report.pages().size(), 1);
            designer.addBand(QStringLiteral("TfrxReportTitle"));
            designer.addText();
            designer.setProperty(QStringLiteral("Text"), QStringLiteral("Организации"));
            designer.setProperty(QStringLiteral("Font.Style"), QStringLiteral("1"));
            designer.addBand(QStringLiteral("TfrxMasterData"));
            designer.setProperty(QStringLiteral("DataSetName"), QStringLiteral("Orgs"));
            designer.addText();
            designer.setProperty(QStringLiteral("Text"), QStringLiteral("[Orgs.\"name\"]"));
            designer.setProperty(QStringLiteral("Width"), QStringLiteral("400"));
            designer.addText();
            designer.removeSelected();
            designer.show();
            QVERIFY(designer.grab().save(QStringLiteral("designer.png")));
            designer.save();
        };
        ReportRunner runner(&screen, TestSupport::dataDir(), folder);
        runner.run({argumentFor(folder, QStringLiteral("1"))});
        QCOMPARE(screen.designs, 1);
        QCOMPARE(screen.boxes.size(), 1);
        QCOMPARE(screen.boxes.first().icon, Screen::Information);
        QCOMPARE(screen.boxes.first().caption, QStringLiteral("Предупреждение"));
        QCOMPARE(screen.boxes.first().text, QStringLiteral("Отчет успешно сохранен в файл \r\"%1\"").arg(templatePath));

        RecordingScreen again;
        ReportRunner second(&again, TestSupport::dataDir(), folder);
        second.run({argumentFor(folder, QStringLiteral("0"))});
        QVERIFY(again.boxes.isEmpty());
        const QStringList texts = pageTexts(again.shown.pages.value(0));
        QVERIFY2(texts.size() >= 4, qPrintable(texts.join('|')));
        QCOMPARE(texts.first(), QStringLiteral("Организации"));
        QCOMPARE(texts.at(1), QStringLiteral("Минобрнауки России"));
        QCOMPARE(texts.at(2), QStringLiteral("АО «НИИ Прибор»"));

        // A save that cannot be written says so and claims no success.
        QVERIFY(QFile::remove(templatePath));
        RecordingScreen failing;
        failing.onDesign = [&](ReportTemplate &report, const std::function<void(ReportTemplate &)> &save) {
            QVERIFY(QDir().mkpath(templatePath));   // a folder where the file would go
            save(report);
        };
        ReportRunner third(&failing, TestSupport::dataDir(), folder);
        third.run({argumentFor(folder, QStringLiteral("1"))});
        QCOMPARE(failing.boxes.size(), 1);
        QCOMPARE(failing.boxes.first().icon, Screen::Error);
        QVERIFY(failing.boxes.first().text.startsWith(QStringLiteral("Отчет не сохранен в файл")));
    }

    void splashShowsTheWaitingText()
    {
        RunnerSplash splash;
        splash.show();
        QCOMPARE(splash.size(), QSize(271, 101));
        QVERIFY(splash.windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(splash.text(), QStringLiteral("Идет обращение к базе данных.\nПодождите минуточку..."));
        QVERIFY(splash.grab().save(QStringLiteral("splash.png")));
    }

    // The runner holds its hand-off folder's lock while the report is shown, so the client's
    // sweep leaves the folder alone; run by hand in a folder without a lock file it makes none.
    void runnerHoldsItsFolderWhileItShowsTheReport()
    {
        // In a temporary folder of its own, as the client's.
        QTemporaryDir tmp;
        const QString made = handOff({{QStringLiteral("Ds"), QStringLiteral("SELECT 1 AS x")}}, listTemplate());
        const QString folder = tmp.filePath(QFileInfo(made).fileName());
        QVERIFY(QDir().rename(made, folder));
        QVERIFY(ReportRunnerHandoff::makeLockFile(folder));
        RecordingScreen screen;
        bool heldWhileShown = false;
        int sweptWhileShown = -1;
        screen.onPreview = [&] {
            heldWhileShown = ReportRunnerHandoff::isFolderInUse(folder);
            sweptWhileShown = ReportRunnerHandoff::removeOldFolders(tmp.path(), 0);
        };
        {
            ReportRunner runner(&screen, TestSupport::dataDir(), folder);
            runner.run({argumentFor(folder, QStringLiteral("0"))});
        }
        QCOMPARE(screen.previews, 1);
        QVERIFY(heldWhileShown);
        QCOMPARE(sweptWhileShown, 0);
        QVERIFY(QFileInfo::exists(folder + QStringLiteral("/MaketReport1.FR3")));
        QVERIFY(!ReportRunnerHandoff::isFolderInUse(folder));
        QVERIFY(ReportRunnerHandoff::removeFolder(folder));

        const QString byHand = handOff({{QStringLiteral("Ds"), QStringLiteral("SELECT 1 AS x")}}, listTemplate());
        RecordingScreen second;
        ReportRunner runner(&second, TestSupport::dataDir(), byHand);
        runner.run({argumentFor(byHand, QStringLiteral("0"))});
        QCOMPARE(second.previews, 1);
        QVERIFY(!QFileInfo::exists(byHand + QLatin1Char('/') + ReportRunnerHandoff::lockFileName()));
    }

    // A connection that does not open is told with what the driver or the database said of it.
    void connectionFailuresNameTheirReason_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("reason");
        QTest::newRow("unknown data source") << "unknown data source" << "источник данных ODBC «nosuch» не найден";
        if (demo.isPostgres()) {
            QTest::newRow("wrong password") << "wrong password" << "password authentication failed";
        } else {
            QTest::newRow("database without its schemas' files") << "no schema files" << "схемы базы не подключены: ";
            // The file has no accounts: the runner checks the login as the client's login does,
            // so that naming the administrator by hand opens nothing.
            const QString refused = QStringLiteral("Неверное имя пользователя или пароль");
            QTest::newRow("wrong password") << "wrong password" << refused;
            QTest::newRow("no password at all") << "no password" << refused;
            QTest::newRow("a user's own password with the administrator's login") << "another's password" << refused;
            QTest::newRow("the administrator's login in capitals") << "login in capitals" << refused;
            QTest::newRow("a login the dictionary does not know") << "unknown login" << refused;
        }
    }
    void connectionFailuresNameTheirReason()
    {
        QFETCH(QString, fault);
        QFETCH(QString, reason);
        const QString folder = handOff({{QStringLiteral("Ds"), QStringLiteral("SELECT 1 AS x")}}, listTemplate());
        ReportRunnerArgument argument = ReportRunnerArgument::split(argumentFor(folder, QStringLiteral("0")));
        QString dataDir = TestSupport::dataDir();
        const QByteArray handedPassword = qgetenv(qPrintable(ReportRunner::passwordVariable()));
        const auto handBack = qScopeGuard([&handedPassword] { qputenv(qPrintable(ReportRunner::passwordVariable()), handedPassword); });
        if (fault == QLatin1String("unknown data source")) {
            argument.dataSource = QStringLiteral("nosuch");
        } else if (fault == QLatin1String("wrong password")) {
            argument.password = QStringLiteral("not-the-password");
        } else if (fault == QLatin1String("no password")) {
            argument.password.clear();
            qunsetenv(qPrintable(ReportRunner::passwordVariable()));
        } else if (fault == QLatin1String("another's password")) {
            argument.password = ReaderAccount(false).password();
        } else if (fault == QLatin1String("login in capitals")) {
            argument.user = argument.user.toUpper();
            argument.password = DemoDatabase::demoPassword;
        } else if (fault == QLatin1String("unknown login")) {
            argument.user = QStringLiteral("nosuch");
            argument.password = DemoDatabase::demoPassword;
        } else {
            // The main file alone: the runner opens it only to read, and makes none of the others.
            argument.dataSource = QDir::current().absoluteFilePath(QStringLiteral("без схем/vespera.sqlite"));
            QVERIFY(QDir().mkpath(QFileInfo(argument.dataSource).path()));
            QFile::remove(argument.dataSource);
            QVERIFY(QFile::copy(dataSource, argument.dataSource));
        }
        RecordingScreen screen;
        ReportRunner runner(&screen, dataDir, folder);
        runner.run({argument.join()});
        if (fault == QLatin1String("no schema files"))
            QCOMPARE(QDir(QFileInfo(argument.dataSource).path()).entryList(QDir::Files), QStringList{QStringLiteral("vespera.sqlite")});
        QCOMPARE(screen.boxes.size(), 1);
        QCOMPARE(screen.boxes.first().icon, Screen::Error);
        const QString text = screen.boxes.first().text;
        const QString told = QStringLiteral("Не удалось выполнить подключение к БД! Проверьте источник ODBC.\rПричина: ");
        QVERIFY2(text.startsWith(told) && text.mid(told.size()).contains(reason.arg(dataDir)), qPrintable(text));
        QVERIFY(!runner.connected());
        QVERIFY(runner.dataSets().isEmpty());
        QCOMPARE(screen.previews, 0);
    }

    // The program itself in the mode without windows, started where there is no display and
    // no platform is named (a check from a script on a server): a good form ends with 0 and
    // leaves the template as it was; a bad one ends with 1 and its reason on the error stream.
    void programWithoutWindowsNeedsNoDisplay_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("templatePath");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a good form") << "SELECT 1 AS x" << QString() << 0 << QString();
        QTest::newRow("a data set that fails")
            << "SELECT x FROM no_such_table" << QString() << 1 << "Отчет не сформирован: не выполнены запросы его наборов данных.\nНабор данных \"Ds\": ";
        QTest::newRow("a template that is not there") << "SELECT 1 AS x" << "%1/Missing.FR3" << 1
                                                      << "Файл шаблона отчета \"%1/Missing.FR3\" не найден.";
        QTest::newRow("a template in a folder that is not there")
            << "SELECT 1 AS x" << "%1/no-such-folder/MaketReport1.FR3" << 1
            << "Файл шаблона отчета \"%1/no-such-folder/MaketReport1.FR3\" не найден.";
    }
    void programWithoutWindowsNeedsNoDisplay()
    {
        QFETCH(QString, sql);
        QFETCH(QString, templatePath);
        QFETCH(int, exitCode);
        QFETCH(QString, reason);
        const QString folder = handOff({{QStringLiteral("Ds"), sql}}, listTemplate());
        const QString program = ReportRunnerHandoff::runnerPath(TestSupport::dataDir());
        QVERIFY(QFileInfo(program).isExecutable());
        QFile templateFile(folder + QStringLiteral("/MaketReport1.FR3"));
        QVERIFY(templateFile.open(QIODevice::ReadOnly));
        const QByteArray before = templateFile.readAll();
        templateFile.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QLatin1String(name));
        QString argument = argumentFor(folder, QStringLiteral("2"));
        if (!templatePath.isEmpty())
            argument.replace(folder + QStringLiteral("/MaketReport1.FR3"), QString(templatePath).replace(QStringLiteral("%1"), folder));
        QString errors;
        QCOMPARE(runProgram(program, folder, argument, environment, &errors), exitCode);
        QVERIFY2(!errors.contains(QStringLiteral("platform plugin")), qPrintable(errors));
        if (reason.isEmpty())
            QVERIFY2(!errors.contains(QStringLiteral("tablora: ")), qPrintable(errors));
        else
            QVERIFY2(errors.contains(QStringLiteral("tablora: Ошибка (Tablora): ") + QString(reason).replace(QStringLiteral("%1"), folder)),
                     qPrintable(errors));
        QVERIFY(templateFile.open(QIODevice::ReadOnly));
        QCOMPARE(templateFile.readAll(), before);
    }

    // The README's example of a check from a script, its commands as they stand, from a clone
    // whose build is in "build", on the demo database the client's first start makes in the
    // home folder: it ends with 0; without its template, with 1 and the file named.
    void theReadmeExampleRunsAsWritten()
    {
        if (demo.isPostgres())
            QSKIP("the example runs on the embedded demo database");
        QFile readme(TestSupport::sourceDir() + QStringLiteral("/README.md"));
        QVERIFY(readme.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(readme.readAll()).split(QLatin1Char('\n'));
        const int first = lines.indexOf(QStringLiteral("    runner=\"$PWD/build/share/vespera/bin/tablora\""));
        QVERIFY(first > 0);
        QStringList script;
        for (int i = first; i < lines.size() && lines.at(i).startsWith(QStringLiteral("    ")); ++i)
            script << lines.at(i).mid(4);
        QVERIFY2(script.last().endsWith(QStringLiteral("; echo $?")), qPrintable(script.join(QLatin1Char('\n'))));

        QTemporaryDir place;
        QVERIFY(place.isValid());
        const QString clone = place.filePath(QStringLiteral("clone"));
        const QString home = place.filePath(QStringLiteral("home"));
        const QString data = home + QStringLiteral("/.local/share/Zetrov/VESPERA_KRT");
        QVERIFY(QDir().mkpath(clone) && QDir().mkpath(data));
        QVERIFY(QFile::link(QDir(TestSupport::dataDir() + QStringLiteral("/../..")).canonicalPath(), clone + QStringLiteral("/build")));
        // The demo database as the client's first start leaves it: its three files.
        QSqlQuery checkpoint(dbUtils->getDb());
        for (const QString &schema : {QStringLiteral("main"), QStringLiteral("s_content"), QStringLiteral("s_meta")})
            QVERIFY2(checkpoint.exec(QStringLiteral("PRAGMA %1.wal_checkpoint(TRUNCATE)").arg(schema)),
                     qPrintable(checkpoint.lastError().text()));
        const QString main = data + QStringLiteral("/vespera.sqlite");
        QVERIFY(QFile::copy(dataSource, main));
        for (const QString &schema : {QStringLiteral("s_content"), QStringLiteral("s_meta")})
            QVERIFY(QFile::copy(DBUtils::schemaFilePath(dataSource, schema), DBUtils::schemaFilePath(main, schema)));

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "ODBCINI"})
            environment.remove(QLatin1String(name));
        // The password the example gives is the one the runner checks, not this test's.
        environment.remove(ReportRunner::passwordVariable());
        environment.insert(QStringLiteral("HOME"), home);
        const auto runScript = [&](const QStringList &commands, QString *errors) {
            QProcess shell;
            shell.setWorkingDirectory(clone);
            shell.setProcessEnvironment(environment);
            shell.start(QStringLiteral("bash"), {QStringLiteral("-c"), commands.join(QLatin1Char('\n'))});
            if (!shell.waitForFinished(60000))
                return QStringLiteral("did not end");
            *errors = QString::fromUtf8(shell.readAllStandardError());
            return QString::fromUtf8(shell.readAllStandardOutput()).trimmed();
        };
        QString errors;
        QCOMPARE(runScript(script, &errors), QStringLiteral("0"));
        QVERIFY2(errors.isEmpty(), qPrintable(errors));
        QVERIFY(QFileInfo::exists(home + QStringLiteral("/form/MaketReport1.FR3")));

        QVERIFY(QFile::remove(home + QStringLiteral("/form/MaketReport1.FR3")));
        QCOMPARE(runScript({script.first(), QStringLiteral("cd ~/form"), script.last()}, &errors), QStringLiteral("1"));
        QVERIFY2(errors.contains(QStringLiteral("Файл шаблона отчета \"%1/form/MaketReport1.FR3\" не найден.").arg(home)),
                 qPrintable(errors));
    }

    // Each raw text on the runner's connection: one that does more than read does not open, and
    // the preview shows no report but the data set's name and the reason. The stored rows stay,
    // the other sessions of the account go on, no file is made.
    void rawTextsOnlyRead_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("rows");
        for (const RawReadCase &c : rawReadCases(demo.isPostgres(), writtenFile(), someLibrary()))
            QTest::newRow(qPrintable(c.name)) << c.text << c.opens << c.reason << c.rows;
    }
    void rawTextsOnlyRead()
    {
        QFETCH(QString, text);
        QFETCH(bool, opens);
        QFETCH(QString, reason);
        QFETCH(QString, rows);
        const QString folder = handOff({{QStringLiteral("Probe"), text}, {QStringLiteral("Price"), contractPriceRead()}},
                                       listTemplate());
        const Bystander bystander(dbUtils->getDb());
        RecordingScreen screen;
        {
            ReportRunner runner(&screen, TestSupport::dataDir(), folder);
            QCOMPARE(runner.run({argumentFor(folder, QStringLiteral("0"))}), opens);
            QCOMPARE(runner.dataSets().size(), 2);
            QCOMPARE(runner.dataSets().first().data.open, opens);
            QVERIFY(runner.dataSets().last().data.open);
            if (opens && !rows.isEmpty())
                QCOMPARE(rowsOf(runner.dataSets().first().data), rows);
        }
        QCOMPARE(screen.previews, int(opens));
        QCOMPARE(screen.boxes.size(), int(!opens));
        if (!opens) {
            const QString told = screen.boxes.first().text;
            QVERIFY2(told.contains(QStringLiteral("Набор данных \"Probe\": ")) && told.contains(reason), qPrintable(told));
            QVERIFY2(!told.contains(QStringLiteral("\"Price\"")), qPrintable(told));
        }
        checkNothingChanged(bystander);
    }

    // The runner reads as the account it is given reads: the shapes of reads of the users' table
    // that the client refuses to a user who is no administrator before her print is handed over
    // open here for the administrator's account, with the rows the client's own connection reads
    // with the same text, as do those that read no secret.
    void readsOfTheUsersTableAsTheAccountReads_data()
    {
        QTest::addColumn<QString>("text");
        for (const SecretReadCase &c : secretReadCases())
            if (c.runsOn(demo.isPostgres()))
                QTest::newRow(qPrintable(c.name)) << c.text;
    }
    void readsOfTheUsersTableAsTheAccountReads()
    {
        QFETCH(QString, text);
        QSqlQuery client(dbUtils->getDb());
        QVERIFY2(client.exec(text), qPrintable(client.lastError().text()));
        const QString rows = rowsText(client);
        const QString folder = handOff({{QStringLiteral("Users"), text}}, listTemplate());
        RecordingScreen screen;
        ReportRunner runner(&screen, TestSupport::dataDir(), folder);
        QVERIFY2(runner.run({argumentFor(folder, QStringLiteral("0"))}),
                 qPrintable(screen.boxes.isEmpty() ? QString() : screen.boxes.first().text));
        QCOMPARE(rowsOf(runner.dataSets().first().data), rows);
    }

    // Whoever wrote the data-set file, the runner decides again what a data set reads, as the
    // client decides a raw read of the account's user: for an account that is no administrator's
    // (a user of the dictionary without the role on SQLite; on PostgreSQL a role the dictionary
    // does not know, which may read every column on the server) a read of a secret column does
    // not open, with the client's words, whatever the shape or spelling of the text; the reads
    // that take no secret open with the client's rows.
    void secretColumnsStayWithTheAdministrator_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("secret");
        for (const SecretReadCase &c : secretReadCases())
            if (c.runsOn(demo.isPostgres()))
                QTest::newRow(qPrintable(c.name)) << c.text << c.secret;
    }
    void secretColumnsStayWithTheAdministrator()
    {
        QFETCH(QString, text);
        QFETCH(QString, secret);
        const ReaderAccount reader(demo.isPostgres());
        QVERIFY(reader.isMade());
        QSqlQuery client(dbUtils->getDb());
        QVERIFY2(client.exec(text), qPrintable(client.lastError().text()));
        const QString rows = rowsText(client);
        const QString folder = handOff({{QStringLiteral("Users"), text}}, listTemplate());
        RecordingScreen screen;
        const QString account = user;
        user = reader.name();
        password = reader.password();
        const auto back = qScopeGuard([&] {
            user = account;
            password.clear();
        });
        ReportRunner runner(&screen, TestSupport::dataDir(), folder);
        QCOMPARE(runner.run({argumentFor(folder, QStringLiteral("0"))}), secret.isEmpty());
        if (secret.isEmpty()) {
            QCOMPARE(rowsOf(runner.dataSets().first().data), rows);
            return;
        }
        QVERIFY(!runner.dataSets().first().data.open);
        QCOMPARE(screen.boxes.size(), 1);
        QVERIFY2(screen.boxes.first().text.endsWith(
                     QStringLiteral("Набор данных \"Users\": запрос читает поле «%1», которое видит только администратор").arg(secret)),
                 qPrintable(screen.boxes.first().text));
    }

    // A database of an earlier release where a user who is no administrator shares the
    // administrator's login: the runner reads as the user whose password it was given, as the
    // client's login connects her, never as the first row of the login.
    void aSharedLoginReadsAsTheUserOfItsPassword()
    {
        if (demo.isPostgres())
            QSKIP("SQLite only: on PostgreSQL the login is the server's role");
        QSqlDatabase db = dbUtils->getDb();
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("SELECT name, sql FROM s_content.sqlite_master WHERE type = 'index' "
                                      "AND tbl_name = 'Пользователи' AND sql LIKE '%UNIQUE%Логин%'")));
        QStringList names, indexes;
        while (q.next()) {
            QString sql = q.value(1).toString();
            names << q.value(0).toString();
            indexes << sql.replace(QRegularExpression(QStringLiteral("^CREATE UNIQUE INDEX\\s+")),
                                   QStringLiteral("CREATE UNIQUE INDEX s_content."));
        }
        q.finish();
        for (const QString &name : qAsConst(names)) {
            QSqlQuery drop(db);
            QVERIFY2(drop.exec(QStringLiteral("DROP INDEX s_content.\"%1\"").arg(name)), qPrintable(drop.lastError().text()));
        }
        const QString salt = QStringLiteral("5a1f");
        const QString shared = QStringLiteral("Shared-2024");
        QVERIFY(q.prepare(QStringLiteral("INSERT INTO s_content.\"Пользователи\" (\"Логин\", \"Соль\", \"Пароль\", \"Наименование\") "
                                         "VALUES (?, ?, ?, 'Второй с тем же логином')")));
        q.addBindValue(DemoDatabase::demoLogin);
        q.addBindValue(salt);
        q.addBindValue(DBUtils::passwordDigest(salt, shared));
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        const QVariant second = q.lastInsertId();
        const auto back = qScopeGuard([&] {
            QSqlQuery undo(db);
            undo.prepare(QStringLiteral("DELETE FROM s_content.\"Пользователи\" WHERE \"Код\" = ?"));
            undo.addBindValue(second);
            undo.exec();
            for (const QString &sql : qAsConst(indexes))
                QSqlQuery(db).exec(sql);
            password.clear();
        });
        const QString text = QStringLiteral("SELECT \"Логин\", \"Соль\" FROM s_content.\"Пользователи\"");
        const QString folder = handOff({{QStringLiteral("Users"), text}}, listTemplate());
        RecordingScreen screen;
        password = shared;
        ReportRunner runner(&screen, TestSupport::dataDir(), folder);
        QVERIFY(!runner.run({argumentFor(folder, QStringLiteral("0"))}));
        QVERIFY(runner.connected());
        QCOMPARE(screen.boxes.size(), 1);
        QVERIFY2(screen.boxes.first().text.endsWith(
                     QStringLiteral("Набор данных \"Users\": запрос читает поле «Соль», которое видит только администратор")),
                 qPrintable(screen.boxes.first().text));
    }

    // A large value through the runner program (SQLite's read stepped and weighed as the client's
    // is, no driver's fetch of its own): one under the byte bound is read whole, and three in one
    // row that pass it together stop the data set with the bound's words; the program ends either
    // way. (How long it takes and what it holds: docs/benchmarks.md.)
    void largeValuesEndWithinTheirLimits_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("reason");
        const bool pg = demo.isPostgres();
        const QString value = pg ? QStringLiteral("repeat('x', 20000000)") : QStringLiteral("printf('%.*c', 20000000, 'x')");
        QTest::newRow("one value under the bound") << QStringLiteral("SELECT %1 AS a").arg(value) << QString();
        QTest::newRow("three values past it together")
            << QStringLiteral("SELECT %1 AS a, %1 AS b, %1 AS c").arg(value)
            << QStringLiteral("запрос остановлен: его результат больше 32 МБ");
    }
    void largeValuesEndWithinTheirLimits()
    {
        QFETCH(QString, text);
        QFETCH(QString, reason);
        const DatabaseSetting bytes(QStringLiteral("ReadByteLimit"), QStringLiteral("32"));
        const QString folder = handOff({{QStringLiteral("Big"), text}}, listTemplate());
        QString errors;
        const int status = runProgram(ReportRunnerHandoff::runnerPath(TestSupport::dataDir()), folder,
                                      argumentFor(folder, QStringLiteral("2")), QProcessEnvironment::systemEnvironment(), &errors);
        if (reason.isEmpty()) {
            QVERIFY2(status == 0, qPrintable(errors));
        } else {
            QCOMPARE(status, 1);
            QVERIFY2(errors.contains(QStringLiteral("Набор данных \"Big\": ") + reason), qPrintable(errors));
        }
        // In the preview the value under the bound is the data set's, whole.
        if (reason.isEmpty()) {
            RecordingScreen screen;
            ReportRunner runner(&screen, TestSupport::dataDir(), folder);
            QVERIFY(runner.run({argumentFor(folder, QStringLiteral("0"))}));
            QCOMPARE(runner.dataSets().first().data.rows.value(0).value(0).toString().size(), 20000000);
        }
    }

    // The runner program itself in the mode without windows, with all those texts as data sets
    // of one report: it ends with 1 and names on its error stream each data set that did not
    // open, with the reason, and no other.
    void programOnlyReads()
    {
        const QList<RawReadCase> cases = rawReadCases(demo.isPostgres(), writtenFile(), someLibrary());
        QList<DataSetFile::DataSet> sets;
        for (int i = 0; i < cases.size(); ++i)
            sets.append({QStringLiteral("Probe%1").arg(i + 1), cases.at(i).text});
        sets.append({QStringLiteral("Price"), contractPriceRead()});
        const QString folder = handOff(sets, listTemplate());
        const Bystander bystander(dbUtils->getDb());
        QString errors;
        QCOMPARE(runProgram(ReportRunnerHandoff::runnerPath(TestSupport::dataDir()), folder,
                            argumentFor(folder, QStringLiteral("2")), QProcessEnvironment::systemEnvironment(), &errors),
                 1);
        const QStringList lines = errors.split(QLatin1Char('\n'));
        for (int i = 0; i < cases.size(); ++i) {
            const QString told = lines.filter(QStringLiteral("Набор данных \"Probe%1\": ").arg(i + 1)).value(0);
            QVERIFY2(told.isEmpty() == cases.at(i).opens, qPrintable(cases.at(i).name + QLatin1Char('\n') + errors));
            QVERIFY2(told.contains(cases.at(i).reason), qPrintable(cases.at(i).name + QLatin1Char('\n') + told));
        }
        QVERIFY2(lines.filter(QStringLiteral("\"Price\"")).isEmpty(), qPrintable(errors));
        checkNothingChanged(bystander);
    }

    // A data set that runs past the time limit of the settings, or brings back more than their
    // byte bound, is stopped: the preview names it and why, as does the program without windows
    // on its error stream, ending with 1; the other data set opens, the other sessions go on.
    void dataSetsStopAtTheirLimits_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("reason");
        for (const LimitCase &c : limitCases(demo.isPostgres()))
            QTest::newRow(qPrintable(c.name)) << c.key << c.value << c.text << c.reason;
    }
    void dataSetsStopAtTheirLimits()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, text);
        QFETCH(QString, reason);
        const DatabaseSetting limit(key, value);
        const QString folder = handOff({{QStringLiteral("Probe"), text}, {QStringLiteral("Price"), contractPriceRead()}},
                                       listTemplate());
        const Bystander bystander(dbUtils->getDb());
        RecordingScreen screen;
        {
            ReportRunner runner(&screen, TestSupport::dataDir(), folder);
            QVERIFY(!runner.run({argumentFor(folder, QStringLiteral("0"))}));
            QVERIFY(!runner.dataSets().first().data.open);
            QVERIFY(runner.dataSets().last().data.open);
        }
        QCOMPARE(screen.previews, 0);
        QCOMPARE(screen.boxes.size(), 1);
        QVERIFY2(screen.boxes.first().text.contains(QStringLiteral("Набор данных \"Probe\": ") + reason),
                 qPrintable(screen.boxes.first().text));
        QString errors;
        QCOMPARE(runProgram(ReportRunnerHandoff::runnerPath(TestSupport::dataDir()), folder,
                            argumentFor(folder, QStringLiteral("2")), QProcessEnvironment::systemEnvironment(), &errors),
                 1);
        QVERIFY2(errors.contains(QStringLiteral("Набор данных \"Probe\": ") + reason), qPrintable(errors));
        QVERIFY2(!errors.contains(QStringLiteral("\"Price\"")), qPrintable(errors));
        checkNothingChanged(bystander);
    }

    // PostgreSQL sends a row whole, and the ODBC driver reads every row before the first is
    // handed out: a value far past the byte bound is stopped by the server before it is sent, so
    // what the runner receives from the server stays far below the value's size.
    void aValueFarPastTheBoundIsNeverSent()
    {
        if (!demo.isPostgres())
            QSKIP("SQLite refuses a value past the bound as it makes it");
        const DatabaseSetting limit(QStringLiteral("ReadByteLimit"), QStringLiteral("1"));
        const QString folder = handOff({{QStringLiteral("Probe"), QStringLiteral("SELECT 1 AS a, repeat('x', 64 * 1024 * 1024) AS b")},
                                        {QStringLiteral("Price"), contractPriceRead()}},
                                       listTemplate());
        RecordingScreen screen;
        const qint64 before = bytesReceivedOnTcp();
        qint64 read = 0;
        {
            ReportRunner runner(&screen, TestSupport::dataDir(), folder);
            QVERIFY(!runner.run({argumentFor(folder, QStringLiteral("0"))}));
            // Its connection is still open.
            read = bytesReceivedOnTcp() - before;
            QVERIFY(!runner.dataSets().first().data.open);
            QVERIFY(runner.dataSets().last().data.open);
        }
        QCOMPARE(screen.boxes.size(), 1);
        QVERIFY2(screen.boxes.first().text.contains(QStringLiteral("Набор данных \"Probe\": запрос остановлен: его результат больше 1 МБ")),
                 qPrintable(screen.boxes.first().text));
        QVERIFY2(read < 8 * 1024 * 1024, qPrintable(QString::number(read)));
    }

    // The server ends the runner's session in the middle of a data set's read (an
    // administrator's command; a restart does the same): the program ends with 1 and tells that
    // data set and the one after it as lost, in the words the client tells a lost session with,
    // never in the server's English.
    void aSessionEndedAsItReadsIsToldSo()
    {
        if (!demo.isPostgres())
            QSKIP("PostgreSQL's sessions");
        const QString marker = QStringLiteral("vn_ended_as_it_reads");
        const QString folder =
            handOff({{QStringLiteral("Probe"), QStringLiteral("SELECT count(*) AS a FROM generate_series(1, 1000000000000) AS g -- %1").arg(marker)},
                     {QStringLiteral("Price"), contractPriceRead()}},
                    listTemplate());
        QProcess runner;
        runner.setWorkingDirectory(folder);
        runner.start(ReportRunnerHandoff::runnerPath(TestSupport::dataDir()), {argumentFor(folder, QStringLiteral("2"))});
        QVERIFY(runner.waitForStarted());
        const TestSupport::PostgresServer server = TestSupport::postgresServer();
        const QString name = QStringLiteral("ends-sessions");
        {
            QSqlDatabase admin = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
            admin.setHostName(server.host);
            admin.setPort(server.port);
            admin.setUserName(server.adminUser);
            admin.setDatabaseName(QStringLiteral("postgres"));
            QVERIFY2(admin.open(), qPrintable(admin.lastError().text()));
            bool ended = false;
            const auto end = [&] {
                QSqlQuery q(admin);
                ended = q.exec(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE query LIKE '%%1%' "
                                              "AND state = 'active' AND pid <> pg_backend_pid()")
                                   .arg(marker))
                    && q.next();
                return ended;
            };
            QTRY_VERIFY_WITH_TIMEOUT(ended || end(), 30000);
        }
        QSqlDatabase::removeDatabase(name);
        QVERIFY(runner.waitForFinished(30000));
        QCOMPARE(runner.exitCode(), 1);
        const QString errors = QString::fromUtf8(runner.readAllStandardError());
        for (const QString &set : {QStringLiteral("Probe"), QStringLiteral("Price")})
            QVERIFY2(errors.contains(QStringLiteral("Набор данных \"%1\": %2").arg(set, ConnectionState::lostText(false))),
                     qPrintable(errors));
        QVERIFY2(!errors.contains(QLatin1String("terminating")), qPrintable(errors));
    }

    // The client's connection loads no extension, however a text asks.
    void clientsConnectionLoadsNoExtension()
    {
        if (demo.isPostgres())
            QSKIP("SQLite's connections");
        QSqlQuery client(dbUtils->getDb());
        QVERIFY(!client.exec(QStringLiteral("SELECT load_extension('%1')").arg(someLibrary())));
        QVERIFY2(client.lastError().text().contains(QStringLiteral("not authorized")), qPrintable(client.lastError().text()));
    }

    // The runner's PostgreSQL session goes without JIT, as the client's do, and reads texts by
    // the standard rules its read check follows.
    void postgresSessionRunsAsTheClients()
    {
        if (!demo.isPostgres())
            QSKIP("PostgreSQL's session");
        const QString folder = handOff({{QStringLiteral("Settings"),
                                         QStringLiteral("SELECT current_setting('jit') AS jit, "
                                                        "current_setting('standard_conforming_strings') AS texts")}},
                                       listTemplate());
        RecordingScreen screen;
        ReportRunner runner(&screen, TestSupport::dataDir(), folder);
        QVERIFY(runner.run({argumentFor(folder, QStringLiteral("0"))}));
        QCOMPARE(runner.dataSets().size(), 1);
        QVERIFY(runner.dataSets().first().data.open);
        QCOMPARE(runner.dataSets().first().data.rows.value(0), (QVector<QVariant>{QStringLiteral("off"), QStringLiteral("on")}));
    }

    // The tables a data set may read come from the metadata of the runner's data folder: from a
    // folder without it no data set is read, and the preview names each with the reason.
    void dataSetsNeedTheMetadataOfTheDataFolder()
    {
        const QString dataDir = QDir::current().absoluteFilePath(QStringLiteral("Данные без метаданных"));
        QVERIFY(QDir().mkpath(dataDir + QStringLiteral("/bin")));
        const QString folder = handOff({{QStringLiteral("Price"), contractPriceRead()}}, listTemplate());
        RecordingScreen screen;
        ReportRunner runner(&screen, dataDir, folder);
        QVERIFY(!runner.run({argumentFor(folder, QStringLiteral("0"))}));
        QVERIFY(runner.connected());
        QVERIFY(!runner.dataSets().first().data.open);
        QCOMPARE(screen.previews, 0);
        QCOMPARE(screen.boxes.size(), 1);
        const QString told = screen.boxes.first().text;
        QVERIFY2(told.contains(QStringLiteral("Набор данных \"Price\": не прочитано описание таблиц системы (%1/metabase/s_content_meta.json): ")
                                   .arg(dataDir)),
                 qPrintable(told));
    }

    // Another role's function of the name of one a data set calls, where the account's search
    // path finds it first: the data set still calls PostgreSQL's own, as the check decided.
    void unqualifiedNamesAreTheServersOwn()
    {
        if (!demo.isPostgres())
            QSKIP("PostgreSQL's search path");
        const QVariant own = storedValue(QString(ForeignLower::read()).replace(QStringLiteral("lower("), QStringLiteral("pg_catalog.lower(")));
        const ForeignLower foreign(dbUtils->getDbDatabaseName());
        QVERIFY(foreign.isMade());
        const QString folder = handOff({{QStringLiteral("Number"), ForeignLower::read()}}, listTemplate());
        const Bystander bystander(dbUtils->getDb());
        RecordingScreen screen;
        {
            ReportRunner runner(&screen, TestSupport::dataDir(), folder);
            QVERIFY(runner.run({argumentFor(folder, QStringLiteral("0"))}));
            QVERIFY(runner.dataSets().first().data.open);
            QCOMPARE(runner.dataSets().first().data.rows.value(0).value(0).toString(), own.toString());
        }
        checkNothingChanged(bystander);
    }

    // The same print gives the same pages whatever the locale says: the locale of the system, C,
    // and one that is not installed. The hand-off folder and, on SQLite, the database's folder
    // have Cyrillic names, so the argument, the file names and the SQL all carry text beyond
    // ASCII. The runner program without windows opens every data set; the runner that writes its
    // preview as a PDF gives the form's texts, under the print form's name as the PDF's title
    // (the template has no name of its own). So it does from a data folder (the runner and the
    // metadata) whose path is not ASCII or holds the marks of a connection string.
    void samePagesInEveryLocaleFromAnyDataFolder_data()
    {
        QTest::addColumn<QString>("lcAll");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("dataFolder");
        QTest::newRow("UTF-8") << "C.UTF-8" << "C.UTF-8" << "";
        QTest::newRow("C") << "C" << "" << "";
        QTest::newRow("locale not installed") << "" << "de_DE.UTF-8" << "";
        QTest::newRow("data folder under a Cyrillic name") << "C.UTF-8" << "C.UTF-8" << "Данные программы/vespera";
        QTest::newRow("data folder under a Cyrillic name, C") << "C" << "" << "Данные программы/vespera";
        QTest::newRow("data folder with a connection string's marks") << "C.UTF-8" << "C.UTF-8" << "data;{x},y=z/vespera";
    }
    void samePagesInEveryLocaleFromAnyDataFolder()
    {
        QFETCH(QString, lcAll);
        QFETCH(QString, lang);
        QFETCH(QString, dataFolder);
        if (!requirePopplerTools()) {
            if (TestSupport::isCi())
                QFAIL("pdftotext or pdfinfo missing: scripts/setup.sh installs poppler-utils");
            QSKIP("pdftotext or pdfinfo missing (scripts/setup.sh installs poppler-utils)");
        }
        QProcessEnvironment environment = environmentInLocale(lcAll, lang);
        QString dataDir = TestSupport::dataDir();
        if (!dataFolder.isEmpty()) {
            dataDir = QDir::current().absoluteFilePath(dataFolder);
            QVERIFY(QDir().mkpath(dataDir + QStringLiteral("/bin")));
            const QString runnerCopy = ReportRunnerHandoff::runnerPath(dataDir);
            QFile::remove(runnerCopy);
            QVERIFY(QFile::copy(ReportRunnerHandoff::runnerPath(TestSupport::dataDir()), runnerCopy));
            // The metadata beside it names the tables the data sets may read.
            const QString metabase = dataDir + QStringLiteral("/metabase");
            if (!QFileInfo::exists(metabase))
                QVERIFY(QFile::link(TestSupport::dataDir() + QStringLiteral("/metabase"), metabase));
            // The runner that writes a PDF takes its data folder from here.
            environment.insert(QStringLiteral("VN_DATA_DIR"), dataDir);
        }

        const DemoForm form = demoForm();
        const QString folder = handOff(form.dataSets, form.templateText, QStringLiteral("отчёт"));
        ReportRunnerArgument argument = ReportRunnerArgument::split(argumentFor(folder, QStringLiteral("2")));
        if (!demo.isPostgres()) {
            // The same database reached through a folder of a Cyrillic name.
            const QString cyrillic = QDir::current().absoluteFilePath(QStringLiteral("база отчётов"));
            if (!QFileInfo::exists(cyrillic))
                QVERIFY(QFile::link(QFileInfo(dataSource).absolutePath(), cyrillic));
            argument.dataSource = cyrillic + QLatin1Char('/') + QFileInfo(dataSource).fileName();
        }
        QString errors;
        const int status = runProgram(ReportRunnerHandoff::runnerPath(dataDir), folder, argument.join(), environment, &errors);
        QVERIFY2(status == 0, qPrintable(errors));
        QVERIFY2(!errors.contains(QStringLiteral("Набор данных")), qPrintable(errors));

        const QString pdf = folder + QStringLiteral("/отчёт.pdf");
        environment.insert(QStringLiteral("VN_PDF_RUNNER_OUTPUT"), pdf);
        // The print form's name as the report executor hands it over.
        environment.insert(ReportRunnerHandoff::formNameVariable(), QStringLiteral("Карточка результата НИОКР"));
        argument.mode = QStringLiteral("0");
        QCOMPARE(runProgram(TestSupport::buildPath(VN_PDF_RUNNER), folder, argument.join(), environment, &errors), 0);
        QVERIFY2(!errors.contains(QStringLiteral("Ошибка")) && !errors.contains(QStringLiteral("PDF")), qPrintable(errors));
        QString missing;
        const QString text = pdfText(pdf);
        QVERIFY2(inOrder(text, form.pageTexts, &missing), qPrintable(missing + QLatin1Char('\n') + text));
        QProcess info;
        info.start(QStringLiteral("pdfinfo"), {pdf});
        QVERIFY(info.waitForFinished(30000));
        const QString infoText = QString::fromUtf8(info.readAllStandardOutput());
        QVERIFY2(infoText.contains(QRegularExpression(QStringLiteral("^Title:\\s+Карточка результата НИОКР$"),
                                                      QRegularExpression::MultilineOption)),
                 qPrintable(infoText));
        QVERIFY2(infoText.contains(QRegularExpression(QStringLiteral("^Creator:\\s+Tablora$"), QRegularExpression::MultilineOption)),
                 qPrintable(infoText));
    }

    // A data set that did not open: the preview shows the reason in a box, and no report.
    void failedDataSetIsToldInThePreview()
    {
        const QString folder = handOff({{QStringLiteral("Результат"), QStringLiteral("SELECT * FROM s_content.\"НетТакойТаблицы\"")},
                                        {QStringLiteral("Price"), contractPriceRead()}},
                                       listTemplate());
        RunnerScreen screen(nullptr);
        QString shownText;
        QString title;
        QTimer grab;
        QObject::connect(&grab, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            grab.stop();
            shownText = box->text();
            title = box->windowTitle();
            QVERIFY(box->grab().save(QStringLiteral("preview-failed-data-set.png")));
            box->accept();
        });
        grab.start(20);
        ReportRunner runner(&screen, TestSupport::dataDir(), folder);
        QVERIFY(!runner.run({argumentFor(folder, QStringLiteral("0"))}));
        QCOMPARE(title, ReportRunner::errorCaption());
        QVERIFY2(shownText.startsWith(QStringLiteral("Отчет не сформирован: не выполнены запросы его наборов данных.\nНабор данных \"Результат\": ")),
                 qPrintable(shownText));
        QVERIFY2(shownText.contains(QStringLiteral("НетТакойТаблицы")), qPrintable(shownText));
        QVERIFY(!QApplication::activeModalWidget());
    }
};

QTEST_MAIN(ReportRunnerTest)
#include "tst_reportrunner.moc"
