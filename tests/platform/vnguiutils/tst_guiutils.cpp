// The general GUI helpers: short texts, the progress window, the changes checker, filter
// conditions and their storage, the multi-line list form and data dialogs' closing.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QSignalSpy>
#include <QTest>

#include "changeschecker.h"
#include "datainputdialog.h"
#include "fieldshelper.h"
#include "guihelper.h"
#include "messagerecorder.h"
#include "selectfilterdialog.h"
#include "systemutils.h"
#include "waitdialog.h"

namespace {
FieldInfo field(const QString &name, const QString &type)
{
    FieldInfo f(name, QVariant(), name, name);
    f.type = FieldType(type);
    return f;
}
}

class TestGuiUtils : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { systemUtils = new SystemUtils(); }
    void cleanupTestCase() { delete systemUtils; systemUtils = nullptr; }

    void shortTextIsCut_data();
    void shortTextIsCut();
    void waitDialogNeverBlocksAndToleratesAnyOrder();
    void waitDialogCancelButtonReachesTheWork();
    void changesCheckerSignalsOnceAndHonoursBlocking();
    void filterConditionsAreSafeLiterals_data();
    void filterConditionsAreSafeLiterals();
    void storedFilterComesBackAndIsForgotten();
    void multiLineListRoundTrips();
    void dataDialogAsksBeforeDroppingChanges();
    void dateWidgetHoldsDayMonthYear();
    void taskDialogRegistryForgetsClosedDialogs();
};

void TestGuiUtils::shortTextIsCut_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("expected");
    QTest::newRow("short") << "Договор" << 100 << "Договор";
    QTest::newRow("empty gives the empty text") << "" << 100 << "Новый";
    QTest::newRow("cut") << QString(150, QLatin1Char('a')) << 100 << QString(97, QLatin1Char('a')) + "...";
    QTest::newRow("exactly the limit") << QString(100, QLatin1Char('b')) << 100 << QString(100, QLatin1Char('b'));
}

void TestGuiUtils::shortTextIsCut()
{
    QFETCH(QString, text);
    QFETCH(int, limit);
    QFETCH(QString, expected);
    GuiHelper helper;
    const QString result = helper.getShortText(text, QStringLiteral("Новый"), limit);
    QCOMPARE(result, expected);
    QVERIFY(result.size() <= limit);
}

void TestGuiUtils::waitDialogNeverBlocksAndToleratesAnyOrder()
{
    WaitDialog::hideDialog();   // never created
    WaitDialog::clearHistory();
    WaitDialog::createDialog(nullptr, QString());
    WaitDialog::showDialog(false);
    QVERIFY(WaitDialog::isShown());
    WaitDialog::setupProgress(QStringLiteral("Загрузка контрактов"), 10);
    WaitDialog::refreshDialog(4);
    QCOMPARE(WaitDialog::currentPosition(), 4ULL);
    WaitDialog::setupProgress(QStringLiteral("Загрузка этапов"), ~0ULL);
    WaitDialog::refreshDialog(1000);
    QCOMPARE(WaitDialog::currentMaximum(), WaitDialog::unknownMaximum);
    WaitDialog::hideDialog();
    QVERIFY(!WaitDialog::isShown());
    QCOMPARE(WaitDialog::history(), QStringList({"Загрузка контрактов", "Загрузка этапов"}));
}

// A click on "Отмена" queued while the work runs is seen at the work's next progress call, and
// the offer and the cancel end where the Part's work expects them.
void TestGuiUtils::waitDialogCancelButtonReachesTheWork()
{
    WaitDialog::createDialog(nullptr, QString());
    WaitDialog::setCancellable(true);
    WaitDialog::showDialog(false);
    QPushButton *button = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (!button)
            button = w->findChild<QPushButton *>(QStringLiteral("waitDialogCancelButton"));
    QVERIFY(button);
    QVERIFY(button->isVisible());
    QCOMPARE(button->window()->windowModality(), Qt::ApplicationModal);
    QVERIFY(!WaitDialog::wasCancelled());

    QTimer::singleShot(0, button, [button] { QTest::mouseClick(button, Qt::LeftButton); });
    WaitDialog::setupProgress(QStringLiteral("Загрузка контрактов"), 3);
    QVERIFY(WaitDialog::wasCancelled());
    QVERIFY(!button->isEnabled());

    // Hiding withdraws the offer but keeps the answer for the work; a new offer starts afresh.
    WaitDialog::hideDialog();
    QVERIFY(!WaitDialog::isCancellable());
    QVERIFY(WaitDialog::wasCancelled());
    WaitDialog::setCancellable(true);
    QVERIFY(!WaitDialog::wasCancelled());
    WaitDialog::setCancellable(false);
    WaitDialog::showDialog(false);
    QVERIFY(button->isHidden());
    QCOMPARE(button->window()->windowModality(), Qt::NonModal);
    WaitDialog::hideDialog();
}

