// Additional agreements move the end date of their contract: the latest agreement decides, the
// end date by the contract's own terms is kept aside and comes back when no agreement is left,
// and an open card of the contract follows without looking changed when it was not.
#include <QTest>

#include "basefieldframe.h"
#include "baseitemdialog.h"
#include "changeschecker.h"
#include "fieldedit.h"
#include "messagerecorder.h"
#include "metabaseconstants.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "objectguihelper.h"
#include "plugintestbed.h"
#include "testsupport.h"

using ObjectInfo = ObjectHelper::ObjectInfo;

namespace {

// The names of one kind of contract and its agreements.
struct Kind
{
    // Table and field aliases for one kind: the contract and agreement tables, the agreement field
    // that links to the contract, the agreement's end date, and the contract's start, end, terms
    // and day-count fields; an empty count means the kind has no day count.
    QString contracts, agreements, link, agreementEnd, start, end, terms, count;
};

const Kind contractKind{QStringLiteral("ДоговорныеДокументы"), QStringLiteral("ДополнительныеСоглашения"),
                        QStringLiteral("НомерКонтракта"), QStringLiteral("ДатаОкончанияВыполненияРаботы"),
                        QStringLiteral("ДатаНачалаВыполненияРабот"), QStringLiteral("ДатаОкончанияВыполненияРабот"),
                        QStringLiteral("ДатаОкончанияПоУсловиямКонтракта"), QStringLiteral("СчетчикКонтракта")};
// For rights the agreement's end date and the contract's end date share one alias, and the count
// is empty, so no day count is ever written or compared.
const Kind rightsKind{QStringLiteral("ДоговорыОРаспоряженииПравом"),
                      QStringLiteral("ДополнительныеСоглашенияПоДоговорамОРаспоряженииПравом"),
                      QStringLiteral("НомерКонтрактаОРаспоряженииПравом"), QStringLiteral("ДатаОкончанияДействияПрав"),
                      QStringLiteral("ДатаНачалаДействияПрав"), QStringLiteral("ДатаОкончанияДействияПрав"),
                      QStringLiteral("ДатаОкончанияДействияПравПоУсловиямЛицензионногоДоговора"), QString()};

// Any name other than "rights" selects the ordinary contract kind.
const Kind &kindOf(const QString &name)
{
    return name == QLatin1String("rights") ? rightsKind : contractKind;
}

// Empty text gives an invalid QVariant, which the helpers store as an empty value; other text is
// parsed as an ISO date.
QVariant date(const QString &text)
{
    return text.isEmpty() ? QVariant() : QVariant(QDate::fromString(text, Qt::ISODate));
}

// Accepts either a QDate or text that starts with an ISO date, so "2024-03-31T00:00:00" gives
// "2024-03-31"; anything else gives an empty string, so null and missing values compare alike.
QString dateText(const QVariant &value)
{
    QDate d = value.toDate();
    if (!d.isValid())
        d = QDate::fromString(value.toString().left(10), Qt::ISODate);
    return d.isValid() ? d.toString(Qt::ISODate) : QString();
}

} // namespace

class AgreementCardsTest : public QObject
{
    Q_OBJECT
private:
    PluginTestBed bed;

