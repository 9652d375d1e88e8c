/*
 * Lists the counted rights tables and their counter table and column, and builds one SELECT that
 * reads each schema's counter: schemas() finds the counted tables in the metadata, and
 * readStatement() makes one subquery column per schema.
 */
#include "rightschanges.h"

#include <QSet>

#include "metaobject.h"
#include "objecthelper.h"
#include "storednames.h"

const QStringList &RightsChanges::tableAliases()
{
    static const QStringList aliases{
        QStringLiteral("Пользователи"), QStringLiteral("Роли"), QStringLiteral("СоответствиеРолейИПользователей"),
        QStringLiteral("ГруппыПользователей"), QStringLiteral("ПользователиГруппы"),
        QStringLiteral("СоответствиеПользователейОрганизациям"), QStringLiteral("options")};
    return aliases;
}

QString RightsChanges::counterTable()
{
    return QStringLiteral("vn_rights_changes");
}

QString RightsChanges::counterColumn()
{
    return QStringLiteral("changes");
}

// Only the options rows whose Ключ field holds УУИДРолиAдминистратора count; any other alias gets
// an empty field, so all its rows count.
RightsChanges::CountedRows RightsChanges::countedRows(const QString &alias)
{
    if (alias == QLatin1String("options"))
        return {QStringLiteral("Ключ"), QStringLiteral("УУИДРолиАдминистратора")};
    return {};
}

QStringList RightsChanges::schemas(const ObjectHelper &helper)
{
    QSet<QString> found;
    // Aliases the metadata lacks, or that are not tables, are skipped, and the set keeps each
    // schema once.
    for (const QString &alias : tableAliases())
        if (const MetaObject *table = helper.metaObjectByAlias(alias))
            if (table->isTable())
                found.insert(table->schema);
    QStringList list = found.values();
    list.sort();
    return list;
}

QString RightsChanges::readStatement(const ObjectHelper &helper)
{
    QStringList columns;
    for (const QString &schema : schemas(helper))
        columns << QStringLiteral("(SELECT %1 FROM %2 WHERE id = 1)")
                       .arg(counterColumn(), StoredNames::qualified(schema, counterTable()));
    // With no schema found the result is an empty string rather than a bare SELECT.
    return columns.isEmpty() ? QString() : QStringLiteral("SELECT ") + columns.join(QStringLiteral(", "));
}
