// The data-exchange function table: reading it opens its window, and a new exchange record
// ("POST") makes its children read it.
#ifndef CHANGEDATAFUNCTIONTABLELOGIC_H
#define CHANGEDATAFUNCTIONTABLELOGIC_H

#include <QPointer>

#include "functiontablebusinesslogic.h"

class ObjectWidget;

class ChangeDataFunctionTableLogic : public FunctionTableBusinessLogic
{
    Q_OBJECT
public:
    ChangeDataFunctionTableLogic(const ObjectHelper::ObjectInfo &objectInfo,
                                 const ObjectHelper::ObjectInfo &parentObjectInfo);
    ~ChangeDataFunctionTableLogic() override;

    // The window of the last "GET" (the framework owns it).
    ObjectWidget *getWindow() const { return window; }

public slots:
    void executeOperation(const QString &operation, const QList<ObjectProperty *> &properties) override;

private:
    QPointer<ObjectWidget> window;
};

#endif
