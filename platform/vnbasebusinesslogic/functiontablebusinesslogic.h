// The business logic of a function table: a table whose rows are tasks with cards of their own.
#ifndef FUNCTIONTABLEBUSINESSLOGIC_H
#define FUNCTIONTABLEBUSINESSLOGIC_H

#include <QPointer>

#include "basebusinesslogic.h"

#include "objectwidget.h"

class FunctionTableBusinessLogic : public BaseBusinessLogic
{
    Q_OBJECT
public:
    FunctionTableBusinessLogic(const ObjectHelper::ObjectInfo &objectInfo,
                               const ObjectHelper::ObjectInfo &parentObjectInfo);

    // The table window found on "GET"; null when it is closed.
    ObjectWidget *getTableWindow() const { return tableWindow; }

public slots:
    QString getChildPurpose() override;
    void executeOperation(const QString &operation, const QList<ObjectProperty *> &properties) override;

private:
    QPointer<ObjectWidget> tableWindow;
};

#endif
