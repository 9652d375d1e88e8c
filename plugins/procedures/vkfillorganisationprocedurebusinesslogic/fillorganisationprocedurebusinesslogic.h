// "Заполнить организацию" of a card: puts the organisation of the logged-in user into every
// "Организация" editor of the card; the user saves it with the card.
#ifndef FILLORGANISATIONPROCEDUREBUSINESSLOGIC_H
#define FILLORGANISATIONPROCEDUREBUSINESSLOGIC_H

#include "procedurebusinesslogic.h"

class FieldEdit;

class FillOrganisationProcedureBusinessLogic : public ProcedureBusinessLogic
{
    Q_OBJECT
public:
    FillOrganisationProcedureBusinessLogic(const ObjectHelper::ObjectInfo &objectInfo,
                                           const ObjectHelper::ObjectInfo &parentObjectInfo);

public slots:
    // Acts on "GET" only.
    void executeOperation(const QString &operation, const QList<ObjectProperty *> &properties) override;

private:
    // Sets the editor to the organisation of the user's last register row that names exactly
    // one organisation; leaves it as it is when none does.
    void fillEditor(FieldEdit *edit);
};

#endif