    // "start|end|terms|count" with empty parts for empty values.
    static quint64 newContract(const Kind &k, const QString &spec)
    {
        const QStringList p = spec.split(QLatin1Char('|'));
        // For example "2024-03-01|2024-03-31||31" sets start March 1, end March 31, no terms date
        // and count 31; a missing part yields an empty value.
        QVariantMap values{{k.start, date(p.value(0))}, {k.end, date(p.value(1))}, {k.terms, date(p.value(2))}};
        if (!k.count.isEmpty())
            values.insert(k.count, p.value(3).isEmpty() ? QVariant() : QVariant(p.value(3).toLongLong()));
        // The number field is filled with one of two fixed texts, chosen by whether the kind has a
        // day count.
        values.insert(QStringLiteral("НомерКонтракта"), k.count.isEmpty() ? QStringLiteral("ЛД-проверка")
                                                                           : QStringLiteral("ГК-проверка"));
        return PluginTestBed::insert(k.contracts, values);
    }
    // "date>end": an agreement of the contract, its end date may be empty.
    static quint64 newAgreement(const Kind &k, quint64 contract, const QString &spec)
    {
        // "2024-03-15>2024-04-30" gives an agreement dated March 15 ending April 30; ">2024-07-31"
        // leaves it undated, and "2024-04-20>" leaves it without an end date.
        const QStringList p = spec.split(QLatin1Char('>'));
        return PluginTestBed::insert(k.agreements, {{QStringLiteral("Номер"), QStringLiteral("ДС")},
                                                    {k.link, QVariant::fromValue<qulonglong>(contract)},
                                                    {QStringLiteral("Дата"), date(p.value(0))},
                                                    {k.agreementEnd, date(p.value(1))}});
    }
    // Loads the single record into a data unit, sets one field and writes all of the record's
    // fields back; a failed QVERIFY returns from this helper only, but QTest still records it as a
    // test failure.
    static void update(const QString &tableAlias, quint64 id, const QString &field, const QVariant &value)
    {
        ObjectDataUnit *unit = objectDataHelper->getContentDataUnit(PluginTestBed::item(id),
                                                                    PluginTestBed::table(tableAlias));
        QVERIFY(unit && unit->refresh() && unit->getDataItemsCount() == 1);
        unit->setObjectFieldValue(field, value, 0);
        QVERIFY(objectDataHelper->updateObject(unit->getDataPurpose(), id, unit->getObjectFieldsWithValues(0))
                    .isSuccess());
        objectDataHelper->deleteObjectDataUnit(unit);
    }
    // Runs the operation on the agreement through the framework, just as the client would after
    // saving or deleting it; no properties are passed.
    static void run(const Kind &k, const QString &operation, quint64 agreement)
    {
        objectGuiHelper->executeOperation(PluginTestBed::item(agreement), PluginTestBed::table(k.agreements),
                                          operation, {});
    }
    // "end|terms|count" as stored.
    static QString stored(const Kind &k, quint64 contract)
    {
        QStringList parts{dateText(PluginTestBed::field(k.contracts, contract, k.end)),
                          dateText(PluginTestBed::field(k.contracts, contract, k.terms))};
        if (!k.count.isEmpty())
            parts << PluginTestBed::field(k.contracts, contract, k.count).toString();
        return parts.join(QLatin1Char('|'));
    }
    static FieldEdit *editor(BaseItemDialog *card, const QString &field)
    {
        FieldEdit *edit = PluginTestBed::editorOf(card, field);
        if (!edit)
            qWarning() << "no editor of" << field;
        return edit;
    }
    // Returns the first frame whose field alias matches, or nullptr when the card has none.
    static BaseFieldFrame *fieldFrame(BaseItemDialog *card, const QString &field)
    {
        for (BaseFieldFrame *frame : card->findChildren<BaseFieldFrame *>())
            if (frame->getFieldMetaAlias() == field)
                return frame;
        return nullptr;
    }
    // The four (three) date editors are locked or free together.
    static bool datesLocked(const Kind &k, BaseItemDialog *card, bool locked)
    {
        QStringList fields{k.start, k.end, k.terms};
        if (!k.count.isEmpty())
            fields << k.count;
        for (const QString &f : fields) {
            FieldEdit *edit = editor(card, f);
            if (!edit || edit->getReadOnly() != locked)
                return false;
        }
        return true;
    }

private slots:
    void initTestCase()
    {
        if (TestSupport::isPostgresRun())
            VN_REQUIRE_POSTGRES();
        QVERIFY2(bed.setUp(QStringLiteral("agreementcards")), qPrintable(bed.errorString()));
    }
    void cleanupTestCase() { bed.tearDown(); }
    // The message count is read before the windows are closed, because closing a card with unsaved
    // edits records a question; the recorder is then cleared so each test starts from zero.
    void cleanup()
    {
        // The card logics show nothing; closing a card with unsaved edits asks, which is not theirs.
        const int shown = bed.recorder->count();
        PluginTestBed::closeAllWindows();
        bed.recorder->clear();
        QCOMPARE(shown, 0);
    }

