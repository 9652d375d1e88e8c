// What the two "Форма1" creations from an inventory act share: the run on a selected row of
// the act's list of R&D results, which gathers the result, its contract, the head contract and
// their organisations, inserts the card, gives it its access row and marks the result. The
// two acts differ in the list they read and in a few points their Variant names.
#ifndef FORM1CREATIONBUSINESSLOGIC_H
#define FORM1CREATIONBUSINESSLOGIC_H

#include <QVariant>

#include "objectdataunit.h"
#include "procedurebusinesslogic.h"

class ObjectWidget;

class Form1CreationBusinessLogic : public ProcedureBusinessLogic
{
    Q_OBJECT
public:
    struct Variant {
        QString partTable;          // the act's list of results
        bool reportsMissingContract; // a box when the contract or head contract is missing
        bool executorAsHeadExecutor; // the head executor's fields take the executor's values
        bool fillsExecutor;          // the executor's own fields are filled
        bool tracesFully;            // the trace lines only act 1 writes
    };

    Form1CreationBusinessLogic(const ObjectHelper::ObjectInfo &objectInfo,
                               const ObjectHelper::ObjectInfo &parentObjectInfo, const Variant &variant);

public slots:
    void executeOperation(const QString &operation, const QList<ObjectProperty *> &properties) override;
    // Climbs the contract's chain of parents to the contract without one. A parent that cannot
    // be found, or a chain that comes back to a contract already met, leaves no head contract.
    void getHeaderContract(ObjectDataUnit::DataItem contractItem);

protected:
    ObjectDataUnit::DataItem headerContract;

private:
    // The information box of a run that cannot go on.
    static void inform(const QString &text);
    // A dictionary's "Не определено" row, or the contract's own value of the field; invalid
    // when the dictionary or a single such row is missing.
    QVariant undefinedOrContractValue(const QString &dictionaryAlias, const ObjectDataUnit::DataItem &contract,
                                      const QString &contractField, bool contractFound, bool trace);
    // Runs the record-access procedure for the new card with the frame's properties.
    void writeAccessRow(const QString &operation, quint64 cardId, const ObjectHelper::ObjectInfo &cardTable,
                        ObjectWidget *frame);
    // Sets "СозданаФорма1" of the result the set holds in row 0.
    void markResult(ObjectDataUnit *results, quint64 resultId);
    // Re-reads the act's list frames and the window after the run.
    void refreshWindows(const ObjectHelper::ObjectInfo &object, const ObjectDataUnit::DataItem &row,
                        ObjectWidget *rootWindow);

    Variant variant;
};

#endif
