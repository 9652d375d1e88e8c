// The records that belong to a contract (stages and additional agreements by their contract,
// R&D results by the contract document they were made under) go with it: a user sees them when
// she may see the contract, and besides when the record register names her organisation for
// them; one without a contract follows the register alone. Through record sets, meta-queries,
// cards, link texts, the table window and the contracts graph; and she changes, moves, adds or
// deletes only what she sees, never under a contract hidden from her. The rows of a result's part
// tables go with the result. A record that hangs on such a record (an author, paperwork, a
// payment, a rights contract and its agreement on their result, a reminder on the record it is
// about, whatever table with a rule that record is in) follows it, a reminder besides to its
// addressee and author; a stored file follows the united form whose row holds it; a row whose
// link names no stored record follows the register, by every read alike. A link to a row hidden from her is
// not written, nor do the access procedures write rows for a record hidden from her. Stored rows
// are read back.
//
// kuznetsova (ФГАОУ ВО «Университет Север», organisation 5, no group) sees one contract,
// Д-2022/118 (5), which has no access row; every demo stage, agreement and result belongs to a
// contract hidden from her. demo is the administrator.
#include <iostream>
#include <memory>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QGraphicsTextItem>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QUuid>

#include "accesstestsupport.h"
#include "basetablewindow.h"
#include "connectionstate.h"
#include "baseitemdialog.h"
#include "graphdialog.h"
#include "graphscene.h"
#include "linkrules.h"
#include "logicplugin.h"
#include "objectinfoproperty.h"
#include "pluginloader.h"
#include "basebusinesslogic.h"
#include "demodatabase.h"
#include "recordcaptionprovider.h"
#include "recordaccesspolicy.h"
#include "querysyntax.h"
#include "recordsetmodel.h"
#include "schemabuilder.h"
#include "storednames.h"
#include "testsupport.h"
#include "translatormetaquery.h"

using namespace AccessTest;

namespace {
const char startPartner[] = "VN_TEST_START_PARTNER";

// Another program on the same database. For "start" it runs a start's schema build and says
// "started" or "failed <why>"; it ends with its input.
int runStartPartner(int argc, char *argv[])
{
    QApplication app(argc, argv);
    PluginTestBed bed;
    if (!bed.attach(qEnvironmentVariable(startPartner))) {
        std::cout << "not attached: " << bed.errorString().toStdString() << std::endl;
        return 2;
    }
    std::cout << "ready" << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line != "start")
            continue;
        SchemaBuilder builder(*objectHelper, dbUtils->getDb());
        const bool built = builder.build();
        // A start that worked round something says what, after "started".
        const QString warned = builder.warnings().join(QStringLiteral(" | "));
        std::cout << (!built ? "failed " + builder.errorString().toStdString()
                             : warned.isEmpty() ? std::string("started") : "started, warning: " + warned.toStdString())
                  << std::endl;
    }
    bed.tearDown();
    return 0;
}

const QString kuznetsova = QStringLiteral("kuznetsova");
const QString demoUser = QStringLiteral("demo");
const QString contracts = QStringLiteral("ДоговорныеДокументы");
const QString stages = QStringLiteral("Этапы");
const QString agreements = QStringLiteral("ДополнительныеСоглашения");
const QString results = QStringLiteral("РезультатыНиокр");
const QString recordAccess = QStringLiteral("ДоступОрганизацийКЗаписям");
const QString price = QStringLiteral("ЦенаЭтапа");
const QString holders = QStringLiteral("ПравообладательРезультатыНИОКР");
const QString reminders = QStringLiteral("Уведомления");
const QString authors = QStringLiteral("АвторыНиокр");
const QString unitedForms = QStringLiteral("ЕдинаяФормаОтчетности");
const QString uploads = QStringLiteral("ЗагрузкиСистемный");
const quint64 herContract = 5, hiddenHead = 1, hiddenOther = 6;

// A reminder of the administrator's own about the record of that UUID, stored through the
// record services; 0 when it is refused.
quint64 reminderAbout(const QString &uuid)
{
    return PluginTestBed::insert(reminders, {{QStringLiteral("Наименование"), QStringLiteral("Напоминание")},
                                             {QStringLiteral("СсылкаНаДокумент"), uuid},
                                             {QStringLiteral("ПолучательУведомления"), 1},
                                             {QStringLiteral("АвторУведомления"), 1}});
}

// The record's UUID written by a statement of its own, as another program writes it: whether
// the row was written.
bool writeUuid(const QString &table, const QVariant &record, const QString &to)
{
    const MetaObject *o = objectHelper->metaObjectByAlias(table);
    QSqlQuery q(dbUtils->getDb());
    q.prepare(QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3 = ?")
                  .arg(StoredNames::qualified(o->schema, o->storedName), StoredNames::quoted(o->field(o->uuidField())->storedName),
                       StoredNames::quoted(o->field(o->keyField())->storedName)));
    q.addBindValue(to);
    q.addBindValue(record);
    return q.exec() && q.numRowsAffected() == 1;
}

// The field that ties a row of the table to its contract.
QString contractField(const QString &table)
{
    return table == results ? QStringLiteral("НомерДоговора") : QStringLiteral("НомерКонтракта");
}

// Every stored row of the table, every rule aside, as text: what a refused write must leave.
QStringList stored(const QString &table)
{
    QStringList lines;
    for (const QVariantMap &row : rows(PluginTestBed::table(table))) {
        QStringList fields;
        for (auto it = row.cbegin(); it != row.cend(); ++it)
            fields << it.key() + QLatin1Char('=') + it.value().toString();
        lines << fields.join(QLatin1Char(' '));
    }
    return lines;
}

QList<FieldInfo> fieldsOf(const QString &table, const QVariantMap &values)
{
    ObjectDataUnit *unit = objectDataHelper->getContentDataUnit(PluginTestBed::table(table), ObjectInfo(),
                                                                ObjectInfo(QStringLiteral("CONTRACTROWS"), 0));
    QList<FieldInfo> fields;
    for (FieldInfo f : unit->getObjectFields())
        if (values.contains(f.name)) {
            f.value = values.value(f.name);
            fields << f;
        }
    objectDataHelper->deleteObjectDataUnit(unit);
    return fields;
}

QString purposeOf(const QString &table)
{
    ObjectDataUnit *unit = objectDataHelper->getContentDataUnit(PluginTestBed::table(table), ObjectInfo(),
                                                                ObjectInfo(QStringLiteral("CONTRACTROWS"), 0));
    const QString purpose = unit->getDataPurpose();
    objectDataHelper->deleteObjectDataUnit(unit);
    return purpose;
}

// A text field of each table the cases write.
QString textField(const QString &table)
{
    static const QHash<QString, QString> fields{{QStringLiteral("Уведомления"), QStringLiteral("Комментарий")},
                                                {QStringLiteral("АвторыНиокр"), QStringLiteral("Должность")},
                                                {QStringLiteral("Делопроизводство"), QStringLiteral("Содержание")},
                                                {QStringLiteral("СведенияОПлатежахЗаВыдачу"), QStringLiteral("НомерПлатежногоПоручения")},
                                                {QStringLiteral("ДоговорыОРаспоряженииПравом"), QStringLiteral("НомерДоговора")},
                                                {QStringLiteral("ДополнительныеСоглашенияПоДоговорамОРаспоряженииПравом"), QStringLiteral("Номер")},
                                                {QStringLiteral("РезультатыНиокр"), QStringLiteral("НаименованиеОбъекта")},
                                                {uploads, QStringLiteral("Наименование")}};
    return fields.value(table, QStringLiteral("Номер"));
}

// The ids of a table's rows a record set reads for the current user under the conditions.
QList<quint64> readIds(const ObjectInfo &table, const QStringList &conditions)
{
    QList<quint64> ids;
    ObjectDataUnit *unit = objectDataHelper->getContentDataUnit(table, ObjectInfo(), ObjectInfo(QStringLiteral("EVERYTABLE"), 0));
    if (unit && unit->refresh(conditions))
        for (int row = 0; row < unit->getDataItemsCount(); ++row)
            ids << unit->getObjectDataItem(row, unit->getDataItemsCount()).id;
    else
        ids << 0;
    if (unit)
        objectDataHelper->deleteObjectDataUnit(unit);
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Who sees which stored row, worked out from the metadata's marks and the stored rows alone.
struct RuleOracle {
    QHash<const MetaObject *, QList<QVariantMap>> stored;
    quint64 user = 0;
    bool administrator = false;
    QSet<quint64> organisations, groups;
    // The rows whose chain of UUIDs is being followed.
    mutable QSet<QPair<const MetaObject *, quint64>> walking;

    const MetaObject *table(const QString &alias) const { return objectHelper->metaObjectByAlias(alias); }
    QList<QVariantMap> rowsOf(const QString &alias) const { return stored.value(table(alias)); }

    void forUser(quint64 id, bool isAdministrator)
    {
        user = id;
        administrator = isAdministrator;
        organisations.clear();
        groups.clear();
        for (const QVariantMap &r : rowsOf(QStringLiteral("СоответствиеПользователейОрганизациям")))
            if (r.value(QStringLiteral("Пользователь")).toULongLong() == id)
                organisations << r.value(QStringLiteral("Организация")).toULongLong();
        for (const QVariantMap &r : rowsOf(QStringLiteral("ПользователиГруппы")))
            if (r.value(QStringLiteral("Пользователь")).toULongLong() == id)
                groups << r.value(QStringLiteral("Ссылка")).toULongLong();
    }
    static const MetaField *marked(const MetaObject *o, const char *access)
    {
        for (const MetaField &f : o->fields)
            if (f.access == QLatin1String(access))
                return &f;
        return nullptr;
    }
    // The links of other tables marked "holds" that name records of this one.
    static QList<QPair<const MetaObject *, const MetaField *>> holders(const MetaObject *o)
    {
        QList<QPair<const MetaObject *, const MetaField *>> found;
        for (const MetaObject *h : objectHelper->metaObjects())
            if (h->isTable() && h != o)
                for (const MetaField &f : h->fields)
                    if (f.access == QLatin1String("holds") && f.linkTarget == o->alias)
                        found << qMakePair(h, &f);
        return found;
    }
    // A contract, a table with a "follows" or "owner" field, or one whose records rows hold: a
    // rule of its own.
    bool ruledItself(const MetaObject *o) const
    {
        return o->alias == contracts
            || ((marked(o, "follows") || marked(o, "owner") || !holders(o).isEmpty()) && o->field(o->uuidField()));
    }
    static bool names(const QVariant &value) { return value.isValid() && !value.isNull() && !value.toString().isEmpty() && value.toString() != QLatin1String("0"); }
    bool sees(const MetaObject *o, const QVariantMap &row) const
    {
        if (administrator)
            return true;
        const quint64 key = row.value(QStringLiteral("Код")).toULongLong();
        if (o->alias == contracts) {
            bool accessRows = false;
            for (const QString &reg : {QStringLiteral("ДоступОрганизацийКДоговорам"), QStringLiteral("ДоступГруппКДоговорам")})
                for (const QVariantMap &r : rowsOf(reg)) {
                    if (r.value(QStringLiteral("Контракт")).toULongLong() != key)
                        continue;
                    accessRows = true;
                    const bool byOrganisation = reg.startsWith(QStringLiteral("ДоступОрганизаций"));
                    const quint64 who = r.value(byOrganisation ? QStringLiteral("Организация") : QStringLiteral("Группа")).toULongLong();
                    if ((byOrganisation ? organisations : groups).contains(who))
                        return true;
                }
            return !accessRows;
        }
        if (!o->field(o->uuidField()) || o->alias == recordAccess)
            return true;
        if (o->type == MetabaseConstants::partTable) {
            const MetaObject *owner = objectHelper->metaObjectById(o->ownerId);
            if (owner && owner->field(owner->uuidField())) {
                for (const QVariantMap &r : stored.value(owner))
                    if (r.value(QStringLiteral("Код")).toULongLong() == row.value(QStringLiteral("Ссылка")).toULongLong())
                        return sees(owner, r);
                return !ruledItself(owner) && !namedAtAll(owner);
            }
        }
        bool seen = false, notStored = true;
        if (const MetaField *follows = marked(o, "follows")) {
            const QVariant value = row.value(follows->alias);
            QList<const MetaObject *> targets;
            if (follows->isLink()) {
                targets << table(follows->linkTarget);
            } else {
                for (const MetaObject *d : objectHelper->metaObjects(MetabaseConstants::dictTable))
                    if (d->field(d->uuidField()))
                        targets << d;
            }
            // A UUID may name a record of any dictionary with a UUID (each has a rule: its own,
            // or the register's alone), a row of the table itself too; a link one with a rule of
            // its own. A row met again down its own chain shows nothing through the circle.
            const auto self = qMakePair(o, key);
            walking << self;
            for (const MetaObject *target : qAsConst(targets)) {
                if (!target || (follows->isLink() && !ruledItself(target)) || !names(value))
                    continue;
                for (const QVariantMap &r : stored.value(target))
                    if (r.value(follows->isLink() ? QStringLiteral("Код") : QStringLiteral("УУИД")).toString() == value.toString()) {
                        notStored = false;
                        seen = seen || (!walking.contains(qMakePair(target, r.value(QStringLiteral("Код")).toULongLong()))
                                        && sees(target, r));
                    }
            }
            walking.remove(self);
        } else if (const MetaField *owner = marked(o, "owner")) {
            const QVariant value = row.value(owner->alias);
            notStored = true;
            for (const QVariantMap &r : stored.value(table(owner->linkTarget)))
                notStored = notStored && !(names(value) && r.value(QStringLiteral("Код")).toULongLong() == value.toULongLong());
            seen = !notStored && organisations.contains(value.toULongLong());
        } else {
            // A record held by rows of other tables is seen with them; one none holds follows
            // the register.
            for (const auto &holder : holders(o))
                for (const QVariantMap &r : stored.value(holder.first))
                    if (r.value(holder.second->alias).toULongLong() == key) {
                        notStored = false;
                        seen = seen || sees(holder.first, r);
                    }
        }
        bool named = false, namedForHer = false;
        const QString name = objectHelper->fillObjectTypeAlias(ObjectInfo(o->type, o->id)) + QLatin1Char('.') + o->alias;
        for (const QVariantMap &r : rowsOf(recordAccess))
            if (r.value(QStringLiteral("ИмяОбъекта")).toString() == name
                && r.value(QStringLiteral("UuidОбъекта")).toString() == row.value(QStringLiteral("УУИД")).toString()) {
                named = true;
                namedForHer = namedForHer || organisations.contains(r.value(QStringLiteral("Организация")).toULongLong());
            }
        bool reader = false;
        for (const MetaField &f : o->fields)
            reader = reader || (f.access == QLatin1String("reader") && row.value(f.alias).toULongLong() == user);
        return seen || (notStored && !named) || namedForHer || reader;
    }
    bool namedAtAll(const MetaObject *o) const
    {
        const QString name = objectHelper->fillObjectTypeAlias(ObjectInfo(o->type, o->id)) + QLatin1Char('.') + o->alias;
        for (const QVariantMap &r : rowsOf(recordAccess))
            if (r.value(QStringLiteral("ИмяОбъекта")).toString() == name)
                return true;
        return false;
    }
};
} // namespace

class RecordsOfAContractTest : public QObject
{
    Q_OBJECT
private:
    PluginTestBed bed;
    // The rows made for the cases, by the name the cases give them.
    QHash<QString, quint64> made;
    int numbers = 0;
    quint64 herUser = 0;
    quint64 userAfterHer = 0;

    quint64 newRow(const QString &table, quint64 contract)
    {
        QVariantMap values{{table == results ? QStringLiteral("НаименованиеОбъекта") : QStringLiteral("Номер"),
                            QStringLiteral("П-%1").arg(++numbers)}};
        if (contract)
            values.insert(contractField(table), contract);
        return PluginTestBed::insert(table, values);
    }

    // The rows a case names: a demo row ("demo N") or one made here.
    quint64 row(const QString &key) const
    {
        if (key.startsWith(QStringLiteral("demo ")))
            return key.mid(5).toULongLong();
        return made.value(key);
    }

    // A record's link texts as the current user reads them: a result's stage and an author's
    // result, through a record set and a meta-query's link path.
    static QString linkText(const QString &table, const QString &field, quint64 id)
    {
        ObjectDataUnit *unit = objectDataHelper->getContentDataUnit(PluginTestBed::table(table), ObjectInfo(),
                                                                    ObjectInfo(QStringLiteral("CONTRACTROWSLINK"), 0));
        QString text = QStringLiteral("<not read>");
        if (unit->refresh({QStringLiteral("%1.Код = %2").arg(table).arg(id)}) && unit->getDataItemsCount() == 1)
            text = unit->getObjectDataField(field, 0).secondValue.toString();
        objectDataHelper->deleteObjectDataUnit(unit);
        return text;
    }
    QStringList metaQuery(const QString &text)
    {
        QMap<QString, QString> fieldMap;
        TranslatorMetaQuery::Result r = bed.translator->execQuery(text, fieldMap, {}, false);
        if (!r.success)
            return {QStringLiteral("<failed: %1>").arg(r.error)};
        QStringList values;
        while (r.query.next())
            values << (r.query.isNull(0) ? QString() : r.query.value(0).toString());
        return values;
    }

    // A reminder by a meta-query, the card's check and its card, as the current user reads them.
    // She, logged in, stores a reminder whose document is typed as given (the record of that UUID):
    // stored in the one UUID form when she sees the record, refused naming the field with nothing
    // stored when she does not. Logs the administrator in again; removes hers when asked.
    void herReminderAbout(const QString &typed, const QString &uuid, bool seen, const QStringList &before,
                          bool removeHers)
    {
        quint64 hers = 0;
        const ObjectOperationResult written = objectDataHelper->insertObject(
            purposeOf(reminders), hers,
            fieldsOf(reminders, {{QStringLiteral("СсылкаНаДокумент"), typed},
                                 {QStringLiteral("Наименование"), QStringLiteral("Её напоминание")}}));
        // The same document set on a reminder of hers stored about nothing.
        quint64 other = 0;
        const ObjectOperationResult own = objectDataHelper->insertObject(
            purposeOf(reminders), other, fieldsOf(reminders, {{QStringLiteral("Наименование"), QStringLiteral("Её другое напоминание")}}));
        const ObjectOperationResult moved = own.isSuccess()
            ? objectDataHelper->updateObject(purposeOf(reminders), other, fieldsOf(reminders, {{QStringLiteral("СсылкаНаДокумент"), typed}}))
            : own;
        QVERIFY(bed.demo.connectUser(demoUser));
        QVERIFY2(own.isSuccess(), qPrintable(own.further()));
        QVERIFY2(moved.isSuccess() == seen, qPrintable(moved.further()));
        QCOMPARE(PluginTestBed::field(reminders, other, QStringLiteral("СсылкаНаДокумент")).toString(), seen ? uuid : QString());
        QVERIFY(deleteRow(PluginTestBed::table(reminders), other));
        if (seen) {
            QVERIFY2(written.isSuccess(), qPrintable(written.further()));
            QCOMPARE(PluginTestBed::field(reminders, hers, QStringLiteral("СсылкаНаДокумент")).toString(), uuid);
            if (removeHers)
                QVERIFY(deleteRow(PluginTestBed::table(reminders), hers));
        } else {
            QCOMPARE(written.further(), QStringLiteral("Нет прав на запись с УУИД %1 (поле \"%2\"): запись вам недоступна")
                                            .arg(uuid, QStringLiteral("Ссылка на документ")));
            QCOMPARE(stored(reminders), before);
        }
    }
    void herQueryCheckAndCard(quint64 id, bool seen)
    {
        QCOMPARE(metaQuery(QStringLiteral("SELECT Т.Код FROM Справочники.%1 AS Т WHERE Т.Код = %2").arg(reminders).arg(id)),
                 seen ? QStringList{QString::number(id)} : QStringList());
        QCOMPARE(objectDataHelper->isRecordHidden(PluginTestBed::item(id), PluginTestBed::table(reminders)), !seen);
        BaseItemDialog *card = PluginTestBed::openCard(reminders, id);
        QCOMPARE(card != nullptr, seen);
        if (card)
            PluginTestBed::closeWindow(card);
    }

    // Her reads of a reminder: the whole table, its row by key, then herQueryCheckAndCard().
    void herReadsOf(quint64 id, bool seen)
    {
        QCOMPARE(visibleIds(reminders).contains(id), seen);
        ObjectDataUnit *unit = objectDataHelper->getContentDataUnit(PluginTestBed::table(reminders), ObjectInfo(),
                                                                    ObjectInfo(QStringLiteral("DOCUMENT"), 0));
        QVERIFY(unit->refresh({QStringLiteral("%1.Код = %2").arg(reminders).arg(id)}));
        QCOMPARE(unit->getDataItemsCount() == 1, seen);
        objectDataHelper->deleteObjectDataUnit(unit);
        herQueryCheckAndCard(id, seen);
    }

