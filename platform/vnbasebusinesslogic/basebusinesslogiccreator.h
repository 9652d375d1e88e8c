// The creator a business-logic plugin exports: it names the object it serves by type and alias
// and makes a logic for one object and its parent.
#ifndef BASEBUSINESSLOGICCREATOR_H
#define BASEBUSINESSLOGICCREATOR_H

#include <QObject>
#include <QString>

#include "objecthelper.h"

class BaseBusinessLogic;

class BaseBusinessLogicCreator : public QObject
{
    Q_OBJECT
public:
    explicit BaseBusinessLogicCreator(QObject *parent = nullptr) : QObject(parent) {}

public slots:
    virtual void init() {}
    virtual QString getObjectTypeAlias() = 0;
    virtual QString getObjectAlias() = 0;
    // A new logic; the caller owns it.
    virtual BaseBusinessLogic *create(const ObjectHelper::ObjectInfo &objectInfo,
                                      const ObjectHelper::ObjectInfo &parentObjectInfo) = 0;
};

#define BaseBusinessLogicCreator_iid "Zetrov.VN.BaseBusinessLogicCreator/1.0"
Q_DECLARE_INTERFACE(BaseBusinessLogicCreator, BaseBusinessLogicCreator_iid)

#endif
