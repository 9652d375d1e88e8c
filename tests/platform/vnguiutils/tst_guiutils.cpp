// The general GUI helpers: short texts, the progress window, the changes checker, filter
// conditions and their storage, the multi-line list form and data dialogs' closing.
#include <QApplication>
#include <QDate>
#include <QDateTime>
#include <QLabel>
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
#include "windowfit.h"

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
    void waitDialogShowsItsWholeText_data();
    void waitDialogShowsItsWholeText();
    void changesCheckerSignalsOnceAndHonoursBlocking();
    void filterConditionsAreSafeLiterals_data();
    void filterConditionsAreSafeLiterals();
    void nothingTypedIsEmptyOrRefused_data();
    void nothingTypedIsEmptyOrRefused();
    void keptEmptyFilterOfATextIsReadAsNow();
    void storedFilterComesBackAndIsForgotten();
    void multiLineListRoundTrips();
    void dataDialogAsksBeforeDroppingChanges();
    void numbersReadAsPeopleWriteThem_data();
    void numbersReadAsPeopleWriteThem();
    void datesReadWithOrWithoutPoints_data();
    void datesReadWithOrWithoutPoints();
    void dateWidgetHoldsDayMonthYear();
    void taskDialogRegistryForgetsClosedDialogs();
};

// Worked case for the cut: 150 characters with a limit of 100 give 97 characters plus the
// three-character ellipsis, exactly 100 in all. A text exactly at the limit stays whole, and an
// empty text gives the fallback text instead.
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
    // The second argument is the fallback returned for an empty text. The limit bounds the whole
    // result, ellipsis included.
    const QString result = helper.getShortText(text, QStringLiteral("Новый"), limit);
    QCOMPARE(result, expected);
    // This is checked on every row, so the fallback must fit within the limit too.
    QVERIFY(result.size() <= limit);
}

// WaitDialog is driven only through static calls, which may come in any order. Here a hide comes
// before any create, and a progress refresh follows a maximum that cannot be shown.
void TestGuiUtils::waitDialogNeverBlocksAndToleratesAnyOrder()
{
    WaitDialog::hideDialog();   // never created
    // The history is cleared first, so the comparison at the end sees only the two texts set here.
    WaitDialog::clearHistory();
    WaitDialog::createDialog(nullptr, QString());
    WaitDialog::showDialog(false);
    QVERIFY(WaitDialog::isShown());
    WaitDialog::setupProgress(QStringLiteral("Загрузка контрактов"), 10);
    WaitDialog::refreshDialog(4);
    // The position is reported as an unsigned 64-bit value, hence the 4ULL literal.
    QCOMPARE(WaitDialog::currentPosition(), 4ULL);
    // A maximum of ~0ULL, the largest unsigned 64-bit value, must read back as
    // WaitDialog::unknownMaximum. The refresh to 1000 that follows must not change that.
    WaitDialog::setupProgress(QStringLiteral("Загрузка этапов"), ~0ULL);
    WaitDialog::refreshDialog(1000);
    QCOMPARE(WaitDialog::currentMaximum(), WaitDialog::unknownMaximum);
    WaitDialog::hideDialog();
    QVERIFY(!WaitDialog::isShown());
    // Each text passed to setupProgress is recorded in order, and hiding the dialog does not drop
    // the record.
    QCOMPARE(WaitDialog::history(), QStringList({"Загрузка контрактов", "Загрузка этапов"}));
}

