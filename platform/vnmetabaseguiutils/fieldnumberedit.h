// The editor of a number field (integer, float, money): a line that takes numbers as people
// write them ("1 250 000,50") and shows amounts in digit groups, as the lists do.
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
    QString inputProblem() override;

public slots:
    QWidget *widget() override;
    void setReadOnly(bool readOnly) override;

protected:
    void showValue() override;
    QVariant readValue() const override;

private:
    // The text of a value as the editor shows it.
    QString shownText(const QVariant &value) const;
    // On leaving the editor: a number that reads is shown in its usual form, one that does not
    // is marked.
    void settleText();

    QPointer<QLineEdit> lineEdit;
};

#endif
