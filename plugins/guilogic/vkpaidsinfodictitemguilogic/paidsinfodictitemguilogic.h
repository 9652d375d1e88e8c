// The card of payment information: its print button saves the card first and opens the print
// forms only when "Подписи" has been chosen; otherwise the user is asked to choose it.
#ifndef PAIDSINFODICTITEMGUILOGIC_H
#define PAIDSINFODICTITEMGUILOGIC_H

#include <QPointer>

#include "dictitemguilogic.h"

class BaseItemDialog;
class ObjectWidget;

class PaidsInfoDictItemGuiLogic : public DictItemGuiLogic
{
    Q_OBJECT
public:
    PaidsInfoDictItemGuiLogic(const ObjectHelper::ObjectInfo &objectInfo,
                              const ObjectHelper::ObjectInfo &parentObjectInfo);

    ObjectWidgetTemplate getObjectWidgetTemplate(const QList<ObjectProperty *> &properties) override;
    // "SHOW" opens the card and makes its print button run printButtonClicked() only; when the
    // card is open already it does nothing. Other operations do nothing.
    void executeOperation(const QString &operation, const QList<ObjectProperty *> &properties) override;

public slots:
    void printButtonClicked();

private:
    QPointer<ObjectWidget> objectWidget;
    QPointer<BaseItemDialog> itemDialog;
};

#endif
