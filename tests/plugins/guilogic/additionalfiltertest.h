// What the tests of the tables' additional filters share: the user's answers to the filter
// dialog, and what a window lists and applies.
#ifndef ADDITIONALFILTERTEST_H
#define ADDITIONALFILTERTEST_H

#include <QAction>
#include <QApplication>
#include <QList>
#include <QPair>
#include <QTimer>
#include <algorithm>

#include "basetablewindow.h"
#include "dbutils.h"
#include "fieldshelper.h"
#include "metaobject.h"
#include "objectdataunit.h"
#include "objecthelper.h"
#include "plugintestbed.h"
#include "selectfilterdialog.h"
#include "storednames.h"
#include "testsupport.h"

namespace AdditionalFilterTest {

// One row the user fills in the filter dialog: the field's alias, the operation, the typed value.
struct Row {
    QString field;
    SelectFilterDialog::Operation operation;
    QString value;
};

// Answers the next filter dialog: fills the rows and accepts, or cancels it (accept false).
// Returns whether a dialog came up.
inline void answerFilterDialog(const QList<Row> &rows, bool accept, bool *seen)
{
    QTimer::singleShot(0, [rows, accept, seen]() {
        auto *dialog = qobject_cast<SelectFilterDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        *seen = true;
        dialog->clearRows();
        for (const Row &row : rows)
            dialog->setRow(row.field, row.operation, row.value);
        if (accept)
            dialog->accept();
        else
            dialog->reject();
    });
}

// The action of that caption in the list, or null.
inline QAction *actionByText(const QList<QAction *> &actions, const QString &text)
{
    for (QAction *action : actions)
        if (action->text() == text)
            return action;
    return nullptr;
}

// The captions of the visible actions, in order.
inline QStringList visibleCaptions(const QList<QAction *> &actions)
{
    QStringList list;
    for (QAction *action : actions)
        if (action->isVisible() && !action->isSeparator())
            list << action->text();
    return list;
}

// The ids of the records the window lists now, sorted.
inline QList<quint64> listed(BaseTableWindow *window)
{
    QList<quint64> ids;
    ObjectDataUnit *unit = window && window->getFieldsHelper() ? window->getFieldsHelper()->getDataUnit() : nullptr;
    if (!unit)
        return ids;
    for (int row = 0; row < unit->getDataItemsCount(); ++row)
        ids << unit->getObjectDataItem(row, 1).id;
    std::sort(ids.begin(), ids.end());
    return ids;
}

// The custom condition the window applies ("" when none).
inline QString customCondition(BaseTableWindow *window)
{
    FieldsHelper *helper = window ? window->getFieldsHelper() : nullptr;
    if (!helper)
        return QString();
    QStringList conditions = helper->conditionsForSelect();
    const QString stored = helper->filterForSelect();
    conditions.removeAll(stored);
    conditions.removeAll(helper->additionalSelectionForSelect());
    conditions.removeAll(helper->getScopeCondition());
    return conditions.join(QStringLiteral(" | "));
}

// A right holder (an organisation of its own, "Держатель многих прав") of `count` R&D results
// numbered from `first`, each naming, with contracts, a contract of the same number: stored in
// one transaction, and removed again when this goes.
class HolderOfMany
{
public:
    HolderOfMany(quint64 first, quint64 count, bool contracts) : first(first)
    {
        organisation = PluginTestBed::insert(QStringLiteral("Организации"),
                                             {{QStringLiteral("Наименование"), QStringLiteral("Держатель многих прав")}});
        const QString numbers = QStringLiteral("WITH RECURSIVE seq(i) AS (SELECT %1 UNION ALL SELECT i + 1 FROM seq WHERE i < %2) ")
                                    .arg(first)
                                    .arg(first + count - 1);
        if (!organisation || !dbUtils->beginTransaction())
            return;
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
        stored = stored ? dbUtils->commitTransaction() : (dbUtils->rollbackTransaction(), false);
    }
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
    HolderOfMany(const HolderOfMany &) = delete;
    HolderOfMany &operator=(const HolderOfMany &) = delete;
    bool isStored() const { return stored; }

private:
    static constexpr const char *contractsTable = "ДоговорныеДокументы";
    static constexpr const char *resultsTable = "РезультатыНиокр";
    static constexpr const char *holdersTable = "ПравообладательРезультатыНИОКР";
    static QString table(const QString &alias)
    {
        const MetaObject *o = objectHelper->metaObjectByAlias(alias);
        return o ? StoredNames::qualified(o->schema, o->storedName) : QString();
    }
    static QString column(const QString &alias) { return StoredNames::quoted(StoredNames::forAlias(alias)); }
    static bool run(const QString &sql, const QVariantList &binds = {})
    {
        return TestSupport::execute(dbUtils->getDb(), sql, binds);
    }
    const quint64 first;
    quint64 organisation = 0;
    bool stored = false;
};

} // namespace AdditionalFilterTest

Q_DECLARE_METATYPE(QList<quint64>)

#endif
