// The options dialog: the user chooses his own options or the system's, edits every option in
// one dialog, and each save stores all of them for that choice and makes them current at once.
#ifndef SETOPTIONSPROCEDUREGUILOGIC_H
#define SETOPTIONSPROCEDUREGUILOGIC_H

#include "baseguilogic.h"

class SetOptionsProcedureGuiLogic : public BaseGuiLogic
{
    Q_OBJECT
public:
    SetOptionsProcedureGuiLogic(const ObjectHelper::ObjectInfo &objectInfo,
                                const ObjectHelper::ObjectInfo &parentObjectInfo);

    // The procedure's dialog with one field frame per option, each holding the value stored for
    // the scope the property "isUserOptions" names (the system's when it is missing).
    ObjectWidgetTemplate getObjectWidgetTemplate(const QList<ObjectProperty *> &properties) override;
    // "SHOW" asks for the scope and opens the dialog; other operations do nothing.
    void executeOperation(const QString &operation, const QList<ObjectProperty *> &properties) override;

public slots:
    // Stores every field of the saved dialog for its scope and makes each value current.
    void optionsSaved();
};

#endif
