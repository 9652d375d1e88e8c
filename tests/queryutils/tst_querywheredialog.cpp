// The condition-values dialog, reached as the user reaches it: through the query frame's
// "Параметры запроса" button over the demo database.
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <QTreeWidget>
#include <QTest>

#include "fielddicttextedit.h"
#include "queryfixture.h"
#include "queryframe.h"
#include "queryunit.h"
#include "testsupport.h"
#include "windowinput.h"

namespace {

const QString organisations = QStringLiteral(
    "SELECT Организации.Наименование AS Наименование FROM Справочники.Организации AS Организации "
    "WHERE Организации.Код >= 2 AND Организации.Код <= 4 AND Организации.Наименование LIKE '%О%';");
// The texts up to their selection: what the dialog writes keeps them as they are.
const QString organisationsHead = QStringLiteral(
    "SELECT Организации.Наименование AS Наименование FROM Справочники.Организации AS Организации");
const QString users = QStringLiteral(
    "SELECT Пользователи.Логин AS Логин FROM Справочники.Пользователи AS Пользователи "
    "WHERE Пользователи.Логин IN ('demo') AND Пользователи.Организация NOT IN (5);");
const QString usersHead = QStringLiteral(
    "SELECT Пользователи.Логин AS Логин FROM Справочники.Пользователи AS Пользователи");
const QString noMail = QStringLiteral(
    "SELECT Организации.Наименование AS Наименование FROM Справочники.Организации AS Организации "
    "WHERE Организации.ЭлектроннаяПочта IS NULL AND Организации.Код > 1");

// Finds a condition row by its object name "conditionRow<index>"; past the last row, or with no
// such row, the result is null.
QFrame *row(QDialog *dialog, int index)
{
    return dialog->findChild<QFrame *>(QStringLiteral("conditionRow%1").arg(index));
}

// Collects the rows from index 0 upward and stops at the first index that finds no frame, so it
// returns every row only while the indices run without a gap.
QList<QFrame *> rows(QDialog *dialog)
{
    QList<QFrame *> result;
    for (int i = 0; QFrame *r = row(dialog, i); ++i)
        result << r;
    return result;
}

// Enters a value in a value editor's line as the user would: a link's record is picked (by its
// id), other values are typed.
void enterValue(QLineEdit *line, const QString &text)
{
    // A value editor may carry a "fieldEdit" property. When that object is a FieldDictTextEdit,
    // the text is read as a record id with toULongLong, and text that is not a number reads as 0.
    // Any other value goes into the line as it stands.
    if (auto *link = qobject_cast<FieldDictTextEdit *>(line->property("fieldEdit").value<QObject *>()))
        link->pickRecord(text.toULongLong());
    else
        line->setText(text);
}

// Types the text into the row's editor as the user would; a list gets its values one by one
// (a line each), after the values it showed are removed.
void typeInto(QFrame *conditionRow, const QString &text)
{
    // Single-value rows have only the line. List rows have the line as the entry field above the
    // "valuesListWidget" list.
    auto *line = conditionRow->findChild<QLineEdit *>();
    auto *list = conditionRow->findChild<QListWidget *>(QStringLiteral("valuesListWidget"));
    // Without a list the text replaces the line's content, and the function returns. A row with
    // neither widget is left untouched.
    if (!list) {
        if (line)
            line->setText(text);
        return;
    }
    // Removing every shown value first makes the typed lines replace the list rather than add to
    // it.
    list->selectAll();
    conditionRow->findChild<QToolButton *>(QStringLiteral("removeValueButton"))->click();
    // SkipEmptyParts drops blank lines. "a\nb\n\nc" adds three values, which is why the data row
    // with a blank line writes three literals.
    for (const QString &value : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        enterValue(line, value);
        conditionRow->findChild<QToolButton *>(QStringLiteral("addValueButton"))->click();
    }
}

QTreeWidget *resultTree(QueryFrame &frame)
{
    // The result tree sits inside the child frame "queryFrame". Callers either check it for null
    // or read it only after a run.
    return frame.findChild<QFrame *>(QStringLiteral("queryFrame"))->findChild<QTreeWidget *>();
}

// The rows a result list shows, a line each, its cells joined.
QStringList shownRows(QTreeWidget *tree)
{
    QStringList lines;
    // A null tree gives an empty list, so a frame that shows no result compares equal to an empty
    // expectation.
    for (int i = 0; tree && i < tree->topLevelItemCount(); ++i) {
        QStringList cells;
        for (int c = 0; c < tree->columnCount(); ++c)
            cells << tree->topLevelItem(i)->text(c);
        // Cells are joined with '|', which makes two listings comparable line for line.
        lines << cells.join(QLatin1Char('|'));
    }
    return lines;
}

} // namespace

