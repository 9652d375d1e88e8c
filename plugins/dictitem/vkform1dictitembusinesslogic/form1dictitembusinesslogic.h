// The "Форма1" card: keeps the "СозданаФорма1" flag of the R&D result a card names in step with
// the cards that are saved and deleted.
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
    enum class FlagWrite { Done, NoRecordSet, NoSuchResult };

    // The result the stored card names (0: none); false when the card's record set is missing.
    bool readCardReference(quint64 &resultId);
    // How many "Форма1" cards name the result; false when they cannot be counted.
    bool countCardsNaming(quint64 resultId, int &count);
    FlagWrite writeFlag(quint64 resultId, bool created);

    // The result the card named when it was opened; only "GET" sets it.
    quint64 rememberedResultId = 0;
};

#endif
