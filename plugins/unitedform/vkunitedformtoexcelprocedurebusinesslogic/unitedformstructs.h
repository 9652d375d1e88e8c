// The united form as the export loads it: every top-level contract of the period with its stages,
// additional agreements, its own block and the blocks of its executor contracts, each with its
// R&D results and their related rows, and the number of sheet rows every part takes.
#ifndef UNITEDFORMSTRUCTS_H
#define UNITEDFORMSTRUCTS_H

#include <QList>
#include <QString>
#include <QStringList>

#include "objectdataunit.h"

// One stage ("Этапы" row) with its patent-research report.
struct StageStruct : ObjectDataUnit::DataItem {
    QString number;
    bool isUseReserchs = false;
    QString reportNumber;
    QString reportDate;
    QString reportStoragePlace;
};

// One author ("АвторыНиокр" row) with the rewards paid.
struct AuthorStruct : ObjectDataUnit::DataItem {
    QList<ObjectDataUnit::DataItem> rewardList;
    int rowCount = 1;
};

// One R&D result ("РезультатыНиокр" row) with what hangs off it.
struct NiokrStruct : ObjectDataUnit::DataItem {
    QList<ObjectDataUnit::DataItem> rightHolderList;
    QList<ObjectDataUnit::DataItem> paymentList;
    QList<ObjectDataUnit::DataItem> foreignPatentList;
    QList<ObjectDataUnit::DataItem> productList;
    QList<ObjectDataUnit::DataItem> implementationList;
    QList<AuthorStruct> authorList;
    QList<ObjectDataUnit::DataItem> disposalContractList;
    // The abbreviation of each disposal contract's type, at the same index; empty when the
    // type gives no row.
    QStringList disposalContractTypeList;
    QList<ObjectDataUnit::DataItem> depreciationList;
    QList<ObjectDataUnit::DataItem> storagePlaceList;
    int authorRowCount = 0;
    int rowCount = 1;
};

// A block of rows inside a contract: the contract's own block (an empty record) or one executor
// contract ("ДоговорныеДокументы" row).
struct SubcontractStruct : ObjectDataUnit::DataItem {
    QStringList stages;
    QList<StageStruct> researchs;
    QList<NiokrStruct> niokrs;
    int rowCount = 0;
    bool hasReportInfo = false;
    bool isOwnBlock = false;
};

// One top-level contract of the form.
struct ContractStruct : ObjectDataUnit::DataItem {
    QList<ObjectDataUnit::DataItem> agreementList;
    QList<SubcontractStruct> subcontracts;
    QList<StageStruct> researchs;
    int rowCount = 0;
    bool hasReportInfo = false;
};

// Orders by a date of the record, undated first; true when the first comes strictly earlier.
// Sorted with a stable sort, so that entries of one date keep the order they were read in.
bool agreementLessThan(const ObjectDataUnit::DataItem &first, const ObjectDataUnit::DataItem &second);  // "Дата"
bool contractLessThan(const ContractStruct &first, const ContractStruct &second);      // "ДатаЗаключенияКонтракта"
bool subcontractLessThan(const SubcontractStruct &first, const SubcontractStruct &second);  // the same
bool niokrLessThan(const NiokrStruct &first, const NiokrStruct &second);              // "ДатаСозданияРезультата"

#endif
