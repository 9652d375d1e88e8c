// What a card takes, what it refuses and why, and what it offers at all: amounts and dates as
// people write them, typed values that do not read (kept, marked, never stored empty), a
// refused write told in the message's own text and naming the record, the tables that decide
// rights read-only for anybody but the administrator, and two cards of one record saved one
// after the other (each stores what its user changed; a field changed by both is refused the
// second time, naming who changed it and when). Renders the windows to PNG files in the
// build's render folder.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QScopeGuard>
#include <QScrollArea>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableWidget>
#include <QToolBar>
#include <QTest>

#include <memory>

#include "baseitemdialog.h"
#include "basetablewindow.h"
#include "changeschecker.h"
#include "connectionstate.h"
#include "dbutils.h"
#include "fieldinfo.h"
#include "fielddateedit.h"
#include "fielddicttextedit.h"
#include "fieldedit.h"
#include "fieldnumberedit.h"
#include "guihelper.h"
#include "lockwaitlook.h"
#include "metabaseconstants.h"
#include "metaobject.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "objectguihelper.h"
#include "objectwidgetnames.h"
#include "parttableframe.h"
#include "recordsetmodel.h"
#include "systemutils.h"
#include "tablewidget.h"
#include "testsupport.h"
#include "windowinput.h"
#include "windowtestfixture.h"
#include "writeunit.h"

using ObjectInfo = ObjectHelper::ObjectInfo;

namespace {

const QString contracts = QStringLiteral("ДоговорныеДокументы");
const QString results = QStringLiteral("РезультатыНиокр");

// A dictionary's or a register's table by alias.
ObjectInfo tableOf(const QString &alias)
{
    const ObjectInfo dictionary = WindowTestFixture::table(alias);
    if (dictionary.id != 0 && dictionary.alias == MetabaseConstants::dictTable)
        return dictionary;
    const ObjectInfo function = objectHelper->getObjectByAlias(alias, ObjectInfo(MetabaseConstants::functionTable, 0),
                                                               ObjectInfo(MetabaseConstants::functionTables, 0));
    if (function.id != 0 && function.alias == MetabaseConstants::functionTable)
        return function;
    return objectHelper->getObjectByAlias(alias, ObjectInfo(MetabaseConstants::registerTable, 0),
                                          ObjectInfo(MetabaseConstants::registerTables, 0));
}

QVariant stored(const QString &alias, quint64 id, const QString &field)
{
    return WindowTestFixture::storedValue(alias, id, field);
}

// The visible tool-bar and menu actions of a table window, by caption.
QStringList offered(BaseTableWindow *window)
{
    QStringList captions;
    QList<QAction *> actions = window->getMainToolBar()->actions();
    actions << window->getFileMenu()->actions();
    for (QAction *action : qAsConst(actions))
        if (action->isVisible() && !action->isSeparator())
            captions << action->text();
    return captions;
}

// The rows of a dictionary, every rule aside.
int storedCount(const QString &alias)
{
    const MetaObject *table = objectHelper->metaObjectByAlias(alias, MetabaseConstants::dictTable);
    QSqlQuery query(dbUtils->getDb());
    return table && query.exec(QStringLiteral("SELECT count(*) FROM %1.\"%2\"").arg(table->schema, table->storedName))
               && query.next()
           ? query.value(0).toInt()
           : -1;
}
const QString holders = QStringLiteral("ПравообладательРезультатыНИОКР");
const QString note = QStringLiteral("Примечание");

// The notes of the right-holder rows of a result, in the order of their keys, every rule aside.
QStringList holderNotes(quint64 result)
{
    const MetaObject *part = objectHelper->metaObjectByAlias(holders, MetabaseConstants::partTable);
    QStringList notes;
    if (!part)
        return notes;
    QSqlQuery query(dbUtils->getDb());
    query.prepare(QStringLiteral("SELECT \"%1\" FROM %2.\"%3\" WHERE \"%4\" = ? ORDER BY \"%5\"")
                      .arg(part->field(note)->storedName, part->schema, part->storedName,
                           part->field(QStringLiteral("Ссылка"))->storedName, part->field(part->keyField())->storedName));
    query.addBindValue(qlonglong(result));
    if (query.exec())
        while (query.next())
            notes << query.value(0).toString();
    return notes;
}

// The card's frame of that part table; null when it has none.
PartTableFrame *partFrame(BaseItemDialog *card, const QString &partAlias)
{
    for (PartTableFrame *frame : card->getPartTableFrames())
        if (frame->getPartTableAlias() == partAlias)
            return frame;
    return nullptr;
}

// The column of the field in the grid; -1 when it shows none.
int columnOf(const TableWidget *grid, const QString &field)
{
    for (int column = 0; column < grid->getFields().size(); ++column)
        if (grid->getFields().at(column).name == field)
            return column;
    return -1;
}

// A card's edits of its right-holder rows: "note:<row>:<text>" (rows from 1), "remove:<row>",
// "add:<text>", separated by "|".
void editHolders(BaseItemDialog *card, const QString &edits)
{
    PartTableFrame *frame = partFrame(card, holders);
    QVERIFY(frame);
    TableWidget *grid = frame->getFieldsWidget();
    const int noteColumn = columnOf(grid, note);
    QVERIFY(noteColumn >= 0);
    for (const QString &edit : edits.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        const QStringList parts = edit.split(QLatin1Char(':'));
        if (parts.first() == QStringLiteral("note")) {
            grid->tableWidget()->item(parts.at(1).toInt() - 1, noteColumn)->setText(parts.at(2));
        } else if (parts.first() == QStringLiteral("remove")) {
            grid->tableWidget()->setCurrentCell(parts.at(1).toInt() - 1, noteColumn);
            frame->removeCurrentItem();
        } else {
            grid->tableWidget()->item(frame->addItem(), noteColumn)->setText(parts.at(1));
        }
    }
}

// A new R&D result under Д-2022/118, which has no access row (every user sees it, and the
// results made under it), with three right-holder rows noted «первая», «вторая», «третья»; 0 when
// it could not be stored.
quint64 resultWithThreeHolders(const QString &name)
{
    ObjectDataUnit *contract = objectDataHelper->getContentDataUnit(tableOf(contracts), ObjectInfo(),
                                                                    ObjectInfo(QStringLiteral("partRows"), 0));
    if (!contract)
        return 0;
    const bool found = contract->refresh({QStringLiteral("ДоговорныеДокументы.НомерКонтракта = 'Д-2022/118'")})
                       && contract->getDataItemsCount() == 1;
    const quint64 contractId = found ? contract->getItemId(0) : 0;
    objectDataHelper->deleteObjectDataUnit(contract);
    ObjectDataUnit *resultSet = contractId ? objectDataHelper->getContentDataUnit(tableOf(results), ObjectInfo(), ObjectInfo())
                                           : nullptr;
    if (!resultSet)
        return 0;
    quint64 result = 0;
    QList<FieldInfo> fields{resultSet->getObjectField(QStringLiteral("НаименованиеОбъекта")),
                            resultSet->getObjectField(QStringLiteral("НомерДоговора"))};
    fields[0].value = name;
    fields[1].value = QVariant::fromValue<qulonglong>(contractId);
    const bool stored = objectDataHelper->insertObject(resultSet->getDataPurpose(), result, fields).isSuccess();
    objectDataHelper->deleteObjectDataUnit(resultSet);
    ObjectDataUnit *rows = stored ? objectDataHelper->getContentDataUnitOnMetaAlias(holders) : nullptr;
    if (!rows)
        return 0;
    bool all = true;
    for (const QString &text : {QStringLiteral("первая"), QStringLiteral("вторая"), QStringLiteral("третья")}) {
        QList<FieldInfo> row{rows->getObjectField(QStringLiteral("Ссылка")), rows->getObjectField(QStringLiteral("Правообладатель")),
                             rows->getObjectField(note)};
        row[0].value = QVariant::fromValue<qulonglong>(result);
        row[1].value = QVariant::fromValue<qulonglong>(1);
        row[2].value = text;
        quint64 id = 0;
        all = all && objectDataHelper->insertObject(rows->getDataPurpose(), id, row).isSuccess();
    }
    objectDataHelper->deleteObjectDataUnit(rows);
    return all ? result : 0;
}

// Letters typed into a widget key by key, as the keyboard gives them (QTest has key codes for ASCII
// only).
void typeKeys(QWidget *widget, const QString &text)
{
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Counts the events of a kind that reach an object while it lives.
class EventCounter : public QObject
{
public:
    EventCounter(QObject *watched, QEvent::Type type) : type(type) { watched->installEventFilter(this); }
    int count() const { return seen; }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == type)
            ++seen;
        return false;
    }

private:
    QEvent::Type type;
    int seen = 0;
};

} // namespace

class TestCardInputAndRights : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void pastedAmountAndDateWithoutPointsAreStored();
    void valueThatDoesNotReadIsNeverStoredSilently();
    void partTableCellsReadAsCardFields();
    void refusedWriteSaysWhyAndNamesTheRecord_data();
    void refusedWriteSaysWhyAndNamesTheRecord();
    void rightsTablesAreReadOnlyForUsers_data();
    void rightsTablesAreReadOnlyForUsers();
    void secondSaveOfOneRecordKeepsTheFirst_data();
    void secondSaveOfOneRecordKeepsTheFirst();
    void staleCardReadsTheRecordAgainWhenAsked();
    void keptChangesAreStoredByTheNextSave();
    void partTableRowsOfTwoCards_data();
    void partTableRowsOfTwoCards();
    void rereadKeepsHerInputBesideWhatOthersStored_data();
    void rereadKeepsHerInputBesideWhatOthersStored();
    void rereadOfADeletedRecordKeepsHerInput();
    void rereadOfARecordOutOfReachAsksBeforeDroppingHerInput_data();
    void rereadOfARecordOutOfReachAsksBeforeDroppingHerInput();
    void rereadThatCannotReadKeepsTheRows_data();
    void rereadThatCannotReadKeepsTheRows();
    void rereadKeepsWhatSheTypedInEveryKindOfEditor_data();
    void rereadKeepsWhatSheTypedInEveryKindOfEditor();
    void staleSaveQuestionRendered();
    void failedRowStoresNothingAndTheNextSaveStoresAll_data();
    void failedRowStoresNothingAndTheNextSaveStoresAll();
    void cardSaveWhenHerSessionEnds_data();
    void cardSaveWhenHerSessionEnds();
    void partRowsSaveWhenHerSessionEnds_data();
    void partRowsSaveWhenHerSessionEnds();
    void cardSaveBehindAnotherConnectionsLockSaysTheRecordIsBusy_data();
    void cardSaveBehindAnotherConnectionsLockSaysTheRecordIsBusy();
    void writeOfItsOwnBehindAnotherConnectionsLockWaitsAsAUnitDoes_data();
    void writeOfItsOwnBehindAnotherConnectionsLockWaitsAsAUnitDoes();
    void anExchangeIdentifierAnotherContractHoldsIsRefusedInRussian_data();
    void anExchangeIdentifierAnotherContractHoldsIsRefusedInRussian();
    void aLoginAnotherUserHoldsIsRefusedNamingTheField_data();
    void aLoginAnotherUserHoldsIsRefusedNamingTheField();
    void aDeletionWhoseRightsReadEndsTheSessionSaysSo_data();
    void aDeletionWhoseRightsReadEndsTheSessionSaysSo();