    static GraphDialog *runGraph(const QString &table, quint64 id)
    {
        LogicPlugin::runProcedure(QStringLiteral("ContractsGraph"), PluginTestBed::item(id), PluginTestBed::table(table));
        return qobject_cast<GraphDialog *>(
            objectGuiHelper->findObjectWidget(PluginTestBed::item(id), PluginTestBed::table(table), QStringLiteral("graphDialog")));
    }

private slots:
    void initTestCase()
    {
        if (TestSupport::isPostgresRun())
            VN_REQUIRE_POSTGRES();
        QVERIFY2(bed.setUp(QStringLiteral("recordsofacontract")), qPrintable(bed.errorString()));
        RecordCaptionProvider::install();
        // As demo's import leaves them: her contract's stage named for demo's organisation only.
        made.insert(QStringLiteral("her stage named for demo"), newRow(stages, herContract));
        QVERIFY(nameForOrganisation(stages, made.value(QStringLiteral("her stage named for demo")), 2));
        made.insert(QStringLiteral("hidden stage named for her"), newRow(stages, hiddenHead));
        QVERIFY(nameForOrganisation(stages, made.value(QStringLiteral("hidden stage named for her")), 5));
        made.insert(QStringLiteral("loose stage"), newRow(stages, 0));
        made.insert(QStringLiteral("loose stage named for demo"), newRow(stages, 0));
        QVERIFY(nameForOrganisation(stages, made.value(QStringLiteral("loose stage named for demo")), 2));
        made.insert(QStringLiteral("her agreement"), newRow(agreements, herContract));
        made.insert(QStringLiteral("hidden agreement named for her"), newRow(agreements, hiddenOther));
        QVERIFY(nameForOrganisation(agreements, made.value(QStringLiteral("hidden agreement named for her")), 5));
        made.insert(QStringLiteral("her result"), newRow(results, herContract));
        made.insert(QStringLiteral("hidden result named for her"), newRow(results, hiddenHead));
        QVERIFY(nameForOrganisation(results, made.value(QStringLiteral("hidden result named for her")), 5));
        made.insert(QStringLiteral("her author"),
                    PluginTestBed::insert(QStringLiteral("АвторыНиокр"), {{QStringLiteral("Фио"), QStringLiteral("Автор")}}));
        made.insert(QStringLiteral("her card"),
                    PluginTestBed::insert(QStringLiteral("Форма1"), {{QStringLiteral("НаименованиеРезультатаНиокрТекстовое"),
                                                                      QStringLiteral("Карточка")}}));
        // Rows that hang on another record, made by demo.
        herUser = PluginTestBed::ids(QStringLiteral("Пользователи"), QStringLiteral("Пользователи.Логин = 'kuznetsova'")).value(0);
        QVERIFY(herUser);
        const QString hiddenContractUuid = PluginTestBed::field(contracts, hiddenHead, QStringLiteral("УУИД")).toString();
        auto reminder = [](const QString &document, quint64 addressee, quint64 author) {
            return PluginTestBed::insert(reminders, {{QStringLiteral("Наименование"), QStringLiteral("Напоминание")},
                                                     {QStringLiteral("СсылкаНаДокумент"), document},
                                                     {QStringLiteral("СсылкаНаЗапись"), QString()},
                                                     {QStringLiteral("ПолучательУведомления"), addressee},
                                                     {QStringLiteral("АвторУведомления"), author}});
        };
        made.insert(QStringLiteral("reminder to her about a hidden contract"), reminder(hiddenContractUuid, herUser, 1));
        made.insert(QStringLiteral("reminder by her about a hidden contract"), reminder(hiddenContractUuid, 1, herUser));
        made.insert(QStringLiteral("reminder about her contract"),
                    reminder(PluginTestBed::field(contracts, herContract, QStringLiteral("УУИД")).toString(), 1, 1));
        made.insert(QStringLiteral("reminder about a hidden result's author"),
                    reminder(PluginTestBed::field(authors, 1, QStringLiteral("УУИД")).toString(), 1, 1));
        // Records the register or their organisation keep from her, and a stored file held by a
        // united form's row: the demo's united form, of АО «НИИ Прибор», and one of hers.
        made.insert(QStringLiteral("her united form"),
                    PluginTestBed::insert(unitedForms, {{QStringLiteral("Наименование"), QStringLiteral("Её форма")},
                                                        {QStringLiteral("Организация"), 5}}));
        auto storedFile = [](const QString &name, quint64 form) {
            const quint64 file = PluginTestBed::insert(uploads, {{QStringLiteral("Наименование"), name}});
            if (file && form
                && !PluginTestBed::insert(QStringLiteral("ДокументыИФайлыФормаЕдинаяФорма"),
                                          {{QStringLiteral("Ссылка"), form}, {QStringLiteral("Наименование"), name},
                                           {QStringLiteral("Файл"), file}}))
                return quint64(0);
            return file;
        };
        made.insert(QStringLiteral("file of НИИ Прибор's united form"), storedFile(QStringLiteral("edin_form.xlsx"), 1));
        made.insert(QStringLiteral("file of her united form"),
                    storedFile(QStringLiteral("her_form.xlsx"), made.value(QStringLiteral("her united form"))));
        made.insert(QStringLiteral("file no row holds"), storedFile(QStringLiteral("loose.xlsx"), 0));
        made.insert(QStringLiteral("her form's row without a file"),
                    PluginTestBed::insert(QStringLiteral("ДокументыИФайлыФормаЕдинаяФорма"),
                                          {{QStringLiteral("Ссылка"), made.value(QStringLiteral("her united form"))},
                                           {QStringLiteral("Наименование"), QStringLiteral("Без файла")}}));
        const QList<QPair<QString, QPair<QString, quint64>>> documents{
            {QStringLiteral("reminder about Форма1 1, named for КБ Орион"), {QStringLiteral("Форма1"), 1}},
            {QStringLiteral("reminder about her card"), {QStringLiteral("Форма1"), made.value(QStringLiteral("her card"))}},
            {QStringLiteral("reminder about a load journal of Минобрнауки"), {QStringLiteral("ЖурналЗагрузокИзЛемб"), 1}},
            {QStringLiteral("reminder about act ИНВ-2024-1"), {QStringLiteral("ИнвентаризацияПрав"), 1}},
            {QStringLiteral("reminder about НИИ Прибор's united form"), {unitedForms, 1}},
            {QStringLiteral("reminder about a file of НИИ Прибор's united form"),
             {uploads, made.value(QStringLiteral("file of НИИ Прибор's united form"))}},
            {QStringLiteral("reminder about a file of her united form"),
             {uploads, made.value(QStringLiteral("file of her united form"))}}};
        for (const auto &document : documents)
            made.insert(document.first,
                        reminder(PluginTestBed::field(document.second.first, document.second.second, QStringLiteral("УУИД")).toString(), 1, 1));
        {
            // Reminders about a record that is gone only an earlier release could leave.
            const LinksNotKept strays;
            QVERIFY(strays.ok);
            made.insert(QStringLiteral("reminder about no stored record"),
                        reminder(QStringLiteral("0b0e5d1c-1111-4222-8333-944455566677"), 1, 1));
            made.insert(QStringLiteral("reminder about no stored record, named for demo"),
                        reminder(QStringLiteral("0b0e5d1c-1111-4222-8333-944455566678"), 1, 1));
        }
        QVERIFY(nameForOrganisation(reminders, made.value(QStringLiteral("reminder about no stored record, named for demo")), 2));
        // Reminders about reminders, made by demo for himself: chains down to a record hidden
        // from her and to one she sees, and circles, plain, through a reminder addressed to her
        // and through one the register names for her organisation.
        const auto uuidOf = [](quint64 id) { return PluginTestBed::field(reminders, id, QStringLiteral("УУИД")).toString(); };
        const auto about = [&](const QString &name, const QString &document) {
            made.insert(name, reminder(made.contains(document) ? uuidOf(made.value(document)) : document, 1, 1));
        };
        about(QStringLiteral("chain 1 to a hidden result's author"), QStringLiteral("reminder about a hidden result's author"));
        about(QStringLiteral("chain 2 to a hidden result's author"), QStringLiteral("chain 1 to a hidden result's author"));
        about(QStringLiteral("chain 3 to a hidden result's author"), QStringLiteral("chain 2 to a hidden result's author"));
        about(QStringLiteral("chain 1 to her contract"), QStringLiteral("reminder about her contract"));
        about(QStringLiteral("chain 2 to her contract"), QStringLiteral("chain 1 to her contract"));
        about(QStringLiteral("chain to a reminder to her"), QStringLiteral("reminder to her about a hidden contract"));
        about(QStringLiteral("chain to no stored record"), QStringLiteral("reminder about no stored record"));
        about(QStringLiteral("chain to no stored record named for demo"),
              QStringLiteral("reminder about no stored record, named for demo"));
        const auto circle = [&](const QStringList &names, quint64 addressee) {
            for (const QString &name : names)
                made.insert(name, reminder(QString(), name == names.last() ? addressee : 1, 1));
            for (int i = 0; i < names.size(); ++i)
                if (!updateRow(PluginTestBed::table(reminders), made.value(names.at(i)),
                               {{QStringLiteral("СсылкаНаДокумент"), uuidOf(made.value(names.value(i + 1, names.first())))}}))
                    made.insert(names.at(i), 0);
        };
        circle({QStringLiteral("circle of two, first"), QStringLiteral("circle of two, second")}, 1);
        circle({QStringLiteral("circle of three, first"), QStringLiteral("circle of three, second"),
                QStringLiteral("circle of three, third")}, 1);
        circle({QStringLiteral("circle through her, first"), QStringLiteral("circle through her, to her")}, herUser);
        circle({QStringLiteral("circle through the register, first"), QStringLiteral("circle through the register, named")}, 1);
        QVERIFY(nameForOrganisation(reminders, made.value(QStringLiteral("circle through the register, named")), 5));
        circle({QStringLiteral("circle of one")}, 1);
        about(QStringLiteral("chain into a circle"), QStringLiteral("circle of two, second"));
        about(QStringLiteral("chain into a circle through her"), QStringLiteral("circle through her, first"));
        made.insert(QStringLiteral("author of her result"),
                    PluginTestBed::insert(authors, {{QStringLiteral("Фио"), QStringLiteral("Автор её результата")},
                                                    {QStringLiteral("РезультатНиокр"), made.value(QStringLiteral("her result"))}}));
        made.insert(QStringLiteral("author of a hidden result named for her"),
                    PluginTestBed::insert(authors, {{QStringLiteral("Фио"), QStringLiteral("Автор")},
                                                    {QStringLiteral("РезультатНиокр"), made.value(QStringLiteral("hidden result named for her"))}}));
        // Rows naming a record that is gone only an earlier release could leave.
        std::unique_ptr<LinksNotKept> strays(new LinksNotKept);
        QVERIFY(strays->ok);
        made.insert(QStringLiteral("author of a result gone"),
                    PluginTestBed::insert(authors, {{QStringLiteral("Фио"), QStringLiteral("Автор")},
                                                    {QStringLiteral("РезультатНиокр"), 987654}}));
        made.insert(QStringLiteral("stage of a contract gone"), newRow(stages, 987654));
        made.insert(QStringLiteral("stage of a contract gone, named for demo"), newRow(stages, 987655));
        QVERIFY(nameForOrganisation(stages, made.value(QStringLiteral("stage of a contract gone, named for demo")), 2));
        made.insert(QStringLiteral("result of a contract gone"), newRow(results, 987654));
        strays.reset();
        for (const quint64 id : made)
            QVERIFY(id);
    }
    void cleanupTestCase()
    {
        RecordCaptionProvider::uninstall();
        bed.tearDown();
    }
    void cleanup()
    {
        PluginTestBed::closeAllWindows();
        bed.recorder->clear();
        QVERIFY(bed.demo.connectUser(demoUser));
    }