    void dayCountCountsBothEnds_data()
    {
        QTest::addColumn<QString>("contract");
        QTest::addColumn<QString>("agreement");
        QTest::addColumn<QString>("expected");
        // The count includes both the first and the last day: March 1 to March 31 gives 31, and
        // the terms date keeps the old end, February 15.
        QTest::newRow("one month") << "2024-03-01|2024-02-15||" << "2024-02-01>2024-03-31" << "2024-03-31|2024-02-15|31";
        QTest::newRow("one day") << "2024-03-01|2024-02-15||" << "2024-02-01>2024-03-01" << "2024-03-01|2024-02-15|1";
        // 2024 is a leap year, so January 1 to December 31 counts 366 days.
        QTest::newRow("leap year") << "2024-01-01|2024-02-15||" << "2024-02-01>2024-12-31" << "2024-12-31|2024-02-15|366";
        // With no start date the stored count is 1, while the end and terms dates move as usual.
        QTest::newRow("empty start") << "|2024-03-31||" << "2024-03-15>2024-04-30" << "2024-04-30|2024-03-31|1";
    }
    void dayCountCountsBothEnds()
    {
        QFETCH(QString, contract);
        QFETCH(QString, agreement);
        QFETCH(QString, expected);
        const quint64 c = newContract(contractKind, contract);
        run(contractKind, MetabaseConstants::operationPOST, newAgreement(contractKind, c, agreement));
        QCOMPARE(stored(contractKind, c), expected);
    }

    // contract: "start|end|terms|count"; agreements: "date>end;…" stored before the step;
    // step: "add date>end", "change N date>end", "delete N" or "open N" (N: index of an agreement).
    void contractDatesFollowTheLatestAgreement_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("contract");
        QTest::addColumn<QString>("agreements");
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("expected");   // "end|terms|count" stored afterwards

        // The state with no agreement has no terms date and a count of 31; the state after one
        // agreement has end April 30, terms March 31 and a count of 31+30=61.
        const QString march = QStringLiteral("2024-03-01|2024-03-31||31");
        const QString extended = QStringLiteral("2024-03-01|2024-04-30|2024-03-31|61");
        QTest::newRow("first agreement") << "contract" << march << "" << "add 2024-03-15>2024-04-30"
                                         << "2024-04-30|2024-03-31|61";
        // The newer agreement decides: March 1 to May 31 is 31+30+31=92.
        QTest::newRow("later agreement") << "contract" << extended << "2024-03-15>2024-04-30"
                                         << "add 2024-04-20>2024-05-31" << "2024-05-31|2024-03-31|92";
        // For a contract an agreement without an end date leaves the previous end in place;
        // compare the rights row below, where the end date goes back.
        QTest::newRow("later agreement without end date") << "contract" << extended << "2024-03-15>2024-04-30"
                                                          << "add 2024-04-20>" << "2024-04-30|2024-03-31|61";
        // The added agreement is dated before the existing one, so its later end is not applied
        // and the stored values do not change.
        QTest::newRow("older agreement with a later end") << "contract" << "2024-03-01|2024-05-31|2024-03-31|92"
                                                          << "2024-04-20>2024-05-31" << "add 2024-03-15>2024-06-30"
                                                          << "2024-05-31|2024-03-31|92";
        // An undated agreement sorts last and is not applied, so its end date of July 31 is
        // ignored.
        QTest::newRow("undated agreement comes last") << "contract" << extended << "2024-03-15>2024-04-30"
                                                      << "add >2024-07-31" << "2024-04-30|2024-03-31|61";
        // Only the agreement's end moves: March 1 to May 15 is 31+30+15=76.
        QTest::newRow("agreement changed") << "contract" << extended << "2024-03-15>2024-04-30"
                                           << "change 0 2024-03-15>2024-05-15" << "2024-05-15|2024-03-31|76";
        // When the agreement's end equals the contract's own, no terms date is kept and the count
        // of 999 is left as it was.
        QTest::newRow("end date as the contract's") << "contract" << "2024-03-01|2024-04-30||999" << ""
                                                    << "add 2024-03-15>2024-04-30" << "2024-04-30||999";
        // Deleting the newer agreement falls back to the remaining one: end April 30, count 61.
        QTest::newRow("later one deleted") << "contract" << "2024-03-01|2024-05-31|2024-03-31|92"
                                           << "2024-03-15>2024-04-30;2024-04-20>2024-05-31" << "delete 1"
                                           << "2024-04-30|2024-03-31|61";
        // With no agreement left, the end date returns from the terms date, March 31, the terms
        // date is cleared and the count becomes 31.
        QTest::newRow("last one deleted") << "contract" << extended << "2024-03-15>2024-04-30" << "delete 0"
                                          << "2024-03-31||31";
        // Without a terms date to restore, the end stays April 30 and the count is recomputed from
        // 5 to 61.
        QTest::newRow("last one deleted, no terms date") << "contract" << "2024-03-01|2024-04-30||5"
                                                         << "2024-03-15>2024-04-30" << "delete 0"
                                                         << "2024-04-30||61";
        // Opening an agreement's card must write nothing to its contract.
        QTest::newRow("opened only") << "contract" << march << "2024-03-15>2024-04-30" << "open 0"
                                     << "2024-03-31||31";

