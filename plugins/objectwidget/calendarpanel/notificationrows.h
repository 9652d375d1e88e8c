// How the calendar family reads the rows of "Уведомления", "ТипыУведомлений" and "Пользователи":
// a field a row lacks is an empty value, which matches nothing; dates are compared by day.
#ifndef NOTIFICATIONROWS_H
#define NOTIFICATIONROWS_H

#include <QDate>
#include <QString>
#include <QVariant>

#include "objectdataunit.h"

namespace NotificationRows {

const QString notificationsTable = QStringLiteral("Уведомления");
const QString typesTable = QStringLiteral("ТипыУведомлений");
const QString usersTable = QStringLiteral("Пользователи");
const QString dictTable = QStringLiteral("dict_table");
const QString dictTables = QStringLiteral("dict_tables");
const QString dateField = QStringLiteral("ДатаУведомления");
const QString typeField = QStringLiteral("ТипУведомления");
const QString colorField = QStringLiteral("Цвет");

inline QVariant value(const ObjectDataUnit::DataItem &row, const QString &field)
{
    return row.values.value(field).value;
}

inline QString text(const ObjectDataUnit::DataItem &row, const QString &field)
{
    return value(row, field).toString();
}

inline bool matches(const QVariant &value, const QVariant &other)
{
    return value.isValid() && !value.isNull() && value == other;
}

// Both dates written as "dd.MM.yyyy" and compared as text; a row without a date is on no day.
inline bool isOn(const ObjectDataUnit::DataItem &row, const QDate &date)
{
    const QDate rowDate = value(row, dateField).toDate();
    const QString format = QStringLiteral("dd.MM.yyyy");
    return rowDate.isValid() && rowDate.toString(format) == date.toString(format);
}

inline bool hasType(const ObjectDataUnit::DataItem &notification, const ObjectDataUnit::DataItem &type)
{
    return matches(value(notification, typeField), QVariant(type.id));
}

} // namespace NotificationRows

#endif
