/*
 * Implements the field description. Two constructors fill the members, getMetaAlias joins the
 * owner's alias and the field's, and setUseDataUtilsClasses binds a fields helper.
 * convertFieldValueFromDb turns a value in meta-query text into a typed QVariant plus its shown
 * text. That conversion unquotes the text, then picks a parser by the field type's name. It checks
 * bool, date and timestamp first, then link, integer and number types, and keeps any other type as
 * the plain string.
 */
#include "fieldinfo.h"

#include <fieldconstants.h>

#include <QDate>
#include <QDateTime>

// An empty alias falls back to the name, so ("Sum", 10, "", "") gives alias "Sum".
FieldInfo::FieldInfo(const QString &name, const QVariant &value, const QString &alias, const QString &caption)
    : name(name), alias(alias.isEmpty() ? name : alias), caption(caption), value(value)
{
}

FieldInfo::FieldInfo(const QString &name, const QString &alias, const QString &objectAlias,
                     const QString &objectTypeAlias, const QString &tableName, const QString &columnName,
                     const QString &caption, const QString &description, const FieldType &type,
                     const FieldQuery &query, const QList<FieldInfo> &children, const QStringList &listValues,
                     const QStringList &filters, bool visible, bool editable, const QVariant &value,
                     const QVariant &secondValue, const QString &inputRule, bool required, bool unique,
                     const QString &fieldView, const QString &defaultText, const QString &groupAlias,
                     quint64 id, bool isKey, bool isSystem, bool multiLine, int size,
                     const QString &linkObjectAlias, const QString &linkObjectTypeAlias,
                     const QString &displayFieldAlias, bool readOnly, const QString &format, bool hidden,
                     bool useDataUtils, bool sortable, bool customFilter, int precision)
    : name(name), alias(alias), objectAlias(objectAlias), objectTypeAlias(objectTypeAlias),
      tableName(tableName), columnName(columnName), caption(caption), description(description),
      type(type), query(query), children(children), listValues(listValues), filters(filters),
      visible(visible), editable(editable), value(value), secondValue(secondValue),
      inputRule(inputRule), required(required), unique(unique), fieldView(fieldView),
      defaultText(defaultText), groupAlias(groupAlias), id(id), isKey(isKey), isSystem(isSystem),
      multiLine(multiLine), size(size), linkObjectAlias(linkObjectAlias),
      linkObjectTypeAlias(linkObjectTypeAlias), displayFieldAlias(displayFieldAlias),
      readOnly(readOnly), format(format), hidden(hidden), useDataUtils(useDataUtils),
      sortable(sortable), customFilter(customFilter), precision(precision)
{
}

QString FieldInfo::getMetaAlias() const
{
    const QString field = alias.isEmpty() ? name : alias;
    // Example: objectAlias "Orders", an empty alias and name "Sum" give "Orders.Sum"; with no
    // objectAlias the result is just "Sum".
    return objectAlias.isEmpty() ? field : objectAlias + QLatin1Char('.') + field;
}

void FieldInfo::setUseDataUtilsClasses(bool use, FieldsHelper *helper)
{
    useDataUtils = use;
    // The helper is kept only while use is true; turning the flag off drops it.
    fieldsHelper = use ? helper : nullptr;
}

QVariant FieldInfo::convertFieldValueFromDb(const QString &dbText, const FieldType &type,
                                            const QString &objectAlias, QString &text)
{
    Q_UNUSED(objectAlias)
    using namespace FieldConstants;
    QString s = dbText.trimmed();
    // text is cleared first, so each failing path leaves it empty.
    text.clear();
    if (s.isEmpty() || s.compare(QLatin1String("NULL"), Qt::CaseInsensitive) == 0)
        return QVariant();
    // A single-quoted value is unwrapped and doubled quotes are undone: 'O''Brien' becomes
    // O'Brien. The length check keeps a lone quote from being cut.
    if (s.size() >= 2 && s.startsWith(QLatin1Char('\'')) && s.endsWith(QLatin1Char('\'')))
        s = s.mid(1, s.size() - 2).replace(QStringLiteral("''"), QStringLiteral("'"));

    QVariant result;
    const QString name = type.getName();
    if (name == fieldTypeBool) {
        // Only TRUE and FALSE in any case, 1 and 0 are read; anything else, such as "yes", returns
        // an invalid value.
        if (s.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0 || s == QLatin1String("1"))
            result = true;
        else if (s.compare(QLatin1String("FALSE"), Qt::CaseInsensitive) == 0 || s == QLatin1String("0"))
            result = false;
        if (result.isValid())
            text = result.toBool() ? trueText : QStringLiteral("FALSE");
        return result;
    }
    if (name == fieldTypeDate) {
        // The three formats are tried in this order and the first that parses wins; on success the
        // shown text is written with the Russian date format constant.
        QDate d = QDate::fromString(s, fieldDateDateFormat);
        if (!d.isValid())
            d = QDate::fromString(s, fieldDateIsoDateFormat);
        if (!d.isValid())
            d = QDate::fromString(s, fieldDateRussianDateFormat);
        if (d.isValid()) {
            text = d.toString(fieldDateRussianDateFormat);
            return d;
        }
        return QVariant();
    }
    if (name == fieldTypeTimestamp) {
        QDateTime t = QDateTime::fromString(s, fieldDateDateTimeFormat);
        if (!t.isValid())
            t = QDateTime::fromString(s, Qt::ISODate);
        if (!t.isValid())
            t = QDateTime::fromString(s, fieldDateRussianDateTimeFormat);
        if (t.isValid()) {
            text = t.toString(fieldDateRussianDateTimeFormat);
            return t;
        }
        return QVariant();
    }
    bool ok = false;
    // Link types are checked before integer, so their value is an unsigned record id: "42" gives
    // 42 with the text "42".
    if (type.isLink()) {
        const qulonglong id = s.toULongLong(&ok);
        if (!ok)
            return QVariant();
        text = s;
        return QVariant(id);
    }
    if (name == fieldTypeInteger) {
        const qlonglong n = s.toLongLong(&ok);
        if (!ok)
            return QVariant();
        // The text is rebuilt from the number, so "007" is shown as "7".
        text = QString::number(n);
        return QVariant(n);
    }
    if (name == fieldTypeFloat || name == fieldTypeRub) {
        // A decimal comma is accepted, so "3,5" gives 3.5; the replacement works on a copy, so s
        // is left unchanged.
        const double d = QString(s).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
        if (!ok)
            return QVariant();
        // Up to 15 significant digits with no trailing zeros: 2.50 is shown as "2.5".
        text = QString::number(d, 'g', 15);
        return QVariant(d);
    }
    text = s;
    return QVariant(s);
}
