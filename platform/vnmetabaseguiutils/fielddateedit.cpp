/*
 * Edits a date or timestamp field through a line edit and a calendar button that GuiHelper builds
 * inside a frame. showValue turns the stored value, whether a date type or a stored text, into the
 * dd.MM.yyyy form. readValue parses the typed text back through GuiHelper, and inputProblem
 * explains a text that does not parse. The field's type picks the kind, and the timestamp type
 * adds the time throughout.
 */
#include "changeschecker.h"
#include "fielddateedit.h"

#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

#include "fieldconstants.h"
#include "guihelper.h"

FieldDateEdit::FieldDateEdit(const FieldInfo &f, ChangesChecker *checker, QWidget *parent)
    : FieldEdit(f, checker, parent), frame(new QFrame(parent))
{
    frame->setObjectName(getFieldMetaAlias());
    auto *layout = new QHBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    GuiHelper helper;
    lineEdit = helper.initDateWidget(frame, isTimestamp(), true, false, true);
    lineEdit->setObjectName(getFieldMetaAlias() + QStringLiteral("LineEdit"));
    // textEdited fires only for typing, not for the setText in showValue.
    connect(lineEdit, &QLineEdit::textEdited, this, [this]() { userChanged(); });
    showing = true;
    showValue();
    showing = false;
}

FieldDateEdit::~FieldDateEdit()
{
    if (frame && !frame->parent())
        delete frame;
}

bool FieldDateEdit::isTimestamp() const
{
    return field.type == FieldConstants::fieldTypeTimestamp;
}

QWidget *FieldDateEdit::widget()
{
    return frame;
}

void FieldDateEdit::setReadOnly(bool ro)
{
    FieldEdit::setReadOnly(ro);
    lineEdit->setReadOnly(ro);
    // Every tool button in the frame, including the calendar button the helper adds, follows the
    // read-only state.
    for (QToolButton *b : frame->findChildren<QToolButton *>())
        b->setEnabled(!ro);
}

void FieldDateEdit::showValue()
{
    QString text;
    if (isTimestamp()) {
        QDateTime d = field.value.toDateTime();
        // A stored text in the meta-query form "yyyy.MM.dd hh:mm:ss", which valueToQueryText
        // writes inside quotes, is parsed when the variant does not convert.
        if (!d.isValid() && field.value.type() == QVariant::String)
            d = QDateTime::fromString(field.value.toString(), QStringLiteral("yyyy.MM.dd hh:mm:ss"));
        if (d.isValid())
            text = d.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    } else {
        QDate d = field.value.toDate();
        if (!d.isValid() && field.value.type() == QVariant::String) {
            // Only the first ten characters are parsed, so a date text followed by a time still
            // reads; the year-first form is tried before the day-first one.
            d = QDate::fromString(field.value.toString().left(10), QStringLiteral("yyyy.MM.dd"));
            if (!d.isValid())
                d = QDate::fromString(field.value.toString().left(10), QStringLiteral("dd.MM.yyyy"));
        }
        if (d.isValid())
            text = d.toString(QStringLiteral("dd.MM.yyyy"));
    }
    GuiHelper::markUnreadable(lineEdit, QString());
    lineEdit->setText(text);
}

QVariant FieldDateEdit::readValue() const
{
    const QString text = lineEdit->text().trimmed();
    // Blank or unparsable text reads as an invalid value; inputProblem tells the user why.
    if (text.isEmpty())
        return QVariant();
    if (isTimestamp()) {
        const QDateTime d = GuiHelper::readDateTime(text);
        return d.isValid() ? QVariant(d) : QVariant();
    }
    const QDate d = GuiHelper::readDate(text);
    return d.isValid() ? QVariant(d) : QVariant();
}

QString FieldDateEdit::inputProblem()
{
    return GuiHelper::dateProblem(lineEdit->text(), isTimestamp());
}

#include "moc_fielddateedit.cpp"
