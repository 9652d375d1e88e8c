// The table window of the R&D results: an additional filter by right holder ("Выбор
// дополнительного фильтра"), which narrows the table to the results that have a matching
// holder; opened from a field of a rights-contract card the table lists only "КРТ" results,
// opened any other way it starts without its stored filter.
#ifndef NIOKRDICTTABLEGUILOGIC_H
#define NIOKRDICTTABLEGUILOGIC_H

#include <QPointer>

#include "dicttableguilogic.h"

class BaseTableWindow;

class NiokrDictTableGuiLogic : public DictTableGuiLogic
{
    Q_OBJECT
public:
    NiokrDictTableGuiLogic(const ObjectHelper::ObjectInfo &objectInfo,
                           const ObjectHelper::ObjectInfo &parentObjectInfo);

    ObjectWidgetTemplate getObjectWidgetTemplate(const QList<ObjectProperty *> &properties) override;
    // "SHOW" opens the window with the additional-filter action; for a window open already it
    // drops the stored filter and re-reads the table. Other operations do nothing.
    void executeOperation(const QString &operation, const QList<ObjectProperty *> &properties) override;

    // The key under which the additional filter of a window with that filter key is kept.
    static QString additionalFilterKey(const QString &filtersSetting);

public slots:
    // Lets the user state a condition on the right holder and filters the table by it.
    void additionalFilterActionTriggered();

protected:
    QPointer<BaseTableWindow> tableWindow;
};

#endif
