// The exchange-workbook import run as the user runs it: the procedure opens the import window,
// a workbook written by openpyxl is chosen in its file dialog and checked, and "Загрузить"
// loads it into the demo database. What the user sees (boxes, buttons, progress) and what the
// load leaves (programmes, organisations, the load journal with its status rows and log) are
// checked against the texts the journal's readers rely on. Two loads at once run one here and
// one in a second program on the same database: this program started again in that role.
#include <algorithm>
#include <memory>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QAction>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QScopeGuard>
#include <QScopedPointer>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "dbutils.h"
#include "lockwaitlook.h"
#include "logicplugin.h"
#include "messagerecorder.h"
#include "metabaseconstants.h"
#include "modalwidgetcloser.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "objectguihelper.h"
#include "baseitemdialog.h"
#include "connectionstate.h"
#include "objectlogicrunner.h"
#include "pluginloader.h"
#include "recordaccesspolicy.h"
#include "storednames.h"
#include "objectwidget.h"
#include "parttableframe.h"
#include "tablewidget.h"
#include "plugintestbed.h"
#include "systemutils.h"
#include "testsupport.h"

using ObjectInfo = ObjectHelper::ObjectInfo;

namespace {

// Aliases of the tables the load writes or the tests read. The status rows live in a part table of
// the journal and are found by their Ссылка field, which holds the journal record's id.
const QString journalAlias = QStringLiteral("ЖурналЗагрузокИзЛемб");
const QString statusAlias = QStringLiteral("ИнформацияПоЗагруженнымСущностям");
const QString programmesAlias = QStringLiteral("ПереченьФцп");
const QString organisationsAlias = QStringLiteral("Организации");
const QString contractsAlias = QStringLiteral("ДоговорныеДокументы");
const QString stagesAlias = QStringLiteral("Этапы");
// Texts the program shows or writes, compared whole or as a prefix: the error of a file that
// cannot be opened, a status row's status, the head of a check's refusal box, the journal's own
// refusal, and the remark a programme row gets once it found its record.
const QString refusedOpen = QStringLiteral("Не удалось открыть книгу для загрузки");
const QString updated = QStringLiteral("Обновилось");
const QString noJournal = QStringLiteral("Загрузка не выполнена: не удалось создать запись журнала загрузок");
const QString wrongTitles = QStringLiteral("Загрузка невозможна,так как следующие поля названы некорректно:");
const QString missingSheets = QStringLiteral("Загрузка невозможна: в книге нет листов, нужных для загрузки:");
const QString emptySheets = QStringLiteral("Загрузка невозможна: листы книги пусты, в них нет даже строки заголовков:");
const QString updatedProgramme = QStringLiteral("ФЦП с таким ууидгезо уже существовал,мы его обновили");
// What statusRows gives for a status row whose remark is null, so that a row without a remark is
// told apart from one whose remark is an empty text.
const QString none = QStringLiteral("(нет)");

// The log line of a stored record that holds what its row gives already and is not written.
QString unchangedLine(const QString &entity, const QString &identifier)
{
    // The journal's log is these lines joined in row order, each ending in a newline, so a test
    // builds the expected log of an unchanged load by adding up one such line per row.
    return QStringLiteral("%1 с УУИДГЕЗО(%2) уже совпадает с книгой, не перезаписываю\n").arg(entity, identifier);
}

// Writes workbooks with openpyxl, one a line of stdin: {"path": file, "sheets": [{"name": sheet,
// "rows": [{"column": value, …}, …]}, …]}, each answered by a line: "ok", or what went wrong.
// One writer serves the whole run: starting python and importing openpyxl takes far longer than
// writing any workbook here, and with a writer a workbook the run spent most of its time on that.
const char writerScript[] = R"PY(
import datetime, json, sys, traceback, openpyxl
for line in iter(sys.stdin.readline, ""):
    try:
        job = json.loads(line)
        book = openpyxl.Workbook()
        book.remove(book.active)
        for entry in job["sheets"]:
            sheet = book.create_sheet(entry["name"])
            for r, row in enumerate(entry["rows"], 1):
                for c, v in row.items():
                    if isinstance(v, str) and v.startswith("=date:"):
                        cell = sheet.cell(row=r, column=int(c), value=datetime.datetime.strptime(v[6:], "%Y-%m-%d"))
                        cell.number_format = "dd.mm.yyyy"
                    elif v is not None:
                        sheet.cell(row=r, column=int(c), value=v)
        book.save(job["path"])
        answer = "ok"
    except Exception:
        answer = traceback.format_exc().replace("\n", " | ")
    sys.stdout.write(answer + "\n")
    sys.stdout.flush()
)PY";

// The run's workbook writer, started at its first workbook; stop() ends it.
class WorkbookWriter
{
public:
    // Sends one workbook to the shared writer and waits for its one-line answer. A writer is
    // started when there is none or when the last one has ended, so a crash costs one workbook,
    // not the rest of the run.
    static bool write(const QString &path, const QJsonArray &sheets)
    {
        // A reference to the static pointer, so that deleting or replacing the process here
        // changes the one process() keeps for later calls.
        QProcess *&python = process();
        // A writer that is no longer running is dropped; writing to it would only wait out the
        // timeout below and fail every later workbook too.
        if (python && python->state() != QProcess::Running) {
            delete python;
            python = nullptr;
        }
        if (!python) {
            python = new QProcess;
            // The script goes in with -c, so no script file has to exist beside the test; the
            // writer reads its jobs from stdin for as long as that stays open.
            python->start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(writerScript)});
            // On a failed start the process stays in the pointer, but its state is not Running, so
            // the next call deletes it and tries again.
            if (!python->waitForStarted(60000)) {
                qWarning().noquote() << "openpyxl's writer did not start" << python->errorString();
                return false;
            }
        }
        const QJsonObject job{{QStringLiteral("path"), path}, {QStringLiteral("sheets"), sheets}};
        // Compact JSON holds no newline, so the job is exactly one line, which is what the
        // script's readline loop expects; the '\n' ends it.
        python->write(QJsonDocument(job).toJson(QJsonDocument::Compact) + '\n');
        // Waits until a whole line has arrived. waitForReadyRead returns false after 60 s without
        // output or when the process has ended, which ends the loop either way; the empty body is
        // on purpose.
        while (!python->canReadLine() && python->waitForReadyRead(60000)) {
        }
        // With no full line buffered this reads what is there or nothing; trimmed() drops the
        // newline the script adds.
        const QByteArray answer = python->readLine().trimmed();
        // "ok" is the script's only success answer; any other answer is a Python traceback whose
        // newlines the script turned into " | ".
        if (answer == "ok")
            return true;
        // The path, the answer and whatever the writer wrote to stderr are logged, so a failing
        // workbook shows why in the test output.
        qWarning().noquote() << "openpyxl did not write" << path << answer << python->readAllStandardError();
        if (answer.isEmpty())   // no answer: a late one must not pass for the next workbook's
            stop();
        return false;
    }
    // Lets the writer end as its input does, rather than be killed with the test program.
    static void stop()
    {
        // The same static pointer; nothing to do when no workbook was written in this run.
        QProcess *&python = process();
        if (!python)
            return;
        // Closing stdin makes the script's readline return an empty string, which ends its loop,
        // so python exits on its own.
        python->closeWriteChannel();
        // Only a writer that does not end within 10 s is killed; the second wait lets the kill
        // take effect before the object is deleted.
        if (python->state() == QProcess::Running && !python->waitForFinished(10000)) {
            python->kill();
            python->waitForFinished(10000);
        }
        // Deleted and cleared, so a write after stop() starts a new writer instead of using a dead
        // one.
        delete python;
        python = nullptr;
    }

private:
    // A function-local static: one writer for the whole program, made at the first write and
    // shared by every Book. The reference return lets write() and stop() replace it.
    static QProcess *&process()
    {
        static QProcess *python = nullptr;
        return python;
    }
};

// The six sheets with their column titles, as the register hands them out.
const QList<QPair<QString, QList<QPair<int, QString>>>> sheetTitles = {
    {QStringLiteral("Программа"), {{1, QStringLiteral("ИД")}, {6, QStringLiteral("Наименование")}}},
    {QStringLiteral("Юридическое лицо"),
     {{1, QStringLiteral("ИД")}, {2, QStringLiteral("Наименование")}, {3, QStringLiteral("Сокращенное наименование")},
      {4, QStringLiteral("Полное имя руководителя")}, {5, QStringLiteral("Должность")},
      {6, QStringLiteral("ОГРН")}, {7, QStringLiteral("ОКПО")}, {8, QStringLiteral("ИНН")}, {9, QStringLiteral("КПП")},
      {10, QStringLiteral("ОКАТО")}, {11, QStringLiteral("ОКФС")}, {12, QStringLiteral("ОКОГУ")},
      {13, QStringLiteral("Юридический адрес")}, {14, QStringLiteral("Фактический адрес")},
      {15, QStringLiteral("Контактный телефон")}, {16, QStringLiteral("Факс")},
      {17, QStringLiteral("Адрес электронной почты")}}},
    {QStringLiteral("Этап контракта"),
     {{1, QStringLiteral("ИД")}, {2, QStringLiteral("РодительИД")}, {3, QStringLiteral("Контракт")},
      {4, QStringLiteral("Наименование")}}},
    {QStringLiteral("Контракт"),
     {{1, QStringLiteral("ИД")}, {4, QStringLiteral("Шифр проекта")}, {8, QStringLiteral("Родительский контракт")},
      {15, QStringLiteral("Корневой контракт")}, {16, QStringLiteral("Программа")},
      {20, QStringLiteral("Исполнитель")}, {21, QStringLiteral("Заказчик")}, {24, QStringLiteral("Сумма")},
      {30, QStringLiteral("Дата регистрации")}, {33, QStringLiteral("Описание текстовое")},
      {34, QStringLiteral("№ контракта")}, {35, QStringLiteral("Дата окончания ")},
      {38, QStringLiteral("Наименование")}, {40, QStringLiteral("Сумма собственных работ")}}},
    {QStringLiteral("Материальное обязательство"),
     {{1, QStringLiteral("ИД")}, {9, QStringLiteral("№ этапа")}, {29, QStringLiteral("Сумма")}, {30, QStringLiteral("Дата начала")},
      {31, QStringLiteral("Дата окончания")}}},
    {QStringLiteral("Шифр проекта"), {{1, QStringLiteral("ИД")}, {2, QStringLiteral("Наименование")}}},
};

// A workbook to write: sheets in order, each a list of rows of cells by column.
struct Sheet {
    // The sheet's name as written; find() returns the first sheet of a name, so two sheets of one
    // name are reached only by remove().
    QString name;
    // Index 0 is spreadsheet row 1. Keys are 1-based column numbers; a column absent from a row's
    // map is left empty in the file.
    QList<QMap<int, QVariant>> rows;
};

// A workbook held as data until write() hands it to openpyxl. It is a plain value: copying it, as
// the tests do before changing one cell, copies every sheet.
class Book
{
public:
    // The six sheets with their title rows only.
    static Book standard()
    {
        // Each of the six sheets gets exactly one row, its titles, so rows appended later land on
        // spreadsheet row 2 and on.
        Book book;
        for (const auto &sheet : sheetTitles) {
            QMap<int, QVariant> titles;
            for (const auto &title : sheet.second)
                titles.insert(title.first, title.second);
            // The title map becomes the sheet's first and only row.
            book.sheets << Sheet{sheet.first, {titles}};
        }
        return book;
    }

    // An invalid value empties the cell.
    void set(const QString &sheet, int row, int column, const QVariant &value)
    {
        // find() adds a sheet at the end when none has that name, so setting a cell of an unknown
        // sheet makes a new sheet.
        Sheet &s = find(sheet);
        // Pads with empty rows up to the 1-based row. Example: setting row 11 of a standard sheet,
        // which holds one row, adds ten rows, the last of which takes the value; rows 2 to 10 stay
        // empty.
        while (s.rows.size() < row)
            s.rows << QMap<int, QVariant>();
        // A valid value fills the cell; an invalid one removes the column from the row's map,
        // which empties the cell in the file, title cells included.
        if (value.isValid())
            s.rows[row - 1].insert(column, value);
        else
            s.rows[row - 1].remove(column);
    }
    // The next row of the sheet, its cells by column.
    void append(const QString &sheet, const QMap<int, QVariant> &cells) { find(sheet).rows << cells; }
    // The next row of the contract sheet: a head contract of that identifier between the
    // organisations of those identifiers, numbered with its identifier unless a number is given.
    void appendContract(const QString &id, const QString &executor, const QString &customer,
                        const QString &number = QString())
    {
        // Column 1 is the identifier, 8 the parent contract (its own identifier, which makes it a
        // head contract), 20 the executor, 21 the customer and 34 the contract number.
        append(QStringLiteral("Контракт"),
               {{1, id}, {8, id}, {20, executor}, {21, customer}, {34, number.isEmpty() ? id : number}});
    }
    void remove(const QString &sheet)
    {
        // Every sheet of that name goes. The index steps back after removeAt so the element that
        // moved into the freed place is checked too.
        for (int i = 0; i < sheets.size(); ++i)
            if (sheets.at(i).name == sheet)
                sheets.removeAt(i--);
    }
    // Through find(), a rename of a sheet the book lacks adds an empty sheet under the new name.
    void rename(const QString &sheet, const QString &name) { find(sheet).name = name; }
    // The sheet stays, with no cell at all: not even its title row.
    void empty(const QString &sheet) { find(sheet).rows.clear(); }

    // False, with the reason logged, when openpyxl did not write it.
    bool write(const QString &path) const
    {
        // Builds the job the writer reads: a list of sheets, each with its rows as JSON objects
        // keyed by column number.
        QJsonArray spec;
        for (const Sheet &s : sheets) {
            QJsonArray rows;
            for (const auto &row : s.rows) {
                QJsonObject cells;
                for (auto it = row.cbegin(); it != row.cend(); ++it)
                    cells.insert(QString::number(it.key()), QJsonValue::fromVariant(it.value()));
                rows << cells;
            }
            spec << QJsonObject{{QStringLiteral("name"), s.name}, {QStringLiteral("rows"), rows}};
        }
        // False when the writer did not start or did not answer "ok"; the reason is already logged
        // there.
        return WorkbookWriter::write(path, spec);
    }

private:
    // The sheet of that name, made empty and placed at the end when there is none; the reference
    // stays valid until the list of sheets changes.
    Sheet &find(const QString &name)
    {
        for (Sheet &s : sheets)
            if (s.name == name)
                return s;
        // A new sheet has no rows at all, not even titles; this is also how empty() leaves a
        // sheet.
        sheets << Sheet{name, {}};
        return sheets.last();
    }
    QList<Sheet> sheets;
};

// The first visible top-level window named importForm that was not in the set taken before;
// windows that stayed open from earlier calls never count.
QWidget *newestImportWindow(const QSet<QWidget *> &before)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (!before.contains(w) && w->objectName() == QLatin1String("importForm") && w->isVisible())
            return w;
    return nullptr;
}

// A snapshot of the top-level windows, taken before a procedure runs so its new window can be told
// from the old ones.
QSet<QWidget *> topLevels()
{
    const QWidgetList list = QApplication::topLevelWidgets();
    return QSet<QWidget *>(list.begin(), list.end());
}

// Runs the import procedure with an operation as the main menu does; the window it opened, if any.
QWidget *runImport(const QString &operation = MetabaseConstants::operationGET)
{
    // Taken before the operation, because earlier import windows may still be open and each GET
    // opens a window of its own.
    const QSet<QWidget *> before = topLevels();
    // The procedure is found by its alias among the procedures, as the main menu names it.
    const ObjectInfo procedure = objectHelper->getObjectByAlias(
        QStringLiteral("importContractsFromLEMB"), ObjectInfo(MetabaseConstants::procedure, 0),
        ObjectInfo(MetabaseConstants::procedures, 0));
    // GET is the operation the main menu uses; the tests show that POST opens no window.
    objectGuiHelper->executeOperation(procedure, ObjectInfo(MetabaseConstants::procedures, 0), operation, {});
    return newestImportWindow(before);
}

template<class T>
T *part(QWidget *window, const char *name)
{
    // Found by object name among the window's descendants; a null window gives null.
    return window ? window->findChild<T *>(QLatin1String(name)) : nullptr;
}

// Chooses the file in the window's dialog; every box the choice brings up is noted by closer.
void chooseFile(QWidget *window, const QString &path, ModalWidgetCloser &closer)
{
    // The answer is set before the click, because the click brings up the modal file dialog that
    // the closer answers with this path. An empty path is what the tests use for a cancelled
    // choice.
    closer.addFileAnswer(path);
    // The tests read the window's state, and what the closer noted, right after this returns.
    part<QToolButton>(window, "fileButton")->click();
}

// A data unit of a table, read in privilege mode so that rows the current user may not see are
// read too. The caller owns the unit and gives it back with deleteObjectDataUnit.
ObjectDataUnit *setOf(const QString &alias, const QString &kind, const QString &container)
{
    const ObjectInfo table = objectHelper->getObjectByAlias(alias, ObjectInfo(kind, 0), ObjectInfo(container, 0));
    ObjectDataUnit *unit = objectDataHelper->getContentDataUnit(table, ObjectInfo(), ObjectInfo(QStringLiteral("TEST"), 0));
    if (unit)
        unit->setPrivilegeMode(true);
    return unit;
}

// The status rows of a journal record in their order: entity, identifier, status, remark
// ("(нет)" when the row carries none).
QList<QStringList> statusRows(quint64 journalId)
{
    // One row per status row of the journal, its four texts in the order the tests write their
    // expected lists.
    QList<QStringList> rows;
    ObjectDataUnit *unit = setOf(statusAlias, MetabaseConstants::partTable, MetabaseConstants::partTables);
    // Only the status rows whose Ссылка is the journal record; their order is the one the data
    // unit gives, which the tests compare with the workbook's row order.
    if (unit->refresh({QStringLiteral("%1.Ссылка = %2").arg(statusAlias).arg(journalId)})) {
        for (int row = 0; row < unit->getDataItemsCount(); ++row) {
            // Kept as a QVariant so that a null remark can be told from an empty text.
            const QVariant remark = unit->getObjectFieldValue(QStringLiteral("Комметарий"), row);
            rows << QStringList{unit->getObjectFieldValue(QStringLiteral("Сущность"), row).toString(),
                                unit->getObjectFieldValue(QStringLiteral("Ууидгезо"), row).toString(),
                                unit->getObjectFieldValue(QStringLiteral("СтатусЗагрузки"), row).toString(),
                                remark.isNull() ? none : remark.toString()};
        }
    }
    // The unit is given back whether or not the read succeeded; a failed read gives an empty list.
    objectDataHelper->deleteObjectDataUnit(unit);
    return rows;
}

// The shown window of the journal record's card; null when it is not open.
QWidget *journalCard(quint64 journal)
{
    // The first object widget with the journal's id whose widget is shown; its top-level window is
    // the card itself.
    for (ObjectWidget *w : objectGuiHelper->getObjectWidgets())
        if (w->getObjectInfo().id == journal && w->getWidget() && w->getWidget()->isVisible())
            return w->getWidget()->window();
    return nullptr;
}

// Tests use this to check that a load ends by opening its journal's card.
bool journalCardOpen(quint64 journal)
{
    return journalCard(journal) != nullptr;
}

// The ids of a journal record's status rows, in their order.
QList<quint64> statusRowIds(quint64 journalId)
{
    // The ids of the status rows, in the same order as statusRows(), so the two lists can be read
    // side by side.
    QList<quint64> ids;
    ObjectDataUnit *unit = setOf(statusAlias, MetabaseConstants::partTable, MetabaseConstants::partTables);
    if (unit->refresh({QStringLiteral("%1.Ссылка = %2").arg(statusAlias).arg(journalId)}))
        for (int row = 0; row < unit->getDataItemsCount(); ++row)
            ids << unit->getObjectDataItem(row, unit->getDataItemsCount()).id;
    objectDataHelper->deleteObjectDataUnit(unit);
    return ids;
}

// Runs an action of the journal card's loaded-entities table on one of its rows, as the user
// does: the row is selected in the card (opened when it is not open) and the action of the
// table's tool bar triggered. False when the card, the row or the action is not there.
bool runJournalAction(const QString &alias, quint64 journalId, quint64 rowId)
{
    // An open, shown card of this journal record: a BaseItemDialog with the record's id whose
    // parent is the journal table. With several, the last one in the list is used.
    ObjectWidget *card = nullptr;
    for (ObjectWidget *w : objectGuiHelper->getObjectWidgets())
        if (qobject_cast<BaseItemDialog *>(w) && w->getObjectInfo().id == journalId
            && w->getParentObjectInfo().id == PluginTestBed::table(journalAlias).id && w->getWidget()
            && w->getWidget()->isVisible())
            card = w;
    // No such card open: it is opened as a user would open it; null when that fails.
    if (!card)
        card = PluginTestBed::openCard(journalAlias, journalId);
    if (!card)
        return false;
    // Each child widget that is a part-table frame with an action of the given object name; frames
    // without it are passed over.
    for (ObjectWidget *child : card->getObjectWidgets()) {
        auto *frame = qobject_cast<PartTableFrame *>(child);
        QAction *action = frame ? frame->getWidget()->findChild<QAction *>(alias) : nullptr;
        if (!action)
            continue;
        // The frame's grid, whose rows carry the status rows' record ids.
        TableWidget *grid = frame->getFieldsWidget();
        for (int row = 0; row < grid->rowCount(); ++row) {
            if (grid->rowId(row) != rowId)
                continue;
            // The row is made current first, because the action works on the selected row; any box
            // the action shows is answered by the closer the test holds.
            grid->tableWidget()->setCurrentCell(row, 0);
            action->trigger();
            return true;
        }
    }
    // The card is open but no frame had both the action and the row.
    return false;
}

// The ids of a dictionary's records whose field holds the text exactly.
QList<quint64> idsWith(const QString &table, const QString &field, const QString &text)
{
    // Single quotes are doubled for the SQL literal. Example: the identifier k' OR '1'='1 becomes
    // 'k'' OR ''1''=''1', so the condition compares the field with the whole text.
    return PluginTestBed::ids(table, QStringLiteral("%1.%2 = '%3'").arg(table, field, QString(text).replace(
                                                                                      QLatin1Char('\''), QStringLiteral("''"))));
}

// Writes one field of one dictionary record through the program's own update, as a user's save
// would.
bool setField(const QString &table, quint64 id, const QString &field, const QVariant &value)
{
    ObjectDataUnit *unit = setOf(table, MetabaseConstants::dictTable, MetabaseConstants::dictTables);
    QList<FieldInfo> fields;
    // The unit's field list gives each field its type and stored name; only the field of that
    // alias is kept, with the new value.
    for (FieldInfo f : unit->getObjectFields())
        if (f.alias == field) {
            f.value = value;
            fields << f;
        }
    // Only the one field is sent, so the record's other fields keep what they held.
    const bool ok = objectDataHelper->updateObject(unit->getDataPurpose(), id, fields).isSuccess();
    objectDataHelper->deleteObjectDataUnit(unit);
    return ok;
}

// A field of a record as text; an empty text for null, which the tests use for cleared fields.
QString text(const QString &table, quint64 id, const QString &field)
{
    return PluginTestBed::field(table, id, field).toString();
}

// While it lives, every run of a procedure by the program first calls beforeProcedure with the
// procedure's id; then the procedure runs as the plugins run it.
class ProcedureWatch : public ObjectLogicRunner
{
public:
    // Puts itself in place of the program's logic runner while it lives and puts the given runner
    // back when it goes, so it must live inside the scope of the load it watches, and the inner
    // runner must outlive it.
    explicit ProcedureWatch(ObjectLogicRunner *inner) : inner(inner) { objectGuiHelper->setLogicRunner(this); }
    ~ProcedureWatch() override { objectGuiHelper->setLogicRunner(inner); }
    // Every operation goes through here while the watch is installed; only runs of procedures are
    // reported.
    void executeOperation(const ObjectInfo &object, const ObjectInfo &parent, const QString &operation,
                          const QList<ObjectProperty *> &properties) override
    {
        // The hook is called before the inner runner, so it sees the database as it was before the
        // procedure wrote. With no hook set, nothing is called.
        if (object.alias == MetabaseConstants::procedure && beforeProcedure)
            beforeProcedure(object.id);
        // The procedure then runs exactly as it would without the watch.
        inner->executeOperation(object, parent, operation, properties);
    }
    // Child operations pass straight through; they are never reported.
    void executeChildOperation(const ObjectInfo &object, const ObjectInfo &parent, const QString &operation,
                               const QList<ObjectProperty *> &properties) override
    {
        inner->executeChildOperation(object, parent, operation, properties);
    }
    std::function<void(quint64)> beforeProcedure;
    // The id a procedure of that alias has among the procedures; the tests take 0 as not found.
    static quint64 procedureId(const QString &alias)
    {
        return objectHelper->getObjectByAlias(alias, ObjectInfo(MetabaseConstants::procedure, 0),
                                              ObjectInfo(MetabaseConstants::procedures, 0)).id;
    }

private:
    // The runner that did the work before the watch; it gets every call and is put back by the
    // destructor.
    ObjectLogicRunner *inner;
};

// Calls a function with every event the object is sent, before the object takes it.
class EventHook : public QObject
{
public:
    // The filter is installed on the watched object at once; Qt removes it when the hook is
    // destroyed, so the hook's scope bounds the watching.
    EventHook(QObject *watched, std::function<void(QEvent *)> seen) : seen(std::move(seen))
    {
        watched->installEventFilter(this);
    }
    // Called before the watched object handles the event.
    bool eventFilter(QObject *, QEvent *event) override
    {
        seen(event);
        // False lets the event go on to the object, so the hook only observes; the window behaves
        // as it would without it.
        return false;
    }

private:
    // Called once per event, in the order the events come.
    std::function<void(QEvent *)> seen;
};

