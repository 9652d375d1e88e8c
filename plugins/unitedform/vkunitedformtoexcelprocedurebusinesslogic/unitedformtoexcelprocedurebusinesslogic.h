// Exports a united reporting form card ("ЕдинаяФормаОтчетности") to a workbook: selects the
// contracts of the card's period under its selection parts and the user's access rules, loads
// each with its stages, agreements, results and executor contracts, has the workbook written
// where the user chooses, and stores the file in the database attached to the card.
#ifndef UNITEDFORMTOEXCELPROCEDUREBUSINESSLOGIC_H
#define UNITEDFORMTOEXCELPROCEDUREBUSINESSLOGIC_H

#include <QDate>
#include <QList>
#include <QString>
#include <QVariant>

#include <memory>

#include "objectdataunit.h"
#include "procedurebusinesslogic.h"
#include "unitedformstructs.h"
#include "unitedformworkbook.h"

class UnitedFormToExcelProcedureBusinessLogic : public ProcedureBusinessLogic
{
    Q_OBJECT
public:
    UnitedFormToExcelProcedureBusinessLogic(const ObjectHelper::ObjectInfo &objectInfo,
                                            const ObjectHelper::ObjectInfo &parentObjectInfo);
    ~UnitedFormToExcelProcedureBusinessLogic() override;

    // The writer of the workbook; the spreadsheet application's unless another is given.
    void setWorkbook(std::unique_ptr<UnitedFormWorkbook> writer);

public slots:
    void executeOperation(const QString &operation, const QList<ObjectProperty *> &properties) override;

    // Appends one block per executor contract of the given contracts to childContractList.
    void getChildContract(QList<ObjectDataUnit::DataItem> contractItemList);
    // Has the workbook of the loaded form written where the user chooses, then stores it.
    void createFormToExcel(QDate fieldPeriodBegin, QDate fieldPeriodEnd);
    // Stores the workbook at filePath and attaches it to the card; the user is told when it
    // could not be stored, and then nothing of it stays in the database.
    void saveFileToBD(QString filePath);
    // A fact about a file on disk by key: "fileExists", "fileName", "filePath", "fileSize",
    // "fileType", "fileSum"; an invalid value for any other key.
    QVariant getProperty(QString name, QString filePath);

private:
    // The card's selection parts and its attachments part.
    void readCardSelection();
    // Walks the contracts the user may read and loads each one the selection accepts; false
    // when the user cancelled.
    bool selectContracts(const QDate &periodBegin, const QDate &periodEnd, bool useFilter, quint64 organisationId);
    bool parentAccepts(quint64 parentId, bool organisationClause, quint64 organisationId) const;
    void loadContract(const ObjectDataUnit::DataItem &contract);
    void releaseUnits();

    QList<ObjectDataUnit::DataItem> actualContractList;
    QList<quint64> executorIdList;
    QList<ContractStruct> contractStructList;
    QList<SubcontractStruct> childContractList;
    quint64 unitedFormId = 0;
    ObjectDataUnit *filesDataUnit = nullptr;
    ObjectDataUnit *uploadsDataUnit = nullptr;
    quint64 uploadId = 0;
    QString fileName;
    quint64 fileId = 0;

    // The selection lists of one run.
    QList<quint64> documentIdList;
    QList<quint64> customerIdList;
    QList<quint64> headExecutorIdList;
    std::unique_ptr<UnitedFormWorkbook> workbook;
};

#endif
