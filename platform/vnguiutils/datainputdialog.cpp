/*
 * Base dialog that ties its save buttons to a ChangesChecker and asks before closing while there
 * are unsaved changes. Each save path calls the virtual save(): the buttons, the Save shortcut and
 * confirmClose. The base save() only clears the changes through saveComplete(). refreshAndShow()
 * blocks the checker while refreshData() fills the editors, so filling does not count as a change.
 * The closing flag is set once closing has been confirmed, so a later closeEvent accepts without
 * asking again.
 */
#include "datainputdialog.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QDebug>
#include <QKeyEvent>

#include "changeschecker.h"
#include "systemutils.h"

DataInputDialog::DataInputDialog(const DataHelper::TaskPurpose &taskPurpose, bool readOnlyDialog, QWidget *parent)
    : QDialog(parent), purpose(taskPurpose), readOnly(readOnlyDialog), checker(new ChangesChecker(this))
{
    // The dialog is deleted once closed, so a pointer to it must not be used after closing.
    setAttribute(Qt::WA_DeleteOnClose);
    connect(checker, &ChangesChecker::changed, this, &DataInputDialog::changed);
}

DataInputDialog::~DataInputDialog() = default;

void DataInputDialog::setParams(QAbstractButton *save, QAbstractButton *saveAndClose)
{
    saveButton = save;
    saveAndCloseButton = saveAndClose;
    if (saveButton)
        connect(saveButton, &QAbstractButton::clicked, this, &DataInputDialog::saveButton_clicked);
    if (saveAndCloseButton)
        connect(saveAndCloseButton, &QAbstractButton::clicked, this, &DataInputDialog::saveAndCloseButton_clicked);
    // Buttons start in the checker's current state: disabled until something has changed.
    setSaveState(checker->haveChanged());
}

void DataInputDialog::setSaveState(bool canSave)
{
    // A read-only dialog never enables saving, whatever changed.
    const bool enabled = canSave && !readOnly;
    if (saveButton)
        saveButton->setEnabled(enabled);
    if (saveAndCloseButton)
        saveAndCloseButton->setEnabled(enabled);
}

void DataInputDialog::refreshAndShow()
{
    // Blocked while editors are filled, then cleared after unblocking, so the dialog opens with
    // nothing to save.
    checker->setBlocked(true);
    refreshData();
    checker->setBlocked(false);
    checker->setChanged(false);
    refreshTitle();
    show();
    raise();
    activateWindow();
}

void DataInputDialog::saveComplete()
{
    checker->setChanged(false);
    refreshTitle();
    emit saveCompleted();
}

bool DataInputDialog::isDataInputDialogFor(DBSerial, DBSerial)
{
    return false;
}

void DataInputDialog::refreshData()
{
}

void DataInputDialog::refreshTitle()
{
    // The endsWith check keeps repeated refreshes from appending the suffix again.
    if (readOnly && !windowTitle().endsWith(QStringLiteral(" [только просмотр]")))
        setWindowTitle(windowTitle() + QStringLiteral(" [только просмотр]"));
}

void DataInputDialog::saveButton_clicked()
{
    save();
}

void DataInputDialog::reject()
{
    // Escape and other rejects go through the same question as closing the window.
    if (confirmClose()) {
        // Marks the close as confirmed so closeEvent does not ask a second time.
        closing = true;
        QDialog::reject();
    }
}

bool DataInputDialog::save()
{
    // A dialog that has nothing of its own to store is saved once its changes are taken.
    saveComplete();
    return true;
}

void DataInputDialog::showHelp()
{
    qInfo() << logLinePrefix(3) << "DataInputDialog: no help for" << purpose;
}

void DataInputDialog::saveAndCloseButton_clicked()
{
    if (save()) {
        // Set only after a successful save; a failed save leaves the dialog open.
        closing = true;
        close();
    }
}

void DataInputDialog::changed(bool isChanged)
{
    // Keeps the buttons following the checker's changed signal.
    setSaveState(isChanged);
}

void DataInputDialog::closeEvent(QCloseEvent *event)
{
    // An already confirmed close is accepted without asking; otherwise confirmClose decides.
    if (closing || confirmClose()) {
        closing = true;
        event->accept();
    } else {
        event->ignore();
    }
}

void DataInputDialog::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F1) {
        showHelp();
        return;
    }
    // In a read-only dialog the Save shortcut falls through to QDialog.
    if (event->matches(QKeySequence::Save) && !readOnly) {
        save();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool DataInputDialog::confirmClose()
{
    if (readOnly || !checker->haveChanged())
        return true;
    // Without systemUtils there is no one to ask: the dialog closes and the changes are dropped.
    if (!systemUtils)
        return true;
    // An answer of 0 closes without saving; any other answer saves first.
    if (systemUtils->showQuestion(QStringLiteral("Данные были изменены. Сохранить изменения?")) == 0)
        return true;
    // The dialog closes only if the save succeeds.
    return save();
}

#include "moc_datainputdialog.cpp"
