// The R&D result card opened through the framework on the demo data: the work names, the head
// contract's number, date and links it fills from the result's contract document and the top of
// that document's parent chain, what it locks, shows and saves, and that every other operation
// is left to the dictionary-item base.
#include <memory>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>

#include "basebusinesslogic.h"
#include "basebusinesslogiccreator.h"
#include "baseframe.h"
#include "baseitemdialog.h"
#include "changeschecker.h"
#include "dbutils.h"
#include "fielddicttextedit.h"
#include "fieldedit.h"
#include "messagerecorder.h"
#include "metabaseconstants.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "objectguihelper.h"
#include "objectqvariantproperty.h"
#include "objectwidgetconstants.h"
#include "objectwidgetnames.h"
#include "pluginloader.h"
#include "plugintestbed.h"
#include "testsupport.h"

using ObjectInfo = ObjectHelper::ObjectInfo;

namespace {

// Table aliases that PluginTestBed resolves through table(), insert() and field(). Every card
// under test is a row of results, and every chain it reads is made of rows of contracts.
const QString results = QStringLiteral("РезультатыНиокр");
const QString contracts = QStringLiteral("ДоговорныеДокументы");

// The result's fields the card derives.
const QString document = QStringLiteral("НомерДоговора");
// The derived work name is built from the result's own contract document. In the fixtures it is
// the work type's text, a blank, then the cipher, as the rows at 233 to 237 expect.
const QString workName = QStringLiteral("НаименованиеРаботыВычислимое");
const QString documentLink = QStringLiteral("СсылкаНаДоговорнойДокумент");
// The head work name, number and date come from the top of the document's parent chain, not from
// the document itself.
const QString headWorkName = QStringLiteral("НаименованиеРаботыГоловногоКонтрактаНиокр");
const QString headNumber = QStringLiteral("НомерКонтрактаДляНиокр");
const QString headDate = QStringLiteral("ДатаКонтракта");
const QString head = QStringLiteral("НомерКонтракта");
const QString headLink = QStringLiteral("СсылкаНаКонтракт");
const QStringList lockedTexts = {workName, headWorkName, headNumber, headDate};

// The contract document К-2023/3 of the demo data: what stale links of the fixtures name.
const quint64 unrelatedContract = 6;

// A result whose derived fields hold what no contract gives, so the card must replace them.
QVariantMap staleResult(const QVariant &documentId)
{
    // An invalid documentId makes a result that names no contract document. Head, headLink and
    // documentLink all point at record 6, so a test can tell a replaced link from a kept one.
    return {{QStringLiteral("НаименованиеОбъекта"), QStringLiteral("Испытуемый результат")},
            {document, documentId},
            {workName, QStringLiteral("прежнее наименование")},
            {headWorkName, QStringLiteral("прежнее головное наименование")},
            {headNumber, QStringLiteral("прежний номер")},
            {headDate, QDate(2000, 1, 1)},
            {head, unrelatedContract},
            {headLink, unrelatedContract},
            {documentLink, unrelatedContract}};
}

// The record operations the window helper is asked to run while it lives, as "PUT 7".
class OperationLog
{
public:
    // Only requests whose object is a dictionary item are recorded. The table argument is ignored,
    // so one log catches the card's writes whatever table it belongs to.
    OperationLog()
    {
        connection = QObject::connect(objectGuiHelper, &ObjectGuiHelper::operationRequested,
                                      [this](const ObjectInfo &object, const ObjectInfo &, const QString &operation) {
                                          if (object.alias == MetabaseConstants::dictItem)
                                              operations << QStringLiteral("%1 %2").arg(operation).arg(object.id);
                                      });
    }
    // The lambda captures this, so the connection is cut before the log dies. Otherwise a later
    // request would write into a destroyed list.
    ~OperationLog() { QObject::disconnect(connection); }
    int count(const QString &operation) const
    {
        // The name is used as a regex anchored at the start with a trailing space. For {"PUT 2",
        // "POST 0"}, count("PUT") is 1 and count("POST") is 1.
        return operations.filter(QRegularExpression(QStringLiteral("^%1 ").arg(operation))).size();
    }
    QStringList operations;

private:
    QMetaObject::Connection connection;
};

} // namespace

// Every test inserts its own result through the bed, opens its card and compares what the editors
// show with what the database holds. cleanup closes the windows so the next open builds a fresh
// card.
class NiokrResultCardTest : public QObject
{
    Q_OBJECT
private:
    // Set up once in initTestCase and torn down in cleanupTestCase. It supplies the loader, the
    // message recorder and the demo connections that all tests share.
    PluginTestBed bed;

