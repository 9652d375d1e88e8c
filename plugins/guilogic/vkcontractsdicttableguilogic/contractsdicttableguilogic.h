// The tree table of the contract documents: without copying or moving records between groups,
// and with an additional filter ("Выбор дополнительного фильтра") by the right holder of the
// contracts' R&D results, by customer or by head executor.
#ifndef CONTRACTSDICTTABLEGUILOGIC_H
#define CONTRACTSDICTTABLEGUILOGIC_H

#include <QPointer>
#include <QStringList>

#include "dicttableguilogic.h"

class BaseTreeTableWindow;

class ContractsDictTableGuiLogic : public DictTableGuiLogic
{
    Q_OBJECT
public:
    ContractsDictTableGuiLogic(const ObjectHelper::ObjectInfo &objectInfo,
                               const ObjectHelper::ObjectInfo &parentObjectInfo);

    ObjectWidgetTemplate getObjectWidgetTemplate(const QList<ObjectProperty *> &properties) override;
    // "SHOW" opens the window with the additional-filter action; when the window is open
    // already it does nothing. Other operations do nothing.
    void executeOperation(const QString &operation, const QList<ObjectProperty *> &properties) override;

    // The window's condition: the parts joined by " AND ", the either-or group, when there is
    // one, last and in parentheses.
    static QString joinCondition(QStringList parts, const QStringList &eitherOr);

public slots:
    void additionalFilterActionTriggered();

protected:
    QPointer<BaseTreeTableWindow> tableWindow;
};

#endif
