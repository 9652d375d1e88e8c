// The card of a load journal: marks the rows of the loaded-entities table whose comment is one
// of the import's failure texts, and marks them again whenever the rows change.
#ifndef JOURNALDICTITEMBUSINESSLOGIC_H
#define JOURNALDICTITEMBUSINESSLOGIC_H

#include <QStringList>

#include "dictitembusinesslogic.h"

class PartTableFrame;

class JournalDictItemBusinessLogic : public DictItemBusinessLogic
{
    Q_OBJECT
public:
    JournalDictItemBusinessLogic(const ObjectHelper::ObjectInfo &objectInfo,
                                 const ObjectHelper::ObjectInfo &parentObjectInfo);

    // The comments the import writes for a row it could not load or update, exactly as written.
    static const QStringList &failureTexts();

public slots:
    void executeOperation(const QString &operation, const QList<ObjectProperty *> &properties) override;
    void updateCellsAfterRefresh(ObjectWidget *journalDialog);
    void drawCell(PartTableFrame *tableFrame);
};

#endif
