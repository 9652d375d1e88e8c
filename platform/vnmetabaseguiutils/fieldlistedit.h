// The editor of a choice field: a list field's values, or for a "linkcombo" field the records
// of the linked table (value: the record id, 0 for no choice).
#ifndef FIELDLISTEDIT_H
#define FIELDLISTEDIT_H

#include <QComboBox>
#include <QPointer>

#include "fieldedit.h"


class FieldListEdit : public FieldEdit
{
    Q_OBJECT
public:
    FieldListEdit(const FieldInfo &field, ChangesChecker *checker, QWidget *parent = nullptr);
    ~FieldListEdit() override;

    QComboBox *getComboBox() const { return comboBox; }
    bool isLinkList() const;

public slots:
    QWidget *widget() override;
    void setReadOnly(bool readOnly) override;
    // Reloads the choices (the linked table's records).
    void prepare() override;

protected:
    void showValue() override;
    QVariant readValue() const override;

    QPointer<QComboBox> comboBox;
    bool prepared = false;
};

#endif