private:
    BaseTableWindow *openTable(const QString &alias);
    BaseItemDialog *openCard(const QString &alias, quint64 id);
    // Another card of a record that has one open already, as a second user's client shows it.
    static std::unique_ptr<BaseItemDialog> openOtherCard(const QString &alias, quint64 id);
    // The first change of a record whose card is open: ivanov's card, a load writing the whole
    // record (read, one field set, written back) or a statement from outside the program.
    void changeRecord(const QString &writer, quint64 id, const QString &field, const QVariant &value);
    // petrova's card of a contract, open while ivanov's card stores `theirs` in the field; she has
    // typed `mine` into it since. The card is left in `hers`.
    void openStaleCard(quint64 id, const QString &field, const QVariant &theirs, const QVariant &mine,
                       std::unique_ptr<BaseItemDialog> &hers);
    static FieldEdit *editor(ObjectWidget *card, const QString &alias);
    QString render(QWidget *widget, const QString &name);
    // Scrolls the card to the editor, as the user does to see it.
    static void showField(BaseItemDialog *card, FieldEdit *edit);

    WindowTestFixture fixture;
    QString folder;
};

void TestCardInputAndRights::initTestCase()
{
    if (TestSupport::isPostgresRun())
        VN_REQUIRE_POSTGRES();
    QVERIFY2(fixture.setUp(QStringLiteral("cardinputandrights")), qPrintable(fixture.errorString()));
    objectGuiHelper->setLogicRunner(&fixture.runner);
    folder = TestSupport::buildPath(VN_RENDER_DIR);
    QVERIFY(QDir().mkpath(folder));
}

void TestCardInputAndRights::cleanupTestCase()
{
    fixture.tearDown();
}

void TestCardInputAndRights::cleanup()
{
    objectGuiHelper->clearWindows();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    fixture.messages->clear();
    QVERIFY(fixture.database.connectUser(QStringLiteral("demo")));
}

BaseTableWindow *TestCardInputAndRights::openTable(const QString &alias)
{
    return qobject_cast<BaseTableWindow *>(
        objectGuiHelper->openObjectWidget(tableOf(alias), ObjectInfo(), QList<ObjectProperty *>()));
}

BaseItemDialog *TestCardInputAndRights::openCard(const QString &alias, quint64 id)
{
    return qobject_cast<BaseItemDialog *>(objectGuiHelper->openObjectWidget(
        ObjectInfo(MetabaseConstants::dictItem, id), tableOf(alias), QList<ObjectProperty *>()));
}

std::unique_ptr<BaseItemDialog> TestCardInputAndRights::openOtherCard(const QString &alias, quint64 id)
{
    const ObjectInfo record(MetabaseConstants::dictItem, id);
    bool existed = false;
    auto *card = qobject_cast<BaseItemDialog *>(objectGuiHelper->createObjectWidget(
        record, tableOf(alias), objectGuiHelper->getDefaultTemplate(record, tableOf(alias)), QList<ObjectProperty *>(),
        existed, nullptr, nullptr, false));
    return std::unique_ptr<BaseItemDialog>(card);
}

void TestCardInputAndRights::changeRecord(const QString &writer, quint64 id, const QString &field, const QVariant &value)
{
    if (writer == QStringLiteral("card") || writer == QStringLiteral("demo's card")) {
        QVERIFY(fixture.database.connectUser(writer == QStringLiteral("card") ? QStringLiteral("ivanov")
                                                                               : QStringLiteral("demo")));
        BaseItemDialog *card = openCard(contracts, id);
        QVERIFY(card);
        editor(card, field)->setValue(value);
        QVERIFY2(card->save(), qPrintable(card->lastError()));
    } else if (writer == QStringLiteral("load")) {
        QVERIFY(fixture.database.connectUser(QStringLiteral("ivanov")));
        ObjectDataUnit *unit = objectDataHelper->getContentDataUnit(ObjectInfo(MetabaseConstants::dictItem, id),
                                                                    tableOf(contracts), ObjectInfo(QStringLiteral("load"), 0));
        QVERIFY(unit && unit->refresh() && unit->getDataItemsCount() == 1);
        unit->setObjectFieldValue(field, value, 0, false);
        const ObjectOperationResult written =
            objectDataHelper->updateObject(unit->getDataPurpose(), id, unit->getObjectFieldsWithValues(0));
        objectDataHelper->deleteObjectDataUnit(unit);
        QVERIFY2(written.isSuccess(), qPrintable(written.further()));
    } else {
        QSqlQuery query(dbUtils->getDb());
        query.prepare(QStringLiteral("UPDATE s_content.\"%1\" SET \"%2\" = ? WHERE \"Код\" = ?").arg(contracts, field));
        query.addBindValue(value);
        query.addBindValue(qlonglong(id));
        QVERIFY2(query.exec(), qPrintable(query.lastError().text()));
    }
}

void TestCardInputAndRights::openStaleCard(quint64 id, const QString &field, const QVariant &theirs,
                                           const QVariant &mine, std::unique_ptr<BaseItemDialog> &hers)
{
    QVERIFY(fixture.database.connectUser(QStringLiteral("petrova")));
    hers = openOtherCard(contracts, id);
    QVERIFY(hers);
    changeRecord(QStringLiteral("card"), id, field, theirs);
    QVERIFY(fixture.database.connectUser(QStringLiteral("petrova")));
    editor(hers.get(), field)->setValue(mine);
}

FieldEdit *TestCardInputAndRights::editor(ObjectWidget *card, const QString &alias)
{
    for (FieldEdit *edit : card->getFieldEdits())
        if (edit->getFieldMetaAlias() == alias)
            return edit;
    return nullptr;
}

void TestCardInputAndRights::showField(BaseItemDialog *card, FieldEdit *edit)
{
    card->getWidget()->show();
    QApplication::processEvents();
    if (auto *area = card->getWidget()->findChild<QScrollArea *>())
        area->ensureWidgetVisible(edit->widget(), 50, 150);
}

QString TestCardInputAndRights::render(QWidget *widget, const QString &name)
{
    widget->show();
    QApplication::processEvents();
    const QString path = folder + QLatin1Char('/') + name;
    return widget->grab().save(path, "PNG") ? path : QString();
}

// "Цена работы" pasted as it was copied ("1 250 000,50") and a date typed without points are
// stored as the amount and the date they are, and shown in their usual form.
void TestCardInputAndRights::pastedAmountAndDateWithoutPointsAreStored()
{
    BaseItemDialog *card = openCard(contracts, 6);
    QVERIFY(card);
    auto *price = qobject_cast<FieldNumberEdit *>(editor(card, QStringLiteral("ЦенаРаботы")));
    auto *date = qobject_cast<FieldDateEdit *>(editor(card, QStringLiteral("ДатаЗаключенияКонтракта")));
    QVERIFY(price && date);
    card->getWidget()->show();
    price->getLineEdit()->selectAll();
    price->getLineEdit()->insert(QStringLiteral("1 250 000,50"));
    // The user goes on to the next field.
    emit price->getLineEdit()->editingFinished();
    QCOMPARE(price->getLineEdit()->text(), QStringLiteral("1\u00A0250\u00A0000,50"));
    date->getLineEdit()->clear();
    QTest::keyClicks(date->getLineEdit(), QStringLiteral("01022026"));
    QCOMPARE(date->getLineEdit()->text(), QStringLiteral("01022026"));
    emit date->getLineEdit()->editingFinished();
    QCOMPARE(date->getLineEdit()->text(), QStringLiteral("01.02.2026"));
    card->getWidget()->resize(820, 640);
    showField(card, price);
    QVERIFY(!render(card->getWidget(), QStringLiteral("card-pasted-amount.png")).isEmpty());

    QVERIFY(card->save());
    QCOMPARE(fixture.messages->count(), 0);
    QCOMPARE(stored(contracts, 6, QStringLiteral("ЦенаРаботы")).toDouble(), 1250000.5);
    QCOMPARE(stored(contracts, 6, QStringLiteral("ДатаЗаключенияКонтракта")).toDate(), QDate(2026, 2, 1));
    // Read back from the database, the amount shows in digit groups.
    QCOMPARE(price->getLineEdit()->text(), QStringLiteral("1\u00A0250\u00A0000,50"));
    QCOMPARE(date->getLineEdit()->text(), QStringLiteral("01.02.2026"));
}

void TestCardInputAndRights::valueThatDoesNotReadIsNeverStoredSilently()
{
    const QVariant price = stored(contracts, 5, QStringLiteral("ЦенаРаботы"));
    const QVariant date = stored(contracts, 5, QStringLiteral("ДатаЗаключенияКонтракта"));
    QVERIFY(price.isValid() && date.isValid());
    BaseItemDialog *card = openCard(contracts, 5);
    QVERIFY(card);
    auto *priceEdit = qobject_cast<FieldNumberEdit *>(editor(card, QStringLiteral("ЦенаРаботы")));
    auto *dateEdit = qobject_cast<FieldDateEdit *>(editor(card, QStringLiteral("ДатаЗаключенияКонтракта")));
    QVERIFY(priceEdit && dateEdit);
    card->getWidget()->show();
    priceEdit->getLineEdit()->selectAll();
    priceEdit->getLineEdit()->insert(QStringLiteral("12 34"));
    emit priceEdit->getLineEdit()->editingFinished();
    // Kept as typed, and marked with the reason.
    QCOMPARE(priceEdit->getLineEdit()->text(), QStringLiteral("12 34"));
    QVERIFY(GuiHelper::isMarkedUnreadable(priceEdit->getLineEdit()));
    card->getWidget()->resize(820, 640);
    showField(card, priceEdit);
    QVERIFY(!render(card->getWidget(), QStringLiteral("card-unreadable-amount.png")).isEmpty());

    QVERIFY(!card->save());
    QCOMPARE(fixture.messages->count(MessageSink::Error), 1);
    const MessageRecorder::Message told = fixture.messages->last();
    QCOMPARE(told.message, QStringLiteral("Поле \"Цена работы\" заполнено неверно."));
    QVERIFY2(told.hint.startsWith(QStringLiteral("\"12 34\" не читается как число")), qPrintable(told.hint));
    QCOMPARE(stored(contracts, 5, QStringLiteral("ЦенаРаботы")), price);

    // A date that does not exist is not taken for no date either.
    fixture.messages->clear();
    priceEdit->setValue(price);
    dateEdit->getLineEdit()->setText(QStringLiteral("31022024"));
    QVERIFY(!card->save());
    QCOMPARE(fixture.messages->last().message, QStringLiteral("Поле \"Дата заключения контракта\" заполнено неверно."));
    QCOMPARE(stored(contracts, 5, QStringLiteral("ДатаЗаключенияКонтракта")), date);
    card->getChecker()->setChanged(false);
}

void TestCardInputAndRights::partTableCellsReadAsCardFields()
{
    BaseItemDialog *card = openCard(results, 1);
    QVERIFY(card);
    PartTableFrame *frame = nullptr;
    for (PartTableFrame *f : card->getPartTableFrames())
        if (f->getPartTableAlias() == QStringLiteral("АмортизацияИОстаточнаяСтоимость"))
            frame = f;
    QVERIFY(frame);
    TableWidget *grid = frame->getFieldsWidget();
    const QList<FieldInfo> columns = grid->getFields();
    auto column = [&columns](const QString &alias) {
        for (int c = 0; c < columns.size(); ++c)
            if (columns.at(c).name == alias)
                return c;
        return -1;
    };
    const int dateColumn = column(QStringLiteral("Дата"));
    const int amountColumn = column(QStringLiteral("Амортизация"));
    QVERIFY(dateColumn >= 0 && amountColumn >= 0);
    const int rowsBefore = grid->rowCount();
    const int row = frame->addItem();
    grid->tableWidget()->item(row, dateColumn)->setText(QStringLiteral("01022026"));
    grid->tableWidget()->item(row, amountColumn)->setText(QStringLiteral("1 250,5"));
    QVERIFY(card->save());
    QCOMPARE(fixture.messages->count(), 0);
    QCOMPARE(grid->rowCount(), rowsBefore + 1);
    bool found = false;
    for (int r = 0; r < grid->rowCount(); ++r)
        if (grid->value(r, dateColumn).toDate() == QDate(2026, 2, 1)) {
            found = true;
            QCOMPARE(grid->value(r, amountColumn).toDouble(), 1250.5);
        }
    QVERIFY(found);

    // A cell that does not read keeps the rows from being stored, and the user hears where.
    const int bad = frame->addItem();
    grid->tableWidget()->item(bad, amountColumn)->setText(QStringLiteral("сто"));
    QVERIFY(!card->save());
    QCOMPARE(fixture.messages->count(MessageSink::Error), 1);
    QCOMPARE(fixture.messages->last().message, QStringLiteral("Табличная часть заполнена неверно."));
    QVERIFY2(fixture.messages->last().hint.startsWith(
                 QStringLiteral("Строка %1, колонка \"%2\": \"сто\" не читается как число")
                     .arg(bad + 1)
                     .arg(columns.at(amountColumn).caption)),
             qPrintable(fixture.messages->last().hint));
    card->getChecker()->setChanged(false);
}