// Each slot builds its own QueryUnit and QueryFrame over one query text. It then drives the dialog
// through the handler given to the fixture and checks the text and list the frame is left with.
class TestQueryWhereDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void conditionsAreAskedForAndWritten_data();
    void conditionsAreAskedForAndWritten();
    void switchingARowOffGreysIt();
    void conditionSwitchedOffCanBeSwitchedOnAgain();
    void linkValueIsPickedInAWindowOverTheDialog();
    void listConditionGetsAMultiLineEditor();
    void valueThatDoesNotReadKeepsTheDialogOpen();
    void valuesGivenKeepTheRestOfTheTextsMeaning_data();
    void valuesGivenKeepTheRestOfTheTextsMeaning();

private:
    // Set up once for the whole run and shared by every slot. Its message sink keeps counting
    // across slots unless a slot clears it.
    QueryFixture fixture;
};

void TestQueryWhereDialog::initTestCase()
{
    // On a PostgreSQL run the test first requires that server, before the fixture is set up.
    if (TestSupport::isPostgresRun())
        VN_REQUIRE_POSTGRES();
    // The fixture's error text is printed when the demo database cannot be prepared.
    QVERIFY2(fixture.setUp(QStringLiteral("querywheredialog")), qPrintable(fixture.errorString()));
}

void TestQueryWhereDialog::cleanupTestCase()
{
    fixture.tearDown();
}