    // Inserts a contract document whose number is "Н-" plus the cipher and returns its id, which
    // is 0 when the insert fails. An invalid parent makes the record the top of its own chain.
    static quint64 contract(const QVariant &workType, const QString &cipher, const QVariant &parent = QVariant())
    {
        return PluginTestBed::insert(contracts, {{QStringLiteral("НомерКонтракта"), QStringLiteral("Н-") + cipher},
                                                 {QStringLiteral("ДатаЗаключенияКонтракта"), QDate(2024, 2, 3)},
                                                 {QStringLiteral("ВидРаботы"), workType},
                                                 {QStringLiteral("ШифрРаботы"), cipher},
                                                 {QStringLiteral("ИдентификаторРодительскойЗаписи"), parent}});
    }
    // Writes one field of one row through a content data unit, which is deleted on every path
    // after it is made. Returns false if no unit could be made or the update did not succeed.
    static bool update(const QString &tableAlias, quint64 id, const QString &fieldAlias, const QVariant &value)
    {
        // The third argument is a test-named owner with id 0, so the unit is not tied to any open
        // window.
        ObjectDataUnit *unit = objectDataHelper->getContentDataUnit(PluginTestBed::table(tableAlias), ObjectInfo(),
                                                                    ObjectInfo(QStringLiteral("NIOKRTEST"), 0));
        if (!unit)
            return false;
        FieldInfo field = unit->getObjectField(fieldAlias);
        field.value = value;
        const bool done = objectDataHelper->updateObject(unit->getDataPurpose(), id, {field}).isSuccess();
        objectDataHelper->deleteObjectDataUnit(unit);
        return done;
    }
    // Returns a placeholder string when the card has no editor for the field, so a comparison
    // fails with a readable value instead of dereferencing null.
    static QVariant shown(ObjectWidget *card, const QString &field)
    {
        FieldEdit *edit = PluginTestBed::editorOf(card, field);
        return edit ? edit->getValue() : QVariant(QStringLiteral("<no editor>"));
    }
    // A missing editor counts as not locked, so a QVERIFY on a field the card lacks fails.
    static bool locked(ObjectWidget *card, const QString &field)
    {
        FieldEdit *edit = PluginTestBed::editorOf(card, field);
        return edit && edit->getReadOnly();
    }
    // Reads the database, not the card, so it shows what opening actually saved.
    static QVariant stored(quint64 id, const QString &field) { return PluginTestBed::field(results, id, field); }
    // Every stored field of a result, the system's own included, by alias.
    static QVariantMap storedRow(quint64 id)
    {
        QVariantMap row;
        // The unit is scoped to the single item. Privilege mode is set before refresh. The row is
        // filled only when exactly one item comes back; otherwise an empty map is returned.
        ObjectDataUnit *unit = objectDataHelper->getContentDataUnit(PluginTestBed::item(id), PluginTestBed::table(results),
                                                                    ObjectInfo(QStringLiteral("NIOKRROW"), 0));
        if (!unit)
            return row;
        unit->setPrivilegeMode(true);
        if (unit->refresh() && unit->getDataItemsCount() == 1)
            for (const FieldInfo &f : unit->getObjectFieldsWithValues(0))
                row.insert(f.name, f.value);
        objectDataHelper->deleteObjectDataUnit(unit);
        return row;
    }
    // The logic the loader holds for this item of the results table. It is null when no card for
    // it is open.
    BaseBusinessLogic *logicOf(quint64 id) const
    {
        return bed.loader->findBusinessLogic(PluginTestBed::item(id), PluginTestBed::table(results));
    }
    // Returns the first child widget with that name. The result is null when no child matches or
    // the child is not a BaseFrame.
    static BaseFrame *frameOf(ObjectWidget *card, const QString &name)
    {
        for (ObjectWidget *child : card->getObjectWidgets())
            if (child->getObjectWidgetName() == name)
                return qobject_cast<BaseFrame *>(child);
        return nullptr;
    }
    // A frame without a caption label counts as not showing one.
    static bool captionShown(BaseFrame *frame)
    {
        auto *label = frame->frame()->findChild<QLabel *>(QStringLiteral("captionLabel"));
        return label && !label->isHidden();
    }

private slots:
    // Fails here if no creator is registered for dictionary items of the results table, since
    // every later test would otherwise exercise only the base logic.
    void initTestCase()
    {
        if (TestSupport::isPostgresRun())
            VN_REQUIRE_POSTGRES();
        QVERIFY2(bed.setUp(QStringLiteral("niokrdictitembusinesslogic")), qPrintable(bed.errorString()));
        QVERIFY(bed.loader->businessLogicCreator(MetabaseConstants::dictItem, results));
    }
    void cleanupTestCase() { bed.tearDown(); }
    // Clears the recorder so each test's count of user messages covers only that test.
    void init() { bed.recorder->clear(); }
    // Closing every window means the next openCard builds a new card and runs the logic's filling
    // again.
    void cleanup() { PluginTestBed::closeAllWindows(); }

