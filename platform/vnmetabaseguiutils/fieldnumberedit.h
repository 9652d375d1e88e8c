// The editor of a number field (integer, float, money): a line that accepts only numbers.
#ifndef FIELDNUMBEREDIT_H
#define FIELDNUMBEREDIT_H

#include <QLineEdit>
#include <QPointer>

#include "fieldedit.h"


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

    QPointer<QLineEdit> lineEdit;
};

#endif
