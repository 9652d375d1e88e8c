// One load of a checked exchange workbook into the metabase, started by "Загрузить": the load
// journal record, the sheets in their fixed order, one status row of the journal for every
// sheet row with a register identifier, the run log, and the journal's overall status.
// What every sheet load shares (status rows, progress, log lines, the walk over a sheet's
// rows, the spreadsheet reads) lives here; each sheet's own rows are loaded in a source file
// of their own.
#ifndef IMPORTRUN_H
#define IMPORTRUN_H

#include <functional>
#include <optional>

#include <QDate>
#include <QHash>

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "fieldinfo.h"
#include "objecthelper.h"

class ObjectDataUnit;
class ObjectOperationResult;
class QAxObject;
class importForm;

class ImportRun
{
public:
    explicit ImportRun(importForm *form);
    ~ImportRun();
    ImportRun(const ImportRun &) = delete;
    ImportRun &operator=(const ImportRun &) = delete;

    // The whole load. It returns when the workbook is loaded and released, the journal's card
    // is open and the window is on its way out; or, when no journal record can be made, after
    // telling the user so, with nothing written and the window left open.
    void execute();

    // Spreadsheet reads. The value of the cell at (row, column) of the worksheet, both counted
    // from 1; invalid when the cell cannot be had, which *reached tells apart from an empty cell.
    static QVariant cellValue(QAxObject *sheet, int row, int column, bool *reached = nullptr);
    // A cell's value as text: empty for an empty cell, whole numbers without a decimal part or
    // an exponent (a taxpayer number stored as a number reads "7700000000", not "7.7e+09").
    static QString textOf(const QVariant &value);
    static QString cellText(QAxObject *sheet, int row, int column);
    // "Count" of a range's "Rows" or "Columns"; 0 when it cannot be had.
    static int countOf(QAxObject *range, const char *collection);

    // A text placed between single quotes in a meta-query condition.
    static QString quoted(const QString &text);
    static bool succeeded(const ObjectOperationResult &result);

    // One row of the contract sheet and one of the stage sheet, as read from their cells;
    // defined with the sheets' loads.
    struct ContractRow;
    struct StageRow;

private:
    // The journal status row of one sheet row: its fields in the order of the status table.
    using StatusRow = QList<FieldInfo>;

    // The status row's entity, register identifier and link to the journal.
    StatusRow statusHead(const QString &entity, const QString &identifier) const;
    // The outcome of the row's write; the remark is left out when it is null.
    // A row that failed ("Произошла ошибка") is counted for the message at the end of the load.
    void statusTail(StatusRow &row, const QString &status, const QString &remark = QString());
    // The progress step, then the status row is stored; false when it could not be.
    bool writeStatus(const StatusRow &row);
    void progressStep();
    // Shows the steps taken so far on the bar.
    void showProgress();
    void log(const QString &line);

    // The rows 2 to the last of the used range of a worksheet, one after another; nothing
    // when the worksheet or its used range is missing.
    void forEachRow(QAxObject *sheet, const std::function<void(int)> &loadRow);
    // Loads the rows meeting the conditions; no rows when the load fails (logged).
    bool refresh(ObjectDataUnit *unit, const QStringList &conditions);
    // Loads the one record of that id; false when it is not there to be written.
    bool refreshToRecord(ObjectDataUnit *unit, quint64 id);
    // The id of the first loaded record whose field, as text, equals the text exactly; 0 if none.
    static quint64 firstMatch(ObjectDataUnit *unit, const QString &fieldAlias, const QString &text);
    // The row of the loaded record of that id; -1 if none.
    static int firstMatchOfId(ObjectDataUnit *unit, quint64 id);
    // Runs a record-keeping procedure by alias for one record of a table, with the window's
    // operation; what it does is not examined.
    void runAccessProcedure(const QString &alias, const ObjectHelper::ObjectInfo &record,
                            const ObjectHelper::ObjectInfo &table);

    bool createJournal();
    void finishJournal();
    void openJournalCard();
    ObjectDataUnit *openUnit(const QString &alias, const QString &kind, const QString &container);
    void startSheet(const char *name);

    // The sheets in the order of the load.
    void loadProgramSheet();
    void loadProgramRow(int row);
    void loadLegalEntitySheet();
    void loadLegalEntityRow(int row);
    void loadContractSheet();
    void loadContractRow(int row);
    void loadStageSheet();
    void loadStageRow(int row);

    // Updates or synchronises a stored contract from the row, with the kind of work its name
    // starts with (0: none); true when it was written.
    bool rewriteContract(const ContractRow &c, quint64 id, quint64 kindId);
    bool insertContract(const ContractRow &c, quint64 *newId);
    QString projectCode(const QString &projectKey);
    QString kindOfWorkName(quint64 kindId);
    void runContractAccess(const QStringList &procedures, quint64 contractId);