void TestCardInputAndRights::refusedWriteSaysWhyAndNamesTheRecord_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<quint64>("id");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a role") << "Роли" << quint64(1) << "Запись \"Администратор\" таблицы \"Роли\" не сохранена."
                            << "Таблицу \"Роли\" может изменять только администратор";
    QTest::newRow("a register's row")
        << "СоответствиеРолейИПользователей" << quint64(1)
        << "Запись \"Демонстрационный пользователь, Администратор\" таблицы \"Соответствие ролей и пользователей\" "
           "не сохранена."
        << "Таблицу \"Соответствие ролей и пользователей\" может изменять только администратор";
}

// The user's rights were taken while the card was open: the refusal's reason is the message's
// text, and the message names the record as the card shows it.
void TestCardInputAndRights::refusedWriteSaysWhyAndNamesTheRecord()
{
    QFETCH(QString, table);
    QFETCH(quint64, id);
    QFETCH(QString, message);
    QFETCH(QString, reason);
    BaseItemDialog *card = openCard(table, id);
    QVERIFY(card);
    QVERIFY(!card->isReadOnly());
    QVERIFY(fixture.database.connectUser(QStringLiteral("kuznetsova")));
    card->getChecker()->setChanged(true);
    QVERIFY(!card->save());
    QCOMPARE(fixture.messages->count(MessageSink::Error), 1);
    const MessageRecorder::Message told = fixture.messages->last();
    QCOMPARE(told.message, message);
    QCOMPARE(told.hint, reason);
    QCOMPARE(told.caption, QStringLiteral("Ошибка сохранения"));
    QCOMPARE(card->lastError(), reason);
    card->getChecker()->setChanged(false);
}

void TestCardInputAndRights::rightsTablesAreReadOnlyForUsers_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("user");
    QTest::addColumn<bool>("readOnly");
    const QStringList rights = {QStringLiteral("Пользователи"), QStringLiteral("Роли"),
                                QStringLiteral("ГруппыПользователей"), QStringLiteral("СоответствиеРолейИПользователей"),
                                QStringLiteral("СоответствиеПользователейОрганизациям"),
                                QStringLiteral("ДоступОрганизацийКДоговорам"), QStringLiteral("ДоступГруппКДоговорам"),
                                QStringLiteral("ДоступОрганизацийКЗаписям"),
                                // Shared print configuration: the report requests and the print forms.
                                QStringLiteral("Запросы"), QStringLiteral("РедакторОтчетов")};
    for (const QString &table : rights) {
        QTest::newRow(qPrintable(table + QStringLiteral(" as kuznetsova"))) << table << "kuznetsova" << true;
        QTest::newRow(qPrintable(table + QStringLiteral(" as demo"))) << table << "demo" << false;
    }
    QTest::newRow("a table of records as kuznetsova") << "Организации" << "kuznetsova" << false;
}

// The tables that decide rights, and the shared print configuration, are the administrator's: anybody else reads them, with no
// action to add, change, copy or delete and with read-only cards.
void TestCardInputAndRights::rightsTablesAreReadOnlyForUsers()
{
    QFETCH(QString, table);
    QFETCH(QString, user);
    QFETCH(bool, readOnly);
    QVERIFY(fixture.database.connectUser(user));
    BaseTableWindow *window = openTable(table);
    QVERIFY(window);
    QCOMPARE(window->areRecordsReadOnly(), readOnly);
    const QStringList actions = offered(window);
    for (const QString &writing : {QStringLiteral("Добавить"), QStringLiteral("Изменить"),
                                   QStringLiteral("Копировать"), QStringLiteral("Удалить")})
        QVERIFY2(actions.contains(writing) != readOnly, qPrintable(actions.join(QStringLiteral(", "))));
    QVERIFY2(actions.contains(QStringLiteral("Отбор")) && actions.contains(QStringLiteral("Обновить")),
             qPrintable(actions.join(QStringLiteral(", "))));
    // The slots refuse as well, whoever calls them.
    const int windows = objectGuiHelper->getObjectWidgets().size();
    window->addRecord();
    QCOMPARE(objectGuiHelper->getObjectWidgets().size() > windows, !readOnly);
    objectGuiHelper->clearWindows();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    window = openTable(table);
    QVERIFY(window);
    QVERIFY(window->getModel()->rowCount() > 0);
    if (readOnly && table == QStringLiteral("СоответствиеРолейИПользователей")) {
        window->getWidget()->resize(900, 300);
        QVERIFY(!render(window->getWidget(), QStringLiteral("rights-register-read-only.png")).isEmpty());
    }
    const quint64 first = window->getModel()->recordId(0);
    window->selectRecord(first);
    window->editRecord();
    auto *card = qobject_cast<BaseItemDialog *>(objectGuiHelper->findObjectWidget(
        ObjectInfo(MetabaseConstants::dictItem, first), window->getTableInfo(), ObjectWidgetNames::baseItemDialog));
    QVERIFY(card);
    QCOMPARE(card->isReadOnly(), readOnly);
    QAbstractButton *save = card->getTopFrameButton(ObjectWidgetNames::saveButton);
    QVERIFY(save);
    card->getWidget()->show();
    QApplication::processEvents();
    QCOMPARE(save->isVisible(), !readOnly);
    for (FieldEdit *edit : card->getFieldEdits())
        QVERIFY2(edit->getReadOnly() == readOnly, qPrintable(edit->getFieldMetaAlias()));
    QCOMPARE(card->getWidget()->windowTitle().endsWith(QStringLiteral("(только просмотр)")), readOnly);
    for (PartTableFrame *frame : card->getPartTableFrames())
        QCOMPARE(frame->getFieldsWidget()->isReadOnly(), readOnly);
    if (readOnly && table == QStringLiteral("ГруппыПользователей"))
        QVERIFY(!render(card->getWidget(), QStringLiteral("rights-card-read-only.png")).isEmpty());
    QCOMPARE(fixture.messages->count(), 0);
}

void TestCardInputAndRights::secondSaveOfOneRecordKeepsTheFirst_data()
{
    QTest::addColumn<QString>("writer");       // who changes the record while petrova's card is open
    QTest::addColumn<QString>("firstField");
    QTest::addColumn<QVariant>("firstValue");
    QTest::addColumn<QString>("thenDemo");     // a field demo's card changes after him; empty: none
    QTest::addColumn<QString>("field");        // what petrova changes in her card
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("refusedWith");  // the reason she reads; empty: her save stores
    QTest::addColumn<QString>("lastWriter");   // who the reason names as the record's last writer

    const QString price = QStringLiteral("ЦенаРаботы");
    const QString basis = QStringLiteral("Основание");
    const QString code = QStringLiteral("ШифрРаботы");
    const QString ivanov = QStringLiteral("Иванов Иван Петрович");
    const QString demo = QStringLiteral("Демонстрационный пользователь");
    const QString priceClash = QStringLiteral("Пока карточка была открыта, другое значение теперь у поля \"Цена работы\", "
                                              "которое изменили и вы.");
    QTest::newRow("a field each") << "card" << basis << QVariant(QStringLiteral("Приказ № 12")) << QString() << code
                                  << QVariant(QStringLiteral("Прибор-21-ОО-2")) << QString() << QString();
    QTest::newRow("the same field") << "card" << price << QVariant(5000000.0) << QString() << price
                                    << QVariant(4500000.0) << priceClash << ivanov;
    // The record keeps who stored it last, not who changed which field: demo is named as the
    // record's last writer, never as the one who changed her field.
    QTest::newRow("the same field, then the administrator another")
        << "card" << basis << QVariant(QStringLiteral("Приказ № 14")) << code << basis
        << QVariant(QStringLiteral("Приказ № 15"))
        << QStringLiteral("Пока карточка была открыта, другое значение теперь у поля \"Основание\", которое изменили и вы.")
        << demo;
    QTest::newRow("the same field to the same value") << "card" << price << QVariant(5100000.0) << QString() << price
                                                      << QVariant(5100000.0) << QString() << QString();
    QTest::newRow("the same field, the administrator first")
        << "demo's card" << price << QVariant(5150000.0) << QString() << price << QVariant(4150000.0) << priceClash
        << demo;
    // A load writes every field of the record back as it read it: only its own change counts.
    QTest::newRow("a load, another field") << "load" << price << QVariant(5200000.0) << QString() << basis
                                           << QVariant(QStringLiteral("Письмо № 7")) << QString() << QString();
    QTest::newRow("a load, the same field") << "load" << price << QVariant(5300000.0) << QString() << price
                                            << QVariant(4700000.0) << priceClash << ivanov;
    // A write that stamps nothing tells no one and no time.
    QTest::newRow("outside the program, the same field")
        << "outside" << code << QVariant(QStringLiteral("Вне-1")) << QString() << code << QVariant(QStringLiteral("Вне-2"))
        << QStringLiteral("Пока карточка была открыта, другое значение теперь у поля \"Шифр работы\", которое изменили и вы.")
        << QString();
}