    // Each row names a demo contract document and what its chain gives. The work name comes from
    // the document itself, while the head work name, number, date and link come from the chain's
    // top, record 1 or 4.
    void headFieldsComeFromTheTopOfTheChain_data()
    {
        QTest::addColumn<quint64>("documentId");
        QTest::addColumn<QString>("expectedWorkName");
        QTest::addColumn<QString>("expectedHeadWorkName");
        QTest::addColumn<QString>("expectedNumber");
        QTest::addColumn<QDate>("expectedDate");
        QTest::addColumn<quint64>("expectedHead");
        // The demo chains: ГК-14.101.21.0007 <- Д-2021/45 <- Д-2022/07 and ГК-02.512.22.0031 <- Д-2022/118.
        QTest::newRow("document is its own head") << quint64(1) << "ОКР Прибор-21" << "ОКР Прибор-21"
                                                  << "ГК-14.101.21.0007" << QDate(2021, 3, 1) << quint64(1);
        // Document 2's parent is 1, so its own work name differs from the head work name taken
        // from 1.
        QTest::newRow("one level below the head") << quint64(2) << "ОКР Прибор-21-БОС" << "ОКР Прибор-21"
                                                  << "ГК-14.101.21.0007" << QDate(2021, 3, 1) << quint64(1);
        // Document 3 climbs 3 → 2 → 1, so the head fields still come from record 1.
        QTest::newRow("two levels below the head") << quint64(3) << "ОТР Прибор-21-ОО" << "ОКР Прибор-21"
                                                   << "ГК-14.101.21.0007" << QDate(2021, 3, 1) << quint64(1);
        QTest::newRow("another chain") << quint64(5) << "НИР Орион-22-ММ" << "НИР Орион-22"
                                       << "ГК-02.512.22.0031" << QDate(2022, 4, 20) << quint64(4);
    }
    // The result starts with staleResult, so every compared value must have been written by the
    // card's filling, not kept from the insert.
    void headFieldsComeFromTheTopOfTheChain()
    {
        QFETCH(quint64, documentId);
        QFETCH(QString, expectedWorkName);
        QFETCH(QString, expectedHeadWorkName);
        QFETCH(QString, expectedNumber);
        QFETCH(QDate, expectedDate);
        QFETCH(quint64, expectedHead);
        const quint64 id = PluginTestBed::insert(results, staleResult(documentId));
        QVERIFY(id);

        BaseItemDialog *card = PluginTestBed::openCard(results, id);
        QVERIFY(card);
        QCOMPARE(shown(card, workName).toString(), expectedWorkName);
        QCOMPARE(shown(card, headWorkName).toString(), expectedHeadWorkName);
        QCOMPARE(shown(card, headNumber).toString(), expectedNumber);
        QCOMPARE(shown(card, headDate).toDate(), expectedDate);
        QCOMPARE(shown(card, head).toULongLong(), expectedHead);
        QCOMPARE(shown(card, headLink).toULongLong(), expectedHead);
        // The document link always follows the document the result names, here its id.
        QCOMPARE(shown(card, documentLink).toULongLong(), documentId);
        for (const QString &field : lockedTexts)
            QVERIFY2(locked(card, field), qPrintable(field));
        // The head contract link stays editable even after the card fills it.
        QVERIFY(!locked(card, head));

        // Opening stored what the card shows.
        QCOMPARE(stored(id, workName).toString(), expectedWorkName);
        QCOMPARE(stored(id, headWorkName).toString(), expectedHeadWorkName);
        QCOMPARE(stored(id, headNumber).toString(), expectedNumber);
        QCOMPARE(stored(id, headDate).toDate(), expectedDate);
        QCOMPARE(stored(id, head).toULongLong(), expectedHead);
        QCOMPARE(stored(id, headLink).toULongLong(), expectedHead);
        QCOMPARE(stored(id, documentLink).toULongLong(), documentId);
        // A normal chain produces no user message.
        QCOMPARE(bed.recorder->count(), 0);
    }

