// The query frame over the demo database: what it shows, running the shown or typed text, the
// panes' switches, and the way to the condition dialog.
#include <QCheckBox>
#include <QDate>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QToolButton>
#include <QTreeWidget>
#include <QTest>

#include "fieldshelper.h"
#include "modalwidgetcloser.h"
#include "objectdatahelper.h"
#include "queryfixture.h"
#include "queryframe.h"
#include "queryunit.h"
#include "testsupport.h"

namespace {

// Finds a named child of type T anywhere below frame. It returns null when the name or type does
// not match, and callers use the result without a check, so every name must match the form.
template <typename T>
T *part(QWidget *frame, const char *name)
{
    return frame->findChild<T *>(QLatin1String(name));
}

// The result lists' trees inside "queryFrame".
QList<QTreeWidget *> resultTrees(QueryFrame &frame)
{
    // Only trees under the inner frame count as results. The tests spot a fresh run by comparing
    // these pointers.
    return part<QFrame>(&frame, "queryFrame")->findChildren<QTreeWidget *>();
}

// Selects the organisations with codes 2 to 3. The tests expect 2 rows from it, and 4 rows once
// the condition dialog raises the upper bound to 5.
const QString organisationsWhere = QStringLiteral(
    "SELECT Организации.Наименование AS Наименование FROM Справочники.Организации AS Организации "
    "WHERE Организации.Код >= 2 AND Организации.Код <= 3;");

} // namespace

// Drives a QueryFrame over the demo database through its named child widgets. It checks what the
// panes and result trees show, and that the query unit in memory changes only as each action
// should.
class TestQueryFrame : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void nothingIsShownUntilTheQueryRuns();
    void everyRunReplacesTheResultList();
    void readOnlyFrameStillRunsTheShownText();
    void editableFrameRunsTheTypedText();
    void panesFollowTheirSwitches();
    void printDoesNothing();
    void queryWithoutConditionsAsksForNothing_data();
    void queryWithoutConditionsAsksForNothing();
    void cancelledConditionsChangeNothing();
    void acceptedConditionsRunTheQueryAgain();
    void faultyTextShowsWhatTheTranslatorSays_data();
    void faultyTextShowsWhatTheTranslatorSays();
    void resultsReadAsComposed_data();
    void resultsReadAsComposed();
    void resultColumnsShowTheirValuesWhole();

private:
    // Set up once for the whole case, so all tests share one database and one message recorder;
    // cleanup only empties the recorder.
    QueryFixture fixture;
};

void TestQueryFrame::initTestCase()
{
    if (TestSupport::isPostgresRun())
        VN_REQUIRE_POSTGRES();
    // A failed set-up fails initTestCase with the database's reason, and Qt Test then runs none of
    // the tests.
    QVERIFY2(fixture.setUp(QStringLiteral("queryframe")), qPrintable(fixture.errorString()));
}

void TestQueryFrame::cleanupTestCase()
{
    fixture.tearDown();
}

void TestQueryFrame::cleanup()
{
    // The recorder is null when setUp failed before creating it. Clearing it after every test lets
    // each test count only its own messages.
    if (fixture.messages)
        fixture.messages->clear();
}

void TestQueryFrame::nothingIsShownUntilTheQueryRuns()
{
    QueryUnit unit;
    unit.setQueryId(1);
    // The second argument true makes the frame read-only, as readOnlyFrameStillRunsTheShownText
    // checks. Until showQuery runs, the panes stay empty and no result tree exists.
    QueryFrame frame(&unit, true);
    QCOMPARE(frame.objectName(), QStringLiteral("QueryFrame"));
    QVERIFY(part<QLineEdit>(&frame, "queryNameLineEdit")->text().isEmpty());
    QVERIFY(part<QPlainTextEdit>(&frame, "queryStrPlainTextEdit")->toPlainText().isEmpty());
    QVERIFY(part<QPlainTextEdit>(&frame, "queryParsedStrPlainTextEdit")->toPlainText().isEmpty());
    QVERIFY(resultTrees(frame).isEmpty());
    // By default the text pane is shown and the converted-SQL pane is hidden.
    QVERIFY(part<QCheckBox>(&frame, "queryStrCheckBox")->isChecked());
    QVERIFY(!part<QPlainTextEdit>(&frame, "queryStrPlainTextEdit")->isHidden());
    QVERIFY(!part<QCheckBox>(&frame, "queryParsedStrCheckBox")->isChecked());
    QVERIFY(part<QPlainTextEdit>(&frame, "queryParsedStrPlainTextEdit")->isHidden());
}

