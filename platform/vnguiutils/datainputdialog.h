// The base of a data dialog that edits one item of a task (a saved query …): save state, the
// changes checker, the save buttons and the question before closing with unsaved changes.
#ifndef DATAINPUTDIALOG_H
#define DATAINPUTDIALOG_H

#include <QDialog>

#include "datahelper.h"

class ChangesChecker;
class QAbstractButton;

class DataInputDialog : public QDialog
{
    Q_OBJECT
public:
    DataInputDialog(const DataHelper::TaskPurpose &purpose, bool readOnly, QWidget *parent = nullptr);
    ~DataInputDialog() override;

    DataHelper::TaskPurpose getPurpose() const { return purpose; }
    bool isReadOnly() const { return readOnly; }
    ChangesChecker *getChecker() const { return checker; }

    // The button that saves; it is enabled while there are unsaved changes.
    void setParams(QAbstractButton *saveButton, QAbstractButton *saveAndCloseButton = nullptr);
    void setSaveState(bool canSave);
    // refreshData(), refreshTitle(), then shows and raises the dialog.
    void refreshAndShow();
    // Clears the changes and emits saveCompleted().
    void saveComplete();

public slots:
    virtual bool isDataInputDialogFor(DBSerial id, DBSerial parentId);
    virtual void refreshData();
    virtual void refreshTitle();
    virtual void saveButton_clicked();
    void reject() override;
    virtual bool save();
    virtual void showHelp();
    virtual void saveAndCloseButton_clicked();
    virtual void changed(bool changed);

signals:
    void saveCompleted();

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    // True when the dialog may close: no changes, or the user chose to drop or save them.
    bool confirmClose();

    DataHelper::TaskPurpose purpose;
    bool readOnly;
    ChangesChecker *checker;
    QAbstractButton *saveButton = nullptr;
    QAbstractButton *saveAndCloseButton = nullptr;
    bool closing = false;
};

#endif