    // Rows: a missing cipher leaves a trailing blank, a missing or unknown work type leaves a
    // leading blank, and only when both are missing is the old text kept.
    void workNameIsTypeBlankCipher_data()
    {
        QTest::addColumn<QVariant>("workType");
        QTest::addColumn<QString>("cipher");
        QTest::addColumn<QString>("expected");
        QTest::newRow("type and cipher") << QVariant(2) << "Шифр-1" << "ОКР Шифр-1";
        QTest::newRow("no cipher") << QVariant(2) << "" << "ОКР ";
        QTest::newRow("no work type") << QVariant() << "Шифр-1" << " Шифр-1";
        QTest::newRow("work type that is missing") << QVariant(999999) << "Шифр-1" << " Шифр-1";
        QTest::newRow("neither keeps the old text") << QVariant() << "" << "прежнее наименование";
    }
    void workNameIsTypeBlankCipher()
    {
        QFETCH(QVariant, workType);
        QFETCH(QString, cipher);
        QFETCH(QString, expected);
        // A head contract of its own: both work names come from the same record. A work type
        // that is not stored only an earlier release could leave.
        std::unique_ptr<LinksNotKept> strays(workType.toInt() == 999999 ? new LinksNotKept : nullptr);
        const quint64 documentId = contract(workType, cipher);
        strays.reset();
        QVERIFY(documentId);
        QVariantMap values = staleResult(documentId);
        // Both names start equal, so the "neither" row can expect one value for both fields.
        values.insert(headWorkName, QStringLiteral("прежнее наименование"));
        const quint64 id = PluginTestBed::insert(results, values);
        QVERIFY(id);

        BaseItemDialog *card = PluginTestBed::openCard(results, id);
        QVERIFY(card);
        // The contract has no parent and is its own head, so both names derive from the same
        // record and must match.
        for (const QString &field : {workName, headWorkName}) {
            QCOMPARE(shown(card, field).toString(), expected);
            QVERIFY(locked(card, field));
            QCOMPARE(stored(id, field).toString(), expected);
        }
    }

