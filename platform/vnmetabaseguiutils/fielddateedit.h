// The editor of a date or timestamp field: "dd.MM.yyyy" (with " hh:mm:ss" for a timestamp), typed
// with or without points, and a calendar button.
#ifndef FIELDDATEEDIT_H
#define FIELDDATEEDIT_H

#include <QFrame>
#include <QLineEdit>
#include <QPointer>

#include "fieldedit.h"


class FieldDateEdit : public FieldEdit
{
    Q_OBJECT
public:
    FieldDateEdit(const FieldInfo &field, ChangesChecker *checker, QWidget *parent = nullptr);
    ~FieldDateEdit() override;

    QLineEdit *getLineEdit() const { return lineEdit; }
    bool isTimestamp() const;
    QString inputProblem() override;

public slots:
    QWidget *widget() override;
    void setReadOnly(bool readOnly) override;

protected:
    void showValue() override;
    QVariant readValue() const override;

    QPointer<QFrame> frame;
    QPointer<QLineEdit> lineEdit;
};

#endif
