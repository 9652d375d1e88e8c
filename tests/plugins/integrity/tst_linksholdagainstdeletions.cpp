// What a record names holds whatever another user does at the same moment: of a deletion and a
// write naming the deleted record, the database refuses one, and the user reads which record and
// which field; no stored row names a record that is gone. The links: a «Форма1» card moved onto an
// R&D result, a right holder added to a result's card, an acquirer an alienation contract's logic
// moves into its result's holders, a copy of a sub-contract naming its parent, a reminder naming
// its document by UUID. The other user
// works on a connection of its own (ConcurrentWrite: its statements hold what they wrote for a
// moment before they commit), first or second; and two programs race through their windows round
// after round.
#include <iostream>
#include <string>

#include <QApplication>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include "basetablewindow.h"
#include "basetreetablewindow.h"
#include "baseitemdialog.h"
#include "dbutils.h"
#include "fieldedit.h"
#include "messagerecorder.h"
#include "metabaseconstants.h"
#include "metaobject.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "objectguihelper.h"
#include "parttableframe.h"
#include "plugintestbed.h"
#include "schemabuilder.h"
#include "storednames.h"
#include "tablewidget.h"
#include "testsupport.h"
#include "linkrules.h"
#include "writeunit.h"

using ObjectInfo = ObjectHelper::ObjectInfo;

namespace {

const QString contracts = QStringLiteral("ДоговорныеДокументы");
const QString results = QStringLiteral("РезультатыНиокр");
const QString organisations = QStringLiteral("Организации");
const QString cards = QStringLiteral("Форма1");
const QString alienations = QStringLiteral("ДоговорыОРаспоряженииПравом");
const QString resultHolders = QStringLiteral("ПравообладательРезультатыНИОКР");
const QString acquirers = QStringLiteral("Приобретатель");
const QString cardLink = QStringLiteral("НаименованиеРезультатаНиокрДляФормы1");
const QString parentLink = QStringLiteral("ИдентификаторРодительскойЗаписи");
const QString reminders = QStringLiteral("Уведомления");
const QString reminderDocument = QStringLiteral("СсылкаНаДокумент");
// A contract every demo user sees (it has no access row), for the records made under it.
const quint64 everyonesContract = 5;
// АО «НИИ Прибор», ivanov's organisation; the alienation type of the demo.
const quint64 ivanovsOrganisation = 2;
const quint64 alienationType = 1;

// The environment variable that makes this program the other user's: the database to attach to.
const char partnerVariable[] = "VN_TEST_LINKS_PARTNER";

const MetaObject *metaOf(const QString &alias)
{
    return objectHelper->metaObjectByAlias(alias);
}

QString tableSql(const QString &alias)
{
    return StoredNames::qualified(metaOf(alias)->schema, metaOf(alias)->storedName);
}

QString columnSql(const QString &alias, const QString &field)
{
    return StoredNames::quoted(metaOf(alias)->field(field)->storedName);
}

QString captionOf(const QString &alias, const QString &field = QString())
{
    const MetaObject *o = metaOf(alias);
    return field.isEmpty() ? o->caption : o->field(field)->caption;
}

bool stored(const QString &table, quint64 id)
{
    return !PluginTestBed::ids(table, QStringLiteral("%1.Код = %2").arg(table).arg(id)).isEmpty();
}

// Every stored row of the table whose field names a record that is not stored.
int rowsNamingAGoneRecord(const QString &table, const QString &field)
{
    const MetaObject *target = metaOf(metaOf(table)->field(field)->linkTarget);
    QSqlQuery q(dbUtils->getDb());
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM %1 t WHERE t.%2 IS NOT NULL AND NOT EXISTS "
                               "(SELECT 1 FROM %3 r WHERE r.\"Код\" = t.%2)")
                    .arg(tableSql(table), columnSql(table, field),
                         StoredNames::qualified(target->schema, target->storedName)))
        || !q.next())
        return -1;
    return q.value(0).toInt();
}

PartTableFrame *frameOf(BaseItemDialog *card, const QString &partTable)
{
    for (PartTableFrame *frame : card->getPartTableFrames())
        if (frame->getPartTableAlias() == partTable)
            return frame;
    return nullptr;
}

// The other user's program. For "delete <result>" it deletes the result as its table window does
// and says "deleted" or "refused <why>". It ends with its input.
int runPartner(int argc, char *argv[])
{
    QApplication app(argc, argv);
    PluginTestBed bed;
    if (!bed.attach(qEnvironmentVariable(partnerVariable))) {
        std::cout << "not attached: " << bed.errorString().toStdString() << std::endl;
        return 2;
    }
    std::string line;
    while (std::getline(std::cin, line)) {
        const QStringList words = QString::fromStdString(line).split(QLatin1Char(' '));
        if (words.value(0) != QStringLiteral("delete"))
            continue;
        bed.recorder->clear();
        objectGuiHelper->executeOperation(PluginTestBed::item(words.value(1).toULongLong()), PluginTestBed::table(results),
                                          MetabaseConstants::operationDELETE, {});
        const bool deleted = bed.recorder->count(MessageSink::Error) == 0;
        std::cout << (deleted ? std::string("deleted")
                              : "refused " + (bed.recorder->last().message + QLatin1Char(' ') + bed.recorder->last().hint)
                                                 .simplified().toStdString())
                  << std::endl;
    }
    bed.tearDown();
    return 0;
}

} // namespace

class LinksHoldAgainstDeletionsTest : public QObject
{
    Q_OBJECT
private:
    PluginTestBed bed;
    int made = 0;

