#include "heldrows.h"

#include <algorithm>

#include <QDebug>

#include "metaobject.h"
#include "objectdatahelper.h"
#include "systemutils.h"
#include "writeunit.h"

bool HeldRows::hold(const MetaObject *table, QList<quint64> ids)
{
    m_table = table;
    m_rows.clear();
    m_error.clear();
    if (!table || !objectDataHelper) {
        m_error = QStringLiteral("Нет таблицы записи");
        return false;
    }
    ids.removeAll(0);
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    // One at a time in the order of the keys.
    for (quint64 id : qAsConst(ids))
        if (!WriteUnit::holdRecord(table, id, &m_error))
            return false;
    if (ids.isEmpty())
        return true;
    // Read once held, as a record set of the table reads them under the user's access rules, so
    // that they compare with what a card read; a row she may not see is none to her (its write
    // would be refused).
    static quint64 readKeys = 0;
    ObjectDataUnit *set = objectDataHelper->getContentDataUnit(
        ObjectHelper::ObjectInfo(table->type, table->id), ObjectHelper::ObjectInfo(),
        ObjectHelper::ObjectInfo(QStringLiteral("heldRows"), ++readKeys));
    if (!set) {
        m_error = QStringLiteral("Нет таблицы записи");
        return false;
    }
    // A few keys are compared one by one, which the statement takes as bound values: one text,
    // kept prepared, serves every record (a list of keys stands in the text as it is, a statement
    // of its own each time). Many go in lists.
    const int comparedOneByOne = 8;
    const int chunk = ids.size() <= comparedOneByOne ? comparedOneByOne : 500;
    for (int from = 0; from < ids.size() && m_error.isEmpty(); from += chunk) {
        QStringList list;
        for (int i = from; i < qMin(from + chunk, ids.size()); ++i)
            list << QString::number(ids.at(i));
        const QString key = QStringLiteral("%1.%2").arg(table->alias, table->keyField());
        const QString condition = chunk == comparedOneByOne
            ? QStringLiteral("(%1 = %2)").arg(key, list.join(QStringLiteral(" OR %1 = ").arg(key)))
            : QStringLiteral("%1 IN (%2)").arg(key, list.join(QLatin1Char(',')));
        if (!set->refresh({condition})) {
            m_error = set->lastError();
            break;
        }
        for (int row = 0; row < set->getDataItemsCount(); ++row) {
            const ObjectDataUnit::DataItem item = set->getObjectDataItem(row, 1);
            m_rows.insert(item.id, item);
        }
    }
    objectDataHelper->deleteObjectDataUnit(set);
    if (!m_error.isEmpty()) {
        qWarning().noquote() << logLinePrefix(1) << "HeldRows: rows of" << table->alias << "not read:" << m_error;
        m_rows.clear();
        return false;
    }
    return true;
}

QVariant HeldRows::value(quint64 id, const QString &field) const
{
    return m_rows.value(id).values.value(field).value;
}

QStringList HeldRows::changedSince(quint64 id, const QList<FieldInfo> &fields, const QMap<QString, QVariant> &read) const
{
    QStringList changed;
    const auto stored = m_rows.constFind(id);
    if (stored == m_rows.constEnd())
        return changed;
    for (const FieldInfo &f : fields) {
        const MetaField *meta = m_table->field(f.name);
        if (!meta)
            continue;
        const QVariant now = stored->values.value(f.name).value;
        if (ObjectDataUnit::sameStoredValue(now, read.value(f.name), meta->type)
            || ObjectDataUnit::sameStoredValue(now, f.value, meta->type))
            continue;
        if (!changed.contains(f.name))
            changed << f.name;
    }
    return changed;
}

ObjectOperationResult HeldRows::write(quint64 id, const QList<FieldInfo> &fields)
{
    const QString failText = QStringLiteral("Ошибка изменения записи таблицы \"%1\"").arg(m_table ? m_table->alias : QString());
    if (!m_table || !m_rows.contains(id))
        return ObjectOperationResult::failure(failText, QStringLiteral("Запись с кодом %1 не найдена").arg(id));
    ObjectDataUnit::DataItem &stored = m_rows[id];
    QList<FieldInfo> changed;
    for (const FieldInfo &f : fields) {
        const MetaField *meta = m_table->field(f.name);
        if (!meta || !ObjectDataUnit::sameStoredValue(stored.values.value(f.name).value, f.value, meta->type))
            changed << f;
    }
    if (changed.isEmpty())
        return ObjectOperationResult::success();
    const ObjectOperationResult result =
        objectDataHelper->updateObject(objectDataHelper->purposeOf(m_table), id, changed);
    if (result.isSuccess())
        for (const FieldInfo &f : qAsConst(changed))
            if (const MetaField *meta = m_table->field(f.name))
                stored.values[f.name].value =
                    ObjectDataUnit::typedValue(f.value, ObjectDataUnit::valueKind(meta->type));
    return result;
}

ObjectOperationResult HeldRows::write(quint64 id, const QList<QPair<QString, QVariant>> &values)
{
    QList<FieldInfo> fields;
    for (const auto &value : values)
        fields << FieldInfo(value.first, value.second, QString(), QString());
    return write(id, fields);
}

ObjectOperationResult HeldRows::setFields(const MetaObject *table, quint64 id, const QList<QPair<QString, QVariant>> &values)
{
    const QString failText = QStringLiteral("Ошибка изменения записи таблицы \"%1\"").arg(table ? table->alias : QString());
    WriteUnit unit;
    HeldRows held;
    ObjectOperationResult result = ObjectOperationResult::success();
    if (!unit.isOpen())
        result = ObjectOperationResult::failure(failText, unit.failure());
    else if (!held.hold(table, {id}))
        result = ObjectOperationResult::failure(failText, held.error());
    else
        result = held.write(id, values);
    if (result.isSuccess() && !unit.commit())
        result = ObjectOperationResult::failure(failText, unit.failure());
    if (!result.isSuccess()) {
        unit.rollback();
        qWarning().noquote() << logLinePrefix(1) << "HeldRows: record" << id << "of" << (table ? table->alias : QString())
                             << "not written:" << result.message() << result.further();
        WriteUnit::noteFailure(result.further().isEmpty() ? result.message() : result.further());
    }
    return result;
}
