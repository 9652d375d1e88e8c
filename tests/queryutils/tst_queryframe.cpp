// The query frame over the demo database: what it shows, running the shown or typed text, the
// panes' switches, and the way to the condition dialog.
#include <QCheckBox>
#include <QDialog>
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

template <typename T>
T *part(QWidget *frame, const char *name)
{
    return frame->findChild<T *>(QLatin1String(name));
}

// The result lists' trees inside "queryFrame".
QList<QTreeWidget *> resultTrees(QueryFrame &frame)
{
    return part<QFrame>(&frame, "queryFrame")->findChildren<QTreeWidget *>();
}

const QString organisationsWhere = QStringLiteral(
    "SELECT Организации.Наименование AS Наименование FROM Справочники.Организации AS Организации "
    "WHERE Организации.Код >= 2 AND Организации.Код <= 3;");

} // namespace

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
    void faultyTextShowsWhatTheTranslatorSays();

private:
    QueryFixture fixture;
};

void TestQueryFrame::initTestCase()
{
    if (TestSupport::isPostgresRun())
        VN_REQUIRE_POSTGRES();
    QVERIFY2(fixture.setUp(QStringLiteral("queryframe")), qPrintable(fixture.errorString()));
}

void TestQueryFrame::cleanupTestCase()
{
    fixture.tearDown();
}

void TestQueryFrame::cleanup()
{
    if (fixture.messages)
        fixture.messages->clear();
}

void TestQueryFrame::nothingIsShownUntilTheQueryRuns()
{
    QueryUnit unit;
    unit.setQueryId(1);
    QueryFrame frame(&unit, true);
    QCOMPARE(frame.objectName(), QStringLiteral("QueryFrame"));
    QVERIFY(part<QLineEdit>(&frame, "queryNameLineEdit")->text().isEmpty());
    QVERIFY(part<QPlainTextEdit>(&frame, "queryStrPlainTextEdit")->toPlainText().isEmpty());
    QVERIFY(part<QPlainTextEdit>(&frame, "queryParsedStrPlainTextEdit")->toPlainText().isEmpty());
    QVERIFY(resultTrees(frame).isEmpty());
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
    frame.showQuery();
    QCOMPARE(part<QLineEdit>(&frame, "queryNameLineEdit")->text(), QStringLiteral("Организации"));
    QCOMPARE(part<QPlainTextEdit>(&frame, "queryStrPlainTextEdit")->toPlainText(), unit.getQueryStr());
    const QString converted = part<QPlainTextEdit>(&frame, "queryParsedStrPlainTextEdit")->toPlainText();
    QVERIFY2(converted.startsWith(QStringLiteral("SELECT")), qPrintable(converted));
    QCOMPARE(resultTrees(frame).size(), 1);
    QTreeWidget *first = resultTrees(frame).first();
    QCOMPARE(first->topLevelItemCount(), 5);
    const QString firstKey = first->findChild<FieldsHelper *>()->getDataUnitName();
    QVERIFY(objectDataHelper->getQueryDataUnit(firstKey));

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
    QueryFrame frame(&unit, false);
    frame.showQuery();
    QVERIFY(!part<QLineEdit>(&frame, "queryNameLineEdit")->isReadOnly());
    QVERIFY(!part<QPlainTextEdit>(&frame, "queryStrPlainTextEdit")->isReadOnly());
    QVERIFY(part<QPlainTextEdit>(&frame, "queryParsedStrPlainTextEdit")->isReadOnly());

    part<QLineEdit>(&frame, "queryNameLineEdit")->setText(QStringLiteral("Две организации"));
    part<QPlainTextEdit>(&frame, "queryStrPlainTextEdit")->setPlainText(organisationsWhere);
    part<QToolButton>(&frame, "queryExecButton")->click();
    QCOMPARE(unit.getQueryName(), QStringLiteral("Две организации"));
    QCOMPARE(unit.getQueryStr(), organisationsWhere);
    QCOMPARE(resultTrees(frame).first()->topLevelItemCount(), 2);
    // The frame changes the unit in memory only.
    QueryUnit stored;
    stored.setQueryId(1);
    QCOMPARE(stored.getQueryName(), QStringLiteral("Организации"));
}