void TestQueryFrame::everyRunReplacesTheResultList()
{
    QueryUnit unit;
    unit.setQueryId(1);
    QueryFrame frame(&unit, true);
    // Query 1 of the demo database is named Организации and yields 5 rows. The converted pane
    // holds the SQL the text was turned into.
    frame.showQuery();
    QCOMPARE(part<QLineEdit>(&frame, "queryNameLineEdit")->text(), QStringLiteral("Организации"));
    QCOMPARE(part<QPlainTextEdit>(&frame, "queryStrPlainTextEdit")->toPlainText(), unit.getQueryStr());
    const QString converted = part<QPlainTextEdit>(&frame, "queryParsedStrPlainTextEdit")->toPlainText();
    QVERIFY2(converted.startsWith(QStringLiteral("SELECT")), qPrintable(converted));
    QCOMPARE(resultTrees(frame).size(), 1);
    QTreeWidget *first = resultTrees(frame).first();
    QCOMPARE(first->topLevelItemCount(), 5);
    // Each result tree carries a FieldsHelper that names the data unit its run registered in
    // objectDataHelper. The key lets the test check that this unit is released when the tree is
    // replaced.
    const QString firstKey = first->findChild<FieldsHelper *>()->getDataUnitName();
    QVERIFY(objectDataHelper->getQueryDataUnit(firstKey));

    // A second run must build a new tree in place of the first rather than add one: still one
    // tree, a different pointer, and the same 5 rows.
    frame.showQuery();
    QCOMPARE(resultTrees(frame).size(), 1);
    QVERIFY(resultTrees(frame).first() != first);
    QCOMPARE(resultTrees(frame).first()->topLevelItemCount(), 5);
    // The replaced list gave its run's data unit back.
    QVERIFY(!objectDataHelper->getQueryDataUnit(firstKey));
}

void TestQueryFrame::readOnlyFrameStillRunsTheShownText()
{
    QueryUnit unit;
    unit.setQueryId(1);
    QueryFrame frame(&unit, true);
    frame.showQuery();
    QVERIFY(part<QLineEdit>(&frame, "queryNameLineEdit")->isReadOnly());
    QVERIFY(part<QPlainTextEdit>(&frame, "queryStrPlainTextEdit")->isReadOnly());
    QVERIFY(part<QPlainTextEdit>(&frame, "queryParsedStrPlainTextEdit")->isReadOnly());
    for (const char *name : {"queryExecButton", "queryWhereButton", "printToolButton"})
        QVERIFY(part<QToolButton>(&frame, name)->isEnabled());

    // The unit is changed behind the frame's back. Clicking run writes the read-only widgets' name
    // and text back into the unit, so the old name and text return and 5 rows are shown again.
    const QString shown = unit.getQueryStr();
    unit.setQueryName(QStringLiteral("другое"));
    unit.setQueryStr(QStringLiteral("не запрос"));
    part<QToolButton>(&frame, "queryExecButton")->click();
    QCOMPARE(unit.getQueryName(), QStringLiteral("Организации"));
    QCOMPARE(unit.getQueryStr(), shown);
    QCOMPARE(resultTrees(frame).size(), 1);
    QCOMPARE(resultTrees(frame).first()->topLevelItemCount(), 5);
}