    // One link: the record it names (the one deleted), this program's write naming it through a
    // window as its user works, the other user's write naming it on another record (raw), and
    // what the refusals name.
    struct Link {
        QString target;        // the named record's table
        quint64 id = 0;
        QStringList deletion;  // the other user's deletion of it, with whatever names it else
        std::function<bool(QString *)> write;
        QStringList othersWrite;
        QString table, field;  // where our write names it
        QString othersTable, othersField;
        // Whether our write's row names it now.
        std::function<bool()> ourLinkStored;
        // What a refused write of ours says (empty: the record's key and table, the field).
        QString missingWords;
        // The stored rows naming a record that is gone (empty: by the field's key link).
        std::function<int()> rowsNamingItGone;
    };

    quint64 newResult()
    {
        return PluginTestBed::insert(results, {{QStringLiteral("НаименованиеОбъекта"), QStringLiteral("Результат %1").arg(++made)},
                                               {QStringLiteral("НомерДоговора"), everyonesContract}});
    }
    quint64 newOrganisation()
    {
        return PluginTestBed::insert(organisations, {{QStringLiteral("Наименование"), QStringLiteral("Организация %1").arg(++made)}});
    }
    quint64 newContract(quint64 parent)
    {
        QVariantMap values{{QStringLiteral("НомерКонтракта"), QStringLiteral("Д-%1").arg(++made)},
                           {QStringLiteral("Заказчик"), ivanovsOrganisation},
                           {QStringLiteral("ГоловнойИсполнительСокращенноеНаименование"), ivanovsOrganisation}};
        if (parent)
            values.insert(parentLink, parent);
        return PluginTestBed::insert(contracts, values);
    }
    quint64 newAlienation(quint64 result)
    {
        return PluginTestBed::insert(alienations, {{QStringLiteral("НомерКонтракта"), QStringLiteral("ДОИП-%1").arg(++made)},
                                                   {QStringLiteral("РезультатНиокр"), result},
                                                   {QStringLiteral("ТипДоговорногоДокумента"), alienationType},
                                                   {QStringLiteral("ДатаЗаключенияКонтракта"), QDate(2030, 1, 1)}});
    }

    // Saves a card of the record (0: a new one of the copy the contracts' window makes) after the
    // change; false with the card's reason when it is not saved. The card is closed either way.
    bool saveCard(BaseItemDialog *card, const std::function<void(BaseItemDialog *)> &change, QString *why)
    {
        if (!card) {
            *why = QStringLiteral("no card");
            return false;
        }
        bed.recorder->clear();
        change(card);
        const bool saved = card->save();
        // What the card says, and what its logic's check of the record told before it.
        *why = card->lastError();
        for (const MessageRecorder::Message &m : bed.recorder->messages())
            *why += QLatin1Char('\n') + m.message + QLatin1Char('\n') + m.hint;
        // Closed without saving what a refused save leaves typed.
        bed.recorder->addAnswer(1);
        PluginTestBed::closeWindow(card);
        return saved;
    }

