// The editor of a condition that takes a list of values (IN, NOT IN): one value a line, shown as
// the field shows a value and written back as the list form "(a,\nb)" of the meta-query.
#ifndef LISTVALUESFIELDEDIT_H
#define LISTVALUESFIELDEDIT_H

#include <QPlainTextEdit>
#include <QPointer>

#include "fieldedit.h"

class ListValuesFieldEdit : public FieldEdit
{
    Q_OBJECT
public:
    ListValuesFieldEdit(const FieldInfo &field, ChangesChecker *checker, QWidget *parent = nullptr);
    ~ListValuesFieldEdit() override;

    QPlainTextEdit *getTextEdit() const { return textEdit; }

public slots:
    QWidget *widget() override;
    void setReadOnly(bool readOnly) override;
    void setValueForQuery(const QString &text) override;
    QString getValueForQuery() override;

protected:
    void showValue() override;
    QVariant readValue() const override;

private:
    // The literal of one typed line in the field's type.
    QString lineToQueryText(const QString &line) const;

    QPointer<QPlainTextEdit> textEdit;
};

#endif
