// The editor of a link field: the linked record's text, a button that opens the linked table
// to pick a record, and one that clears the link. The value is the record id; an empty link's
// value is invalid.
#ifndef FIELDDICTTEXTEDIT_H
#define FIELDDICTTEXTEDIT_H

#include <QFrame>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>

#include "fieldedit.h"
#include "objecthelper.h"


class FieldDictTextEdit : public FieldEdit
{
    Q_OBJECT
public:
    FieldDictTextEdit(const FieldInfo &field, ChangesChecker *checker, QWidget *parent = nullptr);
    ~FieldDictTextEdit() override;

    QLineEdit *getLineEdit() const { return lineEdit; }
    QToolButton *getSelectButton() const { return selectButton; }
    // The linked table ("dict_table", id); id 0 when the field names none.
    ObjectHelper::ObjectInfo getLinkTableInfo() const;
    // Whether the text shown is the record's text (true) or must be read again on setField.
    void setTextShown(bool shown) { textShown = shown; }
    bool isTextShown() const { return textShown; }

public slots:
    QWidget *widget() override;
    void setRootWidget(ObjectWidget *root) override;
    void setField(const FieldInfo &field) override;
    FieldInfo getField() override;
    void setReadOnly(bool readOnly) override;
    void setValue(const QVariant &value) override;
    // A condition's value is the record's code; the line shows the record's text, as for a card.
    void setValueForQuery(const QString &text) override;
    // Opens the linked table to pick a record ("GET" with the "lineEdit" property).
    void selectRecord();
    // Takes a picked record: the field first, then the text.
    void pickRecord(quint64 id);
    void clearRecord();

protected:
    void showValue() override;
    QVariant readValue() const override;
    // The linked record's shown text.
    QString recordText(quint64 id) const;

    QPointer<QFrame> frame;
    // The line that shows the linked record's text; derived editors follow its textChanged.
    QPointer<QLineEdit> lineEdit;
    QPointer<QToolButton> selectButton;
    QPointer<QToolButton> clearButton;
    bool textShown = false;
};

#endif