    Link link(const QString &kind, bool forOthersWrite)
    {
        Link l;
        // The other user's write naming the contract: a child contract of it, named by the
        // parent link our write sets too.
        const auto othersAddAChildOf = [](Link &l) {
            l.othersWrite << QStringLiteral("INSERT INTO %1 (%2, %3) VALUES ('вставлен', %4)")
                                 .arg(tableSql(contracts), columnSql(contracts, QStringLiteral("НомерКонтракта")),
                                      columnSql(contracts, parentLink))
                                 .arg(l.id);
            l.table = l.othersTable = contracts;
            l.field = l.othersField = parentLink;
        };
        if (kind == QLatin1String("card")) {
            const quint64 left = newResult();
            l.target = results;
            l.id = newResult();
            const quint64 card = PluginTestBed::insert(cards, {{cardLink, left}});
            const quint64 another = PluginTestBed::insert(cards, {{cardLink, left}});
            l.deletion << QStringLiteral("DELETE FROM %1 WHERE \"Код\" = %2").arg(tableSql(results)).arg(l.id);
            l.write = [=](QString *why) {
                return saveCard(PluginTestBed::openCard(cards, card),
                                [=](BaseItemDialog *c) {
                                    PluginTestBed::editorOf(c, cardLink)->setValue(QVariant::fromValue<qulonglong>(l.id));
                                },
                                why);
            };
            l.othersWrite << QStringLiteral("UPDATE %1 SET %2 = %3 WHERE \"Код\" = %4")
                                 .arg(tableSql(cards), columnSql(cards, cardLink)).arg(l.id).arg(another);
            l.table = l.othersTable = cards;
            l.field = l.othersField = cardLink;
            l.ourLinkStored = [=] { return PluginTestBed::field(cards, card, cardLink).toULongLong() == l.id; };
        } else if (kind == QLatin1String("part row") || kind == QLatin1String("logic")) {
            // A right holder added on a result's card; or an acquirer added on an alienation
            // contract's card, which its logic makes a holder of the contract's result.
            const bool logic = kind == QLatin1String("logic");
            const QString cardTable = logic ? alienations : results;
            const quint64 card = logic ? newAlienation(newResult()) : newResult();
            const quint64 another = logic ? newAlienation(newResult()) : newResult();
            l.table = l.othersTable = logic ? acquirers : resultHolders;
            l.field = l.othersField = logic ? QStringLiteral("Правоприобретатель") : QStringLiteral("Правообладатель");
            l.target = organisations;
            l.id = newOrganisation();
            l.deletion << QStringLiteral("DELETE FROM %1 WHERE \"Код\" = %2").arg(tableSql(organisations)).arg(l.id);
            l.write = [=](QString *why) {
                return saveCard(PluginTestBed::openCard(cardTable, card),
                                [=](BaseItemDialog *c) {
                                    PartTableFrame *frame = frameOf(c, l.table);
                                    const int row = frame->addItem();
                                    frame->getFieldsWidget()->setValue(row, 0, QVariant(qulonglong(l.id)),
                                                                       QStringLiteral("Организация"));
                                },
                                why);
            };
            l.othersWrite << QStringLiteral("INSERT INTO %1 (\"Ссылка\", %2) VALUES (%3, %4)")
                                 .arg(tableSql(l.table), columnSql(l.table, l.field))
                                 .arg(another)
                                 .arg(l.id);
            // Neither the card's row nor a holder the logic gives the result names it.
            l.ourLinkStored = [=] {
                return !PluginTestBed::ids(PluginTestBed::table(l.table), QStringLiteral("%1.%2 = %3").arg(l.table, l.field).arg(l.id))
                            .isEmpty()
                    || !PluginTestBed::ids(PluginTestBed::table(resultHolders),
                                           QStringLiteral("%1.Правообладатель = %2").arg(resultHolders).arg(l.id))
                            .isEmpty();
            };
        } else if (kind == QLatin1String("copy")) {
            l.target = contracts;
            l.id = newContract(0);
            // The original the copy is made of goes with its parent; where the other user writes
            // first, only the parent is there for the copy to name.
            const quint64 original = forOthersWrite ? 0 : newContract(l.id);
            if (original)
                l.deletion << QStringLiteral("DELETE FROM %1 WHERE \"Код\" = %2").arg(tableSql(contracts)).arg(original);
            l.deletion << QStringLiteral("DELETE FROM %1 WHERE \"Код\" = %2").arg(tableSql(contracts)).arg(l.id);
            const QString number = QStringLiteral("Копия %1").arg(++made);
            l.write = [=](QString *why) {
                auto *window = qobject_cast<BaseTableWindow *>(
                    objectGuiHelper->openObjectWidget(PluginTestBed::table(contracts), ObjectInfo(), QList<ObjectProperty *>()));
                if (!window || !window->selectRecord(original)) {
                    *why = QStringLiteral("the original is not in the window");
                    return false;
                }
                window->copyRecord();
                auto *copy = qobject_cast<BaseItemDialog *>(objectGuiHelper->findObjectWidget(
                    PluginTestBed::item(0), PluginTestBed::table(contracts), QStringLiteral("baseItemDialog")));
                const bool saved = saveCard(copy,
                                            [=](BaseItemDialog *c) {
                                                PluginTestBed::editorOf(c, QStringLiteral("НомерКонтракта"))->setValue(number);
                                                // A user of another organisation stores it all the
                                                // same when told she will not see it.
                                                bed.recorder->addAnswer(1);
                                            },
                                            why);
                PluginTestBed::closeWindow(window);
                return saved;
            };
            othersAddAChildOf(l);
            l.ourLinkStored = [=] {
                return !PluginTestBed::ids(contracts, QStringLiteral("%1.НомерКонтракта = '%2'").arg(contracts, number))
                            .isEmpty();
            };
        } else if (kind == QLatin1String("move")) {
            // «Переместить в группу» of the contracts' tree: a contract moved under a group.
            l.target = contracts;
            l.id = newContract(0);
            const quint64 moved = newContract(0);
            l.deletion << QStringLiteral("DELETE FROM %1 WHERE \"Код\" = %2").arg(tableSql(contracts)).arg(l.id);
            l.write = [=](QString *why) { return moveToGroup(moved, l.id, why); };
            othersAddAChildOf(l);
            l.ourLinkStored = [=] { return PluginTestBed::field(contracts, moved, parentLink).toULongLong() == l.id; };
        } else if (kind == QLatin1String("reminder")) {
            // A reminder about a result, stored in a unit of writes as the reminder's own window
            // stores it.
            l.target = results;
            l.id = newResult();
            const QString uuid = PluginTestBed::field(results, l.id, QStringLiteral("УУИД")).toString();
            const QString name = QStringLiteral("Напоминание %1").arg(++made);
            l.deletion << QStringLiteral("DELETE FROM %1 WHERE \"Код\" = %2").arg(tableSql(results)).arg(l.id);
            l.write = [=](QString *why) {
                ObjectDataUnit *unit = objectDataHelper->getContentDataUnit(PluginTestBed::table(reminders), ObjectInfo(),
                                                                            ObjectInfo(QStringLiteral("CONTRACTROWS"), 0));
                QList<FieldInfo> fields;
                for (FieldInfo f : unit->getObjectFields()) {
                    if (f.name == reminderDocument)
                        f.value = uuid;
                    else if (f.name == QLatin1String("Наименование"))
                        f.value = name;
                    else
                        continue;
                    fields << f;
                }
                const QString purpose = unit->getDataPurpose();
                objectDataHelper->deleteObjectDataUnit(unit);
                WriteUnit writes;
                quint64 id = 0;
                const ObjectOperationResult written = objectDataHelper->insertObject(purpose, id, fields);
                const bool committed = written.isSuccess() && writes.commit();
                *why = written.further() + QLatin1Char('\n') + writes.failure();
                return committed;
            };
            l.othersWrite << QStringLiteral("INSERT INTO %1 (%2, %3) VALUES ('чужое', '%4')")
                                 .arg(tableSql(reminders), columnSql(reminders, QStringLiteral("Наименование")),
                                      columnSql(reminders, reminderDocument), uuid);
            l.table = l.othersTable = reminders;
            l.field = l.othersField = reminderDocument;
            l.missingWords = QStringLiteral("Нет записи, которую называет поле \"%1\" таблицы \"%2\": её удалили")
                                 .arg(captionOf(reminders, reminderDocument), captionOf(reminders));
            l.ourLinkStored = [=] {
                return !PluginTestBed::ids(reminders, QStringLiteral("%1.Наименование = '%2'").arg(reminders, name)).isEmpty();
            };
            l.rowsNamingItGone = [=] {
                QSqlQuery q(dbUtils->getDb());
                q.prepare(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = ?").arg(tableSql(reminders),
                                                                                   columnSql(reminders, reminderDocument)));
                q.addBindValue(uuid);
                if (!q.exec() || !q.next())
                    return -1;
                return stored(results, l.id) ? 0 : q.value(0).toInt();
            };
        }
        return l;
    }

    // Moves the contract under the group as the contracts' tree window does; false with what
    // the user is told when it is not moved.
    bool moveToGroup(quint64 moved, quint64 group, QString *why)
    {
        bed.recorder->clear();
        objectGuiHelper->executeOperation(PluginTestBed::table(contracts), ObjectInfo(), MetabaseConstants::operationGET, {});
        auto *window = qobject_cast<BaseTreeTableWindow *>(objectGuiHelper->findObjectWidget(
            PluginTestBed::table(contracts), ObjectInfo(), QStringLiteral("baseTreeTableWindow")));
        if (!window) {
            *why = QStringLiteral("no tree window");
            return false;
        }
        QString error;
        const bool done = window->moveRecordsToGroup({moved}, group, error);
        *why = error;
        for (const MessageRecorder::Message &m : bed.recorder->messages())
            *why += QLatin1Char('\n') + m.message + QLatin1Char('\n') + m.hint;
        PluginTestBed::closeWindow(window);
        return done;
    }

    // Deletes the record as its table window's deletion does (through its logic, in one unit of
    // writes); false with what the user is told when it is not deleted.
    bool deleteAsTheWindowDoes(const QString &table, quint64 id, QString *told)
    {
        bed.recorder->clear();
        WriteUnit deletion;
        objectGuiHelper->executeOperation(PluginTestBed::item(id), PluginTestBed::table(table),
                                          MetabaseConstants::operationDELETE, {});
        const bool committed = deletion.commit();
        *told = deletion.failure();
        for (const MessageRecorder::Message &m : bed.recorder->messages())
            *told += QLatin1Char('\n') + m.message + QLatin1Char('\n') + m.hint;
        bed.recorder->clear();
        return committed && !stored(table, id);
    }

    void login(const QString &user)
    {
        QVERIFY2(bed.demo.connectUser(user), qPrintable(bed.demo.errorString()));
    }

