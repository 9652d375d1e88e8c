// The editor of a link to an R&D result ("РезультатыНиокр"). On the "Форма1" card
// ("НаименованиеРезультатаНиокрДляФормы1") a chosen result fills the card from the result, its
// contract, head contract, organisations and stage; in an inventory act's list
// ("НаименованиеРидАктаИнвентаризаци") it fills the result's right holders and authors.
#ifndef NIOKRFIELDWIDGET_H
#define NIOKRFIELDWIDGET_H

#include <QString>

#include "fielddicttextedit.h"
#include "objectdataunit.h"

class NiokrFieldWidget : public FieldDictTextEdit
{
    Q_OBJECT
public:
    NiokrFieldWidget(const FieldInfo &field, ChangesChecker *checker, QWidget *parent = nullptr);
    ~NiokrFieldWidget() override;

public slots:
    void setRootWidget(ObjectWidget *root) override;
    void refreshRid();
    // Runs on every change of the line's text, for the result the editor holds at that moment.
    void fieldLineEditTextChanged(QString text);
    // The head contract above that contract, left in headerContractItem.
    void getHeaderContract(ObjectDataUnit::DataItem contractItem);
    // Marks the result last read as one whose "Форма1" card exists.
    void form1Save();

private:
    void fillForm1(quint64 resultId);
    void fillHoldersAndAuthors(quint64 resultId);
    // Keeps the set of the result last read, giving the previous one back.
    void keepResultUnit(ObjectDataUnit *unit);
    QString resultKey() const;

    ObjectDataUnit::DataItem headerContractItem;
    ObjectDataUnit *niokrDataUnit = nullptr;
};

#endif