// A click on "Отмена" queued while the work runs is seen at the work's next progress call; hiding
// the dialog withdraws the offer but keeps the answer until the work offers a cancel again.
void TestGuiUtils::waitDialogCancelButtonReachesTheWork()
{
    WaitDialog::createDialog(nullptr, QString());
    WaitDialog::setCancellable(true);
    WaitDialog::showDialog(false);
    // The cancel button is looked up by its object name among all top-level widgets, and the first
    // match is kept.
    QPushButton *button = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (!button)
            button = w->findChild<QPushButton *>(QStringLiteral("waitDialogCancelButton"));
    QVERIFY(button);
    QVERIFY(button->isVisible());
    // While a cancel is offered the dialog is application-modal. With no offer it is non-modal, as
    // the end of this test checks.
    QCOMPARE(button->window()->windowModality(), Qt::ApplicationModal);
    QVERIFY(!WaitDialog::wasCancelled());

    // The click is queued with a zero-delay timer, so it runs only inside the event processing
    // that setupProgress does. The cancel is therefore already visible when setupProgress returns,
    // as a click during running work would be.
    QTimer::singleShot(0, button, [button] { QTest::mouseClick(button, Qt::LeftButton); });
    WaitDialog::setupProgress(QStringLiteral("Загрузка контрактов"), 3);
    QVERIFY(WaitDialog::wasCancelled());
    // After one cancel the button is disabled, so the same answer cannot be given twice.
    QVERIFY(!button->isEnabled());

    // Hiding withdraws the offer but keeps the answer for the work; a new offer starts afresh.
    WaitDialog::hideDialog();
    QVERIFY(!WaitDialog::isCancellable());
    QVERIFY(WaitDialog::wasCancelled());
    // Offering a cancel again clears the earlier answer, so the next piece of work starts
    // uncancelled.
    WaitDialog::setCancellable(true);
    QVERIFY(!WaitDialog::wasCancelled());
    WaitDialog::setCancellable(false);
    WaitDialog::showDialog(false);
    // With no cancel offered, showing the dialog again leaves the button hidden.
    QVERIFY(button->isHidden());
    QCOMPARE(button->window()->windowModality(), Qt::NonModal);
    WaitDialog::hideDialog();
}

void TestGuiUtils::waitDialogShowsItsWholeText_data()
{
    QTest::addColumn<QStringList>("texts");   // set one after the other on the shown dialog
    // This long chart caption is used to force the dialog wider than a short text needs.
    const QString chart = QStringLiteral("Построение графика Количество полученных патентов (в процентах от общего количества за год)");
    QTest::newRow("a short text") << QStringList{QStringLiteral("Загрузка контрактов")};
    QTest::newRow("a dashboard's chart") << QStringList{QStringLiteral("Загрузка контрактов"), chart};
    QTest::newRow("a shorter text after a long one") << QStringList{chart, QStringLiteral("Загрузка этапов")};
    QStringList repeated;
    // Eight copies joined by spaces are wider than any screen, so the label must wrap onto more
    // lines instead of the dialog growing past the screen.
    for (int i = 0; i < 8; ++i)
        repeated << chart;
    QTest::newRow("longer than the screen is wide") << QStringList{repeated.join(QLatin1Char(' '))};
}

// Each text the work sets shows whole: the dialog widens for it, up to the screen's width, and
// a longer one takes more lines.
void TestGuiUtils::waitDialogShowsItsWholeText()
{
    QFETCH(QStringList, texts);
    WaitDialog::createDialog(nullptr, QString());
    WaitDialog::showDialog(false);
    QWidget *dialog = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("waitDialog"))
            dialog = w;
    QVERIFY(dialog);
    auto *label = dialog->findChild<QLabel *>();
    QVERIFY(label);
    // The dialog's frame width is checked against this screen area for every text.
    const QRect screen = WindowFit::areaFor(dialog);
    for (const QString &text : texts) {
        WaitDialog::setupProgress(text);
        // Events are processed so the label's new text, its layout and the dialog's resize are
        // applied before anything is measured.
        QApplication::processEvents();
        QCOMPARE(label->text(), text);
        const QRect room = label->contentsRect();
        // The text is wrapped at the label's current width inside a very tall rectangle. The
        // result is the height the whole text needs at that width, and it must fit the label's
        // contents rect both ways.
        const QRect needed = label->fontMetrics().boundingRect(QRect(room.topLeft(), QSize(room.width(), 100000)),
                                                               Qt::TextWordWrap, text);
        QVERIFY2(needed.width() <= room.width() && needed.height() <= room.height(),
                 qPrintable(QStringLiteral("%1x%2 in %3x%4").arg(needed.width()).arg(needed.height())
                                .arg(room.width()).arg(room.height())));
        QVERIFY(dialog->frameGeometry().width() <= screen.width());
    }
    WaitDialog::hideDialog();
}

