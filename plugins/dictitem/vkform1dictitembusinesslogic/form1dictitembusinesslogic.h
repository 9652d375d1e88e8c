// The "Форма1" card: keeps the "СозданаФорма1" flag of the R&D result a card names in step with
// the cards that are saved and deleted. The flags are written with the card's save (or its
// deletion), only that field, on the results held from their reading to the write; a flag that
// cannot be written fails the save.
#ifndef FORM1DICTITEMBUSINESSLOGIC_H
#define FORM1DICTITEMBUSINESSLOGIC_H

#include "dictitembusinesslogic.h"

class Form1DictItemBusinessLogic : public DictItemBusinessLogic
{
    Q_OBJECT
public:
    Form1DictItemBusinessLogic(const ObjectHelper::ObjectInfo &objectInfo,
                               const ObjectHelper::ObjectInfo &parentObjectInfo);

public slots:
    void executeOperation(const QString &operation, const QList<ObjectProperty *> &properties) override;

private:
    // The result the stored card names (0: none); false when the card's record set is missing.
    bool readCardReference(quint64 &resultId);
    // Marks the result the card names now and clears the mark of the one it named before (on
    // "DELETE", of the one the deleted card named) when no card names that one any more.
    ObjectOperationResult keepFlags(const QString &operation, quint64 named, quint64 previous);

    // The result the card named when it was opened, or when it was last saved.
    quint64 rememberedResultId = 0;
    // The result the save under way names: remembered once the card tells it is stored.
    quint64 savingResultId = 0;
};

#endif
