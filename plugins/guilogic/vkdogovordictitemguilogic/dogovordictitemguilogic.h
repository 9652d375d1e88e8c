// The card of a contract, stage or additional agreement ("ДоговорныеДокументы"). After each
// save of the card it brings what depends on the record in step: a head contract's
// "Основание" goes down to every contract below it, and the R&D results of the card's
// contract get its work name and the head contract's work name, number and date.
#ifndef DOGOVORDICTITEMGUILOGIC_H
#define DOGOVORDICTITEMGUILOGIC_H

#include <QPointer>
#include <QSet>
#include <QVariant>

#include "datahelper.h"
#include "dictitemguilogic.h"
#include "objectdataunit.h"

class BaseItemDialog;
class ObjectWidget;

class DogovorDictItemGuiLogic : public DictItemGuiLogic
{
    Q_OBJECT
public:
    DogovorDictItemGuiLogic(const ObjectHelper::ObjectInfo &objectInfo,
                            const ObjectHelper::ObjectInfo &parentObjectInfo);
    ~DogovorDictItemGuiLogic() override;

    ObjectWidgetTemplate getObjectWidgetTemplate(const QList<ObjectProperty *> &properties) override;
    // "SHOW" opens the card and follows its saves; when the card is open already it does
    // nothing. Other operations do nothing.
    void executeOperation(const QString &operation, const QList<ObjectProperty *> &properties) override;

public slots:
    // The work of a save. It runs once the card has written its record, inside the save (the
    // card's storing(), whether the save came from the button, Ctrl+S or closing the card), so
    // it reads what was just written and is stored with it: a save that fails brings nothing in
    // step, and a write of it that fails fails the save.
    void saveButtonClicked();
    // Writes the value into "Основание" of every contract below the record, at any depth,
    // depth first in load order.
    void fillFoundationInchlids(DBSerial _id, QVariant _foundationValue);
    // Writes the work names and the head contract's number and date into the R&D results of
    // the card's contract.
    void fillNiokr();
    // Finds the top of the contract's parent chain into headerContractItem: the contract
    // itself when it has no parent, the empty item when a parent cannot be read or the chain
    // loops.
    void getHeaderContract(ObjectDataUnit::DataItem contractItem);
    // The name of a work kind ("ВидыРабот"); empty when there is none.
    QString getTypeNameById(DBSerial typeId);

private:
    void copyFoundation(quint64 id, const QVariant &foundation, QSet<quint64> &visited);
    void releaseUnit(ObjectDataUnit *&unit);

    QPointer<ObjectWidget> objectWidget;
    QPointer<BaseItemDialog> itemDialog;
    // The card's own record.
    ObjectDataUnit *itemDataUnit = nullptr;
    // The whole contracts dictionary, for the foundation copy of the latest save.
    ObjectDataUnit *contractsDataUnit = nullptr;
    ObjectDataUnit::DataItem headerContractItem;
};

#endif