// Typing while blocked emits nothing and leaves haveChanged false. The first unblocked keystroke
// emits once, and the second adds no emission because the state is already changed.
// setChanged(false) then emits once more, carrying false.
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

// expected is the condition text built around the @filterfield@ placeholder, and it is empty where
// the value is refused. words is the description read back from that condition.
void TestGuiUtils::filterConditionsAreSafeLiterals_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("operation");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");
    // What the user reads of the condition in the status bar; the dialog shows it back with
    // the same operation and value.
    QTest::addColumn<QString>("words");
    // Contains gives an ILIKE pattern with % on both sides of the typed text.
    QTest::newRow("contains") << "string" << int(SelectFilterDialog::Contains) << "Прибор"
                              << "(@filterfield@ ILIKE '%Прибор%')" << "содержит «Прибор»";
    // Each single quote in the value is doubled, so all of the typed text, parentheses and OR
    // included, stays inside one quoted literal.
    QTest::newRow("quote doubled") << "string" << int(SelectFilterDialog::Equal) << "O'Brien') OR (1=1"
                                   << "(@filterfield@ = 'O''Brien'') OR (1=1')" << "равно «O'Brien') OR (1=1»";
    // Numbers go unquoted, with the decimal comma turned into a point: 1000,5 gives 1000.5. The
    // description shows the value back with a comma.
    QTest::newRow("number") << "rub" << int(SelectFilterDialog::Greater) << "1000,5" << "(@filterfield@ > 1000.5)"
                            << "больше «1000,5»";
    // Group spaces are dropped and the trailing zero goes: 1 250 000,50 gives 1250000.5.
    QTest::newRow("amount as people write it") << "rub" << int(SelectFilterDialog::Greater) << "1 250 000,50"
                                               << "(@filterfield@ > 1250000.5)" << "больше «1250000,5»";
    // An integer field refuses text that does not read as a number and gives an empty condition.
    // The test method then stops before describing or parsing it.
    QTest::newRow("number refuses text") << "integer" << int(SelectFilterDialog::Equal) << "1 OR 1=1" << "" << "";
    // Dates are quoted in year.month.day order, so 05.03.2024 gives '2024.03.05'.
    QTest::newRow("date") << "date" << int(SelectFilterDialog::LessOrEqual) << "05.03.2024"
                          << "(@filterfield@ <= '2024.03.05')" << "не больше «05.03.2024»";
    // Eight digits are read as day, month and year: 01022026 gives 2026.02.01. The description
    // shows the date with points.
    QTest::newRow("date without points") << "date" << int(SelectFilterDialog::Equal) << "01022026"
                                         << "(@filterfield@ = '2026.02.01')" << "равно «01.02.2026»";
    QTest::newRow("bad date") << "date" << int(SelectFilterDialog::Equal) << "завтра" << "" << "";
    // A flag compares with TRUE, and the description shows the value capitalised.
    QTest::newRow("flag") << "bool" << int(SelectFilterDialog::Equal) << "да" << "(@filterfield@ = TRUE)"
                          << "равно «Да»";
    // A linked record by the text it is shown by, as the user reads it, never by its id.
    QTest::newRow("link equal to its text") << "link" << int(SelectFilterDialog::Equal) << "Договор с исполнителем"
                                            << "(@filterfield@.Наименование = 'Договор с исполнителем')"
                                            << "равно «Договор с исполнителем»";
    // The digits are quoted and matched against the linked record's shown text, not taken as a
    // number.
    QTest::newRow("link digits are a text") << "link" << int(SelectFilterDialog::NotEqual) << "3"
                                            << "(@filterfield@.Наименование <> '3')" << "не равно «3»";
    QTest::newRow("link text quoted") << "link" << int(SelectFilterDialog::Equal) << "ООО \"Д'Арт\""
                                      << "(@filterfield@.Наименование = 'ООО \"Д''Арт\"')" << "равно «ООО \"Д'Арт\"»";
    QTest::newRow("link by its text") << "link" << int(SelectFilterDialog::Contains) << "Орион"
                                      << "(@filterfield@.Наименование ILIKE '%Орион%')" << "содержит «Орион»";
    // For text types IsEmpty matches both NULL and the empty string. The rows below check that
    // other types use NULL alone.
    QTest::newRow("empty text") << "string" << int(SelectFilterDialog::IsEmpty) << ""
                                << "(@filterfield@ IS NULL OR @filterfield@ = '')" << "пусто";
    QTest::newRow("text not empty") << "text" << int(SelectFilterDialog::IsNotEmpty) << ""
                                    << "(@filterfield@ IS NOT NULL AND @filterfield@ <> '')" << "не пусто";
    // Of a field that holds no text, NULL alone is empty.
    QTest::newRow("empty link") << "link" << int(SelectFilterDialog::IsEmpty) << "" << "(@filterfield@ IS NULL)"
                                << "пусто";
    QTest::newRow("date not empty") << "date" << int(SelectFilterDialog::IsNotEmpty) << ""
                                    << "(@filterfield@ IS NOT NULL)" << "не пусто";
    QTest::newRow("empty number") << "rub" << int(SelectFilterDialog::IsEmpty) << "" << "(@filterfield@ IS NULL)"
                                  << "пусто";
}