// Another client of the same database, as ContractsWatcher, that can also take the lock of loads
// as another load does.
class Watcher : public ContractsWatcher
{
public:
    // Finds the journal table, whose qualified stored name is the key of the lock of loads on
    // PostgreSQL and whose schema file gives the lock file on SQLite.
    Watcher()
    {
        const MetaObject *journal = objectHelper->metaObjectByAlias(journalAlias, MetabaseConstants::dictTable);
        if (journal) {
            // The schema-qualified name passed to to_regclass below, which turns it into the
            // table's oid.
            journalSql = StoredNames::qualified(journal->schema, journal->storedName);
            // The lock file sits beside the schema's database file, named after it with
            // ".load.lock".
            lockFile = DBUtils::schemaFilePath(dbUtils->getDbDatabaseName(), journal->schema)
                       + QStringLiteral(".load.lock");
        }
        // The watcher is of no use when the journal table is unknown; ok becomes false then.
        ok = ok && journal;
    }
    // Whether another load could start now: the lock of loads taken and given back at once
    // (PostgreSQL: the advisory lock; SQLite: the lock on the file beside the journal's).
    bool loadsFree()
    {
        // Free only when this session could take the lock and give it back; taking fails while
        // another session holds it.
        if (TestSupport::isPostgresRun())
            return lockLoads(true) && lockLoads(false);
        // Opens the lock file, making it when it is not there; O_CLOEXEC keeps it from a child
        // process started later.
        const int fd = ::open(QFile::encodeName(lockFile).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        // LOCK_NB makes flock fail at once instead of waiting while another process holds the
        // file; closing the descriptor gives the lock back.
        const bool taken = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        ::close(fd);
        return taken;
    }
    // PostgreSQL: takes (or gives back) the lock of loads into this database, as a load does.
    bool lockLoads(bool take)
    {
        // The key is the journal table's oid as a bigint, so every session that names the same
        // table asks for the same advisory lock. pg_try_advisory_lock gives true when taken;
        // pg_advisory_unlock gives false when this session did not hold it.
        QSqlQuery query(db);
        query.prepare(QStringLiteral("SELECT %1(to_regclass(?)::oid::bigint)")
                          .arg(take ? QStringLiteral("pg_try_advisory_lock") : QStringLiteral("pg_advisory_unlock")));
        // The name goes as a bound value, so its double quotes are not spliced into the statement.
        query.addBindValue(journalSql);
        return query.exec() && query.next() && query.value(0).toBool();
    }
    // PostgreSQL: how many advisory locks of this database the sessions other than the
    // watcher's hold, and how many the watcher's holds.
    QPair<int, int> advisoryLocks()
    {
        // Counts the advisory locks of the current database in pg_locks, split by whether the
        // holding backend is this one. After a finished load the tests expect (0, 0); (0, 1) means
        // only the watcher holds one.
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("SELECT count(*) FILTER (WHERE l.pid <> pg_backend_pid()), count(*) FILTER "
                                       "(WHERE l.pid = pg_backend_pid()) FROM pg_locks l JOIN pg_database d ON "
                                       "d.oid = l.database WHERE l.locktype = 'advisory' AND d.datname = "
                                       "current_database()"))
            || !query.next())
            return qMakePair(-1, -1);
        // (-1, -1) stands for a failed read, which no comparison with a real count accepts.
        return qMakePair(query.value(0).toInt(), query.value(1).toInt());
    }

private:
    // The journal's schema-qualified name, the text whose oid keys the advisory lock.
    QString journalSql;
    // The lock file's path on SQLite; empty when the journal is unknown.
    QString lockFile;
};

// The journal a click of "Загрузить" in the checked window made (0: none); the window goes.
quint64 pressLoad(QWidget *window)
{
    // The journals before the click; the new one is the first id not among them.
    const QList<quint64> before = PluginTestBed::ids(journalAlias);
    // The click runs the whole load before returning, its boxes answered by the closer or the
    // recorder.
    part<QToolButton>(window, "downloadButton")->click();
    // A window closed with deleteLater is really deleted here, so a QPointer to it reads null
    // right after.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The first new journal in the order ids() gives; 0 when the click made none, as when the load
    // was refused.
    for (quint64 id : PluginTestBed::ids(journalAlias))
        if (!before.contains(id))
            return id;
    return 0;
}

// The environment variable that makes this program the second one: "<database>\n<workbook>\n<go
// file>[\n<rows>]". It attaches to the database, checks the workbook in the import window,
// writes "ready" and waits for the go file, then loads and writes whether its window stayed open
// and the boxes it was shown, a line each. Given a number of rows, the load stands still once its
// progress bar shows that many, after writing "stalled": for a test to kill it there.
const char secondProgramVariable[] = "VN_TEST_SECOND_LOAD";

// The second program's whole run: the steps an import window user takes, with lines on stdout that
// the test waits for and reads.
int runSecondProgram(int argc, char *argv[])
{
    // Its own QApplication: main() takes this branch before making the test's.
    QApplication app(argc, argv);
    // Lines: 0 the database name, 1 the workbook, 2 the go file, 3 the optional row count. value()
    // gives an empty text for a line that is not there.
    const QStringList given = qEnvironmentVariable(secondProgramVariable).split(QLatin1Char('\n'));
    QTextStream out(stdout);
    PluginTestBed bed;
    // Attaches to the test's own database by name, so both programs load into the same one.
    if (!bed.attach(given.value(0))) {
        out << "not attached: " << bed.errorString() << Qt::endl;
        return 2;
    }
    // Answers the file dialog with the workbook and notes any box.
    ModalWidgetCloser closer;
    // Exit codes 2, 3 and 4 each stand for a step that failed; the test sees them as a non-zero
    // exit code.
    QWidget *window = runImport();
    if (!window)
        return 3;
    chooseFile(window, given.value(1), closer);
    if (!part<QToolButton>(window, "downloadButton")->isVisibleTo(window))
        return 4;
    // endl flushes, so the test's wait for "ready" sees the line at once; the workbook has passed
    // the check by now.
    out << "ready" << Qt::endl;
    QElapsedTimer waited;
    waited.start();
    // Polls for the go file every 2 ms for up to 60 s, so that both programs press "Загрузить"
    // close together; after 60 s it loads anyway.
    while (!QFile::exists(given.value(2)) && waited.elapsed() < 60000)
        QThread::msleep(2);
    // Becomes null when the load's end deletes the window, which is how success is told
    // afterwards.
    QPointer<QWidget> shown = window;
    // An empty or absent line converts to 0, which means no stall.
    const int stallAt = given.value(3).toInt();
    // When the progress bar reaches the given count, the slot writes "stalled" and sleeps for ever
    // inside the load's own call, so the load stands there mid-batch until the test kills the
    // process. Example: 550 with 600 programme rows stops after the first batch of 500 was
    // committed and 50 rows of the second are written but not committed.
    QObject::connect(part<QProgressBar>(window, "downloadProgress"), &QProgressBar::valueChanged, [&](int rows) {
        if (stallAt <= 0 || rows < stallAt)
            return;
        out << "stalled" << Qt::endl;
        for (;;)
            QThread::sleep(1);
    });
    // The load itself; its journal id is not needed here.
    pressLoad(window);
    // "window gone" tells the test the load ran; "window open" that it did not start.
    out << (shown ? "window open" : "window gone") << Qt::endl;
    // Each recorded box as "box: message / hint", the form the test compares with the refusal it
    // expects.
    for (const auto &message : bed.recorder->messages())
        out << "box: " << message.message << " / " << message.hint << Qt::endl;
    // Detaches before exiting with 0.
    bed.tearDown();
    return 0;
}

// Runs a statement of the test's own set-up on the program's connection; false, logged, on failure.
bool runSql(const QString &sql)
{
    // Runs on the program's own connection, so the statement uses the logged-in session and its
    // rights.
    QSqlQuery query(dbUtils->getDb());
    if (query.exec(sql))
        return true;
    qWarning().noquote() << sql << query.lastError().text();
    return false;
}

// PostgreSQL: while it lives, the first write of a load journal's end (its status no longer
// "in progress") ends the session that writes it, at that very statement, as a server restarted
// or an administrator would; or the first write of that event on that table when it is given,
// or, atCommit, the COMMIT of the transaction that made it.
// fired() says how often such a write came.
class JournalEndEndsItsSession
{
public:
    // The default arguments fit the journal's end: an UPDATE of the journal whose new status is no
    // longer "in progress". The condition is spliced just before EXECUTE, so a given one must end
    // with a space; an empty one fires on every row.
    JournalEndEndsItsSession(const QString &event = QStringLiteral("UPDATE"), const QString &table = journalAlias,
                             const QString &when = QStringLiteral("WHEN (NEW.\"СтатусЗагрузки\" IS DISTINCT FROM "
                                                                  "'Загрузка выполняется') "),
                             bool atCommit = false)
        : table(table)
    {
        // A sequence counts the firings. nextval gives 1 only at the first one, and that one ends
        // its own backend; pg_sleep keeps the statement from finishing before the end arrives.
        // Later firings just return NEW, so a write repeated on a new session passes.
        ok = runSql(QStringLiteral("CREATE SEQUENCE s_content.vn_test_end_cut"))
             && runSql(QStringLiteral("CREATE FUNCTION s_content.vn_test_end_cut() RETURNS trigger AS $$ BEGIN "
                                      "IF nextval('s_content.vn_test_end_cut') = 1 THEN "
                                      "PERFORM pg_terminate_backend(pg_backend_pid()); PERFORM pg_sleep(10); END IF; "
                                      "RETURN NEW; END $$ LANGUAGE plpgsql"))
             && runSql(atCommit ? QStringLiteral("CREATE CONSTRAINT TRIGGER vn_test_end_cut AFTER %1 ON s_content.\"%2\" "
                                                 "DEFERRABLE INITIALLY DEFERRED FOR EACH ROW %3EXECUTE FUNCTION "
                                                 "s_content.vn_test_end_cut()").arg(event, table, when)
                                : QStringLiteral("CREATE TRIGGER vn_test_end_cut BEFORE %1 ON s_content.\"%2\" FOR EACH ROW "
                                                 "%3EXECUTE FUNCTION s_content.vn_test_end_cut()").arg(event, table, when));
    }
    // Dropped in an order that respects dependencies, trigger before function before sequence; IF
    // EXISTS lets a half-made set-up be cleaned up too.
    ~JournalEndEndsItsSession()
    {
        runSql(QStringLiteral("DROP TRIGGER IF EXISTS vn_test_end_cut ON s_content.\"%1\"").arg(table));
        runSql(QStringLiteral("DROP FUNCTION IF EXISTS s_content.vn_test_end_cut()"));
        runSql(QStringLiteral("DROP SEQUENCE IF EXISTS s_content.vn_test_end_cut"));
    }
    // A sequence is not rolled back with a transaction, so the count keeps the firing whose
    // session was ended. is_called false means nextval never ran, counted as 0; -1 means the read
    // failed.
    int fired() const
    {
        QSqlQuery query(dbUtils->getDb());
        return query.exec(QStringLiteral("SELECT CASE WHEN is_called THEN last_value ELSE 0 END FROM "
                                         "s_content.vn_test_end_cut"))
                   && query.next()
               ? query.value(0).toInt()
               : -1;
    }
    // False when any of the three statements failed; the tests check it before loading.
    bool ok = false;

private:
    // The table whose trigger the destructor drops.
    QString table;
};

// Reads what the second program writes, into said, until it has written the line (whether it did).
bool waitForLine(QProcess &second, QByteArray &said, const QByteArray &line)
{
    // Collects the second program's stdout, waiting up to 120 s for each chunk, until the line
    // with its newline is there; the newline keeps a longer line that starts the same from
    // counting.
    while (!said.contains(line + '\n') && second.waitForReadyRead(120000))
        said += second.readAllStandardOutput();
    return said.contains(line + '\n');
}

// While it lives, storing a contract of one register identifier stores another contract, with
// a second identifier, beside it: as another load, or a user, would store it between the
// moment a load read the contracts and the moment it reaches that identifier's row.
class TwinStoredMeanwhile
{
public:
    // The identifiers are spliced into the SQL as they stand, so they must hold no quote. The
    // stored twin gets only its identifier.
    TwinStoredMeanwhile(const QString &trigger, const QString &twin)
    {
        // The trigger fires only for the contract of the first identifier; the twin's own insert
        // does not meet the condition, so it does not fire again.
        const QString when = QStringLiteral("NEW.\"Ууидгезо\" = '%1'").arg(trigger);
        const QString store = QStringLiteral("INSERT INTO %1\"ДоговорныеДокументы\" (\"Ууидгезо\") VALUES ('%2');")
                                  .arg(postgres ? QStringLiteral("s_content.") : QString(), twin);
        // PostgreSQL needs a trigger function; the result of an AFTER row trigger is ignored, so
        // NULL does. SQLite takes the insert as the trigger body itself.
        if (postgres)
            ok = runSql(QStringLiteral("CREATE FUNCTION s_content.vn_test_twin() RETURNS trigger AS $$ BEGIN %1 "
                                       "RETURN NULL; END $$ LANGUAGE plpgsql").arg(store))
                 && runSql(QStringLiteral("CREATE TRIGGER vn_test_twin AFTER INSERT ON s_content.\"ДоговорныеДокументы\" "
                                          "FOR EACH ROW WHEN (%1) EXECUTE FUNCTION s_content.vn_test_twin()").arg(when));
        else
            ok = runSql(QStringLiteral("CREATE TRIGGER s_content.vn_test_twin AFTER INSERT ON \"ДоговорныеДокументы\" "
                                       "WHEN %1 BEGIN %2 END").arg(when, store));
    }
    // Drops what the constructor made; IF EXISTS so a failed set-up does not fail here.
    ~TwinStoredMeanwhile()
    {
        if (postgres) {
            runSql(QStringLiteral("DROP TRIGGER IF EXISTS vn_test_twin ON s_content.\"ДоговорныеДокументы\""));
            runSql(QStringLiteral("DROP FUNCTION IF EXISTS s_content.vn_test_twin()"));
        } else {
            runSql(QStringLiteral("DROP TRIGGER IF EXISTS s_content.vn_test_twin"));
        }
    }
    // False when the trigger, or on PostgreSQL its function, could not be made.
    bool ok = false;

private:
    // A default member initializer, so it is set before the constructor body uses it.
    const bool postgres = TestSupport::isPostgresRun();
};

} // namespace

// Each test function drives the import window end to end and reads the database back in privilege
// mode; the database persists between functions, so each uses identifiers of its own.
class WorkbookImportTest : public QObject
{
    Q_OBJECT
private:
    PluginTestBed bed;
    // Every workbook of the run lives here and goes with the test object.
    QTemporaryDir files;
    // Numbers the files, so no two workbooks share a path and a file a window still names is never
    // written over.
    int fileCount = 0;

    // A new file per workbook; an empty path when openpyxl did not write it, which callers check.
    QString write(const Book &book)
    {
        const QString path = files.filePath(QStringLiteral("book%1.xlsx").arg(++fileCount));
        return book.write(path) ? path : QString();
    }

    // Saved in the current directory; the path is logged only when the picture was written.
    static void savePicture(QWidget *window, const QString &name)
    {
        const QString path = QDir::current().absoluteFilePath(name);
        if (window->grab().save(path))
            qInfo().noquote() << "window picture:" << path;
    }

    // A window with the workbook chosen, checked and passed; null (with a failure) otherwise.
    QWidget *checkedWindow(const Book &book, ModalWidgetCloser &closer)
    {
        // Written first, since the file dialog is answered with its path.
        const QString path = write(book);
        if (path.isEmpty())
            return nullptr;
        QWidget *window = runImport();
        if (!window)
            return nullptr;
        chooseFile(window, path, closer);
        // The load button shows only once the check passed; otherwise the window stays open and
        // null is returned.
        return part<QToolButton>(window, "downloadButton")->isVisibleTo(window) ? window : nullptr;
    }

    // Presses "Загрузить" and lets the window go; the new journal record's id (0 when none).
    quint64 load(QWidget *window, const QString &comment = QString())
    {
        // Set just before the click. The tests show an empty comment stored as the default text
        // and a comment of two blanks stored as it is.
        part<QLineEdit>(window, "commentLineEdit")->setText(comment);
        return pressLoad(window);
    }

    // Loads while the status row of the contract with that identifier cannot be stored; 0 when
    // the failure could not be set up or no journal was made.
    quint64 loadFailingStatusOf(QWidget *window, const QString &identifier)
    {
        // Only the status part table's stored name is needed; the unit is given back at once.
        ObjectDataUnit *statusSet = setOf(statusAlias, MetabaseConstants::partTable, MetabaseConstants::partTables);
        const QString statusTable = statusSet->getDataUnit().storedTableName;
        objectDataHelper->deleteObjectDataUnit(statusSet);
        // Refuses the insert of a status row whose identifier is the given one, while the failing
        // object lives, which is only during the load.
        FailingWrites failing(statusTable, QStringLiteral("INSERT"),
                              QStringLiteral("NEW.\"Ууидгезо\" = '%1'").arg(identifier));
        // Nothing is loaded when the refusal could not be set up.
        return failing.ok ? load(window) : 0;
    }

    // The organisation of a party the contract rows name, stored once with that identifier.
    static quint64 party(const QString &identifier)
    {
        // Organisations persist for the whole run, so one made by an earlier test is reused; a
        // party is never stored twice.
        const QList<quint64> found = idsWith(organisationsAlias, QStringLiteral("Ууидгезо"), identifier);
        if (!found.isEmpty())
            return found.first();
        // A new organisation whose name is its identifier.
        return PluginTestBed::insert(organisationsAlias, {{QStringLiteral("Ууидгезо"), identifier},
                                                          {QStringLiteral("Наименование"), identifier}});
    }

    // The values of one column of an access register's rows for a contract, in ascending order.
    static QList<quint64> accessRows(const QString &registerAlias, const QString &column, quint64 contract)
    {
        // Sorted, so a test can compare with the pair qMin and qMax of the two organisations it
        // expects.
        QList<quint64> values;
        ObjectDataUnit *unit = setOf(registerAlias, MetabaseConstants::registerTable, MetabaseConstants::registerTables);
        if (unit->refresh({QStringLiteral("%1.Контракт = %2").arg(registerAlias).arg(contract)}))
            for (int row = 0; row < unit->getDataItemsCount(); ++row)
                values << unit->getObjectFieldValue(column, row).toULongLong();
        objectDataHelper->deleteObjectDataUnit(unit);
        std::sort(values.begin(), values.end());
        return values;
    }

    // Every stored row of the tables a load writes, one line each with every field, the key
    // and the UUID included. The access rows of load journals are left out: every load adds
    // its own journal.
    static QStringList storedRows()
    {
        // A fingerprint of everything a load can write, compared before and after a load to find
        // what changed.
        QStringList lines;
        const QString dictionary = MetabaseConstants::dictTable, registers = MetabaseConstants::registerTable;
        // The four dictionaries and the three access registers a load writes to.
        const QList<QPair<QString, QString>> tables{
            {programmesAlias, dictionary}, {organisationsAlias, dictionary}, {contractsAlias, dictionary},
            {stagesAlias, dictionary}, {QStringLiteral("ДоступОрганизацийКДоговорам"), registers},
            {QStringLiteral("ДоступГруппКДоговорам"), registers}, {QStringLiteral("ДоступОрганизацийКЗаписям"), registers}};
        for (const auto &table : tables) {
            ObjectDataUnit *unit = setOf(table.first, table.second,
                                         table.second == dictionary ? MetabaseConstants::dictTables
                                                                    : MetabaseConstants::registerTables);
            // A table that cannot be read still leaves a line, so a comparison notices it.
            if (!unit->refresh()) {
                lines << table.first + QStringLiteral(" not read");
                continue;
            }
            const int count = unit->getDataItemsCount();
            for (int row = 0; row < count; ++row) {
                const ObjectDataUnit::DataItem item = unit->getObjectDataItem(row, count);
                // Table alias, record id and shown text lead each line, so one record's line is
                // found by the prefix "alias id ".
                QStringList fields{table.first, QString::number(item.id), item.text};
                QStringList aliases = item.values.keys();
                // Sorted, so the line does not depend on the order the values come in.
                std::sort(aliases.begin(), aliases.end());
                for (const QString &alias : qAsConst(aliases)) {
                    const QVariant value = item.values.value(alias).value;
                    // Date-times keep their milliseconds, so a rewrite that only moves a change
                    // time still changes the line.
                    fields << alias + QLatin1Char('=')
                                  + (value.type() == QVariant::DateTime ? value.toDateTime().toString(Qt::ISODateWithMs)
                                                                        : value.toString());
                }
                const QString line = fields.join(QLatin1Char(' '));
                // Lines that name the journal alias are the access rows of journals; every load
                // adds one, so they would always differ.
                if (!line.contains(journalAlias))
                    lines << line;
            }
            objectDataHelper->deleteObjectDataUnit(unit);
        }
        return lines;
    }

    // How many rows of a register meet the condition (all with none).
    static int registerRows(const QString &registerAlias, const QString &condition = QString())
    {
        // -1 when the register could not be read, which no expected count matches.
        ObjectDataUnit *unit = setOf(registerAlias, MetabaseConstants::registerTable, MetabaseConstants::registerTables);
        const int count = unit->refresh(condition.isEmpty() ? QStringList() : QStringList{condition})
            ? unit->getDataItemsCount() : -1;
        objectDataHelper->deleteObjectDataUnit(unit);
        return count;
    }

    // The lines of one list that the other does not hold.
    static QStringList missingFrom(const QStringList &lines, const QStringList &other)
    {
        // Order does not matter; a line counts as missing only when the other list holds no equal
        // line.
        QStringList missing;
        for (const QString &line : lines)
            if (!other.contains(line))
                missing << line;
        return missing;
    }

    // How the log of a journal in progress names the program (this test program) and its process.
    static QString runBy(qint64 pid)
    {
        // The leading blank is part of the text the log carries after its start.
        return QStringLiteral(" программой «%1» (процесс %2)")
            .arg(QFileInfo(QCoreApplication::applicationFilePath()).fileName())
            .arg(pid);
    }

    // The next load (a workbook of title rows only) goes as usual and marks the journal left in
    // progress, whose log said startLog, as cut: its log then tells how many rows were stored
    // (stored: "Программа: загрузилось 1"), and its status rows stay.
    void nextLoadMarksItCut(quint64 journal, const QString &startLog, const QString &stored, int statusRowCount,
                            ModalWidgetCloser &closer)
    {
        // A workbook of title rows only writes nothing of its own, so what changes is the earlier
        // journal.
        QWidget *window = checkedWindow(Book::standard(), closer);
        QVERIFY(window);
        const quint64 next = load(window);
        QVERIFY(next);
        QCOMPARE(bed.recorder->count(), 0);
        QCOMPARE(text(journalAlias, next, QStringLiteral("СтатусЗагрузки")), QStringLiteral("Загрузка прошла успешно"));
        QCOMPARE(text(journalAlias, journal, QStringLiteral("СтатусЗагрузки")), QStringLiteral("Загрузка выполнена частично"));
        const QString log = text(journalAlias, journal, QStringLiteral("ЛогЗагрузки"));
        // The cut journal's log keeps its start and then says that it was cut.
        QVERIFY2(log.startsWith(startLog + QStringLiteral("Загрузка прервана: журнал не дописан")), qPrintable(log));
        // The count of stored rows is told per sheet.
        QVERIFY2(log.contains(QStringLiteral("«Загруженные сущности»: %1. ").arg(stored)), qPrintable(log));
        // The status rows written before the cut stay.
        QCOMPARE(statusRows(journal).size(), statusRowCount);
    }

private slots:
    void initTestCase()
    {
        // On a PostgreSQL run a server must be there; off it the tests use SQLite.
        if (TestSupport::isPostgresRun())
            VN_REQUIRE_POSTGRES();
        // A database of the test's own, from the demo database.
        QVERIFY2(bed.setUp(QStringLiteral("workbookimport")), qPrintable(bed.errorString()));
        QVERIFY(files.isValid());
    }
    void cleanupTestCase()
    {
        // Stops the writer first, so python ends as its input does.
        WorkbookWriter::stop();
        bed.tearDown();
    }
    void init()
    {
        // Cleared, so every recorder count a test checks is its own; the user is set back since
        // some tests connect as another one.
        bed.recorder->clear();
        QVERIFY(bed.demo.connectUser(QStringLiteral("demo")));
    }
    // No window of one test is left for the next to find as its own.
    void cleanup() { PluginTestBed::closeAllWindows(); }

    void everyGetOpensAWindowOfItsOwn()
    {
        // A new window shows only the file button; the load button and the progress bar come with
        // a checked workbook.
        QWidget *first = runImport();
        QVERIFY(first);
        QCOMPARE(first->windowTitle(), QStringLiteral("Импорт контактов из ЛЕМБ"));
        QVERIFY(!part<QToolButton>(first, "downloadButton")->isVisibleTo(first));
        QVERIFY(!part<QProgressBar>(first, "downloadProgress")->isVisibleTo(first));
        QCOMPARE(part<QToolButton>(first, "fileButton")->text(), QStringLiteral("Выберите файл"));
        savePicture(first, QStringLiteral("importform-new.png"));

        // Watches the first window across the second GET: it must stay open and shown.
        QPointer<QWidget> kept(first);
        QWidget *second = runImport();
        QVERIFY(second && second != first);
        QVERIFY(kept && kept->isVisible());

        // Only GET opens a window.
        QVERIFY(!runImport(MetabaseConstants::operationPOST));
    }

    void titlesAreCheckedBeforeTheLoad_data()
    {
        QTest::addColumn<QStringList>("edits");   // "sheet|row|column|text" ("~" empties), "-sheet" drops
        QTest::addColumn<QString>("message");     // empty: the workbook passes
        QTest::addColumn<int>("maximum");         // the progress maximum of a passing workbook

        // The heading of the programme sheet's wrong titles; several sheets follow in sheet order.
        const QString programmes = QStringLiteral("\n На листе Программ:");
        // When sheets are missing and titles wrong, the titles' part follows the sheets' after an
        // empty line.
        const QString titlesAfterSheets = QStringLiteral("\n\n") + wrongTitles;
        // Title rows only: no data rows, so the progress maximum is 0.
        QTest::newRow("correct workbook") << QStringList() << QString() << 0;
        QTest::newRow("another name in column 6 of the programmes")
            << QStringList{QStringLiteral("Программа|1|6|Название")} << programmes + QStringLiteral("\n-Наименование") << 0;
        // Titles are compared exactly, so letter case counts.
        QTest::newRow("letter case counts")
            << QStringList{QStringLiteral("Программа|1|1|ид")} << programmes + QStringLiteral("\n-ИД") << 0;
        // A blank after the title counts too.
        QTest::newRow("a blank at the end counts")
            << QStringList{QStringLiteral("Юридическое лицо|1|8|ИНН ")}
            << QStringLiteral("\n На листе Юридических лиц:\n-ИНН") << 0;
        // The contract sheet's end date title ends in a blank (see sheetTitles), so the title
        // without it is wrong.
        QTest::newRow("contract end date needs its blank")
            << QStringList{QStringLiteral("Контракт|1|35|Дата окончания")}
            << QStringLiteral("\n На листе контрактов:\n-Дата окончания ") << 0;
        // The obligation sheet's end date title has no blank, so one with a blank is wrong.
        QTest::newRow("obligation end date has none")
            << QStringList{QStringLiteral("Материальное обязательство|1|31|Дата окончания ")}
            << QStringLiteral("\n На листе Мат обязательств:\n-Дата окончания") << 0;
        QTest::newRow("several sheets, in sheet and column order")
            << QStringList{QStringLiteral("Шифр проекта|1|2|Имя"), QStringLiteral("Контракт|1|16|ФЦП"),
                           QStringLiteral("Программа|1|6|Имя"), QStringLiteral("Контракт|1|4|Шифр"),
                           QStringLiteral("Программа|1|1|Код")}
            << programmes + QStringLiteral("\n-ИД\n-Наименование\n На листе контрактов:\n-Шифр проекта\n-Программа"
                                           "\n На листе Шифр Контракта:\n-Наименование")
            << 0;
        // The missing sheet comes first, then the wrong titles of the sheets that are there.
        QTest::newRow("a missing sheet is named, with the wrong titles after it")
            << QStringList{QStringLiteral("-Шифр проекта"), QStringLiteral("Программа|1|6|Название")}
            << QStringLiteral("\n-Шифр проекта") + titlesAfterSheets + programmes + QStringLiteral("\n-Наименование") << 0;
        // Emptying the last title of the contract sheet and writing into columns no title is
        // listed for passes.
        QTest::newRow("columns past the used range and unlisted columns are not compared")
            << QStringList{QStringLiteral("Контракт|1|40|~"), QStringLiteral("Контракт|1|5|что угодно"),
                           QStringLiteral("Программа|1|2|что угодно")}
            << QString() << 0;
        // The maximum counts the data rows of four sheets: 10, 20, 5 and 30 rows (the cells sit on
        // rows 11, 21, 6 and 31, row 1 being titles), 65 in all; the obligation and project code
        // sheets do not count.
        QTest::newRow("rows of the four loaded sheets give the progress maximum")
            << QStringList{QStringLiteral("Программа|11|1|x"), QStringLiteral("Юридическое лицо|21|1|x"),
                           QStringLiteral("Этап контракта|6|1|x"), QStringLiteral("Контракт|31|1|x"),
                           QStringLiteral("Материальное обязательство|50|9|x"), QStringLiteral("Шифр проекта|9|1|x")}
            << QString() << 65;
    }