void TestQueryFrame::editableFrameRunsTheTypedText()
{
    QueryUnit unit;
    unit.setQueryId(1);
    // false makes the name and text editable; the converted pane stays read-only either way.
    QueryFrame frame(&unit, false);
    frame.showQuery();
    QVERIFY(!part<QLineEdit>(&frame, "queryNameLineEdit")->isReadOnly());
    QVERIFY(!part<QPlainTextEdit>(&frame, "queryStrPlainTextEdit")->isReadOnly());
    QVERIFY(part<QPlainTextEdit>(&frame, "queryParsedStrPlainTextEdit")->isReadOnly());

    // The typed name and text go into the unit when the query runs, and organisationsWhere gives 2
    // rows.
    part<QLineEdit>(&frame, "queryNameLineEdit")->setText(QStringLiteral("Две организации"));
    part<QPlainTextEdit>(&frame, "queryStrPlainTextEdit")->setPlainText(organisationsWhere);
    part<QToolButton>(&frame, "queryExecButton")->click();
    QCOMPARE(unit.getQueryName(), QStringLiteral("Две организации"));
    QCOMPARE(unit.getQueryStr(), organisationsWhere);
    QCOMPARE(resultTrees(frame).first()->topLevelItemCount(), 2);
    // The frame changes the unit in memory only.
    QueryUnit stored;
    // Loading id 1 into a new unit reads the stored record, whose name is still Организации.
    stored.setQueryId(1);
    QCOMPARE(stored.getQueryName(), QStringLiteral("Организации"));
}

void TestQueryFrame::panesFollowTheirSwitches()
{
    QueryUnit unit;
    // The unit needs no query id and no run, because the switches act on visibility alone.
    QueryFrame frame(&unit, true);
    auto *textBox = part<QCheckBox>(&frame, "queryStrCheckBox");
    auto *convertedBox = part<QCheckBox>(&frame, "queryParsedStrCheckBox");
    auto *textLabel = part<QLabel>(&frame, "queryStrLabel");
    auto *text = part<QPlainTextEdit>(&frame, "queryStrPlainTextEdit");
    auto *convertedLabel = part<QLabel>(&frame, "queryParsedStrLabel");
    auto *converted = part<QPlainTextEdit>(&frame, "queryParsedStrPlainTextEdit");

    // Unchecking the text switch hides both its label and its pane. The converted pane stays
    // hidden because its switch starts unchecked.
    textBox->setChecked(false);
    QVERIFY(textLabel->isHidden() && text->isHidden());
    QVERIFY(convertedLabel->isHidden() && converted->isHidden());
    // Each switch governs only its own label and pane, so showing the converted pane leaves the
    // text pane hidden.
    convertedBox->setChecked(true);
    QVERIFY(!convertedLabel->isHidden() && !converted->isHidden());
    QVERIFY(textLabel->isHidden() && text->isHidden());
    textBox->setChecked(true);
    QVERIFY(!textLabel->isHidden() && !text->isHidden());
    convertedBox->setChecked(false);
    QVERIFY(convertedLabel->isHidden() && converted->isHidden());
}

void TestQueryFrame::printDoesNothing()
{
    QueryUnit unit;
    unit.setQueryId(1);
    QueryFrame frame(&unit, true);
    frame.showQuery();
    // QPointer becomes null if the tree is deleted, so a rebuild or deletion caused by the click
    // is caught.
    QPointer<QTreeWidget> tree = resultTrees(frame).first();
    const QString text = unit.getQueryStr();
    ModalWidgetCloser closer;
    part<QToolButton>(&frame, "printToolButton")->click();
    // Waiting 30 ms lets queued events and deferred deletions triggered by the click run before
    // the checks.
    QTest::qWait(30);
    QVERIFY(tree);
    QCOMPARE(resultTrees(frame), QList<QTreeWidget *>{tree.data()});
    QCOMPARE(unit.getQueryStr(), text);
    // A count of 0 shows that no modal window opened during the click.
    QCOMPARE(closer.count(), 0);
    QCOMPARE(fixture.messages->count(), 0);
}

void TestQueryFrame::queryWithoutConditionsAsksForNothing_data()
{
    // The where button must answer the same way whether the text has no WHERE or cannot be parsed
    // at all.
    QTest::addColumn<QString>("text");
    QTest::newRow("no conditions")
        << QStringLiteral("SELECT Организации.Наименование FROM Справочники.Организации AS Организации");
    QTest::newRow("does not parse") << QStringLiteral("SELECT FROM WHERE");
}

