// The meta-query translator console run through the framework on the demo database: a typed
// meta-query translated with the console's switches (and the SQL it gives run), errors in the
// output, the test run over the stored test meta-queries, and the syntax colours.
#include <QApplication>
#include <QCheckBox>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>
#include <QToolButton>
#include <QTreeWidget>
#include <QTest>

#include "journaltestsupport.h"
#include "testsupport.h"
#include "translatormetaquery.h"

using namespace AccessTest;
using JournalTest::BoxWatcher;

namespace {

// Meta-query over organisations; the test translates it and runs the SQL it gives.
const QString organisations = QStringLiteral("SELECT О.Наименование FROM Справочники.Организации AS О");

// Same pattern as the test-log window: only a new visible widget named MainForm counts, otherwise
// nullptr.
QWidget *openConsole()
{
    const QWidgetList before = QApplication::topLevelWidgets();
    runProcedure(QStringLiteral("MetaQueryOperator"), MetabaseConstants::operationGET, {});
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("MainForm") && w->isVisible() && !before.contains(w))
            return w;
    return nullptr;
}

// Finds a console child by object name; gives nullptr when none has that name and type.
template<class T>
T *part(QWidget *console, const char *name)
{
    return console->findChild<T *>(QLatin1String(name));
}

// Calls the translator directly with the given switches to build the expected output. The alias
// map is thrown away, and the error is written back only when error is given.
QString translated(const QString &text, bool privileged, bool simple, QString *error = nullptr)
{
    QMap<QString, QString> aliases;
    QString e;
    const QString sql = objectTranslatorMetaQuery->ConvertQuery(text, aliases, e, privileged, simple);
    if (error)
        *error = e;
    return sql;
}

// The format the highlighter gave the character at that position of the first block.
QTextCharFormat formatAt(QTextEdit *edit, int position)
{
    QTextCharFormat result;
    for (const QTextLayout::FormatRange &range : edit->document()->firstBlock().layout()->formats())
        if (position >= range.start && position < range.start + range.length)
            result = range.format;
    return result;
}

} // namespace

