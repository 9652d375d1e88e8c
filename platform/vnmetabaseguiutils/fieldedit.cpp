/*
 * Implements the part shared by every field editor: the field description with its value, the
 * change checker, the root and parent widgets, and the links to parent and child editors. Kinds
 * supply showValue and readValue. setValue, setField and setValueForQuery store into field and
 * then call showValue with showing set, so userChanged, which marks the checker and emits
 * valueChanged, stays silent while they run. getValue reads back through readValue and turns null
 * or empty text into an invalid value, and valueToQueryText with plainNumberText turns a value
 * into a meta-query literal.
 */
#include "fieldedit.h"

#include <QDate>
#include <QDateTime>
#include <QDebug>
#include <QtMath>
#include <QWidget>

#include "changeschecker.h"
#include "fieldconstants.h"
#include "objectwidget.h"
#include "systemutils.h"

FieldEdit::FieldEdit(const FieldInfo &fieldInfo, ChangesChecker *changesChecker, QWidget *parent)
    : QObject(nullptr), field(fieldInfo), checker(changesChecker), parentWidget(parent)
{
}

FieldEdit::~FieldEdit() = default;

ChangesChecker *FieldEdit::getChecker() const
{
    return checker.data();
}

ObjectWidget *FieldEdit::getRootWidget() const
{
    return rootWidget.data();
}

QWidget *FieldEdit::getParentWidget() const
{
    return parentWidget.data();
}

FieldInfo FieldEdit::getFieldInfo()
{
    FieldInfo f = field;
    f.value = getValue();
    // secondValue becomes the shown text of the value read now, not the one stored in field.
    f.secondValue = getValueForShow();
    return f;
}

