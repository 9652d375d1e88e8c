// The business logic of one dictionary record (its card). The base operations keep the order
// the plugins rely on: after "GET" the card is open and findable, and when a plugin's own code
// runs after the base "POST", "PUT" or "DELETE" the database already holds the outcome and the
// card's own record set shows it (after "DELETE" the set still holds the deleted row).
#ifndef DICTITEMBUSINESSLOGIC_H
#define DICTITEMBUSINESSLOGIC_H

#include <functional>

#include <QPointer>

#include "basebusinesslogic.h"

class ObjectDataUnit;
#include "objectwidget.h"

class DictItemBusinessLogic : public BaseBusinessLogic
{
    Q_OBJECT
public:
    DictItemBusinessLogic(const ObjectHelper::ObjectInfo &objectInfo,
                          const ObjectHelper::ObjectInfo &parentObjectInfo);
    ~DictItemBusinessLogic() override;

    // The card found on "GET"; null when it is closed or was never open.
    ObjectWidget *getItemDialog() const { return itemDialog; }
    // The record's own set (held by the logic from the first use until it is destroyed).
    ObjectDataUnit *getOwnDataUnit();

public slots:
    void executeOperation(const QString &operation, const QList<ObjectProperty *> &properties) override;
    void operationFail(const QString &operation, const ObjectOperationResult &result,
                       const QList<ObjectProperty *> &properties) override;

protected:
    // Writes stored with the save or deletion around them (the card's, the table window's), or
    // in a unit of writes of their own when none is open: the record's deletion, and what follows
    // from a save or deletion (a field of a linked record, the rows of another record). work
    // writes (holding what it reads and changes, HeldRows) and gives its outcome; a failure fails
    // its unit and the one around it with its reason, which the one around tells, or this logic
    // when none is around it. Whether it was stored.
    bool writeInUnit(const QString &operation, const QList<ObjectProperty *> &properties,
                     const std::function<ObjectOperationResult()> &work);

private slots:
    void cardSaveUndone();

private:
    void adoptStoredId(const QList<ObjectProperty *> &properties);
    void releaseOwnDataUnit();
    void deleteRecord(const QList<ObjectProperty *> &properties);

    QPointer<ObjectWidget> itemDialog;
    ObjectDataUnit *ownDataUnit = nullptr;
    ObjectHelper::ObjectInfo ownDataUnitInfo;
};

#endif