void TestQueryFrame::queryWithoutConditionsAsksForNothing()
{
    QFETCH(QString, text);
    QueryUnit unit;
    unit.setQueryName(QStringLiteral("Без условий"));
    // The unit has a name and a text but no id, so the frame runs text that is not in the
    // saved-query table.
    unit.setQueryStr(text);
    QueryFrame frame(&unit, false);
    frame.showQuery();
    const QList<QTreeWidget *> trees = resultTrees(frame);
    // Messages from showQuery are dropped, so the count below covers only the where button's
    // answer.
    fixture.messages->clear();
    ModalWidgetCloser closer;
    part<QToolButton>(&frame, "queryWhereButton")->click();
    // No dialog opens. Exactly one Info message is recorded, and neither the text nor the result
    // trees change.
    QCOMPARE(closer.count(), 0);
    QCOMPARE(fixture.messages->count(), 1);
    QCOMPARE(fixture.messages->last().kind, MessageSink::Info);
    QCOMPARE(fixture.messages->last().message, QStringLiteral("Запрос не имеет условий отбора"));
    QCOMPARE(unit.getQueryStr(), text);
    QCOMPARE(resultTrees(frame), trees);
}

void TestQueryFrame::cancelledConditionsChangeNothing()
{
    QueryUnit unit;
    unit.setQueryName(QStringLiteral("Две организации"));
    unit.setQueryStr(organisationsWhere);
    QueryFrame frame(&unit, true);
    frame.showQuery();
    QPointer<QTreeWidget> tree = resultTrees(frame).first();
    // The dialog is armed before the click because the click does not return until the modal
    // dialog closes. Every condition field is set to 5, and the dialog is then cancelled.
    fixture.onConditionDialog(
        [](QDialog *dialog) {
            for (QLineEdit *edit : dialog->findChildren<QLineEdit *>())
                edit->setText(QStringLiteral("5"));
        },
        false);
    part<QToolButton>(&frame, "queryWhereButton")->click();
    // Shows the dialog really appeared, so the unchanged text and the same tree come from the
    // cancel and not from a dialog that never opened.
    QVERIFY(fixture.conditionDialogSeen());
    QCOMPARE(unit.getQueryStr(), organisationsWhere);
    QVERIFY(tree);
    QCOMPARE(resultTrees(frame), QList<QTreeWidget *>{tree.data()});
    QCOMPARE(tree->topLevelItemCount(), 2);
}

void TestQueryFrame::acceptedConditionsRunTheQueryAgain()
{
    QueryUnit unit;
    unit.setQueryName(QStringLiteral("Две организации"));
    unit.setQueryStr(organisationsWhere);
    QueryFrame frame(&unit, true);
    frame.showQuery();
    QString title;
    fixture.onConditionDialog(
        [&title](QDialog *dialog) {
            title = dialog->windowTitle();
            // Only the field in conditionRow1 is set, moving the upper bound from 3 to 5: codes 2
            // to 5 give 4 rows.
            dialog->findChild<QFrame *>(QStringLiteral("conditionRow1"))->findChild<QLineEdit *>()->setText(QStringLiteral("5"));
        },
        true);
    part<QToolButton>(&frame, "queryWhereButton")->click();
    QVERIFY(fixture.conditionDialogSeen());
    QCOMPARE(title, QStringLiteral("Параметры запроса"));
    // Accepting rewrites the query text, both in the unit and in the text pane, and runs it again
    // in one fresh tree.
    QVERIFY2(unit.getQueryStr().contains(QStringLiteral("Организации.Код <= 5")), qPrintable(unit.getQueryStr()));
    QCOMPARE(part<QPlainTextEdit>(&frame, "queryStrPlainTextEdit")->toPlainText(), unit.getQueryStr());
    QCOMPARE(resultTrees(frame).size(), 1);
    QCOMPARE(resultTrees(frame).first()->topLevelItemCount(), 4);
}

void TestQueryFrame::faultyTextShowsWhatTheTranslatorSays_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("reason");
    // Each reason is the translator's message. It is expected inside the converted pane and after
    // the error label's prefix.
    QTest::newRow("unknown table") << QStringLiteral("SELECT Нет.Поля FROM Справочники.НетТакойТаблицы AS Нет")
                                   << QStringLiteral("Неизвестный объект метабазы: Справочники.НетТакойТаблицы");
    QTest::newRow("unknown field")
        << QStringLiteral("SELECT О.НетТакогоПоля AS П FROM Справочники.Организации AS О;")
        << QStringLiteral("Неизвестное поле НетТакогоПоля объекта Организации");
}