QString FieldEdit::valueToQueryText(const QVariant &value, const FieldType &type)
{
    // Invalid or null values give an empty literal.
    if (!value.isValid() || value.isNull())
        return QString();
    const QString name = type.getName();
    // A link is written as its bare id number.
    if (type.isLink())
        return QString::number(value.toULongLong());
    if (type.isNumber()) {
        if (value.type() == QVariant::Double)
            return plainNumberText(value.toDouble());
        bool ok = false;
        if (value.type() != QVariant::String) {
            // A whole number of a type other than text is written as an integer, so an int 42
            // gives "42".
            const qlonglong whole = value.toLongLong(&ok);
            if (ok)
                return QString::number(whole);
        }
        // A typed text: the literal of the number it holds, or none.
        const double number = value.toString().trimmed().replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
        return ok ? plainNumberText(number) : QString();
    }
    if (name == FieldConstants::fieldTypeBool)
        return value.toBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    if (name == FieldConstants::fieldTypeDate) {
        const QDate d = value.toDate();
        return d.isValid() ? QLatin1Char('\'') + d.toString(QStringLiteral("yyyy.MM.dd")) + QLatin1Char('\'') : QString();
    }
    if (name == FieldConstants::fieldTypeTimestamp) {
        const QDateTime d = value.toDateTime();
        return d.isValid() ? QLatin1Char('\'') + d.toString(QStringLiteral("yyyy.MM.dd hh:mm:ss")) + QLatin1Char('\'')
                           : QString();
    }
    QString text = value.toString();
    // Single quotes are doubled, so it's becomes 'it''s'.
    text.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

QString FieldEdit::plainNumberText(double number)
{
    if (!qIsFinite(number))
        return QString();
    // Keeps 15 significant digits; 'g' switches to exponent form for very large or very small
    // numbers.
    const QString shortest = QString::number(number, 'g', 15);
    const int e = shortest.indexOf(QLatin1Char('e'));
    if (e < 0)
        return shortest;
    // The meta-query reads no exponent: the same digits are written out in full.
    const int exponent = shortest.midRef(e + 1).toInt();
    // The first significant digit sits at 10^exponent, so 14 - exponent decimals keep all 15
    // digits: 1e-06 gets 20 decimals and is then cut to "0.000001", while 1e+20 gets 0 decimals
    // and gives "100000000000000000000".
    QString text = QString::number(number, 'f', qMax(0, 14 - exponent));
    // Trailing zeros are trimmed only after a point, so the zeros of a whole number stay.
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    return text;
}

QString FieldEdit::inputProblem()
{
    return QString();
}

QWidget *FieldEdit::widget()
{
    return nullptr;
}

QWidget *FieldEdit::focusWidget()
{
    // setFocus focuses this widget, which by default is the editor's main widget.
    return widget();
}

void FieldEdit::connectSignals()
{
}

void FieldEdit::addProperty(ObjectProperty *property)
{
    if (property)
        fieldProperties << property;
}

void FieldEdit::setFocus()
{
    if (QWidget *w = focusWidget())
        w->setFocus();
}

void FieldEdit::setValueForQuery(const QString &text)
{
    QString shown;
    // The converted shown text becomes secondValue, for kinds that display it.
    const QVariant value = FieldInfo::convertFieldValueFromDb(text, field.type, field.objectAlias, shown);
    field.value = value;
    field.secondValue = shown;
    showing = true;
    showValue();
    showing = false;
}

QString FieldEdit::getValueForQuery()
{
    return valueToQueryText(getValue(), field.type);
}

void FieldEdit::setField(const FieldInfo &f)
{
    field = f;
    showing = true;
    showValue();
    showing = false;
}

FieldInfo FieldEdit::getField()
{
    return getFieldInfo();
}

void FieldEdit::prepare()
{
}

void FieldEdit::clean()
{
    // Empties through setValue, so clearing a value that was set marks the checker changed.
    setValue(QVariant());
}

void FieldEdit::setRootWidget(ObjectWidget *root)
{
    rootWidget = root;
}

void FieldEdit::linkWithParentFieldEdit(FieldEdit *edit)
{
    parentEdit = edit;
}

void FieldEdit::linkWithChildFieldEdit(FieldEdit *edit)
{
    if (edit)
        childEdits << edit;
}

void FieldEdit::fillChildFieldEdits()
{
    // Children deleted since they were linked are null and are skipped.
    for (const QPointer<FieldEdit> &child : qAsConst(childEdits))
        if (child)
            child->prepare();
}

void FieldEdit::setReadOnly(bool ro)
{
    readOnly = ro;
}

bool FieldEdit::getReadOnly()
{
    return readOnly;
}

void FieldEdit::setAlwaysValid(bool valid)
{
    alwaysValid = valid;
}

QString FieldEdit::getFieldMetaAlias()
{
    // The alias names the editor's widgets; the field name is used when there is no alias.
    return field.alias.isEmpty() ? field.name : field.alias;
}

QVariant FieldEdit::getValue()
{
    const QVariant v = readValue();
    if (!v.isValid() || v.isNull())
        return QVariant();
    // An empty text counts as no value, as a null value does.
    if (v.type() == QVariant::String && v.toString().isEmpty())
        return QVariant();
    return v;
}

QString FieldEdit::getValueForShow()
{
    const QVariant v = getValue();
    if (v.type() == QVariant::Date)
        return v.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    if (v.type() == QVariant::DateTime)
        return v.toDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    return v.toString();
}

QVariant FieldEdit::getValue(const QString &name, const QString &purpose)
{
    // An empty name, or the editor's own alias, asks for its single value; any other name is
    // logged and gives an invalid value.
    if (name.isEmpty() || name == getFieldMetaAlias())
        return getValue();
    qWarning() << logLinePrefix(2) << "FieldEdit" << getFieldMetaAlias() << "has no value" << name << purpose;
    return QVariant();
}

void FieldEdit::setValue(const QVariant &value)
{
    // The same value again (a link's id as another number type included) changes nothing.
    const bool wasEmpty = !field.value.isValid() || field.value.isNull();
    const bool isEmpty = !value.isValid() || value.isNull();
    // Values are compared as text, so a link id stored as qulonglong and set again as an int is
    // the same value; empty to empty is no change.
    const bool differs = wasEmpty != isEmpty || (!isEmpty && field.value.toString() != value.toString());
    field.value = value;
    // The value's text is kept as its shown form; an invalid value clears it.
    field.secondValue = value.isValid() ? QVariant(value.toString()) : QVariant();
    showing = true;
    showValue();
    showing = false;
    // A new value set by a logic is a change the card must save.
    if (checker && differs)
        checker->setChanged(true);
}

void FieldEdit::setValue(const QString &name, const QString &purpose, const QVariant &value)
{
    if (name.isEmpty() || name == getFieldMetaAlias()) {
        setValue(value);
        return;
    }
    qWarning() << logLinePrefix(2) << "FieldEdit" << getFieldMetaAlias() << "has no value" << name << purpose;
}

void FieldEdit::userChanged()
{
    // Changes made while showValue runs come from code, not from the user, and are not reported.
    if (showing)
        return;
    if (checker)
        checker->setChanged(true);
    emit valueChanged(this);
}

#include "moc_fieldedit.cpp"
