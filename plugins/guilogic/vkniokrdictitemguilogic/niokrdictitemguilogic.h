// The card of an R&D result, whose saving this logic does itself (the save button and Ctrl+S):
// a result without right holders, or with a holder row left empty, is not saved; for holders of
// the tracked role the edited flag "ОтредактированоЖФ" follows their changes of the protection
// and registration fields.
#ifndef NIOKRDICTITEMGUILOGIC_H
#define NIOKRDICTITEMGUILOGIC_H

#include <QPointer>

#include "dictitemguilogic.h"

class BaseItemDialog;
class ObjectWidget;

class NiokrDictItemGuiLogic : public DictItemGuiLogic
{
    Q_OBJECT
public:
    NiokrDictItemGuiLogic(const ObjectHelper::ObjectInfo &objectInfo,
                          const ObjectHelper::ObjectInfo &parentObjectInfo);

    ObjectWidgetTemplate getObjectWidgetTemplate(const QList<ObjectProperty *> &properties) override;
    // "SHOW" opens the card (or takes the one open already) and makes its save button and
    // Ctrl+S run saveButtonClicked() only; other operations do nothing.
    void executeOperation(const QString &operation, const QList<ObjectProperty *> &properties) override;

    // The UUID of the "Роли" record whose holders are tracked: the option
    // "УУИДОтслеживаемойРоли" in lower case, or empty (nobody is tracked) when it is no UUID.
    static QString trackedRoleUuid();

public slots:
    // Checks the right holders, keeps the edited flag for a holder of the tracked role, and
    // saves the card.
    void saveButtonClicked();

protected:
    // Ctrl+S (other modifiers may be held too) saves as the button does and goes no further.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool holdersFilledIn();
    bool userHoldsTrackedRole() const;
    void keepEditedFlag();

    QPointer<ObjectWidget> objectWidget;
    QPointer<BaseItemDialog> itemDialog;
    // The flag last written into the card or last accepted from the user.
    bool rememberedEditedFlag = false;
};

#endif