void TestGuiUtils::changesCheckerSignalsOnceAndHonoursBlocking()
{
    ChangesChecker checker;
    QSignalSpy spy(&checker, &ChangesChecker::changed);
    QLineEdit edit;
    checker.addLineEdit(&edit, QStringLiteral("s_meta.t_query"), QStringLiteral("name_full"));
    checker.setBlocked(true);
    QTest::keyClicks(&edit, QStringLiteral("x"));
    QVERIFY(!checker.haveChanged());
    checker.setBlocked(false);
    QTest::keyClicks(&edit, QStringLiteral("yz"));
    QVERIFY(checker.haveChanged());
    QCOMPARE(spy.count(), 1);
    checker.setChanged(false);
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.last().first().toBool(), false);
}

void TestGuiUtils::filterConditionsAreSafeLiterals_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("operation");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");
    // What the user reads of the condition in the status bar; the dialog shows it back with
    // the same operation and value.
    QTest::addColumn<QString>("words");
    QTest::newRow("contains") << "string" << int(SelectFilterDialog::Contains) << "Прибор"
                              << "(@filterfield@ ILIKE '%Прибор%')" << "содержит «Прибор»";
    QTest::newRow("quote doubled") << "string" << int(SelectFilterDialog::Equal) << "O'Brien') OR (1=1"
                                   << "(@filterfield@ = 'O''Brien'') OR (1=1')" << "равно «O'Brien') OR (1=1»";
    QTest::newRow("number") << "rub" << int(SelectFilterDialog::Greater) << "1000,5" << "(@filterfield@ > 1000.5)"
                            << "больше «1000,5»";
    QTest::newRow("number refuses text") << "integer" << int(SelectFilterDialog::Equal) << "1 OR 1=1" << "" << "";
    QTest::newRow("date") << "date" << int(SelectFilterDialog::LessOrEqual) << "05.03.2024"
                          << "(@filterfield@ <= '2024.03.05')" << "не больше «05.03.2024»";
    QTest::newRow("bad date") << "date" << int(SelectFilterDialog::Equal) << "завтра" << "" << "";
    QTest::newRow("flag") << "bool" << int(SelectFilterDialog::Equal) << "да" << "(@filterfield@ = TRUE)"
                          << "равно «Да»";
    // A linked record by the text it is shown by, as the user reads it, never by its id.
    QTest::newRow("link equal to its text") << "link" << int(SelectFilterDialog::Equal) << "Договор с исполнителем"
                                            << "(@filterfield@.Наименование = 'Договор с исполнителем')"
                                            << "равно «Договор с исполнителем»";
    QTest::newRow("link digits are a text") << "link" << int(SelectFilterDialog::NotEqual) << "3"
                                            << "(@filterfield@.Наименование <> '3')" << "не равно «3»";
    QTest::newRow("link text quoted") << "link" << int(SelectFilterDialog::Equal) << "ООО \"Д'Арт\""
                                      << "(@filterfield@.Наименование = 'ООО \"Д''Арт\"')" << "равно «ООО \"Д'Арт\"»";
    QTest::newRow("link by its text") << "link" << int(SelectFilterDialog::Contains) << "Орион"
                                      << "(@filterfield@.Наименование ILIKE '%Орион%')" << "содержит «Орион»";
    QTest::newRow("empty") << "string" << int(SelectFilterDialog::IsEmpty) << "" << "(@filterfield@ IS NULL)"
                           << "пусто";
    QTest::newRow("no value") << "string" << int(SelectFilterDialog::Equal) << "  " << "" << "";
}

void TestGuiUtils::filterConditionsAreSafeLiterals()
{
    QFETCH(QString, type);
    QFETCH(int, operation);
    QFETCH(QString, value);
    QFETCH(QString, expected);
    QFETCH(QString, words);
    const FieldInfo f = field(QStringLiteral("Поле"), type);
    const QString condition = SelectFilterDialog::makeCondition(f, SelectFilterDialog::Operation(operation), value);
    QCOMPARE(condition, expected);
    if (condition.isEmpty())
        return;
    QCOMPARE(SelectFilterDialog::describeCondition(f, condition), words);
    SelectFilterDialog::Operation back = SelectFilterDialog::NoFilter;
    QString text;
    QVERIFY(SelectFilterDialog::parseCondition(f, condition, back, text));
    QCOMPARE(int(back), operation);
    QCOMPARE(SelectFilterDialog::makeCondition(f, back, text), condition);
}