    void titlesAreCheckedBeforeTheLoad()
    {
        QFETCH(QStringList, edits);
        QFETCH(QString, message);
        QFETCH(int, maximum);
        Book book = Book::standard();
        // Each edit is "sheet|row|column|text"; "~" empties the cell, and a leading "-" drops the
        // sheet.
        for (const QString &edit : qAsConst(edits)) {
            if (edit.startsWith(QLatin1Char('-'))) {
                book.remove(edit.mid(1));
                continue;
            }
            const QStringList p = edit.split(QLatin1Char('|'));
            book.set(p.at(0), p.at(1).toInt(), p.at(2).toInt(), p.at(3) == QLatin1String("~") ? QVariant() : QVariant(p.at(3)));
        }
        const QString path = write(book);
        QVERIFY(!path.isEmpty());
        QWidget *window = runImport();
        QVERIFY(window);
        ModalWidgetCloser closer;
        chooseFile(window, path, closer);

        // The file button shows the chosen path, and the folder is remembered for the next dialog.
        QCOMPARE(part<QToolButton>(window, "fileButton")->text(), path);
        QCOMPARE(systemUtils->getLastDir(), QFileInfo(path).absolutePath());
        const QList<ModalWidgetCloser::Closed> boxes = closer.closed();
        const bool passes = message.isEmpty();
        // A refusal adds exactly one box after the file dialog.
        QCOMPARE(boxes.size(), passes ? 1 : 2);   // the file dialog, then the box of what is wrong
        QCOMPARE(boxes.at(0).className, QStringLiteral("QFileDialog"));
        QCOMPARE(part<QToolButton>(window, "downloadButton")->isVisibleTo(window), passes);
        QVERIFY(!part<QProgressBar>(window, "downloadProgress")->isVisibleTo(window));
        if (passes) {
            // Only a passing workbook shows the maximum.
            QCOMPARE(part<QProgressBar>(window, "downloadProgress")->maximum(), maximum);
            if (edits.isEmpty())
                savePicture(window, QStringLiteral("importform-checked.png"));
        } else {
            QCOMPARE(boxes.at(1).className, QStringLiteral("QMessageBox"));
            QCOMPARE(boxes.at(1).title, QStringLiteral("Внимание"));
            // The titles alone are told as such; a missing sheet comes first.
            QCOMPARE(boxes.at(1).text, (message.startsWith(QLatin1String("\n-")) ? missingSheets : wrongTitles) + message);
        }
        // The check speaks through a box the closer answers, not through the recorder.
        QCOMPARE(bed.recorder->count(), 0);
    }

    void aRefusedWorkbookTakesBackTheLoadButton()
    {
        // The first, correct workbook shows the load button; the wrong one chosen next must hide
        // it again.
        Book wrong = Book::standard();
        wrong.set(QStringLiteral("Программа"), 1, 6, QStringLiteral("Название"));
        const QString wrongPath = write(wrong);
        ModalWidgetCloser closer;
        QWidget *window = checkedWindow(Book::standard(), closer);
        QVERIFY(window);
        chooseFile(window, wrongPath, closer);
        QVERIFY(!part<QToolButton>(window, "downloadButton")->isVisibleTo(window));
        // The button names the wrong file, which stays chosen.
        QCOMPARE(part<QToolButton>(window, "fileButton")->text(), wrongPath);

        // A cancelled choice changes nothing.
        chooseFile(window, QString(), closer);
        QCOMPARE(part<QToolButton>(window, "fileButton")->text(), wrongPath);
        // The last closed dialog was answered with nothing, as a cancel.
        QCOMPARE(closer.closed().last().answer, QString());
    }

    void filesThatAreNoWorkbookAreRefusedWithAMessage_data()
    {
        QTest::addColumn<QByteArray>("content");   // "HALF" stands for the first half of a real workbook
        QTest::newRow("text") << QByteArray("ИД;Наименование\n1;Программа\n");
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("cut off workbook") << QByteArray("HALF");
    }

    void filesThatAreNoWorkbookAreRefusedWithAMessage()
    {
        QFETCH(QByteArray, content);
        // "HALF" is the first half of the bytes of a real workbook: a cut-off archive.
        if (content == "HALF") {
            QFile whole(write(Book::standard()));
            QVERIFY(whole.open(QIODevice::ReadOnly));
            const QByteArray data = whole.readAll();
            content = data.left(data.size() / 2);
        }
        // A name of its own, counted with the workbooks.
        const QString path = files.filePath(QStringLiteral("damaged%1.xlsx").arg(++fileCount));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();

        ModalWidgetCloser closer;
        // A correct workbook first, so the load button is shown and must be taken away.
        QWidget *window = checkedWindow(Book::standard(), closer);
        QVERIFY(window);
        chooseFile(window, path, closer);

        // Refused with one error through the recorder, its detail starting with the path.
        QCOMPARE(bed.recorder->count(), 1);
        QCOMPARE(bed.recorder->last().kind, MessageSink::Error);
        QCOMPARE(bed.recorder->last().message, refusedOpen);
        QVERIFY(bed.recorder->last().detail.startsWith(path));
        QCOMPARE(part<QToolButton>(window, "fileButton")->text(), path);
        // The button stays hidden after the refusal.
        QVERIFY(!part<QToolButton>(window, "downloadButton")->isVisibleTo(window));
    }

    void loadsProgrammesAndOrganisationsIntoTheJournal()
    {
        // Identifiers the demo database holds, and new ones; one holds a quote.
        const QString demoProgramme = QStringLiteral("b2e1d8f3-0002-4000-8000-000000000001");
        const QString otherProgramme = QStringLiteral("b2e1d8f3-0002-4000-8000-000000000002");
        const QString quoted = QStringLiteral("prog'quote");
        const QString minobr = QStringLiteral("a1f0c7e2-0001-4000-8000-000000000001");
        const QString orionNew = QStringLiteral("ext-org-orion");
        const QString newOrg = QStringLiteral("ext-org-new");
        // A programme with a new identifier; the second insert below must be refused.
        const quint64 firstTwin = PluginTestBed::insert(programmesAlias, {{QStringLiteral("Ууидгезо"), QStringLiteral("twin")},
                                                                          {QStringLiteral("Наименование"), QStringLiteral("Первый")}});
        // The database keeps a register identifier once: no second programme takes it.
        const quint64 secondTwin = PluginTestBed::insert(programmesAlias, {{QStringLiteral("Ууидгезо"), QStringLiteral("twin")},
                                                                           {QStringLiteral("Наименование"), QStringLiteral("Второй")}});
        // The first programme is stored and the second is not.
        QVERIFY(firstTwin && !secondTwin);
        // A fax is set, so the update of the row, which gives no fax, must clear it.
        QVERIFY(setField(organisationsAlias, 1, QStringLiteral("Факс"), QStringLiteral("+7 495 000-00-00")));
        // The taxpayer number of organisation 5, used by a row without an identifier, which must
        // write nothing.
        const QString universityTaxNumber = text(organisationsAlias, 5, QStringLiteral("ИНН"));

        Book book = Book::standard();
        const QString p = QStringLiteral("Программа"), o = QStringLiteral("Юридическое лицо");
        // Five programme rows: one found by identifier, one without an identifier, one with a
        // quote, the twin, and one whose identifier ends in a blank.
        book.append(p, {{1, demoProgramme}, {6, QStringLiteral("Оборонно-промышленный комплекс, новая редакция")}});
        book.append(p, {{6, QStringLiteral("Строка без ИД")}});
        book.append(p, {{1, quoted}, {6, QStringLiteral("Программа с кавычкой")}});
        book.append(p, {{1, QStringLiteral("twin")}, {6, QStringLiteral("Обновлен первый")}});
        book.append(p, {{1, otherProgramme + QLatin1Char(' ')}, {6, QStringLiteral("С пробелом в конце")}});
        // Found by its identifier: every field is rewritten, an empty fax too.
        book.append(o, {{1, minobr}, {2, QStringLiteral("Министерство науки")}, {3, QStringLiteral("Минобрнауки")},
                        {6, QStringLiteral("1037700160222")}, {7, QStringLiteral("00083204")},
                        {8, QStringLiteral("7710539135")}, {9, QStringLiteral("771001001")},
                        {10, QStringLiteral("45286585000")}, {11, QStringLiteral("12")}, {12, QStringLiteral("1329000")},
                        {13, QStringLiteral("Москва, Тверская, 11")}, {14, QStringLiteral("Москва, а/я 1")},
                        {15, QStringLiteral("+7 495 547-13-16")}, {17, QStringLiteral("info@minobr.example")}});
        // Found by its taxpayer number, given as a number: it takes the new identifier.
        book.append(o, {{1, orionNew}, {3, QStringLiteral("КБ Орион")}, {8, 7801000033.0}});
        // No identifier: nothing happens even though the taxpayer number is known.
        book.append(o, {{3, QStringLiteral("Без ИД")}, {8, universityTaxNumber}});
        // An organisation with nothing stored under its identifier or taxpayer number: it is
        // inserted.
        book.append(o, {{1, newOrg}, {2, QStringLiteral("ООО «Новая»")}, {3, QStringLiteral("Новая")},
                        {13, QStringLiteral("Казань, Кремлевская, 1")}, {14, QStringLiteral("Казань, а/я 2")}});

        ModalWidgetCloser closer;
        // A QPointer, since the load deletes the window.
        QPointer<QWidget> window = checkedWindow(book, closer);
        QVERIFY(window);
        auto *progress = part<QProgressBar>(window, "downloadProgress");
        auto *sheetLabel = part<QLabel>(window, "sheetLabel");
        // 5 programme rows plus 4 organisation rows give 9.
        QCOMPARE(progress->maximum(), 9);
        QStringList seen;   // what the window showed at each progress step
        // Notes, at each progress step, the sheet the label shows and whether the bar is shown.
        connect(progress, &QProgressBar::valueChanged, this, [&](int value) {
            seen << QStringLiteral("%1 %2 %3").arg(sheetLabel->isVisible() ? sheetLabel->text() : QString())
                        .arg(value).arg(progress->isVisible() ? QStringLiteral("shown") : QStringLiteral("hidden"));
            // The window's picture at step 7, during the organisations.
            if (value == 7)
                savePicture(window, QStringLiteral("importform-loading.png"));
        });

        // One second back, so a creation time rounded to the second still falls inside.
        const QDateTime started = QDateTime::currentDateTime().addSecs(-1);
        // A comment of two blanks, stored as given rather than replaced by the default.
        const quint64 journal = load(window, QStringLiteral("  "));
        QVERIFY(journal);
        // A successful load closes the window.
        QVERIFY(!window);
        QCOMPARE(bed.recorder->count(), 0);

        const QString onProgrammes = QStringLiteral("Загружается лист «Программа» %1 shown");
        const QString onOrganisations = QStringLiteral("Загружается лист «Юридическое лицо» %1 shown");
        QStringList expectedSteps;
        // Steps 1 to 5 on the programme sheet, 6 to 9 on the organisation sheet; the row without
        // an identifier moves the bar too.
        for (int step = 1; step <= 5; ++step)
            expectedSteps << onProgrammes.arg(step);
        for (int step = 6; step <= 9; ++step)
            expectedSteps << onOrganisations.arg(step);
        QCOMPARE(seen, expectedSteps);

        // Every row passed, so the status is complete success.
        QCOMPARE(text(journalAlias, journal, QStringLiteral("СтатусЗагрузки")), QStringLiteral("Загрузка прошла успешно"));
        QCOMPARE(text(journalAlias, journal, QStringLiteral("Комментарий")), QStringLiteral("  "));
        // The journal is made by the current user.
        QCOMPARE(PluginTestBed::field(journalAlias, journal, QStringLiteral("СозданПользователь")).toULongLong(),
                 dbUtils->currentUser().id);
        const QDateTime at = PluginTestBed::field(journalAlias, journal, QStringLiteral("ДатаСозданияДокумента")).toDateTime();
        // Made during this load, within a second either side.
        QVERIFY2(at >= started && at <= QDateTime::currentDateTime().addSecs(1), qPrintable(at.toString(Qt::ISODate)));
        // The log says nothing of the rows without an identifier.
        QCOMPARE(text(journalAlias, journal, QStringLiteral("ЛогЗагрузки")),
                 QStringLiteral("Обновляю программу с уже существующим УУИДГЕЗО(%1)\n").arg(demoProgramme)
                     + QStringLiteral("Загружаю программу с новым УУИДГЕЗО (%1)\n").arg(quoted)
                     + QStringLiteral("Обновляю программу с уже существующим УУИДГЕЗО(twin)\n")
                     + QStringLiteral("Загружаю программу с новым УУИДГЕЗО (%1 )\n").arg(otherProgramme)
                     + QStringLiteral("Организация с УУИДГЕЗО(%1) уже существует,обновляю\n").arg(minobr)
                     + QStringLiteral("Для организации с УУИДГЕЗО(%1) найдена организация с идентичным "
                                      "ИНН(7801000033),синхронизирую\n").arg(orionNew)
                     + QStringLiteral("Загружаю организацию с УУИДГЕЗО(%1)\n").arg(newOrg));
        const QString programme = QStringLiteral("Программа"), organisation = QStringLiteral("Организация");
        const QString loaded = QStringLiteral("Загрузилось");
        // Seven status rows, one per row with an identifier, in workbook order.
        QCOMPARE(statusRows(journal),
                 (QList<QStringList>{{programme, demoProgramme, updated, updatedProgramme},
                                     {programme, quoted, loaded, none},
                                     {programme, QStringLiteral("twin"), updated, updatedProgramme},
                                     {programme, otherProgramme + QLatin1Char(' '), loaded, none},
                                     {organisation, minobr, updated, none},
                                     {organisation, orionNew, updated, none},
                                     {organisation, newOrg, loaded, none}}));

        // Programmes.
        QCOMPARE(text(programmesAlias, 1, QStringLiteral("Наименование")),
                 QStringLiteral("Оборонно-промышленный комплекс, новая редакция"));
        // The quoted identifier is stored once, with the quote.
        QCOMPARE(idsWith(programmesAlias, QStringLiteral("Ууидгезо"), quoted).size(), 1);
        QCOMPARE(text(programmesAlias, firstTwin, QStringLiteral("Наименование")), QStringLiteral("Обновлен первый"));
        // Only the first twin has the identifier.
        QCOMPARE(idsWith(programmesAlias, QStringLiteral("Ууидгезо"), QStringLiteral("twin")), QList<quint64>{firstTwin});
        // The stored programme keeps its identifier without the blank; the identifier with the
        // blank made a new programme.
        QCOMPARE(text(programmesAlias, 2, QStringLiteral("Ууидгезо")), otherProgramme);
        QCOMPARE(idsWith(programmesAlias, QStringLiteral("Ууидгезо"), otherProgramme + QLatin1Char(' ')).size(), 1);

        // Organisations: the update writes both address pairs, clears the fax and the flag; the
        // short name is the one the contracts show of their head executor too.
        QCOMPARE(text(organisationsAlias, 1, QStringLiteral("НаименованиеПолное")), QStringLiteral("Министерство науки"));
        // The short name goes to both Наименование and СокращенноеНаименование.
        QCOMPARE(text(organisationsAlias, 1, QStringLiteral("Наименование")), QStringLiteral("Минобрнауки"));
        QCOMPARE(text(organisationsAlias, 1, QStringLiteral("СокращенноеНаименование")), QStringLiteral("Минобрнауки"));
        QCOMPARE(text(organisationsAlias, 1, QStringLiteral("Окато1")), QStringLiteral("45286585000"));
        // The legal address is written to both address fields, the postal one likewise.
        QCOMPARE(text(organisationsAlias, 1, QStringLiteral("УлицаNДома")), QStringLiteral("Москва, Тверская, 11"));
        QCOMPARE(text(organisationsAlias, 1, QStringLiteral("ЮридическийАдрес")), QStringLiteral("Москва, Тверская, 11"));
        QCOMPARE(text(organisationsAlias, 1, QStringLiteral("УлицаNДомаПочтовая")), QStringLiteral("Москва, а/я 1"));
        QCOMPARE(text(organisationsAlias, 1, QStringLiteral("ПочтовыйАдрес")), QStringLiteral("Москва, а/я 1"));
        QCOMPARE(text(organisationsAlias, 1, QStringLiteral("Факс")), QString());
        QCOMPARE(PluginTestBed::field(organisationsAlias, 1, QStringLiteral("ЮридическийИПочтовыйАдресаСовпадают")).toBool(),
                 false);
        // The organisation found by taxpayer number takes the row's identifier; its full name is
        // cleared, as the row gives none.
        QCOMPARE(text(organisationsAlias, 3, QStringLiteral("Ууидгезо")), orionNew);
        QCOMPARE(text(organisationsAlias, 3, QStringLiteral("НаименованиеПолное")), QString());
        // The row without an identifier changed nothing.
        QCOMPARE(text(organisationsAlias, 5, QStringLiteral("Наименование")), QStringLiteral("ФГАОУ ВО «Университет Север»"));
        // A new organisation gets what an update would give it.
        const QList<quint64> inserted = idsWith(organisationsAlias, QStringLiteral("Ууидгезо"), newOrg);
        // Inserted once.
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(text(organisationsAlias, inserted.first(), QStringLiteral("УлицаNДома")), QStringLiteral("Казань, Кремлевская, 1"));
        QCOMPARE(text(organisationsAlias, inserted.first(), QStringLiteral("ЮридическийАдрес")), QStringLiteral("Казань, Кремлевская, 1"));
        QCOMPARE(text(organisationsAlias, inserted.first(), QStringLiteral("УлицаNДомаПочтовая")), QStringLiteral("Казань, а/я 2"));
        QCOMPARE(text(organisationsAlias, inserted.first(), QStringLiteral("ПочтовыйАдрес")), QStringLiteral("Казань, а/я 2"));
        QCOMPARE(text(organisationsAlias, inserted.first(), QStringLiteral("СокращенноеНаименование")), QStringLiteral("Новая"));
        // A new organisation gets the flag written as false, not left null.
        const QVariant together = PluginTestBed::field(organisationsAlias, inserted.first(),
                                                       QStringLiteral("ЮридическийИПочтовыйАдресаСовпадают"));
        QVERIFY(!together.isNull() && !together.toBool());

        // The user's organisation may see the record, and its card is open.
        ObjectDataUnit *access = setOf(QStringLiteral("ДоступОрганизацийКЗаписям"), MetabaseConstants::registerTable,
                                       MetabaseConstants::registerTables);
        // The journal's access row is found by the journal's UUID; exactly one.
        QVERIFY(access->refresh({QStringLiteral("ДоступОрганизацийКЗаписям.UuidОбъекта = '%1'")
                                     .arg(text(journalAlias, journal, QStringLiteral("УУИД")))}));
        QCOMPARE(access->getDataItemsCount(), 1);
        objectDataHelper->deleteObjectDataUnit(access);
        // The load ends by opening the journal's card.
        QVERIFY(journalCardOpen(journal));

        // The same workbook again: every row finds its record as the row gives it, and nothing
        // is written; the journal tells it as an update, the log that nothing was written.
        PluginTestBed::closeAllWindows();
        // Counts and change times to prove the second load wrote nothing.
        const int programmeCount = PluginTestBed::ids(programmesAlias).size();
        const QString changedAt = QStringLiteral("ДатаИзмененияДокумента");
        const QVariant programmeChanged = PluginTestBed::field(programmesAlias, 1, changedAt);
        const QVariant organisationChanged = PluginTestBed::field(organisationsAlias, inserted.first(), changedAt);
        // The same Book, written again to a new file.
        QWidget *again = checkedWindow(book, closer);
        QVERIFY(again);
        const quint64 second = load(again);
        QVERIFY(second);
        // No comment given: the default text is stored.
        QCOMPARE(text(journalAlias, second, QStringLiteral("Комментарий")), QStringLiteral("Вы не указали никаких комментариев"));
        // Every row now finds its record and counts as updated, the programmes with their remark.
        QCOMPARE(statusRows(second),
                 (QList<QStringList>{{programme, demoProgramme, updated, updatedProgramme},
                                     {programme, quoted, updated, updatedProgramme},
                                     {programme, QStringLiteral("twin"), updated, updatedProgramme},
                                     {programme, otherProgramme + QLatin1Char(' '), updated, updatedProgramme},
                                     {organisation, minobr, updated, none},
                                     {organisation, orionNew, updated, none},
                                     {organisation, newOrg, updated, none}}));
        // One unchanged line per row, in row order.
        QCOMPARE(text(journalAlias, second, QStringLiteral("ЛогЗагрузки")),
                 unchangedLine(programme, demoProgramme) + unchangedLine(programme, quoted)
                     + unchangedLine(programme, QStringLiteral("twin"))
                     + unchangedLine(programme, otherProgramme + QLatin1Char(' ')) + unchangedLine(organisation, minobr)
                     + unchangedLine(organisation, orionNew) + unchangedLine(organisation, newOrg));
        QCOMPARE(text(journalAlias, second, QStringLiteral("СтатусЗагрузки")), QStringLiteral("Загрузка прошла успешно"));
        // No new programme, and the change times are those of the first load.
        QCOMPARE(PluginTestBed::ids(programmesAlias).size(), programmeCount);
        QCOMPARE(PluginTestBed::field(programmesAlias, 1, changedAt), programmeChanged);
        QCOMPARE(PluginTestBed::field(organisationsAlias, inserted.first(), changedAt), organisationChanged);
    }

    void titleOnlySheetsGiveAnEmptySuccessfulJournal()
    {
        // Title rows only.
        Book book = Book::standard();
        ModalWidgetCloser closer;
        QPointer<QWidget> window = checkedWindow(book, closer);
        QVERIFY(window);
        const quint64 journal = load(window);
        QVERIFY(journal);
        QVERIFY(!window);
        QCOMPARE(text(journalAlias, journal, QStringLiteral("СтатусЗагрузки")), QStringLiteral("Загрузка прошла успешно"));
        QCOMPARE(text(journalAlias, journal, QStringLiteral("Комментарий")), QStringLiteral("Вы не указали никаких комментариев"));
        // No row, no log line: the log stays empty.
        QCOMPARE(text(journalAlias, journal, QStringLiteral("ЛогЗагрузки")), QString());
        QVERIFY(statusRows(journal).isEmpty());
        QCOMPARE(bed.recorder->count(), 0);
    }

    void failedWritesLeaveTheirRemarks_data()
    {
        // Each case refuses one write event on one table during the load.
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QVariantMap>("cells");   // column -> value
        QTest::addColumn<QString>("logLine");
        QTest::addColumn<QString>("remark");

        const QString p = QStringLiteral("Программа"), o = QStringLiteral("Юридическое лицо");
        // A new programme refused at its INSERT.
        QTest::newRow("new programme")
            << programmesAlias << QStringLiteral("INSERT") << p << QVariantMap{{QStringLiteral("1"), QStringLiteral("fail-prog")}}
            << QStringLiteral("Программу с новым УУИДГЕЗО(fail-prog) загрузить не удалось,недостаточно прав\n")
            << QStringLiteral("Запрос на добавление ФЦП в базу не выполнен,загрузка записи невозможна");
        // A stored programme refused at its UPDATE.
        QTest::newRow("stored programme")
            << programmesAlias << QStringLiteral("UPDATE") << p
            << QVariantMap{{QStringLiteral("1"), QStringLiteral("b2e1d8f3-0002-4000-8000-000000000002")}}
            << QStringLiteral("Обновить программу с уже существующим УУИДГЕЗО(b2e1d8f3-0002-4000-8000-000000000002) "
                              "не удалось,проверьте права\n")
            << QStringLiteral("Запрос на обновление ФЦП не выполнен,обновление записи невозможно");
        QTest::newRow("organisation by identifier")
            << organisationsAlias << QStringLiteral("UPDATE") << o
            << QVariantMap{{QStringLiteral("1"), QStringLiteral("a1f0c7e2-0001-4000-8000-000000000004")}}
            << QStringLiteral("Организация с УУИДГЕЗО(a1f0c7e2-0001-4000-8000-000000000004) уже существует,но обновить "
                              "ее не удалось,проверьте права\n")
            << QStringLiteral("Запрос на обновление организации не выполнен,обновление записи невозможно");
        // An organisation found by taxpayer number; the sync is an UPDATE.
        QTest::newRow("organisation by taxpayer number")
            << organisationsAlias << QStringLiteral("UPDATE") << o
            << QVariantMap{{QStringLiteral("1"), QStringLiteral("fail-sync")}, {QStringLiteral("8"), QStringLiteral("6600000044")}}
            << QStringLiteral("Для организации с УУИДГЕЗО(fail-sync) найдена организация с идентичным ИНН(6600000044),"
                              "однако синхронизация не удалась,проверьте права\n")
            << QStringLiteral("Запрос на обновление организации не выполнен,синхронизация записи невозможна");
        // A new organisation refused at its INSERT.
        QTest::newRow("new organisation")
            << organisationsAlias << QStringLiteral("INSERT") << o << QVariantMap{{QStringLiteral("1"), QStringLiteral("fail-org")}}
            << QStringLiteral("Загрузка организации с УУИДГЕЗО(fail-org) не выполнена,проверьте права\n")
            << QStringLiteral("Запрос на загрузку организации не выполнен,загрузка записи невозможна");
    }

    void failedWritesLeaveTheirRemarks()
    {
        QFETCH(QString, table);
        QFETCH(QString, event);
        QFETCH(QString, sheet);
        QFETCH(QVariantMap, cells);
        QFETCH(QString, logLine);
        QFETCH(QString, remark);
        Book book = Book::standard();
        QMap<int, QVariant> row;
        // QVariantMap keys are texts; the Book wants column numbers.
        for (auto it = cells.cbegin(); it != cells.cend(); ++it)
            row.insert(it.key().toInt(), it.value());
        book.append(sheet, row);
        ModalWidgetCloser closer;
        QWidget *window = checkedWindow(book, closer);
        QVERIFY(window);

        quint64 journal = 0;
        {
            // The refusal lives only during the load, so the reads after it are not refused.
            FailingWrites failing(table, event);
            QVERIFY(failing.ok);
            journal = load(window);
        }
        QVERIFY(journal);
        QCOMPARE(text(journalAlias, journal, QStringLiteral("ЛогЗагрузки")), logLine);
        const QList<QStringList> rows = statusRows(journal);
        QCOMPARE(rows.size(), 1);
        // mid(1) drops the entity: identifier, error status and remark are compared.
        QCOMPARE(rows.first().mid(1), (QStringList{cells.value(QStringLiteral("1")).toString(),
                                                   QStringLiteral("Произошла ошибка"), remark}));
        // A row that was not written leaves the load partly done; the journal's card, which
        // opens, says so, and no box of the load's own comes up.
        QCOMPARE(text(journalAlias, journal, QStringLiteral("СтатусЗагрузки")), QStringLiteral("Загрузка выполнена частично"));
        QCOMPARE(bed.recorder->count(), 0);
        // Only the file dialog was closed; the load shows no box of its own.
        QCOMPARE(closer.count(), 1);   // the file dialog
        QVERIFY(journalCardOpen(journal));
    }