    // Without a head contract the head fields are locked; they are emptied only when the result
    // names no contract document, and otherwise keep what was stored.
    void headFieldsWithoutAHeadAreKeptUnlessNoDocumentIsNamed_data()
    {
        // shape picks which broken chain the test builds. expectedWorkName shows that a stored
        // document still yields its own work name even when its chain has no top.
        QTest::addColumn<QString>("shape");
        QTest::addColumn<QString>("expectedWorkName");
        QTest::addColumn<bool>("cleared");
        // With a missing parent, a loop or a self-parent, a document is found but no head is. Only
        // the "no document" row empties the head fields.
        QTest::newRow("parent is missing") << "missing parent" << "ОКР Сирота" << false;
        QTest::newRow("parents loop") << "loop" << "ОКР Петля-Б" << false;
        QTest::newRow("own parent") << "own parent" << "ОКР Сам" << false;
        QTest::newRow("contract document is missing") << "missing document" << "прежнее наименование" << false;
        QTest::newRow("no contract document") << "no document" << "прежнее наименование" << true;
    }
    void headFieldsWithoutAHeadAreKeptUnlessNoDocumentIsNamed()
    {
        QFETCH(QString, shape);
        QFETCH(QString, expectedWorkName);
        QFETCH(bool, cleared);
        QVariant documentId;
        // A parent or document that is not stored only an earlier release could leave.
        std::unique_ptr<LinksNotKept> strays(shape.startsWith(QLatin1String("missing")) ? new LinksNotKept : nullptr);
        if (shape == QLatin1String("missing parent")) {
            // Parent 999999 is not a stored record, so the climb stops without a top.
            documentId = contract(2, QStringLiteral("Сирота"), 999999);
        } else if (shape == QLatin1String("loop")) {
            // b is made with a as its parent first, since a's parent can only be set once b has an
            // id. That closes the loop a → b → a.
            const quint64 a = contract(2, QStringLiteral("Петля-А"));
            const quint64 b = contract(2, QStringLiteral("Петля-Б"), a);
            QVERIFY(update(contracts, a, QStringLiteral("ИдентификаторРодительскойЗаписи"), b));
            documentId = b;
        } else if (shape == QLatin1String("own parent")) {
            // A record that is its own parent must not be taken as its own head.
            const quint64 a = contract(2, QStringLiteral("Сам"));
            QVERIFY(update(contracts, a, QStringLiteral("ИдентификаторРодительскойЗаписи"), a));
            documentId = a;
        } else if (shape == QLatin1String("missing document")) {
            // In the "no document" row, documentId stays an invalid QVariant, so the result names
            // none.
            documentId = 999999;
        }
        const quint64 id = PluginTestBed::insert(results, staleResult(documentId));
        // Reset after the result insert, because the missing-document row writes 999999 into the
        // result itself.
        strays.reset();
        QVERIFY(id);

        BaseItemDialog *card = PluginTestBed::openCard(results, id);
        QVERIFY(card);
        QCOMPARE(shown(card, workName).toString(), expectedWorkName);
        // The expected kept values are rebuilt from the same documentId, so they match exactly
        // what was inserted.
        const QVariantMap before = staleResult(documentId);
        for (const QString &field : {headWorkName, headNumber, headDate}) {
            QVERIFY(locked(card, field));
            if (cleared) {
                QVERIFY2(!shown(card, field).isValid(), qPrintable(field));
                QVERIFY2(stored(id, field).toString().isEmpty(), qPrintable(field));
            } else {
                QCOMPARE(shown(card, field), before.value(field));
                QCOMPARE(stored(id, field), before.value(field));
            }
        }
        // No head contract was found: its link keeps what it held and shows that record's text.
        QCOMPARE(shown(card, head).toULongLong(), unrelatedContract);
        // The head link is not cleared when no head is found, even in the row where the head texts
        // are emptied.
        QCOMPARE(stored(id, head).toULongLong(), unrelatedContract);
        // Cast to read the line edit text, which shows the linked record's text rather than its
        // id.
        auto *link = qobject_cast<FieldDictTextEdit *>(PluginTestBed::editorOf(card, headLink));
        QVERIFY(link);
        QCOMPARE(link->getValue().toULongLong(), unrelatedContract);
        // A contract document's text is its number.
        QCOMPARE(link->getLineEdit()->text(),
                 PluginTestBed::field(contracts, unrelatedContract, QStringLiteral("НомерКонтракта")).toString());
        // A contract document that is not stored is not written into the result's link: the
        // database refuses it, and the user reads which.
        if (shape == QLatin1String("missing document")) {
            // The missing-document row produces exactly one message from the database.
            QCOMPARE(bed.recorder->count(), 1);
            // Message and hint are joined, so the check passes whichever of the two carries the
            // text.
            const QString told = bed.recorder->last().message + QLatin1Char('\n') + bed.recorder->last().hint;
            QVERIFY2(told.contains(QStringLiteral("Нет записи с кодом 999999 таблицы \"Договорные документы\"")), qPrintable(told));
            // The refused link keeps its old value of 6 rather than 999999.
            QCOMPARE(stored(id, documentLink).toULongLong(), unrelatedContract);
            // Cleared so the final check still catches any second, unexpected message.
            bed.recorder->clear();
        }
        QCOMPARE(bed.recorder->count(), 0);
    }

    // Rows give the document link, head link and head values held before opening, and the expected
    // links after. Empty links stay at 0, while links to records 5, 4 and 6 move to 3 and 1.
    void contractLinksFollowTheDocumentAndHead_data()
    {
        QTest::addColumn<QVariant>("heldDocumentLink");
        QTest::addColumn<QVariant>("heldHeadLink");
        QTest::addColumn<QVariant>("heldHead");
        QTest::addColumn<quint64>("expectedDocumentLink");
        QTest::addColumn<quint64>("expectedHeadLink");
        // The result's document is Д-2022/07 (3); its head contract is ГК-14.101.21.0007 (1).
        QTest::newRow("empty links stay empty") << QVariant() << QVariant() << QVariant() << quint64(0) << quint64(0);
        QTest::newRow("links to other records follow") << QVariant(5) << QVariant(4) << QVariant(6) << quint64(3)
                                                       << quint64(1);
        QTest::newRow("links already right") << QVariant(3) << QVariant(1) << QVariant(1) << quint64(3) << quint64(1);
    }
    void contractLinksFollowTheDocumentAndHead()
    {
        QFETCH(QVariant, heldDocumentLink);
        QFETCH(QVariant, heldHeadLink);
        QFETCH(QVariant, heldHead);
        QFETCH(quint64, expectedDocumentLink);
        QFETCH(quint64, expectedHeadLink);
        // Document 3's chain tops at 1, which fixes the expected head in every row.
        QVariantMap values = staleResult(3);
        values.insert(documentLink, heldDocumentLink);
        values.insert(headLink, heldHeadLink);
        values.insert(head, heldHead);
        const quint64 id = PluginTestBed::insert(results, values);
        QVERIFY(id);

        BaseItemDialog *card = PluginTestBed::openCard(results, id);
        QVERIFY(card);
        QCOMPARE(shown(card, documentLink).toULongLong(), expectedDocumentLink);
        QCOMPARE(shown(card, headLink).toULongLong(), expectedHeadLink);
        // The head contract's link is set whatever it held.
        QCOMPARE(shown(card, head).toULongLong(), quint64(1));
        // The link values are checked in the database too, not only on the card.
        QCOMPARE(stored(id, documentLink).toULongLong(), expectedDocumentLink);
        QCOMPARE(stored(id, headLink).toULongLong(), expectedHeadLink);
        QCOMPARE(stored(id, head).toULongLong(), quint64(1));
    }