// ivanov and petrova open contract 3; he changes it and saves, then she saves her card. Her save
// writes only what she changed, so his change stays; where she changed what he did, her save is
// refused, naming the fields and who stored the record last and when, stores nothing, and her
// card keeps what she typed.
void TestCardInputAndRights::secondSaveOfOneRecordKeepsTheFirst()
{
    QFETCH(QString, writer);
    QFETCH(QString, firstField);
    QFETCH(QVariant, firstValue);
    QFETCH(QString, thenDemo);
    QFETCH(QString, field);
    QFETCH(QVariant, value);
    QFETCH(QString, refusedWith);
    QFETCH(QString, lastWriter);
    const quint64 id = 3;
    QVERIFY(fixture.database.connectUser(QStringLiteral("petrova")));
    std::unique_ptr<BaseItemDialog> hers = openOtherCard(contracts, id);
    QVERIFY(hers);
    const QVariant changedByBefore = stored(contracts, id, QStringLiteral("ИзмененПользователь"));

    changeRecord(writer, id, firstField, firstValue);
    if (!thenDemo.isEmpty())
        changeRecord(QStringLiteral("demo's card"), id, thenDemo, QStringLiteral("%1 демо").arg(QTest::currentDataTag()));
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(stored(contracts, id, firstField), firstValue);
    const QDateTime changedAt = stored(contracts, id, QStringLiteral("ДатаИзмененияДокумента")).toDateTime();

    QVERIFY(fixture.database.connectUser(QStringLiteral("petrova")));
    editor(hers.get(), field)->setValue(value);
    fixture.messages->clear();
    const bool saved = hers->save();
    if (refusedWith.isEmpty()) {
        QVERIFY2(saved, qPrintable(hers->lastError()));
        QCOMPARE(fixture.messages->count(), 0);
        if (firstField != field)
            QCOMPARE(stored(contracts, id, firstField), firstValue);
        QCOMPARE(stored(contracts, id, field), value);
        QCOMPARE(stored(contracts, id, QStringLiteral("ИзмененПользователь")).toULongLong(), quint64(3));
        QVERIFY(!hers->getChecker()->haveChanged());
        return;
    }
    QVERIFY(!saved);
    QString reason = refusedWith;
    if (!lastWriter.isEmpty())
        reason += QStringLiteral(" Последним запись сохранил пользователь \"%1\" %2.")
                      .arg(lastWriter, changedAt.toString(QStringLiteral("dd.MM.yyyy в hh:mm:ss")));
    QCOMPARE(hers->lastError(), reason);
    QCOMPARE(fixture.messages->count(MessageSink::Question), 1);
    const MessageRecorder::Message asked = fixture.messages->last();
    QVERIFY2(asked.message.startsWith(QStringLiteral("Запись \"Д-2022/07\" таблицы \"Договорные документы\" не сохранена.\n\n")
                                      + reason),
             qPrintable(asked.message));
    QCOMPARE(asked.answers, (QStringList{QStringLiteral("Оставить мои изменения"), QStringLiteral("Перечитать запись")}));
    // Nothing of hers is stored; what she typed is still in her card, to be saved again.
    QCOMPARE(stored(contracts, id, field), firstValue);
    if (writer != QStringLiteral("outside"))
        QCOMPARE(stored(contracts, id, QStringLiteral("ИзмененПользователь")).toULongLong(),
                 quint64(lastWriter == QStringLiteral("Демонстрационный пользователь") ? 1 : 2));
    else
        QCOMPARE(stored(contracts, id, QStringLiteral("ИзмененПользователь")), changedByBefore);
    QCOMPARE(editor(hers.get(), field)->getValue(), value);
    QVERIFY(hers->getChecker()->haveChanged());
    hers->getChecker()->setChanged(false);
}

// Asked, the refused card reads the record again: it shows what is stored now and has nothing
// left to save.
void TestCardInputAndRights::staleCardReadsTheRecordAgainWhenAsked()
{
    const quint64 id = 3;
    const QString price = QStringLiteral("ЦенаРаботы");
    std::unique_ptr<BaseItemDialog> hers;
    openStaleCard(id, price, 6100000.0, 6200000.0, hers);
    if (QTest::currentTestFailed())
        return;
    editor(hers.get(), QStringLiteral("Основание"))->setValue(QStringLiteral("не записано"));
    fixture.messages->addAnswer(1);
    QVERIFY(!hers->save());
    QCOMPARE(fixture.messages->count(MessageSink::Question), 1);
    QCOMPARE(editor(hers.get(), price)->getValue().toDouble(), 6100000.0);
    QCOMPARE(editor(hers.get(), QStringLiteral("Основание"))->getValue(), stored(contracts, id, QStringLiteral("Основание")));
    QVERIFY(!hers->getChecker()->haveChanged());
    // Read again, her card saves over what it now shows.
    editor(hers.get(), price)->setValue(6300000.0);
    QVERIFY2(hers->save(), qPrintable(hers->lastError()));
    QCOMPARE(stored(contracts, id, price).toDouble(), 6300000.0);
}

// She keeps her changes over ivanov's: the next save stores hers over his, knowingly, and only the
// field she changed. A change of his made after she chose is refused again.
void TestCardInputAndRights::keptChangesAreStoredByTheNextSave()
{
    const quint64 id = 3;
    const QString price = QStringLiteral("ЦенаРаботы");
    const QString basis = QStringLiteral("Основание");
    std::unique_ptr<BaseItemDialog> hers;
    openStaleCard(id, price, 6400000.0, 6500000.0, hers);
    if (QTest::currentTestFailed())
        return;
    fixture.messages->addAnswer(0);
    QVERIFY(!hers->save());
    QCOMPARE(stored(contracts, id, price).toDouble(), 6400000.0);
    QCOMPARE(editor(hers.get(), price)->getValue().toDouble(), 6500000.0);

    changeRecord(QStringLiteral("card"), id, price, 6600000.0);
    changeRecord(QStringLiteral("card"), id, basis, QStringLiteral("Приказ № 21"));
    QVERIFY(fixture.database.connectUser(QStringLiteral("petrova")));
    fixture.messages->clear();
    fixture.messages->addAnswer(0);
    QVERIFY(!hers->save());
    QCOMPARE(fixture.messages->count(MessageSink::Question), 1);
    QCOMPARE(stored(contracts, id, price).toDouble(), 6600000.0);

    fixture.messages->clear();
    QVERIFY2(hers->save(), qPrintable(hers->lastError()));
    QCOMPARE(fixture.messages->count(), 0);
    QCOMPARE(stored(contracts, id, price).toDouble(), 6500000.0);
    QCOMPARE(stored(contracts, id, basis).toString(), QStringLiteral("Приказ № 21"));
    QCOMPARE(stored(contracts, id, QStringLiteral("ИзмененПользователь")).toULongLong(), quint64(3));
    QVERIFY(!hers->getChecker()->haveChanged());
}

void TestCardInputAndRights::partTableRowsOfTwoCards_data()
{
    QTest::addColumn<QString>("user");        // who saves second
    QTest::addColumn<QString>("his");         // ivanov's edits, saved first
    QTest::addColumn<QString>("hers");        // hers, saved after his
    QTest::addColumn<QString>("refusedWith"); // the reason her save is refused with; empty: stored
    QTest::addColumn<int>("answer");          // refused: 0 keeps her changes, 1 reads the record again
    QTest::addColumn<QStringList>("notes");   // the rows stored in the end (her next save after a refusal)

    const QString his = QStringLiteral(" Последним запись сохранил пользователь \"Иванов Иван Петрович\"");
    for (const QString &user : {QStringLiteral("demo"), QStringLiteral("kuznetsova")}) {
        auto row = [&user](const char *name) -> QTestData & {
            return QTest::newRow(qPrintable(user + QStringLiteral(": ") + QString::fromUtf8(name))) << user;
        };
        row("another row") << "note:2:его" << "note:1:её" << QString() << 0 << QStringList{"её", "его", "третья"};
        row("the same field of a row to the same value") << "note:2:его" << "note:2:его" << QString() << 0
                                       << QStringList{"первая", "его", "третья"};
        row("a row he added") << "add:его" << "note:1:её" << QString() << 0
                              << QStringList{"её", "вторая", "третья", "его"};
        row("a row both removed") << "remove:2" << "remove:2|note:2:её" << QString() << 0
                                  << QStringList{"первая", "её"};
        row("the same field of a row, hers kept")
            << "note:1:его" << "note:1:её"
            << QStringLiteral("Пока карточка была открыта, другое значение теперь у поля \"Примечание\" в строке 1 "
                              "табличной части \"Правообладатели\", которое изменили и вы.") + his
            << 0 << QStringList{"её", "вторая", "третья"};
        row("a row he removed, hers kept")
            << "remove:2" << "note:2:её"
            << QStringLiteral("Пока карточка была открыта, удалили строку 2 табличной части \"Правообладатели\", "
                              "которую изменили и вы.") + his
            << 0 << QStringList{"первая", "третья", "её"};
        row("a row he removed, read again")
            << "remove:2" << "note:2:её"
            << QStringLiteral("Пока карточка была открыта, удалили строку 2 табличной части \"Правообладатели\", "
                              "которую изменили и вы.") + his
            << 1 << QStringList{"первая", "третья"};
        row("a row she removed, he changed")
            << "note:3:его" << "remove:3"
            << QStringLiteral("Пока карточка была открыта, изменили строку 3 табличной части \"Правообладатели\", "
                              "которую вы удалили.") + his
            << 0 << QStringList{"первая", "вторая"};
    }
}

// ivanov and she open one R&D result (under a contract both see); he changes its right-holder rows
// and saves, then she saves hers. Each save writes only the rows and fields its user changed,
// so both stay; where she changed what he changed, or a row he removed, her save is refused as a
// field's would be, stores nothing and keeps what she typed. Kept, her changes are stored by her
// next save over his; read again, the card shows the rows as stored and saves from them.
void TestCardInputAndRights::partTableRowsOfTwoCards()
{
    QFETCH(QString, user);
    QFETCH(QString, his);
    QFETCH(QString, hers);
    QFETCH(QString, refusedWith);
    QFETCH(int, answer);
    QFETCH(QStringList, notes);
    const quint64 result = resultWithThreeHolders(QStringLiteral("Результат двух карточек: %1").arg(QTest::currentDataTag()));
    QVERIFY(result);

    QVERIFY(fixture.database.connectUser(user));
    std::unique_ptr<BaseItemDialog> herCard = openOtherCard(results, result);
    QVERIFY(herCard);
    QVERIFY(fixture.database.connectUser(QStringLiteral("ivanov")));
    std::unique_ptr<BaseItemDialog> hisCard = openOtherCard(results, result);
    QVERIFY(hisCard);
    editHolders(hisCard.get(), his);
    QVERIFY2(hisCard->save(), qPrintable(hisCard->lastError()));

    QVERIFY(fixture.database.connectUser(user));
    editHolders(herCard.get(), hers);
    if (QTest::currentTestFailed())
        return;
    fixture.messages->clear();
    fixture.messages->addAnswer(answer);
    const QStringList before = holderNotes(result);
    const bool saved = herCard->save();
    if (refusedWith.isEmpty()) {
        QVERIFY2(saved, qPrintable(herCard->lastError()));
        QCOMPARE(fixture.messages->count(), 0);
        QCOMPARE(holderNotes(result), notes);
        return;
    }
    QVERIFY(!saved);
    const QDateTime changedAt = stored(results, result, QStringLiteral("ДатаИзмененияДокумента")).toDateTime();
    QCOMPARE(herCard->lastError(),
             refusedWith + QStringLiteral(" %1.").arg(changedAt.toString(QStringLiteral("dd.MM.yyyy в hh:mm:ss"))));
    QCOMPARE(fixture.messages->count(MessageSink::Question), 1);
    QCOMPARE(holderNotes(result), before);
    fixture.messages->clear();
    if (answer == 1) {
        // Read again: her card shows what is stored, and stores from there.
        QVERIFY(!herCard->getChecker()->haveChanged());
        editHolders(herCard.get(), QStringLiteral("note:1:снова"));
        QVERIFY2(herCard->save(), qPrintable(herCard->lastError()));
        QStringList again = notes;
        again[0] = QStringLiteral("снова");
        QCOMPARE(holderNotes(result), again);
        return;
    }
    QVERIFY(herCard->getChecker()->haveChanged());
    QVERIFY2(herCard->save(), qPrintable(herCard->lastError()));
    QCOMPARE(fixture.messages->count(), 0);
    QCOMPARE(holderNotes(result), notes);
}

