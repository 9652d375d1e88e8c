// The contract card: fills the parent of a contract made under a parent in a tree, shows the
// frames of sub-contracts or of head contracts, and locks the fields that may no longer change.
// A superior contract picked in the card brings its party in as the customer at once, and a new
// contract, once stored, gets the access rows of its organisations and groups; before a save
// that would leave a new contract out of the user's reach she is asked whether to store it.
#ifndef CONTRACTSDICTITEMBUSINESSLOGIC_H
#define CONTRACTSDICTITEMBUSINESSLOGIC_H

#include <QPointer>

#include "dictitembusinesslogic.h"

class BaseItemDialog;

class ContractsDictItemBusinessLogic : public DictItemBusinessLogic
{
    Q_OBJECT
public:
    ContractsDictItemBusinessLogic(const ObjectHelper::ObjectInfo &objectInfo,
                                   const ObjectHelper::ObjectInfo &parentObjectInfo);

    // The "Роли" record (by its UUID) whose holders may not change what names a contract of
    // their own organisation: the option "УУИДОтслеживаемойРоли", the deployment's patent
    // specialists ("Патентовед") unless it says otherwise.
    static const QString defaultLockingRoleUuid;
    // The option's value; empty (no role locks anything) when it is not a UUID.
    static QString lockingRoleUuid();

public slots:
    void executeOperation(const QString &operation, const QList<ObjectProperty *> &properties) override;
    // Locks what may no longer be edited; it never unlocks anything.
    void checkFieldEditsStates();
    // The user picked the superior contract: its head executor becomes the superior's party.
    void superiorPicked();
    // The superior's party changed: it is the customer.
    void superiorPartyChanged();

private:
    void fillParent(quint64 parentId);
    void showFramesFor(quint64 parentId);
    void lockByAgreements();
    void showTermsDateFrame();
    void takeCustomerFromSuperior();
    void lockForRoleAtHeadExecutor();
    bool wouldLoop(quint64 parentId) const;
    void followSuperiorPicks();
    void writeAccessOfNewContract();
    // Whether a user who is no administrator would still see the new contract once stored with
    // these fields and given the access rows that its save writes.
    bool staysInReach(const QList<FieldInfo> &fields) const;
    // The save check of the card: true to store; false when the user chose to go back.
    bool confirmSave(const QList<FieldInfo> &fields);

    QPointer<BaseItemDialog> dialog;
};

#endif
