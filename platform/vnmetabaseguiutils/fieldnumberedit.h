// The editor of a number field (integer, float, money): a line that accepts only numbers.
#ifndef FIELDNUMBEREDIT_H
#define FIELDNUMBEREDIT_H

#include "fieldedit.h"

class QLineEdit;

class FieldNumberEdit : public FieldEdit
{
    Q_OBJECT
public:
    FieldNumberEdit(const FieldInfo &field, ChangesChecker *checker, QWidget *parent = nullptr);
    ~FieldNumberEdit() override;

    QLineEdit *getLineEdit() const { return lineEdit; }
    bool isInteger() const;

public slots:
    QWidget *widget() override;
    void setReadOnly(bool readOnly) override;

protected:
    void showValue() override;
    QVariant readValue() const override;

    QLineEdit *lineEdit;
};

#endif