void TestCardInputAndRights::rereadKeepsHerInputBesideWhatOthersStored_data()
{
    QTest::addColumn<QString>("user");        // whose card is read again
    QTest::addColumn<QString>("his");         // ivanov's edits, saved before the re-read
    QTest::addColumn<QString>("hers");        // hers, typed before it
    QTest::addColumn<QStringList>("shown");   // the notes her card shows after it
    QTest::addColumn<bool>("told");           // her save is refused once, telling what he changed
    QTest::addColumn<QStringList>("notes");   // the rows stored in the end (kept over his, when told)
    for (const QString &user : {QStringLiteral("demo"), QStringLiteral("kuznetsova")}) {
        auto row = [&user](const char *name) -> QTestData & {
            return QTest::newRow(qPrintable(user + QStringLiteral(": ") + QString::fromUtf8(name))) << user;
        };
        row("another row") << "note:2:его" << "note:1:её|add:новая" << QStringList{"её", "его", "третья", "новая"}
                           << false << QStringList{"её", "его", "третья", "новая"};
        row("a row he added, one she removed") << "add:его" << "remove:1" << QStringList{"вторая", "третья", "его"}
                                               << false << QStringList{"вторая", "третья", "его"};
        row("the same field of a row") << "note:1:его" << "note:1:её" << QStringList{"её", "вторая", "третья"} << true
                                       << QStringList{"её", "вторая", "третья"};
        row("a row he removed, she changed") << "remove:2" << "note:2:её" << QStringList{"первая", "третья", "её"}
                                             << true << QStringList{"первая", "третья", "её"};
        row("a row she removed, he changed") << "note:3:его" << "remove:3" << QStringList{"первая", "вторая"} << true
                                             << QStringList{"первая", "вторая"};
    }
}

// Her card of an R&D result is read again (as a logic does, twice in a row) after ivanov stored his
// changes: it shows his, and keeps her name, her rows and the changed state. Her save stores hers as
// changes over what she read, so a row or field he changed too is told before anything is stored.
void TestCardInputAndRights::rereadKeepsHerInputBesideWhatOthersStored()
{
    QFETCH(QString, user);
    QFETCH(QString, his);
    QFETCH(QString, hers);
    QFETCH(QStringList, shown);
    QFETCH(bool, told);
    QFETCH(QStringList, notes);
    const quint64 result = resultWithThreeHolders(QStringLiteral("Перечитывание: %1").arg(QTest::currentDataTag()));
    QVERIFY(result);
    const QString name = QStringLiteral("НаименованиеОбъекта");
    const QString keywords = QStringLiteral("КлючевыеСлова");
    QVERIFY(fixture.database.connectUser(user));
    std::unique_ptr<BaseItemDialog> herCard = openOtherCard(results, result);
    QVERIFY(herCard);
    editor(herCard.get(), name)->setValue(QStringLiteral("Её название"));
    editHolders(herCard.get(), hers);
    QVERIFY(fixture.database.connectUser(QStringLiteral("ivanov")));
    {
        std::unique_ptr<BaseItemDialog> hisCard = openOtherCard(results, result);
        QVERIFY(hisCard);
        editor(hisCard.get(), keywords)->setValue(QStringLiteral("его слова"));
        editHolders(hisCard.get(), his);
        QVERIFY2(hisCard->save(), qPrintable(hisCard->lastError()));
    }
    QVERIFY(fixture.database.connectUser(user));
    fixture.messages->clear();

    herCard->initWidget();
    herCard->initWidget();
    QCOMPARE(fixture.messages->count(), 0);
    QCOMPARE(editor(herCard.get(), name)->getValue().toString(), QStringLiteral("Её название"));
    QCOMPARE(editor(herCard.get(), keywords)->getValue().toString(), QStringLiteral("его слова"));
    QVERIFY(herCard->getChecker()->haveChanged());
    TableWidget *grid = partFrame(herCard.get(), holders)->getFieldsWidget();
    QStringList notesShown;
    for (int row = 0; row < grid->rowCount(); ++row)
        notesShown << grid->text(row, columnOf(grid, note));
    QCOMPARE(notesShown, shown);

    const QStringList before = holderNotes(result);
    fixture.messages->addAnswer(0);   // her changes kept
    if (told) {
        QVERIFY(!herCard->save());
        QCOMPARE(fixture.messages->count(MessageSink::Question), 1);
        QCOMPARE(holderNotes(result), before);
        fixture.messages->clear();
    }
    QVERIFY2(herCard->save(), qPrintable(herCard->lastError()));
    QCOMPARE(fixture.messages->count(), 0);
    QCOMPARE(holderNotes(result), notes);
    QCOMPARE(stored(results, result, name).toString(), QStringLiteral("Её название"));
    QCOMPARE(stored(results, result, keywords).toString(), QStringLiteral("его слова"));
}

// The record of her card is deleted meanwhile: read again, the card keeps the record as it read it
// (its set keeps the row) with what she typed; the rows she did not touch are gone, hers stay, and
// her save says that nothing could be stored instead of dropping any of it.
void TestCardInputAndRights::rereadOfADeletedRecordKeepsHerInput()
{
    const quint64 result = resultWithThreeHolders(QStringLiteral("Удаляемый"));
    QVERIFY(result);
    const QString name = QStringLiteral("НаименованиеОбъекта");
    std::unique_ptr<BaseItemDialog> card = openOtherCard(results, result);
    QVERIFY(card);
    editor(card.get(), name)->setValue(QStringLiteral("Её название"));
    editHolders(card.get(), QStringLiteral("note:1:её|add:новая"));
    const MetaObject *part = objectHelper->metaObjectByAlias(holders, MetabaseConstants::partTable);
    const MetaObject *table = objectHelper->metaObjectByAlias(results, MetabaseConstants::dictTable);
    QSqlQuery query(dbUtils->getDb());
    QVERIFY(query.exec(QStringLiteral("DELETE FROM %1.\"%2\" WHERE \"Ссылка\" = %3").arg(part->schema, part->storedName).arg(result)));
    QVERIFY(query.exec(QStringLiteral("DELETE FROM %1.\"%2\" WHERE \"Код\" = %3").arg(table->schema, table->storedName).arg(result)));

    const auto herInputIsThere = [&] {
        QCOMPARE(editor(card.get(), name)->getValue().toString(), QStringLiteral("Её название"));
        TableWidget *grid = partFrame(card.get(), holders)->getFieldsWidget();
        QStringList shown;
        for (int row = 0; row < grid->rowCount(); ++row)
            shown << grid->text(row, columnOf(grid, note));
        QCOMPARE(shown, (QStringList{QStringLiteral("её"), QStringLiteral("новая")}));
        QVERIFY(card->getChecker()->haveChanged());
    };
    card->initWidget();
    QCOMPARE(fixture.messages->count(), 0);
    herInputIsThere();
    if (QTest::currentTestFailed())
        return;
    QVERIFY(!card->save());
    QCOMPARE(fixture.messages->count(MessageSink::Question) + fixture.messages->count(MessageSink::Error), 1);
    herInputIsThere();
}

void TestCardInputAndRights::rereadOfARecordOutOfReachAsksBeforeDroppingHerInput_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("kept") << 0;
    QTest::newRow("dropped") << 1;
}

// Read again for a user who may not see its record (kuznetsova, of the contracts only Д-2022/118),
// the card has nothing to show beside what was typed: it asks before it drops that. Kept, the card
// stays as it was; dropped, it shows no record and holds no change.
void TestCardInputAndRights::rereadOfARecordOutOfReachAsksBeforeDroppingHerInput()
{
    QFETCH(int, answer);
    const QString basis = QStringLiteral("Основание");
    std::unique_ptr<BaseItemDialog> card = openOtherCard(contracts, 1);
    QVERIFY(card);
    editor(card.get(), basis)->setValue(QStringLiteral("Её основание"));
    QVERIFY(fixture.database.connectUser(QStringLiteral("kuznetsova")));
    fixture.messages->addAnswer(answer);
    card->initWidget();
    QCOMPARE(fixture.messages->count(MessageSink::Question), 1);
    QVERIFY2(fixture.messages->last().message.startsWith(
                 QStringLiteral("Запись \"ГК-14.101.21.0007\" таблицы \"Договорные документы\" удалена или стала вам "
                                "недоступна: перечитать её нельзя.")),
             qPrintable(fixture.messages->last().message));
    QCOMPARE(fixture.messages->last().answers,
             (QStringList{QStringLiteral("Оставить карточку как есть"), QStringLiteral("Очистить карточку")}));
    if (answer == 0) {
        QCOMPARE(editor(card.get(), basis)->getValue().toString(), QStringLiteral("Её основание"));
        QVERIFY(card->getChecker()->haveChanged());
    } else {
        QVERIFY(!editor(card.get(), basis)->getValue().isValid());
        QVERIFY(!card->getChecker()->haveChanged());
    }
}

// Her card's right holders cannot be read again (their table is away for a moment): she is told,
// and the frame stays as it was with what she changed, the rest of the card read again; the next
// re-read keeps her rows beside what is stored, and her save stores them. Her session ended on the
// server (PostgreSQL) is opened again by the re-read itself, which then keeps her input as well.
void TestCardInputAndRights::rereadThatCannotReadKeepsTheRows_data()
{
    QTest::addColumn<QString>("lost");
    QTest::newRow("the rows' table away") << "table";
    QTest::newRow("her session ended") << "session";
}

void TestCardInputAndRights::rereadThatCannotReadKeepsTheRows()
{
    QFETCH(QString, lost);
    if (lost == QStringLiteral("session") && !fixture.database.isPostgres())
        QSKIP("Sessions a server ends: PostgreSQL only");
    const quint64 result = resultWithThreeHolders(QStringLiteral("Перечитывание: %1").arg(QTest::currentDataTag()));
    QVERIFY(result);
    const QString name = QStringLiteral("НаименованиеОбъекта");
    const MetaObject *part = objectHelper->metaObjectByAlias(holders, MetabaseConstants::partTable);
    BaseItemDialog *card = openCard(results, result);
    QVERIFY(card);
    editor(card, name)->setValue(QStringLiteral("Её название"));
    editHolders(card, QStringLiteral("note:2:её|add:новая"));
    TableWidget *grid = partFrame(card, holders)->getFieldsWidget();
    const QStringList kept{"первая", "её", "третья", "новая"};
    const auto herInputIsThere = [&] {
        QCOMPARE(editor(card, name)->getValue().toString(), QStringLiteral("Её название"));
        QStringList shown;
        for (int row = 0; row < grid->rowCount(); ++row)
            shown << grid->text(row, columnOf(grid, note));
        QCOMPARE(shown, kept);
        QVERIFY(card->getChecker()->haveChanged());
    };
    fixture.messages->clear();
    if (lost == QStringLiteral("table")) {
        const QString away = part->storedName + QStringLiteral("_away");
        QSqlQuery query(dbUtils->getDb());
        const QString rename = QStringLiteral("ALTER TABLE %1.\"%2\" RENAME TO \"%3\"");
        QVERIFY2(query.exec(rename.arg(part->schema, part->storedName, away)), qPrintable(query.lastError().text()));
        card->initWidget();
        QVERIFY2(query.exec(rename.arg(part->schema, away, part->storedName)), qPrintable(query.lastError().text()));
        QCOMPARE(fixture.messages->count(MessageSink::Error), 1);
        QCOMPARE(fixture.messages->last().message,
                 QStringLiteral("Строки табличной части \"Правообладатели\" не прочитаны из базы данных."));
        QCOMPARE(fixture.messages->last().hint,
                 QStringLiteral("Показаны строки, прочитанные раньше, ваши изменения в них сохранились."));
    } else {
        QCOMPARE(TestSupport::endSessions(QStringLiteral("pid = %1").arg(TestSupport::backendPid(dbUtils->getDb()))), 1);
        card->initWidget();
        QCOMPARE(fixture.messages->count(), 0);
    }
    herInputIsThere();
    if (QTest::currentTestFailed())
        return;
    fixture.messages->clear();
    card->initWidget();
    QCOMPARE(fixture.messages->count(), 0);
    herInputIsThere();
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(card->save(), qPrintable(card->lastError()));
    QCOMPARE(holderNotes(result), kept);
    QCOMPARE(stored(results, result, name).toString(), QStringLiteral("Её название"));
}