class TranslatorConsoleTest : public QObject
{
    Q_OBJECT
private:
    PluginTestBed bed;
    // Opened afresh in init for each test and deleted in cleanup.
    QWidget *console = nullptr;

private slots:
    void initTestCase()
    {
        if (TestSupport::isPostgresRun())
            VN_REQUIRE_POSTGRES();
        QVERIFY2(bed.setUp(QStringLiteral("translatorconsole")), qPrintable(bed.errorString()));
        QVERIFY(bed.demo.connectUser(QStringLiteral("demo")));
        QVERIFY(objectTranslatorMetaQuery);
    }
    void cleanupTestCase() { bed.tearDown(); }
    void init()
    {
        console = openConsole();
        QVERIFY(console);
    }
    void cleanup()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("MainForm"))
                delete w;
    }

    // The output takes each translation as a further paragraph, with the switches as they stand;
    // the SQL it shows runs.
    void aMetaQueryIsTranslatedWithTheSwitches()
    {
        auto *meta = part<QTextEdit>(console, "editMetaQuery");
        auto *sql = part<QTextEdit>(console, "editSQLQuery");
        // The console starts with simple SQL off and privileged mode on; the first expected
        // translation uses those same values.
        QVERIFY(!part<QCheckBox>(console, "cbSimpleSQL")->isChecked());
        QVERIFY(part<QCheckBox>(console, "cbPrivilegMode")->isChecked());
        meta->setPlainText(organisations);
        part<QToolButton>(console, "toolButton")->click();
        const QString first = translated(organisations, true, false);
        QVERIFY(!first.isEmpty());
        QCOMPARE(sql->toPlainText(), first);

        part<QCheckBox>(console, "cbSimpleSQL")->setChecked(true);
        part<QCheckBox>(console, "cbPrivilegMode")->setChecked(false);
        part<QToolButton>(console, "toolButton")->click();
        const QString simple = translated(organisations, false, true);
        // A second translation is appended as a new paragraph after the first, not put in its
        // place.
        QCOMPARE(sql->toPlainText(), first + QLatin1Char('\n') + simple);

        // The simple SQL is run on the database, and a known demo organisation must be among the
        // rows.
        QSqlQuery query(dbUtils->getDb());
        QVERIFY2(query.exec(simple), qPrintable(simple));
        QStringList names;
        while (query.next())
            names << query.value(0).toString();
        QVERIFY(names.contains(QStringLiteral("Минобрнауки России")));

        QVERIFY(console->grab().save(QDir::temp().filePath(QStringLiteral("translator-translated.png"))));
        // toolButton_2 empties the output field.
        part<QToolButton>(console, "toolButton_2")->click();
        QCOMPARE(sql->toPlainText(), QString());
    }

    void aFailedTranslationShowsItsError_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("unknown table") << "SELECT Х.Наименование FROM Справочники.НетТакойТаблицы AS Х";
        QTest::newRow("empty text") << "";
    }
    void aFailedTranslationShowsItsError()
    {
        QFETCH(QString, text);
        QString error;
        // The expected output comes from the translator itself: "err: " followed by the error when
        // there is one, else the SQL. Either is accepted for empty text.
        const QString sql = translated(text, true, false, &error);
        part<QTextEdit>(console, "editMetaQuery")->setPlainText(text);
        part<QToolButton>(console, "toolButton")->click();
        QCOMPARE(part<QTextEdit>(console, "editSQLQuery")->toPlainText(),
                 error.isEmpty() ? sql : QStringLiteral("err: %1").arg(error));
        // Only the unknown table is required to give an error.
        if (!text.isEmpty())
            QVERIFY(!error.isEmpty());
    }

    // Rows marked for exclusion and codes above 166 stay out; each run adds its rows and counts
    // only its own; the switches do not apply.
    void theTestRunTranslatesTheStoredMetaQueries()
    {
        const quint64 broken = PluginTestBed::insert(QStringLiteral("ТестыТранслятора"),
                                                     {{QStringLiteral("Наименование"), QStringLiteral("Сломанный")},
                                                      {QStringLiteral("МетаЗапрос"), QStringLiteral("SELECT FROM")}});
        // KodИсключения is 0, but the row's Код is moved to 167 below, past the 166 limit, so the
        // run must still leave this row out.
        const quint64 late = PluginTestBed::insert(QStringLiteral("ТестыТранслятора"),
                                                   {{QStringLiteral("Наименование"), QStringLiteral("Поздний")},
                                                    {QStringLiteral("МетаЗапрос"), organisations},
                                                    {QStringLiteral("КодИсключения"), 0}});
        QVERIFY(broken && late);
        QSqlQuery move(dbUtils->getDb());
        QVERIFY(dbUtils->execQuery(QStringLiteral("UPDATE s_content.\"ТестыТранслятора\" SET \"Код\" = 167 WHERE \"Код\" = %1")
                                       .arg(late),
                                   move));
        // Simple SQL is checked on purpose; the run's translations must match those made with both
        // switches off.
        part<QCheckBox>(console, "cbSimpleSQL")->setChecked(true);

        auto *tree = part<QTreeWidget>(console, "treeQueries");
        // Records every message box shown while it exists, with its title and text.
        BoxWatcher watcher;
        part<QToolButton>(console, "btnTest")->click();
        // Demo rows 1, 2 and 4 (row 3 is excluded), and the broken one with no mark.
        QCOMPARE(tree->topLevelItemCount(), 4);
        QStringList names;
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            names << tree->topLevelItem(i)->text(1);
        QCOMPARE(names, (QStringList{QStringLiteral("1:Простая выборка"), QStringLiteral("2:Соединение с табличной частью"),
                                     QStringLiteral("4:Условие по дате"), QStringLiteral("%1:Сломанный").arg(broken)}));
        QTreeWidgetItem *first = tree->topLevelItem(0);
        QCOMPARE(first->checkState(0), Qt::Checked);
        QCOMPARE(first->text(2), QStringLiteral("SELECT Организации.Наименование FROM Справочники.Организации AS Организации"));
        // Column 3 holds the translation of the meta-query in column 2, made with both switches
        // off.
        QCOMPARE(first->text(3), translated(first->text(2), false, false));
        QString error;
        translated(QStringLiteral("SELECT FROM"), false, false, &error);
        QCOMPARE(tree->topLevelItem(3)->checkState(0), Qt::Unchecked);
        // The broken row is unchecked, and column 3 holds the translator's error text.
        QCOMPARE(tree->topLevelItem(3)->text(3), error);
        int ok = 0;
        for (int i = 0; i < 4; ++i)
            ok += tree->topLevelItem(i)->checkState(0) == Qt::Checked;
        // For example, three checked rows give "all query = 4 (ok = 3, err = 1)".
        const QString counts = QStringLiteral("all query = 4 (ok = %1, err = %2)").arg(ok).arg(4 - ok);
        QCOMPARE(watcher.seen.size(), 1);
        QCOMPARE(watcher.seen.first().title, QStringLiteral("info"));
        QCOMPARE(watcher.seen.first().text, counts);

        part<QToolButton>(console, "btnTest")->click();
        // A second run keeps the first run's rows and adds its own four, yet its message counts
        // only those four.
        QCOMPARE(tree->topLevelItemCount(), 8);
        QCOMPARE(watcher.seen.size(), 2);
        QCOMPARE(watcher.seen.last().text, counts);
        console->resize(1000, 650);
        part<QTabWidget>(console, "tabWidget")->setCurrentIndex(1);
        QVERIFY(console->grab().save(QDir::temp().filePath(QStringLiteral("translator-test-run.png"))));
    }

    void theHighlighterColoursTheSyntax_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("probe");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("italic");
        const QString line = QStringLiteral("SELECT x FROM t WHERE a = 'b' AND f(1)");
        // An invalid colour stands for no foreground brush at all.
        const QColor none;
        QTest::newRow("SELECT") << line << "SELECT" << QColor(Qt::darkBlue) << true << false;
        QTest::newRow("FROM") << line << "FROM" << QColor(Qt::darkBlue) << true << false;
        QTest::newRow("WHERE") << line << "WHERE" << QColor(Qt::darkBlue) << true << false;
        QTest::newRow("AND") << line << "AND" << QColor(Qt::darkBlue) << true << false;
        QTest::newRow("quoted text") << line << "'b'" << QColor(Qt::darkGreen) << false << false;
        QTest::newRow("function name") << line << "f(" << QColor(Qt::blue) << false << true;
        QTest::newRow("number") << line << "1" << QColor(Qt::red) << true << false;
        QTest::newRow("plain name") << line << "x" << none << false << false;
        QTest::newRow("small-letter keyword") << "select a from b" << "from" << QColor(Qt::darkBlue) << true << false;
        // Only all-capital and all-small keywords are coloured; mixed case is not, and neither is
        // a keyword inside a longer word.
        QTest::newRow("mixed-case keyword") << "Select a" << "Select" << none << false << false;
        QTest::newRow("keyword inside a word") << "ORDERS" << "ORDERS" << none << false << false;
        QTest::newRow("reference") << "WHERE Д.Код = #Вариант.Код" << "#Вариант" << QColor(Qt::darkGreen) << true << false;
        QTest::newRow("parameter") << "WHERE Д.Код = :id" << ":id" << QColor(Qt::darkGreen) << true << false;
        // From the first apostrophe to the last, the keyword between them included.
        QTest::newRow("greedy quotes") << "a = 'x' AND b = 'y'" << "AND" << QColor(Qt::darkGreen) << false << false;
    }
    void theHighlighterColoursTheSyntax()
    {
        QFETCH(QString, line);
        QFETCH(QString, probe);
        QFETCH(QColor, colour);
        QFETCH(bool, bold);
        QFETCH(bool, italic);
        // Both the meta-query field and the SQL field must colour the line the same way.
        for (const char *name : {"editMetaQuery", "editSQLQuery"}) {
            auto *edit = part<QTextEdit>(console, name);
            edit->setPlainText(line);
            const int start = line.indexOf(probe);
            QVERIFY(start >= 0);
            // A probe ending in "(" leaves out the parenthesis: for "f(" only the f is checked.
            for (int position = start; position < start + probe.size() - (probe.endsWith(QLatin1Char('(')) ? 1 : 0);
                 ++position) {
                const QTextCharFormat format = formatAt(edit, position);
                // A valid colour must match the foreground; an invalid one requires that no
                // foreground brush is set.
                QCOMPARE(format.foreground().color() == colour || (!colour.isValid() && format.foreground().style() == Qt::NoBrush),
                         true);
                // Bold means a font weight of exactly 75.
                QCOMPARE(format.fontWeight() == 75, bold);
                QCOMPARE(format.fontItalic(), italic);
            }
        }
    }
};

QTEST_MAIN(TranslatorConsoleTest)
#include "tst_translatorconsole.moc"