    // The stored contracts the user may see, by id: read once, when first needed, and kept up
    // to date by the load's own writes; read again after rows were undone.
    struct StoredContract {
        QString identifier;
        QString number;
        quint64 customer = 0;
        quint64 executor = 0;
        quint64 kind = 0;
        quint64 type = 0;
        quint64 parent = 0;
    };
    bool readStoredContracts();
    // The ids of the stored contracts with that register identifier, in the order of their ids.
    QList<quint64> contractsWithIdentifier(const QString &identifier);
    // The ids of those with that number, customer and executor, in the order of their ids.
    QList<quint64> contractsWithNumber(const QString &number, quint64 customer, quint64 executor);
    // Keeps what the load wrote to a contract: the row's identifier, number and parties, and
    // the rest as given.
    void keepContract(quint64 id, const ContractRow &c, StoredContract stored);
    static QString numberKey(const QString &number, quint64 customer, quint64 executor);
    // Puts the contract in the table as given, or takes it out (nullopt).
    void placeContract(quint64 id, const std::optional<StoredContract> &stored);
    // What an undone row wrote to contracts leaves the table too.
    void undoRowContractChanges();

    void collectObligations(StageRow &s);
    bool writeStage(const StageRow &s, quint64 id);
    bool insertStage(const StageRow &s, quint64 *newId);
    bool contractHasParent(quint64 contractId);

    // The rows of a sheet are written in batches, one transaction each (openBatch, at the start
    // of every row with a register identifier); within it every row is
    // a part of its own: a row's record, the access rows the procedures give it and its status
    // row are kept together or not at all, and a batch that cannot be committed loses its rows
    // together with their status rows. Lines logged while a batch is open wait for its end.
    void openBatch();
    void beginRow();
    // Stores the row's status row, logs the row's line and ends the row. When the status row
    // cannot be stored, nothing of the row stays: it counts as failed and logs its failure line.
    void endRow(const StatusRow &status, bool wrote, const QString &line, const QString &failureLine);
    // Commits the open batch, if any, and logs its lines; the rows of a batch that cannot be
    // committed count as failed and log their failure lines.
    void commitBatch();

    // Dates and sums as the workbook gives them. A date: a date cell, or the text "dd.MM.yyyy"
    // (a longer text counts with its first ten characters); no date (null) otherwise.
    static QDate dateOf(const QVariant &cell);
    // A sum: a number cell, or a text with "," or "." as the decimal sign (0 when it is no
    // number); *given is false for an empty cell.
    static double amountOf(const QVariant &cell, bool *given);

    importForm *form;
    ObjectHelper::ObjectInfo journalTable;
    quint64 journalId = 0;
    ObjectDataUnit *journalUnit = nullptr;
    ObjectDataUnit *organisations = nullptr;
    ObjectDataUnit *contracts = nullptr;
    ObjectDataUnit *stages = nullptr;
    ObjectDataUnit *statuses = nullptr;
    ObjectDataUnit *programmes = nullptr;
    ObjectDataUnit *contractTypes = nullptr;
    ObjectDataUnit *kindsOfWork = nullptr;
    ObjectHelper::ObjectInfo contractsTable;
    ObjectHelper::ObjectInfo stagesTable;
    // Read once a load: what the rows look up in sheets and dictionaries the load never writes.
    quint64 stateContractType = 0;
    quint64 executorContractType = 0;
    bool projectCodesRead = false;
    QHash<QString, QString> projectCodes;
    bool kindsOfWorkRead = false;
    QHash<quint64, QString> kindOfWorkNames;
    // The organisations and programmes the contract rows name, by register identifier: the
    // contract sheet writes neither, so each is looked up once.
    QHash<QString, quint64> organisationIds;
    QHash<QString, quint64> programmeIds;
    bool obligationsRead = false;
    QHash<QString, QList<int>> obligationRows;
    QMap<quint64, StoredContract> storedContracts;
    QHash<QString, QList<quint64>> contractIdsByIdentifier;
    QHash<QString, QList<quint64>> contractIdsByNumber;
    bool storedContractsRead = false;
    // The contracts the open row changed, with what the table held before.
    QList<QPair<quint64, std::optional<StoredContract>>> rowContractChanges;
    // The open batch: its depth of transaction, its rows, and its lines as they are logged
    // when it is committed and when it is not (with whether the row was written).
    struct PendingLine {
        QString line;
        QString failureLine;
        bool wrote = false;
    };
    int batchDepth = 0;
    int batchRows = 0;
    QList<PendingLine> batchLines;
    // The fields of the status rows and of the contracts, as the tables give them, each with
    // only what a write reads of it (name, alias, type).
    QList<FieldInfo> statusFields;
    QList<FieldInfo> contractFieldList;
    // The contract's fields, in table order, that the values name, each with its value.
    QList<FieldInfo> contractFields(const QList<QPair<QString, QVariant>> &values);
    QString runLog;
    QString journalError;
    int failedWrites = 0;
    int progressDone = 0;
    // Raised when the contract sheet's and the stage sheet's loads begin; lowered by rows that
    // cannot be loaded for want of the records they refer to. Together they give the journal's
    // overall status.
    bool contractSheetComplete = false;
    bool stageSheetComplete = false;
};

#endif