// Each condition is also parsed back into an operation and a value, and rebuilding from those must
// give the same text. A stored filter therefore reopens in the dialog just as it was set.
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

// "равно" with nothing typed is "пусто", "не равно" "не пусто"; the comparisons that need a value
// make no condition, and the dialog says so instead of setting no filter without a word.
void TestGuiUtils::nothingTypedIsEmptyOrRefused_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("operation");
    QTest::addColumn<QString>("expected");
    QTest::newRow("text equal to nothing") << "string" << int(SelectFilterDialog::Equal)
                                           << "(@filterfield@ IS NULL OR @filterfield@ = '')";
    QTest::newRow("text not equal to nothing") << "string" << int(SelectFilterDialog::NotEqual)
                                               << "(@filterfield@ IS NOT NULL AND @filterfield@ <> '')";
    QTest::newRow("link equal to nothing") << "link" << int(SelectFilterDialog::Equal) << "(@filterfield@ IS NULL)";
    QTest::newRow("date not equal to nothing") << "date" << int(SelectFilterDialog::NotEqual)
                                               << "(@filterfield@ IS NOT NULL)";
    QTest::newRow("contains nothing") << "string" << int(SelectFilterDialog::Contains) << "";
    QTest::newRow("less than nothing") << "integer" << int(SelectFilterDialog::Less) << "";
}

void TestGuiUtils::nothingTypedIsEmptyOrRefused()
{
    QFETCH(QString, type);
    QFETCH(int, operation);
    QFETCH(QString, expected);
    const FieldInfo f = field(QStringLiteral("Комментарий"), type);
    // The value is two blanks, so blanks alone count as nothing typed.
    QCOMPARE(SelectFilterDialog::makeCondition(f, SelectFilterDialog::Operation(operation), QStringLiteral("  ")), expected);

    // The stored filter under this key is removed both first and last, so rows do not see each
    // other's filters.
    const QString key = QStringLiteral("Справочники.Уведомления.filter");
    SelectFilterDialog::removeFilter(key, false);
    // The recorder captures the messages the dialog shows, so the test can count the error
    // messages and read the last one.
    MessageRecorder recorder;
    SelectFilterDialog dialog(key, {f}, QList<FieldInfo>());
    // The row is set with an empty value, the dialog counterpart of the two blanks above.
    dialog.setRow(f.name, SelectFilterDialog::Operation(operation), QString());
    dialog.accept();
    // With a single offered field, the first entry is that field. A row that stored nothing has an
    // invalid value, which toString turns into an empty string.
    const QString stored = SelectFilterDialog::getFilter(key, {f}).first().value.toString();
    QCOMPARE(stored, expected);
    // A refused row leaves the dialog not accepted and gives exactly one error naming the field
    // and the operation's caption. An accepted row gives no error.
    QCOMPARE(dialog.result() == QDialog::Accepted, !expected.isEmpty());
    QCOMPARE(recorder.count(MessageSink::Error), expected.isEmpty() ? 1 : 0);
    if (expected.isEmpty())
        QCOMPARE(recorder.last().message, QStringLiteral("Для поля \"Комментарий\" выбрано условие «%1», но не задано значение.")
                                              .arg(SelectFilterDialog::operationCaption(SelectFilterDialog::Operation(operation))));
    SelectFilterDialog::removeFilter(key, false);
}