void TestQueryFrame::panesFollowTheirSwitches()
{
    QueryUnit unit;
    QueryFrame frame(&unit, true);
    auto *textBox = part<QCheckBox>(&frame, "queryStrCheckBox");
    auto *convertedBox = part<QCheckBox>(&frame, "queryParsedStrCheckBox");
    auto *textLabel = part<QLabel>(&frame, "queryStrLabel");
    auto *text = part<QPlainTextEdit>(&frame, "queryStrPlainTextEdit");
    auto *convertedLabel = part<QLabel>(&frame, "queryParsedStrLabel");
    auto *converted = part<QPlainTextEdit>(&frame, "queryParsedStrPlainTextEdit");

    textBox->setChecked(false);
    QVERIFY(textLabel->isHidden() && text->isHidden());
    QVERIFY(convertedLabel->isHidden() && converted->isHidden());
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
    QPointer<QTreeWidget> tree = resultTrees(frame).first();
    const QString text = unit.getQueryStr();
    ModalWidgetCloser closer;
    part<QToolButton>(&frame, "printToolButton")->click();
    QTest::qWait(30);
    QVERIFY(tree);
    QCOMPARE(resultTrees(frame), QList<QTreeWidget *>{tree.data()});
    QCOMPARE(unit.getQueryStr(), text);
    QCOMPARE(closer.count(), 0);
    QCOMPARE(fixture.messages->count(), 0);
}

void TestQueryFrame::queryWithoutConditionsAsksForNothing_data()
{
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
    unit.setQueryStr(text);
    QueryFrame frame(&unit, false);
    frame.showQuery();
    const QList<QTreeWidget *> trees = resultTrees(frame);
    fixture.messages->clear();
    ModalWidgetCloser closer;
    part<QToolButton>(&frame, "queryWhereButton")->click();
    QCOMPARE(closer.count(), 0);
    QCOMPARE(fixture.messages->count(), 1);
    QCOMPARE(fixture.messages->last().kind, MessageSink::Error);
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
    fixture.onConditionDialog(
        [](QDialog *dialog) {
            for (QLineEdit *edit : dialog->findChildren<QLineEdit *>())
                edit->setText(QStringLiteral("5"));
        },
        false);
    part<QToolButton>(&frame, "queryWhereButton")->click();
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
            dialog->findChild<QFrame *>(QStringLiteral("conditionRow1"))->findChild<QLineEdit *>()->setText(QStringLiteral("5"));
        },
        true);
    part<QToolButton>(&frame, "queryWhereButton")->click();
    QVERIFY(fixture.conditionDialogSeen());
    QCOMPARE(title, QStringLiteral("Параметры запроса"));
    QVERIFY2(unit.getQueryStr().contains(QStringLiteral("Организации.Код <= 5")), qPrintable(unit.getQueryStr()));
    QCOMPARE(part<QPlainTextEdit>(&frame, "queryStrPlainTextEdit")->toPlainText(), unit.getQueryStr());
    QCOMPARE(resultTrees(frame).size(), 1);
    QCOMPARE(resultTrees(frame).first()->topLevelItemCount(), 4);
}

void TestQueryFrame::faultyTextShowsWhatTheTranslatorSays()
{
    QueryUnit unit;
    unit.setQueryName(QStringLiteral("Ошибочный"));
    unit.setQueryStr(QStringLiteral("SELECT Нет.Поля FROM Справочники.НетТакойТаблицы AS Нет"));
    QueryFrame frame(&unit, false);
    frame.showQuery();
    const QString converted = part<QPlainTextEdit>(&frame, "queryParsedStrPlainTextEdit")->toPlainText();
    QVERIFY2(converted.contains(QStringLiteral("НетТакойТаблицы")), qPrintable(converted));
    QCOMPARE(resultTrees(frame).size(), 1);
    QCOMPARE(resultTrees(frame).first()->topLevelItemCount(), 0);
    QCOMPARE(fixture.messages->count(), 0);
}

QTEST_MAIN(TestQueryFrame)
#include "tst_queryframe.moc"