void TestGuiUtils::storedFilterComesBackAndIsForgotten()
{
    const QString key = QStringLiteral("Справочники.Организации.filter");
    const QList<FieldInfo> offered = {field(QStringLiteral("Наименование"), QStringLiteral("string")),
                                      field(QStringLiteral("ИНН"), QStringLiteral("string"))};
    SelectFilterDialog::storeFilter(key, {{QStringLiteral("ИНН"), QStringLiteral("(@filterfield@ = '77')")}});
    QList<FieldInfo> filter = SelectFilterDialog::getFilter(key, offered);
    QCOMPARE(filter.size(), 2);
    QVERIFY(!filter.at(0).value.isValid());
    QCOMPARE(filter.at(1).value.toString(), QStringLiteral("(@filterfield@ = '77')"));
    QCOMPARE(SelectFilterDialog::applyCondition(filter.at(1).value.toString(), QStringLiteral("Организации.ИНН")),
             QStringLiteral("(Организации.ИНН = '77')"));
    // The dialog keeps a stored row the user leaves alone, and stores what the user sets.
    SelectFilterDialog dialog(key, offered, QList<FieldInfo>());
    dialog.setRow(QStringLiteral("Наименование"), SelectFilterDialog::Contains, QStringLiteral("НИИ"));
    QCOMPARE(dialog.conditions().value(QStringLiteral("ИНН")), QStringLiteral("(@filterfield@ = '77')"));
    dialog.accept();
    filter = SelectFilterDialog::getFilter(key, offered);
    QCOMPARE(filter.at(0).value.toString(), QStringLiteral("(@filterfield@ ILIKE '%НИИ%')"));
    SelectFilterDialog::removeFilter(key, false);
    for (const FieldInfo &f : SelectFilterDialog::getFilter(key, offered))
        QVERIFY(!f.value.isValid());
}

void TestGuiUtils::multiLineListRoundTrips()
{
    const QStringList values = {QStringLiteral("1"), QStringLiteral("'a,b'"), QStringLiteral("3")};
    const QString text = FieldsHelper::setFieldsToMultiLine(values);
    QCOMPARE(text, QStringLiteral("(1,\n'a,b',\n3)"));
    QCOMPARE(FieldsHelper::getFieldsFromMultiLine(text), values);
    QVERIFY(FieldsHelper::getFieldsFromMultiLine(QStringLiteral("()")).isEmpty());
}

void TestGuiUtils::dataDialogAsksBeforeDroppingChanges()
{
    MessageRecorder recorder;
    auto *dialog = new DataInputDialog(QStringLiteral("query"), false);
    QSignalSpy saved(dialog, &DataInputDialog::saveCompleted);
    dialog->show();
    dialog->getChecker()->setChanged(true);
    recorder.addAnswer(0);   // do not save
    QVERIFY(dialog->close());
    QCOMPARE(recorder.count(MessageSink::Question), 1);
    QCOMPARE(saved.count(), 0);

    auto *second = new DataInputDialog(QStringLiteral("query"), false);
    QSignalSpy secondSaved(second, &DataInputDialog::saveCompleted);
    second->show();
    second->getChecker()->setChanged(true);
    recorder.addAnswer(1);   // save
    QVERIFY(second->close());
    QCOMPARE(secondSaved.count(), 1);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestGuiUtils::dateWidgetHoldsDayMonthYear()
{
    GuiHelper helper;
    QWidget container;
    QLineEdit *edit = helper.initDateWidget(&container, false, true, false, true);
    QVERIFY(edit);
    QCOMPARE(edit->parentWidget(), &container);
    QTest::keyClicks(edit, QStringLiteral("05.03.2024"));
    QCOMPARE(edit->text(), QStringLiteral("05.03.2024"));
    edit->clear();
    QTest::keyClicks(edit, QStringLiteral("ab"));
    QVERIFY(edit->text().isEmpty());
}

void TestGuiUtils::taskDialogRegistryForgetsClosedDialogs()
{
    class QueryDialog : public DataInputDialog
    {
    public:
        QueryDialog() : DataInputDialog(QStringLiteral("query"), false) {}
        bool isDataInputDialogFor(DBSerial id, DBSerial) override { return id == 5; }
    };
    GuiHelper helper;
    auto *dialog = new QueryDialog;
    helper.addTaskDialog(dialog, QStringLiteral("query"));
    dialog->show();
    QCOMPARE(helper.findTaskDialog(5, 0, QStringLiteral("query")), dialog);
    QVERIFY(!helper.findTaskDialog(6, 0, QStringLiteral("query")));
    QVERIFY(!helper.findTaskDialog(5, 0, QStringLiteral("other")));
    dialog->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!helper.findTaskDialog(5, 0, QStringLiteral("query")));
}

QTEST_MAIN(TestGuiUtils)
#include "tst_guiutils.moc"