    // Demo result 2 is used as it stands in the fixtures, with only its two derived names blanked.
    void openingAnExistingCardStoresWhatItDerivesOnce()
    {
        // Д-2021/45's result, its derived names not stored (as a record written before the rule).
        const quint64 id = 2;
        QVERIFY(update(results, id, workName, QVariant()));
        QVERIFY(update(results, id, headWorkName, QVariant()));
        QVERIFY(stored(id, workName).toString().isEmpty());
        // The log is made before opening, so the write that opening makes is counted.
        OperationLog log;
        BaseItemDialog *card = PluginTestBed::openCard(results, id);
        QVERIFY(card);
        // Exactly one PUT, for record 2, proves opening saved once and as an update.
        QCOMPARE(log.operations.filter(QStringLiteral("PUT")), QStringList{QStringLiteral("PUT 2")});
        QCOMPARE(log.count(QStringLiteral("POST")), 0);
        QCOMPARE(stored(id, workName).toString(), QStringLiteral("ОКР Прибор-21-БОС"));
        QCOMPARE(stored(id, headWorkName).toString(), QStringLiteral("ОКР Прибор-21"));

        // Read again with nothing new to derive, the card is not written again.
        const QVariantMap before = storedRow(id);
        BaseBusinessLogic *logic = logicOf(id);
        QVERIFY(logic);
        // A second GET reruns the filling on the open card. With nothing new derived, no second
        // PUT is made and every stored field, system ones included, is unchanged.
        logic->executeOperation(MetabaseConstants::operationGET, {});
        QCOMPARE(log.count(QStringLiteral("PUT")), 1);
        QCOMPARE(storedRow(id), before);
        QCOMPARE(bed.recorder->count(), 0);
    }

    // A user who only opens a card does not become its last editor: with nothing derived that
    // differs from what is stored, the row stays exactly as it was. A derived value that did
    // change is stored at once, in her name.
    void openingWritesOnlyWhenADerivedValueChanges()
    {
        // Д-2022/118 has no access row: kuznetsova, of no organisation of the demo contracts,
        // sees it and the results made under it.
        const quint64 document = 5;
        // The first open, under the setup's user, stores the derived values, so the next open has
        // nothing new to write.
        const quint64 id = PluginTestBed::insert(results, staleResult(document));
        QVERIFY(id);
        QVERIFY(PluginTestBed::openCard(results, id));
        PluginTestBed::closeAllWindows();
        QCOMPARE(stored(id, workName).toString(), QStringLiteral("НИР Орион-22-ММ"));
        // The row as the administrator's opening left it, with an edited flag set by hand.
        QVERIFY(update(results, id, QStringLiteral("ОтредактированоЖФ"), true));
        const QVariantMap before = storedRow(id);
        // After the first open, the last-editor column holds the setup's current user.
        QCOMPARE(before.value(QStringLiteral("ИзмененПользователь")).toULongLong(), dbUtils->currentUser().id);

        // The second demo user opens the same card. If the card wrote anything, the last editor
        // would change and the row would differ from before.
        QVERIFY(bed.demo.connectUser(QStringLiteral("kuznetsova")));
        const quint64 kuznetsova = dbUtils->currentUser().id;
        OperationLog log;
        BaseItemDialog *card = PluginTestBed::openCard(results, id);
        QVERIFY(card);
        QCOMPARE(shown(card, workName).toString(), QStringLiteral("НИР Орион-22-ММ"));
        QCOMPARE(log.count(QStringLiteral("PUT")), 0);
        QCOMPARE(storedRow(id), before);
        // Nothing to save, nothing to ask about on closing.
        QVERIFY(!card->getChecker()->haveChanged());
        QVERIFY(!card->getWidget()->windowTitle().endsWith(QStringLiteral("*")));
        PluginTestBed::closeAllWindows();
        QCOMPARE(bed.recorder->count(), 0);

        // The contract's cipher changed: the derived work name changes, and opening stores it.
        QVERIFY(bed.demo.connectUser(QStringLiteral("demo")));
        QVERIFY(update(contracts, document, QStringLiteral("ШифрРаботы"), QStringLiteral("Орион-22-ММ2")));
        QVERIFY(bed.demo.connectUser(QStringLiteral("kuznetsova")));
        QVERIFY(PluginTestBed::openCard(results, id));
        QCOMPARE(log.count(QStringLiteral("PUT")), 1);
        const QVariantMap after = storedRow(id);
        QCOMPARE(after.value(workName).toString(), QStringLiteral("НИР Орион-22-ММ2"));
        // The one PUT is made under the user who opened the card, so the last editor becomes that
        // user.
        QCOMPARE(after.value(QStringLiteral("ИзмененПользователь")).toULongLong(), kuznetsova);
        // The hand-set flag survives the derived write.
        QCOMPARE(after.value(QStringLiteral("ОтредактированоЖФ")), before.value(QStringLiteral("ОтредактированоЖФ")));
        QCOMPARE(bed.recorder->count(), 0);
        PluginTestBed::closeAllWindows();
        QVERIFY(bed.demo.connectUser(QStringLiteral("demo")));
        // Restores the cipher, since "another chain" at 190 expects the original work name from
        // document 5.
        QVERIFY(update(contracts, document, QStringLiteral("ШифрРаботы"), QStringLiteral("Орион-22-ММ")));
    }