private slots:
    void initTestCase()
    {
        if (TestSupport::isPostgresRun())
            VN_REQUIRE_POSTGRES();
        QVERIFY2(bed.setUp(QStringLiteral("linksholdagainstdeletions")), qPrintable(bed.errorString()));
    }
    void cleanupTestCase() { bed.tearDown(); }
    void cleanup()
    {
        bed.recorder->addAnswer(1);
        PluginTestBed::closeAllWindows();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        bed.recorder->clear();
        login(DemoDatabase::demoLogin);
    }

    // The other user deletes the record, or writes a row naming it, and holds it a moment before
    // committing; this user meanwhile writes a row naming it, or deletes it. The one that comes
    // second is refused, whoever she is (the administrator, whose writes skip the rights' link
    // check, ivanov and kuznetsova), and the refusal names the record and the field; the first is stored.
    void aLinkAndADeletionAtOnce_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("deletedFirst");
        const QList<QPair<const char *, const char *>> kinds{{"card", "a card's link field"},
                                                             {"part row", "a part row's link"},
                                                             {"logic", "a logic's linked record"},
                                                             {"copy", "a copy naming its parent"},
                                                             {"move", "a move into a group"},
                                                             {"reminder", "a reminder's document"}};
        for (const auto &kind : kinds)
            for (const char *user : {"demo", "ivanov", "kuznetsova"})
                for (bool deletedFirst : {true, false})
                    QTest::newRow(qPrintable(QStringLiteral("%1, %2, %3").arg(QLatin1String(kind.second), QLatin1String(user),
                                                                              deletedFirst ? QStringLiteral("deleted first")
                                                                                           : QStringLiteral("named first"))))
                        << QString::fromLatin1(kind.first) << QString::fromLatin1(user) << deletedFirst;
    }
    void aLinkAndADeletionAtOnce()
    {
        QFETCH(QString, kind);
        QFETCH(QString, user);
        QFETCH(bool, deletedFirst);
        const Link l = link(kind, !deletedFirst);
        QVERIFY(l.id);
        login(user);
        if (deletedFirst) {
            QString why;
            bool saved = false;
            {
                ConcurrentWrite deletion(l.deletion);
                QVERIFY(deletion.ok);
                saved = l.write(&why);
                QVERIFY(deletion.committed());
            }
            QVERIFY2(!saved, "a row naming the deleted record was stored");
            const QString missing = !l.missingWords.isEmpty()
                ? l.missingWords
                : QStringLiteral("Нет записи с кодом %1 таблицы \"%2\"").arg(l.id).arg(captionOf(l.target));
            QVERIFY2(why.contains(missing), qPrintable(why));
            QVERIFY2(l.field == QLatin1String("Ссылка") || why.contains(captionOf(l.table, l.field)), qPrintable(why));
            QVERIFY(!stored(l.target, l.id));
            QVERIFY(!l.ourLinkStored());
        } else {
            QString told;
            bool deleted = false;
            {
                ConcurrentWrite write(l.othersWrite);
                QVERIFY(write.ok);
                deleted = deleteAsTheWindowDoes(l.target, l.id, &told);
                QVERIFY(write.committed());
            }
            QVERIFY2(!deleted, "a record another row names was deleted");
            QVERIFY2(told.contains(QStringLiteral("На запись ссылаются другие записи")), qPrintable(told));
            QVERIFY2(told.contains(QStringLiteral("«%1», поле «%2»").arg(captionOf(l.othersTable), captionOf(l.othersTable, l.othersField))),
                     qPrintable(told));
            QVERIFY(stored(l.target, l.id));
        }
        QCOMPARE(l.rowsNamingItGone ? l.rowsNamingItGone() : rowsNamingAGoneRecord(l.table, l.field), 0);
    }

    // Another user deletes the contract this one moves into a group at that moment: the move is
    // refused with a word and stores nothing, whoever she is.
    void aMovedRecordDeletedAtOnce_data()
    {
        QTest::addColumn<QString>("user");
        for (const char *user : {"demo", "ivanov", "kuznetsova"})
            QTest::newRow(user) << QString::fromLatin1(user);
    }
    void aMovedRecordDeletedAtOnce()
    {
        QFETCH(QString, user);
        const quint64 group = newContract(0);
        const quint64 moved = newContract(0);
        login(user);
        QString why;
        bool done = false;
        {
            ConcurrentWrite deletion({QStringLiteral("DELETE FROM %1 WHERE \"Код\" = %2").arg(tableSql(contracts)).arg(moved)});
            QVERIFY(deletion.ok);
            done = moveToGroup(moved, group, &why);
            QVERIFY(deletion.committed());
        }
        QVERIFY2(!done, "a deleted record was moved");
        QVERIFY2(!why.trimmed().isEmpty(), "refused without a word");
        QVERIFY(!stored(contracts, moved));
        QVERIFY(stored(contracts, group));
    }

    // Two programs, round after round: this one moves its card onto a result while the other
    // deletes that result from its table window at the same moment. Whichever way a round goes,
    // one of them is refused with a word, and no card names a result that is gone.
    void movesAndDeletionsRaceWithoutLeavingALinkToAGoneResult()
    {
        const quint64 card = PluginTestBed::insert(cards, {{cardLink, newResult()}});
        QProcess partner;
        PluginTestBed::startSecondProgram(partner, partnerVariable, dbUtils->getDbDatabaseName());
        QVERIFY(partner.waitForStarted(10000));
        int refusedSaves = 0, refusedDeletions = 0;
        for (int round = 0; round < 10; ++round) {
            const quint64 result = newResult();
            BaseItemDialog *mine = PluginTestBed::openCard(cards, card);
            QVERIFY(mine);
            PluginTestBed::editorOf(mine, cardLink)->setValue(QVariant::fromValue<qulonglong>(result));
            partner.write(QStringLiteral("delete %1\n").arg(result).toUtf8());
            QVERIFY(partner.waitForBytesWritten(5000));
            const bool saved = mine->save();
            const QString why = mine->lastError();
            bed.recorder->addAnswer(1);
            PluginTestBed::closeWindow(mine);
            const QString said = PluginTestBed::secondProgramSays(partner);
            const bool deleted = said == QLatin1String("deleted");
            QVERIFY2(saved != deleted, qPrintable(QStringLiteral("round %1: saved %2, partner %3").arg(round).arg(saved).arg(said)));
            if (!saved) {
                ++refusedSaves;
                QVERIFY2(why.contains(QStringLiteral("Нет записи с кодом %1").arg(result)), qPrintable(why));
            } else {
                ++refusedDeletions;
                QVERIFY2(said.contains(QStringLiteral("На запись ссылаются другие записи")), qPrintable(said));
            }
            QCOMPARE(rowsNamingAGoneRecord(cards, cardLink), 0);
            QCOMPARE(PluginTestBed::field(cards, card, cardLink).toULongLong() == result, saved);
        }
        partner.closeWriteChannel();
        QVERIFY(partner.waitForFinished(30000));
        QCOMPARE(partner.exitCode(), 0);
        qInfo("saves refused: %d, deletions refused: %d", refusedSaves, refusedDeletions);
    }

    // A record a write names is held once a transaction. A part of the transaction rolled back
    // lets go what it held: the next write naming the record holds it again, so that another
    // user's deletion still waits for the transaction. A part released keeps what it held.
    void aRecordNamedAgainAfterItsPartIsRolledBackIsHeldAgain_data()
    {
        QTest::addColumn<bool>("rolledBack");
        QTest::newRow("the part rolled back") << true;
        QTest::newRow("the part released") << false;
    }
    void aRecordNamedAgainAfterItsPartIsRolledBackIsHeldAgain()
    {
        if (!TestSupport::isPostgresRun())
            QSKIP("SQLite's unit holds the whole file, not rows");
        QFETCH(bool, rolledBack);
        const MetaObject *table = objectHelper->metaObjectByAlias(results, MetabaseConstants::dictTable);
        QVERIFY(table);
        const quint64 named = newResult();
        QVERIFY(named);
        const QString tryDeletion = QStringLiteral("SELECT 1 FROM %1 WHERE %2 = %3 FOR UPDATE NOWAIT")
                                        .arg(StoredNames::qualified(table->schema, table->storedName),
                                             StoredNames::quoted(table->field(table->keyField())->storedName))
                                        .arg(named);
        bool taken = false;
        {
            QSqlDatabase other = PluginTestBed::secondConnection(QStringLiteral("heldagain"));
            QVERIFY(other.isOpen());
            QVERIFY(dbUtils->beginTransaction());
            QVERIFY(dbUtils->beginTransaction());
            QVERIFY(WriteUnit::holdNamedRecord(table, named));
            QVERIFY(rolledBack ? dbUtils->rollbackTransaction() : dbUtils->commitTransaction());
            QCOMPARE(dbUtils->rowHeld(table->id, named), !rolledBack);
            QVERIFY(WriteUnit::holdNamedRecord(table, named));
            QVERIFY(dbUtils->rowHeld(table->id, named));
            QSqlQuery query(other);
            taken = query.exec(tryDeletion);
            QVERIFY(dbUtils->rollbackTransaction());
            QVERIFY(!dbUtils->rowHeld(table->id, named));
            // Once the transaction is over, the deletion takes it.
            QVERIFY2(query.exec(tryDeletion), qPrintable(query.lastError().text()));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("heldagain"));
        QVERIFY2(!taken, "another session took the record the transaction names");
    }

    // A stored reminder's document changed by a statement of its own (a raw request, an import):
    // only the same UUID spelt otherwise passes unchecked, kept in the one form; a text that merely
    // begins with it, or names a record that is gone or never was however it is spelt, is refused.
    void aReminderRespeltKeepsItsRecordAndNothingElsePasses_data()
    {
        QTest::addColumn<QString>("spelling");
        QTest::addColumn<bool>("refused");
        QTest::newRow("capitals") << "capitals" << false;
        QTest::newRow("capitals in braces, blanks") << "braces" << false;
        QTest::newRow("another stored record") << "other" << false;
        QTest::newRow("its UUID and more after it") << "tail" << true;
        QTest::newRow("its UUID twice") << "twice" << true;
        QTest::newRow("a deleted record, capitals in braces") << "deleted" << true;
        QTest::newRow("no record ever") << "never" << true;
    }
    void aReminderRespeltKeepsItsRecordAndNothingElsePasses()
    {
        QFETCH(QString, spelling);
        QFETCH(bool, refused);
        const auto uuidOf = [](quint64 id) { return PluginTestBed::field(results, id, QStringLiteral("УУИД")).toString(); };
        const QString named = uuidOf(newResult());
        const quint64 gone = newResult();
        const QString goneUuid = uuidOf(gone);
        QVERIFY(!named.isEmpty() && !goneUuid.isEmpty());
        QSqlQuery q(dbUtils->getDb());
        QVERIFY2(q.exec(QStringLiteral("DELETE FROM %1 WHERE \"Код\" = %2").arg(tableSql(results)).arg(gone)),
                 qPrintable(q.lastError().text()));
        const quint64 reminder = PluginTestBed::insert(reminders, {{QStringLiteral("Наименование"), QStringLiteral("Напоминание %1").arg(++made)},
                                                                   {reminderDocument, named}});
        QVERIFY(reminder);
        QString text;
        if (spelling == QLatin1String("capitals"))
            text = named.toUpper();
        else if (spelling == QLatin1String("braces"))
            text = QStringLiteral(" {%1} ").arg(named.toUpper());
        else if (spelling == QLatin1String("other"))
            text = uuidOf(newResult());
        else if (spelling == QLatin1String("tail"))
            text = named + QStringLiteral("-x");
        else if (spelling == QLatin1String("twice"))
            text = named + QLatin1Char(' ') + goneUuid;
        else if (spelling == QLatin1String("deleted"))
            text = QStringLiteral("{%1}").arg(goneUuid.toUpper());
        else
            text = QStringLiteral("0b0e5d1c-1111-4222-8333-9444555666aa");
        q.prepare(QStringLiteral("UPDATE %1 SET %2 = ? WHERE \"Код\" = ?").arg(tableSql(reminders), columnSql(reminders, reminderDocument)));
        q.addBindValue(text);
        q.addBindValue(reminder);
        const bool updated = q.exec();
        QVERIFY2(updated != refused, qPrintable(text + QLatin1Char(' ') + q.lastError().text()));
        if (refused)
            QVERIFY2(q.lastError().text().contains(LinkRules::missingWord()), qPrintable(q.lastError().text()));
        // A respelt UUID is kept in the one form, as the next start would bring it.
        const bool respelt = spelling == QLatin1String("capitals") || spelling == QLatin1String("braces");
        QCOMPARE(PluginTestBed::field(reminders, reminder, reminderDocument).toString(), refused || respelt ? named : text);
    }

    // Another program's statement stores new reminders (an import, an INSERT ... SELECT) whose
    // links spell stored records' UUIDs otherwise: they are stored in the one form, with the table
    // of their record beside them; a text that merely begins with a UUID is refused. A link that
    // spells a record's UUID as another program respelt the record keeps that spelling, which
    // names that record and no other, and the record is not deleted while it names it.
    void anotherProgramsNewRemindersAreKeptInTheOneForm_data()
    {
        QTest::addColumn<QString>("spelling"); // %1: the record's UUID in the one form
        QTest::addColumn<QString>("stored");   // the record's UUID as another program left it
        QTest::addColumn<QString>("twin");     // the table of another record keeping the same UUID in the one form
        QTest::addColumn<bool>("refused");
        QTest::newRow("as it is") << "%1" << "%1" << QString() << false;
        QTest::newRow("capitals") << "CAPITALS" << "%1" << QString() << false;
        QTest::newRow("capitals in braces, blanks") << " {CAPITALS}\t" << "%1" << QString() << false;
        QTest::newRow("its UUID and more after it") << "%1-x" << "%1" << QString() << true;
        QTest::newRow("the record's own capitals") << "CAPITALS" << "CAPITALS" << QString() << false;
        QTest::newRow("the record's own braces") << "{%1}" << "{%1}" << QString() << false;
        QTest::newRow("the record's own braces, another result in the one form") << "{%1}" << "{%1}" << results << false;
        QTest::newRow("the record's own braces, a contract in the one form") << "{%1}" << "{%1}" << contracts << false;
    }
    void anotherProgramsNewRemindersAreKeptInTheOneForm()
    {
        QFETCH(QString, spelling);
        QFETCH(QString, stored);
        QFETCH(QString, twin);
        QFETCH(bool, refused);
        const quint64 result = newResult();
        const QString named = PluginTestBed::field(results, result, QStringLiteral("УУИД")).toString();
        QVERIFY(!named.isEmpty());
        const QString text = QString(spelling).replace(QStringLiteral("CAPITALS"), named.toUpper()).arg(named);
        const QString respelt = QString(stored).replace(QStringLiteral("CAPITALS"), named.toUpper()).arg(named);
        const QString name = QStringLiteral("Напоминание %1").arg(++made);
        QSqlQuery q(dbUtils->getDb());
        // The record's UUID as another program respelt it, until the next start.
        q.prepare(QStringLiteral("UPDATE %1 SET %2 = ? WHERE %2 = ?").arg(tableSql(results), columnSql(results, QStringLiteral("УУИД"))));
        q.addBindValue(respelt);
        q.addBindValue(named);
        QVERIFY2(q.exec() && q.numRowsAffected() == 1, qPrintable(q.lastError().text()));
        if (!twin.isEmpty()) {
            q.prepare(QStringLiteral("UPDATE %1 SET %2 = ? WHERE \"Код\" = ?").arg(tableSql(twin), columnSql(twin, QStringLiteral("УУИД"))));
            q.addBindValue(named);
            q.addBindValue(twin == results ? newResult() : newContract(0));
            QVERIFY2(q.exec() && q.numRowsAffected() == 1, qPrintable(q.lastError().text()));
        }
        q.prepare(QStringLiteral("INSERT INTO %1 (%2, %3) SELECT ?, ?").arg(tableSql(reminders), columnSql(reminders, QStringLiteral("Наименование")),
                                                                    columnSql(reminders, reminderDocument)));
        q.addBindValue(name);
        q.addBindValue(text);
        const bool inserted = q.exec();
        QVERIFY2(inserted != refused, qPrintable(text + QLatin1Char(' ') + q.lastError().text()));
        if (refused) {
            QVERIFY2(q.lastError().text().contains(LinkRules::missingWord()), qPrintable(q.lastError().text()));
            return;
        }
        const QString kept = StoredNames::quoted(
            LinkRules::documentTableColumn(*metaOf(reminders), *metaOf(reminders)->field(reminderDocument)));
        q.prepare(QStringLiteral("SELECT %1, %2 FROM %3 WHERE %4 = ?")
                      .arg(columnSql(reminders, reminderDocument), kept, tableSql(reminders), columnSql(reminders, QStringLiteral("Наименование"))));
        q.addBindValue(name);
        QVERIFY2(q.exec() && q.next(), qPrintable(q.lastError().text()));
        QCOMPARE(q.value(0).toString(), respelt);
        QCOMPARE(q.value(1).toString(), metaOf(results)->storedName);
        q.finish();
        QVERIFY(!q.exec(QStringLiteral("DELETE FROM %1 WHERE \"Код\" = %2").arg(tableSql(results)).arg(result)));
        QCOMPARE(PluginTestBed::field(results, result, QStringLiteral("УУИД")).toString(), respelt);
    }

    // The table a reminder's document is in is the database's to say, whoever writes the row and
    // whatever she puts in its column: set by each write of the document, kept by a write of
    // anything else, put back when written by hand, empty when the document names nothing.
    void theDatabaseSaysWhichTableAReminderIsAbout_data()
    {
        QTest::addColumn<QString>("write");
        QTest::addColumn<QString>("table");
        QTest::newRow("a new reminder") << "none" << results;
        QTest::newRow("its document changed") << "document" << contracts;
        QTest::newRow("the column written by hand") << "column" << results;
        QTest::newRow("the column and the document written together") << "both" << contracts;
        QTest::newRow("the document respelt") << "respelt" << results;
        QTest::newRow("another field written") << "other" << results;
        QTest::newRow("the document emptied") << "empty" << QString();
        QTest::newRow("the document taken away") << "null" << QString();
    }
    void theDatabaseSaysWhichTableAReminderIsAbout()
    {
        QFETCH(QString, write);
        QFETCH(QString, table);
        const QString result = PluginTestBed::field(results, newResult(), QStringLiteral("УУИД")).toString();
        const QString contract = PluginTestBed::field(contracts, newContract(0), QStringLiteral("УУИД")).toString();
        QVERIFY(!result.isEmpty() && !contract.isEmpty());
        const quint64 reminder = PluginTestBed::insert(
            reminders, {{QStringLiteral("Наименование"), QStringLiteral("Напоминание %1").arg(++made)}, {reminderDocument, result}});
        QVERIFY(reminder);
        const QString kept = StoredNames::quoted(
            LinkRules::documentTableColumn(*metaOf(reminders), *metaOf(reminders)->field(reminderDocument)));
        const QString document = columnSql(reminders, reminderDocument);
        QString set;
        QVariantList values;
        if (write == QLatin1String("document")) {
            set = document + QStringLiteral(" = ?");
            values << contract;
        } else if (write == QLatin1String("column")) {
            set = kept + QStringLiteral(" = ?");
            values << metaOf(cards)->storedName;
        } else if (write == QLatin1String("both")) {
            set = QStringLiteral("%1 = ?, %2 = ?").arg(document, kept);
            values << contract << metaOf(results)->storedName;
        } else if (write == QLatin1String("respelt")) {
            set = document + QStringLiteral(" = ?");
            values << QStringLiteral("{%1}").arg(result.toUpper());
        } else if (write == QLatin1String("other")) {
            set = columnSql(reminders, QStringLiteral("Комментарий")) + QStringLiteral(" = 'другой'");
        } else if (write == QLatin1String("empty")) {
            set = document + QStringLiteral(" = ''");
        } else if (write == QLatin1String("null")) {
            set = document + QStringLiteral(" = NULL");
        }
        QSqlQuery q(dbUtils->getDb());
        if (!set.isEmpty()) {
            q.prepare(QStringLiteral("UPDATE %1 SET %2 WHERE \"Код\" = ?").arg(tableSql(reminders), set));
            for (const QVariant &value : qAsConst(values))
                q.addBindValue(value);
            q.addBindValue(reminder);
            QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        }
        QVERIFY2(q.exec(QStringLiteral("SELECT %1 FROM %2 WHERE \"Код\" = %3").arg(kept, tableSql(reminders)).arg(reminder)) && q.next(),
                 qPrintable(q.lastError().text()));
        QCOMPARE(q.value(0).toString(), table.isEmpty() ? QString() : metaOf(table)->storedName);
        QCOMPARE(q.isNull(0), table.isEmpty());
    }

    // A database of an earlier release, whose reminders' table has no such column: the next start
    // adds it, with the table of every reminder stored before, and her reads see what they saw.
    void remindersStoredBeforeTheColumnGetTheirTablesAtTheNextStart()
    {
        const quint64 result = newResult();
        const QString uuid = PluginTestBed::field(results, result, QStringLiteral("УУИД")).toString();
        const quint64 reminder = PluginTestBed::insert(
            reminders, {{QStringLiteral("Наименование"), QStringLiteral("Напоминание %1").arg(++made)}, {reminderDocument, uuid}});
        const quint64 loose = PluginTestBed::insert(
            reminders, {{QStringLiteral("Наименование"), QStringLiteral("Напоминание %1").arg(++made)}, {reminderDocument, QString()}});
        QVERIFY(reminder && loose);
        const MetaObject *o = metaOf(reminders);
        const QString kept = LinkRules::documentTableColumn(*o, *o->field(reminderDocument));
        QSqlDatabase db = dbUtils->getDb();
        QSqlQuery q(db);
        if (TestSupport::isPostgresRun()) {
            QVERIFY2(q.exec(QStringLiteral("ALTER TABLE %1 DROP COLUMN %2 CASCADE").arg(tableSql(reminders), StoredNames::quoted(kept))),
                     qPrintable(q.lastError().text()));
        } else {
            // SQLite drops a column no trigger or index names: the reminders' own triggers and
            // the index of those naming no table go first (the build makes them again).
            QStringList triggers;
            QVERIFY(q.exec(QStringLiteral("SELECT name FROM %1.sqlite_master WHERE type = 'trigger' AND tbl_name = '%2' AND "
                                          "sql LIKE '%%3%'").arg(o->schema, o->storedName, kept)));
            while (q.next())
                triggers << q.value(0).toString();
            QVERIFY(!triggers.isEmpty());
            for (const QString &trigger : qAsConst(triggers))
                QVERIFY2(q.exec(QStringLiteral("DROP TRIGGER %1.%2").arg(o->schema, trigger)), qPrintable(q.lastError().text()));
            QVERIFY2(q.exec(QStringLiteral("DROP INDEX IF EXISTS %1.%2").arg(o->schema, StoredNames::quoted(kept + QStringLiteral("_none")))),
                     qPrintable(q.lastError().text()));
            QVERIFY2(q.exec(QStringLiteral("ALTER TABLE %1 DROP COLUMN %2").arg(tableSql(reminders), StoredNames::quoted(kept))),
                     qPrintable(q.lastError().text()));
        }
        SchemaBuilder builder(*objectHelper, db);
        QVERIFY2(builder.build(), qPrintable(builder.errorString()));
        QVERIFY2(q.exec(QStringLiteral("SELECT \"Код\", %1 FROM %2 WHERE \"Код\" IN (%3, %4) ORDER BY \"Код\"")
                            .arg(StoredNames::quoted(kept), tableSql(reminders))
                            .arg(reminder)
                            .arg(loose)),
                 qPrintable(q.lastError().text()));
        QVERIFY(q.next());
        QCOMPARE(q.value(1).toString(), metaOf(results)->storedName);
        QVERIFY(q.next());
        QVERIFY(q.isNull(1));
        // ivanov sees the result (under the contract everyone sees), kuznetsova too: both see the
        // reminder about it, and the one about nothing.
        for (const QString &user : {QStringLiteral("ivanov"), QStringLiteral("kuznetsova")}) {
            login(user);
            ObjectDataUnit *unit = objectDataHelper->getContentDataUnit(PluginTestBed::table(reminders), ObjectInfo(),
                                                                        ObjectInfo(QStringLiteral("HERS"), 0));
            QVERIFY(unit && unit->refresh({}));
            QList<quint64> seen;
            for (int row = 0; row < unit->getDataItemsCount(); ++row)
                seen << unit->getObjectFieldValue(QStringLiteral("Код"), row).toULongLong();
            objectDataHelper->deleteObjectDataUnit(unit);
            QVERIFY2(seen.contains(reminder) && seen.contains(loose), qPrintable(user));
        }
    }
};

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet(partnerVariable))
        return runPartner(argc, argv);
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    LinksHoldAgainstDeletionsTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_linksholdagainstdeletions.moc"