// A "пусто" kept from when it meant NULL alone narrows a text field as it does now.
void TestGuiUtils::keptEmptyFilterOfATextIsReadAsNow()
{
    const QString key = QStringLiteral("Справочники.Организации.filter");
    const QList<FieldInfo> offered = {field(QStringLiteral("ИНН"), QStringLiteral("string")),
                                      field(QStringLiteral("Заказчик"), QStringLiteral("link"))};
    // Conditions stored in the older form: NOT NULL alone for the text field, NULL alone for the
    // link.
    SelectFilterDialog::storeFilter(key, {{QStringLiteral("ИНН"), QStringLiteral("(@filterfield@ IS NOT NULL)")},
                                          {QStringLiteral("Заказчик"), QStringLiteral("(@filterfield@ IS NULL)")}});
    const QList<FieldInfo> filter = SelectFilterDialog::getFilter(key, offered);
    // Reading back widens the text field's condition to exclude the empty string too, while the
    // link's condition comes back as stored.
    QCOMPARE(filter.at(0).value.toString(), QStringLiteral("(@filterfield@ IS NOT NULL AND @filterfield@ <> '')"));
    QCOMPARE(filter.at(1).value.toString(), QStringLiteral("(@filterfield@ IS NULL)"));
    QCOMPARE(SelectFilterDialog::describeCondition(offered.at(0), filter.at(0).value.toString()), QStringLiteral("не пусто"));
    SelectFilterDialog::removeFilter(key, false);
}

void TestGuiUtils::storedFilterComesBackAndIsForgotten()
{
    const QString key = QStringLiteral("Справочники.Организации.filter");
    const QList<FieldInfo> offered = {field(QStringLiteral("Наименование"), QStringLiteral("string")),
                                      field(QStringLiteral("ИНН"), QStringLiteral("string"))};
    // storeFilter takes pairs of field name and condition, and fields not named get no stored
    // condition.
    SelectFilterDialog::storeFilter(key, {{QStringLiteral("ИНН"), QStringLiteral("(@filterfield@ = '77')")}});
    QList<FieldInfo> filter = SelectFilterDialog::getFilter(key, offered);
    // getFilter returns one entry per offered field, in the offered order, even for a field with
    // nothing stored. That field's value is invalid.
    QCOMPARE(filter.size(), 2);
    QVERIFY(!filter.at(0).value.isValid());
    QCOMPARE(filter.at(1).value.toString(), QStringLiteral("(@filterfield@ = '77')"));
    // applyCondition puts the qualified column name in place of the @filterfield@ placeholder.
    QCOMPARE(SelectFilterDialog::applyCondition(filter.at(1).value.toString(), QStringLiteral("Организации.ИНН")),
             QStringLiteral("(Организации.ИНН = '77')"));
    // The dialog keeps a stored row the user leaves alone, and stores what the user sets.
    SelectFilterDialog dialog(key, offered, QList<FieldInfo>());
    dialog.setRow(QStringLiteral("Наименование"), SelectFilterDialog::Contains, QStringLiteral("НИИ"));
    // Only the Наименование row was set, yet the stored ИНН condition is still among the dialog's
    // conditions.
    QCOMPARE(dialog.conditions().value(QStringLiteral("ИНН")), QStringLiteral("(@filterfield@ = '77')"));
    dialog.accept();
    filter = SelectFilterDialog::getFilter(key, offered);
    QCOMPARE(filter.at(0).value.toString(), QStringLiteral("(@filterfield@ ILIKE '%НИИ%')"));
    SelectFilterDialog::removeFilter(key, false);
    // After removal no offered field has a stored condition.
    for (const FieldInfo &f : SelectFilterDialog::getFilter(key, offered))
        QVERIFY(!f.value.isValid());
}