void TestQueryWhereDialog::conditionsAreAskedForAndWritten_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("labels");     // "<field label>|<operation label>" a row
    QTest::addColumn<QStringList>("typed");      // a row's new value; null: left as shown
    // Indices of rows unchecked after the typed values are entered.
    QTest::addColumn<QList<int>>("switchedOff");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QString>("expected");       // the unit's text afterwards
    QTest::addColumn<int>("resultRows");         // -1: the list is not run again

    const QStringList organisationLabels{QStringLiteral("Организации.Код|>="), QStringLiteral("Организации.Код|<="),
                                         QStringLiteral("Организации.Наименование|LIKE")};
    // The text as it was, all rows accepted unchanged, is written back identically. Codes 2 to 4
    // with LIKE '%О%' give 3 rows.
    QTest::newRow("three conditions, three rows in order, all used")
        << organisations << organisationLabels << QStringList() << QList<int>() << true
        << organisationsHead + QStringLiteral(" WHERE Организации.Код >= 2 AND Организации.Код <= 4"
                                              " AND Организации.Наименование LIKE '%О%';")
        << 3;
    // Rows 0 and 1 share the field Код but are separate rows. Typing 3 and 4 changes each
    // comparison on its own, narrowing the codes to 3..4 and the list to 2 rows.
    QTest::newRow("two conditions on one field keep their own values")
        << organisations << organisationLabels << QStringList{QStringLiteral("3"), QStringLiteral("4")} << QList<int>()
        << true
        << organisationsHead + QStringLiteral(" WHERE Организации.Код >= 3 AND Организации.Код <= 4"
                                              " AND Организации.Наименование LIKE '%О%';")
        << 2;
    // A null entry leaves row 0 as shown. Row 1 takes 3, and row 2 is unchecked, so the LIKE
    // disappears with its AND.
    QTest::newRow("a row switched off leaves its condition out, the others stay")
        << organisations << organisationLabels << QStringList{QString(), QStringLiteral("3")} << QList<int>{2} << true
        << organisationsHead + QStringLiteral(" WHERE Организации.Код >= 2 AND Организации.Код <= 3;") << 2;
    // With no row used, the whole WHERE goes and the trailing semicolon stays. The list then shows
    // all 5 organisations.
    QTest::newRow("every row switched off drops the selection")
        << organisations << organisationLabels << QStringList() << QList<int>{0, 1, 2} << true
        << organisationsHead + QStringLiteral(";") << 5;
    // The single quote inside the typed value is doubled, so the value ends where the literal
    // ends. No organisation matches, hence 0 rows.
    QTest::newRow("a quote in a text value stays inside its literal")
        << organisations << organisationLabels
        << QStringList{QString(), QString(), QStringLiteral("%'; DELETE FROM x; --")} << QList<int>() << true
        << organisationsHead + QStringLiteral(" WHERE Организации.Код >= 2 AND Организации.Код <= 4"
                                              " AND Организации.Наименование LIKE '%''; DELETE FROM x; --';")
        << 0;
    // On cancel the values typed and the row unchecked are ignored. The text is compared whole
    // with the original, and -1 asks the slot to check that the list was not rebuilt.
    QTest::newRow("cancel leaves the text exactly as it was")
        << organisations << organisationLabels
        << QStringList{QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("x")} << QList<int>{1} << false
        << organisations << -1;
    // Values of a list are written comma-separated with a line break after each comma. Strings are
    // quoted and numbers are not.
    QTest::newRow("list values typed on several lines")
        << users << QStringList{QStringLiteral("Пользователи.Логин|IN"), QStringLiteral("Пользователи.Организация|NOT IN")}
        << QStringList{QStringLiteral("ivanov\npetrova\n\nsidorov"), QStringLiteral("3\n4")} << QList<int>() << true
        << usersHead + QStringLiteral(" WHERE Пользователи.Логин IN ('ivanov',\n'petrova',\n'sidorov')"
                                      " AND Пользователи.Организация NOT IN (3,\n4);")
        << 1;
    QTest::newRow("a list left as shown keeps its values")
        << users << QStringList{QStringLiteral("Пользователи.Логин|IN"), QStringLiteral("Пользователи.Организация|NOT IN")}
        << QStringList() << QList<int>() << true
        << usersHead + QStringLiteral(" WHERE Пользователи.Логин IN ('demo') AND Пользователи.Организация NOT IN (5);")
        << 1;
    // The Кпп comparison holds the empty literal ''. Accepting it unchanged must write '' again
    // rather than drop the value.
    const QString emptyKpp = organisationsHead + QStringLiteral(" WHERE Организации.Кпп = '' AND Организации.Код > 1;");
    QTest::newRow("an empty text left as shown stays the empty text")
        << emptyKpp << QStringList{QStringLiteral("Организации.Кпп|="), QStringLiteral("Организации.Код|>")}
        << QStringList() << QList<int>() << true << emptyKpp << 0;
    // QStringLiteral("") is not null, unlike QString(). The slot therefore types it, and the
    // emptied LIKE value becomes '' and matches nothing.
    QTest::newRow("a text emptied is the empty text")
        << organisations << organisationLabels << QStringList{QString(), QString(), QStringLiteral("")} << QList<int>()
        << true
        << organisationsHead + QStringLiteral(" WHERE Организации.Код >= 2 AND Организации.Код <= 4"
                                              " AND Организации.Наименование LIKE '';")
        << 0;
    // The IS NULL row has no value to write. The text had no trailing semicolon and is written
    // back without one.
    QTest::newRow("a comparison with no value keeps its form")
        << noMail << QStringList{QStringLiteral("Организации.ЭлектроннаяПочта|IS NULL"), QStringLiteral("Организации.Код|>")}
        << QStringList{QString(), QStringLiteral("3")} << QList<int>() << true
        << organisationsHead + QStringLiteral(" WHERE Организации.ЭлектроннаяПочта IS NULL AND Организации.Код > 3")
        << 2;
}

