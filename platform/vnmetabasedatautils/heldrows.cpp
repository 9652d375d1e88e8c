#include "heldrows.h"

#include <algorithm>

#include <QDateTime>
#include <QDebug>

#include "metaobject.h"
#include "objectdatahelper.h"
#include "systemutils.h"
#include "writeunit.h"

namespace {

// Who changed a record last, and when: the framework's system fields.
const QString changedAtField = QStringLiteral("ДатаИзмененияДокумента");
const QString changedByField = QStringLiteral("ИзмененПользователь");

} // namespace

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
    // One at a time in the order of the keys. A table the user may not write is not held
    // (PostgreSQL would refuse her the lock): the write that follows is refused in words.
    if (objectDataHelper->mayWriteTable(table))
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

QStringList HeldRows::stampFields()
{
    return {changedAtField, changedByField};
}

QString HeldRows::quotedCaption(const QString &field) const
{
    const MetaField *meta = m_table ? m_table->field(field) : nullptr;
    const QString caption = meta && !meta->caption.isEmpty() ? meta->caption : field;
    return QStringLiteral("\"%1\"").arg(caption);
}

QString HeldRows::changedSentence(const QString &whileOpen, const QStringList &changed)
{
    if (changed.isEmpty())
        return QString();
    return changed.size() == 1
        ? QStringLiteral("Пока %1, другое значение теперь у поля %2, которое изменили и вы.").arg(whileOpen, changed.first())
        : QStringLiteral("Пока %1, другие значения теперь у полей %2, которые изменили и вы.")
              .arg(whileOpen, changed.join(QStringLiteral(", ")));
}

QString HeldRows::lastWriterSentence(quint64 id, const ObjectDataUnit::DataItem &read) const
{
    // The record keeps who stored it last and when, not who changed which field: that is told as
    // it is known, and only when it moved since the writer read the record (a write that stamps
    // nothing, made outside the program, tells no one).
    const ObjectDataUnit::DataItem current = row(id);
    if (!current.values.contains(changedAtField))
        return QString();
    const ObjectDataField at = current.values.value(changedAtField);
    const ObjectDataField by = current.values.value(changedByField);
    // As stored, also when the writer read them untyped.
    auto moved = [&](const QString &stamp) {
        const MetaField *meta = m_table ? m_table->field(stamp) : nullptr;
        return !meta
            || !ObjectDataUnit::sameStoredValue(current.values.value(stamp).value, read.values.value(stamp).value, meta->type);
    };
    const bool stamped = moved(changedAtField) || moved(changedByField);
    const QDateTime when = at.value.toDateTime();
    if (!stamped || !when.isValid())
        return QString();
    const QString who = by.secondValue.toString().trimmed();
    return who.isEmpty() ? QStringLiteral("Последним запись сохранили %1.")
                               .arg(when.toString(QStringLiteral("dd.MM.yyyy в hh:mm:ss")))
                         : QStringLiteral("Последним запись сохранил пользователь \"%1\" %2.")
                               .arg(who, when.toString(QStringLiteral("dd.MM.yyyy в hh:mm:ss")));
}

QString HeldRows::staleReason(quint64 id, const QList<FieldInfo> &fields, const ObjectDataUnit::DataItem &read,
                              const QString &whileOpen) const
{
    // A row out of her reach now, or gone, has nothing to compare with: the write itself says so.
    if (!has(id) || read.id == 0)
        return QString();
    QMap<QString, QVariant> readValues;
    for (const FieldInfo &f : fields)
        readValues.insert(f.name, read.values.value(f.name).value);
    QStringList changed;
    for (const QString &name : changedSince(id, fields, readValues))
        changed << quotedCaption(name);
    if (changed.isEmpty())
        return QString();
    const QString writer = lastWriterSentence(id, read);
    return writer.isEmpty() ? changedSentence(whileOpen, changed)
                            : changedSentence(whileOpen, changed) + QLatin1Char(' ') + writer;
}

bool HeldRows::keepMineAfterRefusal(const QString &title, const QString &reason, const QString &keptIn)
{
    // Esc and closing the box keep her changes as the first answer does.
    enum { Keep, Reread };
    if (!systemUtils)
        return true;
    const int answer = systemUtils->showQuestion(
        QStringLiteral("%1\n\n%2\n\nВаши изменения остались %3. Перечитайте запись, чтобы увидеть, что в ней "
                       "хранится сейчас (ваши изменения %3 при этом пропадут), или оставьте свои изменения: "
                       "следующее сохранение запишет их вместо того, что изменили другие.")
            .arg(title, reason, keptIn),
        {QStringLiteral("Оставить мои изменения"), QStringLiteral("Перечитать запись")});
    return answer != Reread;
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