void TestGuiUtils::multiLineListRoundTrips()
{
    // The middle value holds a comma inside quotes, which the reading back must not split on.
    const QStringList values = {QStringLiteral("1"), QStringLiteral("'a,b'"), QStringLiteral("3")};
    const QString text = FieldsHelper::setFieldsToMultiLine(values);
    // The values are wrapped in parentheses, one per line, each followed by a comma except the
    // last. An empty pair of parentheses reads back as no values.
    QCOMPARE(text, QStringLiteral("(1,\n'a,b',\n3)"));
    QCOMPARE(FieldsHelper::getFieldsFromMultiLine(text), values);
    QVERIFY(FieldsHelper::getFieldsFromMultiLine(QStringLiteral("()")).isEmpty());
}

// Answers are queued on the recorder before each close. Answer 0 closes without saving, and answer
// 1 saves, emitting saveCompleted once, then closes. Either way exactly one question is asked.
void TestGuiUtils::dataDialogAsksBeforeDroppingChanges()
{
    MessageRecorder recorder;
    auto *dialog = new DataInputDialog(QStringLiteral("query"), false);
    QSignalSpy saved(dialog, &DataInputDialog::saveCompleted);
    dialog->show();
    // Marking the checker changed stands for edits the user has not saved.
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
    // This runs the deletions that the closes posted, before the test ends.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestGuiUtils::numbersReadAsPeopleWriteThem_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("plain");   // empty: does not read
    QTest::addColumn<bool>("whole");      // reads as an integer too
    QTest::newRow("pasted amount") << "1 250 000,50" << "1250000.50" << false;
    // No-break spaces (U+00A0) as group separators read like ordinary spaces.
    QTest::newRow("no-break spaces") << QString("1 250 000,50").replace(QLatin1Char(' '), QChar(0x00A0)) << "1250000.50" << false;
    // Narrow (U+202F) and thin (U+2009) spaces are accepted too. With no fraction the number also
    // reads as an integer.
    QTest::newRow("narrow and thin spaces") << QStringLiteral("1\u202F250\u2009000") << "1250000" << true;
    QTest::newRow("decimal point") << "1250000.5" << "1250000.5" << false;
    QTest::newRow("plain digits") << "42" << "42" << true;
    QTest::newRow("signs") << "-1 250" << "-1250" << true;
    QTest::newRow("plus") << "+7" << "7" << true;
    QTest::newRow("blanks around") << "  12,5  " << "12.5" << false;
    // Groups after the first must have three digits, so 12 34 is refused.
    QTest::newRow("groups of two") << "12 34" << "" << false;
    QTest::newRow("two separators") << "1,2,3" << "" << false;
    QTest::newRow("letters") << "1x2" << "" << false;
    QTest::newRow("currency") << "100 руб." << "" << false;
    QTest::newRow("comma alone") << "," << "" << false;
}

void TestGuiUtils::numbersReadAsPeopleWriteThem()
{
    QFETCH(QString, text);
    QFETCH(QString, plain);
    QFETCH(bool, whole);
    // plainNumber gives the digits with a point before any fraction, keeps a minus and drops a
    // plus. It returns an empty text when the input does not read.
    QCOMPARE(GuiHelper::plainNumber(text), plain);
    // A text that does not read is never taken for no text at all: the user is told why.
    QCOMPARE(GuiHelper::numberProblem(text, false).isEmpty(), !plain.isEmpty());
    // With true, numberProblem also refuses a number with a fractional part, so only whole numbers
    // pass.
    QCOMPARE(GuiHelper::numberProblem(text, true).isEmpty(), whole);
    if (!plain.isEmpty())
        QVERIFY(GuiHelper::numberProblem(text, false).isEmpty());
    else
        QVERIFY2(GuiHelper::numberProblem(text, false).contains(text.trimmed()),
                 qPrintable(GuiHelper::numberProblem(text, false)));
    // Shown again in digit groups, it reads as the same number.
    if (!plain.isEmpty())
        QCOMPARE(GuiHelper::plainNumber(GuiHelper::groupedNumber(plain)), plain);
}

