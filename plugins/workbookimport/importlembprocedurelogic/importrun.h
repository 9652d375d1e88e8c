// One load of a checked exchange workbook into the metabase, started by "Загрузить": the load
// journal record, the sheets in their fixed order, one status row of the journal for every
// sheet row with a register identifier, the run log, and the journal's overall status.
// What every sheet load shares (status rows, progress, log lines, the walk over a sheet's
// rows, the spreadsheet reads) lives here; each sheet's own rows are loaded in a source file
// of their own.
#ifndef IMPORTRUN_H
#define IMPORTRUN_H

#include <functional>
#include <memory>
#include <optional>

#include <QDate>
#include <QHash>

#include <QList>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "fieldinfo.h"
#include "objecthelper.h"

class LoadLock;
class ObjectDataUnit;
class WriteUnit;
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
    // telling the user so, with nothing written and the window left open. While another load
    // runs into the same database the same: nothing is written, the user is told why, and the
    // window stays with the workbook checked. A PostgreSQL session lost in the middle of the load
    // (the lock of loads went with it) stops the load: nothing more is written, the rows of the
    // batch under way are not stored, and the journal and a box say so. The journal's end is
    // written last; one that cannot be written, even on a session opened anew, is told and
    // offered again, and the journal stays in progress until the next load marks it as cut.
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
    // The outcome of a row's write: the record was written, it held what the row gives already
    // and nothing was written (its status row says it was updated, its log line that it was not
    // written), or the write failed.
    enum class Write { Failed, Unchanged, Written };

    // The status row's entity, register identifier and link to the journal.
    StatusRow statusHead(const QString &entity, const QString &identifier) const;
    // The outcome of the row's write; the remark is left out when it is null.
    // A row that failed ("Произошла ошибка") is counted: the load is then not a full success.
    void statusTail(StatusRow &row, const QString &status, const QString &remark = QString());
    // Whether the status row says the row failed.
    static bool failedStatus(const StatusRow &row);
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
    // Which of the loaded records a look-up takes when more than one fits.
    enum class Match { First, Last };
    // The id of the first (or last) loaded record whose field, as text, equals the text exactly;
    // 0 if none.
    static quint64 matchOf(ObjectDataUnit *unit, const QString &fieldAlias, const QString &text,
                           Match which = Match::First);
    // Loads the records of the table (the unit's, by alias) that carry the register identifier
    // and gives the id of the first (or last) of them; 0 if none. *read tells whether they could
    // be loaded.
    quint64 recordWithIdentifier(ObjectDataUnit *unit, const QString &tableAlias, const QString &identifier,
                                 Match which = Match::First, bool *read = nullptr);
    // The row of the loaded record of that id; -1 if none.
    static int firstMatchOfId(ObjectDataUnit *unit, quint64 id);
    // The values of the loaded record of that id by field alias; none when it is not loaded.
    static QHash<QString, QVariant> loadedValues(ObjectDataUnit *unit, quint64 id);

    // Record writes. The fields of the unit's table, in table order, that the values name, each
    // with its value (a field named twice takes its last one). Who made or changed a record and
    // when is not among them: the record services stamp it.
    QList<FieldInfo> fieldsWith(ObjectDataUnit *unit, const QList<QPair<QString, QVariant>> &values);
    // Writes the fields into a stored record, unless it holds every value already (stored).
    Write rewrite(ObjectDataUnit *unit, quint64 id, const QList<FieldInfo> &fields,
                  const QHash<QString, QVariant> &stored);
    bool insert(ObjectDataUnit *unit, const QList<FieldInfo> &fields, quint64 *newId);
    // A sheet row's record: the stored one (storedId, loaded in the unit) is rewritten unless it
    // holds every value already, else a new one is inserted; *id is the record's id (0 when
    // the insert failed).
    Write store(ObjectDataUnit *unit, quint64 storedId, const QList<FieldInfo> &fields, quint64 *id);
    // A stored value and the one a row gives a field of that type are the same as the field
    // keeps them; an empty text and no text are the same.
    static bool sameValue(const FieldType &type, const QVariant &stored, const QVariant &given);

    // A cell the load could not read, as the row's remark and the log name it: the sheet, the
    // row, the column with its title, the value found and what became of it.
    static QString unreadCell(const char *sheet, int row, int column, const char *title, const QVariant &value,
                              const char *outcome);
    // The row's remark followed by its unread cells, one a line.
    static QString withCells(const QString &remark, const QStringList &cells);
    // The date of a text of ten characters or more, read from its first ten as "dd.MM.yyyy";
    // invalid when they are no date.
    static QDate dateOfText(const QString &text);
    // The cells as lines of the run log.
    static QString cellLines(const QStringList &cells);
    // The log line of a stored record of that entity ("Программа") that holds what its row
    // gives already and is not written; %1 is the register identifier.
    static QString unchangedLine(const char *entity);
    // Runs a record-keeping procedure by alias for one record of a table, with the window's
    // operation. A procedure that fails fails the write unit open now (the row's, the
    // journal's), which then stores nothing.
    void runAccessProcedure(const QString &alias, const ObjectHelper::ObjectInfo &record,
                            const ObjectHelper::ObjectInfo &table);

    // One load at a time (LoadLock), held until the load is done: false when another holds the
    // database now. A lock that cannot be had at all does not stop the load (the database keeps
    // every register identifier once all the same); the log says so.
    bool takeLoadLock();
    // After a write of a sheet row failed: whether a stored record of the table other than the
    // one of that id (0: none) holds the row's register identifier, which the database keeps once
    // per table. Then that is why the row was not written.
    bool identifierTaken(const QString &tableAlias, const QString &identifier, quint64 ownId);
    // The log line of such a row of the sheet; %1 is the register identifier.
    static QString takenLine(const char *sheet);

    // The journal table's descriptor and record set, once a load; false when there is none.
    bool openJournals();
    // The comment typed, or the words of none.
    QString commentText() const;
    // With the lock of loads held, before this load's journal is made: the journals of loads
    // that stopped before their end are marked as cut (LoadJournal). False, with the reason in
    // journalError, when the journals could not be read: the journal could not be begun either
    // (another session holding the journal's table would keep each step waiting as long).
    bool markStoppedLoads();
    // The journal is begun in progress, with its access row.
    bool createJournal();
    // Writes the journal's end (journalStatus, the comment, the run log); false, with the reason
    // in journalError, when it could not be written.
    bool finishJournal();
    // Whether the user wants the journal's end written again (she is told why it was not).
    bool askToWriteJournalAgain();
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
    // starts with (0: none).
    Write rewriteContract(const ContractRow &c, quint64 id, quint64 kindId);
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
        // What the contract holds of the fields a row writes, by alias.
        QHash<QString, QVariant> values;
    };
    bool readStoredContracts();
    // The ids of the stored contracts with that register identifier, in the order of their ids.
    QList<quint64> contractsWithIdentifier(const QString &identifier);
    // The last of them, which a row's reference to a contract means; 0 when there is none or
    // the contracts cannot be read.
    quint64 contractWithIdentifier(const QString &identifier);
    // The ids of those with that number, customer and executor, in the order of their ids.
    QList<quint64> contractsWithNumber(const QString &number, quint64 customer, quint64 executor);
    // Keeps what the load wrote to a contract: the row's identifier, number and parties, the
    // fields written, and the rest as given.
    void keepContract(quint64 id, const ContractRow &c, StoredContract stored, const QList<FieldInfo> &written);
    static QString numberKey(const QString &number, quint64 customer, quint64 executor);
    // Puts the contract in the table as given, or takes it out (nullopt).
    void placeContract(quint64 id, const std::optional<StoredContract> &stored);
    // What an undone row wrote to contracts leaves the table too.
    void undoRowContractChanges();
    // After a contract's access rows were written: when the user may not see it now, it leaves
    // the table of the contracts she sees and its identifier counts as hidden, so that no stage
    // or subcontract is written under it. Whether she sees it is the record services' answer;
    // one that answered nothing because the session was lost hides nothing (hiddenAsRead).
    bool hideIfHidden(quint64 id, const QString &identifier);
    // The answer of a rights read (isRecordHidden, hasHiddenRecord): hidden, unless it said so
    // only because the session was lost under it; that is noted for readsLost, and is no answer.
    bool hiddenAsRead(bool hidden);
    // Before a row is refused or marked for what the reads found (a record missing, or hidden
    // from the user): whether those reads may have answered nothing, as the session was lost
    // under them. The load stops then, as for any lost session, and the row says nothing.
    bool readsLost();

    void collectObligations(StageRow &s, QAxObject *sheet);
    bool contractHasParent(quint64 contractId);
    // Whether a stored stage the user may not see carries the identifier.
    bool hiddenStage(const QString &identifier);
    // Whether a stored contract the user may not see carries the register identifier: one made
    // so by this load, or one the record services say is hidden from her. The caller asks
    // readsLost() before it refuses a row for it.
    bool contractHidden(const QString &identifier);

    // The rows of a sheet are written in batches, one transaction each (openBatch, at the start
    // of every row with a register identifier; batches grow with the load, up to a limit);
    // within it every contract and stage row is a write unit of its own (beginRow): a row's
    // record, the access rows the procedures give it and its status row are kept together or
    // not at all, and a batch that cannot be committed loses its rows together with their status
    // rows. Lines logged while a batch is open wait for its end.
    // openBatch is false when the load stops instead (the session that holds the lock of loads
    // was lost): the row is not loaded.
    bool openBatch();
    void beginRow();
    // Ends the row. When a procedure failed inside the row (its access rows could not be
    // written), the row is undone, and its status row, stored without it, says so with the
    // reason in its log line (accessFailureLine: %1 the register identifier, %2 the reason).
    // Else the row's status row is stored and its line logged. When the status row cannot be
    // stored, the row is undone and logs its failure line; a row without a part of its own
    // cannot be undone, so what it wrote stays and it logs its line. Either way it counts as
    // failed: the journal does not tell of it.
    void endRow(StatusRow status, bool wrote, const QString &line, const QString &failureLine,
                const QString &accessFailureLine);
    // The log line of a row written in a batch, the line it logs instead when the batch is not
    // committed, and whether it wrote a record.
    void logRow(const QString &line, const QString &failureLine, bool wrote);
    // The line of a row of the sheet that a batch not committed took with it; %1 is the
    // register identifier.
    static QString notStoredLine(const char *sheet);
    // Whether the connection is on the session the load began on, the one that holds the lock of
    // loads (PostgreSQL), and the open batch, if any, did not lose its session.
    bool sessionKept();
    // Stops the load for a session lost: the open batch is undone and no row is loaded after.
    void stopForLostSession();
    // Commits the open batch, if any, and logs its lines; the rows of a batch that cannot be
    // committed count as failed and log their failure lines.
    void commitBatch();

    // Dates and sums as the workbook gives them. A date: a date cell, or the text "dd.MM.yyyy"
    // (a longer text counts with its first ten characters); null for an empty cell and for a
    // text shorter than ten characters, which is no fault (what depends on the date is written
    // as without one), and null with *unreadable set for a longer text that holds no date.
    static QDate dateOf(const QVariant &cell, bool *unreadable = nullptr);
    // A sum: a number cell, or a text with "," or "." as the decimal sign and blanks or no-break
    // spaces between groups of three digits ("8 000 000,25"); *given is false for an empty cell
    // and for a text that is no sum, which sets *unreadable.
    static double amountOf(const QVariant &cell, bool *given, bool *unreadable = nullptr);

    importForm *form;
    std::unique_ptr<LoadLock> loadLock;
    // The open row's write unit, while a contract or stage row writes.
    std::unique_ptr<WriteUnit> rowUnit;
    // The session was lost in the middle of the load: it stopped.
    bool stopped = false;
    // A rights read of the row answered nothing because the session was lost.
    bool rightsLost = false;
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
    // Whether the user sees every record: else a record she may not see is looked for too, so
    // that a row of its register identifier makes no twin of it.
    bool userSeesEverything = true;
    // The register identifiers of the contracts this load made hidden from the user, and whether
    // any stored contract is hidden from her (asked once a load).
    QSet<QString> hiddenContractIdentifiers;
    std::optional<bool> anyContractHidden;
    // The contracts the open row changed, with what the table held before, and the identifiers
    // it made hidden.
    QList<QPair<quint64, std::optional<StoredContract>>> rowContractChanges;
    QStringList rowHiddenIdentifiers;
    // The open batch: its depth of transaction, its rows, and its lines as they are logged
    // when it is committed and when it is not (with whether the row was written).
    struct PendingLine {
        QString line;
        QString failureLine;
        bool wrote = false;
    };
    int batchDepth = 0;
    int batchRows = 0;
    // The rows of the batches committed before the open one.
    int committedRows = 0;
    QList<PendingLine> batchLines;
    // The fields of the tables written, as the tables give them, each with only what a write
    // reads of it (name, alias, type).
    QList<FieldInfo> statusFields;
    QHash<const ObjectDataUnit *, QList<FieldInfo>> writableFields;
    QString runLog;
    QString journalError;
    // The overall status the journal's end gives.
    QString journalStatus;
    int failedWrites = 0;
    // Cells that could not be read: the load is not complete with any of them.
    int unreadCells = 0;
    int progressDone = 0;
    // Raised when the contract sheet's and the stage sheet's loads begin; lowered by rows that
    // cannot be loaded for want of the records they refer to, or of access to them. Together
    // they give the journal's overall status.
    bool contractSheetComplete = false;
    bool stageSheetComplete = false;
};

#endif
