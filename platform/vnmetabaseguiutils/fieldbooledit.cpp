/*
 * Shows a field's value in a check box and reads it back as a bool, while the base class keeps the
 * value and tracks changes.
 */
#include "changeschecker.h"
#include "fieldbooledit.h"

#include <QCheckBox>

FieldBoolEdit::FieldBoolEdit(const FieldInfo &f, ChangesChecker *checker, QWidget *parent)
    : FieldEdit(f, checker, parent), checkBox(new QCheckBox(parent))
{
    checkBox->setObjectName(getFieldMetaAlias());
    // clicked comes only from the user, not from setChecked, so showing a value never reports a
    // change.
    connect(checkBox, &QCheckBox::clicked, this, [this]() { userChanged(); });
    showing = true;
    showValue();
    showing = false;
}

FieldBoolEdit::~FieldBoolEdit()
{
    if (checkBox && !checkBox->parent())
        delete checkBox;
}

QWidget *FieldBoolEdit::widget()
{
    return checkBox;
}

void FieldBoolEdit::setReadOnly(bool ro)
{
    FieldEdit::setReadOnly(ro);
    checkBox->setEnabled(!ro);
}

void FieldBoolEdit::showValue()
{
    const QString text = field.value.toString().toLower();
    // A value that is not a bool is compared as lowercase text: "TRUE" or "1" checks the box,
    // while "0", "yes", empty or invalid leave it clear.
    checkBox->setChecked(field.value.type() == QVariant::Bool ? field.value.toBool()
                                                              : (text == QStringLiteral("true") || text == QStringLiteral("1")));
}

QVariant FieldBoolEdit::readValue() const
{
    // The value is always a bool, so an unchecked box reads as false and never as an empty value.
    return checkBox->isChecked();
}

#include "moc_fieldbooledit.cpp"