    // Neither the journal record nor its access row can be written: no journal is stored,
    // without its access row either, and nothing is loaded.
    // A journal refused, or whose session ends at its write or at its COMMIT (told as the lost
    // connection, no matter of rights), stops the load before anything is written.
    void aJournalThatCannotBeWrittenStopsTheLoad_data()
    {
        // Which table's INSERT fails, whether by refusal or by ending the session.
        QTest::addColumn<QString>("failingTable");
        QTest::addColumn<bool>("sessionEnds");
        QTest::addColumn<bool>("atCommit");
        QTest::newRow("the journal record") << journalAlias << false << false;
        QTest::newRow("its access row") << QStringLiteral("ДоступОрганизацийКЗаписям") << false << false;
        QTest::newRow("the journal record, its session ended") << journalAlias << true << false;
        QTest::newRow("its access row, its session ended") << QStringLiteral("ДоступОрганизацийКЗаписям") << true << false;
        // At COMMIT only for the journal record.
        QTest::newRow("its COMMIT, its session ended") << journalAlias << true << true;
    }
    void aJournalThatCannotBeWrittenStopsTheLoad()
    {
        QFETCH(QString, failingTable);
        QFETCH(bool, sessionEnds);
        QFETCH(bool, atCommit);
        // Ending a session needs PostgreSQL.
        if (sessionEnds && !TestSupport::isPostgresRun())
            QSKIP("a session is ended on PostgreSQL only");
        Book book = Book::standard();
        // Rows that must not be written.
        book.append(QStringLiteral("Программа"), {{1, QStringLiteral("never-written")}});
        book.append(QStringLiteral("Юридическое лицо"), {{1, QStringLiteral("never-written-org")}});
        ModalWidgetCloser closer;
        QPointer<QWidget> window = checkedWindow(book, closer);
        QVERIFY(window);
        // The status rows stored before, to show none is added.
        const int statusCount = PluginTestBed::ids(PluginTestBed::table(statusAlias)).size();
        const QList<quint64> journals = PluginTestBed::ids(journalAlias);
        // While the user reads why, another load may start.
        Watcher other;
        QVERIFY(other.ok);
        // Counts boxes and notes whether another load could start while the box is up, which means
        // the lock of loads is given back before the user is told.
        int boxes = 0;
        bool loadsFreeAtBox = false;
        bed.recorder->setMessageWatcher([&](const MessageRecorder::Message &) {
            ++boxes;
            loadsFreeAtBox = other.loadsFree();
        });
        if (sessionEnds) {
            // An empty condition: the first INSERT into the table ends the session.
            JournalEndEndsItsSession cut(QStringLiteral("INSERT"), failingTable, QString(), atCommit);
            QVERIFY(cut.ok);
            QCOMPARE(load(window), quint64(0));
            // Fired once: the load does not write the journal again after the session ended.
            QCOMPARE(cut.fired(), 1);
        } else {
            FailingWrites failing(failingTable, QStringLiteral("INSERT"));
            QVERIFY(failing.ok);
            QCOMPARE(load(window), quint64(0));
        }
        bed.recorder->setMessageWatcher(nullptr);
        QCOMPARE(boxes, 1);
        QVERIFY(loadsFreeAtBox);
        QCOMPARE(bed.recorder->count(), 1);
        QCOMPARE(bed.recorder->last().kind, MessageSink::Error);
        QCOMPARE(bed.recorder->last().message, noJournal);
        // A lost session is told as such; a refusal asks to check rights and choose the file
        // again.
        QCOMPARE(bed.recorder->last().hint, sessionEnds ? ConnectionState::lostText(true)
                                                        : QStringLiteral("Проверьте права на журнал загрузок из ЛЕМБ и "
                                                                         "выберите файл заново"));
        QVERIFY(idsWith(programmesAlias, QStringLiteral("Ууидгезо"), QStringLiteral("never-written")).isEmpty());
        QVERIFY(idsWith(organisationsAlias, QStringLiteral("Ууидгезо"), QStringLiteral("never-written-org")).isEmpty());
        // Nothing stored, not even a status row or a journal.
        QCOMPARE(PluginTestBed::ids(PluginTestBed::table(statusAlias)).size(), statusCount);
        QCOMPARE(PluginTestBed::ids(journalAlias), journals);
        // No transaction left open on the connection.
        QVERIFY(!dbUtils->haveTransaction());
        // The window stays for another try, with the released workbook out of reach.
        QVERIFY(window && window->isVisible());
        // The load button is hidden: the workbook must be chosen again.
        QVERIFY(!part<QToolButton>(window, "downloadButton")->isVisibleTo(window));
        QVERIFY(!part<QProgressBar>(window, "downloadProgress")->isVisibleTo(window));
    }

    // Contract and stage rows, one a case: the way each takes (new, by identifier, by its own
    // keys, stopped for a record it refers to) and what the journal says of it.
    void contractAndStageRowsLeaveTheirRemarks_data()
    {
        QTest::addColumn<QString>("prepare");     // a stored record the row is to find
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QVariantMap>("cells");   // column -> value; "EXEC", "CUST" name the parties
        QTest::addColumn<QVariantList>("obligations");   // of a stage: rows of columns 29, 30, 31
        QTest::addColumn<QString>("failing");     // "table|event" refused during the load
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("remark");
        QTest::addColumn<QString>("logLine");
        QTest::addColumn<QString>("journalStatus");
        QTest::addColumn<QVariantMap>("fields");  // of the record with the row's identifier

        // Sheet names, statuses and texts the cases share.
        const QString contract = QStringLiteral("Контракт"), stage = QStringLiteral("Этап контракта");
        const QString loaded = QStringLiteral("Загрузилось"), updated = QStringLiteral("Обновилось");
        const QString failed = QStringLiteral("Произошла ошибка");
        const QString complete = QStringLiteral("Загрузка прошла успешно");
        const QString partly = QStringLiteral("Загрузка выполнена частично");
        // The remark of a new contract, ending in a blank.
        const QString newContractRemark =
            QStringLiteral("Не забудьте заполнить поля \"Вид работы\" и \"Тип договорного документа\" ");
        const QString contracts = QStringLiteral("ДоговорныеДокументы"), stages = QStringLiteral("Этапы");
        // A contract row: identifier, itself as parent (a head contract), EXEC and CUST
        // placeholders replaced in the test by the two parties, and number "N-" plus the
        // identifier; `more` adds or replaces columns.
        auto row = [](const QString &id, const QVariantMap &more) {
            QVariantMap cells{{QStringLiteral("1"), id}, {QStringLiteral("8"), id}, {QStringLiteral("20"), QStringLiteral("EXEC")},
                              {QStringLiteral("21"), QStringLiteral("CUST")}, {QStringLiteral("34"), QStringLiteral("N-") + id}};
            for (auto it = more.cbegin(); it != more.cend(); ++it)
                cells.insert(it.key(), it.value());
            return cells;
        };
        // Contracts the demo database holds; their stages expect contract record ids 4 and 2.
        const QString stateContract = QStringLiteral("c3f2e9a4-0003-4000-8000-000000000004");
        const QString subcontract = QStringLiteral("c3f2e9a4-0003-4000-8000-000000000002");
        // A stage row: identifier, the contract's identifier, and name "Этап " plus the
        // identifier.
        auto stageRow = [](const QString &id, const QString &contractId) {
            return QVariantMap{{QStringLiteral("1"), id}, {QStringLiteral("3"), contractId},
                               {QStringLiteral("4"), QStringLiteral("Этап ") + id}};
        };
        // The first obligation has a whole sum and text dates, the second a decimal comma and real
        // date cells, the third nothing. The stage price is 100 + 2.5 = 102.5.
        const QVariantList twoObligations{
            QVariantList{100, QStringLiteral("01.03.2015"), QStringLiteral("30.06.2015")},
            QVariantList{QStringLiteral("2,5"), QStringLiteral("=date:2015-02-01"), QStringLiteral("=date:2015-12-31")},
            QVariantList{QVariant(), QVariant(), QVariant()}};
        // A cell that cannot be read is named in the row's remark and in the log.
        auto cell = [](const QString &where, const QString &value, const QString &outcome) {
            // The text of a cell that cannot be read. `where` closes the sheet's quote itself,
            // giving for example: Лист «Контракт», строка 2, столбец 24 «Сумма»: значение «пятьсот
            // тысяч» не прочитано как сумма и не записано.
            return QStringLiteral("Лист «%1: значение «%2» не прочитано как %3").arg(where, value, outcome);
        };
        const QString notWritten = QStringLiteral("сумма и не записано");
        const QString dateNotWritten = QStringLiteral("дата ДД.ММ.ГГГГ и не записано");

        // The budget is the price less own works: 123456789.12 - 23456789.02 = 100000000.1. With
        // no project code the work's name is "№" and the number.
        QTest::newRow("new state contract")
            << QString() << contract
            << row(QStringLiteral("k-new"), {{QStringLiteral("24"), QStringLiteral("123456789,12")},
                                             {QStringLiteral("40"), 23456789.02},
                                             {QStringLiteral("30"), QStringLiteral("01.02.2015 10:30:00")},
                                             {QStringLiteral("35"), QStringLiteral("=date:2015-12-31")}})
            << QVariantList() << QString() << loaded << newContractRemark
            << QStringLiteral("Загружаю контракт с УУИДГЕЗО(k-new)\n") << complete
            << QVariantMap{{QStringLiteral("ЦенаРаботы"), 123456789.12}, {QStringLiteral("ГосударственныйБюджет"), 100000000.1},
                           {QStringLiteral("СчетчикКонтракта"), 333}, {QStringLiteral("ТипДоговорногоДокумента"), 1},
                           {QStringLiteral("ДатаНачалаВыполненияРабот"), QDate(2015, 2, 1)},
                           {QStringLiteral("ДатаОкончанияВыполненияРабот"), QDate(2015, 12, 31)},
                           {QStringLiteral("НаименованиеРаботы"), QStringLiteral("№N-k-new")},
                           {QStringLiteral("ШифрРаботы"), QString()},
                           {QStringLiteral("ИдентификаторРодительскойЗаписи"), QVariant()}};
        // Quotes in the identifier and the number are stored as given.
        QTest::newRow("identifiers and number with quotes")
            << QString() << contract
            << row(QStringLiteral("k' OR '1'='1"), {{QStringLiteral("34"), QStringLiteral("N'1")}})
            << QVariantList() << QString() << loaded << newContractRemark
            << QStringLiteral("Загружаю контракт с УУИДГЕЗО(k' OR '1'='1)\n") << complete
            << QVariantMap{{QStringLiteral("НомерКонтракта"), QStringLiteral("N'1")}};
        // Found by identifier; parent and root name the demo contract of id 4. The unreadable date
        // leaves the stored start date; a sum of 0 is written; the stored type stays, so only the
        // kind of work is asked for.
        QTest::newRow("contract updated by identifier, with a start date that is no date")
            << QStringLiteral("stored contract") << contract
            << row(QStringLiteral("k-upd"), {{QStringLiteral("8"), stateContract}, {QStringLiteral("15"), stateContract},
                                             {QStringLiteral("30"), QStringLiteral("31.02.2015")},
                                             {QStringLiteral("24"), 0}})
            << QVariantList() << QString() << updated
            << QStringLiteral("Не забудьте заполнить поле \"Вид работы\"\n")
                   + cell(QStringLiteral("Контракт», строка 2, столбец 30 «Дата регистрации»"), QStringLiteral("31.02.2015"),
                          dateNotWritten)
            << QStringLiteral("Обновляю  контракт с уже существующим УУИДГЕЗО(k-upd)\n")
                   + cell(QStringLiteral("Контракт», строка 2, столбец 30 «Дата регистрации»"), QStringLiteral("31.02.2015"),
                          dateNotWritten + QLatin1Char('\n'))
            << partly
            << QVariantMap{{QStringLiteral("НомерКонтракта"), QStringLiteral("N-k-upd")},
                           {QStringLiteral("ИдентификаторРодительскойЗаписи"), 4}, {QStringLiteral("ТипДоговорногоДокумента"), 3},
                           {QStringLiteral("ЦенаРаботы"), 0.0}, {QStringLiteral("СчетчикКонтракта"), QVariant()},
                           {QStringLiteral("ДатаНачалаВыполненияРабот"), QDate(2010, 1, 1)},
                           {QStringLiteral("ДатаОкончанияВыполненияРабот"), QVariant()},
                           {QStringLiteral("НаименованиеРаботы"), QStringLiteral("№N-k-upd")}};
        // A stored contract without an identifier is found by number, customer and executor and
        // takes the identifier; its remark is an empty text, not null.
        QTest::newRow("contract synchronised by number, customer and executor")
            << QStringLiteral("unidentified contract") << contract << row(QStringLiteral("k-sync"), {})
            << QVariantList() << QString() << updated << QString()
            << QStringLiteral("Cинхронизирую контракт с УУИДГЕЗО(k-sync)\n") << complete
            << QVariantMap{{QStringLiteral("ТипДоговорногоДокумента"), 1},
                           {QStringLiteral("НаименованиеРаботы"), QStringLiteral("НИР №N-k-sync")}};
        // Blanks and no-break blanks group digits; a comma or a dot marks decimals. Budget:
        // 8000000.25 - 1000000.5 = 6999999.75.
        QTest::newRow("grouped sums with a decimal comma")
            << QString() << contract
            << row(QStringLiteral("k-grouped"), {{QStringLiteral("24"), QStringLiteral("8 000 000,25")},
                                                 {QStringLiteral("40"), QStringLiteral("1\u00a0000\u00a0000.5")}})
            << QVariantList() << QString() << loaded << newContractRemark
            << QStringLiteral("Загружаю контракт с УУИДГЕЗО(k-grouped)\n") << complete
            << QVariantMap{{QStringLiteral("ЦенаРаботы"), 8000000.25},
                           {QStringLiteral("СобственныеИЗаемныеСредстваГоловногоИсполнителя"), 1000000.5},
                           {QStringLiteral("ГосударственныйБюджет"), 6999999.75}};
        // An unreadable price leaves price and budget empty; own works is written.
        QTest::newRow("sum in words")
            << QString() << contract
            << row(QStringLiteral("k-words"), {{QStringLiteral("24"), QStringLiteral("пятьсот тысяч")},
                                               {QStringLiteral("40"), 1000000}})
            << QVariantList() << QString() << loaded
            << newContractRemark + QLatin1Char('\n')
                   + cell(QStringLiteral("Контракт», строка 2, столбец 24 «Сумма»"), QStringLiteral("пятьсот тысяч"), notWritten)
            << QStringLiteral("Загружаю контракт с УУИДГЕЗО(k-words)\n")
                   + cell(QStringLiteral("Контракт», строка 2, столбец 24 «Сумма»"), QStringLiteral("пятьсот тысяч"),
                          notWritten + QLatin1Char('\n'))
            << partly
            << QVariantMap{{QStringLiteral("ЦенаРаботы"), QVariant()}, {QStringLiteral("ГосударственныйБюджет"), QVariant()},
                           {QStringLiteral("СобственныеИЗаемныеСредстваГоловногоИсполнителя"), 1000000.0}};
        // Both dates are empty and named in the remark, each ending with a newline except the
        // last; the day counter is empty.
        QTest::newRow("dates that do not exist")
            << QString() << contract
            << row(QStringLiteral("k-nodate"), {{QStringLiteral("30"), QStringLiteral("31.02.2024")},
                                                {QStringLiteral("35"), QStringLiteral("45.13.2025")}})
            << QVariantList() << QString() << loaded
            << newContractRemark + QLatin1Char('\n')
                   + cell(QStringLiteral("Контракт», строка 2, столбец 30 «Дата регистрации»"), QStringLiteral("31.02.2024"),
                          dateNotWritten + QLatin1Char('\n'))
                   + cell(QStringLiteral("Контракт», строка 2, столбец 35 «Дата окончания »"), QStringLiteral("45.13.2025"),
                          dateNotWritten)
            << QStringLiteral("Загружаю контракт с УУИДГЕЗО(k-nodate)\n")
                   + cell(QStringLiteral("Контракт», строка 2, столбец 30 «Дата регистрации»"), QStringLiteral("31.02.2024"),
                          dateNotWritten + QLatin1Char('\n'))
                   + cell(QStringLiteral("Контракт», строка 2, столбец 35 «Дата окончания »"), QStringLiteral("45.13.2025"),
                          dateNotWritten + QLatin1Char('\n'))
            << partly
            << QVariantMap{{QStringLiteral("ДатаНачалаВыполненияРабот"), QVariant()},
                           {QStringLiteral("ДатаОкончанияВыполненияРабот"), QVariant()},
                           {QStringLiteral("СчетчикКонтракта"), QVariant()}};
        // A date text shorter than ten characters gives no date and is no fault: the dates are
        // not written and the contract counts no days.
        for (const QString &text : {QStringLiteral("1"), QStringLiteral("01.02.201")})
            QTest::newRow(qPrintable(QStringLiteral("contract dates too short to read: %1 characters").arg(text.size())))
                << QString() << contract
                << row(QStringLiteral("k-short") + QString::number(text.size()),
                       {{QStringLiteral("30"), text}, {QStringLiteral("35"), text}})
                << QVariantList() << QString() << loaded << newContractRemark
                << QStringLiteral("Загружаю контракт с УУИДГЕЗО(k-short%1)\n").arg(text.size()) << complete
                << QVariantMap{{QStringLiteral("ДатаНачалаВыполненияРабот"), QVariant()},
                               {QStringLiteral("ДатаЗаключенияКонтракта"), QVariant()},
                               {QStringLiteral("ДатаОкончанияВыполненияРабот"), QVariant()},
                               {QStringLiteral("СчетчикКонтракта"), 0}};
        // The parent named is not stored: nothing is written.
        QTest::newRow("subcontract without its parent")
            << QString() << contract << row(QStringLiteral("k-orphan"), {{QStringLiteral("8"), QStringLiteral("nowhere")}})
            << QVariantList() << QString() << failed << QStringLiteral("Для данного субконтракта не нашелся родительскйи контракт")
            << QStringLiteral("Для субконтракта с УУИДГЕЗО(k-orphan) не был найден родительский контракт,добавление и "
                              "обновление невозможно\n")
            << partly << QVariantMap();
        // Both parties are unknown; only the executor is named.
        QTest::newRow("executor missing, customer too")
            << QString() << contract
            << row(QStringLiteral("k-noexec"), {{QStringLiteral("20"), QVariant()}, {QStringLiteral("21"), QStringLiteral("nobody")}})
            << QVariantList() << QString() << failed << QStringLiteral("Для данного контракта не нашелся исполнитель")
            << QStringLiteral("Для контракта с УУИДГЕЗО(k-noexec) не был найден исполнитель,добавление и обновление невозможно\n")
            << partly << QVariantMap();
        // Only values exactly "EXEC" or "CUST" are replaced, so this customer stays as given and
        // differs in letter case from the stored one.
        QTest::newRow("customer known only in another letter case")
            << QString() << contract << row(QStringLiteral("k-nocust"), {{QStringLiteral("21"), QStringLiteral("imp2-CUST")}})
            << QVariantList() << QString() << failed << QStringLiteral("Для данного контракта не нашелся заказчик")
            << QStringLiteral("Для контракта с УУИДГЕЗО(k-nocust) не был найден заказчик,добавление и обновление невозможно\n")
            << partly << QVariantMap();
        // The contract's INSERT is refused.
        QTest::newRow("refused new contract")
            << QString() << contract << row(QStringLiteral("k-refused"), {}) << QVariantList()
            << contracts + QStringLiteral("|INSERT") << failed << QStringLiteral("Запрос на добавление контракта в базу не выполнен")
            << QStringLiteral("Загрузка контракта с УУИДГЕЗО(k-refused) не удалась,проверьте права\n") << partly << QVariantMap();
        // The UPDATE is refused; the stored number stays "old".
        QTest::newRow("refused update")
            << QStringLiteral("stored contract") << contract << row(QStringLiteral("k-refupd"), {}) << QVariantList()
            << contracts + QStringLiteral("|UPDATE") << failed
            << QStringLiteral("Запрос на обновление контракта с уже существующим УУИДГЕЗО не выполнен,обновление невозможно")
            << QStringLiteral("Обновление контракта с уже существующим УУИДГЕЗО(k-refupd) не удалось,проверьте права\n") << partly
            << QVariantMap{{QStringLiteral("НомерКонтракта"), QStringLiteral("old")}};
        // The sync's UPDATE is refused.
        QTest::newRow("refused synchronisation")
            << QStringLiteral("unidentified contract") << contract << row(QStringLiteral("k-refsync"), {}) << QVariantList()
            << contracts + QStringLiteral("|UPDATE") << failed
            << QStringLiteral("Запрос на обновление контракта не выполнен,синхронизация невозможна")
            << QStringLiteral("Синхронизация контракта с УУИДГЕЗО(k-refsync) не удалась,проверьте права\n") << partly
            << QVariantMap();

        // Price 102.5 and dates from the two readable obligations; НомерКонтракта is the
        // contract's record id, 4.
        QTest::newRow("new stage, price and dates from its obligations")
            << QString() << stage << stageRow(QStringLiteral("e-new"), stateContract) << twoObligations << QString() << loaded
            << none << QStringLiteral("Загружаю этап с УУИДГЕЗО(e-new)\n") << complete
            << QVariantMap{{QStringLiteral("ЦенаЭтапа"), 102.5}, {QStringLiteral("ДатаНачала"), QDate(2015, 2, 1)},
                           {QStringLiteral("ДатаОкончания"), QDate(2015, 12, 31)}, {QStringLiteral("КоличествоДнейДоОкончания"), 333},
                           {QStringLiteral("Номер"), QStringLiteral("Этап e-new")}, {QStringLiteral("НомерКонтракта"), 4}};
        // A stage of a subcontract gets a reminder to link the parent contract's stage.
        QTest::newRow("new stage of a subcontract")
            << QString() << stage << stageRow(QStringLiteral("e-sub"), subcontract) << twoObligations << QString() << loaded
            << QStringLiteral("Не забудьте проставить связь с этапом вышестоящего договора")
            << QStringLiteral("Загружаю этап с УУИДГЕЗО(e-sub)\n") << complete << QVariantMap{{QStringLiteral("НомерКонтракта"), 2}};
        // The stored stage with number "7" takes the row's name as its number.
        QTest::newRow("stage updated by identifier")
            << QStringLiteral("stored stage") << stage << stageRow(QStringLiteral("e-upd"), stateContract) << twoObligations
            << QString() << updated << none << QStringLiteral("Обновляю этап с уже существующим УУИДГЕЗО(e-upd)\n") << complete
            << QVariantMap{{QStringLiteral("Номер"), QStringLiteral("Этап e-upd")}, {QStringLiteral("ЦенаЭтапа"), 102.5}};
        // A stage without an identifier is found by contract, name and dates.
        QTest::newRow("stage synchronised by contract, name and dates")
            << QStringLiteral("unidentified stage") << stage << stageRow(QStringLiteral("e-sync"), stateContract) << twoObligations
            << QString() << updated << none << QStringLiteral("Синхронизирую этап с УУИДГЕЗО(e-sync)\n") << complete
            << QVariantMap{{QStringLiteral("Номер"), QStringLiteral("Этап e-sync")}};
        // The contract is not stored: nothing is written.
        QTest::newRow("stage of an unknown contract, without dates too")
            << QString() << stage << stageRow(QStringLiteral("e-orphan"), QStringLiteral("nowhere")) << QVariantList()
            << QString() << failed << QStringLiteral("Контракта,к которому относится этап не существует")
            << QStringLiteral("Для этапа с  УУИДГЕЗО(e-orphan) не нашелся контракт,загрузка и обновление невозможны\n") << partly
            << QVariantMap();
        // One unreadable obligation date refuses the whole stage; the cell is on row 3, the second
        // obligation.
        QTest::newRow("stage with an obligation date that does not exist")
            << QString() << stage << stageRow(QStringLiteral("e-nodate"), stateContract)
            << QVariantList{QVariantList{100, QStringLiteral("01.03.2015"), QStringLiteral("30.06.2015")},
                            QVariantList{50, QStringLiteral("30.02.2015"), QStringLiteral("30.09.2015")}}
            << QString() << failed
            << QStringLiteral("Не прочитаны даты материальных обязательств этапа\n")
                   + cell(QStringLiteral("Материальное обязательство», строка 3, столбец 30 «Дата начала»"),
                          QStringLiteral("30.02.2015"), QStringLiteral("дата ДД.ММ.ГГГГ"))
            << QStringLiteral("Для этапа с УУИДГЕЗО(e-nodate) не прочитаны даты материальных обязательств. Загрузка и "
                              "обновление невозможны\n")
                   + cell(QStringLiteral("Материальное обязательство», строка 3, столбец 30 «Дата начала»"),
                          QStringLiteral("30.02.2015"), QStringLiteral("дата ДД.ММ.ГГГГ\n"))
            << partly << QVariantMap();
        // A date text shorter than ten characters gives its obligation no date, and is no fault.
        QTest::newRow("stage with obligation dates too short to read")
            << QString() << stage << stageRow(QStringLiteral("e-short"), stateContract)
            << QVariantList{QVariantList{100, QStringLiteral("1.3.2015"), QStringLiteral("30.06.2015")},
                            QVariantList{50, QStringLiteral("01.02.2015"), QStringLiteral("31.12.15")},
                            QVariantList{QVariant(), QStringLiteral("-"), QStringLiteral("x")}}
            << QString() << loaded << none << QStringLiteral("Загружаю этап с УУИДГЕЗО(e-short)\n") << complete
            << QVariantMap{{QStringLiteral("ЦенаЭтапа"), 150.0}, {QStringLiteral("ДатаНачала"), QDate(2015, 2, 1)},
                           {QStringLiteral("ДатаОкончания"), QDate(2015, 6, 30)}, {QStringLiteral("КоличествоДнейДоОкончания"), 149}};
        // The only start is too short, so the stage has no start and is refused.
        QTest::newRow("stage whose only start date is too short")
            << QString() << stage << stageRow(QStringLiteral("e-shortonly"), stateContract)
            << QVariantList{QVariantList{100, QStringLiteral("1.3.2015"), QStringLiteral("30.06.2015")}} << QString() << failed
            << QStringLiteral("Отсутсвует дата начала этапа")
            << QStringLiteral("Для этапа с УУИДГЕЗО(e-shortonly) отсутсвует дата начала.Загрузка и обновление невозможны\n")
            << partly << QVariantMap();
        // One unreadable sum leaves the price empty, even though the other sum reads; the dates
        // still come from the readable ones.
        QTest::newRow("stage with an obligation sum in words")
            << QString() << stage << stageRow(QStringLiteral("e-words"), stateContract)
            << QVariantList{QVariantList{QStringLiteral("сто"), QStringLiteral("01.03.2015"), QStringLiteral("30.06.2015")},
                            QVariantList{QStringLiteral("1 000,5"), QStringLiteral("01.02.2015"), QVariant()}}
            << QString() << loaded
            << cell(QStringLiteral("Материальное обязательство», строка 2, столбец 29 «Сумма»"), QStringLiteral("сто"),
                    QStringLiteral("сумма, цена этапа не записана"))
            << QStringLiteral("Загружаю этап с УУИДГЕЗО(e-words)\n")
                   + cell(QStringLiteral("Материальное обязательство», строка 2, столбец 29 «Сумма»"), QStringLiteral("сто"),
                          QStringLiteral("сумма, цена этапа не записана\n"))
            << partly
            << QVariantMap{{QStringLiteral("ЦенаЭтапа"), QVariant()}, {QStringLiteral("ДатаНачала"), QDate(2015, 2, 1)},
                           {QStringLiteral("ДатаОкончания"), QDate(2015, 6, 30)}};
        // No obligation gives no start date.
        QTest::newRow("stage without obligations")
            << QString() << stage << stageRow(QStringLiteral("e-nostart"), stateContract) << QVariantList() << QString() << failed
            << QStringLiteral("Отсутсвует дата начала этапа")
            << QStringLiteral("Для этапа с УУИДГЕЗО(e-nostart) отсутсвует дата начала.Загрузка и обновление невозможны\n")
            << partly << QVariantMap();
        // No end date: refused.
        QTest::newRow("stage without an end date")
            << QString() << stage << stageRow(QStringLiteral("e-noend"), stateContract)
            << QVariantList{QVariantList{1, QStringLiteral("01.03.2015"), QVariant()}} << QString() << failed
            << QStringLiteral("Отсутсвует дата окончания этапа")
            << QStringLiteral("Для этапа с УУИДГЕЗО(e-noend) отсутсвует дата окончания.Загрузка и обновление невозможны\n")
            << partly << QVariantMap();
        // The stage's INSERT is refused.
        QTest::newRow("refused new stage")
            << QString() << stage << stageRow(QStringLiteral("e-refused"), stateContract) << twoObligations
            << stages + QStringLiteral("|INSERT") << failed << QStringLiteral("Запрос на добавление этапа в базу не выполнен")
            << QStringLiteral("Загрузка этапа с УУИДГЕЗО(e-refused) не выполнена,проверьте права\n") << partly << QVariantMap();
        // The UPDATE is refused; the stored number "7" stays.
        QTest::newRow("refused stage update")
            << QStringLiteral("stored stage") << stage << stageRow(QStringLiteral("e-refupd"), stateContract) << twoObligations
            << stages + QStringLiteral("|UPDATE") << failed
            << QStringLiteral("Запрос на обновление этапа не выполнен,обновление невозможно")
            << QStringLiteral("Обновление этапа с уже существующим УУИДГЕЗО(e-refupd) не выполнено,проверьте права\n") << partly
            << QVariantMap{{QStringLiteral("Номер"), QStringLiteral("7")}};
        // The sync's UPDATE is refused.
        QTest::newRow("refused stage synchronisation")
            << QStringLiteral("unidentified stage") << stage << stageRow(QStringLiteral("e-refsync"), stateContract) << twoObligations
            << stages + QStringLiteral("|UPDATE") << failed
            << QStringLiteral("Запрос на обновление этапа не выполнен,синхронизация невозможна")
            << QStringLiteral("Синхронизация этапа с УУИДГЕЗО(e-refsync) не выполнена,проверьте права\n") << partly
            << QVariantMap();
    }