    void aNewCardIsFilledButNotSaved()
    {
        // Id 0 at 453 opens a card for a new record. The row count before and after shows that
        // nothing was inserted.
        const int before = PluginTestBed::ids(results).size();
        OperationLog log;
        BaseItemDialog *card = PluginTestBed::openCard(results, 0);
        QVERIFY(card);
        QVERIFY(card->isNewRecord());
        QCOMPARE(log.count(QStringLiteral("POST")), 0);
        QCOMPARE(log.count(QStringLiteral("PUT")), 0);
        // Neither POST nor PUT was requested and the table did not grow.
        QCOMPARE(PluginTestBed::ids(results).size(), before);
        // Without a contract document there is no head contract either.
        for (const QString &field : lockedTexts)
            QVERIFY2(locked(card, field), qPrintable(field));
        // A new card names no document, so the head fields are locked and empty.
        QVERIFY(!shown(card, headNumber).isValid());
        QVERIFY(!shown(card, head).isValid());
    }

    void cardIsFoundWhereverItWasOpenedFrom_data()
    {
        // Passing linkObjectId stands in for opening from a part-table frame rather than from the
        // results table window.
        QTest::addColumn<bool>("fromLink");
        QTest::newRow("from a table window") << false;
        QTest::newRow("from a virtual part-table frame") << true;
    }
    void cardIsFoundWhereverItWasOpenedFrom()
    {
        QFETCH(bool, fromLink);
        const quint64 id = PluginTestBed::insert(results, staleResult(3));
        QVERIFY(id);
        QList<ObjectProperty *> properties;
        if (fromLink)
            properties << new ObjectQVariantProperty(ObjectWidgetConstants::linkObjectId, QVariant(id));
        const ObjectInfo table = PluginTestBed::table(results);
        // The operation goes straight through the window helper, not through openCard.
        objectGuiHelper->executeOperation(PluginTestBed::item(id), table, MetabaseConstants::operationGET, properties);
        // Only properties left without a parent are deleted here. One that got a parent during the
        // call is left to that parent.
        for (ObjectProperty *p : properties)
            if (!p->parent())
                delete p;
        // The card is found by item, table and dialog name. Finding a filled card in both rows
        // shows the logic ran either way.
        ObjectWidget *card = objectGuiHelper->findObjectWidget(PluginTestBed::item(id), table,
                                                               ObjectWidgetNames::baseItemDialog);
        QVERIFY(card);
        QCOMPARE(shown(card, workName).toString(), QStringLiteral("ОТР Прибор-21-ОО"));
        QVERIFY(locked(card, workName));
        QCOMPARE(stored(id, headNumber).toString(), QStringLiteral("ГК-14.101.21.0007"));
    }