// What she types, in every kind of editor, outlives a re-read made after ivanov stored his changes:
// "field:<alias>" is typed into the card's editor (keys into its line, "да" ticks its check box,
// "#<id>" picks that record), "cell:<part table>:<column>" into the first stored row's cell (with
// ":open" its editor is left open). Text that does not read is kept too, where the field held
// nothing before: her save then says which field it is, as it does without a re-read.
void TestCardInputAndRights::rereadKeepsWhatSheTypedInEveryKindOfEditor_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QVariant>("stores");   // her save; none when the text does not read
    QTest::newRow("text") << "field:НаименованиеОбъекта" << "Её название" << QVariant(QStringLiteral("Её название"));
    QTest::newRow("date") << "field:ДатаРегистрации" << "01.02.2026" << QVariant(QDate(2026, 2, 1));
    QTest::newRow("a date that does not read, where none was") << "field:ДатаРегистрации" << "31.02.2026" << QVariant();
    QTest::newRow("whole number") << "field:СрокПолезногоИспользованияЛет" << "7" << QVariant(7);
    QTest::newRow("an amount that does not read, where none was") << "field:ПервоначальнаяСтоимость" << "сто"
                                                                   << QVariant();
    QTest::newRow("check box") << "field:ИнициативнаяРазработка" << "да" << QVariant(true);
    QTest::newRow("link picked") << "field:ГрифСекретности" << "#3" << QVariant(3);
    QTest::newRow("a cell whose editor is still open") << "cell:ПравообладательРезультатыНИОКР:Примечание:open"
                                                       << "её примечание" << QVariant(QStringLiteral("её примечание"));
    QTest::newRow("a date cell that does not read, where none was") << "cell:АмортизацияИОстаточнаяСтоимость:Дата"
                                                                    << "31.02.2026" << QVariant();
}

void TestCardInputAndRights::rereadKeepsWhatSheTypedInEveryKindOfEditor()
{
    QFETCH(QString, where);
    QFETCH(QString, typed);
    QFETCH(QVariant, stores);
    const QStringList place = where.split(QLatin1Char(':'));
    const quint64 result = resultWithThreeHolders(QStringLiteral("Ввод: %1").arg(QTest::currentDataTag()));
    QVERIFY(result);
    // A stored depreciation row without a date.
    {
        ObjectDataUnit *rows = objectDataHelper->getContentDataUnitOnMetaAlias(QStringLiteral("АмортизацияИОстаточнаяСтоимость"));
        QVERIFY(rows);
        QList<FieldInfo> row{rows->getObjectField(QStringLiteral("Ссылка")), rows->getObjectField(QStringLiteral("Амортизация"))};
        row[0].value = QVariant::fromValue<qulonglong>(result);
        row[1].value = 100.0;
        quint64 id = 0;
        const bool inserted = objectDataHelper->insertObject(rows->getDataPurpose(), id, row).isSuccess();
        objectDataHelper->deleteObjectDataUnit(rows);
        QVERIFY(inserted);
    }
    std::unique_ptr<BaseItemDialog> card = openOtherCard(results, result);
    QVERIFY(card);
    card->getWidget()->show();

    // What her editor shows: a line's text, "да"/"нет" of a check box, "#<id>" of a picked record.
    FieldEdit *edit = place.first() == QStringLiteral("field") ? editor(card.get(), place.at(1)) : nullptr;
    TableWidget *grid = nullptr;
    int column = -1;
    const auto shown = [&]() -> QString {
        if (grid)
            return grid->text(0, column);
        if (auto *box = qobject_cast<QCheckBox *>(edit->widget()))
            return box->isChecked() ? QStringLiteral("да") : QStringLiteral("нет");
        if (qobject_cast<FieldDictTextEdit *>(edit))
            return QStringLiteral("#") + edit->getValue().toString();
        auto *line = qobject_cast<QLineEdit *>(edit->widget());
        return line ? line->text() : edit->widget()->findChild<QLineEdit *>()->text();
    };
    if (edit) {
        if (auto *box = qobject_cast<QCheckBox *>(edit->widget())) {
            box->click();
        } else if (auto *link = qobject_cast<FieldDictTextEdit *>(edit)) {
            link->pickRecord(typed.mid(1).toULongLong());
        } else {
            auto *line = qobject_cast<QLineEdit *>(edit->widget());
            if (!line)
                line = edit->widget()->findChild<QLineEdit *>();
            QVERIFY(line);
            line->setFocus();
            line->selectAll();
            typeKeys(line, typed);
        }
    } else {
        PartTableFrame *frame = partFrame(card.get(), place.at(1));
        QVERIFY(frame);
        grid = frame->getFieldsWidget();
        column = columnOf(grid, place.at(2));
        QVERIFY(column >= 0 && grid->rowCount() > 0 && grid->rowId(0) != 0);
        QTableWidget *table = grid->tableWidget();
        table->setCurrentCell(0, column);
        table->editItem(table->item(0, column));
        auto *cellEditor = table->viewport()->findChild<QLineEdit *>();
        QVERIFY(cellEditor);
        cellEditor->selectAll();
        typeKeys(cellEditor, typed);
        if (place.value(3) != QStringLiteral("open")) {
            // The view takes the cell's text once the key is handled.
            QTest::keyClick(cellEditor, Qt::Key_Return);
            QApplication::processEvents();
        }
        else
            QCOMPARE(cellEditor->text(), typed);
    }
    if (place.value(3) != QStringLiteral("open"))
        QCOMPARE(shown(), typed);

    // ivanov stores his words and a note of his meanwhile; a logic then reads her card again.
    QVERIFY(fixture.database.connectUser(QStringLiteral("ivanov")));
    {
        std::unique_ptr<BaseItemDialog> his = openOtherCard(results, result);
        QVERIFY(his);
        editor(his.get(), QStringLiteral("КлючевыеСлова"))->setValue(QStringLiteral("его слова"));
        editHolders(his.get(), QStringLiteral("note:3:его"));
        QVERIFY2(his->save(), qPrintable(his->lastError()));
    }
    QVERIFY(fixture.database.connectUser(QStringLiteral("demo")));
    fixture.messages->clear();
    card->initWidget();
    QCOMPARE(fixture.messages->count(), 0);
    QCOMPARE(shown(), typed);
    QVERIFY(card->getChecker()->haveChanged());
    QCOMPARE(editor(card.get(), QStringLiteral("КлючевыеСлова"))->getValue().toString(), QStringLiteral("его слова"));
    QCOMPARE(holderNotes(result).last(), QStringLiteral("его"));

    if (!stores.isValid()) {
        QVERIFY(!card->save());
        QCOMPARE(fixture.messages->count(MessageSink::Error), 1);
        QCOMPARE(fixture.messages->last().message,
                 edit ? QStringLiteral("Поле \"%1\" заполнено неверно.").arg(edit->getCaption())
                      : QStringLiteral("Табличная часть заполнена неверно."));
        QCOMPARE(shown(), typed);
        card->getChecker()->setChanged(false);
        return;
    }
    QVERIFY2(card->save(), qPrintable(card->lastError()));
    QCOMPARE(fixture.messages->count(), 0);
    if (edit)
        QCOMPARE(stored(results, result, place.at(1)).toString(), stores.toString());
    else
        QCOMPARE(holderNotes(result), (QStringList{typed, QStringLiteral("вторая"), QStringLiteral("его")}));
    QCOMPARE(stored(results, result, QStringLiteral("КлючевыеСлова")).toString(), QStringLiteral("его слова"));
}

// The question as the desktop shows it (the built-in box, not the test's recorder).
void TestCardInputAndRights::staleSaveQuestionRendered()
{
    const quint64 id = 3;
    const QString price = QStringLiteral("ЦенаРаботы");
    std::unique_ptr<BaseItemDialog> hers;
    openStaleCard(id, price, 7100000.0, 7200000.0, hers);
    if (QTest::currentTestFailed())
        return;
    hers->getWidget()->show();
    QString picture;
    QString kept;
    const auto answer = TestSupport::whenModalShows<QMessageBox>(
        [&](QMessageBox *box) {
            picture = render(box, QStringLiteral("card-stale-save-question.png"));
            for (QAbstractButton *button : box->buttons())
                if (button->text() == QStringLiteral("Оставить мои изменения")) {
                    kept = button->text();
                    button->click();
                }
        },
        20);
    MessageSink *recorder = SystemUtils::setMessageSink(nullptr);
    const bool saved = hers->save();
    SystemUtils::setMessageSink(recorder);
    QVERIFY(!saved);
    QVERIFY(!picture.isEmpty());
    QCOMPARE(kept, QStringLiteral("Оставить мои изменения"));
    QCOMPARE(editor(hers.get(), price)->getValue().toDouble(), 7200000.0);
    hers->getChecker()->setChanged(false);
}

void TestCardInputAndRights::failedRowStoresNothingAndTheNextSaveStoresAll_data()
{
    QTest::addColumn<quint64>("id");
    QTest::addColumn<double>("first");
    QTest::addColumn<double>("second");   // the amount whose row the database refuses
    QTest::newRow("a new record") << quint64(0) << 1111.5 << 2222.5;
    QTest::newRow("a stored record") << quint64(1) << 3333.5 << 4444.5;
}

// Two new rows of a part table, the second refused by the database: the save stores nothing, not
// the record (when new) nor the first row, and the card keeps both rows to be stored. Once the
// database takes them, the next save stores the record once and each row once.
void TestCardInputAndRights::failedRowStoresNothingAndTheNextSaveStoresAll()
{
    QFETCH(quint64, id);
    QFETCH(double, first);
    QFETCH(double, second);
    const QString partAlias = QStringLiteral("АмортизацияИОстаточнаяСтоимость");
    const MetaObject *part = objectHelper->metaObjectByAlias(partAlias, MetabaseConstants::partTable);
    QVERIFY(part && part->field(QStringLiteral("Амортизация")) && part->field(QStringLiteral("Ссылка")));
    const QString partSql = QStringLiteral("%1.\"%2\"").arg(part->schema, part->storedName);
    const QString amountSql = QStringLiteral("\"%1\"").arg(part->field(QStringLiteral("Амортизация"))->storedName);
    const QString ownerSql = QStringLiteral("\"%1\"").arg(part->field(QStringLiteral("Ссылка"))->storedName);
    auto rowsOf = [&](double amount) {
        QSqlQuery query(dbUtils->getDb());
        query.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?").arg(ownerSql, partSql, amountSql));
        query.addBindValue(amount);
        QList<quint64> owners;
        if (query.exec())
            while (query.next())
                owners << query.value(0).toULongLong();
        return owners;
    };
    const QString name = QStringLiteral("Результат с отвергнутой строкой %1").arg(QTest::currentDataTag());
    const int resultsBefore = storedCount(results);

    BaseItemDialog *card = openCard(results, id);
    QVERIFY(card);
    if (id == 0)
        editor(card, QStringLiteral("НаименованиеОбъекта"))->setValue(name);
    PartTableFrame *frame = partFrame(card, partAlias);
    QVERIFY(frame);
    TableWidget *grid = frame->getFieldsWidget();
    const int amountColumn = columnOf(grid, QStringLiteral("Амортизация"));
    QVERIFY(amountColumn >= 0);
    for (double amount : {first, second})
        grid->tableWidget()->item(frame->addItem(), amountColumn)->setText(QString::number(amount, 'f', 1));
    const int rowsShown = grid->rowCount();
    {
        QSqlQuery query(dbUtils->getDb());
        if (fixture.database.isPostgres()) {
            QVERIFY(query.exec(QStringLiteral("CREATE FUNCTION %1.vn_test_fail() RETURNS trigger AS $$ BEGIN "
                                              "RAISE EXCEPTION 'строка отвергнута'; END $$ LANGUAGE plpgsql").arg(part->schema)));
            QVERIFY(query.exec(QStringLiteral("CREATE TRIGGER vn_test_fail BEFORE INSERT ON %1 FOR EACH ROW WHEN (NEW.%2 = %3) "
                                              "EXECUTE FUNCTION %4.vn_test_fail()")
                                   .arg(partSql, amountSql).arg(second).arg(part->schema)));
        } else {
            QVERIFY(query.exec(QStringLiteral("CREATE TRIGGER %1.vn_test_fail BEFORE INSERT ON \"%2\" WHEN NEW.%3 = %4 "
                                              "BEGIN SELECT RAISE(ABORT, 'строка отвергнута'); END")
                                   .arg(part->schema, part->storedName, amountSql).arg(second)));
        }
        const bool saved = card->save();
        if (fixture.database.isPostgres()) {
            QVERIFY(query.exec(QStringLiteral("DROP TRIGGER vn_test_fail ON %1").arg(partSql)));
            QVERIFY(query.exec(QStringLiteral("DROP FUNCTION %1.vn_test_fail()").arg(part->schema)));
        } else {
            QVERIFY(query.exec(QStringLiteral("DROP TRIGGER %1.vn_test_fail").arg(part->schema)));
        }
        QVERIFY(!saved);
    }
    QVERIFY(!dbUtils->haveTransaction());
    QCOMPARE(fixture.messages->count(MessageSink::Error), 1);
    QCOMPARE(fixture.messages->last().message, QStringLiteral("Строки табличной части не сохранены."));
    QCOMPARE(card->getObjectInfo().id, id);
    QCOMPARE(storedCount(results), resultsBefore);
    QCOMPARE(rowsOf(first), QList<quint64>());
    QCOMPARE(grid->rowCount(), rowsShown);
    QVERIFY(card->getChecker()->haveChanged());

    QVERIFY2(card->save(), qPrintable(card->lastError()));
    const quint64 stored = card->getObjectInfo().id;
    QVERIFY(stored != 0);
    QCOMPARE(storedCount(results), resultsBefore + (id == 0 ? 1 : 0));
    QCOMPARE(rowsOf(first), QList<quint64>{stored});
    QCOMPARE(rowsOf(second), QList<quint64>{stored});
    // Stored rows are not stored twice by the next save.
    editor(card, QStringLiteral("НаименованиеОбъекта"))->setValue(name + QStringLiteral(" (2)"));
    QVERIFY2(card->save(), qPrintable(card->lastError()));
    QCOMPARE(rowsOf(first), QList<quint64>{stored});
}

