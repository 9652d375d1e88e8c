/*
 * Edits integer and fractional numbers in a right-aligned line that has no validator. Typed text
 * is reported through textEdited. When editing ends, settleText checks the text with
 * GuiHelper::numberProblem: text that does not read is marked, and text that reads is rewritten in
 * the form shownText gives. readValue goes the other way, stripping the text with
 * GuiHelper::plainNumber before converting it. inputProblem reports the current text's problem to
 * callers.
 */
#include "changeschecker.h"
#include "fieldnumberedit.h"

#include <QLineEdit>

#include "fieldconstants.h"
#include "guihelper.h"

FieldNumberEdit::FieldNumberEdit(const FieldInfo &f, ChangesChecker *checker, QWidget *parent)
    : FieldEdit(f, checker, parent), lineEdit(new QLineEdit(parent))
{
    lineEdit->setObjectName(getFieldMetaAlias());
    lineEdit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // No validator: it would drop a pasted amount with its blanks, or a stray letter, without a
    // word. A text that does not read is marked and keeps the window from storing it.
    connect(lineEdit, &QLineEdit::textEdited, this, [this]() { userChanged(); });
    // A mark is cleared while typing, as soon as the text reads again; this handler never sets
    // one.
    connect(lineEdit, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (GuiHelper::isMarkedUnreadable(lineEdit) && GuiHelper::numberProblem(text, isInteger()).isEmpty())
            GuiHelper::markUnreadable(lineEdit, QString());
    });
    connect(lineEdit, &QLineEdit::editingFinished, this, &FieldNumberEdit::settleText);
    showing = true;
    showValue();
    showing = false;
}

FieldNumberEdit::~FieldNumberEdit()
{
    if (lineEdit && !lineEdit->parent())
        delete lineEdit;
}

bool FieldNumberEdit::isInteger() const
{
    // Only the integer type counts here; money and every other number type are read as double.
    return field.type == FieldConstants::fieldTypeInteger;
}

QString FieldNumberEdit::inputProblem()
{
    return GuiHelper::numberProblem(lineEdit->text(), isInteger());
}

QWidget *FieldNumberEdit::widget()
{
    return lineEdit;
}

void FieldNumberEdit::setReadOnly(bool ro)
{
    FieldEdit::setReadOnly(ro);
    lineEdit->setReadOnly(ro);
}

QString FieldNumberEdit::shownText(const QVariant &value) const
{
    // An invalid or null value shows as an empty line.
    if (!value.isValid() || value.isNull())
        return QString();
    // Integers show without digit groups; for example 1250000 stays "1250000".
    if (isInteger())
        return QString::number(value.toLongLong());
    // Amounts with two decimals, other numbers as written, both in digit groups.
    if (field.type == FieldConstants::fieldTypeRub)
        return GuiHelper::groupedNumber(QString::number(value.toDouble(), 'f', 2));
    return GuiHelper::groupedNumber(plainNumberText(value.toDouble()));
}

void FieldNumberEdit::showValue()
{
    // A value shown from the field replaces the text, so any mark left on the old text is cleared
    // first.
    GuiHelper::markUnreadable(lineEdit, QString());
    lineEdit->setText(shownText(field.value));
}

void FieldNumberEdit::settleText()
{
    const QString problem = inputProblem();
    GuiHelper::markUnreadable(lineEdit, problem);
    if (!problem.isEmpty())
        return;
    // setText emits textChanged but not textEdited, so rewriting the text does not itself call
    // userChanged. The comparison skips the rewrite when the text is already in its usual form.
    const QString usual = shownText(readValue());
    if (usual != lineEdit->text())
        lineEdit->setText(usual);
}

QVariant FieldNumberEdit::readValue() const
{
    // An empty text, or one that fails to convert, reads as an invalid QVariant. An integer field
    // yields a qlonglong, any other field a double.
    const QString plain = GuiHelper::plainNumber(lineEdit->text());
    if (plain.isEmpty())
        return QVariant();
    bool ok = false;
    if (isInteger()) {
        const qlonglong v = plain.toLongLong(&ok);
        return ok ? QVariant(v) : QVariant();
    }
    const double v = plain.toDouble(&ok);
    return ok ? QVariant(v) : QVariant();
}

#include "moc_fieldnumberedit.cpp"
