// The creator a GUI-logic plugin exports: it names the object it serves by type and alias and
// makes a logic for one object and its parent.
#ifndef BASEGUILOGICCREATOR_H
#define BASEGUILOGICCREATOR_H

#include <QObject>
#include <QString>

#include "objecthelper.h"

class BaseGuiLogic;

class BaseGuiLogicCreator : public QObject
{
    Q_OBJECT
public:
    explicit BaseGuiLogicCreator(QObject *parent = nullptr) : QObject(parent) {}

public slots:
    virtual void init() {}
    virtual QString getObjectTypeAlias() = 0;
    virtual QString getObjectAlias() = 0;
    // A new logic; the caller owns it.
    virtual BaseGuiLogic *create(const ObjectHelper::ObjectInfo &objectInfo,
                                 const ObjectHelper::ObjectInfo &parentObjectInfo) = 0;
};

#define BaseGuiLogicCreator_iid "Zetrov.VN.BaseGuiLogicCreator/1.0"
Q_DECLARE_INTERFACE(BaseGuiLogicCreator, BaseGuiLogicCreator_iid)

#endif
