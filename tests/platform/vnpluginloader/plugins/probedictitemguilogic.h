// A card GUI logic for the loader's tests: records "SHOW" and the window it got.
#ifndef PROBEDICTITEMGUILOGIC_H
#define PROBEDICTITEMGUILOGIC_H

#include "baseguilogiccreator.h"
#include "dictitemguilogic.h"

// Wraps DictItemGuiLogic: the base does all the work, and the probe only adds log lines on each
// operation and on destruction.
class ProbeDictItemGuiLogic : public DictItemGuiLogic
{
    Q_OBJECT
public:
    ProbeDictItemGuiLogic(const ObjectHelper::ObjectInfo &objectInfo,
                          const ObjectHelper::ObjectInfo &parentObjectInfo);
    ~ProbeDictItemGuiLogic() override;

public slots:
    void executeOperation(const QString &operation, const QList<ObjectProperty *> &properties) override;
};

// The plugin entry for the GUI probe: it names the dictionary-item type and the object alias it
// serves, and makes one new logic for each object and parent passed to create.
class ProbeDictItemGuiLogicCreator : public BaseGuiLogicCreator
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "Zetrov.VN.ProbeDictItemGuiLogicCreator")
    Q_INTERFACES(BaseGuiLogicCreator)
public slots:
    QString getObjectTypeAlias() override;
    QString getObjectAlias() override;
    BaseGuiLogic *create(const ObjectHelper::ObjectInfo &objectInfo,
                         const ObjectHelper::ObjectInfo &parentObjectInfo) override;
};

#endif
