// The editor of a text field: one line.
#ifndef FIELDTEXTEDIT_H
#define FIELDTEXTEDIT_H

#include <QLineEdit>
#include <QPointer>

#include "fieldedit.h"


class FieldTextEdit : public FieldEdit
{
    Q_OBJECT
public:
    FieldTextEdit(const FieldInfo &field, ChangesChecker *checker, QWidget *parent = nullptr);
    ~FieldTextEdit() override;

    QLineEdit *getLineEdit() const { return lineEdit; }

public slots:
    QWidget *widget() override;
    void setReadOnly(bool readOnly) override;
    // In a condition an empty line is the empty text, '' ("IS NULL" is the condition of none).
    QString getValueForQuery() override;

protected:
    void showValue() override;
    QVariant readValue() const override;

    // The line that shows and holds the text; derived editors may move it into a frame.
    QPointer<QLineEdit> lineEdit;
};

#endif
