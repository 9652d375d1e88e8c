// The editor of a flag field: a check box.
#ifndef FIELDBOOLEDIT_H
#define FIELDBOOLEDIT_H

#include <QCheckBox>
#include <QPointer>

#include "fieldedit.h"


// The check box is created with the editor's parent widget and is deleted by the editor only when
// it has no parent.
class FieldBoolEdit : public FieldEdit
{
    Q_OBJECT
public:
    FieldBoolEdit(const FieldInfo &field, ChangesChecker *checker, QWidget *parent = nullptr);
    ~FieldBoolEdit() override;

    QCheckBox *getCheckBox() const { return checkBox; }

public slots:
    QWidget *widget() override;
    void setReadOnly(bool readOnly) override;

protected:
    void showValue() override;
    QVariant readValue() const override;

    // QPointer becomes null once the parent widget deletes the box, so the destructor skips it.
    QPointer<QCheckBox> checkBox;
};

#endif