    // Another user's save holds a contract the workbook updates (on SQLite, the file): the load
    // waits for it, the import window saying so under a wait cursor and painted meanwhile, and
    // then stores the workbook's values over his, as a load by the register identifier does.
    void aLoadWaitingForAContractAnotherUserSavesSaysSo()
    {
        // The parties the contract row names.
        QVERIFY(party(QStringLiteral("imp2-exec")) && party(QStringLiteral("imp2-cust")));
        // A new identifier per run, since the database persists between runs of this function.
        const QString identifier = QStringLiteral("k-wait-") + QString::number(QDateTime::currentMSecsSinceEpoch());
        const quint64 stored = PluginTestBed::insert(contractsAlias, {{QStringLiteral("Ууидгезо"), identifier},
                                                                      {QStringLiteral("НомерКонтракта"), QStringLiteral("old")},
                                                                      {QStringLiteral("ТипДоговорногоДокумента"), 3}});
        QVERIFY(stored);
        Book book = Book::standard();
        book.append(QStringLiteral("Контракт"), {{1, identifier}, {8, identifier}, {20, QStringLiteral("imp2-exec")},
                                                 {21, QStringLiteral("imp2-cust")}, {34, QStringLiteral("N-wait")}});
        ModalWidgetCloser closer;
        QWidget *window = checkedWindow(book, closer);
        QVERIFY(window);
        // Shown and painted before the load, so that it can be painted while it waits.
        window->show();
        QApplication::processEvents();
        // Another session's update of the stored contract, kept open for the time given, which the
        // load must wait out.
        ConcurrentWrite other({QStringLiteral("UPDATE s_content.\"%1\" SET \"НомерКонтракта\" = 'его номер' WHERE \"Код\" = %2")
                                   .arg(contractsAlias)
                                   .arg(stored)},
                              1500);
        QVERIFY(other.ok);
        const QString folder = TestSupport::buildPath(VN_RENDER_DIR);
        QVERIFY(QDir().mkpath(folder));
        // Notes what the window shows during the wait and saves its picture per database kind.
        LockWaitLook look(window, folder + QStringLiteral("/waiting-load-%1.png")
                                               .arg(TestSupport::isPostgresRun() ? QStringLiteral("pg") : QStringLiteral("sqlite")));
        const quint64 journal = load(window);
        // The other write came to its end before the load wrote.
        QVERIFY(other.committed());
        QVERIFY(journal);
        // The text names the lock time limit in seconds.
        QCOMPARE(look.text, QStringLiteral("Запись сейчас изменяет другой пользователь: загрузка ждёт, пока он закончит (не "
                                           "дольше %1 с).").arg(dbUtils->getLockTimeLimit()));
        QVERIFY(look.waitCursor);
        QVERIFY(!look.picture.isEmpty());
        QVERIFY2(look.repaints() > 0, "the import window was not painted while the load waited");
        // The wait cursor is gone after the load.
        QVERIFY(!QApplication::overrideCursor());
        QCOMPARE(statusRows(journal).value(0).value(2), updated);
        // The workbook's number replaces the other session's.
        QCOMPARE(text(contractsAlias, stored, QStringLiteral("НомерКонтракта")), QStringLiteral("N-wait"));
    }

