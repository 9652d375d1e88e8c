/*
 * Sets a changed flag from line-edit edits and emits changed() only when the flag flips; while
 * blocked, reports of a change are dropped, but clearing still goes through.
 */
#include "changeschecker.h"

#include <QDebug>
#include <QLineEdit>

#include "systemutils.h"

ChangesChecker::ChangesChecker(QObject *parent) : QObject(parent)
{
}

void ChangesChecker::addLineEdit(QLineEdit *lineEdit, const QString &table, const QString &column)
{
    if (!lineEdit) {
        qWarning() << logLinePrefix(1) << "ChangesChecker::addLineEdit: no line edit for" << table << column;
        return;
    }
    // textEdited fires only for the user's own edits, not for setText, so filling a line edit in
    // code is not reported.
    connect(lineEdit, &QLineEdit::textEdited, this, [this]() { setChanged(true); });
}

void ChangesChecker::setChanged(bool changedNow)
{
    // Only a change is dropped while blocked; a report of false still clears the flag.
    if (blockedState && changedNow)
        return;
    const bool was = changedState;
    changedState = changedNow;
    if (was != changedNow)
        emit changed(changedNow);
}

#include "moc_changeschecker.cpp"