    void contractFramesShowCaptionsAndNotificationsAreOff()
    {
        const quint64 id = PluginTestBed::insert(results, staleResult(3));
        QVERIFY(id);
        BaseItemDialog *card = PluginTestBed::openCard(results, id);
        QVERIFY(card);
        // The logic disables the notification button when it fills the card.
        QAbstractButton *button = card->getTopFrameButton(ObjectWidgetNames::showNotificationToolButton);
        QVERIFY(button);
        QVERIFY(!button->isEnabled());

        // Hidden again, the two contract frames' captions come back on the next "GET"; other
        // frames are not the logic's.
        BaseFrame *contract = frameOf(card, QStringLiteral("contractFrame"));
        BaseFrame *dogovor = frameOf(card, QStringLiteral("dogovorFrame"));
        BaseFrame *protection = frameOf(card, QStringLiteral("protectionFrame"));
        QVERIFY(contract && dogovor && protection);
        for (BaseFrame *frame : {contract, dogovor, protection})
            frame->hideFrameCaption();
        button->setEnabled(true);
        logicOf(id)->executeOperation(MetabaseConstants::operationGET, {});
        QVERIFY(captionShown(contract));
        QVERIFY(captionShown(dogovor));
        // The protection frame's caption stays hidden because the logic handles only the two
        // contract frames.
        QVERIFY(!captionShown(protection));
        // The button is disabled again by the same GET.
        QVERIFY(!button->isEnabled());
    }

    void otherOperationsAreLeftToTheBase_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("recordRemains");
        // All four operations go to the base. Only DELETE removes the row.
        QTest::newRow("POST") << MetabaseConstants::operationPOST << true;
        QTest::newRow("PUT") << MetabaseConstants::operationPUT << true;
        QTest::newRow("COPY") << MetabaseConstants::operationCOPY << true;
        QTest::newRow("DELETE") << MetabaseConstants::operationDELETE << false;
    }
    void otherOperationsAreLeftToTheBase()
    {
        QFETCH(QString, operation);
        QFETCH(bool, recordRemains);
        const quint64 id = PluginTestBed::insert(results, staleResult(3));
        QVERIFY(id);
        BaseItemDialog *card = PluginTestBed::openCard(results, id);
        QVERIFY(card);
        // Marks that a second run of the card's filling would undo.
        PluginTestBed::editorOf(card, workName)->setValue(QStringLiteral("метка"));
        PluginTestBed::editorOf(card, head)->setValue(QVariant());
        QAbstractButton *button = card->getTopFrameButton(ObjectWidgetNames::showNotificationToolButton);
        button->setEnabled(true);
        BaseFrame *contract = frameOf(card, QStringLiteral("contractFrame"));
        contract->hideFrameCaption();

        // Made after the marks, so it records only what the operation itself requests.
        OperationLog log;
        logicOf(id)->executeOperation(operation, {});
        QCOMPARE(shown(card, workName).toString(), QStringLiteral("метка"));
        QVERIFY(!shown(card, head).isValid());
        QVERIFY(button->isEnabled());
        QVERIFY(!captionShown(contract));
        // None of the four operations made the window helper request a write of a dictionary item.
        QVERIFY2(log.operations.isEmpty(), qPrintable(log.operations.join(QLatin1Char(','))));
        QCOMPARE(bed.recorder->count(), 0);
        // Only "DELETE" changes the record: the base deletes it.
        QCOMPARE(PluginTestBed::ids(results, QStringLiteral("РезультатыНиокр.Код=%1").arg(id)).size(),
                 recordRemains ? 1 : 0);
        // The row still holds what opening stored, not the mark typed into the editor.
        if (recordRemains)
            QCOMPARE(stored(id, workName).toString(), QStringLiteral("ОТР Прибор-21-ОО"));
    }

    void nothingHappensWithoutAnOpenCard()
    {
        const quint64 id = PluginTestBed::insert(results, staleResult(3));
        QVERIFY(id);
        const ObjectInfo table = PluginTestBed::table(results);
        BaseBusinessLogicCreator *creator = bed.loader->businessLogicCreator(MetabaseConstants::dictItem, results);
        // The logic is created with no card open. QScopedPointer deletes it at the end of the
        // test.
        QScopedPointer<BaseBusinessLogic> logic(creator->create(PluginTestBed::item(id), table));
        OperationLog log;
        // A GET with no card writes nothing, shows no message and leaves the stale text in place.
        logic->executeOperation(MetabaseConstants::operationGET, {});
        QVERIFY(log.operations.isEmpty());
        QCOMPARE(bed.recorder->count(), 0);
        QCOMPARE(stored(id, workName).toString(), QStringLiteral("прежнее наименование"));
    }
};

QTEST_MAIN(NiokrResultCardTest)
#include "tst_niokrdictitembusinesslogic.moc"
