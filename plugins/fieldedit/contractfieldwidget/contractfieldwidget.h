// The editor of the link "НомерДоговораВычислимый" to a contract of "ДоговорныеДокументы":
// whenever it is given its field, the card's "НомерКонтракта" is set to the head contract
// above the named contract, as far as the user may see the parent chain.
#ifndef CONTRACTFIELDWIDGET_H
#define CONTRACTFIELDWIDGET_H

#include <QString>

#include "fielddicttextedit.h"
#include "objectdataunit.h"

class ContractFieldWidget : public FieldDictTextEdit
{
    Q_OBJECT
public:
    ContractFieldWidget(const FieldInfo &field, ChangesChecker *checker, QWidget *parent = nullptr);

public slots:
    void setField(const FieldInfo &field) override;
    // The same lookup without the stock step; nothing in the editor connects it.
    void fieldLineEditTextChanged(QString text);
    // The head contract above that contract, read under the user's access rules, left in
    // headerContractItem.
    void getHeaderContract(ObjectDataUnit::DataItem contractItem);

private:
    void lookUp();

    ObjectDataUnit::DataItem headerContractItem;
};

#endif