void TestQueryWhereDialog::conditionsAreAskedForAndWritten()
{
    QFETCH(QString, query);
    QFETCH(QStringList, labels);
    QFETCH(QStringList, typed);
    QFETCH(QList<int>, switchedOff);
    QFETCH(bool, accept);
    QFETCH(QString, expected);
    QFETCH(int, resultRows);

    // Running the query first gives the frame a result tree whose pointer is kept. Cancel must
    // leave that same object in place.
    QueryUnit unit;
    unit.setQueryName(QStringLiteral("Запрос с условиями"));
    unit.setQueryStr(query);
    QueryFrame frame(&unit, true);
    frame.showQuery();
    QTreeWidget *listBefore = resultTree(frame);

    QStringList shownLabels;
    QList<bool> shownChecked;
    // The handler reads every row's labels and check state before it changes anything, so they are
    // what the dialog first offered. The flag passed after it is the data row's accept column.
    fixture.onConditionDialog(
        [&](QDialog *dialog) {
            for (QFrame *r : rows(dialog)) {
                shownLabels << r->findChild<QLabel *>(QStringLiteral("conditionFieldLabel"))->text() + QLatin1Char('|')
                        + r->findChild<QLabel *>(QStringLiteral("conditionOperationLabel"))->text();
                shownChecked << r->findChild<QCheckBox *>()->isChecked();
            }
            // Null entries and indices past the last row are skipped, so a short or sparse typed
            // list only touches the rows it names.
            for (int i = 0; i < typed.size(); ++i)
                if (!typed.at(i).isNull() && row(dialog, i))
                    typeInto(row(dialog, i), typed.at(i));
            for (int i : switchedOff)
                if (row(dialog, i))
                    row(dialog, i)->findChild<QCheckBox *>()->setChecked(false);
        },
        accept);
    // The dialog opens from this click, and the handler runs while it is open.
    frame.findChild<QToolButton *>(QStringLiteral("queryWhereButton"))->click();

    QVERIFY(fixture.conditionDialogSeen());
    QCOMPARE(shownLabels, labels);
    QCOMPARE(shownChecked.size(), labels.size());
    // Every row is offered checked on the first opening.
    QVERIFY(!shownChecked.contains(false));
    QCOMPARE(unit.getQueryStr(), expected);
    // With no new run the frame must still hold the tree it had before the dialog.
    if (resultRows < 0) {
        QCOMPARE(resultTree(frame), listBefore);
        return;
    }
    QVERIFY(resultTree(frame));
    QCOMPARE(resultTree(frame)->topLevelItemCount(), resultRows);
    // A run that succeeds leaves no message in the sink.
    QCOMPARE(fixture.messages->count(), 0);
}

void TestQueryWhereDialog::switchingARowOffGreysIt()
{
    QueryUnit unit;
    unit.setQueryName(QStringLiteral("Запрос с условиями"));
    unit.setQueryStr(organisations);
    QueryFrame frame(&unit, true);
    QList<QList<bool>> states;   // per step: labels and editor of row 1, then row 0's editor
    fixture.onConditionDialog(
        [&states](QDialog *dialog) {
            // Reads, in order: row 1's field label, row 1's operation label, row 1's editor, then
            // row 0's editor.
            auto state = [dialog]() {
                QFrame *r = row(dialog, 1);
                return QList<bool>{r->findChild<QLabel *>(QStringLiteral("conditionFieldLabel"))->isEnabled(),
                                   r->findChild<QLabel *>(QStringLiteral("conditionOperationLabel"))->isEnabled(),
                                   r->findChild<QLineEdit *>()->isEnabled(),
                                   row(dialog, 0)->findChild<QLineEdit *>()->isEnabled()};
            };
            QCheckBox *box = row(dialog, 1)->findChild<QCheckBox *>();
            // Unchecking row 1 must disable its two labels and its editor but leave row 0 enabled.
            // Checking it again enables all of them.
            box->setChecked(false);
            states << state();
            box->setChecked(true);
            states << state();
        },
        false);
    frame.findChild<QToolButton *>(QStringLiteral("queryWhereButton"))->click();
    QVERIFY(fixture.conditionDialogSeen());
    // One state list per step: after unchecking, then after checking again.
    QCOMPARE(states, (QList<QList<bool>>{{false, false, false, true}, {true, true, true, true}}));
}