void TestCardInputAndRights::cardSaveWhenHerSessionEnds_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<quint64>("id");           // 0: a new record
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("endedAt");      // "before": before the save; else the operation inside it
    QTest::newRow("a stored contract, ended before the save") << contracts << quint64(2) << "Основание" << "before";
    QTest::newRow("a stored contract, ended inside the save") << contracts << quint64(2) << "Основание" << "PUT";
    QTest::newRow("a new result, ended inside the save") << results << quint64(0) << "НаименованиеОбъекта" << "POST";
}

// petrova's session ends on the server while her card is open. Ended before the save, the save
// opens the connection again and stores what she changed, and only that. Ended inside it, nothing
// of the save is stored, she is told, her card keeps what she typed (a new record's card stays
// that of a new record), and the next save stores it once.
void TestCardInputAndRights::cardSaveWhenHerSessionEnds()
{
    QFETCH(QString, table);
    QFETCH(quint64, id);
    QFETCH(QString, field);
    QFETCH(QString, endedAt);
    if (!fixture.database.isPostgres())
        QSKIP("Sessions a server ends: PostgreSQL only");
    const QString value = QStringLiteral("После обрыва сессии: %1").arg(QTest::currentDataTag());
    QVERIFY(fixture.database.connectUser(QStringLiteral("petrova")));
    const int countBefore = storedCount(table);
    BaseItemDialog *card = openCard(table, id);
    QVERIFY(card);
    const QString untouched = QStringLiteral("ЦенаРаботы");
    const QVariant untouchedBefore = id ? stored(table, id, untouched) : QVariant();
    editor(card, field)->setValue(value);
    auto endHerSession = [] {
        return TestSupport::endSessions(QStringLiteral("pid = %1").arg(TestSupport::backendPid(dbUtils->getDb())));
    };
    const auto noHook = qScopeGuard([this] { fixture.runner.onOperation = nullptr; });
    if (endedAt == QStringLiteral("before")) {
        QCOMPARE(endHerSession(), 1);
    } else {
        // The session ends while the logics of the save run, its record written but not committed.
        fixture.runner.onOperation = [&](const QString &operation) {
            if (operation == endedAt) {
                fixture.runner.onOperation = nullptr;
                endHerSession();
            }
        };
        fixture.messages->clear();
        QVERIFY(!card->save());
        QVERIFY(!dbUtils->haveTransaction());
        QCOMPARE(fixture.messages->count(MessageSink::Error), 1);
        QCOMPARE(card->lastError(), QStringLiteral("Соединение с базой данных было потеряно и восстановлено: действие не "
                                                   "выполнено, повторите его."));
        QCOMPARE(fixture.messages->last().hint, card->lastError());
        QCOMPARE(storedCount(table), countBefore);
        if (id)
            QVERIFY(stored(table, id, field).toString() != value);
        QCOMPARE(card->getObjectInfo().id, id);
        QCOMPARE(editor(card, field)->getValue().toString(), value);
        QVERIFY(card->getChecker()->haveChanged());
    }
    QVERIFY2(card->save(), qPrintable(card->lastError()));
    const quint64 savedId = card->getObjectInfo().id;
    QVERIFY(savedId != 0);
    QCOMPARE(storedCount(table), countBefore + (id ? 0 : 1));
    QCOMPARE(stored(table, savedId, field).toString(), value);
    if (id)
        QCOMPARE(stored(table, id, untouched), untouchedBefore);
    QVERIFY(!card->getChecker()->haveChanged());
}

void TestCardInputAndRights::partRowsSaveWhenHerSessionEnds_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("endedAt"); // "before": before the save; else the operation inside it
    for (const char *user : {"demo", "kuznetsova"})
        for (const char *endedAt : {"before", "PUT"})
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(user), QLatin1String(endedAt))))
                << QString::fromLatin1(user) << QString::fromLatin1(endedAt);
}

// The same for the rows of a part table: a row changed, one added and one removed. A save the lost
// session cut stores none of them and keeps them in the card; the next save stores each once.
void TestCardInputAndRights::partRowsSaveWhenHerSessionEnds()
{
    QFETCH(QString, user);
    QFETCH(QString, endedAt);
    if (!fixture.database.isPostgres())
        QSKIP("Sessions a server ends: PostgreSQL only");
    const quint64 result = resultWithThreeHolders(QStringLiteral("Строки после обрыва сессии: %1").arg(QTest::currentDataTag()));
    QVERIFY(result);
    QVERIFY(fixture.database.connectUser(user));
    BaseItemDialog *card = openCard(results, result);
    QVERIFY(card);
    editHolders(card, QStringLiteral("note:1:её|add:новая|remove:3"));
    if (QTest::currentTestFailed())
        return;
    const QStringList before = holderNotes(result);
    auto endHerSession = [] {
        return TestSupport::endSessions(QStringLiteral("pid = %1").arg(TestSupport::backendPid(dbUtils->getDb())));
    };
    const auto noHook = qScopeGuard([this] { fixture.runner.onOperation = nullptr; });
    if (endedAt == QStringLiteral("before")) {
        QCOMPARE(endHerSession(), 1);
    } else {
        fixture.runner.onOperation = [&](const QString &operation) {
            if (operation == endedAt) {
                fixture.runner.onOperation = nullptr;
                endHerSession();
            }
        };
        fixture.messages->clear();
        QVERIFY(!card->save());
        QVERIFY(!dbUtils->haveTransaction());
        QCOMPARE(card->lastError(), QStringLiteral("Соединение с базой данных было потеряно и восстановлено: действие не "
                                                   "выполнено, повторите его."));
        QCOMPARE(holderNotes(result), before);
        QVERIFY(card->getChecker()->haveChanged());
    }
    fixture.messages->clear();
    QVERIFY2(card->save(), qPrintable(card->lastError()));
    QCOMPARE(fixture.messages->count(MessageSink::Question), 0);
    QCOMPARE(holderNotes(result), (QStringList{QStringLiteral("её"), QStringLiteral("вторая"), QStringLiteral("новая")}));
    QVERIFY(!card->getChecker()->haveChanged());
}

void TestCardInputAndRights::cardSaveBehindAnotherConnectionsLockSaysTheRecordIsBusy_data()
{
    QTest::addColumn<QString>("user");
    QTest::newRow("demo") << QStringLiteral("demo");
    QTest::newRow("kuznetsova") << QStringLiteral("kuznetsova");
}

// A card's save of a record another connection holds (its row on PostgreSQL, the file's write
// lock on SQLite) waits as long as the settings say, then says the record is busy: nothing is
// stored and the card keeps what was typed, to be stored once the other connection lets go.
void TestCardInputAndRights::cardSaveBehindAnotherConnectionsLockSaysTheRecordIsBusy()
{
    QFETCH(QString, user);
    const quint64 id = 5;
    const QString basis = QStringLiteral("Основание");
    const QString value = QStringLiteral("За чужой блокировкой: %1").arg(user);
    QString error;
    const auto restore = qScopeGuard([&] {
        objectGuiHelper->clearWindows();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY2(WindowTestFixture::reopenWithLockTimeLimit(0, error), qPrintable(error));
    });
    QVERIFY2(WindowTestFixture::reopenWithLockTimeLimit(1, error), qPrintable(error));
    QVERIFY(fixture.database.connectUser(user));
    BaseItemDialog *card = openCard(contracts, id);
    QVERIFY(card);
    const QVariant before = stored(contracts, id, basis);
    editor(card, basis)->setValue(value);
    RecordHolder holder(objectHelper->metaObject(tableOf(contracts)), basis, id);
    QVERIFY2(holder.isHolding(), qPrintable(holder.errorString()));

    // While it waits the card says so, with the wait cursor, and the window is painted again as
    // the desktop asks: a look taken from the event loop, which the wait keeps going.
    card->getWidget()->show();
    QApplication::processEvents();
    LockWaitLook look(card->getWidget(), folder + QStringLiteral("/card-waiting-for-lock-%1.png").arg(user));

    QElapsedTimer timer;
    timer.start();
    QVERIFY(!card->save());
    const qint64 waited = timer.elapsed();
    QCOMPARE(look.text, QStringLiteral("Запись сейчас изменяет другой пользователь: сохранение ждёт, пока он закончит "
                                       "(не дольше 1 с)."));
    QVERIFY(look.waitCursor);
    QVERIFY(!look.picture.isEmpty());
    QVERIFY2(look.repaints() > 0, "the card was not painted while the save waited");
    QVERIFY(!card->getWidget()->findChild<QLabel *>(QStringLiteral("lockWaitLabel"))->isVisible());
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY2(card->lastError().endsWith(QStringLiteral("Запись занята: её сейчас изменяет другой пользователь. "
                                                        "Повторите действие позже.")),
             qPrintable(card->lastError()));
    QVERIFY2(waited >= 900 && waited < 8000, qPrintable(QString::number(waited)));
    QVERIFY(!dbUtils->haveTransaction());
    QCOMPARE(fixture.messages->count(MessageSink::Error), 1);
    QCOMPARE(editor(card, basis)->getValue().toString(), value);
    QVERIFY(card->getChecker()->haveChanged());

    QVERIFY(holder.release());
    QCOMPARE(stored(contracts, id, basis), before);
    QVERIFY2(card->save(), qPrintable(card->lastError()));
    QCOMPARE(stored(contracts, id, basis).toString(), value);
}

