// "Заполнить состав" of a commission or working-group part table: opens the signature variants
// so that the variant the user picks lands in the document's signature field of that part table.
#ifndef FILLCOMISSIONPROCEDUREBUSINESSLOGIC_H
#define FILLCOMISSIONPROCEDUREBUSINESSLOGIC_H

#include "procedurebusinesslogic.h"

class FieldEdit;
class QLineEdit;

class FillComissionProcedureBusinessLogic : public ProcedureBusinessLogic
{
    Q_OBJECT
public:
    FillComissionProcedureBusinessLogic(const ObjectHelper::ObjectInfo &objectInfo,
                                        const ObjectHelper::ObjectInfo &parentObjectInfo);

    // The signature field of the document that fills that part table; empty for other tables.
    static QString signatureFieldOf(const QString &partTable);
    // The line that shows an editor's value: the editor's own widget when it is a line, else
    // the line of a link editor; null for other editors.
    static QLineEdit *lineEditOf(FieldEdit *edit);

public slots:
    // Acts the same whatever the operation is.
    void executeOperation(const QString &operation, const QList<ObjectProperty *> &properties) override;
};

#endif