// A condition switched off is offered again the next time, still switched off, and switched on
// it comes back into the text with the value it was given; a text run anew brings its own.
void TestQueryWhereDialog::conditionSwitchedOffCanBeSwitchedOnAgain()
{
    QueryUnit unit;
    unit.setQueryName(QStringLiteral("Запрос с условиями"));
    unit.setQueryStr(organisations);
    // This frame is built with false as its second argument, unlike the other slots, and the query
    // is then shown explicitly.
    QueryFrame frame(&unit, false);
    frame.showQuery();
    fixture.onConditionDialog(
        [](QDialog *dialog) {
            // First opening: row 1 gets 3 and row 2 is switched off, so the LIKE leaves the text.
            typeInto(row(dialog, 1), QStringLiteral("3"));
            row(dialog, 2)->findChild<QCheckBox *>()->setChecked(false);
        },
        true);
    frame.findChild<QToolButton *>(QStringLiteral("queryWhereButton"))->click();
    QCOMPARE(unit.getQueryStr(), organisationsHead + QStringLiteral(" WHERE Организации.Код >= 2 AND Организации.Код <= 3;"));

    QList<bool> checked;
    QStringList values;
    bool greyed = false;
    fixture.onConditionDialog(
        [&](QDialog *dialog) {
            // Second opening: the check state and line text of each row, as offered this time.
            for (QFrame *r : rows(dialog)) {
                checked << r->findChild<QCheckBox *>()->isChecked();
                values << r->findChild<QLineEdit *>()->text();
            }
            // Row 2, offered switched off, must have its editor disabled.
            greyed = !row(dialog, 2)->findChild<QLineEdit *>()->isEnabled();
            const QString folder = TestSupport::buildPath(VN_RENDER_DIR);
            QDir().mkpath(folder);
            // Pictures of the dialog before and after switching row 2 on are saved to the render
            // folder.
            dialog->grab().save(folder + QStringLiteral("/querywheredialog-switched-off.png"), "PNG");
            // Row 2 is checked again and given a new value, which goes back into the text as a
            // LIKE.
            row(dialog, 2)->findChild<QCheckBox *>()->setChecked(true);
            typeInto(row(dialog, 2), QStringLiteral("%Завод%"));
            dialog->grab().save(folder + QStringLiteral("/querywheredialog-switched-on.png"), "PNG");
        },
        true);
    frame.findChild<QToolButton *>(QStringLiteral("queryWhereButton"))->click();
    QVERIFY(fixture.conditionDialogSeen());
    // Row 2 comes back unchecked and still holds '%О%', the value it had before it was switched
    // off.
    QCOMPARE(checked, (QList<bool>{true, true, false}));
    QCOMPARE(values, (QStringList{QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("%О%")}));
    QVERIFY(greyed);
    QCOMPARE(unit.getQueryStr(), organisationsHead + QStringLiteral(" WHERE Организации.Код >= 2 AND Организации.Код <= 3"
                                                                     " AND Организации.Наименование LIKE '%Завод%';"));
    // The run with '%Завод%' shows an empty list.
    QCOMPARE(shownRows(resultTree(frame)), QStringList());

    // The text typed and run anew is the one whose conditions are asked after.
    frame.findChild<QPlainTextEdit *>(QStringLiteral("queryStrPlainTextEdit"))->setPlainText(noMail);
    frame.findChild<QToolButton *>(QStringLiteral("queryExecButton"))->click();
    QStringList labels;
    fixture.onConditionDialog(
        [&labels](QDialog *dialog) {
            for (QFrame *r : rows(dialog))
                labels << r->findChild<QLabel *>(QStringLiteral("conditionFieldLabel"))->text();
        },
        false);
    frame.findChild<QToolButton *>(QStringLiteral("queryWhereButton"))->click();
    // The rows now follow the new text: the IS NULL field, then Код.
    QCOMPARE(labels, (QStringList{QStringLiteral("Организации.ЭлектроннаяПочта"), QStringLiteral("Организации.Код")}));
    QCOMPARE(fixture.messages->count(), 0);
}

