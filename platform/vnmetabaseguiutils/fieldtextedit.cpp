/*
 * Edits a text field in a single QLineEdit whose maximum length follows the field size. showValue
 * writes field.value into the line, and readValue reads it back, with an empty line giving an
 * invalid QVariant. Only edits made by the user (textEdited) report a change. Derived editors
 * reuse the protected lineEdit.
 */
#include "changeschecker.h"
#include "fieldtextedit.h"

#include <QLineEdit>

FieldTextEdit::FieldTextEdit(const FieldInfo &f, ChangesChecker *checker, QWidget *parent)
    : FieldEdit(f, checker, parent), lineEdit(new QLineEdit(parent))
{
    lineEdit->setObjectName(getFieldMetaAlias());
    // A size of 0 or less leaves the line without a length limit.
    if (f.size > 0)
        lineEdit->setMaxLength(f.size);
    connect(lineEdit, &QLineEdit::textEdited, this, [this]() { userChanged(); });
    showing = true;
    showValue();
    showing = false;
}

FieldTextEdit::~FieldTextEdit()
{
    // The line edit belongs to the window it was placed in; a parentless one is ours.
    if (lineEdit && !lineEdit->parent())
        delete lineEdit;
}

QWidget *FieldTextEdit::widget()
{
    return lineEdit;
}

void FieldTextEdit::setReadOnly(bool ro)
{
    FieldEdit::setReadOnly(ro);
    lineEdit->setReadOnly(ro);
}

void FieldTextEdit::showValue()
{
    const QString text = field.value.isValid() ? field.value.toString() : QString();
    // The text is set only when it differs, which avoids a needless textChanged. The cursor then
    // goes to the start, so a long value shows from its beginning.
    if (lineEdit->text() != text)
        lineEdit->setText(text);
    lineEdit->setCursorPosition(0);
}

QString FieldTextEdit::getValueForQuery()
{
    const QVariant value = getValue();
    return valueToQueryText(value.isValid() ? value : QVariant(QStringLiteral("")), field.type);
}

QVariant FieldTextEdit::readValue() const
{
    const QString text = lineEdit->text();
    return text.isEmpty() ? QVariant() : QVariant(text);
}

#include "moc_fieldtextedit.cpp"