void TestGuiUtils::datesReadWithOrWithoutPoints_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("date");   // invalid: does not read
    QTest::newRow("with points") << "01.02.2026" << QDate(2026, 2, 1);
    QTest::newRow("without points") << "01022026" << QDate(2026, 2, 1);
    QTest::newRow("one-digit day and month") << "1.2.2026" << QDate(2026, 2, 1);
    QTest::newRow("blanks around") << " 31.12.2025 " << QDate(2025, 12, 31);
    // 31 February does not exist, so the text does not read, with points or without.
    QTest::newRow("no such day") << "31.02.2024" << QDate();
    QTest::newRow("no such day without points") << "30022024" << QDate();
    // Only four-digit years are read.
    QTest::newRow("two-digit year") << "01.02.26" << QDate();
    QTest::newRow("half typed") << "0102" << QDate();
    QTest::newRow("words") << "1 февраля 2026" << QDate();
}

void TestGuiUtils::datesReadWithOrWithoutPoints()
{
    QFETCH(QString, text);
    QFETCH(QDate, date);
    // readDate and dateProblem must agree: a problem text exactly when no date is read.
    QCOMPARE(GuiHelper::readDate(text), date);
    QCOMPARE(GuiHelper::dateProblem(text, false).isEmpty(), date.isValid());
    // A time may follow the date.
    QCOMPARE(GuiHelper::readDateTime(text.trimmed() + QStringLiteral(" 14:30")),
             date.isValid() ? QDateTime(date, QTime(14, 30)) : QDateTime());
    QCOMPARE(GuiHelper::readDateTime(text), date.isValid() ? QDateTime(date, QTime(0, 0)) : QDateTime());
}

void TestGuiUtils::dateWidgetHoldsDayMonthYear()
{
    GuiHelper helper;
    QWidget container;
    // The returned line edit is created inside the given container, as the next check confirms.
    QLineEdit *edit = helper.initDateWidget(&container, false, true, false, true);
    QVERIFY(edit);
    QCOMPARE(edit->parentWidget(), &container);
    // The container is shown so the simulated key clicks reach a visible edit.
    container.show();
    QTest::keyClicks(edit, QStringLiteral("05.03.2024"));
    QCOMPARE(edit->text(), QStringLiteral("05.03.2024"));
    // Typed without points, the whole date is taken, and shown with points once the user goes on.
    edit->clear();
    QTest::keyClicks(edit, QStringLiteral("01022026"));
    // While typing, the digits are kept as typed. Reformatting with points happens only when
    // editing finishes.
    QCOMPARE(edit->text(), QStringLiteral("01022026"));
    // The signal is emitted directly instead of moving focus to another widget.
    emit edit->editingFinished();
    QCOMPARE(edit->text(), QStringLiteral("01.02.2026"));
    QVERIFY(!GuiHelper::isMarkedUnreadable(edit));
    // What does not read is kept and marked with the reason, never dropped.
    edit->clear();
    QTest::keyClicks(edit, QStringLiteral("ab"));
    QCOMPARE(edit->text(), QStringLiteral("ab"));
    emit edit->editingFinished();
    QCOMPARE(edit->text(), QStringLiteral("ab"));
    QVERIFY(GuiHelper::isMarkedUnreadable(edit));
    // The tooltip carries the reason the text was marked.
    QVERIFY2(edit->toolTip().contains(QStringLiteral("не читается как дата")), qPrintable(edit->toolTip()));
    // The mark goes once the text reads.
    edit->setText(QStringLiteral("05.03.2024"));
    QVERIFY(!GuiHelper::isMarkedUnreadable(edit));
    QVERIFY(edit->toolTip().isEmpty());
}

// A local subclass answers isDataInputDialogFor only for id 5. A lookup therefore needs both the
// matching type string and that answer, and after the close and deferred deletion the dialog is no
// longer found.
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
