/*
 * Edits a list-valued condition in a plain text edit, one value per line. setValueForQuery splits
 * the query's multi-line list and converts each item to the form the field shows. It stores the
 * joined lines in both field.value and field.secondValue, then shows them. getValueForQuery goes
 * the other way: each non-blank trimmed line becomes a literal of the field's type, or a quoted
 * text, and FieldsHelper joins them. The showing flag brackets every fill made by code, so the
 * textChanged handler reports only the user's own edits.
 */
#include "listvaluesfieldedit.h"

#include "fieldconstants.h"
#include "fieldshelper.h"

ListValuesFieldEdit::ListValuesFieldEdit(const FieldInfo &f, ChangesChecker *checker, QWidget *parent)
    : FieldEdit(f, checker, parent), textEdit(new QPlainTextEdit(parent))
{
    textEdit->setObjectName(getFieldMetaAlias());
    textEdit->setTabChangesFocus(true);
    textEdit->setMaximumHeight(120);
    // setPlainText emits textChanged too, so without the showing check the initial fill and
    // setValueForQuery would count as user changes.
    connect(textEdit, &QPlainTextEdit::textChanged, this, [this]() {
        if (!showing)
            userChanged();
    });
    showing = true;
    showValue();
    showing = false;
}

ListValuesFieldEdit::~ListValuesFieldEdit()
{
    // The text edit belongs to the window it was placed in; a parentless one is ours.
    if (textEdit && !textEdit->parent())
        delete textEdit;
}

QWidget *ListValuesFieldEdit::widget()
{
    return textEdit;
}

void ListValuesFieldEdit::setReadOnly(bool ro)
{
    FieldEdit::setReadOnly(ro);
    textEdit->setReadOnly(ro);
}

void ListValuesFieldEdit::setValueForQuery(const QString &text)
{
    QStringList lines;
    for (const QString &item : FieldsHelper::getFieldsFromMultiLine(text)) {
        QString shown;
        const QVariant value = FieldInfo::convertFieldValueFromDb(item, field.type, field.objectAlias, shown);
        // An item that does not convert keeps its query text as it is, so no entry of the list is
        // dropped.
        lines << (value.isValid() ? shown : item);
    }
    // An empty list stores an invalid value, which showValue shows as empty text.
    field.value = lines.isEmpty() ? QVariant() : QVariant(lines.join(QLatin1Char('\n')));
    field.secondValue = field.value;
    showing = true;
    showValue();
    showing = false;
}

QString ListValuesFieldEdit::getValueForQuery()
{
    QStringList items;
    // Blank lines and surrounding spaces are dropped, so "1\n\n 2 " yields the two items "1" and
    // "2".
    for (const QString &line : textEdit->toPlainText().split(QLatin1Char('\n'))) {
        const QString value = line.trimmed();
        if (!value.isEmpty())
            items << lineToQueryText(value);
    }
    return FieldsHelper::setFieldsToMultiLine(items);
}

QString ListValuesFieldEdit::lineToQueryText(const QString &line) const
{
    const QString type = field.type.getName();
    // Only links, numbers, booleans, dates and timestamps are converted first; every other type
    // goes straight to a quoted text.
    const bool typed = field.type.isLink() || field.type.isNumber() || type == FieldConstants::fieldTypeBool
        || type == FieldConstants::fieldTypeDate || type == FieldConstants::fieldTypeTimestamp;
    if (typed) {
        QString shown;
        const QVariant value = FieldInfo::convertFieldValueFromDb(line, field.type, field.objectAlias, shown);
        if (value.isValid())
            return valueToQueryText(value, field.type);
    }
    // A text, or a line that is no value of the field's type: it goes as a quoted text, and the
    // query refuses an ill-typed one with its own message rather than losing it here.
    return valueToQueryText(QVariant(line), FieldType(FieldConstants::fieldTypeString));
}

void ListValuesFieldEdit::showValue()
{
    const QString text = field.value.isValid() ? field.value.toString() : QString();
    // Comparing first avoids resetting the cursor and emitting textChanged when the text is
    // already shown.
    if (textEdit->toPlainText() != text)
        textEdit->setPlainText(text);
}

QVariant ListValuesFieldEdit::readValue() const
{
    const QString text = textEdit->toPlainText();
    // Text made only of whitespace reads as no value.
    return text.trimmed().isEmpty() ? QVariant() : QVariant(text);
}

#include "moc_listvaluesfieldedit.cpp"
