// "Применить вариант подписей" of a document's signature field: puts one row per signature of
// the chosen variant into the commission or working-group part table the field fills, shows the
// new rows and empties the field.
#ifndef APPLYCOMISSIONPROCEDUREBUSINESSLOGIC_H
#define APPLYCOMISSIONPROCEDUREBUSINESSLOGIC_H

#include "procedurebusinesslogic.h"

class ObjectWidget;
class PartTableFrame;

class ApplyComissionProcedureBusinessLogic : public ProcedureBusinessLogic
{
    Q_OBJECT
public:
    // What a signature field fills and how the result is told.
    struct Target {
        QString signatureField;
        QString partTable;
        QString successMessage;
        QString heading;
    };

    ApplyComissionProcedureBusinessLogic(const ObjectHelper::ObjectInfo &objectInfo,
                                         const ObjectHelper::ObjectInfo &parentObjectInfo);

    // The target of a signature field; an empty part table for other fields.
    static Target targetOf(const QString &signatureField);
    // The variant id a field's text names: a text of decimal digits only; 0 for anything else.
    static quint64 variantIdOf(const QString &text);
    // The last frame of that part table among the window's frames, at any depth (part-table
    // frames may sit inside the card's frames).
    static PartTableFrame *partTableFrameOf(ObjectWidget *window, const QString &partTable);

public slots:
    // Acts the same whatever the operation is.
    void executeOperation(const QString &operation, const QList<ObjectProperty *> &properties) override;
};

#endif
