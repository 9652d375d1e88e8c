// A card logic for the loader's tests: after each base operation it records what the
// database and the card's own record set hold, and whether the card is open.
#ifndef PROBEDICTITEMBUSINESSLOGIC_H
#define PROBEDICTITEMBUSINESSLOGIC_H

#include "basebusinesslogiccreator.h"
#include "dictitembusinesslogic.h"

class ProbeDictItemBusinessLogic : public DictItemBusinessLogic
{
    Q_OBJECT
public:
    ProbeDictItemBusinessLogic(const ObjectHelper::ObjectInfo &objectInfo,
                               const ObjectHelper::ObjectInfo &parentObjectInfo);
    ~ProbeDictItemBusinessLogic() override;

public slots:
    void executeOperation(const QString &operation, const QList<ObjectProperty *> &properties) override;
};

class ProbeDictItemBusinessLogicCreator : public BaseBusinessLogicCreator
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "Zetrov.VN.ProbeDictItemBusinessLogicCreator")
    Q_INTERFACES(BaseBusinessLogicCreator)
public slots:
    QString getObjectTypeAlias() override;
    QString getObjectAlias() override;
    BaseBusinessLogic *create(const ObjectHelper::ObjectInfo &objectInfo,
                              const ObjectHelper::ObjectInfo &parentObjectInfo) override;
};

#endif