void TestQueryFrame::faultyTextShowsWhatTheTranslatorSays()
{
    QFETCH(QString, text);
    QFETCH(QString, reason);
    QueryUnit unit;
    unit.setQueryName(QStringLiteral("Ошибочный"));
    unit.setQueryStr(text);
    QueryFrame frame(&unit, false);
    // A failed translation still yields one empty result tree and no message box; the reason goes
    // only to the converted pane and to errorLabel.
    frame.showQuery();
    const QString converted = part<QPlainTextEdit>(&frame, "queryParsedStrPlainTextEdit")->toPlainText();
    QVERIFY2(converted.contains(reason), qPrintable(converted));
    QCOMPARE(resultTrees(frame).size(), 1);
    QCOMPARE(resultTrees(frame).first()->topLevelItemCount(), 0);
    QCOMPARE(fixture.messages->count(), 0);
    // The list itself says why it is empty.
    auto *error = part<QLabel>(&frame, "errorLabel");
    QVERIFY(error && !error->isHidden());
    QCOMPARE(error->text(), QStringLiteral("Запрос не выполнен: ") + reason);

    // Mended and run again, the query shows its rows and no reason.
    part<QPlainTextEdit>(&frame, "queryStrPlainTextEdit")->setPlainText(organisationsWhere);
    // Running a valid text in the same frame must hide errorLabel again, not just fill the tree.
    part<QToolButton>(&frame, "queryExecButton")->click();
    QCOMPARE(resultTrees(frame).first()->topLevelItemCount(), 2);
    QVERIFY(part<QLabel>(&frame, "errorLabel")->isHidden());
}

void TestQueryFrame::resultsReadAsComposed_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("parentText");
    // Д-2022/118 has no access row, so every user sees it; its head contract only the users of
    // its organisations and groups: for the others the link shows no text.
    QTest::newRow("administrator") << QStringLiteral("demo") << QStringLiteral("ГК-02.512.22.0031");
    // A null QString is expected in the parent cell for a user who may not read the head contract.
    QTest::newRow("user of another organisation") << QStringLiteral("kuznetsova") << QString();
}