    void contractAndStageRowsLeaveTheirRemarks()
    {
        QFETCH(QString, prepare);
        QFETCH(QString, sheet);
        QFETCH(QVariantMap, cells);
        QFETCH(QVariantList, obligations);
        QFETCH(QString, failing);
        QFETCH(QString, status);
        QFETCH(QString, remark);
        QFETCH(QString, logLine);
        QFETCH(QString, journalStatus);
        QFETCH(QVariantMap, fields);
        // Two parties every row refers to.
        const quint64 executor = party(QStringLiteral("imp2-exec"));
        const quint64 customer = party(QStringLiteral("imp2-cust"));
        QVERIFY(executor && customer);
        // Column 1 holds the identifier the journal row names.
        const QString identifier = cells.value(QStringLiteral("1")).toString();
        // The dictionary the row writes.
        const QString table = sheet == QStringLiteral("Контракт") ? contractsAlias : stagesAlias;
        const quint64 user = dbUtils->currentUser().id;

        quint64 stored = 0;
        // A stored record for the row to find: by identifier, or, without one, by its own keys.
        if (prepare == QLatin1String("stored contract"))
            stored = PluginTestBed::insert(contractsAlias, {{QStringLiteral("Ууидгезо"), identifier},
                                                            {QStringLiteral("НомерКонтракта"), QStringLiteral("old")},
                                                            {QStringLiteral("ТипДоговорногоДокумента"), 3},
                                                            {QStringLiteral("ДатаНачалаВыполненияРабот"), QDate(2010, 1, 1)}});
        else if (prepare == QLatin1String("unidentified contract"))
            stored = PluginTestBed::insert(contractsAlias, {{QStringLiteral("НомерКонтракта"), QStringLiteral("N-") + identifier},
                                                            {QStringLiteral("Заказчик"), customer},
                                                            {QStringLiteral("ГоловнойИсполнительСокращенноеНаименование"), executor},
                                                            {QStringLiteral("ВидРаботы"), 1},
                                                            {QStringLiteral("ТипДоговорногоДокумента"), 3}});
        else if (prepare == QLatin1String("stored stage"))
            stored = PluginTestBed::insert(stagesAlias, {{QStringLiteral("Ууидгезо"), identifier},
                                                         {QStringLiteral("НомерКонтракта"), 1},
                                                         {QStringLiteral("Номер"), QStringLiteral("7")}});
        else if (prepare == QLatin1String("unidentified stage"))
            stored = PluginTestBed::insert(stagesAlias, {{QStringLiteral("НомерКонтракта"), 4},
                                                         {QStringLiteral("НаименованиеЭтапа"), QStringLiteral("Этап ") + identifier},
                                                         {QStringLiteral("ДатаНачала"), QDate(2015, 2, 1)},
                                                         {QStringLiteral("ДатаОкончания"), QDate(2015, 12, 31)}});
        // Every prepared case must have stored its record.
        QVERIFY(prepare.isEmpty() || stored);
        // A stored record made by sidorov. Who made a record is the system's to write, so the
        // test sets it in the table itself.
        if (prepare.startsWith(QLatin1String("stored"))) {
            // Records found by identifier are made by user 4, so a rewrite can be seen to keep the
            // creator.
            QSqlQuery made;
            QVERIFY(dbUtils->execQuery(QStringLiteral("UPDATE s_content.\"%1\" SET \"СозданПользователь\" = 4 WHERE \"Код\" = %2")
                                           .arg(table)
                                           .arg(stored),
                                       made));
        }

        Book book = Book::standard();
        QMap<int, QVariant> row;
        // EXEC and CUST become the parties made above.
        for (auto it = cells.cbegin(); it != cells.cend(); ++it) {
            QVariant value = it.value();
            if (value == QLatin1String("EXEC") || value == QLatin1String("CUST"))
                value = QStringLiteral("imp2-") + value.toString().toLower();
            row.insert(it.key().toInt(), value);
        }
        book.append(sheet, row);
        // One obligation row per given triple: column 9 names the stage, 29 the sum, 30 and 31 the
        // dates.
        for (const QVariant &o : qAsConst(obligations)) {
            const QVariantList columns = o.toList();
            book.append(QStringLiteral("Материальное обязательство"),
                        {{1, QStringLiteral("o")}, {9, identifier}, {29, columns.at(0)}, {30, columns.at(1)}, {31, columns.at(2)}});
        }
        ModalWidgetCloser closer;
        QWidget *window = checkedWindow(book, closer);
        QVERIFY(window);
        // What was stored before the load.
        const QStringList before = storedRows();
        quint64 journal = 0;
        {
            const QStringList refused = failing.split(QLatin1Char('|'));
            // The refused write, if any, lives only during the load.
            QScopedPointer<FailingWrites> failure(failing.isEmpty() ? nullptr : new FailingWrites(refused.at(0), refused.at(1)));
            QVERIFY(!failure || failure->ok);
            journal = load(window);
        }
        QVERIFY(journal);
        // The entity name of the status row.
        const QString entity = sheet == QStringLiteral("Контракт") ? QStringLiteral("Контракт") : QStringLiteral("Этап");
        QCOMPARE(statusRows(journal), (QList<QStringList>{{entity, identifier, status, remark}}));
        QCOMPARE(text(journalAlias, journal, QStringLiteral("ЛогЗагрузки")), logLine);
        // Pictures of the journal card for two of the cases.
        const QMap<QByteArray, QString> pictures{{"subcontract without its parent", QStringLiteral("importjournal-contract-remark.png")},
                                                 {"sum in words", QStringLiteral("importjournal-unread-cell.png")}};
        if (pictures.contains(QTest::currentDataTag()))
            if (QWidget *card = journalCard(journal))
                savePicture(card, pictures.value(QTest::currentDataTag()));
        QCOMPARE(text(journalAlias, journal, QStringLiteral("СтатусЗагрузки")), journalStatus);

        // Records of the row's identifier after the load.
        const QList<quint64> records = idsWith(table, QStringLiteral("Ууидгезо"), identifier);
        const bool written = status != QStringLiteral("Произошла ошибка");
        // One record when the row was written or a record with the identifier was stored before;
        // none otherwise.
        QCOMPARE(records.size(), written || prepare.startsWith(QLatin1String("stored")) ? 1 : 0);
        // The record without an identifier takes it only when written.
        if (prepare.startsWith(QLatin1String("unidentified")))
            QCOMPARE(records.contains(stored), written);
        // A row stopped for a record it refers to, or for a date, writes nothing; any other
        // changes its own record and access rows alone.
        const QStringList after = storedRows();
        // Lines gone and lines come, together.
        const QStringList changed = missingFrom(after, before) + missingFrom(before, after);
        // A row stopped for a record it refers to, or for a date, changes nothing.
        if (!written && failing.isEmpty())
            QCOMPARE(changed, QStringList());
        // With no record, the prefix names id 0, which no line has.
        const QString ownRecord = QStringLiteral("%1 %2 ").arg(table).arg(records.value(0));
        // Any change is the row's own record or an access register's row.
        for (const QString &line : changed)
            QVERIFY2(line.startsWith(ownRecord) || line.startsWith(QStringLiteral("Доступ")), qPrintable(line));
        for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
            const QVariant value = PluginTestBed::field(table, records.value(0), it.key());
            // Doubles within 0.001; an invalid expected value means null, read as 0; anything else
            // as text.
            if (it.value().type() == QVariant::Double)
                QVERIFY2(qAbs(value.toDouble() - it.value().toDouble()) < 0.001,
                         qPrintable(it.key() + QLatin1Char(' ') + value.toString()));
            else if (!it.value().isValid())
                QVERIFY2(value.toULongLong() == 0, qPrintable(it.key() + QLatin1Char(' ') + value.toString()));
            else
                QCOMPARE(value.toString(), it.value().toString());
        }
        // A written row's creator and last changer.
        if (written) {
            // A rewrite keeps who made the record; a new one says who did.
            const quint64 creator = PluginTestBed::field(table, records.value(0), QStringLiteral("СозданПользователь")).toULongLong();
            QCOMPARE(creator, prepare.startsWith(QLatin1String("stored")) ? quint64(4) : user);
            if (stored)
                QCOMPARE(PluginTestBed::field(table, records.value(0), QStringLiteral("ИзмененПользователь")).toULongLong(), user);
        }
    }

    // A workbook of every sheet, with contracts in two trees, their stages and obligations. A
    // new record gets what a rewrite of the same row gives it: the second load finds every
    // record as its row gives it, writes nothing and says so; ids, UUIDs and the access rows
    // stay as they were. A changed row changes its own record alone.
    void aSecondLoadOfTheSameWorkbookChangesNothing()
    {
        // Every sheet filled, with contracts in two trees.
        Book book = Book::standard();
        const QString p = QStringLiteral("Программа"), o = QStringLiteral("Юридическое лицо");
        const QString k = QStringLiteral("Контракт"), e = QStringLiteral("Этап контракта");
        book.append(p, {{1, QStringLiteral("wb-prog-1")}, {6, QStringLiteral("Программа развития")}});
        book.append(p, {{1, QStringLiteral("wb-prog-2")}, {6, QStringLiteral("Программа науки")}});
        book.append(o, {{1, QStringLiteral("wb-org-1")}, {2, QStringLiteral("ООО «Первое бюро»")}, {3, QStringLiteral("Первое бюро")},
                        {8, QStringLiteral("7700000101")}, {13, QStringLiteral("Москва, Тверская, 1")},
                        {14, QStringLiteral("Москва, а/я 1")}, {15, QStringLiteral("+7 495 000-01-01")}});
        book.append(o, {{1, QStringLiteral("wb-org-2")}, {2, QStringLiteral("АО «Второй завод»")}, {3, QStringLiteral("Второй завод")},
                        {8, 7700000202.0}});
        book.append(o, {{1, QStringLiteral("wb-org-3")}, {2, QStringLiteral("Институт Третий")}, {3, QStringLiteral("Третий")}});
        // A contract row with description and work name besides the usual columns.
        auto contractRow = [](const QString &id, const QString &parent, const QString &root, const QString &exec,
                              const QString &cust, const QString &number) {
            return QMap<int, QVariant>{{1, id}, {8, parent}, {15, root}, {20, exec}, {21, cust}, {34, number},
                                       {33, QStringLiteral("Описание ") + id}, {38, QStringLiteral("Работа ") + id}};
        };
        // Head contract with project code P-1, programme, price, dates and own works.
        QMap<int, QVariant> head = contractRow(QStringLiteral("wb-k1"), QStringLiteral("wb-k1"), QString(),
                                               QStringLiteral("wb-org-1"), QStringLiteral("wb-org-2"), QStringLiteral("ГК-WB-001"));
        head.insert(4, QStringLiteral("P-1"));
        head.insert(16, QStringLiteral("wb-prog-1"));
        head.insert(24, QStringLiteral("8 000 000,13"));
        head.insert(30, QStringLiteral("01.02.2024"));
        head.insert(35, QStringLiteral("=date:2025-12-31"));
        head.insert(40, 1000000);
        book.append(k, head);
        // A subcontract of wb-k1 with price and dates.
        QMap<int, QVariant> sub = contractRow(QStringLiteral("wb-k2"), QStringLiteral("wb-k1"), QStringLiteral("wb-k1"),
                                              QStringLiteral("wb-org-3"), QStringLiteral("wb-org-1"), QStringLiteral("ДИ-WB-002"));
        sub.insert(24, 1500000);
        sub.insert(30, QStringLiteral("=date:2024-03-01"));
        sub.insert(35, QStringLiteral("30.06.2025"));
        book.append(k, sub);
        // wb-k3 under wb-k2, root wb-k1.
        book.append(k, contractRow(QStringLiteral("wb-k3"), QStringLiteral("wb-k2"), QStringLiteral("wb-k1"),
                                   QStringLiteral("wb-org-2"), QStringLiteral("wb-org-3"), QStringLiteral("ДИ-WB-003")));
        // The second tree's head.
        QMap<int, QVariant> second = contractRow(QStringLiteral("wb-k4"), QStringLiteral("wb-k4"), QString(),
                                                 QStringLiteral("wb-org-2"), QStringLiteral("wb-org-1"), QStringLiteral("ГК-WB-004"));
        second.insert(4, QStringLiteral("P-2"));
        second.insert(16, QStringLiteral("wb-prog-2"));
        book.append(k, second);
        // Its root is not in the workbook: only a new contract takes its parent link.
        book.append(k, contractRow(QStringLiteral("wb-k5"), QStringLiteral("wb-k4"), QStringLiteral("nowhere"),
                                   QStringLiteral("wb-org-3"), QStringLiteral("wb-org-2"), QStringLiteral("ДИ-WB-005")));
        // Five stages, each with two obligations.
        const QList<QPair<QString, QString>> stageContracts{{QStringLiteral("wb-e1"), QStringLiteral("wb-k1")},
                                                            {QStringLiteral("wb-e2"), QStringLiteral("wb-k1")},
                                                            {QStringLiteral("wb-e3"), QStringLiteral("wb-k2")},
                                                            {QStringLiteral("wb-e4"), QStringLiteral("wb-k3")},
                                                            {QStringLiteral("wb-e5"), QStringLiteral("wb-k5")}};
        for (const auto &stage : stageContracts) {
            book.append(e, {{1, stage.first}, {3, stage.second}, {4, QStringLiteral("Этап ") + stage.first}});
            book.append(QStringLiteral("Материальное обязательство"),
                        {{9, stage.first}, {29, QStringLiteral("250 000,17")}, {30, QStringLiteral("01.03.2024")},
                         {31, QStringLiteral("=date:2024-09-30")}});
            book.append(QStringLiteral("Материальное обязательство"),
                        {{9, stage.first}, {29, 1000}, {30, QStringLiteral("=date:2024-02-01")}, {31, QStringLiteral("31.12.2024")}});
        }
        // The project codes the heads name.
        book.append(QStringLiteral("Шифр проекта"), {{1, QStringLiteral("P-1")}, {2, QStringLiteral("ШИФР-1")}});
        book.append(QStringLiteral("Шифр проекта"), {{1, QStringLiteral("P-2")}, {2, QStringLiteral("ШИФР-2")}});

        ModalWidgetCloser closer;
        QWidget *window = checkedWindow(book, closer);
        QVERIFY(window);
        // A second back, for timestamps rounded to the second.
        const QDateTime started = QDateTime::currentDateTime().addSecs(-1);
        const quint64 first = load(window);
        QVERIFY(first);
        QCOMPARE(text(journalAlias, first, QStringLiteral("СтатусЗагрузки")), QStringLiteral("Загрузка прошла успешно"));
        QCOMPARE(bed.recorder->count(), 0);
        const QString loaded = QStringLiteral("Загрузилось");
        for (const QStringList &status : statusRows(first))
            QCOMPARE(status.value(2), loaded);
        // 2 programmes + 3 organisations + 5 contracts + 5 stages = 15.
        QCOMPARE(statusRows(first).size(), 15);

        // The first load gives a new contract all the row gives: the programme, the work's name
        // of the code and the number, the time it was made.
        const quint64 k1 = idsWith(contractsAlias, QStringLiteral("Ууидгезо"), QStringLiteral("wb-k1")).value(0);
        // Record ids of the contracts by identifier.
        const quint64 k2 = idsWith(contractsAlias, QStringLiteral("Ууидгезо"), QStringLiteral("wb-k2")).value(0);
        const quint64 k4 = idsWith(contractsAlias, QStringLiteral("Ууидгезо"), QStringLiteral("wb-k4")).value(0);
        const quint64 k5 = idsWith(contractsAlias, QStringLiteral("Ууидгезо"), QStringLiteral("wb-k5")).value(0);
        QVERIFY(k1 && k2 && k4 && k5);
        QCOMPARE(PluginTestBed::field(contractsAlias, k1, QStringLiteral("ФедеральнаяЦелеваяПрограмма")).toULongLong(),
                 idsWith(programmesAlias, QStringLiteral("Ууидгезо"), QStringLiteral("wb-prog-1")).value(0));
        // The work's name is the code's name, "№" and the number; without a code it is "№" and the
        // number.
        QCOMPARE(text(contractsAlias, k1, QStringLiteral("НаименованиеРаботы")), QStringLiteral("ШИФР-1 №ГК-WB-001"));
        QCOMPARE(text(contractsAlias, k2, QStringLiteral("НаименованиеРаботы")), QStringLiteral("№ДИ-WB-002"));
        QCOMPARE(PluginTestBed::field(contractsAlias, k1, QStringLiteral("ЦенаРаботы")).toDouble(), 8000000.13);
        QCOMPARE(PluginTestBed::field(contractsAlias, k2, QStringLiteral("ИдентификаторРодительскойЗаписи")).toULongLong(), k1);
        // wb-k5 takes its parent link though its root is not in the workbook.
        QCOMPARE(PluginTestBed::field(contractsAlias, k5, QStringLiteral("ИдентификаторРодительскойЗаписи")).toULongLong(), k4);
        // Creation and change times of this load.
        for (const QString &at : {QStringLiteral("ДатаСозданияДокумента"), QStringLiteral("ДатаИзмененияДокумента")}) {
            const QDateTime stamp = PluginTestBed::field(contractsAlias, k1, at).toDateTime();
            QVERIFY2(stamp >= started && stamp <= QDateTime::currentDateTime(), qPrintable(at + QLatin1Char(' ') + stamp.toString()));
        }
        // The head executor is shown by its short name.
        ObjectDataUnit *contractSet = setOf(contractsAlias, MetabaseConstants::dictTable, MetabaseConstants::dictTables);
        QVERIFY(contractSet->refresh({QStringLiteral("ДоговорныеДокументы.Ууидгезо = 'wb-k1'")}));
        // The head executor shows its short name.
        QCOMPARE(contractSet->getObjectDataItem(0, 1).values.value(QStringLiteral("ГоловнойИсполнительСокращенноеНаименование"))
                     .secondValue.toString(),
                 QStringLiteral("Первое бюро"));
        objectDataHelper->deleteObjectDataUnit(contractSet);

        // The fingerprint after the first load; windows closed, so the next card is the new
        // journal's.
        const QStringList afterFirst = storedRows();
        PluginTestBed::closeAllWindows();
        window = checkedWindow(book, closer);
        QVERIFY(window);
        const quint64 again = load(window);
        QVERIFY(again);
        // Nothing gone, nothing come.
        QCOMPARE(missingFrom(storedRows(), afterFirst), QStringList());
        QCOMPARE(missingFrom(afterFirst, storedRows()), QStringList());
        const QString kindReminder = QStringLiteral("Не забудьте заполнить поле \"Вид работы\"\n");
        const QString parentStage = QStringLiteral("Не забудьте проставить связь с этапом вышестоящего договора");
        QList<QStringList> expected;
        QString log;
        // Expected status rows and log lines, in the load's order: programmes, organisations,
        // contracts, stages.
        for (const QString &id : {QStringLiteral("wb-prog-1"), QStringLiteral("wb-prog-2")}) {
            expected << QStringList{QStringLiteral("Программа"), id, updated, updatedProgramme};
            log += unchangedLine(QStringLiteral("Программа"), id);
        }
        for (const QString &id : {QStringLiteral("wb-org-1"), QStringLiteral("wb-org-2"), QStringLiteral("wb-org-3")}) {
            expected << QStringList{QStringLiteral("Организация"), id, updated, none};
            log += unchangedLine(QStringLiteral("Организация"), id);
        }
        // Contracts now have their type, so only the kind of work is asked for.
        for (int i = 1; i <= 5; ++i) {
            expected << QStringList{QStringLiteral("Контракт"), QStringLiteral("wb-k%1").arg(i), updated, kindReminder};
            log += unchangedLine(QStringLiteral("Контракт"), QStringLiteral("wb-k%1").arg(i));
        }
        // Stages of the head wb-k1 get no remark; the others are asked to link the parent's stage.
        for (const auto &stage : stageContracts) {
            const bool ofHead = stage.second == QLatin1String("wb-k1");
            expected << QStringList{QStringLiteral("Этап"), stage.first, updated, ofHead ? none : parentStage};
            log += unchangedLine(QStringLiteral("Этап"), stage.first);
        }
        QCOMPARE(statusRows(again), expected);
        QCOMPARE(text(journalAlias, again, QStringLiteral("ЛогЗагрузки")), log);
        QCOMPARE(text(journalAlias, again, QStringLiteral("СтатусЗагрузки")), QStringLiteral("Загрузка прошла успешно"));
        QCOMPARE(bed.recorder->count(), 0);
        if (QWidget *card = journalCard(again))
            savePicture(card, QStringLiteral("importjournal-unchanged.png"));

        // One changed sum changes its contract alone.
        const QStringList afterSecond = storedRows();
        // A copy; row 3 of the contract sheet is its second data row, wb-k2.
        Book changed = book;
        changed.set(k, 3, 24, QStringLiteral("1 600 000"));
        PluginTestBed::closeAllWindows();
        window = checkedWindow(changed, closer);
        QVERIFY(window);
        const quint64 third = load(window);
        QVERIFY(third);
        const QStringList afterThird = storedRows();
        const QStringList gone = missingFrom(afterSecond, afterThird);
        const QStringList come = missingFrom(afterThird, afterSecond);
        // One line gone and one come: wb-k2's record.
        QCOMPARE(gone.size(), 1);
        QCOMPARE(come.size(), 1);
        QVERIFY2(come.first().startsWith(QStringLiteral("%1 %2 ").arg(contractsAlias).arg(k2)), qPrintable(come.first()));
        // The trailing blank keeps 16000000 or 16000001 from matching; "1 600 000" reads as
        // 1600000.
        QVERIFY(come.first().contains(QStringLiteral("ЦенаРаботы=1600000 ")));
        // Index 6 is the second contract: 2 programmes and 3 organisations come first, then wb-k1
        // at 5.
        QCOMPARE(statusRows(third).at(6),
                 (QStringList{QStringLiteral("Контракт"), QStringLiteral("wb-k2"), updated, kindReminder}));
        QCOMPARE(statusRows(third).at(5).value(2), updated);
        // Exactly one contract is rewritten; the log writes two blanks in that line.
        QCOMPARE(text(journalAlias, third, QStringLiteral("ЛогЗагрузки")).count(QStringLiteral("Обновляю  контракт")), 1);
    }

    // A workbook the load could read only in part is refused by the check, with every sheet it
    // lacks or holds empty named: nothing is written, no journal is made.
    void aWorkbookWithoutASheetTheLoadNeedsWritesNothing_data()
    {
        QTest::addColumn<QStringList>("changes");   // "-sheet" drops it, "sheet>name" renames it, "sheet!" empties it
        QTest::addColumn<QString>("message");
        // Sheet names used in the changes.
        const QString legal = QStringLiteral("Юридическое лицо"), stage = QStringLiteral("Этап контракта"),
                      contract = QStringLiteral("Контракт");
        // Sheets under other names are named as missing and listed under their names.
        QTest::newRow("legal entities, stages and contracts under other names")
            << QStringList{legal + QStringLiteral(">Юр. лица"), stage + QStringLiteral(">Этапы контракта"),
                           contract + QStringLiteral(">Контракты")}
            << missingSheets + QStringLiteral("\n-Юридическое лицо\n-Этап контракта\n-Контракт"
                                              "\nЛисты книги с другими названиями: «Юр. лица», «Этапы контракта», "
                                              "«Контракты». Переименуйте их так, как названы листы книги обмена.");
        // One missing sheet.
        QTest::newRow("no project codes")
            << QStringList{QStringLiteral("-Шифр проекта")} << missingSheets + QStringLiteral("\n-Шифр проекта");
        // A sheet without even its title row is named as empty.
        QTest::newRow("a stage sheet without even its title row")
            << QStringList{stage + QLatin1Char('!')} << emptySheets + QStringLiteral("\n-Этап контракта");
        // Missing and empty sheets in two blocks.
        QTest::newRow("one missing, two empty")
            << QStringList{QStringLiteral("-Материальное обязательство"), stage + QLatin1Char('!'),
                           QStringLiteral("Шифр проекта!")}
            << missingSheets + QStringLiteral("\n-Материальное обязательство\n\n") + emptySheets
                   + QStringLiteral("\n-Этап контракта\n-Шифр проекта");
    }
    void aWorkbookWithoutASheetTheLoadNeedsWritesNothing()
    {
        QFETCH(QStringList, changes);
        QFETCH(QString, message);
        Book book = Book::standard();
        // Rows that would be written if the check let the load through.
        book.append(QStringLiteral("Программа"), {{1, QStringLiteral("ms-prog-1")}, {6, QStringLiteral("Первая")}});
        book.append(QStringLiteral("Программа"), {{1, QStringLiteral("ms-prog-2")}, {6, QStringLiteral("Вторая")}});
        book.append(QStringLiteral("Юридическое лицо"), {{1, QStringLiteral("ms-org")}, {3, QStringLiteral("Орг")}});
        book.append(QStringLiteral("Контракт"), {{1, QStringLiteral("ms-k")}, {8, QStringLiteral("ms-k")},
                                                 {20, QStringLiteral("ms-org")}, {21, QStringLiteral("ms-org")}});
        book.append(QStringLiteral("Этап контракта"), {{1, QStringLiteral("ms-e")}, {3, QStringLiteral("ms-k")}});
        book.append(QStringLiteral("Материальное обязательство"), {{9, QStringLiteral("ms-e")}, {29, 10},
                                                                   {30, QStringLiteral("01.03.2024")},
                                                                   {31, QStringLiteral("01.06.2024")}});
        // "-sheet" drops, "sheet!" empties, "sheet>name" renames.
        for (const QString &change : qAsConst(changes)) {
            if (change.startsWith(QLatin1Char('-')))
                book.remove(change.mid(1));
            else if (change.endsWith(QLatin1Char('!')))
                book.empty(change.chopped(1));
            else
                book.rename(change.section(QLatin1Char('>'), 0, 0), change.section(QLatin1Char('>'), 1));
        }
        const QString path = write(book);
        QVERIFY(!path.isEmpty());
        // Nothing stored and no journal made must show below.
        const QStringList before = storedRows();
        const QList<quint64> journals = PluginTestBed::ids(journalAlias);
        QWidget *window = runImport();
        QVERIFY(window);
        ModalWidgetCloser closer;
        QPixmap box;
        QTimer picture;   // the box as the user sees it, before the closer answers it
        // Grabs the first message box shown, once.
        connect(&picture, &QTimer::timeout, this, [&box] {
            if (auto *shown = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
                if (box.isNull())
                    box = shown->grab();
        });
        picture.start(1);
        chooseFile(window, path, closer);
        picture.stop();

        // The file dialog and one box.
        QCOMPARE(closer.count(), 2);   // the file dialog, then the box
        QCOMPARE(closer.closed().at(1).className, QStringLiteral("QMessageBox"));
        QCOMPARE(closer.closed().at(1).title, QStringLiteral("Внимание"));
        QCOMPARE(closer.closed().at(1).text, message);
        QVERIFY(!part<QToolButton>(window, "downloadButton")->isVisibleTo(window));
        QCOMPARE(part<QToolButton>(window, "fileButton")->text(), path);
        // Pictures of the window and the box for the first case only.
        if (QTest::currentDataTag() == QByteArray("legal entities, stages and contracts under other names")) {
            savePicture(window, QStringLiteral("importform-missing-sheets.png"));
            if (!box.isNull() && box.save(QDir::current().absoluteFilePath(QStringLiteral("importform-missing-sheets-box.png"))))
                qInfo().noquote() << "box picture:" << QDir::current().absoluteFilePath(QStringLiteral("importform-missing-sheets-box.png"));
        }
        // No journal, no row, no recorded message.
        QCOMPARE(PluginTestBed::ids(journalAlias), journals);
        QCOMPARE(storedRows(), before);
        QCOMPARE(bed.recorder->count(), 0);
    }

    // A row whose status row cannot be stored is undone with its access rows; the rows before and
    // after it keep what they wrote and what the journal says of them.
    void aRowTheJournalCannotTellOfIsUndone()
    {
        // Parties of the contracts.
        QVERIFY(party(QStringLiteral("imp2-exec")) && party(QStringLiteral("imp2-cust")));
        Book book = Book::standard();
        // Three contracts; the second's status row is refused.
        for (const QString &id : {QStringLiteral("u-first"), QStringLiteral("u-lost"), QStringLiteral("u-last")})
            book.appendContract(id, QStringLiteral("imp2-exec"), QStringLiteral("imp2-cust"));
        ModalWidgetCloser closer;
        QWidget *window = checkedWindow(book, closer);
        QVERIFY(window);
        const QString recordAccess = QStringLiteral("ДоступОрганизацийКЗаписям");
        // The record-access rows before.
        const int recordRows = registerRows(recordAccess);
        // The status row of u-lost is refused.
        const quint64 journal = loadFailingStatusOf(window, QStringLiteral("u-lost"));
        QVERIFY(journal);
        const QString loaded = QStringLiteral("Загрузилось");
        const QString remark = QStringLiteral("Не забудьте заполнить поля \"Вид работы\" и \"Тип договорного документа\" ");
        // Two status rows; u-lost has none.
        QCOMPARE(statusRows(journal), (QList<QStringList>{{QStringLiteral("Контракт"), QStringLiteral("u-first"), loaded, remark},
                                                          {QStringLiteral("Контракт"), QStringLiteral("u-last"), loaded, remark}}));
        QCOMPARE(text(journalAlias, journal, QStringLiteral("ЛогЗагрузки")),
                 QStringLiteral("Загружаю контракт с УУИДГЕЗО(u-first)\n"
                                "Загрузка контракта с УУИДГЕЗО(u-lost) не удалась,проверьте права\n"
                                "Загружаю контракт с УУИДГЕЗО(u-last)\n"));
        // u-first and u-last are stored, u-lost is undone.
        QCOMPARE(idsWith(contractsAlias, QStringLiteral("Ууидгезо"), QStringLiteral("u-first")).size(), 1);
        QVERIFY(idsWith(contractsAlias, QStringLiteral("Ууидгезо"), QStringLiteral("u-lost")).isEmpty());
        QCOMPARE(idsWith(contractsAlias, QStringLiteral("Ууидгезо"), QStringLiteral("u-last")).size(), 1);
        // The journal record's and two contracts' access rows, none of the undone one.
        QCOMPARE(registerRows(recordAccess), recordRows + 3);
        // Partly done.
        QCOMPARE(text(journalAlias, journal, QStringLiteral("СтатусЗагрузки")), QStringLiteral("Загрузка выполнена частично"));
        QCOMPARE(bed.recorder->count(), 0);
    }

    // More rows than one transaction takes: a row of the second batch finds a contract of the
    // first, and rows undone there leave the rows of the first batch and their neighbours.
    void aSheetLongerThanABatchLoadsEveryRow()
    {
        // Parties of the rows.
        QVERIFY(party(QStringLiteral("imp3-exec")) && party(QStringLiteral("imp3-cust")));
        Book book = Book::standard();
        QStringList identifiers;
        for (int i = 0; i < 500; ++i)
            identifiers << QStringLiteral("b-%1").arg(i);
        // Undone twice: the second finds no contract of the first, which is gone.
        identifiers << QStringLiteral("b-lost") << QStringLiteral("b-lost");
        // 500 contracts fill the first batch; the two b-lost rows fall into the second.
        for (const QString &id : qAsConst(identifiers))
            book.appendContract(id, QStringLiteral("imp3-exec"), QStringLiteral("imp3-cust"));
        // A subcontract of b-0, from the first batch, found from the second.
        book.append(QStringLiteral("Контракт"), {{1, QStringLiteral("b-sub")}, {8, QStringLiteral("b-0")},
                                                 {15, QStringLiteral("b-0")}, {20, QStringLiteral("imp3-exec")},
                                                 {21, QStringLiteral("imp3-cust")}, {34, QStringLiteral("b-sub")}});
        ModalWidgetCloser closer;
        QWidget *window = checkedWindow(book, closer);
        QVERIFY(window);
        // Refuses the status rows of b-lost.
        const quint64 journal = loadFailingStatusOf(window, QStringLiteral("b-lost"));
        QVERIFY(journal);
        // 500 loaded lines, two failures, the subcontract.
        QString log;
        for (int i = 0; i < 500; ++i)
            log += QStringLiteral("Загружаю контракт с УУИДГЕЗО(b-%1)\n").arg(i);
        log += QStringLiteral("Загрузка контракта с УУИДГЕЗО(b-lost) не удалась,проверьте права\n"
                              "Загрузка контракта с УУИДГЕЗО(b-lost) не удалась,проверьте права\n"
                              "Загружаю контракт с УУИДГЕЗО(b-sub)\n");
        QCOMPARE(text(journalAlias, journal, QStringLiteral("ЛогЗагрузки")), log);
        const QList<QStringList> rows = statusRows(journal);
        // 500 contracts and the subcontract; the b-lost rows have no status row.
        QCOMPARE(rows.size(), 501);
        QCOMPARE(rows.first().value(1), QStringLiteral("b-0"));
        QCOMPARE(rows.at(499).value(1), QStringLiteral("b-499"));
        QCOMPARE(rows.last().value(1), QStringLiteral("b-sub"));
        const QList<quint64> first = idsWith(contractsAlias, QStringLiteral("Ууидгезо"), QStringLiteral("b-0"));
        const QList<quint64> sub = idsWith(contractsAlias, QStringLiteral("Ууидгезо"), QStringLiteral("b-sub"));
        QCOMPARE(first.size(), 1);
        QCOMPARE(sub.size(), 1);
        // The subcontract's parent is b-0's record.
        QCOMPARE(PluginTestBed::field(contractsAlias, sub.first(), QStringLiteral("ИдентификаторРодительскойЗаписи")).toULongLong(),
                 first.first());
        QCOMPARE(idsWith(contractsAlias, QStringLiteral("Ууидгезо"), QStringLiteral("b-499")).size(), 1);
        // b-lost is not stored.
        QVERIFY(idsWith(contractsAlias, QStringLiteral("Ууидгезо"), QStringLiteral("b-lost")).isEmpty());
        QCOMPARE(text(journalAlias, journal, QStringLiteral("СтатусЗагрузки")), QStringLiteral("Загрузка выполнена частично"));
        QCOMPARE(bed.recorder->count(), 0);
    }

    // Two administrators load one workbook at the same moment, each in her own program: one
    // load stores every contract, with its access rows, once; the other does not start, writes
    // nothing and tells its user why, its window left with the workbook checked. The same when
    // the two workbooks hold the same contracts in opposite order. Nothing of the lock stays.
    void twoLoadsStartedTogetherStoreEachContractOnce_data()
    {
        // A prefix per case, so the contracts of the two cases differ.
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<bool>("reversed");
        QTest::newRow("one workbook") << "tog-a-" << false;
        QTest::newRow("the same contracts in opposite order") << "tog-b-" << true;
    }
    void twoLoadsStartedTogetherStoreEachContractOnce()
    {
        QFETCH(QString, prefix);
        QFETCH(bool, reversed);
        // Parties of the contracts.
        QVERIFY(party(QStringLiteral("tog-exec")) && party(QStringLiteral("tog-cust")));
        QStringList identifiers;
        for (int i = 0; i < 300; ++i)
            identifiers << prefix + QString::number(i);
        // Writes a workbook of the identifiers, backwards when asked.
        auto workbook = [&](bool backwards) {
            Book book = Book::standard();
            for (int i = 0; i < identifiers.size(); ++i) {
                const QString &id = identifiers.at(backwards ? identifiers.size() - 1 - i : i);
                book.appendContract(id, QStringLiteral("tog-exec"), QStringLiteral("tog-cust"));
            }
            return write(book);
        };
        const QString ours = workbook(false);
        // With the same order, both programs read the same file.
        const QString theirs = reversed ? workbook(true) : ours;
        QVERIFY(!ours.isEmpty() && !theirs.isEmpty());
        // The file whose creation lets the second program press "Загрузить".
        const QString go = files.filePath(prefix + QStringLiteral("go"));
        const QList<quint64> journalsBefore = PluginTestBed::ids(journalAlias);

        QProcess second;
        // The second program gets the database, its workbook and the go file.
        PluginTestBed::startSecondProgram(
            second, secondProgramVariable,
            QStringList{dbUtils->getDbDatabaseName(), theirs, go}.join(QLatin1Char('\n')));
        QVERIFY(second.waitForStarted(10000));
        ModalWidgetCloser closer;
        QPointer<QWidget> window = runImport();
        QVERIFY(window);
        // Our window is checked before the second program says "ready".
        chooseFile(window, ours, closer);
        QVERIFY(part<QToolButton>(window, "downloadButton")->isVisibleTo(window));
        QByteArray said;
        QVERIFY2(waitForLine(second, said, "ready"), said.constData());
        QFile goFile(go);
        // Creating the go file releases the second program.
        QVERIFY(goFile.open(QIODevice::WriteOnly));
        goFile.close();
        // Our load, close behind the second program's.
        load(window);
        QVERIFY(second.waitForFinished(120000));
        said += second.readAllStandardOutput();
        // Exit code 0: the second program got through all its steps.
        QCOMPARE(second.exitCode(), 0);

        // Every contract once, with its organisations' access rows once.
        for (const QString &id : qAsConst(identifiers)) {
            // Every contract stored once.
            const QList<quint64> stored = idsWith(contractsAlias, QStringLiteral("Ууидгезо"), id);
            QCOMPARE(stored.size(), 1);
            // Two access rows, executor and customer.
            QCOMPARE(accessRows(QStringLiteral("ДоступОрганизацийКДоговорам"), QStringLiteral("Организация"),
                                stored.first()).size(),
                     2);
        }
        // One program loaded, the other was refused with the workbook left checked, whichever
        // came first.
        const QString refusal = QStringLiteral("box: Загрузка не начата: в это время в базу загружается другая книга "
                                               "ЛЕМБ / Дождитесь окончания той загрузки и нажмите «Загрузить» снова");
        // Their side: loaded when the window went and only "ready" and "window gone" were written;
        // refused when the window stayed with the refusal box; otherwise their raw lines.
        QStringList outcomes;
        const QStringList theirLines = QString::fromUtf8(said).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        outcomes << (theirLines.contains(QStringLiteral("window gone")) && theirLines.size() == 2 ? QStringLiteral("loaded")
                     : theirLines.contains(QStringLiteral("window open")) && theirLines.contains(refusal)
                         ? QStringLiteral("refused")
                         : theirLines.join(QLatin1Char('|')));
        // Our side refused with one box and the load button still shown.
        const bool ourBox = bed.recorder->count() == 1 && QStringLiteral("box: %1 / %2").arg(bed.recorder->last().message,
                                                                                              bed.recorder->last().hint)
                                                                  == refusal;
        outcomes << (!window && bed.recorder->count() == 0 ? QStringLiteral("loaded")
                     : window && ourBox && part<QToolButton>(window, "downloadButton")->isVisibleTo(window)
                         ? QStringLiteral("refused")
                         : QStringLiteral("ours: %1 boxes").arg(bed.recorder->count()));
        // Sorted, so either program may have loaded.
        std::sort(outcomes.begin(), outcomes.end());
        QCOMPARE(outcomes, (QStringList{QStringLiteral("loaded"), QStringLiteral("refused")}));
        if (window)
            savePicture(window, QStringLiteral("importform-refused.png"));

        // One new journal, complete, with one status row per contract.
        QList<quint64> journals = PluginTestBed::ids(journalAlias);
        for (quint64 id : journalsBefore)
            journals.removeOne(id);
        QCOMPARE(journals.size(), 1);
        QCOMPARE(text(journalAlias, journals.first(), QStringLiteral("СтатусЗагрузки")),
                 QStringLiteral("Загрузка прошла успешно"));
        QCOMPARE(statusRows(journals.first()).size(), identifiers.size());
        // No lock left.
        Watcher after;
        QVERIFY(after.ok);
        if (TestSupport::isPostgresRun())
            QCOMPARE(after.advisoryLocks(), qMakePair(0, 0));
        QVERIFY(after.loadsFree());
    }

    // A contract another load, or a user, stored with a row's register identifier after the load
    // read the contracts is not stored twice: the database refuses the second, and the row says
    // why; the rows around it load.
    void aContractStoredMeanwhileIsNotStoredTwice()
    {
        // Parties.
        QVERIFY(party(QStringLiteral("imp4-exec")) && party(QStringLiteral("imp4-cust")));
        Book book = Book::standard();
        for (const char *id : {"tw-first", "tw-second", "tw-third"})
            book.appendContract(QString::fromLatin1(id), QStringLiteral("imp4-exec"), QStringLiteral("imp4-cust"));
        ModalWidgetCloser closer;
        QWidget *window = checkedWindow(book, closer);
        QVERIFY(window);
        quint64 journal = 0;
        {
            // The insert of tw-first stores tw-second beside it.
            TwinStoredMeanwhile twin(QStringLiteral("tw-first"), QStringLiteral("tw-second"));
            QVERIFY(twin.ok);
            journal = load(window);
        }
        QVERIFY(journal);
        // Every contract once.
        for (const char *id : {"tw-first", "tw-second", "tw-third"})
            QCOMPARE(idsWith(contractsAlias, QStringLiteral("Ууидгезо"), QString::fromLatin1(id)).size(), 1);
        const QList<QStringList> rows = statusRows(journal);
        QCOMPARE(rows.size(), 3);
        // The second row is refused: the identifier is taken.
        QCOMPARE(rows.at(1), (QStringList{QStringLiteral("Контракт"), QStringLiteral("tw-second"),
                                          QStringLiteral("Произошла ошибка"),
                                          QStringLiteral("В базе уже есть другая запись с этим УУИДГЕЗО, строка не записана")}));
        QCOMPARE(rows.at(2).value(2), QStringLiteral("Загрузилось"));
        QCOMPARE(text(journalAlias, journal, QStringLiteral("ЛогЗагрузки")),
                 QStringLiteral("Загружаю контракт с УУИДГЕЗО(tw-first)\n"
                                "Строка листа «Контракт» с УУИДГЕЗО(tw-second) не записана: в базе уже есть другая запись "
                                "с этим УУИДГЕЗО\n"
                                "Загружаю контракт с УУИДГЕЗО(tw-third)\n"));
        // Partly done.
        QCOMPARE(text(journalAlias, journal, QStringLiteral("СтатусЗагрузки")), QStringLiteral("Загрузка выполнена частично"));
    }

    // A contract whose access rows cannot be written (here those of one organisation) leaves
    // nothing of its row: a new contract is not stored, a stored one keeps what it held with its
    // access rows. The row's status and log line say why; the rows around it are stored with
    // theirs, and a stage of the contract finds it only when it was stored before.
    void aRowWhoseAccessRowsFailIsNotStored_data()
    {
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QString>("prefix");
        // A new contract, a rewritten one, and an identifier with "%2" in it, which must appear in
        // the log as it stands.
        QTest::newRow("a new contract") << false << "acn-";
        QTest::newRow("a stored contract rewritten") << true << "acs-";
        // The log line names the identifier as it stands, the reason after it.
        QTest::newRow("an identifier that holds a placeholder") << false << "ac%2n-";
    }
    void aRowWhoseAccessRowsFailIsNotStored()
    {
        QFETCH(bool, stored);
        QFETCH(QString, prefix);
        // Parties, one of which has its access rows refused.
        const quint64 executor = party(QStringLiteral("acc-exec")), customer = party(QStringLiteral("acc-cust"));
        const quint64 refused = party(QStringLiteral("acc-refused"));
        QVERIFY(executor && customer && refused);
        const QString k = QStringLiteral("Контракт");
        const QStringList ids{prefix + QLatin1Char('1'), prefix + QLatin1Char('2'), prefix + QLatin1Char('3')};
        // The stored case loads the three contracts first with the accepted executor.
        if (stored) {
            Book first = Book::standard();
            for (const QString &id : ids)
                first.appendContract(id, QStringLiteral("acc-exec"), QStringLiteral("acc-cust"));
            ModalWidgetCloser closer;
            QWidget *window = checkedWindow(first, closer);
            QVERIFY(window);
            QVERIFY(load(window));
            PluginTestBed::closeAllWindows();
        }
        // The stored second contract.
        const quint64 storedTwo = stored ? idsWith(contractsAlias, QStringLiteral("Ууидгезо"), ids.at(1)).value(0) : 0;
        Book book = Book::standard();
        // The second contract names the refused executor; numbers end in "-н".
        for (const QString &id : ids)
            book.appendContract(id, id == ids.at(1) ? QStringLiteral("acc-refused") : QStringLiteral("acc-exec"),
                                QStringLiteral("acc-cust"), id + QStringLiteral("-н"));
        // A stage of the second contract.
        const QString stage = ids.at(1) + QStringLiteral("-e");
        book.append(QStringLiteral("Этап контракта"), {{1, stage}, {3, ids.at(1)}, {4, QStringLiteral("Этап")}});
        book.append(QStringLiteral("Материальное обязательство"),
                    {{9, stage}, {29, 100}, {30, QStringLiteral("01.03.2024")}, {31, QStringLiteral("01.06.2024")}});
        ModalWidgetCloser closer;
        QWidget *window = checkedWindow(book, closer);
        QVERIFY(window);
        const QString recordAccess = QStringLiteral("ДоступОрганизацийКЗаписям");
        const QString contractAccess = QStringLiteral("ДоступОрганизацийКДоговорам");
        const int recordRows = registerRows(recordAccess);
        quint64 journal = 0;
        {
            // Refuses the contract access rows of the refused organisation.
            FailingWrites failing(contractAccess, QStringLiteral("INSERT"),
                                  QStringLiteral("NEW.\"Организация\" = %1").arg(refused));
            QVERIFY(failing.ok);
            journal = load(window);
        }
        QVERIFY(journal);
        // No transaction left open.
        QVERIFY(!dbUtils->haveTransaction());

        const QString failed = QStringLiteral("Произошла ошибка");
        const QList<QStringList> rows = statusRows(journal);
        // Three contracts and the stage.
        QCOMPARE(rows.size(), 4);
        // Rewritten contracts count as updated.
        const QString done = stored ? updated : QStringLiteral("Загрузилось");
        QCOMPARE(rows.at(0).mid(1, 2), (QStringList{ids.at(0), done}));
        QCOMPARE(rows.at(1), (QStringList{k, ids.at(1), failed, QStringLiteral("Права доступа к записи не записаны, строка не записана")}));
        QCOMPARE(rows.at(2).mid(1, 2), (QStringList{ids.at(2), done}));
        // The stage finds its contract only when it was stored before.
        if (stored)
            QCOMPARE(rows.at(3).mid(0, 3), (QStringList{QStringLiteral("Этап"), stage, QStringLiteral("Загрузилось")}));
        else
            QCOMPARE(rows.at(3), (QStringList{QStringLiteral("Этап"), stage, failed,
                                              QStringLiteral("Контракта,к которому относится этап не существует")}));
        const QStringList log = text(journalAlias, journal, QStringLiteral("ЛогЗагрузки")).split(QLatin1Char('\n'));
        // Four lines and the empty text after the last newline.
        QCOMPARE(log.size(), 5);
        const QString why = QStringLiteral("Права доступа к контракту с УУИДГЕЗО(%1) не записаны, контракт не записан: ").arg(ids.at(1));
        // The reason follows the line's text.
        QVERIFY2(log.at(1).startsWith(why) && log.at(1).size() > why.size(), qPrintable(log.at(1)));
        QCOMPARE(text(journalAlias, journal, QStringLiteral("СтатусЗагрузки")), QStringLiteral("Загрузка выполнена частично"));
        if (QWidget *card = journalCard(journal))
            savePicture(card, QStringLiteral("importjournal-access-not-written.png"));

        // The other contracts with the rows of their organisations; none of the refused one.
        for (const QString &id : {ids.at(0), ids.at(2)}) {
            const QList<quint64> contract = idsWith(contractsAlias, QStringLiteral("Ууидгезо"), id);
            QCOMPARE(contract.size(), 1);
            QCOMPARE(text(contractsAlias, contract.first(), QStringLiteral("НомерКонтракта")), id + QStringLiteral("-н"));
            // The other contracts have their two access rows.
            QCOMPARE(accessRows(contractAccess, QStringLiteral("Организация"), contract.first()),
                     (QList<quint64>{qMin(executor, customer), qMax(executor, customer)}));
        }
        // No access row names the refused organisation.
        QCOMPARE(registerRows(contractAccess, QStringLiteral("%1.Организация = %2").arg(contractAccess).arg(refused)), 0);
        const QList<quint64> two = idsWith(contractsAlias, QStringLiteral("Ууидгезо"), ids.at(1));
        if (stored) {
            // As it was, with its organisations' rows as they were.
            QCOMPARE(two, QList<quint64>{storedTwo});
            // The stored contract keeps its number, executor and access rows.
            QCOMPARE(text(contractsAlias, storedTwo, QStringLiteral("НомерКонтракта")), ids.at(1));
            QCOMPARE(PluginTestBed::field(contractsAlias, storedTwo, QStringLiteral("ГоловнойИсполнительСокращенноеНаименование")).toULongLong(),
                     executor);
            QCOMPARE(accessRows(contractAccess, QStringLiteral("Организация"), storedTwo),
                     (QList<quint64>{qMin(executor, customer), qMax(executor, customer)}));
        } else {
            QVERIFY(two.isEmpty());
        }
        // The stage is stored only in the stored case. Record-access rows added: the journal and
        // two new contracts (3), or the journal and the stage (2).
        QCOMPARE(idsWith(stagesAlias, QStringLiteral("Ууидгезо"), stage).size(), stored ? 1 : 0);
        // The record-access rows of the journal and of the two new contracts, none of the one
        // undone; or of the journal and the stage.
        QCOMPARE(registerRows(recordAccess), recordRows + (stored ? 2 : 3));
        QCOMPARE(bed.recorder->count(), 0);
    }

    // A contract a load stores is never seen without its access rows: kuznetsova, of another
    // organisation, reads her contracts on a connection of her own while demo loads contracts of
    // two other organisations. When each contract's access rows are about to be written, no
    // reading shows it (hers nor any), and once stored it is not hers to see.
    void aLoadedContractIsNeverSeenWithoutItsAccessRows()
    {
        // The watcher below is made while the other organisation's user is connected, so it reads
        // with her rights; then the loading user is connected again.
        QVERIFY(bed.demo.connectUser(QStringLiteral("kuznetsova")));
        Watcher kuznetsova;
        QVERIFY(bed.demo.connectUser(QStringLiteral("demo")));
        QVERIFY(kuznetsova.ok && kuznetsova.hasRule());
        QVERIFY(party(QStringLiteral("see-exec")) && party(QStringLiteral("see-cust")));
        Book book = Book::standard();
        for (const char *id : {"see-1", "see-2", "see-3"})
            book.appendContract(QString::fromLatin1(id), QStringLiteral("see-exec"), QStringLiteral("see-cust"));
        ModalWidgetCloser closer;
        QWidget *window = checkedWindow(book, closer);
        QVERIFY(window);
        const QList<quint64> existing = PluginTestBed::ids(contractsAlias);
        // Contracts above this id are the new ones.
        const quint64 before = existing.isEmpty() ? 0 : *std::max_element(existing.begin(), existing.end());
        // The procedure whose runs the hook counts.
        const quint64 contractRows = ProcedureWatch::procedureId(QStringLiteral("WriteToOrganizationAccessToContracts"));
        QVERIFY(contractRows);
        int runs = 0;
        QList<quint64> seenByHer, seenByAnyone;
        quint64 journal = 0;
        {
            ProcedureWatch watch(bed.loader);
            // Before each run: what she sees among the new contracts, and what anyone sees.
            watch.beforeProcedure = [&](quint64 procedure) {
                if (procedure != contractRows)
                    return;
                ++runs;
                seenByHer << kuznetsova.contractsAbove(before);
                seenByAnyone << kuznetsova.contractsAbove(before, true);
            };
            journal = load(window);
        }
        QVERIFY(journal);
        // One run per contract.
        QCOMPARE(runs, 3);
        QCOMPARE(seenByHer, QList<quint64>());
        QCOMPARE(seenByAnyone, QList<quint64>());
        // All three exist; none is hers to see.
        QCOMPARE(kuznetsova.contractsAbove(before, true).size(), 3);
        QCOMPARE(kuznetsova.contractsAbove(before), QList<quint64>());
        QCOMPARE(text(journalAlias, journal, QStringLiteral("СтатусЗагрузки")), QStringLiteral("Загрузка прошла успешно"));
    }

    // Another session holds what a load needs before it writes: the lock of loads (as another
    // load of this program would, or a psql of a user's role: any role may take an advisory
    // lock), or the journal's table. The load does not start, within the lock limit, and says
    // which session holds what; one that is no load is never told as a load.
    void aLoadBehindAnotherSessionNamesWhatItHolds_data()
    {
        QTest::addColumn<bool>("table");
        QTest::addColumn<QString>("program");
        QTest::newRow("the lock of loads, held by another load") << false << QString();
        QTest::newRow("the lock of loads, held by a psql") << false << QStringLiteral("psql");
        QTest::newRow("the journal's table, held by a psql") << true << QStringLiteral("psql");
    }
    void aLoadBehindAnotherSessionNamesWhatItHolds()
    {
        if (!TestSupport::isPostgresRun())
            QSKIP("PostgreSQL's sessions and locks");
        QFETCH(bool, table);
        QFETCH(QString, program);
        // The role's login and password.
        const QString login = TestSupport::postgresServer().demoUser;
        const QString password = TestSupport::postgresServer().demoPassword;
        // Reopens with the given lock time limit; 0 restores the default at the end.
        const auto reopen = [&](int seconds) {
            dbUtils->closeDB();
            dbUtils->setLockTimeLimit(seconds);
            QString error;
            return dbUtils->openDB(login, password, error) && bed.demo.connectUser(QStringLiteral("demo"));
        };
        QVERIFY(reopen(1));
        const auto restore = qScopeGuard([&] { reopen(0); });
        QVERIFY(party(QStringLiteral("held-exec")) && party(QStringLiteral("held-cust")));
        Book book = Book::standard();
        book.appendContract(QStringLiteral("held-1"), QStringLiteral("held-exec"), QStringLiteral("held-cust"));
        ModalWidgetCloser closer;
        QPointer<QWidget> window = checkedWindow(book, closer);
        QVERIFY(window);
        const QList<quint64> journals = PluginTestBed::ids(journalAlias);

        // The other session: a connection like the program's, or a psql's.
        const MetaObject *journal = objectHelper->metaObjectByAlias(journalAlias, MetabaseConstants::dictTable);
        QVERIFY(journal);
        const QString journalSql = StoredNames::qualified(journal->schema, journal->storedName);
        int holder = 0;
        {
            // A second session from the program's connection; application_name "psql" for those
            // cases.
            QSqlDatabase other = QSqlDatabase::cloneDatabase(dbUtils->getDb(), QStringLiteral("holder"));
            if (!program.isEmpty())
                other.setConnectOptions(QStringLiteral("application_name=") + program);
            QVERIFY2(other.open(), qPrintable(other.lastError().text()));
            QSqlQuery q(other);
            // The holder's backend pid, named in the message.
            QVERIFY(q.exec(QStringLiteral("SELECT pg_backend_pid()")) && q.next());
            holder = q.value(0).toInt();
            // The table locked in an open transaction, or the lock of loads taken with the same
            // key a load uses.
            if (table) {
                QVERIFY(q.exec(QStringLiteral("BEGIN"))
                        && q.exec(QStringLiteral("LOCK TABLE %1 IN ACCESS EXCLUSIVE MODE").arg(journalSql)));
            } else {
                QVERIFY(q.prepare(QStringLiteral("SELECT pg_try_advisory_lock(to_regclass(?)::oid::bigint)")));
                q.addBindValue(journalSql);
                QVERIFY(q.exec() && q.next() && q.value(0).toBool());
            }
        }
        // Closes the holder's connection, ending its session and locks; callable twice.
        const auto letGo = [] {
            if (!QSqlDatabase::contains(QStringLiteral("holder")))
                return;
            QSqlDatabase::database(QStringLiteral("holder"), false).close();
            QSqlDatabase::removeDatabase(QStringLiteral("holder"));
        };
        const auto release = qScopeGuard(letGo);
        // The session text the message must name.
        const QString session = QStringLiteral("сеанс пользователя «%1» (программа «%2», процесс сервера %3)")
                                    .arg(login, program.isEmpty() ? QFileInfo(QCoreApplication::applicationFilePath()).fileName()
                                                                  : program)
                                    .arg(holder);

        QElapsedTimer timer;
        timer.start();
        part<QToolButton>(window, "downloadButton")->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // One wait of the limit at most: a step that found the table held is the load's last.
        QVERIFY2(timer.elapsed() < 2500, qPrintable(QString::number(timer.elapsed())));
        letGo();
        // No journal, no contract.
        QCOMPARE(PluginTestBed::ids(journalAlias), journals);
        QVERIFY(idsWith(contractsAlias, QStringLiteral("Ууидгезо"), QStringLiteral("held-1")).isEmpty());
        QCOMPARE(bed.recorder->count(), 1);
        const MessageRecorder::Message told = bed.recorder->last();
        // The held table, a load holding the lock, or a non-load holding it.
        if (table) {
            QCOMPARE(told.message, QStringLiteral("Загрузка не выполнена: журналы прежних загрузок не прочитаны"));
            QVERIFY2(told.detail.contains(QStringLiteral("Таблица «%1» занята: её держит %2, и действие не дождалось её за "
                                                         "1 с.").arg(journal->storedName, session)),
                     qPrintable(told.detail));
        } else if (program.isEmpty()) {
            QCOMPARE(told.message, QStringLiteral("Загрузка не начата: в это время в базу загружается другая книга ЛЕМБ"));
            QCOMPARE(told.detail, QStringLiteral("Загружает %1.").arg(session));
            QVERIFY(window && part<QToolButton>(window, "downloadButton")->isVisibleTo(window));
        } else {
            QCOMPARE(told.message, QStringLiteral("Загрузка не начата: блокировку загрузок держит не загрузка книги ЛЕМБ, а %1")
                                       .arg(session));
            QVERIFY(window && part<QToolButton>(window, "downloadButton")->isVisibleTo(window));
        }
    }

    // The session of the program ended while it stood idle (a restart of the server, a limit of
    // idle time, an administrator): the load's first question, the lock of loads, finds it lost
    // and asks again on the session opened again. While another load runs it does not start,
    // as on a sound session; once that load is done it loads.
    void aLoadOnASessionLostWhileIdleKeepsToTheLockOfLoads()
    {
        if (!TestSupport::isPostgresRun())
            QSKIP("the session of an SQLite file is not lost");
        QVERIFY(party(QStringLiteral("idle-exec")) && party(QStringLiteral("idle-cust")));
        Book book = Book::standard();
        book.appendContract(QStringLiteral("idle-1"), QStringLiteral("idle-exec"), QStringLiteral("idle-cust"));
        Watcher other;
        QVERIFY(other.ok);
        ModalWidgetCloser closer;
        QPointer<QWidget> window = checkedWindow(book, closer);
        QVERIFY(window);
        const QList<quint64> journals = PluginTestBed::ids(journalAlias);
        // Another session holds the lock; then the program's session is ended.
        QVERIFY(other.lockLoads(true));
        QVERIFY(other.endSession(ConnectionState::postgresSession(dbUtils->getDb().driver())));
        // The load's first query finds the session lost, reopens it, asks again and finds the lock
        // held.
        part<QToolButton>(window, "downloadButton")->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(PluginTestBed::ids(journalAlias), journals);
        QVERIFY(idsWith(contractsAlias, QStringLiteral("Ууидгезо"), QStringLiteral("idle-1")).isEmpty());
        QCOMPARE(bed.recorder->count(), 1);
        QCOMPARE(bed.recorder->last().message,
                 QStringLiteral("Загрузка не начата: в это время в базу загружается другая книга ЛЕМБ"));
        // Refused, window kept.
        QVERIFY(window && part<QToolButton>(window, "downloadButton")->isVisibleTo(window));

        // Released; the session is ended again.
        QVERIFY(other.lockLoads(false));
        bed.recorder->clear();
        QVERIFY(other.endSession(ConnectionState::postgresSession(dbUtils->getDb().driver())));
        // The load now runs.
        part<QToolButton>(window, "downloadButton")->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!window);
        QList<quint64> made = PluginTestBed::ids(journalAlias);
        for (quint64 id : journals)
            made.removeOne(id);
        QCOMPARE(made.size(), 1);
        const quint64 journal = made.first();
        QCOMPARE(bed.recorder->count(), 0);
        QCOMPARE(text(journalAlias, journal, QStringLiteral("СтатусЗагрузки")), QStringLiteral("Загрузка прошла успешно"));
        QCOMPARE(idsWith(contractsAlias, QStringLiteral("Ууидгезо"), QStringLiteral("idle-1")).size(), 1);
        // No lock left.
        QCOMPARE(other.advisoryLocks(), qMakePair(0, 0));
    }

    // The server ends the session of a load in the middle, and another load takes the lock of
    // loads in the gap: the load stops there and writes nothing more. What it stored before stays,
    // the journal says which rows were stored and why it stopped, and its user is told. The same
    // workbook loaded again once the other load is done stores the rest, nothing twice.
    void aLoadWhoseSessionIsLostStops_data()
    {
        QTest::addColumn<bool>("inBatch");
        QTest::newRow("between two sheets") << false;
        QTest::newRow("inside a batch") << true;
    }
    void aLoadWhoseSessionIsLostStops()
    {
        if (!TestSupport::isPostgresRun())
            QSKIP("the session of an SQLite file is not lost");
        QFETCH(bool, inBatch);
        // A prefix per case.
        const QString prefix = inBatch ? QStringLiteral("lost-b-") : QStringLiteral("lost-s-");
        const quint64 executor = party(QStringLiteral("lost-exec")), customer = party(QStringLiteral("lost-cust"));
        QVERIFY(executor && customer);
        Book book = Book::standard();
        QStringList contractIds, stageIds;
        // Three contracts, each with a stage and obligation.
        for (int i = 1; i <= 3; ++i) {
            const QString id = prefix + QString::number(i), stage = id + QStringLiteral("-e");
            contractIds << id;
            stageIds << stage;
            book.appendContract(id, QStringLiteral("lost-exec"), QStringLiteral("lost-cust"));
            book.append(QStringLiteral("Этап контракта"), {{1, stage}, {3, id}, {4, QStringLiteral("Этап ") + id}});
            book.append(QStringLiteral("Материальное обязательство"),
                        {{9, stage}, {29, 100}, {30, QStringLiteral("01.03.2024")}, {31, QStringLiteral("01.06.2024")}});
        }
        const QString path = write(book);
        QVERIFY(!path.isEmpty());
        Watcher other;
        QVERIFY(other.ok);
        ModalWidgetCloser closer;
        QWidget *window = runImport();
        QVERIFY(window);
        chooseFile(window, path, closer);
        QVERIFY(part<QToolButton>(window, "downloadButton")->isVisibleTo(window));
        QLabel *sheet = part<QLabel>(window, "sheetLabel");
        const QString stageSheet = QStringLiteral("Загружается лист «Этап контракта»");
        bool ended = false, endedWell = false, lockedMeanwhile = false;
        // Runs once: ends the program's session, then takes the lock so the reopened session
        // cannot.
        auto endSession = [&]() {
            if (ended)
                return;
            ended = true;
            endedWell = other.endSession(ConnectionState::postgresSession(dbUtils->getDb().driver()));
            lockedMeanwhile = other.lockLoads(true);
        };
        quint64 journal = 0;
        {
            // Between the sheets: as the window shows the stage sheet's start. Inside a batch: as
            // the first stage row's access rows are written.
            EventHook painted(sheet, [&](QEvent *event) {
                // Between sheets: as the label paints the stage sheet's start.
                if (!inBatch && event->type() == QEvent::Paint && sheet->text() == stageSheet)
                    endSession();
            });
            ProcedureWatch watch(bed.loader);
            // Inside a batch: the first procedure run while the stage sheet loads.
            watch.beforeProcedure = [&](quint64) {
                if (inBatch && sheet->text() == stageSheet)
                    endSession();
            };
            journal = load(window);
        }
        QVERIFY(ended);
        QVERIFY(endedWell);
        QVERIFY(lockedMeanwhile);
        QVERIFY(journal);
        // No transaction open.
        QVERIFY(!dbUtils->haveTransaction());
        QCOMPARE(bed.recorder->count(), 1);
        // Told once.
        QCOMPARE(bed.recorder->last().message, QStringLiteral("Загрузка остановлена: соединение с базой данных было потеряно"));
        QVERIFY(journalCardOpen(journal));

        // The contracts with their access rows; not one stage.
        for (const QString &id : qAsConst(contractIds)) {
            // Contracts stored with access rows.
            const QList<quint64> stored = idsWith(contractsAlias, QStringLiteral("Ууидгезо"), id);
            QCOMPARE(stored.size(), 1);
            QCOMPARE(accessRows(QStringLiteral("ДоступОрганизацийКДоговорам"), QStringLiteral("Организация"), stored.first()),
                     (QList<quint64>{qMin(executor, customer), qMax(executor, customer)}));
        }
        for (const QString &id : qAsConst(stageIds))
            QVERIFY(idsWith(stagesAlias, QStringLiteral("Ууидгезо"), id).isEmpty());
        QList<QStringList> rows = statusRows(journal);
        // Three contract status rows; no stage.
        QCOMPARE(rows.size(), 3);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(rows.at(i).mid(0, 3), (QStringList{QStringLiteral("Контракт"), contractIds.at(i), QStringLiteral("Загрузилось")}));
        const QString log = text(journalAlias, journal, QStringLiteral("ЛогЗагрузки"));
        QString contractLines;
        for (const QString &id : qAsConst(contractIds))
            contractLines += QStringLiteral("Загружаю контракт с УУИДГЕЗО(%1)\n").arg(id);
        QVERIFY2(log.startsWith(contractLines), qPrintable(log));
        // The log ends with the stop.
        QVERIFY2(log.endsWith(QStringLiteral("Соединение с базой данных было потеряно: загрузка остановлена. Записаны только "
                                             "строки, о которых выше сказано, что они загружены или обновлены; остальные "
                                             "строки книги не загружены. Загрузите книгу снова: записанные строки не будут "
                                             "записаны дважды\n")),
                 qPrintable(log));
        QVERIFY2(!log.contains(QStringLiteral("Загружаю этап")), qPrintable(log));
        QCOMPARE(text(journalAlias, journal, QStringLiteral("СтатусЗагрузки")), QStringLiteral("Загрузка выполнена частично"));
        // The other load's lock is its own still; the stopped load holds none.
        QCOMPARE(other.advisoryLocks(), qMakePair(0, 1));

        // Once the other load is done, the same workbook stores the rest, nothing twice.
        QVERIFY(other.lockLoads(false));
        // Fresh windows and recorder.
        PluginTestBed::closeAllWindows();
        bed.recorder->clear();
        QWidget *again = checkedWindow(book, closer);
        QVERIFY(again);
        const quint64 second = load(again);
        QVERIFY(second);
        QCOMPARE(bed.recorder->count(), 0);
        // Everything stored once.
        for (const QString &id : contractIds + stageIds)
            QCOMPARE(idsWith(id.endsWith(QLatin1String("-e")) ? stagesAlias : contractsAlias, QStringLiteral("Ууидгезо"), id).size(), 1);
        QCOMPARE(text(journalAlias, second, QStringLiteral("СтатусЗагрузки")), QStringLiteral("Загрузка прошла успешно"));
        // No lock left.
        QCOMPARE(other.advisoryLocks(), qMakePair(0, 0));
    }

    // The journal's end (status, comment, log) is the load's last write. A session ended at that
    // very statement (PostgreSQL) is found so, and the end is written once more on the session
    // opened anew: the journal tells, and nothing else needs saying. An end the database refuses
    // is told at once, with the load's outcome, and written again when she asks for it; when she
    // does not, the journal stays "in progress" until the next load marks it as cut, with what
    // was stored.
    void aJournalWhoseEndIsCutStillTells_data()
    {
        QTest::addColumn<bool>("sessionEnded");
        QTest::addColumn<bool>("writtenAgain");
        QTest::newRow("session ended at the end's write") << true << false;
        QTest::newRow("end refused, written again when asked") << false << true;
        QTest::newRow("end refused, left for the next load") << false << false;
    }
    void aJournalWhoseEndIsCutStillTells()
    {
        QFETCH(bool, sessionEnded);
        QFETCH(bool, writtenAgain);
        if (sessionEnded && !TestSupport::isPostgresRun())
            QSKIP("the session of an SQLite file is not lost");
        // An identifier per case.
        const QString identifier = QStringLiteral("end-cut-%1%2").arg(int(sessionEnded)).arg(int(writtenAgain));
        Book book = Book::standard();
        book.append(QStringLiteral("Программа"), {{1, identifier}, {6, identifier}});
        ModalWidgetCloser closer;
        QPointer<QWidget> window = checkedWindow(book, closer);
        QVERIFY(window);
        const QString fullLog = QStringLiteral("Загружаю программу с новым УУИДГЕЗО (%1)\n").arg(identifier);
        quint64 journal = 0;
        if (sessionEnded) {
            // Ends the session at the first journal end write.
            JournalEndEndsItsSession cut;
            QVERIFY(cut.ok);
            // The session before the load.
            const int session = ConnectionState::postgresSession(dbUtils->getDb().driver());
            journal = load(window, QStringLiteral("конец оборван"));
            // Cut once, then written on another session.
            QCOMPARE(cut.fired(), 2);
            QVERIFY(ConnectionState::postgresSession(dbUtils->getDb().driver()) != session);
        } else {
            // Refuses the journal's end write; held in a unique_ptr so the watcher can end the
            // refusal.
            std::unique_ptr<FailingWrites> refused(new FailingWrites(
                journalAlias, QStringLiteral("UPDATE"), QStringLiteral("NEW.\"СтатусЗагрузки\" <> 'Загрузка выполняется'")));
            QVERIFY(refused->ok);
            if (writtenAgain) {
                // Answer 1 is "Повторить"; the refusal goes when the question comes.
                bed.recorder->addAnswer(1);
                bed.recorder->setMessageWatcher([&](const MessageRecorder::Message &) { refused.reset(); });
            }
            journal = load(window, QStringLiteral("конец оборван"));
            bed.recorder->setMessageWatcher(nullptr);
        }
        QVERIFY(journal);
        QVERIFY(!window);
        QCOMPARE(idsWith(programmesAlias, QStringLiteral("Ууидгезо"), identifier).size(), 1);
        QCOMPARE(text(journalAlias, journal, QStringLiteral("Комментарий")), QStringLiteral("конец оборван"));
        // Written at once or on retry.
        if (sessionEnded || writtenAgain) {
            QCOMPARE(bed.recorder->count(), sessionEnded ? 0 : 1);
            QCOMPARE(text(journalAlias, journal, QStringLiteral("СтатусЗагрузки")), QStringLiteral("Загрузка прошла успешно"));
            QCOMPARE(text(journalAlias, journal, QStringLiteral("ЛогЗагрузки")), fullLog);
            QVERIFY(journalCardOpen(journal));
            return;
        }
        // Not retried: the question is recorded.
        QCOMPARE(bed.recorder->count(), 1);
        const MessageRecorder::Message asked = bed.recorder->last();
        QCOMPARE(asked.kind, MessageSink::Question);
        QVERIFY2(asked.message.startsWith(QStringLiteral("Журнал загрузок не дописан: ")), qPrintable(asked.message));
        QVERIFY2(asked.message.contains(QStringLiteral("refused by the test")), qPrintable(asked.message));
        QVERIFY2(asked.message.contains(QStringLiteral("Итог загрузки: «Загрузка прошла успешно». Повторить запись "
                                                       "журнала?")),
                 qPrintable(asked.message));
        QCOMPARE(asked.answers, (QStringList{QStringLiteral("Не повторять"), QStringLiteral("Повторить")}));
        QVERIFY(!journalCardOpen(journal));
        // In progress, saying where it ran, until the next load.
        QCOMPARE(text(journalAlias, journal, QStringLiteral("СтатусЗагрузки")), QStringLiteral("Загрузка выполняется"));
        // The start log, kept for the next load's check.
        const QString startLog = text(journalAlias, journal, QStringLiteral("ЛогЗагрузки"));
        QVERIFY2(startLog.startsWith(QStringLiteral("Загрузка начата ")), qPrintable(startLog));
        QVERIFY2(startLog.contains(runBy(QCoreApplication::applicationPid())), qPrintable(startLog));
        bed.recorder->clear();
        // The next load marks it cut with one stored row.
        nextLoadMarksItCut(journal, startLog, QStringLiteral("Программа: загрузилось 1"), 1, closer);
    }

    // The database server stops as the load comes to write its journal's end, and is not back at
    // once: the user is told that the journal is not written, and once the server is back her
    // «Повторить» writes it.
    void aJournalEndIsWrittenAgainOnceTheServerIsBack()
    {
        if (!TestSupport::isPostgresRun())
            QSKIP("a server to stop: PostgreSQL only");
        // A server of its own to stop and start.
        TestSupport::OwnCluster cluster;
        QVERIFY2(cluster.server().isValid(), qPrintable(cluster.errorString()));
        const auto back = qScopeGuard([this] {
            PluginTestBed::closeAllWindows();
            QVERIFY2(bed.demo.moveBack(), qPrintable(bed.demo.errorString()));
        });
        // The demo database moves there for this test.
        QVERIFY2(bed.demo.moveTo(cluster), qPrintable(bed.demo.errorString()));
        Book book = Book::standard();
        book.append(QStringLiteral("Программа"), {{1, QStringLiteral("server-back")}, {6, QStringLiteral("server-back")}});
        ModalWidgetCloser closer;
        QPointer<QWidget> window = checkedWindow(book, closer);
        QVERIFY(window);
        QLabel *activity = part<QLabel>(window, "sheetLabel");
        bool stopped = false, started = false;
        // Stops the server when the label says the journal is written.
        EventHook stop(activity, [&](QEvent *event) {
            if (!stopped && event->type() == QEvent::Paint && activity->text() == QStringLiteral("Записывается журнал загрузок"))
                stopped = cluster.stop();
        });
        // Answers the question with "Повторить" and starts the server when it comes.
        bed.recorder->addAnswer(1);
        bed.recorder->setMessageWatcher([&](const MessageRecorder::Message &) { started = cluster.start(); });
        const quint64 journal = load(window);
        bed.recorder->setMessageWatcher(nullptr);
        QVERIFY(stopped);
        QVERIFY(started);
        QVERIFY(journal);
        QCOMPARE(bed.recorder->count(), 1);
        QCOMPARE(bed.recorder->last().kind, MessageSink::Question);
        QVERIFY2(bed.recorder->last().message.startsWith(QStringLiteral("Журнал загрузок не дописан: ")),
                 qPrintable(bed.recorder->last().message));
        // Written on retry.
        QCOMPARE(text(journalAlias, journal, QStringLiteral("СтатусЗагрузки")), QStringLiteral("Загрузка прошла успешно"));
        QCOMPARE(text(journalAlias, journal, QStringLiteral("ЛогЗагрузки")),
                 QStringLiteral("Загружаю программу с новым УУИДГЕЗО (server-back)\n"));
        QVERIFY(journalCardOpen(journal));
    }

    // A load killed outright in the middle of a sheet (its program ended by SIGKILL) leaves its
    // journal "in progress", saying where it ran: the rows of its committed batches are stored, the
    // batch under way is not. The next load, in another program, marks that journal as cut with
    // the rows stored; a later load leaves it as it is.
    void aLoadKilledOutrightIsMarkedCutByTheNextLoad()
    {
        // 600 programme rows.
        Book book = Book::standard();
        // The first batch is committed as its 501st row begins; the load is killed fifty rows on.
        for (int i = 0; i < 600; ++i)
            book.append(QStringLiteral("Программа"), {{1, QStringLiteral("killed-%1").arg(i)}, {6, QStringLiteral("Программа %1").arg(i)}});
        // Written once, read by the second program.
        const QString path = write(book);
        QVERIFY(!path.isEmpty());
        const QString go = files.filePath(QStringLiteral("killed-go"));
        const QList<quint64> journalsBefore = PluginTestBed::ids(journalAlias);
        QProcess second;
        PluginTestBed::startSecondProgram(
            second, secondProgramVariable,
            QStringList{dbUtils->getDbDatabaseName(), path, go, QStringLiteral("550")}.join(QLatin1Char('\n')));
        QVERIFY(second.waitForStarted(10000));
        QByteArray said;
        QVERIFY2(waitForLine(second, said, "ready"), said.constData());
        QFile goFile(go);
        QVERIFY(goFile.open(QIODevice::WriteOnly));
        goFile.close();
        QVERIFY2(waitForLine(second, said, "stalled"), said.constData());
        // The pid, named in the start log.
        const qint64 pid = second.processId();
        // Killed outright.
        second.kill();
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitStatus(), QProcess::CrashExit);

        QList<quint64> made = PluginTestBed::ids(journalAlias);
        for (quint64 id : journalsBefore)
            made.removeOne(id);
        QCOMPARE(made.size(), 1);
        const quint64 killed = made.first();
        // Left in progress.
        QCOMPARE(text(journalAlias, killed, QStringLiteral("СтатусЗагрузки")), QStringLiteral("Загрузка выполняется"));
        const QString startLog = text(journalAlias, killed, QStringLiteral("ЛогЗагрузки"));
        QVERIFY2(startLog.contains(runBy(pid)), qPrintable(startLog));
        // Row 499 of the first batch is stored; 500 on are not.
        QCOMPARE(idsWith(programmesAlias, QStringLiteral("Ууидгезо"), QStringLiteral("killed-499")).size(), 1);
        QVERIFY(idsWith(programmesAlias, QStringLiteral("Ууидгезо"), QStringLiteral("killed-500")).isEmpty());
        QVERIFY(idsWith(programmesAlias, QStringLiteral("Ууидгезо"), QStringLiteral("killed-599")).isEmpty());

        // The lock of loads went with the program (on PostgreSQL once the server has seen it go).
        Watcher other;
        QVERIFY(other.ok);
        // The server drops the dead session's lock within 20 s.
        QTRY_VERIFY_WITH_TIMEOUT(other.loadsFree(), 20000);
        ModalWidgetCloser closer;
        // Marked cut with 500 rows.
        nextLoadMarksItCut(killed, startLog, QStringLiteral("Программа: загрузилось 500"), 500, closer);
        // Stop after a failure inside.
        if (QTest::currentTestFailed())
            return;

        // Marked once: a later load leaves it as it is.
        const QString log = text(journalAlias, killed, QStringLiteral("ЛогЗагрузки"));
        // A later load must leave the cut journal as it is.
        PluginTestBed::closeAllWindows();
        QWidget *lastWindow = checkedWindow(Book::standard(), closer);
        QVERIFY(lastWindow);
        QVERIFY(load(lastWindow));
        QCOMPARE(text(journalAlias, killed, QStringLiteral("ЛогЗагрузки")), log);
    }

    // A user of one organisation may not see every record she loads: a contract of other
    // organisations. Loading its row again makes no twin of it and writes nothing to it; the row
    // says that it could not be written. A stage another organisation loaded under her own
    // contract is hers to see with the contract: it stays as it was, and gets her organisation's
    // access row besides.
    void aRecordTheUserMayNotSeeGetsNoTwin()
    {
        QVERIFY(party(QStringLiteral("imp2-exec")) && party(QStringLiteral("imp2-cust")));
        // Organisation 5 gets an identifier the contract rows name.
        QVERIFY(setField(organisationsAlias, 5, QStringLiteral("Ууидгезо"), QStringLiteral("kz-north")));
        Book book = Book::standard();
        const QString k = QStringLiteral("Контракт"), e = QStringLiteral("Этап контракта");
        // Hers to see: she is of its customer. The other is of other organisations only.
        book.append(k, {{1, QStringLiteral("kz-own")}, {8, QStringLiteral("kz-own")}, {20, QStringLiteral("imp2-exec")},
                        {21, QStringLiteral("kz-north")}, {34, QStringLiteral("KZ-1")}});
        book.append(k, {{1, QStringLiteral("kz-other")}, {8, QStringLiteral("kz-other")}, {20, QStringLiteral("imp2-exec")},
                        {21, QStringLiteral("imp2-cust")}, {34, QStringLiteral("KZ-2")}});
        for (const QString &contract : {QStringLiteral("kz-own"), QStringLiteral("kz-other")}) {
            const QString stage = contract + QStringLiteral("-e");
            book.append(e, {{1, stage}, {3, contract}, {4, QStringLiteral("Этап")}});
            book.append(QStringLiteral("Материальное обязательство"),
                        {{9, stage}, {29, 10}, {30, QStringLiteral("01.03.2024")}, {31, QStringLiteral("01.06.2024")}});
        }
        ModalWidgetCloser closer;
        QWidget *window = checkedWindow(book, closer);
        QVERIFY(window);
        QVERIFY(load(window));   // by demo: the stages are her organisation's to see no more
        // The fingerprint after the first load.
        const QStringList before = storedRows();

        // The second load runs as the other user.
        QVERIFY(bed.demo.connectUser(QStringLiteral("kuznetsova")));
        PluginTestBed::closeAllWindows();
        window = checkedWindow(book, closer);
        QVERIFY(window);
        const quint64 journal = load(window);
        QVERIFY(bed.demo.connectUser(QStringLiteral("demo")));
        QVERIFY(journal);

        const QString failed = QStringLiteral("Произошла ошибка");
        // Her own contract's stage, which demo loaded, is hers to see through its contract,
        // though its access rows name only demo's organisation.
        QVERIFY(bed.demo.connectUser(QStringLiteral("kuznetsova")));
        // Her own contract's stage.
        const quint64 ownStage = idsWith(stagesAlias, QStringLiteral("Ууидгезо"), QStringLiteral("kz-own-e")).value(0);
        // Read as her.
        const bool ownStageHidden = objectDataHelper->isRecordHidden(PluginTestBed::item(ownStage),
                                                                     PluginTestBed::table(stagesAlias));
        QVERIFY(bed.demo.connectUser(QStringLiteral("demo")));
        QVERIFY(ownStage && !ownStageHidden);
        // Her contract unchanged, the other refused; her stage unchanged, the other refused.
        QCOMPARE(statusRows(journal),
                 (QList<QStringList>{
                     {QStringLiteral("Контракт"), QStringLiteral("kz-own"), updated,
                      QStringLiteral("Не забудьте заполнить поле \"Вид работы\"\n")},
                     {QStringLiteral("Контракт"), QStringLiteral("kz-other"), failed,
                      QStringLiteral("Запрос на обновление контракта с уже существующим УУИДГЕЗО не выполнен,обновление невозможно")},
                     {QStringLiteral("Этап"), QStringLiteral("kz-own-e"), updated, none},
                     {QStringLiteral("Этап"), QStringLiteral("kz-other-e"), failed,
                      QStringLiteral("У вас нет доступа к контракту, к которому относится этап")}}));
        QCOMPARE(text(journalAlias, journal, QStringLiteral("ЛогЗагрузки")),
                 unchangedLine(QStringLiteral("Контракт"), QStringLiteral("kz-own"))
                     + QStringLiteral("Обновление контракта с уже существующим УУИДГЕЗО(kz-other) не удалось,проверьте права\n")
                     + unchangedLine(QStringLiteral("Этап"), QStringLiteral("kz-own-e"))
                     + QStringLiteral("Для этапа с УУИДГЕЗО(kz-other-e) у вас нет доступа к контракту(kz-other): загрузка и "
                                      "обновление невозможны\n"));
        // Nothing is written; a stage she sees gets the access row of her organisation, as the
        // procedure gives every stage a load writes.
        const QStringList come = missingFrom(storedRows(), before);
        // The only new line is her organisation's access row for her stage.
        QCOMPARE(come.size(), 1);
        QVERIFY2(come.first().startsWith(QStringLiteral("ДоступОрганизацийКЗаписям "))
                     && come.first().contains(QStringLiteral("Организация=5"))
                     && come.first().contains(text(stagesAlias, ownStage, QStringLiteral("УУИД"))),
                 qPrintable(come.first()));
        // Nothing gone.
        QCOMPARE(missingFrom(before, storedRows()), QStringList());
    }

    // A user of one organisation loads new contracts of other organisations: they are written
    // with the access rows the procedures give them, which leave them to those organisations.
    // From then on they are hidden from her, and nothing is written under them: neither their
    // stages nor a subcontract. The journal says so, and its card tells her that she may not
    // see such a contract rather than that it was never loaded.
    void nothingIsLoadedUnderAContractThatBecameHiddenFromTheUser()
    {
        QVERIFY(party(QStringLiteral("imp2-exec")) && party(QStringLiteral("imp2-cust")));
        Book book = Book::standard();
        const QString k = QStringLiteral("Контракт"), e = QStringLiteral("Этап контракта");
        for (const QString &id : {QStringLiteral("wbk-1"), QStringLiteral("wbk-2")})
            book.append(k, {{1, id}, {8, id}, {20, QStringLiteral("imp2-exec")}, {21, QStringLiteral("imp2-cust")},
                            {34, QStringLiteral("ГК-WBK-00") + id.right(1)}});
        // A subcontract of wbk-1.
        book.append(k, {{1, QStringLiteral("wbk-1-sub")}, {8, QStringLiteral("wbk-1")}, {15, QStringLiteral("wbk-1")},
                        {20, QStringLiteral("imp2-exec")}, {21, QStringLiteral("imp2-cust")}, {34, QStringLiteral("ДИ-WBK-003")}});
        for (const QString &contract : {QStringLiteral("wbk-1"), QStringLiteral("wbk-2")}) {
            const QString stage = contract + QStringLiteral("-e");
            book.append(e, {{1, stage}, {3, contract}, {4, QStringLiteral("Этап ") + contract}});
            book.append(QStringLiteral("Материальное обязательство"),
                        {{9, stage}, {29, 100}, {30, QStringLiteral("01.03.2024")}, {31, QStringLiteral("01.06.2024")}});
        }
        ModalWidgetCloser closer;
        // Before the load.
        const QStringList before = storedRows();
        // Loaded by the other user.
        QVERIFY(bed.demo.connectUser(QStringLiteral("kuznetsova")));
        QWidget *window = checkedWindow(book, closer);
        QVERIFY(window);
        const quint64 journal = load(window);
        QVERIFY(journal);

        const QString failed = QStringLiteral("Произошла ошибка");
        const QString newContract = QStringLiteral("Не забудьте заполнить поля \"Вид работы\" и \"Тип договорного документа\" ");
        QCOMPARE(statusRows(journal),
                 (QList<QStringList>{{k, QStringLiteral("wbk-1"), QStringLiteral("Загрузилось"), newContract},
                                     {k, QStringLiteral("wbk-2"), QStringLiteral("Загрузилось"), newContract},
                                     {k, QStringLiteral("wbk-1-sub"), failed,
                                      QStringLiteral("У вас нет доступа к родительскому контракту этого субконтракта")},
                                     {QStringLiteral("Этап"), QStringLiteral("wbk-1-e"), failed,
                                      QStringLiteral("У вас нет доступа к контракту, к которому относится этап")},
                                     {QStringLiteral("Этап"), QStringLiteral("wbk-2-e"), failed,
                                      QStringLiteral("У вас нет доступа к контракту, к которому относится этап")}}));
        const QString hidden = QStringLiteral("Контракт с УУИДГЕЗО(%1) записан, но у вас нет к нему доступа: его этапы и "
                                              "субконтракты не загружаются\n");
        QCOMPARE(text(journalAlias, journal, QStringLiteral("ЛогЗагрузки")),
                 QStringLiteral("Загружаю контракт с УУИДГЕЗО(wbk-1)\n") + hidden.arg(QStringLiteral("wbk-1"))
                     + QStringLiteral("Загружаю контракт с УУИДГЕЗО(wbk-2)\n") + hidden.arg(QStringLiteral("wbk-2"))
                     + QStringLiteral("Для субконтракта с УУИДГЕЗО(wbk-1-sub) у вас нет доступа к родительскому "
                                      "контракту(wbk-1): добавление и обновление невозможны\n")
                     + QStringLiteral("Для этапа с УУИДГЕЗО(wbk-1-e) у вас нет доступа к контракту(wbk-1): загрузка и "
                                      "обновление невозможны\n")
                     + QStringLiteral("Для этапа с УУИДГЕЗО(wbk-2-e) у вас нет доступа к контракту(wbk-2): загрузка и "
                                      "обновление невозможны\n"));
        // "Не выполнена" is the status here.
        QCOMPARE(text(journalAlias, journal, QStringLiteral("СтатусЗагрузки")), QStringLiteral("Загрузка не выполнена"));

        // The journal's card tells her that she may not see the contract.
        const QList<quint64> rows = statusRowIds(journal);
        // Five rows.
        QCOMPARE(rows.size(), 5);
        QWidget *card = journalCard(journal);
        QVERIFY(card);
        savePicture(card, QStringLiteral("importjournal-hidden-contract.png"));
        // Both actions on wbk-1's row tell her she may not see it.
        for (const QString &action : {QStringLiteral("showJournalInfo"), QStringLiteral("deleteJournalInfo")}) {
            const int boxes = closer.count();
            QVERIFY(runJournalAction(action, journal, rows.first()));
            QCOMPARE(closer.count(), boxes + 1);
            QCOMPARE(closer.closed().last().text,
                     QStringLiteral("Выбранный контракт есть в базе, но у вас нет доступа к нему: %1")
                         .arg(action == QLatin1String("showJournalInfo") ? QStringLiteral("показ невозможен")
                                                                         : QStringLiteral("удаление невозможно")));
        }
        // Back.
        QVERIFY(bed.demo.connectUser(QStringLiteral("demo")));

        // Two contracts with the access rows the procedures give them, and no stage. Only the
        // organisations of the contract have rows of the contract register; her organisation
        // has the row of the record register that the procedure gives the user's organisation.
        const QStringList come = missingFrom(storedRows(), before);
        // Nothing gone.
        QCOMPARE(missingFrom(before, storedRows()), QStringList());
        for (const QString &line : come)
            QVERIFY2(!line.startsWith(stagesAlias + QLatin1Char(' ')), qPrintable(line));
        QVERIFY(idsWith(stagesAlias, QStringLiteral("Ууидгезо"), QStringLiteral("wbk-1-e")).isEmpty());
        QVERIFY(idsWith(contractsAlias, QStringLiteral("Ууидгезо"), QStringLiteral("wbk-1-sub")).isEmpty());
        const quint64 executor = party(QStringLiteral("imp2-exec")), customer = party(QStringLiteral("imp2-cust"));
        // Each contract: its record line, two contract-register rows, one record-register row; 4
        // lines each, 8 in all.
        for (const QString &id : {QStringLiteral("wbk-1"), QStringLiteral("wbk-2")}) {
            const QList<quint64> contract = idsWith(contractsAlias, QStringLiteral("Ууидгезо"), id);
            QCOMPARE(contract.size(), 1);
            QCOMPARE(accessRows(QStringLiteral("ДоступОрганизацийКДоговорам"), QStringLiteral("Организация"), contract.first()),
                     (QList<quint64>{qMin(executor, customer), qMax(executor, customer)}));
            // No group rows.
            QCOMPARE(accessRows(QStringLiteral("ДоступГруппКДоговорам"), QStringLiteral("Группа"), contract.first()),
                     QList<quint64>());
            QCOMPARE(registerRows(QStringLiteral("ДоступОрганизацийКЗаписям"),
                                  QStringLiteral("ДоступОрганизацийКЗаписям.UuidОбъекта = '%1'")
                                      .arg(text(contractsAlias, contract.first(), QStringLiteral("УУИД")))),
                     1);
        }
        // Two contracts and their two, two and one access rows.
        QCOMPARE(come.size(), 2 * (1 + 2 + 1));
    }

    // The session of a load ends at a read of whether a contract is hidden from the user: the
    // read answered nothing, so the row is told neither that she may not see the contract nor
    // that it is missing. The load stops as for any lost session, and says so.
    void aRightsReadCutStopsTheLoadWithoutCallingTheContractHidden_data()
    {
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QString>("statement");   // the read cut (LIKE)
        QTest::addColumn<QString>("untrue");      // what the log must not say
        QTest::newRow("a subcontract's parent") << QStringLiteral("Контракт") << QStringLiteral("%NOT COALESCE(%")
                                                << QStringLiteral("нет доступа к родительскому контракту");
        QTest::newRow("a stage's contract") << QStringLiteral("Этап контракта") << QStringLiteral("%NOT COALESCE(%")
                                            << QStringLiteral("нет доступа к контракту(");
        QTest::newRow("a contract just written") << QStringLiteral("Контракт") << QStringLiteral("%THEN 0 ELSE 1 END%")
                                                 << QStringLiteral("но у вас нет к нему доступа");
    }
    void aRightsReadCutStopsTheLoadWithoutCallingTheContractHidden()
    {
        if (!TestSupport::isPostgresRun())
            QSKIP("a session is ended on PostgreSQL only");
        QFETCH(QString, sheet);
        QFETCH(QString, statement);
        QFETCH(QString, untrue);
        QVERIFY(party(QStringLiteral("imp2-exec")) && party(QStringLiteral("imp2-cust")));
        // Identifiers per case.
        const QString tag = QStringLiteral("rcut-%1-").arg(qHash(QString::fromUtf8(QTest::currentDataTag())));
        Book book = Book::standard();
        // A plain contract, a subcontract with a missing parent, or a stage with a missing
        // contract.
        if (statement.contains(QLatin1String("THEN 0")))
            book.appendContract(tag + QStringLiteral("k"), QStringLiteral("imp2-exec"), QStringLiteral("imp2-cust"));
        else if (sheet == QLatin1String("Контракт"))
            book.append(sheet, {{1, tag + QStringLiteral("sub")}, {8, tag + QStringLiteral("none")},
                                {15, tag + QStringLiteral("none")}, {20, QStringLiteral("imp2-exec")},
                                {21, QStringLiteral("imp2-cust")}, {34, tag + QStringLiteral("sub")}});
        else
            book.append(sheet, {{1, tag + QStringLiteral("e")}, {3, tag + QStringLiteral("none")}, {4, QStringLiteral("Этап")}});
        // The contracts table's qualified name, which the cut watches.
        const MetaObject *contracts = objectHelper->metaObjectByAlias(contractsAlias);
        QVERIFY(contracts);
        const QString table = StoredNames::qualified(contracts->schema, contracts->storedName);
        ModalWidgetCloser closer;
        // As the other user; back at the end.
        QVERIFY(bed.demo.connectUser(QStringLiteral("kuznetsova")));
        auto asDemo = qScopeGuard([this] { bed.demo.connectUser(QStringLiteral("demo")); });
        QWidget *window = checkedWindow(book, closer);
        QVERIFY(window);
        // Ends the session at the read matching the pattern.
        QVERIFY(TestSupport::cutSessionAtRead(dbUtils->getDb(), table, false, statement));
        const quint64 journal = load(window);
        // The cut happened.
        QVERIFY(TestSupport::sessionWasCut(dbUtils->getDb(), table));
        QVERIFY(journal);
        QVERIFY(!dbUtils->haveTransaction());
        QCOMPARE(bed.recorder->count(), 1);
        QCOMPARE(bed.recorder->last().message, QStringLiteral("Загрузка остановлена: соединение с базой данных было потеряно"));
        const QString log = text(journalAlias, journal, QStringLiteral("ЛогЗагрузки"));
        QVERIFY2(!log.contains(untrue), qPrintable(log));
        QVERIFY2(log.endsWith(QStringLiteral("Соединение с базой данных было потеряно: загрузка остановлена. Записаны только "
                                             "строки, о которых выше сказано, что они загружены или обновлены; остальные "
                                             "строки книги не загружены. Загрузите книгу снова: записанные строки не будут "
                                             "записаны дважды\n")),
                 qPrintable(log));
        // No status rows.
        QCOMPARE(statusRows(journal), QList<QStringList>());
        QVERIFY(idsWith(contractsAlias, QStringLiteral("Ууидгезо"), tag + QStringLiteral("k")).isEmpty());
    }

    // Every action of the journal's card works on every status row that names a stored record,
    // whatever its status: loaded, updated, updated with nothing to write, or failed.
    void everyJournalActionWorksOnEveryRowOfAStoredRecord()
    {
        QVERIFY(party(QStringLiteral("imp2-exec")));
        Book book = Book::standard();
        book.append(QStringLiteral("Программа"), {{1, QStringLiteral("ja-prog")}, {6, QStringLiteral("Программа ja")}});
        book.append(QStringLiteral("Юридическое лицо"), {{1, QStringLiteral("ja-org")}, {3, QStringLiteral("Орг ja")}});
        book.append(QStringLiteral("Контракт"), {{1, QStringLiteral("ja-k")}, {8, QStringLiteral("ja-k")},
                                                 {20, QStringLiteral("imp2-exec")}, {21, QStringLiteral("ja-org")},
                                                 {34, QStringLiteral("JA-1")}});
        book.append(QStringLiteral("Этап контракта"), {{1, QStringLiteral("ja-e")}, {3, QStringLiteral("ja-k")},
                                                       {4, QStringLiteral("Этап ja")}});
        book.append(QStringLiteral("Материальное обязательство"), {{9, QStringLiteral("ja-e")}, {29, 10},
                                                                   {30, QStringLiteral("01.03.2024")},
                                                                   {31, QStringLiteral("01.06.2024")}});
        ModalWidgetCloser closer;
        QWidget *window = checkedWindow(book, closer);
        QVERIFY(window);
        // Three loads: new, unchanged, failed.
        const quint64 loaded = load(window);
        window = checkedWindow(book, closer);
        QVERIFY(window);
        const quint64 unchanged = load(window);
        // A stage row that fails while its stage is stored.
        Book changed = book;
        // Row 2 is the first obligation; its sum changes the stage.
        changed.set(QStringLiteral("Материальное обязательство"), 2, 29, 20);
        window = checkedWindow(changed, closer);
        QVERIFY(window);
        quint64 failedRows = 0;
        {
            FailingWrites failing(stagesAlias, QStringLiteral("UPDATE"));
            QVERIFY(failing.ok);
            failedRows = load(window);
        }
        QVERIFY(loaded && unchanged && failedRows);
        // The stage row failed.
        QCOMPARE(statusRows(failedRows).last().value(2), QStringLiteral("Произошла ошибка"));

        // In status row order.
        const QStringList dictionaries{programmesAlias, organisationsAlias, contractsAlias, stagesAlias};
        const QStringList identifiers{QStringLiteral("ja-prog"), QStringLiteral("ja-org"), QStringLiteral("ja-k"),
                                      QStringLiteral("ja-e")};
        QList<quint64> records;
        for (int i = 0; i < dictionaries.size(); ++i)
            records << idsWith(dictionaries.at(i), QStringLiteral("Ууидгезо"), identifiers.at(i)).value(0);
        QStringList rowsOfLoad;
        for (const QStringList &row : statusRows(loaded))
            rowsOfLoad << row.join(QLatin1Char(' '));
        // Every record found.
        QVERIFY2(!records.contains(0), qPrintable(rowsOfLoad.join(QLatin1Char('\n'))));
        for (quint64 journal : {loaded, unchanged, failedRows}) {
            const QList<quint64> rows = statusRowIds(journal);
            QCOMPARE(rows.size(), 4);
            for (int i = 0; i < rows.size(); ++i) {
                // Each action opens this card alone.
                PluginTestBed::closeAllWindows();
                const int boxes = closer.count();
                QVERIFY(runJournalAction(QStringLiteral("showJournalInfo"), journal, rows.at(i)));
                // No box.
                QCOMPARE(closer.count(), boxes);
                bool opened = false;
                // The record's card is open.
                for (ObjectWidget *w : objectGuiHelper->getObjectWidgets())
                    opened = opened || (w->getObjectInfo().id == records.at(i)
                                        && w->getParentObjectInfo().id == PluginTestBed::table(dictionaries.at(i)).id
                                        && w->getWidget() && w->getWidget()->isVisible());
                QVERIFY2(opened, qPrintable(statusRows(journal).at(i).join(QLatin1Char(' '))));
            }
        }
        // Deleted from the rows of the failed load, the stage first, as what refers to a record
        // goes before it.
        const QList<quint64> rows = statusRowIds(failedRows);
        // Deletion messages in status row order.
        const QStringList deleted{QStringLiteral("Выбранная программа успешно удалена"),
                                  QStringLiteral("Выбранная организация успешно удалена"),
                                  QStringLiteral("Выбранный контракт успешно удален"),
                                  QStringLiteral("Выбранный этап успешно удален")};
        PluginTestBed::closeAllWindows();
        // Whoever changed the journal last, the user who deletes from it is its last changer.
        QVERIFY(setField(journalAlias, failedRows, QStringLiteral("ИзмененПользователь"), 4));
        // Backwards: the stage first.
        for (int i = rows.size() - 1; i >= 0; --i) {
            const int boxes = closer.count();
            QVERIFY(runJournalAction(QStringLiteral("deleteJournalInfo"), failedRows, rows.at(i)));
            QCOMPARE(closer.count(), boxes + 1);
            QCOMPARE(closer.closed().last().text, deleted.at(i));
            QVERIFY(idsWith(dictionaries.at(i), QStringLiteral("Ууидгезо"), identifiers.at(i)).isEmpty());
            // The card the row is deleted from is marked as changed by the user, and stored.
            QCOMPARE(PluginTestBed::field(journalAlias, failedRows, QStringLiteral("ИзмененПользователь")).toULongLong(),
                     dbUtils->currentUser().id);
            // Reset for the next round.
            QVERIFY(setField(journalAlias, failedRows, QStringLiteral("ИзмененПользователь"), 4));
        }
    }
};

int main(int argc, char *argv[])
{
    // The second program's role, before the test's QApplication.
    if (qEnvironmentVariableIsSet(secondProgramVariable))
        return runSecondProgram(argc, argv);
    QApplication app(argc, argv);
    // Fixed DPI for layouts and pictures.
    app.setAttribute(Qt::AA_Use96Dpi, true);
    WorkbookImportTest test;
    // Lets QTest resolve paths relative to the source.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_workbookimport.moc"