void TestCardInputAndRights::writeOfItsOwnBehindAnotherConnectionsLockWaitsAsAUnitDoes_data()
{
    cardSaveBehindAnotherConnectionsLockSaysTheRecordIsBusy_data();
}

// A field set outside any unit of writes (a procedure's, a program's of its own) waits for a
// record another connection holds as a card's save does: the windows hear of the wait and of
// its end, and then it says the record is busy, nothing stored.
void TestCardInputAndRights::writeOfItsOwnBehindAnotherConnectionsLockWaitsAsAUnitDoes()
{
    QFETCH(QString, user);
    const quint64 id = 5;
    const QString basis = QStringLiteral("Основание");
    QString error;
    QList<bool> told;
    const WriteUnit::LockWaitHandler before = WriteUnit::setLockWaitHandler([&told](bool waits) {
        if (told.isEmpty() || told.last() != waits)
            told << waits;
    });
    ObjectDataUnit *unit = objectDataHelper->getContentDataUnitOnMetaAlias(contracts);
    const auto restore = qScopeGuard([&] {
        WriteUnit::setLockWaitHandler(before);
        objectDataHelper->deleteObjectDataUnit(unit);
        QVERIFY2(WindowTestFixture::reopenWithLockTimeLimit(0, error), qPrintable(error));
    });
    QVERIFY(unit);
    QVERIFY2(WindowTestFixture::reopenWithLockTimeLimit(1, error), qPrintable(error));
    QVERIFY(fixture.database.connectUser(user));
    const QVariant was = stored(contracts, id, basis);
    FieldInfo field = unit->getObjectField(basis);
    field.value = QStringLiteral("Своей записью: %1").arg(user);
    RecordHolder holder(objectHelper->metaObject(tableOf(contracts)), basis, id);
    QVERIFY2(holder.isHolding(), qPrintable(holder.errorString()));

    QElapsedTimer timer;
    timer.start();
    const ObjectOperationResult refused = objectDataHelper->updateObject(unit->getDataPurpose(), id, {field});
    const qint64 waited = timer.elapsed();
    QVERIFY(!refused.isSuccess());
    QVERIFY2(refused.further().endsWith(QStringLiteral("Запись занята: её сейчас изменяет другой пользователь. "
                                                        "Повторите действие позже.")),
             qPrintable(refused.message() + QLatin1Char('|') + refused.further()));
    QCOMPARE(told, (QList<bool>{true, false}));
    QVERIFY2(waited >= 900 && waited < 8000, qPrintable(QString::number(waited)));
    QVERIFY(!dbUtils->haveTransaction());

    QVERIFY(holder.release());
    QCOMPARE(stored(contracts, id, basis), was);
    const ObjectOperationResult written = objectDataHelper->updateObject(unit->getDataPurpose(), id, {field});
    QVERIFY2(written.isSuccess(), qPrintable(written.message() + QLatin1Char('|') + written.further()));
    QCOMPARE(stored(contracts, id, basis), field.value);
    field.value = was;
    QVERIFY(objectDataHelper->updateObject(unit->getDataPurpose(), id, {field}).isSuccess());
}

void TestCardInputAndRights::anExchangeIdentifierAnotherContractHoldsIsRefusedInRussian_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("holder");
    QTest::newRow("demo") << QStringLiteral("demo") << QStringLiteral("у записи «ГК-14.101.21.0007» (код 1).");
    // The contract that holds it is hidden from her: it stays unnamed.
    QTest::newRow("kuznetsova") << QStringLiteral("kuznetsova") << QStringLiteral("у записи, которая вам недоступна.");
}

// The database keeps a contract's exchange identifier to one contract: a card given one another
// contract holds is told so in Russian, with the field and the contract that holds it, nothing
// is stored and the card keeps what was typed.
void TestCardInputAndRights::anExchangeIdentifierAnotherContractHoldsIsRefusedInRussian()
{
    QFETCH(QString, user);
    QFETCH(QString, holder);
    const quint64 id = 5;
    const QString identifier = QStringLiteral("Ууидгезо");
    const QString twin = QStringLiteral("ОБМЕН-ДВОЙНИК-") + user;
    changeRecord(QStringLiteral("statement"), 1, identifier, twin);
    const auto restore = qScopeGuard([&] { changeRecord(QStringLiteral("statement"), 1, identifier, QString()); });
    QVERIFY(fixture.database.connectUser(user));
    BaseItemDialog *card = openCard(contracts, id);
    QVERIFY(card);
    const QVariant before = stored(contracts, id, identifier);
    FieldEdit *edit = editor(card, identifier);
    QVERIFY(edit);
    edit->setValue(twin);
    QVERIFY(!card->save());
    QVERIFY2(card->lastError().endsWith(QStringLiteral("Такое значение уже есть у другой записи: у каждой записи оно "
                                                        "должно быть своим. Поле «Ууидгезо»: это значение есть ")
                                         + holder),
             qPrintable(card->lastError()));
    QVERIFY(!dbUtils->haveTransaction());
    QCOMPARE(stored(contracts, id, identifier), before);
    QCOMPARE(editor(card, identifier)->getValue().toString(), twin);
    QVERIFY(card->getChecker()->haveChanged());
}

void TestCardInputAndRights::aLoginAnotherUserHoldsIsRefusedNamingTheField_data()
{
    QTest::addColumn<quint64>("user");          // the card's user; 0: a new one
    QTest::addColumn<QString>("login");
    QTest::addColumn<int>("renamedAtOnce");   // ms another program holds its rename open; -1: none
    QTest::newRow("sidorov given petrova's login") << quint64(4) << QStringLiteral("petrova") << -1;
    QTest::newRow("a new user given petrova's login") << quint64(0) << QStringLiteral("petrova") << -1;
    // Another administrator gives petrova the same new login at the same moment: the one whose
    // save comes second is refused once the first is stored, not both stored.
    QTest::newRow("one new login given by two programs at once") << quint64(4) << QStringLiteral("lebedeva") << 400;
}

// The database keeps a login to one user: a user's card given a login another user holds is
// refused naming the field and that user, nothing is stored and the card keeps what was typed.
void TestCardInputAndRights::aLoginAnotherUserHoldsIsRefusedNamingTheField()
{
    QFETCH(quint64, user);
    QFETCH(QString, login);
    QFETCH(int, renamedAtOnce);
    const QString users = QStringLiteral("Пользователи");
    const QString field = QStringLiteral("Логин");
    const quint64 sidorov = 4, petrova = 3;
    const int usersBefore = storedCount(users);
    const auto restore = qScopeGuard([&] {
        QSqlQuery query(dbUtils->getDb());
        query.exec(QStringLiteral("UPDATE s_content.\"Пользователи\" SET \"Логин\" = 'petrova' WHERE \"Код\" = 3"));
    });
    BaseItemDialog *card = openCard(users, user);
    QVERIFY(card);
    FieldEdit *edit = editor(card, field);
    QVERIFY(edit);
    edit->setValue(login);
    std::unique_ptr<ConcurrentChange> rename;
    if (renamedAtOnce >= 0) {
        rename.reset(new ConcurrentChange(objectHelper->metaObject(tableOf(users)), field, petrova, login, renamedAtOnce));
        QVERIFY2(rename->isHolding(), qPrintable(rename->errorString()));
    }
    QVERIFY(!card->save());
    if (rename)
        QVERIFY2(rename->committed(), qPrintable(rename->errorString()));
    QVERIFY2(card->lastError().endsWith(QStringLiteral("Такое значение уже есть у другой записи: у каждой записи оно "
                                                        "должно быть своим. Поле «Логин»: это значение есть у записи "
                                                        "«Петрова Анна Сергеевна» (код 3).")),
             qPrintable(card->lastError()));
    QVERIFY(!dbUtils->haveTransaction());
    QCOMPARE(storedCount(users), usersBefore);
    QCOMPARE(stored(users, sidorov, field).toString(), QStringLiteral("sidorov"));
    QCOMPARE(stored(users, petrova, field).toString(), login);
    QCOMPARE(editor(card, field)->getValue().toString(), login);
    QVERIFY(card->getChecker()->haveChanged());
}


void TestCardInputAndRights::aDeletionWhoseRightsReadEndsTheSessionSaysSo_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("read");   // the table (by alias or stored name) whose read ends the session; empty: the record's own
    QTest::addColumn<bool>("inside");    // in the deletion's transaction; else before it, at a read and its second try
    QTest::newRow("a role, at the rights change counters") << "Роли" << "s_content.vn_rights_changes" << true;
    QTest::newRow("a role, at the read of who holds the roles before the deletion") << "Роли" << "СоответствиеРолейИПользователей" << false;
    QTest::newRow("a role, at the read of the role itself") << "Роли" << "" << true;
}

// The administrator deletes a record of a table only an administrator changes from its window
// (which deletes it itself when no logics are loaded) and her session ends at a read that decides whether she may: she is told the connection was
// lost, never that only an administrator may change the table, and the record stays, to be
// deleted at the next try.
void TestCardInputAndRights::aDeletionWhoseRightsReadEndsTheSessionSaysSo()
{
    QFETCH(QString, table);
    QFETCH(QString, read);
    QFETCH(bool, inside);
    if (!fixture.database.isPostgres())
        QSKIP("Sessions a server ends: PostgreSQL only");
    const MetaObject *meta = objectHelper->metaObjectByAlias(table, MetabaseConstants::dictTable);
    QVERIFY(meta);
    const auto storedName = [](const MetaObject *t) { return QStringLiteral("%1.\"%2\"").arg(t->schema, t->storedName); };
    const QString ownTable = storedName(meta);
    quint64 id = 0;
    const ObjectOperationResult made = objectDataHelper->insertObject(
        objectDataHelper->purposeOf(meta), id,
        {FieldInfo(QStringLiteral("Наименование"), QStringLiteral("Удаляемая: %1").arg(QTest::currentDataTag()), QString(), QString())});
    QVERIFY2(made.isSuccess() && id, qPrintable(made.further()));
    const int countBefore = storedCount(table);
    objectGuiHelper->setLogicRunner(nullptr);
    const auto logicsBack = qScopeGuard([this] { objectGuiHelper->setLogicRunner(&fixture.runner); });
    BaseTableWindow *window = openTable(table);
    QVERIFY(window && window->selectRecord(id));
    const MetaObject *readTable = objectHelper->metaObjectByAlias(read);
    const QString cut = read.isEmpty() ? ownTable : readTable ? storedName(readTable) : read;
    QVERIFY(TestSupport::cutSessionAtRead(dbUtils->getDb(), cut, inside, QString(), inside ? 1 : 2));
    fixture.messages->addAnswer(1);
    window->deleteRecord();
    QVERIFY(TestSupport::sessionWasCut(dbUtils->getDb(), cut));
    QVERIFY(!dbUtils->haveTransaction());
    QCOMPARE(fixture.messages->count(MessageSink::Error), 1);
    QCOMPARE(fixture.messages->last().message, QStringLiteral("Запись не удалена."));
    QCOMPARE(fixture.messages->last().hint, ConnectionState::lostText(true));
    QCOMPARE(storedCount(table), countBefore);
    fixture.messages->clear();
    QVERIFY(window->selectRecord(id));
    fixture.messages->addAnswer(1);
    window->deleteRecord();
    QCOMPARE(fixture.messages->count(MessageSink::Error), 0);
    QCOMPARE(storedCount(table), countBefore - 1);
}

QTEST_MAIN(TestCardInputAndRights)
#include "tst_cardinputandrights.moc"