// A link's value is picked in the table window "..." opens over the dialog, which takes the
// user's input while the dialog waits; the line shows the record's name, the text keeps its code.
void TestQueryWhereDialog::linkValueIsPickedInAWindowOverTheDialog()
{
    QueryUnit unit;
    unit.setQueryName(QStringLiteral("Договоры заказчика"));
    unit.setQueryStr(QStringLiteral("SELECT Д.НомерКонтракта AS Номер FROM Справочники.ДоговорныеДокументы AS Д "
                                    "WHERE Д.Заказчик = 3"));
    QueryFrame frame(&unit, true);
    frame.showQuery();
    QString shownBefore;
    QString shownAfter;
    bool picked = false;
    fixture.onConditionDialog(
        [&](QDialog *dialog) {
            QLineEdit *line = row(dialog, 0)->findChild<QLineEdit *>();
            shownBefore = line->text();
            const QString folder = TestSupport::buildPath(VN_RENDER_DIR);
            QDir().mkpath(folder);
            auto *select = row(dialog, 0)->findChild<QToolButton *>(QStringLiteral("selectButton"));
            // The helper opens the table window through "...", picks the record with the given
            // name while the dialog waits, and saves a picture of the picker. It reports whether
            // the pick succeeded.
            picked = TestSupport::pickThroughButton(dialog, select, QStringLiteral("Минобрнауки России"),
                                                    folder + QStringLiteral("/querywheredialog-picker.png"));
            shownAfter = line->text();
            dialog->grab().save(folder + QStringLiteral("/querywheredialog-picked.png"), "PNG");
        },
        true);
    frame.findChild<QToolButton *>(QStringLiteral("queryWhereButton"))->click();
    QVERIFY(fixture.conditionDialogSeen());
    // Before picking, the line shows the name of record 3 rather than its code.
    QCOMPARE(shownBefore, QStringLiteral("ООО «КБ Орион»"));
    QVERIFY(picked);
    QCOMPARE(shownAfter, QStringLiteral("Минобрнауки России"));
    // After picking, the text holds the picked record's code, 1, while the line shows its name.
    QCOMPARE(unit.getQueryStr(), QStringLiteral("SELECT Д.НомерКонтракта AS Номер FROM Справочники.ДоговорныеДокументы AS Д "
                                                "WHERE Д.Заказчик = 1"));
    // The list is run again with the new code and shows 2 contracts.
    QCOMPARE(resultTree(frame)->topLevelItemCount(), 2);
}

