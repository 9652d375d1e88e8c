// The editor of a date or timestamp field: "dd.MM.yyyy" (with " hh:mm:ss" for a timestamp)
// and a calendar button.
#ifndef FIELDDATEEDIT_H
#define FIELDDATEEDIT_H

#include "fieldedit.h"

class QFrame;
class QLineEdit;

class FieldDateEdit : public FieldEdit
{
    Q_OBJECT
public:
    FieldDateEdit(const FieldInfo &field, ChangesChecker *checker, QWidget *parent = nullptr);
    ~FieldDateEdit() override;

    QLineEdit *getLineEdit() const { return lineEdit; }
    bool isTimestamp() const;

public slots:
    QWidget *widget() override;
    void setReadOnly(bool readOnly) override;

protected:
    void showValue() override;
    QVariant readValue() const override;

    QFrame *frame;
    QLineEdit *lineEdit;
};

#endif
