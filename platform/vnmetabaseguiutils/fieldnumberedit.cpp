#include "changeschecker.h"
#include "fieldnumberedit.h"

#include <QLineEdit>
#include <QRegularExpressionValidator>

#include "fieldconstants.h"

FieldNumberEdit::FieldNumberEdit(const FieldInfo &f, ChangesChecker *checker, QWidget *parent)
    : FieldEdit(f, checker, parent), lineEdit(new QLineEdit(parent))
{
    lineEdit->setObjectName(getFieldMetaAlias());
    lineEdit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    const QString pattern = isInteger() ? QStringLiteral("^-?\\d*$") : QStringLiteral("^-?\\d*([.,]\\d*)?$");
    lineEdit->setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), lineEdit));
    connect(lineEdit, &QLineEdit::textEdited, this, [this]() { userChanged(); });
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
    return field.type == FieldConstants::fieldTypeInteger;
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

void FieldNumberEdit::showValue()
{
    QString text;
    if (field.value.isValid() && !field.value.isNull()) {
        if (isInteger())
            text = QString::number(field.value.toLongLong());
        else if (field.type == FieldConstants::fieldTypeRub)
            text = QString::number(field.value.toDouble(), 'f', 2);
        else
            text = plainNumberText(field.value.toDouble());
    }
    lineEdit->setText(text);
}

QVariant FieldNumberEdit::readValue() const
{
    QString text = lineEdit->text().trimmed();
    if (text.isEmpty() || text == QStringLiteral("-"))
        return QVariant();
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    if (isInteger()) {
        const qlonglong v = text.toLongLong(&ok);
        return ok ? QVariant(v) : QVariant();
    }
    const double v = text.toDouble(&ok);
    return ok ? QVariant(v) : QVariant();
}

#include "moc_fieldnumberedit.cpp"
