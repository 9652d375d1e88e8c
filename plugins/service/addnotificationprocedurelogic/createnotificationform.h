// The reminder dialog "Добавление напоминания": recipient, type, title, comment and the reminder
// date, which follows from the chosen type and a date of the document. It works on a whole
// document (a card's record) or on one row of a part table of a document, chosen anew at every
// run by the current row the run names.
#ifndef CREATENOTIFICATIONFORM_H
#define CREATENOTIFICATIONFORM_H

#include <QDate>
#include <QDialog>
#include <QList>
#include <QString>

#include "objectdataunit.h"
#include "objecthelper.h"

class ObjectProperty;
class QComboBox;
class QDialogButtonBox;
class QLineEdit;
class QTextEdit;
class QToolButton;

class CreateNotificationForm : public QDialog
{
    Q_OBJECT
public:
    explicit CreateNotificationForm(QWidget *parent = nullptr);

    // One run of the procedure: takes the descriptors of the run and shows the dialog, or tells
    // the user that the record has not been saved yet.
    void run(const QList<ObjectProperty *> &properties);
    // The dialog deletes itself once it is closed and its slots are through.
    void releaseWhenClosed();

    // A reminder about a row of a part table rather than about a whole document.
    bool rowMode() const { return currentItemObjectInfo.id != 0; }
    // The date the chosen type gives; null when no type is chosen or its base record is not found.
    QDate reminderDate() const;

    ObjectHelper::ObjectInfo objectInfo;
    ObjectHelper::ObjectInfo currentItemObjectInfo;
    ObjectHelper::ObjectInfo parentObjectInfo;
    ObjectHelper::ObjectInfo rootObjectInfo;
    QList<ObjectDataUnit::DataItem> typeItems;
    QList<ObjectDataUnit::DataItem> userItems;
    QString documentUuid;
    QString recordUuid;
    QLineEdit *dateLineEdit = nullptr;

private slots:
    void on_showNotificationsButton_clicked();
    void on_buttonBox_accepted();
    void on_buttonBox_rejected();
    void on_comboBox_2_currentIndexChanged(const QString &text);

private:
    void buildForm();
    void fillUsers();
    void fillTypes();
    QString documentKind() const;
    // The UUID texts of the document and of the row the dialog works on (empty when not found).
    QString documentUuidText() const;
    QString rowUuidText() const;
    void deleteIfReleased();
    // The stored key of the entry chosen in a list (0: none chosen).
    static quint64 chosenKey(const QComboBox *box);

    QLineEdit *lineEdit = nullptr;
    QTextEdit *textEdit_2 = nullptr;
    QWidget *widget = nullptr;
    QComboBox *comboBox = nullptr;
    QComboBox *comboBox_2 = nullptr;
    QToolButton *showNotificationsButton = nullptr;
    QDialogButtonBox *buttonBox = nullptr;
    bool released = false;
    int busy = 0;
};

#endif
