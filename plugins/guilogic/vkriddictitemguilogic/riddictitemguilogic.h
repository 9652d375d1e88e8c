// The card of a contract disposing of rights: a contract alienating an exclusive right is saved
// only with at least one right holder and one acquirer, every row of both with its first column
// filled; contracts of other types are saved as they are.
#ifndef RIDDICTITEMGUILOGIC_H
#define RIDDICTITEMGUILOGIC_H

#include <QPointer>

#include "dictitemguilogic.h"

class BaseItemDialog;
class ObjectWidget;

class RidDictItemGuiLogic : public DictItemGuiLogic
{
    Q_OBJECT
public:
    RidDictItemGuiLogic(const ObjectHelper::ObjectInfo &objectInfo, const ObjectHelper::ObjectInfo &parentObjectInfo);

    ObjectWidgetTemplate getObjectWidgetTemplate(const QList<ObjectProperty *> &properties) override;
    // "SHOW" opens the card (or takes the one open already) and makes its save button run
    // saveButtonClicked() only; other operations do nothing.
    void executeOperation(const QString &operation, const QList<ObjectProperty *> &properties) override;

    // The reason an alienation contract is not saved, or empty when it may be saved.
    static QString refusalReason(bool holdersMissing, bool acquirersMissing, bool holdersValid, bool acquirersValid);

public slots:
    void saveButtonClicked();

private:
    QPointer<ObjectWidget> objectWidget;
    QPointer<BaseItemDialog> itemDialog;
};

#endif
