// A right holder of many R&D results, for the tests of the filters by right holder past the
// number of values one list of a condition takes.
#ifndef HOLDEROFMANY_H
#define HOLDEROFMANY_H

#include <QString>
#include <QVariantList>

#include "dbutils.h"
#include "metaobject.h"
#include "objecthelper.h"
#include "plugintestbed.h"
#include "storednames.h"
#include "testsupport.h"

// A right holder (an organisation of its own, "Держатель многих прав") of `count` R&D results
// numbered from `first`, each naming, with contracts, a contract of the same number: stored in
// one transaction, and removed again when this goes.
class HolderOfMany
{
public:
    // The organisation is inserted first, outside the transaction. The three inserts are chained
    // with &&, so the first one that fails skips the rest and leads to a rollback.
    HolderOfMany(quint64 first, quint64 count, bool contracts) : first(first)
    {
        organisation = PluginTestBed::insert(QStringLiteral("Организации"),
                                             {{QStringLiteral("Наименование"), QStringLiteral("Держатель многих прав")}});
        // A recursive sequence from first to first + count - 1. For example, first 100 and count 3
        // give i = 100, 101, 102 to every insert that follows.
        const QString numbers = QStringLiteral("WITH RECURSIVE seq(i) AS (SELECT %1 UNION ALL SELECT i + 1 FROM seq WHERE i < %2) ")
                                    .arg(first)
                                    .arg(first + count - 1);
        // Without an organisation, or when no transaction begins, stored stays false and nothing
        // more is written. The destructor still deletes from first upward.
        if (!organisation || !dbUtils->beginTransaction())
            return;
        // Contracts get Код i, uuid 'many-c-' || i and number 'Б-' || i. Results get 'many-r-' ||
        // i, plus contract number i only when contracts are made. Each holder row links result i
        // (Ссылка) to the organisation.
        stored = (!contracts
                  || run(numbers + QStringLiteral("INSERT INTO %1 (%2, %3, %4) SELECT i, 'many-c-' || i, 'Б-' || i FROM seq")
                                       .arg(table(contractsTable), column(QStringLiteral("Код")), column(QStringLiteral("УУИД")),
                                            column(QStringLiteral("НомерКонтракта")))))
            && run(numbers + QStringLiteral("INSERT INTO %1 (%2, %3%4) SELECT i, 'many-r-' || i%5 FROM seq")
                                 .arg(table(resultsTable), column(QStringLiteral("Код")), column(QStringLiteral("УУИД")),
                                      contracts ? QStringLiteral(", ") + column(QStringLiteral("НомерДоговора")) : QString(),
                                      contracts ? QStringLiteral(", i") : QString()))
            && run(numbers + QStringLiteral("INSERT INTO %1 (%2, %3, %4) SELECT 'many-h-' || i, i, %5 FROM seq")
                                 .arg(table(holdersTable), column(QStringLiteral("УУИД")), column(QStringLiteral("Ссылка")),
                                      column(QStringLiteral("Правообладатель")))
                                 .arg(organisation));
        // stored becomes the commit's result. On failure the comma expression rolls back and
        // yields false.
        stored = stored ? dbUtils->commitTransaction() : (dbUtils->rollbackTransaction(), false);
    }
    // Holder rows go before the results and contracts they name, and the organisation goes last.
    // Every row whose key is at or above first is removed, including rows not made here.
    ~HolderOfMany()
    {
        run(QStringLiteral("DELETE FROM %1 WHERE %2 >= ?").arg(table(holdersTable), column(QStringLiteral("Ссылка"))),
            {qulonglong(first)});
        for (const char *alias : {resultsTable, contractsTable})
            run(QStringLiteral("DELETE FROM %1 WHERE %2 >= ?").arg(table(QString::fromUtf8(alias)), column(QStringLiteral("Код"))),
                {qulonglong(first)});
        if (organisation)
            run(QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(table(QStringLiteral("Организации")), column(QStringLiteral("Код"))),
                {qulonglong(organisation)});
    }
    // A copy's destructor would delete the same rows a second time.
    HolderOfMany(const HolderOfMany &) = delete;
    HolderOfMany &operator=(const HolderOfMany &) = delete;
    bool isStored() const { return stored; }

private:
    static constexpr const char *contractsTable = "ДоговорныеДокументы";
    static constexpr const char *resultsTable = "РезультатыНиокр";
    static constexpr const char *holdersTable = "ПравообладательРезультатыНИОКР";
    // Returns the schema-qualified stored name of the table with that alias, or an empty string
    // when the alias is unknown.
    static QString table(const QString &alias)
    {
        const MetaObject *o = objectHelper->metaObjectByAlias(alias);
        return o ? StoredNames::qualified(o->schema, o->storedName) : QString();
    }
    // Returns the quoted stored name of a field alias, for splicing into the SQL text.
    static QString column(const QString &alias) { return StoredNames::quoted(StoredNames::forAlias(alias)); }
    // Runs on the framework's own connection with positional binds and returns
    // TestSupport::execute's result.
    static bool run(const QString &sql, const QVariantList &binds = {})
    {
        return TestSupport::execute(dbUtils->getDb(), sql, binds);
    }
    // The lowest number used, kept so the destructor can delete everything from it upward.
    const quint64 first;
    quint64 organisation = 0;
    bool stored = false;
};

#endif
