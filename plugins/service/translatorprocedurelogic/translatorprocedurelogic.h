// Opens a console for the meta-query translator.
#ifndef TRANSLATORPROCEDURELOGIC_H
#define TRANSLATORPROCEDURELOGIC_H

#include <QPointer>

#include "procedurebusinesslogic.h"

class MainForm;

class TranslatorProcedureLogic : public ProcedureBusinessLogic
{
    Q_OBJECT
public:
    TranslatorProcedureLogic(const ObjectHelper::ObjectInfo &objectInfo,
                             const ObjectHelper::ObjectInfo &parentObjectInfo);

public slots:
    void executeOperation(const QString &operation, const QList<ObjectProperty *> &properties) override;

private:
    // The console opened last; it has no parent and lives on by itself.
    QPointer<MainForm> form;
};

#endif