        const QString rights = QStringLiteral("2024-06-01|2027-05-31||");
        const QString rightsExtended = QStringLiteral("2024-06-01|2028-05-31|2027-05-31|");
        // Rights rows expect only "end|terms", since this kind has no count.
        QTest::newRow("rights: first agreement") << "rights" << rights << "" << "add 2025-01-20>2028-05-31"
                                                 << "2028-05-31|2027-05-31";
        // The latest agreement decides even without an end date: the older one is not applied.
        QTest::newRow("rights: latest without end date") << "rights" << rights << "2025-01-20>2028-05-31"
                                                         << "add 2025-06-01>" << "2027-05-31|";
        QTest::newRow("rights: older agreement with a later end") << "rights" << rightsExtended
                                                                  << "2025-06-01>2028-05-31"
                                                                  << "add 2025-01-20>2029-05-31"
                                                                  << "2028-05-31|2027-05-31";
        // The end date returns to the kept 2027-05-31 and the terms date is cleared.
        QTest::newRow("rights: last one deleted") << "rights" << rightsExtended << "2025-01-20>2028-05-31"
                                                  << "delete 0" << "2027-05-31|";
        QTest::newRow("rights: last one deleted, no terms date") << "rights" << "2024-06-01|2028-05-31||"
                                                                 << "2025-01-20>2028-05-31" << "delete 0"
                                                                 << "2028-05-31|";
    }
    void contractDatesFollowTheLatestAgreement()
    {
        QFETCH(QString, kind);
        QFETCH(QString, contract);
        QFETCH(QString, agreements);
        QFETCH(QString, step);
        QFETCH(QString, expected);
        const Kind &k = kindOf(kind);
        const quint64 c = newContract(k, contract);
        QVERIFY(c);
        QList<quint64> existing;
        // Agreements are inserted in the order listed, so the index N in a step refers to this
        // order.
        for (const QString &a : agreements.split(QLatin1Char(';'), Qt::SkipEmptyParts))
            existing << newAgreement(k, c, a);

        const QStringList words = step.split(QLatin1Char(' '));
        if (words.at(0) == QLatin1String("add")) {
            run(k, MetabaseConstants::operationPOST, newAgreement(k, c, words.at(1)));
        } else if (words.at(0) == QLatin1String("change")) {
            const quint64 id = existing.at(words.at(1).toInt());
            // Only the part after '>' is written, as the agreement's end date; the date in front
            // of '>' is not used by a change step.
            update(k.agreements, id, k.agreementEnd, date(words.at(2).section(QLatin1Char('>'), 1)));
            // PUT comes after the stored update, so the logic reads the agreement's new end date.
            run(k, MetabaseConstants::operationPUT, id);
        } else if (words.at(0) == QLatin1String("delete")) {
            const quint64 id = existing.at(words.at(1).toInt());
            run(k, MetabaseConstants::operationDELETE, id);
            // Checks that the agreement is really gone, by filtering its table on the record's
            // code.
            QVERIFY(PluginTestBed::ids(k.agreements, QStringLiteral("%1.Код=%2").arg(k.agreements).arg(id)).isEmpty());
        } else {
            // An "open" step only opens the card; the comparison below then shows that nothing was
            // stored.
            QVERIFY(PluginTestBed::openCard(k.agreements, existing.at(words.at(1).toInt())));
        }
        QCOMPARE(stored(k, c), expected);
    }

    // The agreement is saved from its own card, as the user does it.
    void agreementSavedFromItsCard()
    {
        const quint64 c = newContract(contractKind, QStringLiteral("2024-03-01|2024-03-31||31"));
        // The card is opened with id 0 and filled through its editors; saving it must move the
        // contract just as a POST would, to April 30 with a count of 61.
        BaseItemDialog *card = PluginTestBed::openCard(contractKind.agreements, 0);
        QVERIFY(card);
        editor(card, contractKind.link)->setValue(QVariant::fromValue<qulonglong>(c));
        editor(card, QStringLiteral("Дата"))->setValue(QDate(2024, 3, 15));
        editor(card, contractKind.agreementEnd)->setValue(QDate(2024, 4, 30));
        QVERIFY2(card->save(), qPrintable(card->lastError()));
        QCOMPARE(stored(contractKind, c), QStringLiteral("2024-04-30|2024-03-31|61"));
    }

    void openContractCardFollows_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("contract");
        QTest::addColumn<QString>("agreement");
        QTest::addColumn<QString>("endWhileAgreed");
        QTest::addColumn<QString>("termsWhileAgreed");
        QTest::addColumn<QString>("frame");
        QTest::newRow("contract") << "contract" << "2024-03-01|2024-03-31||31" << "2024-03-15>2024-04-30"
                                  << "2024-04-30" << "2024-03-31" << "termsFrame";
        QTest::newRow("rights") << "rights" << "2024-06-01|2027-05-31||" << "2025-01-20>2028-05-31"
                                << "2028-05-31" << "2027-05-31" << "legalValueFrame";
    }
    void openContractCardFollows()
    {
        QFETCH(QString, kind);
        QFETCH(QString, contract);
        QFETCH(QString, agreement);
        QFETCH(QString, endWhileAgreed);
        QFETCH(QString, termsWhileAgreed);
        const Kind &k = kindOf(kind);
        const quint64 c = newContract(k, contract);
        // The card is opened before any agreement exists and must start out unchanged.
        BaseItemDialog *card = PluginTestBed::openCard(k.contracts, c);
        QVERIFY(card);
        QVERIFY(!card->getChecker()->haveChanged());
        BaseFieldFrame *termsFrame = fieldFrame(card, k.terms);
        QVERIFY(termsFrame);

        const quint64 a = newAgreement(k, c, agreement);
        run(k, MetabaseConstants::operationPOST, a);
        // The open card's editors follow the stored change without being reopened.
        QCOMPARE(dateText(editor(card, k.end)->getValue()), endWhileAgreed);
        QCOMPARE(dateText(editor(card, k.terms)->getValue()), termsWhileAgreed);
        // While an agreement exists, every date editor is read-only and the terms frame is shown,
        // yet the card still reports no change.
        QVERIFY(datesLocked(k, card, true));
        QVERIFY(!termsFrame->getWidget()->isHidden());
        QVERIFY(!card->getChecker()->haveChanged());

        run(k, MetabaseConstants::operationDELETE, a);
        // After the delete, the end editor takes the kept terms date back, the terms editor is
        // emptied, the editors are unlocked and the frame is hidden, all without marking the card
        // as changed.
        QCOMPARE(dateText(editor(card, k.end)->getValue()), termsWhileAgreed);
        QVERIFY(!editor(card, k.terms)->getValue().isValid());
        QVERIFY(datesLocked(k, card, false));
        QVERIFY(termsFrame->getWidget()->isHidden());
        QVERIFY(!card->getChecker()->haveChanged());
    }

    // The card's unsaved dates are what the rule works from, and they stay unsaved.
    void unsavedCardDatesAreUsedAndStayUnsaved()
    {
        const Kind &k = contractKind;
        const quint64 c = newContract(k, QStringLiteral("2024-03-01|2024-03-31||31"));
        BaseItemDialog *card = PluginTestBed::openCard(k.contracts, c);
        QVERIFY(card);
        // The start date is changed in the card only, so the card now reports a change.
        editor(card, k.start)->setValue(QDate(2024, 3, 10));
        QVERIFY(card->getChecker()->haveChanged());

        run(k, MetabaseConstants::operationPOST, newAgreement(k, c, QStringLiteral("2024-03-15>2024-04-30")));
        // The start read back through the test bed is the card's March 10, not the March 1 given
        // when the contract was created.
        QCOMPARE(dateText(PluginTestBed::field(k.contracts, c, k.start)), QStringLiteral("2024-03-10"));
        // The count is taken from the card's start: March 10 to April 30 is 22+30=52.
        QCOMPARE(stored(k, c), QStringLiteral("2024-04-30|2024-03-31|52"));
        // Running the logic leaves the card's own edit pending, so it still reports a change.
        QVERIFY(card->getChecker()->haveChanged());
        // Only the database gets the new count.
        QCOMPARE(editor(card, k.count)->getValue().toLongLong(), qint64(31));
    }
};

QTEST_MAIN(AgreementCardsTest)
#include "tst_agreementcards.moc"