void TestQueryFrame::resultsReadAsComposed()
{
    QFETCH(QString, login);
    QFETCH(QString, parentText);
    // Connects as the row's login for this test only; the demo connection is restored at the end
    // so later tests run as administrator.
    QVERIFY2(fixture.database.connectUser(login), qPrintable(fixture.database.errorString()));
    // The fields in the order the user arranged them, under field aliases the text gives (one
    // longer than the database keeps as a column name), with shown aliases for two of them. A
    // name of the text's own heads its column; the names the query tools make up do not.
    QueryUnit unit;
    unit.setQueryName(QStringLiteral("Договоры"));
    unit.setQueryStr(QStringLiteral(
        "SELECT\n Д.ЦенаРаботы AS ДоговорныеДокументыЦенаРаботы,\n Д.НомерКонтракта AS ДоговорныеДокументыНомерКонтракта,\n"
        " Д.ДатаЗаключенияКонтракта AS ДоговорныеДокументыДатаЗаключенияКонтракта,\n"
        " Д.ИдентификаторРодительскойЗаписи AS ДоговорныеДокументыИдентификаторРодительскойЗаписи,\n"
        " Д.СчетчикКонтракта AS Счетчик\n"
        "FROM\n Справочники.ДоговорныеДокументы AS Д\nWHERE\n Д.НомерКонтракта = 'Д-2022/118';"));
    unit.setQueryShowAliases({{QStringLiteral("ДоговорныеДокументыЦенаРаботы"), QStringLiteral("Цена, руб.")},
                              {QStringLiteral("ДоговорныеДокументыНомерКонтракта"), QStringLiteral("Номер")}});
    QueryFrame frame(&unit, true);
    frame.showQuery();
    QTreeWidget *tree = resultTrees(frame).first();
    QStringList headers;
    for (int c = 0; c < tree->columnCount(); ++c)
        headers << tree->headerItem()->text(c);
    // Headers follow the SELECT order. The first two come from shown aliases, the next two from
    // field names because their aliases are the tool-made kind, and Счетчик is used as written.
    QCOMPARE(headers, (QStringList{QStringLiteral("Цена, руб."), QStringLiteral("Номер"),
                                   QStringLiteral("Дата заключения контракта"),
                                   QStringLiteral("Идентификатор родительской записи"),
                                   QStringLiteral("Счетчик")}));
    QCOMPARE(tree->topLevelItemCount(), 1);
    QTreeWidgetItem *row = tree->topLevelItem(0);
    QStringList cells;
    for (int c = 0; c < tree->columnCount(); ++c)
        cells << row->text(c);
    // Money is shown with non-breaking-space thousands and a comma decimal, so 3600000 becomes 3
    // 600 000,00. The date is shown as dd.MM.yyyy, and the parent id as the head contract's number
    // or as empty text.
    QCOMPARE(cells, (QStringList{QStringLiteral("3\u00A0600\u00A0000,00"), QStringLiteral("Д-2022/118"),
                                 QStringLiteral("01.06.2022"), parentText, QStringLiteral("5")}));
    // Money is right-aligned and vertically centred.
    QCOMPARE(row->textAlignment(0), int(Qt::AlignRight | Qt::AlignVCenter));
    // The values stay the record's own: the head contract's id, the date, the money.
    QCOMPARE(row->data(3, Qt::UserRole + 2).toULongLong(), 4ULL);
    QCOMPARE(row->data(2, Qt::UserRole + 2).toDate(), QDate(2022, 6, 1));
    QCOMPARE(row->data(0, Qt::UserRole + 2).toDouble(), 3600000.0);

    // With no row the columns are still headed as composed.
    unit.setQueryStr(unit.getQueryStr().replace(QStringLiteral("Д-2022/118"), QStringLiteral("нет такого")));
    frame.showQuery();
    tree = resultTrees(frame).first();
    QCOMPARE(tree->topLevelItemCount(), 0);
    QCOMPARE(tree->headerItem()->text(0), QStringLiteral("Цена, руб."));
    QCOMPARE(tree->columnCount(), 5);
    // Restores the administrator connection the other tests run under.
    QVERIFY(fixture.database.connectUser(QStringLiteral("demo")));
}

// Each column of the result opens as wide as its caption and its values, a long text up to a
// width that leaves room for the others.
void TestQueryFrame::resultColumnsShowTheirValuesWhole()
{
    QueryUnit unit;
    unit.setQueryName(QStringLiteral("Организации"));
    unit.setQueryStr(QStringLiteral(
        "SELECT О.Наименование AS Наименование, О.НаименованиеПолное AS НаименованиеПолное, О.ИНН AS ИНН, "
        "О.Код AS Код FROM Справочники.Организации AS О"));
    QueryFrame frame(&unit, true);
    frame.showQuery();
    // The frame is shown so the column widths are laid out before they are read.
    frame.show();
    QTreeWidget *tree = resultTrees(frame).first();
    QVERIFY(tree->topLevelItemCount() > 0);
    // 400 px is the cap a long text column is expected to stop at.
    const int widest = 400;
    bool capped = false;
    // The last column is left out, since a tree's header stretches its last section by default.
    for (int c = 0; c + 1 < tree->columnCount(); ++c) {
        const int width = tree->columnWidth(c);
        QVERIFY2(tree->header()->sectionSizeHint(c) <= width, qPrintable(tree->headerItem()->text(c)));
        for (int row = 0; row < tree->topLevelItemCount(); ++row) {
            const QString text = tree->topLevelItem(row)->text(c);
            // A text narrower than its column fits. Any text as wide or wider must sit in a column
            // exactly at the cap.
            if (tree->fontMetrics().horizontalAdvance(text) < width)
                continue;
            QVERIFY2(width == widest, qPrintable(QStringLiteral("%1 in %2 px").arg(text).arg(width)));
            capped = true;
        }
    }
    // The full names of the demo organisations are longer than a column opens.
    QVERIFY(capped);
}

// QTEST_MAIN creates the QApplication that the widgets and the fixture's timer need, then runs the
// slots in order.
QTEST_MAIN(TestQueryFrame)
#include "tst_queryframe.moc"