    // Whether kuznetsova sees the row, read as a table's rows, by a meta-query, as a card and as
    // the text of a link to it; demo sees every row.
    void aRowGoesWithItsContract_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("record");
        QTest::addColumn<bool>("seen");
        QTest::newRow("stage 1 of hidden ГК-14.101.21.0007") << stages << "demo 1" << false;
        QTest::newRow("stage 6 of hidden К-2023/3") << stages << "demo 6" << false;
        QTest::newRow("her contract's stage, named for demo's organisation only")
            << stages << "her stage named for demo" << true;
        QTest::newRow("a hidden contract's stage named for her organisation") << stages << "hidden stage named for her"
                                                                              << true;
        QTest::newRow("a stage without contract, named for nobody") << stages << "loose stage" << true;
        QTest::newRow("a stage without contract, named for another organisation")
            << stages << "loose stage named for demo" << false;
        QTest::newRow("agreement 1 of hidden contract 1") << agreements << "demo 1" << false;
        QTest::newRow("agreement 2 of hidden contract 2") << agreements << "demo 2" << false;
        QTest::newRow("her contract's agreement") << agreements << "her agreement" << true;
        QTest::newRow("a hidden contract's agreement named for her organisation")
            << agreements << "hidden agreement named for her" << true;
        QTest::newRow("result 1, made under hidden contract 1") << results << "demo 1" << false;
        QTest::newRow("result 3, made under hidden contract 4") << results << "demo 3" << false;
        QTest::newRow("her contract's result") << results << "her result" << true;
        QTest::newRow("a hidden contract's result named for her organisation") << results << "hidden result named for her"
                                                                               << true;
    }
    void aRowGoesWithItsContract()
    {
        QFETCH(QString, table);
        QFETCH(QString, record);
        QFETCH(bool, seen);
        const quint64 id = row(record);
        QVERIFY(id);
        const QStringList before = stored(table);
        // A row of hers that links to the record: her contract's result to a stage, a "Форма1"
        // card (which names a result without following it) to a result.
        const QString linker = table == stages ? results : QStringLiteral("Форма1");
        const QString linkField =
            table == stages ? QStringLiteral("НомерЭтапа") : QStringLiteral("НаименованиеРезультатаНиокрДляФормы1");
        const quint64 linking = table == stages ? row(QStringLiteral("her result")) : row(QStringLiteral("her card"));
        if (table != agreements)
            QVERIFY(updateRow(PluginTestBed::table(linker), linking, {{linkField, id}}));
        const QString shownField = table == results ? QStringLiteral("НаименованиеОбъекта") : QStringLiteral("Номер");
        const QString shown = PluginTestBed::field(table, id, shownField).toString();
        QVERIFY(!shown.isEmpty());

        for (const QString &login : {kuznetsova, demoUser}) {
            const bool sees = seen || login == demoUser;
            QVERIFY(bed.demo.connectUser(login));
            const QByteArray whoText = login.toUtf8();
            const char *who = whoText.constData();
            QVERIFY2(visibleIds(table).contains(id) == sees, who);
            QCOMPARE(metaQuery(QStringLiteral("SELECT Т.Код FROM Справочники.%1 AS Т WHERE Т.Код = %2").arg(table).arg(id)),
                     sees ? QStringList{QString::number(id)} : QStringList());
            QVERIFY2(objectDataHelper->isRecordHidden(PluginTestBed::item(id), PluginTestBed::table(table)) == !sees, who);
            if (table != agreements) {
                QCOMPARE(linkText(linker, linkField, linking), sees ? shown : QString());
                QCOMPARE(metaQuery(QStringLiteral("SELECT Т.%1.%2 FROM Справочники.%3 AS Т WHERE Т.Код = %4")
                                       .arg(linkField, shownField, linker)
                                       .arg(linking)),
                         QStringList{sees ? shown : QString()});
            }
            BaseItemDialog *card = PluginTestBed::openCard(table, id);
            QVERIFY2((card != nullptr) == sees, who);
            if (card)
                PluginTestBed::closeWindow(card);
            else
                QCOMPARE(bed.recorder->last().message, QStringLiteral("Запись недоступна."));
            // Nothing she read changed a row (a result's card saves what it derives on opening).
            if (login == kuznetsova && !(sees && table == results))
                QCOMPARE(stored(table), before);
        }
    }

    // A write as kuznetsova or demo: the target is a demo row ("demo N") or a new row of the
    // table under the contract `under` (0: none), named for her organisation when asked; the
    // write sets `field` to `value` (update), makes a row under `value` (insert) or deletes.
    void writesKeepToWhatSheSees_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("target");
        QTest::addColumn<quint64>("under");
        QTest::addColumn<bool>("namedForHer");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("refusal");   // the further text of a refusal; empty: written
        const QString hiddenRow = QStringLiteral("Нет прав на изменение записи с кодом %1: запись вам недоступна");
        const QString hiddenDelete = QStringLiteral("Нет прав на удаление записи с кодом %1: запись вам недоступна");
        const QString hiddenContract =
            QStringLiteral("Нет прав на договорной документ с кодом %1 (поле \"Номер контракта\"): он вам недоступен");
        const QString hiddenResultContract =
            QStringLiteral("Нет прав на договорной документ с кодом %1 (поле \"Номер договора\"): он вам недоступен");
        const QString contract = QStringLiteral("НомерКонтракта");
        const QVariant cheap(999.0);

        QTest::newRow("kuznetsova: the price of stage 1 of a hidden contract")
            << kuznetsova << stages << "demo 1" << quint64(0) << false << "update" << price << cheap << hiddenRow.arg(1);
        QTest::newRow("demo: the price of a stage of that contract")
            << demoUser << stages << "" << hiddenHead << false << "update" << price << cheap << "";
        QTest::newRow("kuznetsova: stage 6 of hidden К-2023/3 moved into her contract")
            << kuznetsova << stages << "demo 6" << quint64(0) << false << "update" << contract << QVariant(herContract)
            << hiddenRow.arg(6);
        QTest::newRow("demo: a stage of К-2023/3 moved into her contract")
            << demoUser << stages << "" << hiddenOther << false << "update" << contract << QVariant(herContract) << "";
        QTest::newRow("kuznetsova: her contract's stage moved into a hidden contract")
            << kuznetsova << stages << "" << herContract << false << "update" << contract << QVariant(hiddenHead)
            << hiddenContract.arg(hiddenHead);
        QTest::newRow("kuznetsova: her contract's stage moved out of any contract")
            << kuznetsova << stages << "" << herContract << false << "update" << contract << QVariant() << "";
        QTest::newRow("kuznetsova: the price of her contract's stage")
            << kuznetsova << stages << "" << herContract << false << "update" << price << cheap << "";
        QTest::newRow("kuznetsova: the price of a hidden contract's stage named for her")
            << kuznetsova << stages << "" << hiddenHead << true << "update" << price << cheap << "";
        QTest::newRow("kuznetsova: a stage named for her saved with its hidden contract unchanged")
            << kuznetsova << stages << "" << hiddenHead << true << "update" << contract << QVariant(hiddenHead) << "";
        QTest::newRow("kuznetsova: a stage named for her moved into another hidden contract")
            << kuznetsova << stages << "" << hiddenHead << true << "update" << contract << QVariant(hiddenOther)
            << hiddenContract.arg(hiddenOther);
        QTest::newRow("kuznetsova: a stage added to a hidden contract")
            << kuznetsova << stages << "" << quint64(0) << false << "insert" << contract << QVariant(hiddenHead)
            << hiddenContract.arg(hiddenHead);
        QTest::newRow("kuznetsova: a stage added to her contract")
            << kuznetsova << stages << "" << quint64(0) << false << "insert" << contract << QVariant(herContract) << "";
        QTest::newRow("kuznetsova: a stage added without contract")
            << kuznetsova << stages << "" << quint64(0) << false << "insert" << contract << QVariant() << "";
        QTest::newRow("demo: a stage added to that hidden contract")
            << demoUser << stages << "" << quint64(0) << false << "insert" << contract << QVariant(hiddenHead) << "";
        QTest::newRow("kuznetsova: stage 6 of hidden К-2023/3 deleted")
            << kuznetsova << stages << "demo 6" << quint64(0) << false << "delete" << "" << QVariant() << hiddenDelete.arg(6);
        QTest::newRow("demo: a stage of К-2023/3 deleted")
            << demoUser << stages << "" << hiddenOther << false << "delete" << "" << QVariant() << "";
        QTest::newRow("kuznetsova: agreement 1 of hidden contract 1 rewritten")
            << kuznetsova << agreements << "demo 1" << quint64(0) << false << "update" << "Содержание"
            << QVariant(QStringLiteral("Переписано")) << hiddenRow.arg(1);
        QTest::newRow("kuznetsova: agreement 2 of hidden contract 2 rewritten")
            << kuznetsova << agreements << "demo 2" << quint64(0) << false << "update" << "Содержание"
            << QVariant(QStringLiteral("Переписано")) << hiddenRow.arg(2);
        QTest::newRow("kuznetsova: agreement 3 of hidden contract 2 deleted")
            << kuznetsova << agreements << "demo 3" << quint64(0) << false << "delete" << "" << QVariant()
            << hiddenDelete.arg(3);
        QTest::newRow("kuznetsova: an agreement added to a hidden contract")
            << kuznetsova << agreements << "" << quint64(0) << false << "insert" << contract << QVariant(hiddenHead)
            << hiddenContract.arg(hiddenHead);
        QTest::newRow("demo: an agreement of contract 1 rewritten")
            << demoUser << agreements << "" << hiddenHead << false << "update" << "Содержание"
            << QVariant(QStringLiteral("Переписано")) << "";
        QTest::newRow("kuznetsova: result 3 of hidden contract 4 renamed")
            << kuznetsova << results << "demo 3" << quint64(0) << false << "update" << "НаименованиеОбъекта"
            << QVariant(QStringLiteral("Переписано")) << hiddenRow.arg(3);
        QTest::newRow("kuznetsova: her contract's result put under a hidden contract")
            << kuznetsova << results << "" << herContract << false << "update" << "НомерДоговора" << QVariant(hiddenOther)
            << hiddenResultContract.arg(hiddenOther);
        QTest::newRow("demo: result of her contract put under contract 6")
            << demoUser << results << "" << herContract << false << "update" << "НомерДоговора" << QVariant(hiddenOther)
            << "";
    }
    void writesKeepToWhatSheSees()
    {
        QFETCH(QString, login);
        QFETCH(QString, table);
        QFETCH(QString, target);
        QFETCH(quint64, under);
        QFETCH(bool, namedForHer);
        QFETCH(QString, action);
        QFETCH(QString, field);
        QFETCH(QVariant, value);
        QFETCH(QString, refusal);
        quint64 id = 0;
        if (action != QLatin1String("insert")) {
            id = target.isEmpty() ? newRow(table, under) : row(target);
            QVERIFY(id);
            if (namedForHer)
                QVERIFY(nameForOrganisation(table, id, 5));
        }
        const QStringList before = stored(table);

        QVERIFY(bed.demo.connectUser(login));
        ObjectOperationResult result;
        quint64 newId = 0;
        if (action == QLatin1String("update"))
            result = objectDataHelper->updateObject(purposeOf(table), id, fieldsOf(table, {{field, value}}));
        else if (action == QLatin1String("insert"))
            result = objectDataHelper->insertObject(
                purposeOf(table), newId,
                fieldsOf(table, {{field, value}, {table == results ? QStringLiteral("НаименованиеОбъекта") : QStringLiteral("Номер"),
                                                  QStringLiteral("Новая")}}));
        else
            result = objectDataHelper->deleteObject(purposeOf(table), id);
        QVERIFY(bed.demo.connectUser(demoUser));

        const QStringList after = stored(table);
        if (!refusal.isEmpty()) {
            QVERIFY(!result.isSuccess());
            QCOMPARE(result.further(), refusal);
            QCOMPARE(after, before);
            return;
        }
        QVERIFY2(result.isSuccess(), qPrintable(result.message() + QLatin1Char(' ') + result.further()));
        if (action == QLatin1String("update")) {
            const QVariant now = PluginTestBed::field(table, id, field);
            if (value.isNull())
                QVERIFY(now.isNull() || now.toULongLong() == 0);
            else
                QCOMPARE(now.toString(), value.toString());
        } else if (action == QLatin1String("insert")) {
            QVERIFY(newId);
            QCOMPARE(after.size(), before.size() + 1);
            QCOMPARE(PluginTestBed::field(table, newId, field).toULongLong(), value.toULongLong());
        } else {
            QCOMPARE(after.size(), before.size() - 1);
            QVERIFY(!PluginTestBed::field(table, id, QStringLiteral("Код")).isValid());
        }
    }

    // A right holder row of an R&D result is read and written with its result: kuznetsova
    // reads, changes, deletes and adds such rows, or moves one of hers into the result, only
    // when she may see the result. demo, who sees everything, makes the rows.
    void aPartRowGoesWithItsRecord_data()
    {
        QTest::addColumn<QString>("result");
        QTest::addColumn<bool>("seen");
        QTest::newRow("result 1, made under hidden contract 1") << "demo 1" << false;
        QTest::newRow("her contract's result") << "her result" << true;
        QTest::newRow("a hidden contract's result named for her organisation") << "hidden result named for her" << true;
    }
    void aPartRowGoesWithItsRecord()
    {
        QFETCH(QString, result);
        QFETCH(bool, seen);
        const quint64 owner = row(result);
        const ObjectInfo part = objectHelper->getObjectByAlias(holders, ObjectInfo(MetabaseConstants::partTable, 0),
                                                               ObjectInfo(MetabaseConstants::partTables, 0));
        const QString link = QStringLiteral("Ссылка"), note = QStringLiteral("Примечание");
        const quint64 holder = insertRow(part, {{link, owner}, {QStringLiteral("Правообладатель"), 2}, {note, QStringLiteral("Доля")}});
        const quint64 hers = insertRow(part, {{link, row(QStringLiteral("her result"))}, {QStringLiteral("Правообладатель"), 5}});
        QVERIFY(holder && hers);
        ObjectDataUnit *unit = objectDataHelper->getContentDataUnit(part, ObjectInfo(), ObjectInfo(QStringLiteral("PARTROWS"), 0));
        const QString purpose = unit->getDataPurpose();
        auto idsRead = [unit](const QStringList &conditions) {
            QList<quint64> ids;
            if (unit->refresh(conditions))
                for (int r = 0; r < unit->getDataItemsCount(); ++r)
                    ids << unit->getObjectDataItem(r, unit->getDataItemsCount()).id;
            return ids;
        };
        auto fields = [unit](const QVariantMap &values) {
            QList<FieldInfo> list;
            for (FieldInfo f : unit->getObjectFields())
                if (values.contains(f.name)) {
                    f.value = values.value(f.name);
                    list << f;
                }
            return list;
        };
        const QList<QVariantMap> before = rows(part);

        QVERIFY(bed.demo.connectUser(kuznetsova));
        QCOMPARE(idsRead({}).contains(holder), seen);
        const QList<quint64> ofResult = idsRead({QStringLiteral("%1.Ссылка = %2").arg(holders).arg(owner)});
        QVERIFY(seen ? ofResult.contains(holder) : ofResult.isEmpty());
        QCOMPARE(metaQuery(QStringLiteral("SELECT Т.Код FROM ТабличныеЧасти.%1 AS Т WHERE Т.Код = %2").arg(holders).arg(holder)),
                 seen ? QStringList{QString::number(holder)} : QStringList());
        QCOMPARE(objectDataHelper->isRecordHidden(PluginTestBed::item(holder), part), !seen);

        const ObjectOperationResult updated = objectDataHelper->updateObject(purpose, holder, fields({{note, QStringLiteral("Переписано")}}));
        quint64 added = 0;
        const ObjectOperationResult inserted =
            objectDataHelper->insertObject(purpose, added, fields({{link, owner}, {QStringLiteral("Правообладатель"), 5}}));
        const ObjectOperationResult moved = objectDataHelper->updateObject(purpose, hers, fields({{link, owner}}));
        const ObjectOperationResult deleted = objectDataHelper->deleteObject(purpose, holder);
        QVERIFY(bed.demo.connectUser(demoUser));
        objectDataHelper->deleteObjectDataUnit(unit);

        if (!seen) {
            const QString intoHidden = QStringLiteral("Нет прав на запись с кодом %1 таблицы \"Результаты НИОКР\": запись вам недоступна").arg(owner);
            QCOMPARE(updated.further(), QStringLiteral("Нет прав на изменение записи с кодом %1: запись вам недоступна").arg(holder));
            QCOMPARE(inserted.further(), intoHidden);
            QCOMPARE(moved.further(), intoHidden);
            QCOMPARE(deleted.further(), QStringLiteral("Нет прав на удаление записи с кодом %1: запись вам недоступна").arg(holder));
            QCOMPARE(rows(part), before);
            return;
        }
        for (const ObjectOperationResult &r : {updated, inserted, moved, deleted})
            QVERIFY2(r.isSuccess(), qPrintable(r.message() + QLatin1Char(' ') + r.further()));
        QVERIFY(added);
        QCOMPARE(PluginTestBed::ids(part, QStringLiteral("%1.Ссылка = %2").arg(holders).arg(owner)).contains(added), true);
        QCOMPARE(rows(part, {QStringLiteral("%1.Код = %2").arg(holders).arg(hers)}).value(0).value(link).toULongLong(), owner);
        QVERIFY(rows(part, {QStringLiteral("%1.Код = %2").arg(holders).arg(holder)}).isEmpty());
    }

    // A record that hangs on another follows it, at any depth: kuznetsova sees it only when she
    // sees that record (a reminder besides when she is its addressee or author); one whose link
    // names no stored record follows the register. Each read gives the same answer: the whole
    // table, a read of the one row, a meta-query and the card's check; she changes only what she
    // sees. demo sees and changes everything.
    void aRecordFollowsTheRecordItHangsOn_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("record");
        QTest::addColumn<bool>("seen");
        QTest::newRow("demo's reminder about hidden contract 1") << reminders << "demo 1" << false;
        QTest::newRow("a reminder about a hidden contract, to her") << reminders << "reminder to her about a hidden contract" << true;
        QTest::newRow("a reminder about a hidden contract, by her") << reminders << "reminder by her about a hidden contract" << true;
        QTest::newRow("a reminder about her contract") << reminders << "reminder about her contract" << true;
        QTest::newRow("a reminder about an author of a hidden result") << reminders << "reminder about a hidden result's author" << false;
        // Whatever table with a rule the document is in: the register's alone too.
        QTest::newRow("a reminder about a Форма1 card named for another organisation")
            << reminders << "reminder about Форма1 1, named for КБ Орион" << false;
        QTest::newRow("a reminder about a Форма1 card named for nobody") << reminders << "reminder about her card" << true;
        QTest::newRow("a reminder about another organisation's load journal")
            << reminders << "reminder about a load journal of Минобрнауки" << false;
        QTest::newRow("a reminder about another organisation's act") << reminders << "reminder about act ИНВ-2024-1" << false;
        QTest::newRow("a reminder about another organisation's united form")
            << reminders << "reminder about НИИ Прибор's united form" << false;
        QTest::newRow("a reminder about a file of another organisation's united form")
            << reminders << "reminder about a file of НИИ Прибор's united form" << false;
        QTest::newRow("a reminder about a file of her united form") << reminders << "reminder about a file of her united form" << true;
        // A stored file goes with the united form whose row holds it.
        QTest::newRow("the file exported for another organisation's united form")
            << uploads << "file of НИИ Прибор's united form" << false;
        QTest::newRow("the file of her united form") << uploads << "file of her united form" << true;
        QTest::newRow("a file no row holds") << uploads << "file no row holds" << true;
        QTest::newRow("a reminder about no stored record") << reminders << "reminder about no stored record" << true;
        QTest::newRow("a reminder about no stored record, named for demo's organisation")
            << reminders << "reminder about no stored record, named for demo" << false;
        QTest::newRow("author 1 of hidden result 1") << authors << "demo 1" << false;
        QTest::newRow("an author of her contract's result") << authors << "author of her result" << true;
        QTest::newRow("an author of a hidden contract's result named for her") << authors
                                                                               << "author of a hidden result named for her" << true;
        QTest::newRow("an author without result") << authors << "her author" << true;
        QTest::newRow("an author whose result is gone") << authors << "author of a result gone" << true;
        QTest::newRow("paperwork of hidden result 1") << "Делопроизводство" << "demo 1" << false;
        QTest::newRow("a payment for hidden result 1") << "СведенияОПлатежахЗаВыдачу" << "demo 1" << false;
        QTest::newRow("a rights contract on hidden result 1") << "ДоговорыОРаспоряженииПравом" << "demo 1" << false;
        QTest::newRow("an agreement of a rights contract on hidden result 2")
            << "ДополнительныеСоглашенияПоДоговорамОРаспоряженииПравом" << "demo 1" << false;
        QTest::newRow("a stage whose contract is gone") << stages << "stage of a contract gone" << true;
        QTest::newRow("a stage whose contract is gone, named for demo's organisation")
            << stages << "stage of a contract gone, named for demo" << false;
        QTest::newRow("a result whose contract is gone") << results << "result of a contract gone" << true;
    }
    void aRecordFollowsTheRecordItHangsOn()
    {
        QFETCH(QString, table);
        QFETCH(QString, record);
        QFETCH(bool, seen);
        const quint64 id = row(record);
        QVERIFY(id);
        const QString field = textField(table);
        for (const QString &login : {kuznetsova, demoUser}) {
            const bool sees = seen || login == demoUser;
            const QStringList before = stored(table);
            QVERIFY(bed.demo.connectUser(login));
            const QByteArray whoText = login.toUtf8();
            const char *who = whoText.constData();
            QVERIFY2(visibleIds(table).contains(id) == sees, who);
            ObjectDataUnit *unit = objectDataHelper->getContentDataUnit(PluginTestBed::table(table), ObjectInfo(),
                                                                        ObjectInfo(QStringLiteral("FOLLOWS"), 0));
            QVERIFY(unit->refresh({QStringLiteral("%1.Код = %2").arg(table).arg(id)}));
            QVERIFY2((unit->getDataItemsCount() == 1) == sees, who);
            objectDataHelper->deleteObjectDataUnit(unit);
            QCOMPARE(metaQuery(QStringLiteral("SELECT Т.Код FROM Справочники.%1 AS Т WHERE Т.Код = %2").arg(table).arg(id)),
                     sees ? QStringList{QString::number(id)} : QStringList());
            QCOMPARE(metaQuery(QStringLiteral("SELECT Т.Код FROM Справочники.%1 AS Т").arg(table)).contains(QString::number(id)), sees);
            QVERIFY2(objectDataHelper->isRecordHidden(PluginTestBed::item(id), PluginTestBed::table(table)) == !sees, who);
            BaseItemDialog *card = PluginTestBed::openCard(table, id);
            QVERIFY2((card != nullptr) == sees, who);
            if (card)
                PluginTestBed::closeWindow(card);
            else
                QCOMPARE(bed.recorder->last().message, QStringLiteral("Запись недоступна."));
            const ObjectOperationResult written = objectDataHelper->updateObject(
                purposeOf(table), id, fieldsOf(table, {{field, QStringLiteral("Изменено: %1").arg(login)}}));
            QVERIFY(bed.demo.connectUser(demoUser));
            if (sees) {
                QVERIFY2(written.isSuccess(), qPrintable(written.further()));
                QCOMPARE(PluginTestBed::field(table, id, field).toString(), QStringLiteral("Изменено: %1").arg(login));
            } else {
                QCOMPARE(written.further(), QStringLiteral("Нет прав на изменение записи с кодом %1: запись вам недоступна").arg(id));
                QCOMPARE(stored(table), before);
            }
        }
    }

    // Another program writes between two openings of a reminder's card: the document of a
    // reminder she sees through it is named for another organisation alone, or moved to a
    // contract hidden from her or to her own contract, or a reminder addressed to her about a
    // hidden contract is addressed to someone else. Her next opening, and the check before it,
    // follow what the rule says of the reminder now, and demo's opens; once the program has
    // undone its write, hers opens again.
    void aReminderCardFollowsAnotherProgramBetweenItsOpenings_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("written");
        QTest::addColumn<bool>("seen");
        QTest::newRow("its document named for another organisation") << "reminder about her card" << "register" << false;
        QTest::newRow("its document moved to a hidden contract") << "reminder about her card" << "hidden contract" << false;
        QTest::newRow("its document moved to her contract") << "reminder about her card" << "her contract" << true;
        QTest::newRow("addressed to another user") << "reminder to her about a hidden contract" << "addressee" << false;
    }
    void aReminderCardFollowsAnotherProgramBetweenItsOpenings()
    {
        QFETCH(QString, record);
        QFETCH(QString, written);
        QFETCH(bool, seen);
        const quint64 id = row(record);
        QVERIFY(id);
        const MetaObject *o = objectHelper->metaObjectByAlias(reminders);
        const MetaObject *reg = objectHelper->metaObjectByAlias(recordAccess);
        QVERIFY(o && reg);
        const auto stored = [](const MetaObject *t, const QString &field) { return StoredNames::quoted(t->field(field)->storedName); };
        const QString cardUuid = PluginTestBed::field(QStringLiteral("Форма1"), made.value(QStringLiteral("her card")),
                                                      QStringLiteral("УУИД")).toString();
        const QString hiddenContractUuid =
            PluginTestBed::field(reminders, row(QStringLiteral("reminder to her about a hidden contract")),
                                 QStringLiteral("СсылкаНаДокумент")).toString();
        const QString herContractUuid = PluginTestBed::field(reminders, row(QStringLiteral("reminder about her contract")),
                                                             QStringLiteral("СсылкаНаДокумент")).toString();
        QVERIFY(!cardUuid.isEmpty() && !hiddenContractUuid.isEmpty() && !herContractUuid.isEmpty());
        const QString regSql = StoredNames::qualified(reg->schema, reg->storedName);
        const QString name = QStringLiteral("Справочники.Форма1");
        const auto set = [&](const QString &field) {
            return QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3 = ?")
                .arg(StoredNames::qualified(o->schema, o->storedName), stored(o, field), stored(o, QStringLiteral("Код")));
        };
        QSqlDatabase other = PluginTestBed::secondConnection(QStringLiteral("another program"));
        // The other program's write, or its undoing.
        const auto write = [&](bool undo) {
            if (written == QLatin1String("addressee"))
                return TestSupport::execute(other, set(QStringLiteral("ПолучательУведомления")), {undo ? herUser : 3, id});
            if (written.endsWith(QLatin1String("contract")))
                return TestSupport::execute(other, set(QStringLiteral("СсылкаНаДокумент")),
                                            {undo ? cardUuid : written == QLatin1String("her contract") ? herContractUuid
                                                                                                        : hiddenContractUuid,
                                             id});
            if (undo)
                return TestSupport::execute(other, QStringLiteral("DELETE FROM %1 WHERE %2 = ? AND %3 = ?")
                                                       .arg(regSql, stored(reg, QStringLiteral("ИмяОбъекта")),
                                                            stored(reg, QStringLiteral("UuidОбъекта"))),
                                            {name, cardUuid});
            return TestSupport::execute(other, QStringLiteral("INSERT INTO %1 (%2, %3, %4) VALUES (2, ?, ?)")
                                                   .arg(regSql, stored(reg, QStringLiteral("Организация")),
                                                        stored(reg, QStringLiteral("ИмяОбъекта")),
                                                        stored(reg, QStringLiteral("UuidОбъекта"))),
                                        {name, cardUuid});
        };
        bool undone = true;
        const auto closed = qScopeGuard([&] {
            if (!undone)
                write(true);
            other.close();
            other = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("another program"));
            bed.demo.connectUser(demoUser);
        });
        QVERIFY2(other.isOpen(), qPrintable(other.lastError().text()));
        const auto opens = [&](const QString &login) {
            if (!bed.demo.connectUser(login))
                return QStringLiteral("<%1 not connected>").arg(login);
            const bool hidden = objectDataHelper->isRecordHidden(PluginTestBed::item(id), PluginTestBed::table(reminders));
            BaseItemDialog *card = PluginTestBed::openCard(reminders, id);
            if (card)
                PluginTestBed::closeWindow(card);
            if (hidden == (card != nullptr))
                return QStringLiteral("<the check and the card of %1 differ>").arg(login);
            return card ? QStringLiteral("opened") : bed.recorder->last().message;
        };
        QCOMPARE(opens(kuznetsova), QStringLiteral("opened"));
        QCOMPARE(opens(kuznetsova), QStringLiteral("opened"));
        undone = false;
        QVERIFY(write(false));
        const QString after = seen ? QStringLiteral("opened") : QStringLiteral("Запись недоступна.");
        QCOMPARE(opens(kuznetsova), after);
        QCOMPARE(opens(demoUser), QStringLiteral("opened"));
        QCOMPARE(opens(kuznetsova), after);
        QVERIFY(write(true));
        undone = true;
        QCOMPARE(opens(kuznetsova), QStringLiteral("opened"));
    }

    // A write that sets a link to a row hidden from the user is refused like a write of that
    // row, the field named; a link she may see, a link the row has already and demo's writes go.
    void aLinkToAHiddenRowIsRefused_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("target");   // a row made here; empty: a new row is inserted
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");    // the row linked, as a case's row name
        QTest::addColumn<QString>("refusal");
        const QString hiddenStage = QStringLiteral(
            "Нет прав на запись с кодом %1 таблицы \"Этапы\" (поле \"%2\"): запись вам недоступна");
        QTest::newRow("kuznetsova: her stage under hidden stage 1")
            << kuznetsova << stages << "her stage named for demo" << "РодительскийЭтап" << "demo 1"
            << hiddenStage.arg(1).arg(QStringLiteral("Родительский этап"));
        QTest::newRow("kuznetsova: a new stage under hidden stage 2")
            << kuznetsova << stages << "" << "РодительскийЭтап" << "demo 2"
            << hiddenStage.arg(2).arg(QStringLiteral("Родительский этап"));
        QTest::newRow("kuznetsova: her result's stage set to hidden stage 1")
            << kuznetsova << results << "her result" << "НомерЭтапа" << "demo 1"
            << hiddenStage.arg(1).arg(QStringLiteral("Номер этапа"));
        QTest::newRow("kuznetsova: her contract put under hidden contract 1")
            << kuznetsova << contracts << "demo 5" << "ИдентификаторРодительскойЗаписи" << "demo 1"
            << QStringLiteral("Нет прав на договорной документ с кодом 1 (поле \"Идентификатор родительской записи\"): он вам недоступен");
        QTest::newRow("kuznetsova: an author put on hidden result 1")
            << kuznetsova << authors << "her author" << "РезультатНиокр" << "demo 1"
            << QStringLiteral("Нет прав на запись с кодом 1 таблицы \"Результаты НИОКР\" (поле \"Результат НИОКР\"): запись вам недоступна");
        QTest::newRow("kuznetsova: her united form's row given the file of another organisation's")
            << kuznetsova << "ДокументыИФайлыФормаЕдинаяФорма" << "her form's row without a file" << "Файл"
            << "file of НИИ Прибор's united form"
            << QStringLiteral("Нет прав на запись с кодом %1 таблицы \"Загрузки системный\" (поле \"Файл\"): запись вам недоступна")
                   .arg(row(QStringLiteral("file of НИИ Прибор's united form")));
        QTest::newRow("kuznetsova: her united form's row given a file no row holds")
            << kuznetsova << "ДокументыИФайлыФормаЕдинаяФорма" << "her form's row without a file" << "Файл"
            << "file no row holds" << "";
        QTest::newRow("kuznetsova: her stage under a stage named for her")
            << kuznetsova << stages << "her stage named for demo" << "РодительскийЭтап" << "hidden stage named for her" << "";
        QTest::newRow("kuznetsova: a stage named for her keeps its hidden parent stage")
            << kuznetsova << stages << "hidden stage named for her" << "РодительскийЭтап" << "demo 1" << "";
        QTest::newRow("demo: a stage under stage 1") << demoUser << stages << "her stage named for demo"
                                                     << "РодительскийЭтап" << "demo 1" << "";
    }
    void aLinkToAHiddenRowIsRefused()
    {
        QFETCH(QString, login);
        QFETCH(QString, table);
        QFETCH(QString, target);
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QString, refusal);
        const quint64 linked = row(value);
        QVERIFY(linked);
        quint64 id = target.isEmpty() ? 0 : row(target);
        // A link the row has already: demo set it.
        if (refusal.isEmpty() && login == kuznetsova && value.startsWith(QStringLiteral("demo ")))
            QVERIFY(updateRow(PluginTestBed::table(table), id, {{field, linked}}));
        const QStringList before = stored(table);
        QVERIFY(bed.demo.connectUser(login));
        ObjectOperationResult result;
        if (id)
            result = objectDataHelper->updateObject(purposeOf(table), id, fieldsOf(table, {{field, linked}}));
        else
            result = objectDataHelper->insertObject(purposeOf(table), id,
                                                    fieldsOf(table, {{field, linked}, {textField(table), QStringLiteral("Новая")}}));
        QVERIFY(bed.demo.connectUser(demoUser));
        if (!refusal.isEmpty()) {
            QVERIFY(!result.isSuccess());
            QCOMPARE(result.further(), refusal);
            QCOMPARE(stored(table), before);
            return;
        }
        QVERIFY2(result.isSuccess(), qPrintable(result.further()));
        QCOMPARE(PluginTestBed::field(table, id, field).toULongLong(), linked);
    }

    // A write refused for a link is told why by reads of her rights after it; a session that ends
    // at such a read (in the write's transaction) is told as
    // the lost connection, never as a record or link hidden from her, nothing is stored, and the
    // same write after it is refused for the link as before.
    void aLinkRefusalWhoseRightsReadEndsTheSessionSaysSo_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("read");   // the statement cut, as a LIKE pattern
        QTest::addColumn<QString>("refusal");
        const QString hiddenStage = QStringLiteral(
            "Нет прав на запись с кодом 1 таблицы \"Этапы\" (поле \"%1\"): запись вам недоступна");
        const QString rowHidden = QStringLiteral("%THEN 0 ELSE 1 END%");
        const QString linksHidden = QStringLiteral("%THEN 1 ELSE 0 END%");
        QTest::newRow("her stage under hidden stage 1, at the read of whether she sees the stage")
            << stages << "her stage named for demo" << "РодительскийЭтап" << rowHidden
            << hiddenStage.arg(QStringLiteral("Родительский этап"));
        QTest::newRow("her stage under hidden stage 1, at the read of the links she may set")
            << stages << "her stage named for demo" << "РодительскийЭтап" << linksHidden
            << hiddenStage.arg(QStringLiteral("Родительский этап"));
        QTest::newRow("her result's stage set to hidden stage 1, at the read of whether she sees the result")
            << results << "her result" << "НомерЭтапа" << rowHidden << hiddenStage.arg(QStringLiteral("Номер этапа"));
    }
    void aLinkRefusalWhoseRightsReadEndsTheSessionSaysSo()
    {
        QFETCH(QString, table);
        QFETCH(QString, target);
        QFETCH(QString, field);
        QFETCH(QString, read);
        QFETCH(QString, refusal);
        if (!TestSupport::isPostgresRun())
            QSKIP("Sessions a server ends: PostgreSQL only");
        const MetaObject *meta = objectHelper->metaObjectByAlias(table);
        QVERIFY(meta);
        const QString cut = StoredNames::qualified(meta->schema, meta->storedName);
        const quint64 id = row(target);
        const quint64 linked = row(QStringLiteral("demo 1"));
        QVERIFY(id && linked);
        // The link is a change: a link the row has already would be kept without a refusal.
        QVERIFY(updateRow(PluginTestBed::table(table), id, {{field, QVariant()}}));
        const QStringList before = stored(table);
        QVERIFY(bed.demo.connectUser(kuznetsova));
        QVERIFY(TestSupport::cutSessionAtRead(dbUtils->getDb(), cut, true, read));
        const ObjectOperationResult lost = objectDataHelper->updateObject(purposeOf(table), id, fieldsOf(table, {{field, linked}}));
        const bool wasCut = TestSupport::sessionWasCut(dbUtils->getDb(), cut);
        const ObjectOperationResult again = objectDataHelper->updateObject(purposeOf(table), id, fieldsOf(table, {{field, linked}}));
        QVERIFY(bed.demo.connectUser(demoUser));
        QVERIFY(wasCut);
        QVERIFY(!lost.isSuccess());
        QCOMPARE(lost.further(), ConnectionState::lostText(true));
        QVERIFY(!again.isSuccess());
        QCOMPARE(again.further(), refusal);
        QCOMPARE(stored(table), before);
    }

    // A reminder's document is named by its UUID: a user names only a record she may see, of any
    // table with a rule, or one that is not stored; a record hidden from her is refused with the
    // field named, and nothing is stored, however the UUID is spelt (as stored, in capitals, in
    // braces, with blanks around). What is stored is the UUID in the one form records keep
    // theirs in, so that the rules, the calendar and the deletion checks find its record.
    // Another program writes between two of her reads: a reminder about her agreement (a table
    // no reminder named before), or a row of the record-access register naming a record of a
    // table it never named, for an organisation not hers. Her next read, by the whole table and
    // by a meta-query, shows what the rules say of the rows as they are now; so does the one
    // after the program takes the register's row away again.
    // Another program names a reminder hidden from her in the record-access register for her
    // organisation between two of her reads of the whole table: the second read, by the table
    // and by a meta-query, shows it (the register's answer for the reminders' own table is asked
    // again for each statement, with the other questions of that statement), and the read after
    // the row is taken away hides it again.
    void aRegisterRowForHerOrganisationWrittenBetweenHerReadsShowsTheReminderAtTheNext()
    {
        const quint64 hidden = made.value(QStringLiteral("reminder about Форма1 1, named for КБ Орион"));
        QVERIFY(hidden);
        const MetaObject *reg = objectHelper->metaObjectByAlias(recordAccess);
        const MetaObject *mapping = objectHelper->metaObjectByAlias(QStringLiteral("СоответствиеПользователейОрганизациям"));
        const MetaObject *users = objectHelper->metaObjectByAlias(QStringLiteral("Пользователи"));
        QVERIFY(reg && mapping && users);
        const auto stored = [](const MetaObject *t, const QString &field) {
            return StoredNames::quoted(t->field(field)->storedName);
        };
        const QString regSql = StoredNames::qualified(reg->schema, reg->storedName);
        const QString uuid = PluginTestBed::field(reminders, hidden, QStringLiteral("УУИД")).toString();
        OtherProgram program;
        QSqlDatabase &other = program.db;
        QVERIFY2(other.isOpen(), qPrintable(other.lastError().text()));
        QSqlQuery q(other);
        QVERIFY(q.exec(QStringLiteral("SELECT m.%1 FROM %2 m JOIN %3 u ON u.%4 = m.%5 WHERE u.%6 = 'kuznetsova'")
                           .arg(stored(mapping, QStringLiteral("Организация")),
                                StoredNames::qualified(mapping->schema, mapping->storedName),
                                StoredNames::qualified(users->schema, users->storedName), stored(users, QStringLiteral("Код")),
                                stored(mapping, QStringLiteral("Пользователь")), stored(users, QStringLiteral("Логин")))));
        QVERIFY2(q.next(), qPrintable(q.lastError().text()));
        const QVariant hers = q.value(0);
        const QString text = QStringLiteral("SELECT У.Код FROM Справочники.Уведомления AS У");
        QVERIFY(bed.demo.connectUser(kuznetsova));
        for (int read = 0; read < 2; ++read) {
            QVERIFY(!visibleIds(reminders).contains(hidden));
            QVERIFY(!metaQuery(text).contains(QString::number(hidden)));
        }
        q.prepare(QStringLiteral("INSERT INTO %1 (%2, %3, %4) VALUES (?, ?, ?)")
                      .arg(regSql, stored(reg, QStringLiteral("Организация")), stored(reg, QStringLiteral("ИмяОбъекта")),
                           stored(reg, QStringLiteral("UuidОбъекта"))));
        q.addBindValue(hers);
        q.addBindValue(QStringLiteral("Справочники.") + reminders);
        q.addBindValue(uuid);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        const auto cleaned = qScopeGuard([&] {
            QSqlQuery(other).exec(QStringLiteral("DELETE FROM %1 WHERE %2 = '%3'").arg(regSql, stored(reg, QStringLiteral("UuidОбъекта")), uuid));
        });
        QVERIFY(visibleIds(reminders).contains(hidden));
        QVERIFY(metaQuery(text).contains(QString::number(hidden)));
        QVERIFY(QSqlQuery(other).exec(
            QStringLiteral("DELETE FROM %1 WHERE %2 = '%3'").arg(regSql, stored(reg, QStringLiteral("UuidОбъекта")), uuid)));
        QVERIFY(!visibleIds(reminders).contains(hidden));
        QVERIFY(!metaQuery(text).contains(QString::number(hidden)));
    }

    // Users read the reminders one after another on one connection, each read showing what the
    // rules give the user who reads, whoever read before: by the whole table, by a condition, by
    // one on a link's text and by a meta-query that names besides that many other tables with rules of their own (their
    // rows joined to none), more than one statement's questions to the register ask together.
    void eachUserReadsTheRemindersTheRulesGiveHimAfterAnother_data()
    {
        QTest::addColumn<int>("others");
        QTest::newRow("the reminders alone") << 0;
        QTest::newRow("with eight other tables") << 8;
        QTest::newRow("with nine other tables") << 9;
        QTest::newRow("with every other table") << 1000;
    }
    void eachUserReadsTheRemindersTheRulesGiveHimAfterAnother()
    {
        QFETCH(int, others);
        RuleOracle oracle;
        for (const MetaObject *o : objectHelper->metaObjects())
            if (o->isTable() && o->field(o->keyField()))
                oracle.stored.insert(o, rows(ObjectInfo(o->type, o->id)));
        const MetaObject *table = objectHelper->metaObjectByAlias(reminders);
        QString text = QStringLiteral("SELECT У.Код FROM Справочники.%1 AS У").arg(reminders);
        int joinedTables = 0;
        for (const MetaObject *o : objectHelper->metaObjects(MetabaseConstants::dictTable)) {
            if (joinedTables == others || o == table || o->alias == recordAccess || !o->field(o->uuidField()))
                continue;
            ++joinedTables;
            text += QStringLiteral(" LEFT JOIN Справочники.%1 AS Т%2 ON Т%2.Код = У.Код AND Т%2.Код < 0").arg(o->alias).arg(joinedTables);
        }
        QVERIFY(joinedTables == others || others > 9);
        for (const QString &login : {kuznetsova, QStringLiteral("petrova"), kuznetsova, QStringLiteral("sidorov"),
                                     kuznetsova, QStringLiteral("ivanov"), kuznetsova}) {
            QVERIFY(bed.demo.connectUser(login));
            oracle.forUser(dbUtils->currentUser().id, false);
            QList<quint64> expected;
            for (const QVariantMap &stored : oracle.stored.value(table))
                if (oracle.sees(table, stored))
                    expected << stored.value(QStringLiteral("Код")).toULongLong();
            const QString rule = login + QStringLiteral(": ") + joined(expected);
            QCOMPARE(login + QStringLiteral(": ") + joined(readIds(ObjectInfo(table->type, table->id), {})), rule);
            QCOMPARE(login + QStringLiteral(": ")
                         + joined(readIds(ObjectInfo(table->type, table->id), {QStringLiteral("%1.Код > 0").arg(reminders)})),
                     rule);
            // A condition on a link's text: the joined records are those the user may see.
            QCOMPARE(login + QStringLiteral(": ")
                         + joined(readIds(ObjectInfo(table->type, table->id),
                                          {QStringLiteral("(%1.ПолучательУведомления.Логин IS NULL OR %1.ПолучательУведомления.Логин <> '')")
                                               .arg(reminders)})),
                     rule);
            const QStringList values = metaQuery(text);
            QList<quint64> ids;
            for (const QString &value : values)
                ids << value.toULongLong();
            std::sort(ids.begin(), ids.end());
            QCOMPARE(login + QStringLiteral(": ") + (ids.contains(0) ? values.join(QLatin1Char(' ')) : joined(ids)), rule);
        }
    }

    // Her reminder of a notification type the record-access register names for another
    // organisation shows no text of the type, read after read, by the table and by a
    // meta-query's link path; once another program takes the register's row away, her next read
    // shows it.
    void herReminderShowsItsTypesTextOnlyWhenSheSeesTheType()
    {
        const QString types = QStringLiteral("ТипыУведомлений");
        const quint64 hers = made.value(QStringLiteral("reminder to her about a hidden contract"));
        const quint64 type = PluginTestBed::ids(types, QString()).value(0);
        QVERIFY(hers && type);
        const QString typeText = PluginTestBed::field(types, type, QStringLiteral("Наименование")).toString();
        QVERIFY(!typeText.isEmpty());
        const QVariant typeBefore = PluginTestBed::field(reminders, hers, QStringLiteral("ТипУведомления"));
        QVERIFY(updateRow(PluginTestBed::table(reminders), hers, {{QStringLiteral("ТипУведомления"), type}}));
        const quint64 named = insertRow(registerTable(recordAccess),
                                        {{QStringLiteral("Организация"), 2},
                                         {QStringLiteral("ИмяОбъекта"), QStringLiteral("Справочники.") + types},
                                         {QStringLiteral("UuidОбъекта"), PluginTestBed::field(types, type, QStringLiteral("УУИД"))}});
        QVERIFY(named);
        const auto restored = qScopeGuard([&] {
            QVERIFY(bed.demo.connectUser(demoUser));
            deleteRow(registerTable(recordAccess), named);
            updateRow(PluginTestBed::table(reminders), hers, {{QStringLiteral("ТипУведомления"), typeBefore}});
        });
        const auto texts = [&] {
            QString byTable = QStringLiteral("<not read>");
            ObjectDataUnit *unit = objectDataHelper->getContentDataUnit(PluginTestBed::table(reminders), ObjectInfo(),
                                                                        ObjectInfo(QStringLiteral("TYPETEXT"), 0));
            if (unit->refresh())
                for (int row = 0; row < unit->getDataItemsCount(); ++row)
                    if (unit->getObjectDataItem(row, unit->getDataItemsCount()).id == hers)
                        byTable = unit->getObjectDataField(QStringLiteral("ТипУведомления"), row).secondValue.toString();
            objectDataHelper->deleteObjectDataUnit(unit);
            return byTable + QStringLiteral(" / ")
                + metaQuery(QStringLiteral("SELECT У.ТипУведомления.Наименование FROM Справочники.%1 AS У WHERE У.Код = %2")
                                .arg(reminders)
                                .arg(hers))
                      .join(QLatin1Char(','));
        };
        QVERIFY(bed.demo.connectUser(kuznetsova));
        for (int read = 0; read < 2; ++read)
            QCOMPARE(texts(), QStringLiteral(" / "));
        QSqlDatabase other = PluginTestBed::secondConnection(QStringLiteral("another program"));
        QVERIFY2(other.isOpen(), qPrintable(other.lastError().text()));
        const MetaObject *reg = objectHelper->metaObjectByAlias(recordAccess);
        QVERIFY(QSqlQuery(other).exec(QStringLiteral("DELETE FROM %1 WHERE %2 = %3")
                                          .arg(StoredNames::qualified(reg->schema, reg->storedName),
                                               StoredNames::quoted(reg->field(reg->keyField())->storedName))
                                          .arg(named)));
        other.close();
        other = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("another program"));
        QCOMPARE(texts(), typeText + QStringLiteral(" / ") + typeText);
    }

    void whatAnotherProgramWritesBetweenHerReadsCountsAtTheNext_data()
    {
        QTest::addColumn<QString>("written");
        QTest::addColumn<bool>("closedMeanwhile");
        QTest::addColumn<bool>("byHerConnection");
        QTest::newRow("a reminder about a record of a table no reminder named") << "reminder" << false << false;
        QTest::newRow("the register names a record for another organisation") << "register" << false << false;
        QTest::newRow("a reminder written while her program had closed its connection") << "reminder" << true << false;
        QTest::newRow("the register written while her program had closed its connection") << "register" << true << false;
        QTest::newRow("a reminder written by a raw text on her own connection") << "reminder" << false << true;
        QTest::newRow("the register written by a raw text on her own connection") << "register" << false << true;
    }
    void whatAnotherProgramWritesBetweenHerReadsCountsAtTheNext()
    {
        QFETCH(QString, written);
        QFETCH(bool, closedMeanwhile);
        QFETCH(bool, byHerConnection);
        const bool reminder = written == QLatin1String("reminder");
        const QString workKinds = QStringLiteral("ВидыРабот");
        const QString table = reminder ? reminders : workKinds;
        const MetaObject *o = objectHelper->metaObjectByAlias(table);
        const MetaObject *reg = objectHelper->metaObjectByAlias(recordAccess);
        QVERIFY(o && reg);
        const auto stored = [](const MetaObject *t, const QString &field) {
            return StoredNames::quoted(t->field(field)->storedName);
        };
        const QString tableSql = StoredNames::qualified(o->schema, o->storedName);
        const QString regSql = StoredNames::qualified(reg->schema, reg->storedName);
        const QString agreementUuid =
            PluginTestBed::field(agreements, made.value(QStringLiteral("her agreement")), QStringLiteral("УУИД")).toString();
        const quint64 workKind = PluginTestBed::ids(workKinds).value(0);
        QVERIFY(!agreementUuid.isEmpty() && workKind);
        const QString workKindUuid = PluginTestBed::field(workKinds, workKind, QStringLiteral("УУИД")).toString();
        QVERIFY(!workKindUuid.isEmpty());

        OtherProgram program;
        QSqlDatabase &other = program.db;
        QVERIFY2(other.isOpen(), qPrintable(other.lastError().text()));
        // The other program's statement, run; its error, or empty.
        QSqlQuery q(byHerConnection ? dbUtils->getDb() : other);
        const auto run = [&q](const QString &sql, const QVariantList &values) {
            q.prepare(sql);
            for (const QVariant &v : values)
                q.addBindValue(v);
            return q.exec() ? QString() : q.lastError().text();
        };
        const auto count = [&](const QString &sql, const QVariantList &values) {
            return run(sql, values).isEmpty() && q.next() ? q.value(0).toInt() : -1;
        };
        // The case holds only while nothing named the table before.
        if (reminder) {
            const MetaObject *a = objectHelper->metaObjectByAlias(agreements);
            QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM %1 r JOIN %2 a ON a.%3 = r.%4")
                               .arg(tableSql, StoredNames::qualified(a->schema, a->storedName), stored(a, QStringLiteral("УУИД")),
                                    stored(o, QStringLiteral("СсылкаНаДокумент"))),
                           {}),
                     0);
        } else {
            QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = ?").arg(regSql, stored(reg, QStringLiteral("ИмяОбъекта"))),
                           {QStringLiteral("Справочники.") + workKinds}),
                     0);
        }

        // Her program closes its connection, the other writes, hers opens a new one: what the
        // connection closed had read tells nothing of the new one, even at the same handle with
        // the same counts (both fresh, neither having written).
        const bool pg = TestSupport::isPostgresRun();
        const QString login = pg ? TestSupport::postgresServer().demoUser : DemoDatabase::demoLogin;
        const QString password = pg ? TestSupport::postgresServer().demoPassword : DemoDatabase::demoPassword;
        const auto openedAgain = [&] {
            dbUtils->closeDB();
            QString error;
            return dbUtils->openDB(login, password, error) && bed.demo.connectUser(kuznetsova);
        };
        if (closedMeanwhile)
            QVERIFY(openedAgain());

        // Her reads before: the rules' questions are asked and answered.
        const quint64 shown = reminder ? made.value(QStringLiteral("reminder about her contract")) : workKind;
        const QString byKey = QStringLiteral("SELECT Т.Код FROM Справочники.%1 AS Т WHERE Т.Код = %2");
        // The same row asked through a sub-query of the table, by a meta-query and by a filter.
        const QString inSubQuery = QStringLiteral("SELECT Т.Код FROM Справочники.%1 AS Т WHERE Т.Код IN "
                                                  "(SELECT Т2.Код FROM Справочники.%1 AS Т2 WHERE Т2.Код = %2)");
        const QString filterInSubQuery = QStringLiteral("%1.Код IN (SELECT Т2.Код FROM Справочники.%1 AS Т2 WHERE Т2.Код = %2)");
        QVERIFY(bed.demo.connectUser(kuznetsova));
        QVERIFY(visibleIds(table).contains(shown));
        QCOMPARE(metaQuery(byKey.arg(table).arg(shown)), QStringList{QString::number(shown)});
        QCOMPARE(metaQuery(inSubQuery.arg(table).arg(shown)), QStringList{QString::number(shown)});
        QCOMPARE(readIds(PluginTestBed::table(table), {filterInSubQuery.arg(table).arg(shown)}), QList<quint64>{shown});

        if (closedMeanwhile)
            dbUtils->closeDB();
        quint64 id = 0;
        if (reminder) {
            QCOMPARE(run(QStringLiteral("INSERT INTO %1 (%2, %3, %4, %5, %6) VALUES (?, ?, ?, ?, ?)")
                             .arg(tableSql, stored(o, QStringLiteral("УУИД")), stored(o, QStringLiteral("Наименование")),
                                  stored(o, QStringLiteral("СсылкаНаДокумент")), stored(o, QStringLiteral("ПолучательУведомления")),
                                  stored(o, QStringLiteral("АвторУведомления"))),
                         {QUuid::createUuid().toString(QUuid::WithoutBraces), QStringLiteral("Напоминание другой программы"),
                          agreementUuid, 1, 1}),
                     QString());
            id = quint64(qMax(0, count(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                                           .arg(stored(o, QStringLiteral("Код")), tableSql, stored(o, QStringLiteral("Наименование"))),
                                       {QStringLiteral("Напоминание другой программы")})));
            QVERIFY(id);
        } else {
            QCOMPARE(run(QStringLiteral("INSERT INTO %1 (%2, %3, %4) VALUES (?, ?, ?)")
                             .arg(regSql, stored(reg, QStringLiteral("Организация")), stored(reg, QStringLiteral("ИмяОбъекта")),
                                  stored(reg, QStringLiteral("UuidОбъекта"))),
                         {2, QStringLiteral("Справочники.") + workKinds, workKindUuid}),
                     QString());
            id = workKind;
        }
        if (closedMeanwhile)
            QVERIFY(openedAgain());
        const auto cleaned = qScopeGuard([&] {
            if (reminder)
                run(QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(tableSql, stored(o, QStringLiteral("Код"))), {id});
            else
                run(QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(regSql, stored(reg, QStringLiteral("UuidОбъекта"))),
                    {workKindUuid});
        });
        // A reminder about her agreement is hers to see; a record the register names for another
        // organisation alone is not.
        const bool seen = reminder;
        QCOMPARE(visibleIds(table).contains(id), seen);
        QCOMPARE(metaQuery(byKey.arg(table).arg(id)), seen ? QStringList{QString::number(id)} : QStringList());
        QCOMPARE(metaQuery(inSubQuery.arg(table).arg(id)), seen ? QStringList{QString::number(id)} : QStringList());
        QCOMPARE(readIds(PluginTestBed::table(table), {filterInSubQuery.arg(table).arg(id)}),
                 seen ? QList<quint64>{id} : QList<quint64>());
        if (reminder)
            return;
        QCOMPARE(run(QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(regSql, stored(reg, QStringLiteral("UuidОбъекта"))),
                     {workKindUuid}),
                 QString());
        QVERIFY(visibleIds(table).contains(id));
        QCOMPARE(metaQuery(byKey.arg(table).arg(id)), QStringList{QString::number(id)});
        QCOMPARE(metaQuery(inSubQuery.arg(table).arg(id)), QStringList{QString::number(id)});
        QCOMPARE(readIds(PluginTestBed::table(table), {filterInSubQuery.arg(table).arg(id)}), QList<quint64>{id});
    }

    void aReminderNamesOnlyARecordSheSees_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("table");
        QTest::addColumn<quint64>("record");     // 0: a UUID of no stored record
        QTest::addColumn<QString>("spelling");
        QTest::addColumn<bool>("refused");
        const QList<QPair<QString, QString>> hidden{
            {contracts, QStringLiteral("contract 1")}, {stages, QStringLiteral("stage 1")},
            {results, QStringLiteral("result 1")}, {agreements, QStringLiteral("agreement 1")},
            {authors, QStringLiteral("author 1")}, {QStringLiteral("Форма1"), QStringLiteral("Форма1 1, named for ООО «КБ Орион»")}};
        for (const auto &kind : hidden)
            for (const char *spelling : {"as stored", "capitals", "braces", "capitals in braces with blanks"})
                QTest::newRow(qPrintable(QStringLiteral("kuznetsova: hidden %1, %2").arg(kind.second, QLatin1String(spelling))))
                    << kuznetsova << kind.first << quint64(1) << QString::fromLatin1(spelling) << true;
        // The records of other organisations, by their own field, the register or their holder.
        QTest::newRow("kuznetsova: load journal 1 of Минобрнауки") << kuznetsova << "ЖурналЗагрузокИзЛемб" << quint64(1)
                                                                   << "as stored" << true;
        QTest::newRow("kuznetsova: act ИНВ-2024-1 of НИИ Прибор") << kuznetsova << "ИнвентаризацияПрав" << quint64(1)
                                                                  << "capitals" << true;
        QTest::newRow("kuznetsova: the united form of НИИ Прибор") << kuznetsova << unitedForms << quint64(1) << "as stored"
                                                                   << true;
        QTest::newRow("kuznetsova: the file of НИИ Прибор's united form")
            << kuznetsova << uploads << row(QStringLiteral("file of НИИ Прибор's united form")) << "as stored" << true;
        QTest::newRow("kuznetsova: the file of her united form")
            << kuznetsova << uploads << row(QStringLiteral("file of her united form")) << "as stored" << false;
        for (const char *spelling : {"as stored", "capitals", "braces"})
            QTest::newRow(qPrintable(QStringLiteral("kuznetsova: her contract 5, %1").arg(QLatin1String(spelling))))
                << kuznetsova << contracts << herContract << QString::fromLatin1(spelling) << false;
        // The database refuses a reminder about no stored record, whoever writes it.
        QTest::newRow("kuznetsova: no stored record, capitals") << kuznetsova << contracts << quint64(0) << "capitals" << true;
        QTest::newRow("demo: contract 1, capitals in braces") << demoUser << contracts << quint64(1) << "braces" << false;
        QTest::newRow("demo: Форма1 1, capitals") << demoUser << "Форма1" << quint64(1) << "capitals" << false;
    }
    void aReminderNamesOnlyARecordSheSees()
    {
        QFETCH(QString, login);
        QFETCH(QString, table);
        QFETCH(quint64, record);
        QFETCH(QString, spelling);
        QFETCH(bool, refused);
        const QString canonical = record ? PluginTestBed::field(table, record, QStringLiteral("УУИД")).toString()
                                         : QStringLiteral("0b0e5d1c-1111-4222-8333-9444555666ff");
        QVERIFY(!canonical.isEmpty());
        QString uuid = canonical;
        if (spelling.contains(QLatin1String("capitals")))
            uuid = uuid.toUpper();
        if (spelling.contains(QLatin1String("braces")))
            uuid = QLatin1Char('{') + uuid + QLatin1Char('}');
        if (spelling.contains(QLatin1String("blanks")))
            uuid = QStringLiteral("  ") + uuid + QLatin1Char(' ');
        const QStringList before = stored(reminders);
        QVERIFY(bed.demo.connectUser(login));
        quint64 id = 0;
        const ObjectOperationResult result = objectDataHelper->insertObject(
            purposeOf(reminders), id,
            fieldsOf(reminders, {{QStringLiteral("СсылкаНаДокумент"), uuid},
                                 {QStringLiteral("Наименование"), QStringLiteral("Напоминание")},
                                 {textField(reminders), QStringLiteral("Новая")}}));
        QVERIFY(bed.demo.connectUser(demoUser));
        if (refused) {
            QVERIFY(!result.isSuccess());
            QCOMPARE(result.further(),
                     record ? QStringLiteral("Нет прав на запись с УУИД %1 (поле \"%2\"): запись вам недоступна")
                                  .arg(canonical, QStringLiteral("Ссылка на документ"))
                            : QStringLiteral("Нет записи, которую называет поле \"Ссылка на документ\" таблицы "
                                             "\"Уведомления\": её удалили. Выберите другую запись."));
            QCOMPARE(stored(reminders), before);
            return;
        }
        QVERIFY2(result.isSuccess(), qPrintable(result.further()));
        QCOMPARE(PluginTestBed::field(reminders, id, QStringLiteral("СсылкаНаДокумент")).toString(), canonical);
        // The stored reminder follows the contract it names: one about a contract hidden from her
        // is hidden from her too.
        if (table == contracts) {
            QVERIFY(bed.demo.connectUser(kuznetsova));
            const bool sees = visibleIds(reminders).contains(id);
            QVERIFY(bed.demo.connectUser(demoUser));
            QCOMPARE(sees, record != hiddenHead);
        }
    }

    // A reminder goes with its document whatever table of the metadata holds it, a reminder
    // too, so that a table added later needs no list: one demo made about a record, for nobody
    // but himself, is seen by kuznetsova exactly when she sees that record, by the whole table,
    // its row by key, a meta-query, the card's check and the card; she stores one about it only
    // when she sees it. A record hidden from her and one she sees, of every dictionary with a
    // UUID, as the rules work them out from the stored rows.
    void aReminderGoesWithItsDocumentInEveryTable_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<quint64>("record");
        QTest::addColumn<bool>("seen");
        QVERIFY(bed.demo.connectUser(demoUser));
        RuleOracle oracle;
        for (const MetaObject *o : objectHelper->metaObjects())
            if (o->isTable() && o->field(o->keyField()))
                oracle.stored.insert(o, rows(ObjectInfo(o->type, o->id)));
        oracle.forUser(herUser, false);
        bool hiddenReminder = false;
        for (const MetaObject *o : objectHelper->metaObjects(MetabaseConstants::dictTable)) {
            if (!o->field(o->uuidField()))
                continue;
            quint64 firstSeen = 0, firstHidden = 0;
            for (const QVariantMap &r : oracle.stored.value(o)) {
                quint64 &first = oracle.sees(o, r) ? firstSeen : firstHidden;
                if (!first && !r.value(QStringLiteral("УУИД")).toString().isEmpty())
                    first = r.value(QStringLiteral("Код")).toULongLong();
            }
            if (firstHidden)
                QTest::newRow(qPrintable(o->alias + QStringLiteral(": a record hidden from her"))) << o->alias << firstHidden << false;
            if (firstSeen)
                QTest::newRow(qPrintable(o->alias + QStringLiteral(": a record she sees"))) << o->alias << firstSeen << true;
            hiddenReminder = hiddenReminder || (o->alias == reminders && firstHidden);
        }
        QVERIFY(hiddenReminder);
    }
    void aReminderGoesWithItsDocumentInEveryTable()
    {
        QFETCH(QString, table);
        QFETCH(quint64, record);
        QFETCH(bool, seen);
        const QString uuid = PluginTestBed::field(table, record, QStringLiteral("УУИД")).toString();
        const quint64 id = PluginTestBed::insert(reminders, {{QStringLiteral("Наименование"), QStringLiteral("Напоминание")},
                                                             {QStringLiteral("СсылкаНаДокумент"), uuid},
                                                             {QStringLiteral("СсылкаНаЗапись"), QString()},
                                                             {QStringLiteral("ПолучательУведомления"), 1},
                                                             {QStringLiteral("АвторУведомления"), 1}});
        QVERIFY(id);
        const QStringList before = stored(reminders);
        QVERIFY(bed.demo.connectUser(kuznetsova));
        herReadsOf(id, seen);
        if (QTest::currentTestFailed())
            return;
        herReminderAbout(QString(uuid), uuid, seen, before, false);
    }

    // A reminder she neither reads nor wrote goes with its document whoever reads it instead:
    // nobody, users listed before her or after her; by the whole table, its row by key, a
    // meta-query, the card's check and the card.
    void aReminderOfOtherReadersGoesWithItsDocumentWhoeverTheyAre_data()
    {
        QTest::addColumn<QString>("addressee");   // "nobody", "before her", "after her"
        QTest::addColumn<QString>("author");
        QTest::addColumn<bool>("seen");           // about a stage of hers, else a hidden one
        QTest::newRow("to nobody, by nobody, about her stage") << "nobody" << "nobody" << true;
        QTest::newRow("to and by users after her, about her stage") << "after her" << "after her" << true;
        QTest::newRow("to a user before her, by one after her, about her stage") << "before her" << "after her" << true;
        QTest::newRow("to a user after her, by one before her, about her stage") << "after her" << "before her" << true;
        QTest::newRow("to and by users after her, about a hidden stage") << "after her" << "after her" << false;
        QTest::newRow("to nobody, by nobody, about a hidden stage") << "nobody" << "nobody" << false;
    }
    void aReminderOfOtherReadersGoesWithItsDocumentWhoeverTheyAre()
    {
        QFETCH(QString, addressee);
        QFETCH(QString, author);
        QFETCH(bool, seen);
        QVERIFY(bed.demo.connectUser(demoUser));
        if (!userAfterHer)
            userAfterHer = PluginTestBed::insert(QStringLiteral("Пользователи"),
                                                 {{QStringLiteral("Логин"), QStringLiteral("after_kuznetsova")},
                                                  {QStringLiteral("Наименование"), QStringLiteral("После Кузнецовой")}});
        QVERIFY(userAfterHer > herUser && herUser > 1);
        const auto reader = [this](const QString &who) {
            return who == QLatin1String("nobody") ? QVariant() : QVariant(who == QLatin1String("after her") ? userAfterHer : 1);
        };
        const quint64 stage = newRow(stages, seen ? herContract : hiddenHead);
        QVERIFY(stage);
        const quint64 id = PluginTestBed::insert(
            reminders, {{QStringLiteral("Наименование"), QStringLiteral("Напоминание")},
                        {QStringLiteral("СсылкаНаДокумент"), PluginTestBed::field(stages, stage, QStringLiteral("УУИД")).toString()},
                        {QStringLiteral("СсылкаНаЗапись"), QString()},
                        {QStringLiteral("ПолучательУведомления"), reader(addressee)},
                        {QStringLiteral("АвторУведомления"), reader(author)}});
        QVERIFY(id);
        const auto cleaned = qScopeGuard([&] {
            bed.demo.connectUser(demoUser);
            deleteRow(PluginTestBed::table(reminders), id);
            deleteRow(PluginTestBed::table(stages), stage);
        });
        QCOMPARE(PluginTestBed::field(reminders, id, QStringLiteral("ПолучательУведомления")).isNull(),
                 addressee == QLatin1String("nobody"));
        QVERIFY(bed.demo.connectUser(kuznetsova));
        herReadsOf(id, seen);
    }

    // A reminder about a reminder is seen when a reminder down its chain is seen on its own terms
    // (its addressee or author, the register, a record of another table it names): by the whole
    // table, its row by key, a meta-query, the card's check and the card; a circle of reminders
    // none of which is seen so shows nothing. She stores one about such a reminder only when she
    // sees it, however its UUID is spelt.
    void aReminderAboutAReminderGoesDownItsChain_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<bool>("seen");
        QTest::newRow("a chain of three to a hidden result's author") << "chain 3 to a hidden result's author" << false;
        QTest::newRow("a chain of one to a hidden result's author") << "chain 1 to a hidden result's author" << false;
        QTest::newRow("a chain of two to her contract") << "chain 2 to her contract" << true;
        QTest::newRow("about a reminder addressed to her") << "chain to a reminder to her" << true;
        QTest::newRow("about a reminder of no stored record") << "chain to no stored record" << true;
        QTest::newRow("about a reminder of no stored record named for demo")
            << "chain to no stored record named for demo" << false;
        QTest::newRow("a circle of two") << "circle of two, first" << false;
        QTest::newRow("a circle of three") << "circle of three, second" << false;
        QTest::newRow("a circle through a reminder to her") << "circle through her, first" << true;
        QTest::newRow("a circle through the register") << "circle through the register, first" << true;
        QTest::newRow("a reminder about itself") << "circle of one" << false;
        QTest::newRow("a chain into a circle") << "chain into a circle" << false;
        QTest::newRow("a chain into a circle through a reminder to her") << "chain into a circle through her" << true;
    }
    void aReminderAboutAReminderGoesDownItsChain()
    {
        QFETCH(QString, record);
        QFETCH(bool, seen);
        const quint64 id = row(record);
        QVERIFY(id);
        const QString uuid = PluginTestBed::field(reminders, id, QStringLiteral("УУИД")).toString();
        const QStringList before = stored(reminders);
        QVERIFY(bed.demo.connectUser(kuznetsova));
        QCOMPARE(visibleIds(reminders).contains(id), seen);
        QCOMPARE(readIds(PluginTestBed::table(reminders), {QStringLiteral("%1.Код > 0").arg(reminders)}).contains(id), seen);
        herQueryCheckAndCard(id, seen);
        if (QTest::currentTestFailed())
            return;
        herReminderAbout(QStringLiteral(" {%1}").arg(uuid.toUpper()), uuid, seen, before, true);
    }

    // The owner gives a reminder's document another UUID, or gives its UUID to a record of another
    // table, or stores a record under the UUID a reminder of an earlier release names: the
    // reminder goes with the record that holds its UUID now (or, none holding it, with the
    // register), by the list, a meta-query, the card's check and the card. Stored by a program
    // whose database kept no rules then, the record takes the reminder at the next start.
    void aReminderFollowsWhicheverRecordHoldsItsUuidNow_data()
    {
        QTest::addColumn<QString>("document");   // the table of the reminder's document; empty: none stored
        QTest::addColumn<bool>("documentHers");
        QTest::addColumn<QString>("heir");       // the table of a record given the UUID after; empty: none
        QTest::addColumn<bool>("heirHers");
        QTest::addColumn<bool>("seen");
        QTest::addColumn<bool>("unkept");        // the record stored while the database kept no rules
        QTest::addColumn<QString>("spelt");      // %1: the UUID as the stray reminder keeps it
        QTest::newRow("a hidden document given another UUID") << results << false << QString() << false << true << false << "%1";
        QTest::newRow("a document of hers given another UUID") << results << true << QString() << false << true << false << "%1";
        QTest::newRow("a hidden document's UUID given to a stage of hers") << results << false << stages << true << true << false << "%1";
        QTest::newRow("a hidden document's UUID given to a hidden stage") << results << false << stages << false << false << false << "%1";
        QTest::newRow("her document's UUID given to a hidden stage") << agreements << true << stages << false << false << false << "%1";
        QTest::newRow("her document's UUID given to a hidden result") << agreements << true << results << false << false << false << "%1";
        QTest::newRow("a stray's UUID stored with a stage of hers") << QString() << false << stages << true << true << false << "%1";
        QTest::newRow("a stray's UUID stored with a hidden stage") << QString() << false << stages << false << false << false << "%1";
        QTest::newRow("a stray's UUID stored with a stage of hers, no rules kept, then a start")
            << QString() << false << stages << true << true << true << "%1";
        QTest::newRow("a stray's UUID stored with a hidden stage, no rules kept, then a start")
            << QString() << false << stages << false << false << true << "%1";
        QTest::newRow("a stray in capitals, braces and blanks, its UUID stored with a stage of hers")
            << QString() << false << stages << true << true << false << " {CAPITALS} ";
        QTest::newRow("a stray in capitals, its UUID stored with a stage of hers, no rules kept, then a start")
            << QString() << false << stages << true << true << true << "CAPITALS";
        QTest::newRow("a stray left naming nothing") << QString() << false << QString() << false << true << false << "%1";
    }
    void aReminderFollowsWhicheverRecordHoldsItsUuidNow()
    {
        QFETCH(QString, document);
        QFETCH(bool, documentHers);
        QFETCH(QString, heir);
        QFETCH(bool, heirHers);
        QFETCH(bool, seen);
        QFETCH(bool, unkept);
        QFETCH(QString, spelt);
        const quint64 record = document.isEmpty() ? 0 : newRow(document, documentHers ? herContract : hiddenHead);
        const QString uuid = document.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces)
                                                : PluginTestBed::field(document, record, QStringLiteral("УУИД")).toString();
        // A reminder naming no stored record only an earlier release could leave.
        std::unique_ptr<LinksNotKept> strays(document.isEmpty() ? new LinksNotKept : nullptr);
        QVERIFY(!strays || strays->ok);
        const quint64 id = reminderAbout(uuid);
        QVERIFY(id && (document.isEmpty() || record));
        // As an earlier release kept it, in a spelling of its own.
        if (spelt != QLatin1String("%1")) {
            const MetaObject *o = objectHelper->metaObjectByAlias(reminders);
            const QString kept = spelt.contains(QLatin1String("CAPITALS")) ? QString(spelt).replace(QLatin1String("CAPITALS"), uuid.toUpper())
                                                                          : spelt.arg(uuid);
            QVERIFY(exec(QStringLiteral("UPDATE %1 SET %2 = '%3' WHERE %4 = %5")
                             .arg(StoredNames::qualified(o->schema, o->storedName),
                                  StoredNames::quoted(o->field(QStringLiteral("СсылкаНаДокумент"))->storedName), kept,
                                  StoredNames::quoted(o->field(o->keyField())->storedName))
                             .arg(id)));
        }
        strays.reset();
        quint64 taker = 0;
        const auto cleaned = qScopeGuard([&] {
            bed.demo.connectUser(demoUser);
            deleteRow(PluginTestBed::table(reminders), id);
            if (record)
                deleteRow(PluginTestBed::table(document), record);
            if (taker)
                deleteRow(PluginTestBed::table(heir), taker);
        });
        const auto setUuid = [](const QString &table, quint64 row, const QString &value) {
            const MetaObject *o = objectHelper->metaObjectByAlias(table);
            return exec(QStringLiteral("UPDATE %1 SET %2 = '%3' WHERE %4 = %5")
                            .arg(StoredNames::qualified(o->schema, o->storedName),
                                 StoredNames::quoted(o->field(o->uuidField())->storedName), value,
                                 StoredNames::quoted(o->field(o->keyField())->storedName))
                            .arg(row));
        };
        if (record)
            QVERIFY(setUuid(document, record, QUuid::createUuid().toString(QUuid::WithoutBraces)));
        if (record && !heir.isEmpty()) {
            taker = newRow(heir, heirHers ? herContract : hiddenHead);
            QVERIFY(taker && setUuid(heir, taker, uuid));
        } else if (!heir.isEmpty()) {
            std::unique_ptr<LinksNotKept> unkeptNow(unkept ? new LinksNotKept : nullptr);
            QVERIFY(!unkeptNow || unkeptNow->ok);
            // Stored with the UUID by a statement of its own, as an exchange's load stores it.
            const MetaObject *o = objectHelper->metaObjectByAlias(heir);
            const auto column = [o](const QString &field) { return StoredNames::quoted(o->field(field)->storedName); };
            QVERIFY(exec(QStringLiteral("INSERT INTO %1 (%2, %3, %4) VALUES ('П-%5', %6, '%7')")
                             .arg(StoredNames::qualified(o->schema, o->storedName), column(QStringLiteral("Номер")),
                                  column(contractField(heir)), column(QStringLiteral("УУИД")))
                             .arg(++numbers)
                             .arg(heirHers ? herContract : hiddenHead)
                             .arg(uuid)));
            taker = PluginTestBed::ids(heir, QStringLiteral("%1.УУИД = '%2'").arg(heir, uuid)).value(0);
            QVERIFY(taker);
            // The database gives the reminder the record's table as it is stored; stored while
            // the database kept no rules, the reminder keeps its empty table and is hidden from
            // her until the next start works its table out.
            QVERIFY(bed.demo.connectUser(kuznetsova));
            QCOMPARE(visibleIds(reminders).contains(id), seen && !unkept);
            QVERIFY(bed.demo.connectUser(demoUser));
            unkeptNow.reset();
            SchemaBuilder builder(*objectHelper, dbUtils->getDb());
            QVERIFY2(builder.build(), qPrintable(builder.errorString()));
        }
        QVERIFY(bed.demo.connectUser(kuznetsova));
        QCOMPARE(visibleIds(reminders).contains(id), seen);
        QCOMPARE(readIds(PluginTestBed::table(reminders), {QStringLiteral("%1.Код > 0").arg(reminders)}).contains(id), seen);
        herQueryCheckAndCard(id, seen);
    }

    // Another program respells the UUID of the record a reminder is about (in capitals, in braces):
    // the record is the same, and the reminder stays with it, hidden from her while the record is,
    // until the next start brings the UUID to its one form and after it.
    // Another program respells the UUID of a record the register alone decides on, one the
    // register names for other organisations only: it stays hidden from her while the respelling
    // waits for the next start and after it, its register rows following its spelling.
    void aRecordTheRegisterNamesStaysHiddenWhenItsUuidIsRespelt_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("spelling"); // %1: the UUID as stored
        for (const char *table : {"Форма1", "ЖурналЗагрузокИзЛемб"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1 1 in capitals").arg(QString::fromUtf8(table)))) << QString::fromUtf8(table) << "CAPITALS";
            QTest::newRow(qPrintable(QStringLiteral("%1 1 in braces with blanks").arg(QString::fromUtf8(table))))
                << QString::fromUtf8(table) << QStringLiteral("\u00A0{%1} ");
        }
    }
    void aRecordTheRegisterNamesStaysHiddenWhenItsUuidIsRespelt()
    {
        QFETCH(QString, table);
        QFETCH(QString, spelling);
        const quint64 record = 1;
        QVERIFY(bed.demo.connectUser(kuznetsova));
        QVERIFY(!visibleIds(table).contains(record));
        QVERIFY(bed.demo.connectUser(demoUser));
        const QString uuid = PluginTestBed::field(table, record, QStringLiteral("УУИД")).toString();
        const QString respelt = spelling == QLatin1String("CAPITALS") ? uuid.toUpper() : spelling.arg(uuid);
        const auto respell = [&](const QString &to) { return writeUuid(table, record, to); };
        const auto named = [&](const QString &text) {
            return registerRows(recordAccess, {QStringLiteral("%1.UuidОбъекта = '%2'").arg(recordAccess, text)}).size();
        };
        const int rowsNamingIt = named(uuid);
        QVERIFY(rowsNamingIt > 0);
        QVERIFY(respell(respelt));
        const auto restored = qScopeGuard([&] {
            bed.demo.connectUser(demoUser);
            respell(uuid);
        });
        QVERIFY(bed.demo.connectUser(kuznetsova));
        QVERIFY(!visibleIds(table).contains(record));
        QVERIFY(bed.demo.connectUser(demoUser));
        QCOMPARE(named(respelt), rowsNamingIt);
        SchemaBuilder builder(*objectHelper, dbUtils->getDb());
        QVERIFY2(builder.build(), qPrintable(builder.errorString()));
        QCOMPARE(PluginTestBed::field(table, record, QStringLiteral("УУИД")).toString(), uuid);
        QCOMPARE(named(uuid), rowsNamingIt);
        QVERIFY(bed.demo.connectUser(kuznetsova));
        QVERIFY(!visibleIds(table).contains(record));
    }

    // Another program writes the register's rows naming a record the register names for other
    // organisations only in another spelling of its UUID (in capitals, in braces with blanks
    // around): they are kept in the one form the record's UUID is kept in, and the record stays
    // hidden from her. A row that spells the UUID as a record another program respelt keeps it
    // stays so, and names it.
    void aRecordTheRegisterNamesStaysHiddenWhenItsRowsAreSpeltOtherwise_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("spelling"); // %1: the UUID as stored
        QTest::addColumn<bool>("recordSpeltSo"); // the record's UUID respelt so first
        for (const char *table : {"Форма1", "ЖурналЗагрузокИзЛемб"}) {
            const QString name = QString::fromUtf8(table);
            QTest::newRow(qPrintable(name + QStringLiteral(" 1 in capitals"))) << name << "CAPITALS" << false;
            QTest::newRow(qPrintable(name + QStringLiteral(" 1 in braces with blanks"))) << name << QStringLiteral("\u00A0{%1} ") << false;
            QTest::newRow(qPrintable(name + QStringLiteral(" 1 in capitals, the record so too"))) << name << "CAPITALS" << true;
        }
    }
    void aRecordTheRegisterNamesStaysHiddenWhenItsRowsAreSpeltOtherwise()
    {
        QFETCH(QString, table);
        QFETCH(QString, spelling);
        QFETCH(bool, recordSpeltSo);
        const quint64 record = 1;
        QVERIFY(bed.demo.connectUser(demoUser));
        const QString uuid = PluginTestBed::field(table, record, QStringLiteral("УУИД")).toString();
        const QString respelt = spelling == QLatin1String("CAPITALS") ? uuid.toUpper() : spelling.arg(uuid);
        const MetaObject *o = objectHelper->metaObjectByAlias(table);
        const MetaObject *r = objectHelper->metaObjectByAlias(recordAccess);
        const QString uuidColumn = StoredNames::quoted(r->field(QStringLiteral("UuidОбъекта"))->storedName);
        const auto write = [&](const MetaObject *in, const QString &column, const QString &where, const QString &to) {
            QSqlQuery q(dbUtils->getDb());
            q.prepare(QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3").arg(StoredNames::qualified(in->schema, in->storedName), column, where));
            q.addBindValue(to);
            return q.exec() && q.numRowsAffected() > 0;
        };
        const auto respell = [&](const QString &to) {
            return write(o, StoredNames::quoted(o->field(o->uuidField())->storedName),
                         QStringLiteral("%1 = %2").arg(StoredNames::quoted(o->field(o->keyField())->storedName)).arg(record), to);
        };
        const auto named = [&](const QString &text) {
            return registerRows(recordAccess, {QStringLiteral("%1.UuidОбъекта = '%2'").arg(recordAccess, text)}).size();
        };
        const int rowsNamingIt = named(uuid);
        QVERIFY(rowsNamingIt > 0);
        const QString stored = recordSpeltSo ? respelt : uuid;
        if (recordSpeltSo)
            QVERIFY(respell(respelt));
        const auto restored = qScopeGuard([&] {
            bed.demo.connectUser(demoUser);
            respell(uuid);
            write(r, uuidColumn, QStringLiteral("%1 = '%2'").arg(uuidColumn, respelt), uuid);
        });
        QVERIFY(write(r, uuidColumn, QStringLiteral("%1 = '%2'").arg(uuidColumn, stored), respelt));
        QCOMPARE(named(stored), rowsNamingIt);
        QVERIFY(bed.demo.connectUser(kuznetsova));
        QVERIFY(!visibleIds(table).contains(record));
    }

    // Another program gives a record the register names for other organisations only another
    // UUID: its register rows go with it, and it stays hidden from her, before the next start and
    // after it. Where the register already names the new UUID for the table, those rows alone
    // name it: the record's former organisations are not added to them.
    void aRecordTheRegisterNamesStaysHiddenWhenItGetsAnotherUuid_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<bool>("alreadyNamed"); // the register names the new UUID for demo's organisation
        for (const char *table : {"Форма1", "ЖурналЗагрузокИзЛемб"})
            for (bool alreadyNamed : {false, true})
                QTest::newRow(qPrintable(QStringLiteral("%1 1%2").arg(QString::fromUtf8(table),
                                                                     alreadyNamed ? QStringLiteral(", new UUID named already") : QString())))
                    << QString::fromUtf8(table) << alreadyNamed;
    }
    void aRecordTheRegisterNamesStaysHiddenWhenItGetsAnotherUuid()
    {
        QFETCH(QString, table);
        QFETCH(bool, alreadyNamed);
        const quint64 record = 1;
        QVERIFY(bed.demo.connectUser(demoUser));
        const QString uuid = PluginTestBed::field(table, record, QStringLiteral("УУИД")).toString();
        const QString other = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const auto write = [&](const QString &to) { return writeUuid(table, record, to); };
        const auto named = [&](const QString &text) {
            return registerRows(recordAccess, {QStringLiteral("%1.UuidОбъекта = '%2'").arg(recordAccess, text)});
        };
        const QList<QVariantMap> naming = named(uuid);
        QVERIFY(!naming.isEmpty());
        quint64 own = 0;
        if (alreadyNamed) {
            own = insertRow(registerTable(recordAccess), {{QStringLiteral("Организация"), 2},
                                                          {QStringLiteral("ИмяОбъекта"), naming.first().value(QStringLiteral("ИмяОбъекта"))},
                                                          {QStringLiteral("UuidОбъекта"), other}});
            QVERIFY(own);
        }
        QVERIFY(write(other));
        const auto restored = qScopeGuard([&] {
            bed.demo.connectUser(demoUser);
            write(uuid);
            if (own)
                deleteRow(registerTable(recordAccess), own);
        });
        for (bool started : {false, true}) {
            if (started) {
                SchemaBuilder builder(*objectHelper, dbUtils->getDb());
                QVERIFY2(builder.build(), qPrintable(builder.errorString()));
            }
            QCOMPARE(named(other).size(), alreadyNamed ? 1 : naming.size());
            QCOMPARE(named(uuid).size(), alreadyNamed ? naming.size() : 0);
            QVERIFY(bed.demo.connectUser(kuznetsova));
            QVERIFY(!visibleIds(table).contains(record));
            QVERIFY(bed.demo.connectUser(demoUser));
        }
    }

    // A record of another table stored under the UUID of the record a reminder is about, then
    // respelt by another program: the reminder stays with its own record, hidden from her as it
    // is, and is not moved to the other (one of her contract), before the next start and after it.
    void aReminderStaysWithItsRecordWhenATwinOfAnotherTableIsRespelt_data()
    {
        QTest::addColumn<QString>("spelling"); // %1: the UUID as stored
        QTest::newRow("in capitals") << "CAPITALS";
        QTest::newRow("in braces") << "{%1}";
    }
    void aReminderStaysWithItsRecordWhenATwinOfAnotherTableIsRespelt()
    {
        QFETCH(QString, spelling);
        QVERIFY(bed.demo.connectUser(demoUser));
        const quint64 stage = newRow(stages, hiddenHead);
        const quint64 twin = newRow(results, herContract);
        QVERIFY(stage && twin);
        const QString uuid = PluginTestBed::field(stages, stage, QStringLiteral("УУИД")).toString();
        const QString twinUuid = PluginTestBed::field(results, twin, QStringLiteral("УУИД")).toString();
        const quint64 id = reminderAbout(uuid);
        QVERIFY(id);
        const MetaObject *o = objectHelper->metaObjectByAlias(results);
        const auto write = [&](const QString &to) {
            return exec(QStringLiteral("UPDATE %1 SET %2 = '%3' WHERE %4 = %5")
                            .arg(StoredNames::qualified(o->schema, o->storedName), StoredNames::quoted(o->field(o->uuidField())->storedName),
                                 to, StoredNames::quoted(o->field(o->keyField())->storedName))
                            .arg(twin));
        };
        const auto cleaned = qScopeGuard([&] {
            bed.demo.connectUser(demoUser);
            deleteRow(PluginTestBed::table(reminders), id);
            write(twinUuid);
            deleteRow(PluginTestBed::table(results), twin);
            deleteRow(PluginTestBed::table(stages), stage);
        });
        QVERIFY(write(uuid));
        QVERIFY(write(spelling == QLatin1String("CAPITALS") ? uuid.toUpper() : spelling.arg(uuid)));
        const MetaObject *r = objectHelper->metaObjectByAlias(reminders);
        const QString kept = LinkRules::documentTableColumn(*r, *r->field(QStringLiteral("СсылкаНаДокумент")));
        const auto keptTable = [&] {
            QSqlQuery q(dbUtils->getDb());
            return q.exec(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = %4")
                              .arg(StoredNames::quoted(kept), StoredNames::qualified(r->schema, r->storedName),
                                   StoredNames::quoted(r->field(r->keyField())->storedName))
                              .arg(id))
                    && q.next()
                ? q.value(0).toString()
                : QStringLiteral("<not read>");
        };
        for (bool started : {false, true}) {
            if (started) {
                SchemaBuilder builder(*objectHelper, dbUtils->getDb());
                QVERIFY2(builder.build(), qPrintable(builder.errorString()));
            }
            QCOMPARE(PluginTestBed::field(reminders, id, QStringLiteral("СсылкаНаДокумент")).toString(), uuid);
            QCOMPARE(keptTable(), objectHelper->metaObjectByAlias(stages)->storedName);
            QVERIFY(bed.demo.connectUser(kuznetsova));
            QVERIFY(visibleIds(results).contains(twin));
            herReadsOf(id, false);
            QVERIFY(bed.demo.connectUser(demoUser));
        }
    }

    void aReminderStaysWithARecordWhoseUuidIsRespelt_data()
    {
        QTest::addColumn<QString>("spelling"); // %1: the UUID as stored
        QTest::addColumn<quint64>("contract");
        QTest::addColumn<bool>("after");       // the reminder is written after, in the record's spelling
        for (quint64 contract : {hiddenHead, herContract})
            for (bool after : {false, true}) {
                const QString tail = QStringLiteral(", %1 contract%2").arg(contract == herContract ? QStringLiteral("her") : QStringLiteral("hidden"),
                                                                             after ? QStringLiteral(", reminder written after") : QString());
                QTest::newRow(qPrintable(QStringLiteral("in capitals") + tail)) << "CAPITALS" << contract << after;
                QTest::newRow(qPrintable(QStringLiteral("in braces") + tail)) << "{%1}" << contract << after;
            }
    }
    void aReminderStaysWithARecordWhoseUuidIsRespelt()
    {
        QFETCH(QString, spelling);
        QFETCH(quint64, contract);
        QFETCH(bool, after);
        const bool seen = contract == herContract;
        QVERIFY(bed.demo.connectUser(demoUser));
        const quint64 stage = newRow(stages, contract);
        QVERIFY(stage);
        const QString uuid = PluginTestBed::field(stages, stage, QStringLiteral("УУИД")).toString();
        quint64 id = after ? 0 : reminderAbout(uuid);
        QVERIFY(after || id);
        const auto cleaned = qScopeGuard([&] {
            bed.demo.connectUser(demoUser);
            deleteRow(PluginTestBed::table(reminders), id);
            deleteRow(PluginTestBed::table(stages), stage);
        });
        const MetaObject *o = objectHelper->metaObjectByAlias(stages);
        const QString respelt = spelling == QLatin1String("CAPITALS") ? uuid.toUpper() : spelling.arg(uuid);
        QVERIFY(exec(QStringLiteral("UPDATE %1 SET %2 = '%3' WHERE %4 = %5")
                         .arg(StoredNames::qualified(o->schema, o->storedName),
                              StoredNames::quoted(o->field(o->uuidField())->storedName), respelt,
                              StoredNames::quoted(o->field(o->keyField())->storedName))
                         .arg(stage)));
        QCOMPARE(PluginTestBed::field(stages, stage, QStringLiteral("УУИД")).toString(), respelt);
        if (after) {
            const MetaObject *r = objectHelper->metaObjectByAlias(reminders);
            QVERIFY(exec(QStringLiteral("INSERT INTO %1 (%2, %3, %4, %5) VALUES ('Напоминание', '%6', 1, 1)")
                             .arg(StoredNames::qualified(r->schema, r->storedName),
                                  StoredNames::quoted(r->field(QStringLiteral("Наименование"))->storedName),
                                  StoredNames::quoted(r->field(QStringLiteral("СсылкаНаДокумент"))->storedName),
                                  StoredNames::quoted(r->field(QStringLiteral("ПолучательУведомления"))->storedName),
                                  StoredNames::quoted(r->field(QStringLiteral("АвторУведомления"))->storedName), respelt)));
            for (const QVariantMap &row : rows(PluginTestBed::table(reminders)))
                id = qMax(id, row.value(QStringLiteral("Код")).toULongLong());
            QVERIFY(id);
        }
        // The link spells the UUID as the record keeps it, whenever it was written.
        QCOMPARE(PluginTestBed::field(reminders, id, QStringLiteral("СсылкаНаДокумент")).toString(), respelt);
        QVERIFY(bed.demo.connectUser(kuznetsova));
        herReadsOf(id, seen);
        QVERIFY(bed.demo.connectUser(demoUser));
        // Nor is the record deleted while the reminder names it, by the window or by a statement.
        {
            const ObjectOperationResult deleted = objectDataHelper->deleteObject(purposeOf(stages), stage);
            QVERIFY(!deleted.isSuccess());
            QVERIFY2((deleted.message() + deleted.further()).contains(QStringLiteral("На запись ссылаются другие записи")),
                     qPrintable(deleted.message() + QLatin1Char(' ') + deleted.further()));
        }
        {
            QSqlQuery q(dbUtils->getDb());
            QVERIFY(!q.exec(QStringLiteral("DELETE FROM %1 WHERE %2 = %3")
                                .arg(StoredNames::qualified(o->schema, o->storedName),
                                     StoredNames::quoted(o->field(o->keyField())->storedName))
                                .arg(stage)));
        }
        QCOMPARE(PluginTestBed::field(stages, stage, QStringLiteral("УУИД")).toString(), respelt);
        SchemaBuilder builder(*objectHelper, dbUtils->getDb());
        QVERIFY2(builder.build(), qPrintable(builder.errorString()));
        QCOMPARE(PluginTestBed::field(stages, stage, QStringLiteral("УУИД")).toString(), uuid);
        QCOMPARE(PluginTestBed::field(reminders, id, QStringLiteral("СсылкаНаДокумент")).toString(), uuid);
        QVERIFY(bed.demo.connectUser(kuznetsova));
        herReadsOf(id, seen);
    }

    // Another program respells a reminder's own link to its record (in capitals, in braces, with
    // blanks around it), the record's UUID as stored or respelt too: the reminder still names
    // the record, which is deleted neither by the window nor by a statement, and the link reads
    // back in the one form. A text that is no UUID naming no record is refused.
    void aReminderWhoseLinkIsRespeltKeepsItsRecord_data()
    {
        QTest::addColumn<QString>("link");   // %1: the record's UUID in the one form
        QTest::addColumn<QString>("record"); // the record's UUID as another program stores it
        QTest::addColumn<bool>("names");     // the link still names the record
        QTest::newRow("link in capitals") << "CAPITALS" << "%1" << true;
        QTest::newRow("link in braces") << "{%1}" << "%1" << true;
        QTest::newRow("link with blanks around") << "  %1 " << "%1" << true;
        QTest::newRow("link after a no-break space, before a line break") << QStringLiteral("\u00a0%1\n") << "%1" << true;
        QTest::newRow("link in braces, record in capitals") << "{%1}" << "CAPITALS" << true;
        QTest::newRow("link in capitals, record in braces") << "CAPITALS" << "{%1}" << true;
        QTest::newRow("link without dashes") << "NODASHES" << "%1" << false;
    }
    void aReminderWhoseLinkIsRespeltKeepsItsRecord()
    {
        QFETCH(QString, link);
        QFETCH(QString, record);
        QFETCH(bool, names);
        QVERIFY(bed.demo.connectUser(demoUser));
        const quint64 stage = newRow(stages, herContract);
        QVERIFY(stage);
        const QString uuid = PluginTestBed::field(stages, stage, QStringLiteral("УУИД")).toString();
        const quint64 id = reminderAbout(uuid);
        QVERIFY(id);
        const auto cleaned = qScopeGuard([&] {
            bed.demo.connectUser(demoUser);
            deleteRow(PluginTestBed::table(reminders), id);
            deleteRow(PluginTestBed::table(stages), stage);
        });
        const auto spelt = [&uuid](const QString &how) {
            if (how == QLatin1String("CAPITALS"))
                return uuid.toUpper();
            if (how == QLatin1String("NODASHES"))
                return QString(uuid).remove(QLatin1Char('-'));
            return how.arg(uuid);
        };
        const MetaObject *o = objectHelper->metaObjectByAlias(stages);
        const MetaObject *r = objectHelper->metaObjectByAlias(reminders);
        const QString stagesSql = StoredNames::qualified(o->schema, o->storedName);
        const QString stageKey = QStringLiteral("%1 = %2").arg(StoredNames::quoted(o->field(o->keyField())->storedName)).arg(stage);
        QVERIFY(exec(QStringLiteral("UPDATE %1 SET %2 = '%3' WHERE %4")
                         .arg(stagesSql, StoredNames::quoted(o->field(o->uuidField())->storedName), spelt(record), stageKey)));
        // The other program's own connection writes the link.
        const OtherProgram other;
        QSqlQuery respell(other.db);
        const bool written = respell.exec(QStringLiteral("UPDATE %1 SET %2 = '%3' WHERE %4 = %5")
                                              .arg(StoredNames::qualified(r->schema, r->storedName),
                                                   StoredNames::quoted(r->field(QStringLiteral("СсылкаНаДокумент"))->storedName),
                                                   spelt(link), StoredNames::quoted(r->field(r->keyField())->storedName))
                                              .arg(id));
        QCOMPARE(written, names);
        {
            const ObjectOperationResult deleted = objectDataHelper->deleteObject(purposeOf(stages), stage);
            QVERIFY(!deleted.isSuccess());
            QVERIFY2((deleted.message() + deleted.further()).contains(QStringLiteral("На запись ссылаются другие записи")),
                     qPrintable(deleted.message() + QLatin1Char(' ') + deleted.further()));
        }
        QSqlQuery q(dbUtils->getDb());
        QVERIFY(!q.exec(QStringLiteral("DELETE FROM %1 WHERE %2").arg(stagesSql, stageKey)));
        QCOMPARE(PluginTestBed::field(stages, stage, QStringLiteral("УУИД")).toString(), spelt(record));
        QCOMPARE(PluginTestBed::field(reminders, id, QStringLiteral("СсылкаНаДокумент")).toString(), uuid);
    }

    // A reminder of an earlier release naming no stored record has no table to be given: a start
    // (and the next) leaves its row unwritten, so it neither waits for another program holding
    // that row nor rewrites it at every start.
    void aStartLeavesAStrayNamingNothingUnwritten()
    {
        const quint64 stray = made.value(QStringLiteral("reminder about no stored record"));
        QVERIFY(stray);
        const MetaObject *o = objectHelper->metaObjectByAlias(reminders);
        const QString table = StoredNames::qualified(o->schema, o->storedName);
        const QString key = StoredNames::quoted(o->field(o->keyField())->storedName);
        QSqlQuery q(dbUtils->getDb());
        const bool postgres = TestSupport::isPostgresRun();
        if (!postgres) {
            QVERIFY2(q.exec(QStringLiteral("CREATE TEMP TABLE stray_writes (id INTEGER)")), qPrintable(q.lastError().text()));
            QVERIFY2(q.exec(QStringLiteral("CREATE TEMP TRIGGER stray_written AFTER UPDATE ON %1 WHEN OLD.%2 = %3 "
                                           "BEGIN INSERT INTO stray_writes VALUES (OLD.%2); END")
                                .arg(table, key).arg(stray)),
                     qPrintable(q.lastError().text()));
        }
        const auto cleaned = qScopeGuard([&] {
            QSqlQuery drop(dbUtils->getDb());
            if (!postgres) {
                drop.exec(QStringLiteral("DROP TRIGGER temp.stray_written"));
                drop.exec(QStringLiteral("DROP TABLE temp.stray_writes"));
            }
        });
        const auto version = [&]() {
            QSqlQuery read(dbUtils->getDb());
            const QString sql = postgres ? QStringLiteral("SELECT xmin::text FROM %1 WHERE %2 = %3").arg(table, key).arg(stray)
                                         : QStringLiteral("SELECT count(*) FROM temp.stray_writes");
            return read.exec(sql) && read.next() ? read.value(0).toString() : QStringLiteral("not read: ") + read.lastError().text();
        };
        const QString before = version();
        for (int start = 0; start < 2; ++start) {
            SchemaBuilder builder(*objectHelper, dbUtils->getDb());
            QVERIFY2(builder.build(), qPrintable(builder.errorString()));
            if (start == 1)
                QVERIFY2(builder.statements().isEmpty(), qPrintable(builder.statements().join(QLatin1Char('\n'))));
            QCOMPARE(version(), before);
        }
    }

    // PostgreSQL: several programs start at once on a database whose link triggers are all
    // missing, and a field of the metadata besides (as an upgrade that adds one leaves it): each
    // start ends without a link left unmade, and the triggers and the column are there once each.
    void programsStartingAtOnceMakeMissingLinksOnce_data()
    {
        QTest::addColumn<int>("others");
        QTest::addColumn<QByteArray>("othersOptions"); // the others' PGOPTIONS
        QTest::addColumn<bool>("fieldAdded");          // a stage's field missing from its table
        QTest::newRow("two programs") << 1 << QByteArray() << false;
        QTest::newRow("four programs") << 3 << QByteArray() << false;
        QTest::newRow("four programs, the others' transactions serializable by default")
            << 3 << QByteArray("-c default_transaction_isolation=serializable") << false;
        QTest::newRow("four programs, a field added since") << 3 << QByteArray() << true;
        QTest::newRow("four programs, a field added since, the others' transactions serializable by default")
            << 3 << QByteArray("-c default_transaction_isolation=serializable") << true;
    }
    void programsStartingAtOnceMakeMissingLinksOnce()
    {
        if (!TestSupport::isPostgresRun())
            QSKIP("SQLite's one writer holds the whole file through a start");
        QFETCH(int, others);
        QFETCH(QByteArray, othersOptions);
        QFETCH(bool, fieldAdded);
        const MetaObject *so = objectHelper->metaObjectByAlias(stages);
        const QString stagesSql = StoredNames::qualified(so->schema, so->storedName);
        const QString added = StoredNames::quoted(so->field(QStringLiteral("КоличествоДнейДоОкончания"))->storedName);
        const auto linkTriggers = [] {
            QSqlQuery q(dbUtils->getDb());
            QStringList found;
            if (q.exec(QStringLiteral("SELECT format('DROP TRIGGER %I ON %s', tgname, tgrelid::regclass) FROM pg_catalog.pg_trigger "
                                      "WHERE NOT tgisinternal AND tgname LIKE 'vn\\_lk\\_%' ORDER BY 1")))
                while (q.next())
                    found << q.value(0).toString();
            return found;
        };
        const QStringList triggers = linkTriggers();
        QVERIFY(!triggers.isEmpty());
        std::vector<std::unique_ptr<QProcess>> partners;
        const auto partnersEnd = qScopeGuard([&] {
            for (auto &partner : partners) {
                partner->closeWriteChannel();
                if (!partner->waitForFinished(30000))
                    partner->kill();
            }
        });
        const QByteArray ownOptions = qgetenv("PGOPTIONS");
        qputenv("PGOPTIONS", othersOptions);
        const auto optionsBack = qScopeGuard([&] { qputenv("PGOPTIONS", ownOptions); });
        for (int i = 0; i < others; ++i) {
            partners.emplace_back(new QProcess);
            PluginTestBed::startSecondProgram(*partners.back(), startPartner, dbUtils->getDbDatabaseName());
            QVERIFY(partners.back()->waitForStarted(10000));
            QCOMPARE(PluginTestBed::secondProgramSays(*partners.back()), QStringLiteral("ready"));
        }
        for (const QString &drop : triggers)
            QVERIFY(exec(drop));
        if (fieldAdded)
            QVERIFY(exec(QStringLiteral("ALTER TABLE %1 DROP COLUMN %2").arg(stagesSql, added)));
        // Each told now, not when this program next waits for it: the starts run at once.
        for (auto &partner : partners) {
            partner->write("start\n");
            QVERIFY(partner->waitForBytesWritten(5000));
        }
        SchemaBuilder builder(*objectHelper, dbUtils->getDb());
        QVERIFY2(builder.build(), qPrintable(builder.errorString()));
        QVERIFY2(builder.warnings().filter(QStringLiteral("the links are not kept")).isEmpty(),
                 qPrintable(builder.warnings().join(QLatin1Char('\n'))));
        for (auto &partner : partners) {
            const QString said = PluginTestBed::secondProgramSays(*partner);
            const QStringList unmade = said.split(QStringLiteral(" | ")).filter(QStringLiteral("the links are not kept"));
            QVERIFY2(said.startsWith(QStringLiteral("started")) && unmade.isEmpty(), qPrintable(said.left(60) + unmade.join('\n')));
        }
        QCOMPARE(linkTriggers(), triggers);
        QVERIFY(exec(QStringLiteral("SELECT %1 FROM %2 LIMIT 1").arg(added, stagesSql)));
    }

    // PostgreSQL: a start whose session's transactions are serializable by default waits for
    // another start making a schema's link triggers; once that one is done, it finds them made
    // instead of failing to make them again.
    void aStartWaitingForAnothersLinksFindsThemMade()
    {
        if (!TestSupport::isPostgresRun())
            QSKIP("SQLite's one writer holds the whole file through a start");
        QSqlQuery q(dbUtils->getDb());
        QVERIFY2(q.exec(QStringLiteral("SELECT format('DROP TRIGGER %I ON %s', t.tgname, t.tgrelid::regclass), "
                                       "pg_catalog.pg_get_triggerdef(t.oid), n.nspname FROM pg_catalog.pg_trigger t "
                                       "JOIN pg_catalog.pg_class c ON c.oid = t.tgrelid JOIN pg_catalog.pg_namespace n "
                                       "ON n.oid = c.relnamespace WHERE NOT t.tgisinternal AND t.tgname LIKE 'vn\\_lk\\_%'")),
                 qPrintable(q.lastError().text()));
        QStringList drops, makes;
        QSet<QString> schemas;
        while (q.next()) {
            drops << q.value(0).toString();
            makes << q.value(1).toString();
            schemas.insert(q.value(2).toString());
        }
        QVERIFY(!drops.isEmpty());
        const QByteArray ownOptions = qgetenv("PGOPTIONS");
        qputenv("PGOPTIONS", QByteArrayLiteral("-c default_transaction_isolation=serializable"));
        QProcess partner;
        PluginTestBed::startSecondProgram(partner, startPartner, dbUtils->getDbDatabaseName());
        qputenv("PGOPTIONS", ownOptions);
        const auto partnerEnds = qScopeGuard([&] {
            partner.closeWriteChannel();
            if (!partner.waitForFinished(30000))
                partner.kill();
        });
        QVERIFY(partner.waitForStarted(10000));
        QCOMPARE(PluginTestBed::secondProgramSays(partner), QStringLiteral("ready"));
        for (const QString &drop : qAsConst(drops))
            QVERIFY(exec(drop));
        // The other start: the schemas' turns taken, their triggers made, not yet committed.
        {
            QSqlDatabase other = PluginTestBed::secondConnection(QStringLiteral("otherStart"));
            QVERIFY2(other.isOpen(), qPrintable(other.lastError().text()));
            QVERIFY(other.transaction());
            QSqlQuery work(other);
            for (const QString &schema : qAsConst(schemas)) {
                work.prepare(QStringLiteral("SELECT pg_catalog.pg_advisory_xact_lock(pg_catalog.hashtext(?))"));
                work.addBindValue(QStringLiteral("vn_links ") + schema);
                QVERIFY2(work.exec(), qPrintable(work.lastError().text()));
            }
            for (const QString &make : qAsConst(makes))
                QVERIFY2(work.exec(make), qPrintable(work.lastError().text()));
            partner.write("start\n");
            QVERIFY(partner.waitForBytesWritten(5000));
            // The partner waits for its turn.
            QSqlQuery waiting(dbUtils->getDb());
            QTRY_VERIFY_WITH_TIMEOUT(waiting.exec(QStringLiteral("SELECT 1 FROM pg_catalog.pg_locks WHERE locktype = 'advisory' "
                                                                 "AND NOT granted")) && waiting.next(), 20000);
            QVERIFY2(other.commit(), qPrintable(other.lastError().text()));
            work.finish();
            other.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("otherStart"));
        const QString said = PluginTestBed::secondProgramSays(partner);
        const QStringList unmade = said.split(QStringLiteral(" | ")).filter(QStringLiteral("the links are not kept"));
        QVERIFY2(said.startsWith(QStringLiteral("started")) && unmade.isEmpty(), qPrintable(said.left(60) + unmade.join('\n')));
    }

    // PostgreSQL: a start meets a reminder without a table whose record another program holds
    // (a reminder's row of its own, or the record it names), alone or with a second program
    // starting at the same time. No start waits for it nor drops its link work: those reminders
    // are left to a later start, the others get their tables now, and the next start after the
    // holder let go gives the rest theirs, though it has no rule to make.
    void aStartLeavesRemindersHeldElsewhereToTheNextStart_data()
    {
        QTest::addColumn<bool>("reminderHeld"); // the reminder's own row held, else the record it names
        QTest::addColumn<bool>("twoStarts");    // a second program starts together with this one
        QTest::newRow("the record it names held") << false << false;
        QTest::newRow("the reminder held") << true << false;
        QTest::newRow("the record it names held, two programs starting") << false << true;
        QTest::newRow("the reminder held, two programs starting") << true << true;
    }
    void aStartLeavesRemindersHeldElsewhereToTheNextStart()
    {
        if (!TestSupport::isPostgresRun())
            QSKIP("SQLite's one writer holds the whole file through a start");
        QFETCH(bool, reminderHeld);
        QFETCH(bool, twoStarts);
        // The second program is there (its own start done) before the reminders are made.
        QProcess partner;
        if (twoStarts) {
            PluginTestBed::startSecondProgram(partner, startPartner, dbUtils->getDbDatabaseName());
            QVERIFY(partner.waitForStarted(10000));
            QCOMPARE(PluginTestBed::secondProgramSays(partner), QStringLiteral("ready"));
        }
        const auto partnerEnds = qScopeGuard([&] {
            if (!twoStarts)
                return;
            partner.closeWriteChannel();
            if (!partner.waitForFinished(30000))
                partner.kill();
        });
        const MetaObject *so = objectHelper->metaObjectByAlias(stages);
        const MetaObject *ro = objectHelper->metaObjectByAlias(reminders);
        const auto column = [](const MetaObject *o, const QString &field) { return StoredNames::quoted(o->field(field)->storedName); };
        // Two strays, then their records stored under their UUIDs by a statement of its own.
        QList<quint64> ids, records;
        QStringList uuids;
        const auto cleaned = qScopeGuard([&] {
            bed.demo.connectUser(demoUser);
            for (quint64 id : qAsConst(ids))
                deleteRow(PluginTestBed::table(reminders), id);
            for (quint64 record : qAsConst(records))
                deleteRow(PluginTestBed::table(stages), record);
        });
        for (int i = 0; i < 2; ++i) {
            uuids << QUuid::createUuid().toString(QUuid::WithoutBraces);
            LinksNotKept strays;
            QVERIFY(strays.ok);
            ids << reminderAbout(uuids.last());
            QVERIFY(ids.last());
        }
        // Their records stored while the database lacked the rule giving a new record's reminders
        // its table (as an earlier release's start leaves it).
        {
            QSqlQuery q(dbUtils->getDb());
            QVERIFY2(q.exec(QStringLiteral("SELECT format('DROP TRIGGER %I ON %s', tgname, tgrelid::regclass) FROM pg_catalog.pg_trigger "
                                           "WHERE tgrelid = '%1'::regclass AND tgname LIKE 'vn\\_lk\\_named\\_r%'")
                                .arg(StoredNames::qualified(so->schema, so->storedName))),
                     qPrintable(q.lastError().text()));
            QStringList drops;
            while (q.next())
                drops << q.value(0).toString();
            QCOMPARE(drops.size(), 1);
            QVERIFY(exec(drops.first()));
        }
        for (int i = 0; i < 2; ++i) {
            QVERIFY(exec(QStringLiteral("INSERT INTO %1 (%2, %3, %4) VALUES ('П-%5', %6, '%7')")
                             .arg(StoredNames::qualified(so->schema, so->storedName), column(so, QStringLiteral("Номер")),
                                  column(so, contractField(stages)), column(so, QStringLiteral("УУИД")))
                             .arg(++numbers)
                             .arg(herContract)
                             .arg(uuids.at(i))));
            records << PluginTestBed::ids(stages, QStringLiteral("%1.УУИД = '%2'").arg(stages, uuids.at(i))).value(0);
            QVERIFY(records.last());
        }
        const QString kept = StoredNames::quoted(LinkRules::documentTableColumn(*ro, *ro->field(QStringLiteral("СсылкаНаДокумент"))));
        const auto tableOf = [&](quint64 id) {
            QSqlQuery q(dbUtils->getDb());
            const QString sql = QStringLiteral("SELECT coalesce(%1, 'none') FROM %2 WHERE %3 = %4")
                                    .arg(kept, StoredNames::qualified(ro->schema, ro->storedName), column(ro, QStringLiteral("Код")))
                                    .arg(id);
            return q.exec(sql) && q.next() ? q.value(0).toString() : QStringLiteral("not read: ") + q.lastError().text();
        };
        QCOMPARE(tableOf(ids.at(0)), QStringLiteral("none"));

        {
            QSqlDatabase other = PluginTestBed::secondConnection(QStringLiteral("holder"));
            QVERIFY2(other.isOpen(), qPrintable(other.lastError().text()));
            QVERIFY(other.transaction());
            QSqlQuery hold(other);
            const QString held = reminderHeld
                ? QStringLiteral("SELECT 1 FROM %1 WHERE %2 = %3 FOR UPDATE")
                      .arg(StoredNames::qualified(ro->schema, ro->storedName), column(ro, QStringLiteral("Код")))
                      .arg(ids.at(0))
                : QStringLiteral("SELECT 1 FROM %1 WHERE %2 = %3 FOR UPDATE")
                      .arg(StoredNames::qualified(so->schema, so->storedName), column(so, QStringLiteral("Код")))
                      .arg(records.at(0));
            QVERIFY2(hold.exec(held) && hold.next(), qPrintable(hold.lastError().text()));
            if (twoStarts) {
                partner.write("start\n");
                QVERIFY(partner.waitForBytesWritten(5000));
            }
            SchemaBuilder builder(*objectHelper, dbUtils->getDb());
            QVERIFY2(builder.build(), qPrintable(builder.errorString()));
            if (twoStarts) {
                const QString said = PluginTestBed::secondProgramSays(partner);
                QVERIFY2(said.startsWith(QStringLiteral("started")), qPrintable(said));
            }
            QVERIFY2(builder.warnings().filter(QStringLiteral("the links are not kept")).isEmpty(),
                     qPrintable(builder.warnings().join(QLatin1Char('\n'))));
            QCOMPARE(tableOf(ids.at(0)), QStringLiteral("none"));
            // Held by its own row, the other reminder gets its table now; held by a record, the
            // whole repair waits for the next start.
            if (reminderHeld)
                QCOMPARE(tableOf(ids.at(1)), so->storedName);
            else if (!twoStarts)
                QVERIFY2(!builder.warnings().filter(QStringLiteral("left to the next start")).isEmpty(),
                         qPrintable(builder.warnings().join(QLatin1Char('\n'))));
            hold.finish();
            other.rollback();
            other.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("holder"));
        SchemaBuilder builder(*objectHelper, dbUtils->getDb());
        QVERIFY2(builder.build(), qPrintable(builder.errorString()));
        QVERIFY2(builder.statements().isEmpty(), qPrintable(builder.statements().join(QLatin1Char('\n'))));
        QCOMPARE(tableOf(ids.at(0)), so->storedName);
        QCOMPARE(tableOf(ids.at(1)), so->storedName);
        QVERIFY(bed.demo.connectUser(kuznetsova));
        QVERIFY(visibleIds(reminders).contains(ids.at(0)));
    }

    // Another writer changes the reminders between the question her read's rule asks of them and
    // the read itself: a reminder that then names a record hidden from her is not shown by that
    // read (as a whole table or row by row); her next read shows what the rules say.
    void aReminderWrittenBetweenHerRulesQuestionAndHerReadShowsNothingHidden_data()
    {
        QTest::addColumn<QString>("before");   // what the reminder named before: "", her contract, a hidden stage, a stray
        QTest::addColumn<bool>("toHers");      // written to name a stage of hers, else a hidden one
        QTest::addColumn<bool>("seen");        // by her next read
        QTest::newRow("a new reminder about a hidden stage") << "" << false << false;
        QTest::newRow("a new reminder about a stage of hers") << "" << true << true;
        QTest::newRow("her contract's reminder moved to a hidden stage") << "her contract" << false << false;
        QTest::newRow("a stray moved to a hidden stage") << "stray" << false << false;
        QTest::newRow("a hidden stage's reminder moved to a stage of hers") << "hidden stage" << true << true;
    }
    void aReminderWrittenBetweenHerRulesQuestionAndHerReadShowsNothingHidden()
    {
        QFETCH(QString, before);
        QFETCH(bool, toHers);
        QFETCH(bool, seen);
        const quint64 stage = newRow(stages, toHers ? herContract : hiddenHead);
        const quint64 hiddenStage = newRow(stages, hiddenHead);
        QVERIFY(stage && hiddenStage);
        const QString stageUuid = PluginTestBed::field(stages, stage, QStringLiteral("УУИД")).toString();
        QString named;
        if (before == QLatin1String("her contract"))
            named = PluginTestBed::field(contracts, herContract, QStringLiteral("УУИД")).toString();
        else if (before == QLatin1String("hidden stage"))
            named = PluginTestBed::field(stages, hiddenStage, QStringLiteral("УУИД")).toString();
        else if (before == QLatin1String("stray"))
            named = QUuid::createUuid().toString(QUuid::WithoutBraces);
        quint64 id = 0;
        const QVariantMap values{{QStringLiteral("Наименование"), QStringLiteral("Напоминание")},
                                 {QStringLiteral("ПолучательУведомления"), 1},
                                 {QStringLiteral("АвторУведомления"), 1}};
        if (!before.isEmpty()) {
            std::unique_ptr<LinksNotKept> strays(before == QLatin1String("stray") ? new LinksNotKept : nullptr);
            QVariantMap written = values;
            written.insert(QStringLiteral("СсылкаНаДокумент"), named);
            id = PluginTestBed::insert(reminders, written);
            QVERIFY(id);
        }
        const auto cleaned = qScopeGuard([&] {
            bed.demo.connectUser(demoUser);
            if (id)
                deleteRow(PluginTestBed::table(reminders), id);
            deleteRow(PluginTestBed::table(stages), stage);
            deleteRow(PluginTestBed::table(stages), hiddenStage);
        });

        // Her rule, asked of the reminders as they are now, for the whole table and for one row.
        QVERIFY(bed.demo.connectUser(kuznetsova));
        const MetaObject *o = objectHelper->metaObjectByAlias(reminders);
        RecordAccessPolicy *policy = objectDataHelper->getAccessPolicy();
        QList<QVariant> scanBinds, rowBinds;
        const QString scanRule = policy->scanRestriction(*o, QStringLiteral("r"), scanBinds);
        const QString rowRule = policy->restriction(*o, QStringLiteral("r"), rowBinds);
        QVERIFY(!scanRule.isEmpty() && !rowRule.isEmpty());
        QVERIFY(bed.demo.connectUser(demoUser));

        if (id) {
            QVERIFY(updateRow(PluginTestBed::table(reminders), id, {{QStringLiteral("СсылкаНаДокумент"), stageUuid}}));
        } else {
            QVariantMap written = values;
            written.insert(QStringLiteral("СсылкаНаДокумент"), stageUuid);
            id = PluginTestBed::insert(reminders, written);
            QVERIFY(id);
        }
        QCOMPARE(PluginTestBed::field(reminders, id, QStringLiteral("СсылкаНаДокумент")).toString(), stageUuid);

        const auto readBy = [&](const QString &rule, const QList<QVariant> &binds) {
            QSqlQuery q(dbUtils->getDb());
            q.prepare(QStringLiteral("SELECT r.%1 FROM %2 r WHERE r.%1 = ? AND (%3)")
                          .arg(StoredNames::quoted(o->field(o->keyField())->storedName),
                               StoredNames::qualified(o->schema, o->storedName), rule));
            q.addBindValue(qulonglong(id));
            for (const QVariant &bind : binds)
                q.addBindValue(bind);
            if (!q.exec())
                return QStringLiteral("<failed: %1>").arg(q.lastError().text());
            return QString::fromLatin1(q.next() ? "seen" : "hidden");
        };
        if (!seen) {
            QCOMPARE(readBy(scanRule, scanBinds), QStringLiteral("hidden"));
            QCOMPARE(readBy(rowRule, rowBinds), QStringLiteral("hidden"));
        }
        QVERIFY(bed.demo.connectUser(kuznetsova));
        QCOMPARE(visibleIds(reminders).contains(id), seen);
        herQueryCheckAndCard(id, seen);
    }

    // The session ends while her read asks which tables the reminders' documents are in (the
    // whole table's list, a card's check of one reminder, the check of her write of one): the
    // read is told as the lost connection or gives what the rules say, never a reminder hidden
    // from her; nothing of the write is stored, and the same write after it is checked as before.
    // So too for a meta-query of the reminders, and where the session ends at the read of the list
    // or of the meta-query that follows its question, the register's answers of that question
    // given already.
    void aSessionEndedAtTheRemindersQuestionShowsNothingHidden_data()
    {
        QTest::addColumn<QString>("read");
        QTest::addColumn<QString>("at");
        // The question names each table once: "SELECT DISTINCT" of the column beside the document.
        const QString question = QStringLiteral("%SELECT DISTINCT vn_d3.%");
        QTest::newRow("the list") << "list" << question;
        QTest::newRow("a card's check") << "card" << question;
        QTest::newRow("her write's check") << "write" << question;
        QTest::newRow("the list's read after its question") << "list" << QStringLiteral("%SELECT vn_t.%");
        QTest::newRow("a meta-query's question") << "query" << question;
        QTest::newRow("a meta-query's read after its question") << "query" << QStringLiteral("%SELECT \"У\".%");
    }
    void aSessionEndedAtTheRemindersQuestionShowsNothingHidden()
    {
        QFETCH(QString, read);
        QFETCH(QString, at);
        if (!TestSupport::isPostgresRun())
            QSKIP("Sessions a server ends: PostgreSQL only");
        const MetaObject *o = objectHelper->metaObjectByAlias(reminders);
        const QString cut = StoredNames::qualified(o->schema, o->storedName);
        const quint64 hidden = row(QStringLiteral("chain 1 to a hidden result's author"));
        const quint64 hers = row(QStringLiteral("reminder by her about a hidden contract"));
        QVERIFY(hidden && hers);
        const QString hiddenUuid = PluginTestBed::field(reminders, hidden, QStringLiteral("УУИД")).toString();
        const QString hersBefore = PluginTestBed::field(reminders, hers, QStringLiteral("СсылкаНаДокумент")).toString();
        QVERIFY(bed.demo.connectUser(kuznetsova));
        const QList<quint64> seen = visibleIds(reminders);
        QVERIFY(!seen.isEmpty() && !seen.contains(hidden) && seen.contains(hers));
        QVERIFY(TestSupport::cutSessionAtRead(dbUtils->getDb(), cut, read == QLatin1String("write"), at));
        QList<quint64> listed;
        bool hiddenShown = false;
        ObjectOperationResult written, again;
        if (read == QLatin1String("list")) {
            listed = visibleIds(reminders);
        } else if (read == QLatin1String("query")) {
            const QStringList values = metaQuery(QStringLiteral("SELECT У.Код FROM Справочники.%1 AS У").arg(reminders));
            for (const QString &value : values)
                listed << value.toULongLong();
            std::sort(listed.begin(), listed.end());
            QVERIFY2(!listed.contains(0) || values == QStringList{QStringLiteral("<failed: %1>").arg(ConnectionState::lostText(true))},
                     qPrintable(values.join(QLatin1Char(' '))));
            listed.removeAll(0);
        } else if (read == QLatin1String("card"))
            hiddenShown = !objectDataHelper->isRecordHidden(PluginTestBed::item(hidden), PluginTestBed::table(reminders));
        else
            written = objectDataHelper->updateObject(purposeOf(reminders), hers,
                                                     fieldsOf(reminders, {{QStringLiteral("СсылкаНаДокумент"), hiddenUuid}}));
        const bool wasCut = TestSupport::sessionWasCut(dbUtils->getDb(), cut);
        if (read == QLatin1String("write"))
            again = objectDataHelper->updateObject(purposeOf(reminders), hers,
                                                   fieldsOf(reminders, {{QStringLiteral("СсылкаНаДокумент"), hiddenUuid}}));
        const bool hiddenAfter = objectDataHelper->isRecordHidden(PluginTestBed::item(hidden), PluginTestBed::table(reminders));
        QVERIFY(bed.demo.connectUser(demoUser));
        QVERIFY(wasCut);
        QVERIFY2(listed.isEmpty() || listed == seen, qPrintable(joined(listed) + QStringLiteral(" / ") + joined(seen)));
        QVERIFY(!hiddenShown);
        QVERIFY(hiddenAfter);
        if (read == QLatin1String("write")) {
            QVERIFY(!written.isSuccess());
            QCOMPARE(written.further(), ConnectionState::lostText(true));
            QVERIFY(!again.isSuccess());
            QCOMPARE(again.further(), QStringLiteral("Нет прав на запись с УУИД %1 (поле \"%2\"): запись вам недоступна")
                                          .arg(hiddenUuid, QStringLiteral("Ссылка на документ")));
            QCOMPARE(PluginTestBed::field(reminders, hers, QStringLiteral("СсылкаНаДокумент")).toString(), hersBefore);
        }
    }

    // A record that names the organisation it belongs to (an inventory act, a united form) is seen
    // and changed by that organisation's users and by those the record register names for it; one
    // that names none follows the register alone. A load journal is its loader's organisation's
    // through the register. The rows of their part tables go with them.
    void aRecordOfAnOrganisationIsItsOwn_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("part");         // a part table with a row of the record
        QTest::addColumn<QStringList>("seenBy");
        const QString acts = QStringLiteral("ИнвентаризацияПрав");
        const QString list = QStringLiteral("ПереченьРидДляАкта1");
        const QString ivanov = QStringLiteral("ivanov");
        QTest::newRow("the demo's act ИНВ-2024-1, of АО «НИИ Прибор»")
            << acts << "demo 1" << list << QStringList{ivanov};
        QTest::newRow("the demo's united form, of АО «НИИ Прибор»")
            << "ЕдинаяФормаОтчетности" << "demo 1" << "ЕдинаяФормаДоговорныеДокументы" << QStringList{ivanov};
        QTest::newRow("demo's load journal, of Минобрнауки России")
            << "ЖурналЗагрузокИзЛемб" << "demo 1" << "ИнформацияПоЗагруженнымСущностям" << QStringList();
        QTest::newRow("ivanov's load journal, of АО «НИИ Прибор»")
            << "ЖурналЗагрузокИзЛемб" << "demo 2" << "ИнформацияПоЗагруженнымСущностям" << QStringList{ivanov};
        QTest::newRow("an act of АО «НИИ Прибор» the register names for her organisation besides")
            << acts << "act of НИИ Прибор named for her" << list << QStringList{ivanov, kuznetsova};
        QTest::newRow("an act of her organisation") << acts << "act of hers" << list << QStringList{kuznetsova};
        QTest::newRow("an act of no organisation, named for nobody")
            << acts << "act of nobody" << list << QStringList{ivanov, kuznetsova};
        QTest::newRow("an act of no organisation, named for АО «НИИ Прибор»")
            << acts << "act of nobody named for НИИ Прибор" << list << QStringList{ivanov};
        // An organisation that is not stored is no organisation: the register alone decides.
        QTest::newRow("an act of an organisation not stored, named for nobody")
            << acts << "act of an organisation not stored" << list << QStringList{ivanov, kuznetsova};
        QTest::newRow("an act of an organisation not stored, named for АО «НИИ Прибор»")
            << acts << "act of an organisation not stored named for НИИ Прибор" << list << QStringList{ivanov};
    }
    void aRecordOfAnOrganisationIsItsOwn()
    {
        QFETCH(QString, table);
        QFETCH(QString, record);
        QFETCH(QString, part);
        QFETCH(QStringList, seenBy);
        const QString acts = QStringLiteral("ИнвентаризацияПрав");
        if (!made.contains(record) && !record.startsWith(QStringLiteral("demo "))) {
            const QVariantMap base{{QStringLiteral("Номер"), record}};
            QVariantMap values = base;
            if (record.contains(QStringLiteral("not stored")))
                values.insert(QStringLiteral("Организация"), 987654);
            else if (record.contains(QStringLiteral("НИИ Прибор")) && !record.contains(QStringLiteral("nobody")))
                values.insert(QStringLiteral("Организация"), 2);
            else if (record == QStringLiteral("act of hers"))
                values.insert(QStringLiteral("Организация"), 5);
            // The database keeps links now: an act naming an organisation that is not stored is
            // one an earlier release left.
            std::unique_ptr<LinksNotKept> strays;
            if (record.contains(QStringLiteral("not stored"))) {
                strays = std::make_unique<LinksNotKept>();
                QVERIFY(strays->ok);
            }
            const quint64 id = PluginTestBed::insert(acts, values);
            strays.reset();
            QVERIFY(id);
            made.insert(record, id);
            if (record.endsWith(QStringLiteral("named for her")))
                QVERIFY(nameForOrganisation(acts, id, 5));
            else if (record.endsWith(QStringLiteral("named for НИИ Прибор")))
                QVERIFY(nameForOrganisation(acts, id, 2));
        }
        const quint64 id = row(record);
        QVERIFY(id);
        const ObjectInfo partTable = objectHelper->getObjectByAlias(part, ObjectInfo(MetabaseConstants::partTable, 0),
                                                                    ObjectInfo(MetabaseConstants::partTables, 0));
        QList<QVariantMap> partRows = rows(partTable, {QStringLiteral("%1.Ссылка = %2").arg(part).arg(id)});
        if (partRows.isEmpty()) {
            QVERIFY(insertRow(partTable, {{QStringLiteral("Ссылка"), id}}));
            partRows = rows(partTable, {QStringLiteral("%1.Ссылка = %2").arg(part).arg(id)});
        }
        QVERIFY(!partRows.isEmpty());
        const quint64 partRow = partRows.first().value(QStringLiteral("Код")).toULongLong();
        const QString shownField = table == acts ? QStringLiteral("Номер") : QStringLiteral("Наименование");

        for (const QString &login : {kuznetsova, QStringLiteral("ivanov"), demoUser}) {
            const bool sees = seenBy.contains(login) || login == demoUser;
            const QByteArray whoText = login.toUtf8();
            const char *who = whoText.constData();
            const QStringList before = stored(table);
            QVERIFY(bed.demo.connectUser(login));
            QVERIFY2(visibleIds(table).contains(id) == sees, who);
            QCOMPARE(metaQuery(QStringLiteral("SELECT Т.Код FROM Справочники.%1 AS Т WHERE Т.Код = %2").arg(table).arg(id)),
                     sees ? QStringList{QString::number(id)} : QStringList());
            QVERIFY2(objectDataHelper->isRecordHidden(PluginTestBed::item(id), PluginTestBed::table(table)) == !sees, who);
            ObjectDataUnit *parts = objectDataHelper->getContentDataUnit(partTable, ObjectInfo(), ObjectInfo(QStringLiteral("OWNED"), 0));
            QVERIFY(parts->refresh());
            bool partSeen = false;
            for (int r = 0; r < parts->getDataItemsCount(); ++r)
                partSeen = partSeen || parts->getObjectDataItem(r, parts->getDataItemsCount()).id == partRow;
            objectDataHelper->deleteObjectDataUnit(parts);
            QVERIFY2(partSeen == sees, who);
            BaseItemDialog *card = PluginTestBed::openCard(table, id);
            QVERIFY2((card != nullptr) == sees, who);
            if (card)
                PluginTestBed::closeWindow(card);
            const QString text = QStringLiteral("Изменено: %1").arg(login);
            const ObjectOperationResult written = objectDataHelper->updateObject(purposeOf(table), id, fieldsOf(table, {{shownField, text}}));
            // Nor does she delete the record or a row of it.
            const bool partDeleted = !sees && deleteRow(partTable, partRow);
            const bool deleted = !sees && objectDataHelper->deleteObject(purposeOf(table), id).isSuccess();
            QVERIFY(bed.demo.connectUser(demoUser));
            if (sees) {
                QVERIFY2(written.isSuccess(), qPrintable(written.further()));
                QCOMPARE(PluginTestBed::field(table, id, shownField).toString(), text);
            } else {
                QCOMPARE(written.further(), QStringLiteral("Нет прав на изменение записи с кодом %1: запись вам недоступна").arg(id));
                QVERIFY(!partDeleted);
                QVERIFY(!deleted);
                QCOMPARE(stored(table), before);
                QVERIFY(!rows(partTable, {QStringLiteral("%1.Код = %2").arg(part).arg(partRow)}).isEmpty());
            }
        }
    }

    // A database written before a UUID was kept in one form holds the spellings its writes
    // brought: reminders about hidden contract 1 with the document in capitals or in braces, the
    // register row that names a hidden stage for her organisation in braces, contract 1's own
    // UUID in capitals. The next start (the schema builder runs at each) brings every one to the
    // form: the reminders follow the contract again, so kuznetsova sees neither, she sees the
    // stage the register names for her, and the calendar's look-up of a reminder's record by
    // that form finds the contract. A start after it writes nothing. A reminder's row link is
    // stored in the form at once, as its document is.
    void uuidsStoredInOtherSpellingsAreBroughtToOneFormAtTheNextStart()
    {
        QVERIFY(bed.demo.connectUser(demoUser));
        const QString contract = PluginTestBed::field(contracts, hiddenHead, QStringLiteral("УУИД")).toString();
        const quint64 stage = made.value(QStringLiteral("hidden stage named for her"));
        const QString stageUuid = PluginTestBed::field(stages, stage, QStringLiteral("УУИД")).toString();
        QVERIFY(!contract.isEmpty() && !stageUuid.isEmpty());
        const ObjectInfo remindersTable = PluginTestBed::table(reminders);
        auto remind = [&](const QString &name) {
            return insertRow(remindersTable, {{QStringLiteral("Наименование"), name},
                                              {QStringLiteral("СсылкаНаДокумент"), contract},
                                              {QStringLiteral("СсылкаНаЗапись"), QStringLiteral(" {%1}").arg(stageUuid.toUpper())},
                                              {QStringLiteral("ПолучательУведомления"), 1},
                                              {QStringLiteral("АвторУведомления"), 1}});
        };
        const quint64 capitals = remind(QStringLiteral("Старое напоминание в капители"));
        const quint64 braces = remind(QStringLiteral("Старое напоминание в скобках"));
        QVERIFY(capitals && braces);
        QCOMPARE(PluginTestBed::field(reminders, capitals, QStringLiteral("СсылкаНаЗапись")).toString(), stageUuid);

        // Spelt as older writes stored them.
        auto column = [](const QString &table, const QString &field) {
            const ObjectInfo info = table == recordAccess ? registerTable(table) : PluginTestBed::table(table);
            const MetaObject *o = objectHelper->metaObject(info);
            return QPair<QString, QString>(StoredNames::qualified(o->schema, o->storedName),
                                           StoredNames::quoted(o->field(field)->storedName));
        };
        const auto document = column(reminders, QStringLiteral("СсылкаНаДокумент"));
        const auto remindersKey = column(reminders, QStringLiteral("Код"));
        const auto contractUuid = column(contracts, QStringLiteral("УУИД"));
        const auto contractKey = column(contracts, QStringLiteral("Код"));
        const auto named = column(recordAccess, QStringLiteral("UuidОбъекта"));
        QVERIFY(exec(QStringLiteral("UPDATE %1 SET %2 = '%3' WHERE %4 = %5")
                         .arg(document.first, document.second, contract.toUpper(), remindersKey.second).arg(capitals)));
        QVERIFY(exec(QStringLiteral("UPDATE %1 SET %2 = ' {%3}' WHERE %4 = %5")
                         .arg(document.first, document.second, contract, remindersKey.second).arg(braces)));
        QVERIFY(exec(QStringLiteral("UPDATE %1 SET %2 = '%3' WHERE %4 = %5")
                         .arg(contractUuid.first, contractUuid.second, contract.toUpper(), contractKey.second).arg(hiddenHead)));
        // The register kept no trigger of its own then that brought a row to the form: the
        // start makes it again.
        {
            const MetaObject *r = objectHelper->metaObject(registerTable(recordAccess));
            QSqlQuery q(dbUtils->getDb());
            QStringList drops;
            QVERIFY(TestSupport::isPostgresRun()
                        ? q.exec(QStringLiteral("SELECT format('DROP TRIGGER %I ON %s', tgname, tgrelid::regclass) FROM pg_catalog.pg_trigger "
                                                "WHERE NOT tgisinternal AND tgname LIKE 'vn\\_lk\\_names\\_%' AND tgrelid = '%1'::regclass")
                                     .arg(named.first))
                        : q.exec(QStringLiteral("SELECT 'DROP TRIGGER %1.' || name FROM %1.sqlite_master WHERE type = 'trigger' "
                                                "AND tbl_name = '%2' AND name LIKE 'vn\\_lk\\_%' ESCAPE '\\'")
                                     .arg(r->schema, r->storedName)));
            while (q.next())
                drops << q.value(0).toString();
            QVERIFY(!drops.isEmpty());
            for (const QString &drop : qAsConst(drops))
                QVERIFY2(exec(drop), qPrintable(drop));
        }
        QVERIFY(exec(QStringLiteral("UPDATE %1 SET %2 = '{%3}' WHERE %2 = '%4'")
                         .arg(named.first, named.second, stageUuid.toUpper(), stageUuid)));
        QVERIFY(bed.demo.connectUser(kuznetsova));
        // As it stood: the stage the register names for her is not hers. The reminder in braces
        // is about her hidden contract, as the database keeps its table, and stays hidden.
        QVERIFY(!visibleIds(reminders).contains(braces));
        QVERIFY(!visibleIds(stages).contains(stage));
        QVERIFY(bed.demo.connectUser(demoUser));

        {
            SchemaBuilder builder(*objectHelper, dbUtils->getDb());
            QVERIFY2(builder.build(), qPrintable(builder.errorString()));
            // Only the rows the set-up left naming records that are gone are told.
            QVERIFY2(builder.warnings().size() == builder.strayLinks().size(),
                     qPrintable(builder.warnings().join(QLatin1Char('\n'))));
            QVERIFY(!builder.statements().isEmpty());
        }
        QCOMPARE(PluginTestBed::field(reminders, capitals, QStringLiteral("СсылкаНаДокумент")).toString(), contract);
        QCOMPARE(PluginTestBed::field(reminders, braces, QStringLiteral("СсылкаНаДокумент")).toString(), contract);
        QCOMPARE(PluginTestBed::field(contracts, hiddenHead, QStringLiteral("УУИД")).toString(), contract);
        QCOMPARE(registerRows(recordAccess, {QStringLiteral("%1.UuidОбъекта = '%2'").arg(recordAccess, stageUuid)}).size(), 1);

        QVERIFY(bed.demo.connectUser(kuznetsova));
        const QList<quint64> seen = visibleIds(reminders);
        const bool seesStage = visibleIds(stages).contains(stage);
        QVERIFY(bed.demo.connectUser(demoUser));
        QVERIFY(!seen.contains(capitals));
        QVERIFY(!seen.contains(braces));
        QVERIFY(seesStage);

        // The calendar asks for the record whose UUID is the reminder's link in the one form.
        ObjectDataUnit *unit = objectDataHelper->getContentDataUnit(PluginTestBed::table(contracts), ObjectInfo(),
                                                                    ObjectInfo(QStringLiteral("CONTRACTROWS"), 0));
        QVERIFY(unit);
        const QString lookUp = QStringLiteral("%1.%2 = '%3'").arg(unit->getDataUnit().tableName, unit->getDataUnit().uuidFieldName,
                                                                  RecordAccessPolicy::canonicalUuid(QStringLiteral(" {%1}").arg(contract.toUpper())));
        objectDataHelper->deleteObjectDataUnit(unit);
        const QList<QVariantMap> found = rows(PluginTestBed::table(contracts), {lookUp});
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first().value(QStringLiteral("Код")).toULongLong(), hiddenHead);

        SchemaBuilder again(*objectHelper, dbUtils->getDb());
        QVERIFY2(again.build(), qPrintable(again.errorString()));
        QVERIFY2(again.statements().isEmpty(), qPrintable(again.statements().join(QLatin1Char('\n'))));
        QVERIFY(deleteRow(remindersTable, capitals));
        QVERIFY(deleteRow(remindersTable, braces));
    }

    // The procedures that write access rows leave a record hidden from the user alone: an error
    // result and a log line naming the record, the registers as they were. demo's runs, and a
    // run on a record she has just written herself, write as before.
    void accessProceduresLeaveHiddenRecordsAlone_data()
    {
        QTest::addColumn<QString>("procedure");
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("table");
        QTest::addColumn<quint64>("record");   // 0: a contract she has just stored
        QTest::addColumn<bool>("refused");
        const QString records = QStringLiteral("WriteToOrganizationAccessToRecords");
        const QString organisations = QStringLiteral("WriteToOrganizationAccessToContracts");
        const QString groups = QStringLiteral("WriteToGroupAccessToContracts");
        QTest::newRow("records: kuznetsova on hidden stage 1") << records << kuznetsova << stages << quint64(1) << true;
        QTest::newRow("records: kuznetsova on hidden result 1") << records << kuznetsova << results << quint64(1) << true;
        QTest::newRow("records: kuznetsova on hidden Форма1 1") << records << kuznetsova << "Форма1" << quint64(1) << true;
        QTest::newRow("records: demo on stage 1") << records << demoUser << stages << quint64(1) << false;
        QTest::newRow("organisations: kuznetsova on hidden contract 1") << organisations << kuznetsova << contracts
                                                                        << quint64(1) << true;
        QTest::newRow("groups: kuznetsova on hidden contract 6") << groups << kuznetsova << contracts << quint64(6) << true;
        QTest::newRow("groups: demo on contract 6") << groups << demoUser << contracts << quint64(6) << false;
        QTest::newRow("records: kuznetsova on a contract she has just stored, out of her reach by now")
            << records << kuznetsova << contracts << quint64(0) << false;
    }
    void accessProceduresLeaveHiddenRecordsAlone()
    {
        QFETCH(QString, procedure);
        QFETCH(QString, login);
        QFETCH(QString, table);
        QFETCH(quint64, record);
        QFETCH(bool, refused);
        QVERIFY(bed.demo.connectUser(login));
        if (record == 0) {
            // Stored by her, then given rows that name other organisations only.
            record = PluginTestBed::insert(contracts, {{QStringLiteral("НомерКонтракта"), QStringLiteral("Д-НОВЫЙ")},
                                                       {QStringLiteral("Заказчик"), 2},
                                                       {QStringLiteral("ГоловнойИсполнительСокращенноеНаименование"), 3}});
            QVERIFY(record);
            LogicPlugin::runProcedure(QStringLiteral("WriteToOrganizationAccessToContracts"), PluginTestBed::item(record),
                                      PluginTestBed::table(contracts));
            QVERIFY(objectDataHelper->isRecordHidden(PluginTestBed::item(record), PluginTestBed::table(contracts)));
        }
        const QStringList registers{recordAccess, QStringLiteral("ДоступОрганизацийКДоговорам"),
                                    QStringLiteral("ДоступГруппКДоговорам")};
        QList<QList<QVariantMap>> before;
        for (const QString &r : registers)
            before << registerRows(r);
        const ObjectInfo procedureInfo = objectHelper->getObjectByAlias(
            procedure, ObjectInfo(MetabaseConstants::procedure, 0), ObjectInfo(MetabaseConstants::procedures, 0));
        BaseBusinessLogic *logic = bed.loader->createBusinessLogic(procedureInfo, ObjectInfo(MetabaseConstants::procedures, 0));
        QVERIFY(logic);
        QList<ObjectOperationResult> results;
        connect(logic, &BaseBusinessLogic::operationCompleted,
                [&results](const QString &, const ObjectOperationResult &r) { results << r; });
        if (refused)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("record %1 of %2 .* is hidden from user").arg(record).arg(table)));
        const QList<ObjectProperty *> properties{new ObjectInfoProperty(MetabaseConstants::objectInfo, PluginTestBed::item(record)),
                                                 new ObjectInfoProperty(MetabaseConstants::parentObjectInfo, PluginTestBed::table(table))};
        logic->executeOperation(MetabaseConstants::operationGET, properties);
        for (ObjectProperty *p : properties)
            if (!p->parent())
                delete p;
        delete logic;
        QVERIFY(bed.demo.connectUser(demoUser));
        QList<QList<QVariantMap>> after;
        for (const QString &r : registers)
            after << registerRows(r);
        if (refused) {
            QCOMPARE(results.size(), 1);
            QVERIFY(!results.first().isSuccess());
            QVERIFY2(results.first().further().contains(QStringLiteral("с кодом %1").arg(record)), qPrintable(results.first().further()));
            QCOMPARE(after, before);
            return;
        }
        QVERIFY(results.isEmpty() || results.first().isSuccess());
        if (procedure == QStringLiteral("WriteToOrganizationAccessToRecords")) {
            const QString uuid = PluginTestBed::field(table, record, QStringLiteral("УУИД")).toString();
            QVERIFY(!registerRows(recordAccess, {QStringLiteral("%1.UuidОбъекта = '%2'").arg(recordAccess, uuid)}).isEmpty());
        }
    }

    // The graph of a contract hidden from her shows nothing of it, nor of its stages and
    // agreements; demo's shows them. Her stages table window lists what she may see.
    void theGraphAndTheTableWindowShowNothingHidden()
    {
        QVERIFY(bed.demo.connectUser(demoUser));
        GraphDialog *graph = runGraph(contracts, hiddenHead);
        QVERIFY(graph);
        const int demoBoxes = graph->getScene()->nodes().size();
        QVERIFY(demoBoxes > 5);
        QVERIFY(graph->getWidget()->windowTitle().contains(QStringLiteral("ГК-14.101.21.0007")));
        PluginTestBed::closeAllWindows();

        QVERIFY(bed.demo.connectUser(kuznetsova));
        graph = runGraph(contracts, hiddenHead);
        QVERIFY(graph);
        QCOMPARE(graph->getWidget()->windowTitle(), QStringLiteral("Договорной документ: "));
        // Every text she could read off the hidden records.
        QStringList secrets{QStringLiteral("ГК-14.101.21.0007"), QStringLiteral("ДС-1")};
        for (const quint64 stage : {1, 2, 3, 4})
            secrets << QStringLiteral("Этапы: %1").arg(PluginTestBed::field(stages, stage, QStringLiteral("Номер")).toString());
        for (const quint64 result : {1, 2})
            secrets << PluginTestBed::field(results, result, QStringLiteral("НаименованиеОбъекта")).toString();
        QStringList texts;
        for (QGraphicsItem *item : graph->getScene()->items())
            if (auto *text = dynamic_cast<QGraphicsTextItem *>(item))
                texts << text->toPlainText() << text->toolTip();
        // Below the contract's own box only what she may see: the stages the register names
        // for her.
        const QList<GraphScene::Node> nodes = graph->getScene()->nodes();
        QVERIFY(nodes.size() >= 2);
        QCOMPARE(nodes.first().id, hiddenHead);
        for (int i = 1; i < nodes.size(); ++i) {
            QCOMPARE(nodes.at(i).tableInfo, PluginTestBed::table(stages));
            QVERIFY(visibleIds(stages).contains(nodes.at(i).id));
        }
        for (const QString &secret : qAsConst(secrets))
            for (const QString &text : qAsConst(texts))
                QVERIFY2(!text.contains(secret), qPrintable(text));
        QVERIFY(texts.contains(QStringLiteral("Договорные документы: 1")));
        GraphScene *scene = graph->getScene();
        QImage image(scene->itemsBoundingRect().size().toSize() + QSize(40, 40), QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        scene->render(&painter, QRectF(20, 20, image.width() - 40, image.height() - 40), scene->itemsBoundingRect());
        painter.end();
        const QString folder = TestSupport::buildPath(VN_RENDER_DIR);
        QVERIFY(QDir().mkpath(folder));
        if (!TestSupport::isPostgresRun())
            QVERIFY(image.save(folder + QStringLiteral("/contractsgraph-of-a-hidden-contract.png")));
        PluginTestBed::closeAllWindows();

        auto *window = qobject_cast<BaseTableWindow *>(
            objectGuiHelper->openObjectWidget(PluginTestBed::table(stages), ObjectInfo(), QList<ObjectProperty *>()));
        QVERIFY(window);
        QList<quint64> listed;
        for (int r = 0; r < window->getModel()->rowCount(); ++r)
            listed << window->getModel()->recordId(r);
        std::sort(listed.begin(), listed.end());
        QList<quint64> expected = visibleIds(stages);
        std::sort(expected.begin(), expected.end());
        QCOMPARE(listed, expected);
        for (const quint64 hidden : {1, 2, 3, 4, 5, 6})
            QVERIFY(!listed.contains(hidden));
        QVERIFY(listed.contains(row(QStringLiteral("her stage named for demo"))));
        QVERIFY(listed.contains(row(QStringLiteral("hidden stage named for her"))));
        if (!TestSupport::isPostgresRun()) {
            window->getWidget()->resize(1000, 400);
            window->getTableView()->viewport()->repaint();
            QApplication::processEvents();
            QVERIFY(window->getWidget()->grab().save(folder + QStringLiteral("/stages-of-a-user.png"), "PNG"));
        }
    }

    // Every table of the metadata, read by each demo user after the cases above wrote their
    // rows, shows exactly the rows the rules give, worked out here from the stored rows: a
    // contract through its access rows (or none), a row through the record a field marked
    // "follows" names (by its key, in a table with a rule of its own, or by its UUID, in any
    // dictionary) or, naming none stored, through the record register; a record through the
    // organisation its field marked "owner" names or, naming none, the register; a record through
    // the rows whose link marked "holds" names it or, held by none, the register; a part row with
    // its record; a user a "reader" field names sees the row besides; any other row through the
    // register alone. Read as a whole table, with a condition, and row by row as a card asks.
    void everyTableShowsEachUserWhatTheRulesSay()
    {
        const QList<const MetaObject *> tables = [] {
            QList<const MetaObject *> all;
            for (const MetaObject *o : objectHelper->metaObjects())
                if (o->isTable() && o->field(o->keyField()))
                    all << o;
            return all;
        }();
        RuleOracle oracle;
        for (const MetaObject *o : tables)
            oracle.stored.insert(o, rows(ObjectInfo(o->type, o->id)));
        QVERIFY(!oracle.stored.value(objectHelper->metaObjectByAlias(recordAccess)).isEmpty());
        for (const QString &login : {demoUser, QStringLiteral("ivanov"), QStringLiteral("petrova"),
                                     QStringLiteral("sidorov"), kuznetsova}) {
            QVERIFY(bed.demo.connectUser(login));
            oracle.forUser(dbUtils->currentUser().id, login == demoUser);
            int hiddenRows = 0;
            for (const MetaObject *o : tables) {
                const ObjectInfo table(o->type, o->id);
                QList<quint64> expected;
                for (const QVariantMap &stored : oracle.stored.value(o))
                    if (oracle.sees(o, stored))
                        expected << stored.value(QStringLiteral("Код")).toULongLong();
                    else
                        ++hiddenRows;
                const QString where = QStringLiteral("%1 / %2: ").arg(login, o->alias);
                const QString rule = where + joined(expected);
                QCOMPARE(where + joined(readIds(table, {})), rule);
                QCOMPARE(where + joined(readIds(table, {QStringLiteral("%1.Код > 0").arg(o->alias)})), rule);
                // A filter that asks a sub-query of the table besides, one that asks a sub-query
                // of a sub-query, and that one under as many NOTs, or as many brackets on the
                // right of an OR, as a condition may hold.
                const QString subSubQuery = QStringLiteral("%1.Код IN (SELECT Б.Код FROM Справочники.%1 AS Б "
                                                           "WHERE Б.Код IN (SELECT В.Код FROM Справочники.%1 AS В WHERE В.Код > 0))");
                if (o->type == MetabaseConstants::dictTable)
                    for (const QString &filter :
                         {QStringLiteral("%1.Код IN (SELECT Б.Код FROM Справочники.%1 AS Б WHERE Б.Код > 0)"), subSubQuery,
                          QStringLiteral("NOT ").repeated(22) + subSubQuery,
                          QStringLiteral("%1.Код < 0 OR (").repeated(QuerySyntax::maxNesting - 2) + subSubQuery
                              + QString(QuerySyntax::maxNesting - 2, QLatin1Char(')'))})
                        QCOMPARE(where + filter + QStringLiteral(": ") + joined(readIds(table, {filter.arg(o->alias)})),
                                 where + filter + QStringLiteral(": ") + joined(expected));
                // A meta-query of the table, and of the table twice and three times over (joined
                // with itself under other names, asked in a sub-select, in a sub-select of that,
                // in a join's condition): each mention sees the rows the rules let, however deep
                // it stands (the rule of reminders for a user whose reminders name many tables
                // is a long text).
                if (o->type == MetabaseConstants::dictTable) {
                    const QString from = QStringLiteral("Справочники.") + o->alias;
                    const QStringList texts{
                        QStringLiteral("SELECT А.Код FROM %1 AS А"),
                        QStringLiteral("SELECT А.Код FROM %1 AS А JOIN %1 AS Б ON Б.Код = А.Код"),
                        QStringLiteral("SELECT Б.Код FROM %1 AS А RIGHT JOIN %1 AS Б ON Б.Код = А.Код "
                                       "WHERE А.Код IS NOT NULL"),
                        QStringLiteral("SELECT А.Код FROM %1 AS А WHERE А.Код IN (SELECT Б.Код FROM %1 AS Б WHERE Б.Код > 0)"),
                        QStringLiteral("SELECT А.Код FROM %1 AS А WHERE А.Код IN (SELECT Б.Код FROM %1 AS Б "
                                       "WHERE Б.Код IN (SELECT В.Код FROM %1 AS В WHERE В.Код > 0))"),
                        QStringLiteral("SELECT А.Код FROM %1 AS А JOIN %1 AS Б ON Б.Код = А.Код "
                                       "AND Б.Код IN (SELECT В.Код FROM %1 AS В WHERE В.Код > 0)")};
                    for (const QString &text : texts) {
                        const QStringList values = metaQuery(text.arg(from));
                        QList<quint64> ids;
                        for (const QString &value : values)
                            ids << value.toULongLong();
                        std::sort(ids.begin(), ids.end());
                        const bool failed = values.size() == 1 && values.first().startsWith(QLatin1String("<failed"));
                        QCOMPARE(where + text + QStringLiteral(": ") + (failed ? values.first() : joined(ids)),
                                 where + text + QStringLiteral(": ") + joined(expected));
                    }
                }
                const QString item = o->type == MetabaseConstants::dictTable ? MetabaseConstants::dictItem
                                   : o->type == MetabaseConstants::partTable ? MetabaseConstants::partItem
                                                                             : QString();
                if (item.isEmpty())
                    continue;
                for (const QVariantMap &stored : oracle.stored.value(o)) {
                    const quint64 id = stored.value(QStringLiteral("Код")).toULongLong();
                    const QString asked = where + QString::number(id);
                    QCOMPARE(asked + (objectDataHelper->isRecordHidden(ObjectInfo(item, id), table) ? " hidden" : " seen"),
                             asked + (expected.contains(id) ? " seen" : " hidden"));
                }
            }
            // The cases hide something from every user but the administrator.
            QCOMPARE(hiddenRows == 0, login == demoUser);
        }
    }
};

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet(startPartner))
        return runStartPartner(argc, argv);
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    RecordsOfAContractTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_recordsofacontract.moc"