void TestQueryWhereDialog::listConditionGetsAMultiLineEditor()
{
    QueryUnit unit;
    unit.setQueryName(QStringLiteral("Список"));
    unit.setQueryStr(QStringLiteral("SELECT Пользователи.Логин AS Логин FROM Справочники.Пользователи AS Пользователи "
                                    "WHERE Пользователи.Организация IN (1, 2) AND Пользователи.Логин = 'demo'"));
    QueryFrame frame(&unit, true);
    QStringList listShown;
    QStringList listLiterals;
    bool singleIsLine = false;
    fixture.onConditionDialog(
        [&](QDialog *dialog) {
            // Each list item shows the organisation's name as text and keeps the literal written
            // to the query under Qt::UserRole.
            if (auto *list = row(dialog, 0)->findChild<QListWidget *>(QStringLiteral("valuesListWidget"))) {
                for (int i = 0; i < list->count(); ++i) {
                    listShown << list->item(i)->text();
                    listLiterals << list->item(i)->data(Qt::UserRole).toString();
                }
            }
            // The single-value row gets a line editor and no list.
            singleIsLine = row(dialog, 1)->findChild<QLineEdit *>() && !row(dialog, 1)->findChild<QListWidget *>();
        },
        false);
    frame.findChild<QToolButton *>(QStringLiteral("queryWhereButton"))->click();
    QVERIFY(fixture.conditionDialogSeen());
    // The listed organisations are shown by name and kept by their ids.
    QCOMPARE(listShown, (QStringList{QStringLiteral("Минобрнауки России"), QStringLiteral("АО «НИИ Прибор»")}));
    QCOMPARE(listLiterals, (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    QVERIFY(singleIsLine);
}

// A date that is no date is not written into the query as no value: the dialog says which
// condition holds it and stays; a date typed without points is taken.
void TestQueryWhereDialog::valueThatDoesNotReadKeepsTheDialogOpen()
{
    QueryUnit unit;
    unit.setQueryName(QStringLiteral("Договоры с даты"));
    unit.setQueryStr(QStringLiteral("SELECT Д.НомерКонтракта AS Номер FROM Справочники.ДоговорныеДокументы AS Д "
                                    "WHERE Д.ДатаЗаключенияКонтракта >= '2021.01.01'"));
    QueryFrame frame(&unit, true);
    // Cleared so the single error counted below comes from this slot alone.
    fixture.messages->clear();
    bool stayed = false;
    fixture.onConditionDialog(
        [&stayed](QDialog *dialog) {
            QLineEdit *line = row(dialog, 0)->findChild<QLineEdit *>();
            // "31022024" is read as day, month, year without points, and there is no 31 February.
            // Pressing OK must report the row and keep the dialog open.
            line->setText(QStringLiteral("31022024"));
            dialog->findChild<QPushButton *>(QStringLiteral("okPushButton"))->click();
            // Stayed means still visible and not accepted after OK.
            stayed = dialog->isVisible() && dialog->result() != QDialog::Accepted;
            // A readable date is entered after the refusal. The dialog is then accepted through
            // the handler's true flag.
            line->setText(QStringLiteral("01022022"));
        },
        true);
    frame.findChild<QToolButton *>(QStringLiteral("queryWhereButton"))->click();
    QVERIFY(fixture.conditionDialogSeen());
    QVERIFY(stayed);
    // Exactly one error, naming the condition's field, with a hint that quotes the value that did
    // not read.
    QCOMPARE(fixture.messages->count(MessageSink::Error), 1);
    QCOMPARE(fixture.messages->last().message,
             QStringLiteral("Значение условия \"Д.ДатаЗаключенияКонтракта\" заполнено неверно."));
    QVERIFY2(fixture.messages->last().hint.startsWith(QStringLiteral("\"31022024\" не читается как дата")),
             qPrintable(fixture.messages->last().hint));
    // "01022022" is taken as 1 February 2022 and written in the text's own form, '2022.02.01'.
    QVERIFY2(unit.getQueryStr().contains(QStringLiteral(">= '2022.02.01'")), qPrintable(unit.getQueryStr()));
}

// Values given in the dialog change the selection only: a join's comparison, whichever way round
// it is written, DISTINCT, the order, a table under two aliases, a join condition of more than
// two fields and a condition the dialog keeps whole mean what they meant. The list shown is the
// one the text with those values gives when it is run as it stands.
void TestQueryWhereDialog::valuesGivenKeepTheRestOfTheTextsMeaning_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("typed");      // a row's new value; null: left as shown
    QTest::addColumn<QString>("expected");       // the text the dialog leaves
    QTest::addColumn<int>("resultRows");

    // %1 is the join comparison and %2 the one value the dialog offers. Rows that compare joined
    // fields are not offered, which is why each data row types one value.
    const QString users = QStringLiteral(
        "SELECT П.Логин AS Логин, О.Наименование AS Организация FROM Справочники.Пользователи AS П "
        "INNER JOIN Справочники.Организации AS О ON %1 WHERE О.Код >= %2 ORDER BY П.Логин, О.Наименование;");
    // Users of organisations 3, 4, 5 with organisations from 2 below their own: 1 + 2 + 3 rows.
    QTest::newRow("joined object on the right of >") << users.arg(QStringLiteral("П.Организация > О.Код"), QStringLiteral("1"))
                                                     << QStringList{QStringLiteral("2")}
                                                     << users.arg(QStringLiteral("П.Организация > О.Код"), QStringLiteral("2")) << 6;
    // The same comparison as the previous row written the other way round gives the same 6 rows.
    QTest::newRow("joined object on the left of <") << users.arg(QStringLiteral("О.Код < П.Организация"), QStringLiteral("1"))
                                                    << QStringList{QStringLiteral("2")}
                                                    << users.arg(QStringLiteral("О.Код < П.Организация"), QStringLiteral("2")) << 6;
    // And with the organisation itself: 2 + 3 + 4 rows.
    QTest::newRow("joined object on the right of >=") << users.arg(QStringLiteral("П.Организация >= О.Код"), QStringLiteral("1"))
                                                      << QStringList{QStringLiteral("3")}
                                                      << users.arg(QStringLiteral("П.Организация >= О.Код"), QStringLiteral("3")) << 6;
    // Organisations from 3 up to the user's own, the other way: 4 rows for demo … 0 for kuznetsova.
    QTest::newRow("joined object on the right of <=") << users.arg(QStringLiteral("П.Организация <= О.Код"), QStringLiteral("1"))
                                                      << QStringList{QStringLiteral("3")}
                                                      << users.arg(QStringLiteral("П.Организация <= О.Код"), QStringLiteral("3")) << 12;
    // %1 is the only offered value. Raising it from 0 to 1 leaves contracts 2 to 6.
    const QString customers = QStringLiteral(
        "SELECT DISTINCT З.Наименование AS Заказчик FROM Справочники.ДоговорныеДокументы AS Д "
        "LEFT JOIN Справочники.Организации AS З ON Д.Заказчик = З.Код WHERE Д.Код > %1 ORDER BY З.Наименование DESC");
    // Contracts 2 to 6 name three customers, two of them twice.
    QTest::newRow("DISTINCT and a descending order") << customers.arg(0) << QStringList{QStringLiteral("1")} << customers.arg(1) << 3;
    // Two values in order: row 0 for А.Код <= %1 and row 1 for Б.Код <> %2. The ON comparison
    // between the two aliases is not offered.
    const QString pairs = QStringLiteral(
        "SELECT А.Наименование AS Первая, Б.Наименование AS Вторая FROM Справочники.Организации AS А "
        "INNER JOIN Справочники.Организации AS Б ON Б.Код > А.Код WHERE А.Код <= %1 AND Б.Код <> %2 "
        "ORDER BY А.Код, Б.Код");
    // Pairs of organisations 1 and 2 with one after them, but for 5: 3 + 2.
    QTest::newRow("one table under two aliases, two values")
        << pairs.arg(3).arg(0) << QStringList{QStringLiteral("2"), QStringLiteral("5")} << pairs.arg(2).arg(5) << 5;
    // The ON clause has three terms and is not offered. Row 0 is left as shown, so the 5 inside
    // the bracketed OR stays, and row 1's value becomes П.Код <> 2.
    const QString compound = QStringLiteral(
        "SELECT П.Логин AS Логин, О.Наименование AS Организация FROM Справочники.Пользователи AS П "
        "LEFT JOIN Справочники.Организации AS О ON П.Организация = О.Код AND О.Код > 2 "
        "WHERE (П.Код = 1 OR П.Код = %1) AND П.Код <> %2 ORDER BY П.Логин");
    // demo (no organisation joined) and kuznetsova; ivanov switched away by the second value.
    QTest::newRow("a join condition of three terms, a condition kept whole")
        << compound.arg(5).arg(0) << QStringList{QString(), QStringLiteral("2")} << compound.arg(5).arg(2) << 2;
}

void TestQueryWhereDialog::valuesGivenKeepTheRestOfTheTextsMeaning()
{
    QFETCH(QString, query);
    QFETCH(QStringList, typed);
    QFETCH(QString, expected);
    QFETCH(int, resultRows);

    // Cleared so only messages from this data row count below.
    fixture.messages->clear();
    QueryUnit unit;
    unit.setQueryName(QStringLiteral("Запрос с соединением"));
    unit.setQueryStr(query);
    QueryFrame frame(&unit, true);
    frame.showQuery();
    fixture.onConditionDialog(
        [&](QDialog *dialog) {
            for (int i = 0; i < typed.size(); ++i)
                if (!typed.at(i).isNull() && row(dialog, i))
                    typeInto(row(dialog, i), typed.at(i));
            // The dialog as the user sees it, her values typed.
            const QString folder = TestSupport::buildPath(VN_RENDER_DIR);
            QDir().mkpath(folder);
            // Runs of non-word characters become '-' so the data tag can name a file. "joined
            // object on the right of >" gives "joined-object-on-the-right-of-".
            const QString tag = QString::fromUtf8(QTest::currentDataTag()).replace(QRegularExpression(QStringLiteral("\\W+")),
                                                                                  QStringLiteral("-"));
            dialog->grab().save(folder + QStringLiteral("/querywheredialog-%1.png").arg(tag), "PNG");
        },
        true);
    frame.findChild<QToolButton *>(QStringLiteral("queryWhereButton"))->click();
    QVERIFY(fixture.conditionDialogSeen());
    const QStringList shown = shownRows(resultTree(frame));
    QCOMPARE(shown.size(), resultRows);

    // The expected text is run directly in a second frame. Equal listings show that the dialog's
    // values gave the same result as the text run as it stands.
    QueryUnit direct;
    direct.setQueryName(QStringLiteral("Тот же запрос"));
    direct.setQueryStr(expected);
    QueryFrame directFrame(&direct, true);
    directFrame.showQuery();
    QCOMPARE(shown, shownRows(resultTree(directFrame)));
    QCOMPARE(unit.getQueryStr(), expected);
    // On failure the first message is printed; value(0) yields an empty message when there is
    // none.
    QVERIFY2(fixture.messages->count() == 0, qPrintable(fixture.messages->messages().value(0).message));
}

// QTEST_MAIN supplies main, and the moc include compiles the slots declared in this file.
QTEST_MAIN(TestQueryWhereDialog)
#include "tst_querywheredialog.moc"
