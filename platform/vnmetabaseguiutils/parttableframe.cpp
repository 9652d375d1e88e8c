/*
 * Shows and edits the rows of a part table that belong to one owner record, in a table with add,
 * remove and procedure actions on a tool bar. setup sets the columns from the window template,
 * including read-only "Link.Field" columns filled from the linked table. reread loads the owner's
 * rows and lays the user's unsaved input back over them. The frame keeps what it last read of each
 * row (readRows, loadedIds), so pendingInput can tell changed, added and removed rows apart.
 * saveItems writes changed stored rows only from what storedRowChanges last collected, and
 * keepChangesOver and undoSaveItems work on the state those two leave.
 */
#include "parttableframe.h"

#include <QAction>
#include <QDate>
#include <QDateTime>
#include <QDebug>
#include <QFrame>
#include <QHash>
#include <QLabel>
#include <QSet>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include "baseitemdialog.h"
#include "changeschecker.h"
#include "fieldconstants.h"
#include "fieldshelper.h"
#include "fielddicttextedit.h"
#include "guihelper.h"
#include "heldrows.h"
#include "metabaseconstants.h"
#include "metaobject.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "objectguihelper.h"
#include "objectinfoproperty.h"
#include "objectwidgetnames.h"
#include "objectwidgetproperty.h"
#include "systemutils.h"
#include "tablewidget.h"

namespace {

// A cell typed by the user holds text; stored values take the field's type. A text that does
// not read gives no value (typedProblem says why).
QVariant typedValue(const FieldInfo &field, const QVariant &value)
{
    // Values that are not text, such as stored values or picked ids, pass unchanged; an invalid
    // value stays invalid.
    if (!value.isValid() || value.type() != QVariant::String)
        return value;
    const QString text = value.toString().trimmed();
    // Blank text means no value, whatever the field's type.
    if (text.isEmpty())
        return QVariant();
    const QString type = field.type.getName();
    if (field.type.isNumber()) {
        // As the cards read numbers: digit groups ("1 250 000,00") and a decimal comma.
        const QString plain = GuiHelper::plainNumber(text);
        bool ok = false;
        if (type == FieldConstants::fieldTypeInteger) {
            const qlonglong whole = plain.toLongLong(&ok);
            return ok ? QVariant(whole) : QVariant();
        }
        const double number = plain.toDouble(&ok);
        return ok ? QVariant(number) : QVariant();
    }
    if (type == FieldConstants::fieldTypeDate) {
        const QDate d = GuiHelper::readDate(text);
        return d.isValid() ? QVariant(d) : QVariant();
    }
    if (type == FieldConstants::fieldTypeTimestamp) {
        const QDateTime d = GuiHelper::readDateTime(text);
        return d.isValid() ? QVariant(d) : QVariant();
    }
    // Only "Да", "true" in any letter case or "1" read as true; every other text gives false,
    // never an invalid value.
    if (type == FieldConstants::fieldTypeBool)
        return text == QStringLiteral("Да") || text.toLower() == QStringLiteral("true") || text == QStringLiteral("1");
    // Any other type keeps the trimmed text.
    return text;
}

// Why a typed cell's text does not read as a value of the field; empty when it does.
QString typedProblem(const FieldInfo &field, const QVariant &value)
{
    // Link cells and values that are not text are never checked.
    if (!value.isValid() || value.type() != QVariant::String || field.type.isLink())
        return QString();
    const QString type = field.type.getName();
    if (field.type.isNumber())
        return GuiHelper::numberProblem(value.toString(), type == FieldConstants::fieldTypeInteger);
    if (type == FieldConstants::fieldTypeDate || type == FieldConstants::fieldTypeTimestamp)
        return GuiHelper::dateProblem(value.toString(), type == FieldConstants::fieldTypeTimestamp);
    return QString();
}

// A column "Link.Field" of a frame's template: that field of the record the row's link names,
// shown beside the row's own fields, read-only and never written with them.
bool isLinkedColumn(const FieldInfo &column)
{
    // Any dot counts, so setup always treats a dotted alias as a linked column and never looks it
    // up among the row's own fields.
    return column.name.contains(QLatin1Char('.'));
}

const MetaObject *linkedTable(ObjectDataUnit *set, const QString &path)
{
    // The part before the first dot must name a link field of the set. Its linked alias is
    // resolved through objectHelper; otherwise the result is null.
    const FieldInfo link = set ? set->getObjectField(path.section(QLatin1Char('.'), 0, 0)) : FieldInfo();
    return !link.name.isEmpty() && link.type.isLink() && objectHelper ? objectHelper->metaObjectByAlias(link.linkObjectAlias)
                                                                      : nullptr;
}

// The column's field description; empty when the path names no such field.
FieldInfo linkedColumn(ObjectDataUnit *set, const QString &path)
{
    // Opens a throwaway data unit of the linked table only to read the field's description, then
    // frees it. Everything after the first dot is the field, so "Item.Unit" reads field "Unit" of
    // the table that "Item" links to.
    const MetaObject *table = linkedTable(set, path);
    FieldInfo shown;
    if (table && objectDataHelper && objectGuiHelper)
        if (ObjectDataUnit *linked = objectDataHelper->getContentDataUnit(
                ObjectHelper::ObjectInfo(table->type, table->id), ObjectHelper::ObjectInfo(),
                objectGuiHelper->newDataUnitKey(QStringLiteral("linkedColumn")))) {
            shown = linked->getObjectField(path.section(QLatin1Char('.'), 1));
            objectDataHelper->deleteObjectDataUnit(linked);
        }
    if (shown.name.isEmpty())
        return FieldInfo();
    // Renamed to the whole path, so the table keys its cells by it and reread and pendingInput
    // find the column under that name.
    shown.name = path;
    shown.readOnly = true;
    return shown;
}

// The linked records the rows of the set name through the column's link, by id.
QHash<quint64, ObjectDataUnit::DataItem> linkedRecords(ObjectDataUnit *set, const QString &path)
{
    QHash<quint64, ObjectDataUnit::DataItem> records;
    const MetaObject *table = linkedTable(set, path);
    if (!table || !objectDataHelper || !objectGuiHelper)
        return records;
    const QString link = path.section(QLatin1Char('.'), 0, 0);
    QStringList ids;
    for (int row = 0; row < set->getDataItemsCount(); ++row) {
        // Only distinct non-zero ids are taken, so rows with an empty link add nothing to the
        // query.
        const quint64 id = set->getObjectDataItem(row, 1).values.value(link).value.toULongLong();
        if (id && !ids.contains(QString::number(id)))
            ids << QString::number(id);
    }
    if (ids.isEmpty())
        return records;
    ObjectDataUnit *linked = objectDataHelper->getContentDataUnit(ObjectHelper::ObjectInfo(table->type, table->id),
                                                                  ObjectHelper::ObjectInfo(),
                                                                  objectGuiHelper->newDataUnitKey(QStringLiteral("linkedColumn")));
    if (!linked)
        return records;
    // One query serves all rows: ids 5, 5 and 7 give the filter "<alias>.<key> IN (5,7)". A failed
    // refresh leaves the map empty, so the linked cells show nothing.
    if (linked->refresh(QStringList() << QStringLiteral("%1.%2 IN (%3)").arg(table->alias, table->keyField(), ids.join(QLatin1Char(',')))))
        for (int row = 0; row < linked->getDataItemsCount(); ++row) {
            const ObjectDataUnit::DataItem item = linked->getObjectDataItem(row, 1);
            // Keyed by the linked record's id, which reread looks up through each row's link
            // value.
            records.insert(item.id, item);
        }
    objectDataHelper->deleteObjectDataUnit(linked);
    return records;
}

} // namespace

PartTableFrame::PartTableFrame(const ObjectHelper::ObjectInfo &object, const ObjectHelper::ObjectInfo &parentObject,
                               const QString &name, const QList<ObjectProperty *> &props, QWidget *parent)
    : ObjectWidget(object, parentObject, ObjectWidgetNames::partTableFrame, name, props, parent),
      frameWidget(new QFrame(parent)), linkField(QStringLiteral("Ссылка"))
{
    frameWidget->setObjectName(name);
    // initListPanel returns the tool bar and sets captionLabel; setup later appends procedure
    // actions to the same tool bar.
    toolBar = GuiHelper().initListPanel(
        frameWidget, &captionLabel, QStringLiteral("partTableToolBar"),
        {{QStringLiteral("Добавить строку"), QStringLiteral("addItemAction"), [this]() { addItem(); }},
         {QStringLiteral("Удалить строку"), QStringLiteral("removeItemAction"), [this]() { removeCurrentItem(); }}},
        this);
    tableWidget = new TableWidget(frameWidget);
    tableWidget->setMinimumHeight(110);
    frameWidget->layout()->addWidget(tableWidget);
    // Every edit in the table marks the frame and its card as changed.
    connect(tableWidget, &TableWidget::itemsChanged, this, &PartTableFrame::onTableChanged);
    connect(tableWidget, &TableWidget::linkCellActivated, this, &PartTableFrame::selectLinkCell);
    // partTableAlias stays empty when the metadata has no such object; it is used in the row
    // filter and in messages.
    if (objectHelper)
        if (const MetaObject *table = objectHelper->metaObject(object))
            partTableAlias = table->alias;
    setWidget(frameWidget, false);
}

PartTableFrame::~PartTableFrame()
{
    // The data unit that dataUnit opened lazily is owned here and freed through the helper that
    // made it.
    if (unit && objectDataHelper)
        objectDataHelper->deleteObjectDataUnit(unit);
}

void PartTableFrame::setup(const WindowTemplate::PartTableFrame &description,
                           const QList<WindowTemplate::ProcedurePlace> &procedures)
{
    captionLabel->setText(description.caption);
    captionLabel->setVisible(!description.caption.isEmpty());
    ObjectDataUnit *set = dataUnit();
    QList<FieldInfo> columns;
    for (const QString &alias : description.columns) {
        // An alias that the set or the linked table lacks is skipped with a warning, so the table
        // may show fewer columns than the template lists.
        if (alias.contains(QLatin1Char('.'))) {
            const FieldInfo shown = linkedColumn(set, alias);
            if (!shown.name.isEmpty())
                columns << shown;
            else
                qWarning() << logLinePrefix(1) << "PartTableFrame" << widgetName << ": no linked field" << alias
                           << "in" << partTableAlias;
            continue;
        }
        FieldInfo f = set ? set->getObjectField(alias) : FieldInfo();
        if (f.name.isEmpty()) {
            qWarning() << logLinePrefix(1) << "PartTableFrame" << widgetName << ": no field" << alias << "in"
                       << partTableAlias;
            continue;
        }
        columns << f;
    }
    tableWidget->setFields(columns);
    // A separator is added only when procedures follow the two row actions.
    if (!procedures.isEmpty())
        toolBar->addSeparator();
    for (const WindowTemplate::ProcedurePlace &p : procedures) {
        QAction *action = toolBar->addAction(p.caption.isEmpty() ? p.procedure : p.caption);
        // The object name is the procedure alias, so logics and tests can find the action by it;
        // the caption falls back to the same alias.
        action->setObjectName(p.procedure);
        const QString alias = p.procedure;
        connect(action, &QAction::triggered, this, [this, alias]() { launchProcedure(alias); });
    }
}

void PartTableFrame::build(const ObjectWidgetTemplate &t)
{
    ObjectWidget::build(t);
}

ObjectDataUnit *PartTableFrame::dataUnit()
{
    // Made on first use and reused after that; it is null while either helper is missing, and
    // callers check for that.
    if (!unit && objectDataHelper && objectGuiHelper)
        unit = objectDataHelper->getContentDataUnit(objectInfo, ObjectHelper::ObjectInfo(),
                                                    objectGuiHelper->newDataUnitKey(QStringLiteral("partTable")));
    return unit;
}

void PartTableFrame::commitFields()
{
    QTableWidget *table = tableWidget->tableWidget();
    // Moving the current cell commits an open cell editor.
    const QModelIndex current = table->currentIndex();
    table->setCurrentIndex(QModelIndex());
    table->setCurrentIndex(current);
}

quint64 PartTableFrame::currentItemId() const
{
    const int row = tableWidget->currentRow();
    // The result is zero both when there is no current row and on a new row, whose id stays zero
    // until saveItems inserts it.
    return row >= 0 ? tableWidget->rowId(row) : 0;
}

int PartTableFrame::addItem()
{
    // Id zero marks the row as unsaved: pendingInput lists it as added and saveItems inserts it.
    const int row = tableWidget->addRow({}, 0);
    tableWidget->tableWidget()->setCurrentCell(row, 0);
    // Called directly so that the frame and its card count as changed at once.
    onTableChanged();
    return row;
}

FieldDictTextEdit *PartTableFrame::getCellPicker() const
{
    return cellPicker.data();
}

bool PartTableFrame::selectLinkCell(int row, int column)
{
    // Refuses read-only tables, non-link columns and rows out of range. It returns true as soon as
    // selection starts; the pick itself arrives later in onCellPicked.
    if (tableWidget->isReadOnly() || !tableWidget->isLinkColumn(column) || row < 0 || row >= tableWidget->rowCount())
        return false;
    FieldInfo field = tableWidget->getFields().at(column);
    // The field carries the cell's current id and caption, so the picker opens on the record
    // already chosen.
    field.value = tableWidget->value(row, column);
    field.secondValue = tableWidget->text(row, column);
    // One picker per linked table: a picker window still open for another cell of the same
    // table keeps working and now fills this cell.
    if (cellPicker && cellPicker->getField().linkObjectAlias != field.linkObjectAlias)
        delete cellPicker.data();
    if (!cellPicker) {
        // No changes checker: the cell reports the change when the picked record lands in it.
        cellPicker = new FieldDictTextEdit(field, nullptr, nullptr);
        // Parented to the frame, so it is deleted with it.
        cellPicker->setParent(this);
        connect(cellPicker.data(), &FieldEdit::valueChanged, this, &PartTableFrame::onCellPicked);
    } else {
        cellPicker->setField(field);
    }
    cellPicker->setRootWidget(rootWidget ? rootWidget.data() : parentObjectWidget.data());
    // A persistent index follows the cell when rows above it move and turns invalid if its row is
    // removed, which onCellPicked checks.
    pickedCell = QPersistentModelIndex(tableWidget->tableWidget()->model()->index(row, column));
    cellPicker->selectRecord();
    return true;
}

void PartTableFrame::onCellPicked()
{
    if (!cellPicker)
        return;
    if (!pickedCell.isValid()) {
        // The row went away while the picker was open.
        qWarning() << logLinePrefix(1) << "PartTableFrame" << widgetName
                   << ": the picked record has no cell to go to any more";
        return;
    }
    // The cell shows what the link editor shows: the picked record's caption.
    tableWidget->setValue(pickedCell.row(), pickedCell.column(), cellPicker->getValue(),
                          cellPicker->getLineEdit()->text());
}

void PartTableFrame::removeCurrentItem()
{
    const int row = tableWidget->currentRow();
    if (row < 0)
        return;
    // Only the row leaves the table. A stored row is deleted by the next save, which finds its id
    // in loadedIds but not in the table.
    tableWidget->removeRow(row);
}

QString PartTableFrame::inputProblem()
{
    // Commits an open editor first, so the text being typed is checked too.
    commitFields();
    const QList<FieldInfo> columns = tableWidget->getFields();
    for (int row = 0; row < tableWidget->rowCount(); ++row)
        for (int column = 0; column < columns.size(); ++column) {
            const FieldInfo &field = columns.at(column);
            // Linked columns are read-only and never saved, so they are not checked.
            if (isLinkedColumn(field))
                continue;
            const QString problem = typedProblem(field, tableWidget->value(row, column));
            // Only the first problem is reported, with a row number counted from one (table row 2
            // reports as 3) and the column's caption, or its name when it has none.
            if (!problem.isEmpty())
                return QStringLiteral("Строка %1, колонка \"%2\": %3")
                    .arg(QString::number(row + 1), field.caption.isEmpty() ? field.name : field.caption, problem);
        }
    return QString();
}

const MetaObject *PartTableFrame::partTable() const
{
    return objectHelper ? objectHelper->metaObject(objectInfo) : nullptr;
}

QString PartTableFrame::caption() const
{
    // The template's caption wins, then the table's caption from the metadata, then its alias.
    if (!captionLabel->text().trimmed().isEmpty())
        return captionLabel->text().trimmed();
    const MetaObject *table = partTable();
    return table && !table->caption.isEmpty() ? table->caption : partTableAlias;
}

QList<PartTableFrame::StoredRowChange> PartTableFrame::storedRowChanges()
{
    // Rebuilt on each call. saveItems and keepChangesOver work on the list left here, so this call
    // has to come before them.
    pendingChanges.clear();
    const Input input = pendingInput();
    const QList<FieldInfo> columns = tableWidget->getFields();
    for (const quint64 id : input.changedOrder) {
        const ChangedRow &row = input.changed[id];
        // A row the frame did not read (stored by a save whose record it could not read again)
        // has nothing to compare with: it is written as it stands.
        const auto read = readRows.constFind(id);
        StoredRowChange change;
        change.id = id;
        change.number = row.number;
        for (FieldInfo f : columns) {
            // Only the fields that pendingInput found changed are written.
            if (!row.fields.contains(f.name))
                continue;
            f.value = typedValue(f, row.cells.value(f.name).first);
            // The read value is what the frame last read of the field; with no read row, the new
            // value is given as the read value too.
            change.read.insert(f.name, read != readRows.constEnd() ? read->value(f.name) : f.value);
            change.fields << f;
        }
        pendingChanges << change;
    }
    for (int i = 0; i < loadedIds.size(); ++i) {
        const quint64 id = loadedIds.at(i);
        if (!input.removed.contains(id))
            continue;
        // A removed row takes with it what others stored in it since: every field counts.
        StoredRowChange change;
        change.id = id;
        // A removed row has no table row, so it is numbered by its position among the rows read,
        // counting from one.
        change.number = i + 1;
        change.removed = true;
        change.read = readRows.value(id);
        for (auto it = change.read.cbegin(); it != change.read.cend(); ++it)
            change.fields << FieldInfo(it.key(), it.value(), QString(), QString());
        pendingChanges << change;
    }
    return pendingChanges;
}

bool PartTableFrame::saveItems(quint64 ownerId, HeldRows *rows, QString &error)
{
    // undoKept is cleared first, so undoSaveItems after an early return does nothing.
    undoKept = false;
    // A frame without unsaved input succeeds without touching the database.
    if (!itemsDirty)
        return true;
    // Row ids and loadedIds as they were before the save, for undoSaveItems to put back.
    rowIdsBeforeSave.clear();
    for (int row = 0; row < tableWidget->rowCount(); ++row)
        rowIdsBeforeSave << tableWidget->rowId(row);
    loadedIdsBeforeSave = loadedIds;
    undoKept = true;
    ObjectDataUnit *set = dataUnit();
    if (!set || !objectDataHelper) {
        error = QStringLiteral("Нет набора записей табличной части \"%1\"").arg(partTableAlias);
        return false;
    }
    // Commits an open editor so that the text being typed is saved.
    commitFields();
    const QString purpose = set->getDataPurpose();
    QHash<quint64, int> changed;
    // Maps a row id to its entry in pendingChanges; a stored row without an entry is left as it
    // is.
    for (int i = 0; i < pendingChanges.size(); ++i)
        changed.insert(pendingChanges.at(i).id, i);
    // Why, in the user's words; the failed operation alone says nothing.
    auto failed = [&error](const ObjectOperationResult &result) {
        error = result.further().isEmpty() ? result.message() : result.further();
        return false;
    };
    QList<quint64> kept;
    for (int row = 0; row < tableWidget->rowCount(); ++row) {
        quint64 id = tableWidget->rowId(row);
        if (id != 0) {
            kept << id;
            const int change = changed.value(id, -1);
            if (change < 0)
                continue;
            // A changed stored row must be among the held rows; one that is no longer held counts
            // as deleted from the database and stops the save.
            if (!rows || !rows->has(id))
                return failed(ObjectOperationResult::failure(
                    QString(), QStringLiteral("Строка %1 табличной части \"%2\" удалена из базы данных")
                                   .arg(QString::number(row + 1), caption())));
            const ObjectOperationResult result = rows->write(id, pendingChanges.at(change).fields);
            if (!result.isSuccess())
                return failed(result);
            continue;
        }
        QList<FieldInfo> fields;
        // A new row writes every own column, typed from its text, plus linkField pointing at
        // ownerId.
        for (FieldInfo f : tableWidget->rowFields(row)) {
            if (isLinkedColumn(f))
                continue;
            f.value = typedValue(f, f.value);
            fields << f;
        }
        FieldInfo owner = set->getObjectField(linkField);
        owner.value = QVariant::fromValue<qulonglong>(ownerId);
        fields << owner;
        const ObjectOperationResult result = objectDataHelper->insertObject(purpose, id, fields);
        if (!result.isSuccess())
            return failed(result);
        // id is zero before insertObject; the row then takes what insertObject left in id, so a
        // later save treats it as a stored row.
        tableWidget->setRowId(row, id);
        kept << id;
    }
    // Any row read before that is no longer in the table is deleted.
    for (quint64 id : qAsConst(loadedIds)) {
        // A row another removed meanwhile is gone already.
        if (kept.contains(id) || !rows || !rows->has(id))
            continue;
        const ObjectOperationResult result = objectDataHelper->deleteObject(purpose, id);
        if (!result.isSuccess())
            return failed(result);
    }
    // Only after every write has succeeded do the table's rows become the read set and the frame
    // clean. A failure returns earlier and leaves the frame dirty, with new rows already carrying
    // ids.
    loadedIds = kept;
    itemsDirty = false;
    return true;
}

void PartTableFrame::keepChangesOver(const HeldRows &rows)
{
    for (const StoredRowChange &change : qAsConst(pendingChanges)) {
        // A row that is still held takes what the held rows now have for the written fields as its
        // read values, so the next comparison starts from the saved state.
        if (rows.has(change.id)) {
            QMap<QString, QVariant> &read = readRows[change.id];
            for (const FieldInfo &f : change.fields)
                read.insert(f.name, rows.value(change.id, f.name));
            continue;
        }
        // A removed row that is no longer held is forgotten.
        if (change.removed) {
            loadedIds.removeAll(change.id);
            readRows.remove(change.id);
            continue;
        }
        // A changed row that is no longer held loses its id, so the next save inserts it as a new
        // row.
        for (int row = 0; row < tableWidget->rowCount(); ++row)
            if (tableWidget->rowId(row) == change.id)
                tableWidget->setRowId(row, 0);
        loadedIds.removeAll(change.id);
        readRows.remove(change.id);
    }
    pendingChanges.clear();
}

void PartTableFrame::undoSaveItems()
{
    // Works once, and only after a saveItems that got past its dirty check.
    if (!undoKept)
        return;
    undoKept = false;
    // Ids go back by position, up to the shorter of the table and the snapshot. Rows inserted by
    // that save get id zero again, and itemsDirty makes the next save run.
    for (int row = 0; row < tableWidget->rowCount() && row < rowIdsBeforeSave.size(); ++row)
        tableWidget->setRowId(row, rowIdsBeforeSave.at(row));
    loadedIds = loadedIdsBeforeSave;
    itemsDirty = true;
}

QList<ObjectProperty *> PartTableFrame::createLaunchProperties() const
{
    ObjectHelper::ObjectInfo rootTable;
    ObjectWidget *card = rootWidget ? rootWidget.data() : parentObjectWidget.data();
    // rootObjectInfo is the card's parent object info, left empty when there is no card.
    if (card)
        rootTable = card->getParentObjectInfo();
    QList<ObjectProperty *> list;
    // The properties are created here and returned to the caller. The current item carries the
    // current row's id, which is zero with no row or a new row.
    list << new ObjectInfoProperty(ObjectWidgetNames::objectInfo, objectInfo)
         << new ObjectInfoProperty(ObjectWidgetNames::parentObjectInfo, parentObjectInfo)
         << new ObjectInfoProperty(ObjectWidgetNames::rootObjectInfo, rootTable)
         << new ObjectInfoProperty(ObjectWidgetNames::currentItemObjectInfo,
                                   ObjectHelper::ObjectInfo(MetabaseConstants::partItem, currentItemId()))
         << new ObjectWidgetProperty(ObjectWidgetNames::rootObjectWidget, card)
         << new ObjectWidgetProperty(ObjectWidgetNames::objectWidget, const_cast<PartTableFrame *>(this));
    return list;
}

QVariant PartTableFrame::getValue(const QString &name, const QString &parameter)
{
    if (name == ObjectWidgetNames::itemsCount)
        return tableWidget->rowCount();
    if (name == ObjectWidgetNames::itemValue) {
        // A parameter of "2,1" gives row 2, column 1 of the shown columns, both counted from zero;
        // "2", "a,1" or "1,2,3" give no value.
        const QStringList parts = parameter.split(QLatin1Char(','));
        bool rowOk = false, columnOk = false;
        const int row = parts.value(0).trimmed().toInt(&rowOk);
        const int column = parts.value(1).trimmed().toInt(&columnOk);
        if (parts.size() != 2 || !rowOk || !columnOk)
            return QVariant();
        return tableWidget->value(row, column);
    }
    // Any other name is answered by ObjectWidget.
    return ObjectWidget::getValue(name, parameter);
}

void PartTableFrame::setParentObjectInfo(const ObjectHelper::ObjectInfo &info)
{
    ObjectWidget::setParentObjectInfo(info);
}

void PartTableFrame::setReadOnly(bool ro)
{
    ObjectWidget::setReadOnly(ro);
    tableWidget->setReadOnly(ro);
    // Rows that may not be changed are offered no tool to change them.
    toolBar->setEnabled(!ro);
    // Hiding the tool bar also hides the procedure actions that setup added.
    toolBar->setVisible(!ro);
}

QWidget *PartTableFrame::getWidget()
{
    return frameWidget;
}

void PartTableFrame::initWidget()
{
    // Unsaved input is kept across the first read.
    reread(true);
}

void PartTableFrame::reread(bool keepInput)
{
    // The owner is the parent object. Id zero means an owner not yet stored, whose rows are not
    // queried, so only the carried-over input is shown.
    const quint64 ownerId = parentObjectInfo.id;
    ObjectDataUnit *set = dataUnit();
    // Rows that cannot be read again are left as they are shown, what she typed with them.
    const bool stored = set && ownerId;
    // Filters by linkField, as in "<alias>.<linkField> = 42" for owner 42. On failure the error is
    // shown, and the table and read state stay as they were.
    if (stored && !set->refresh(QStringList() << QStringLiteral("%1.%2 = %3").arg(partTableAlias, linkField).arg(ownerId))) {
        qWarning() << logLinePrefix(1) << "PartTableFrame" << widgetName << ": rows not read:" << set->lastError();
        if (systemUtils)
            systemUtils->showErrorMessage(
                QStringLiteral("Строки табличной части \"%1\" не прочитаны из базы данных.").arg(caption()),
                itemsDirty ? QStringLiteral("Показаны строки, прочитанные раньше, ваши изменения в них сохранились.")
                           : QStringLiteral("Показаны строки, прочитанные раньше."),
                set->lastError(), QStringLiteral("Ошибка чтения"));
        return;
    }
    // Input is taken before clearing; with keepInput false, the user's edits are dropped.
    const Input input = keepInput ? pendingInput() : Input();
    // Keeps the previous read values, so rows the user changed or removed keep what she read
    // rather than what is read now.
    const QHash<quint64, QMap<QString, QVariant>> readBefore = readRows;
    tableWidget->clearRows();
    loadedIds.clear();
    readRows.clear();
    pendingChanges.clear();
    undoKept = false;
    bool kept = false;
    if (stored) {
        const QList<FieldInfo> columns = tableWidget->getFields();
        // The records the linked columns read, one query per column.
        QHash<QString, QHash<quint64, ObjectDataUnit::DataItem>> linked;
        // One linkedRecords query is made per linked column, not per row.
        for (const FieldInfo &f : columns)
            if (isLinkedColumn(f))
                linked.insert(f.name, linkedRecords(set, f.name));
        for (int row = 0; row < set->getDataItemsCount(); ++row) {
            const ObjectDataUnit::DataItem item = set->getObjectDataItem(row, 1);
            // A removed row stays in loadedIds while left out of the table, so pendingInput
            // reports it as removed again.
            loadedIds << item.id;
            QMap<QString, QVariant> &read = readRows[item.id];
            for (auto it = item.values.cbegin(); it != item.values.cend(); ++it)
                read.insert(it.key(), it.value().value);
            // A row she removed stays removed, over what she read of it.
            if (input.removed.contains(item.id)) {
                read = readBefore.value(item.id, read);
                kept = true;
                continue;
            }
            Cells values;
            for (const FieldInfo &f : columns) {
                ObjectDataField v = item.values.value(f.name);
                if (isLinkedColumn(f)) {
                    // A linked cell takes the field after the first dot from the record that the
                    // row's link id names; a missing record gives an empty cell.
                    const quint64 id = item.values.value(f.name.section(QLatin1Char('.'), 0, 0)).value.toULongLong();
                    v = linked.value(f.name).value(id).values.value(f.name.section(QLatin1Char('.'), 1));
                }
                // Each cell holds its value paired with its display text.
                values.insert(f.name, qMakePair(v.value, GuiHelper::displayText(f, v.value, v.secondValue)));
            }
            // A row she changed keeps her values, changed over what she read of it: the save tells
            // her when another changed the same since.
            const auto mine = input.changed.constFind(item.id);
            if (mine != input.changed.constEnd()) {
                for (const QString &field : mine->fields) {
                    values.insert(field, mine->cells.value(field));
                    // Only the changed fields get the older read value; fields she did not touch
                    // take the new read.
                    if (readBefore.contains(item.id))
                        read.insert(field, readBefore.value(item.id).value(field));
                }
                kept = true;
            }
            tableWidget->addRow(values, item.id);
        }
    }
    // A row she changed that is stored no more stays as she left it: the save tells her it is gone.
    for (const quint64 id : input.changedOrder) {
        if (loadedIds.contains(id))
            continue;
        // Re-added with its own id and cells after the stored rows, so the next save finds that it
        // is not held.
        tableWidget->addRow(input.changed.value(id).cells, id);
        loadedIds << id;
        if (readBefore.contains(id))
            readRows.insert(id, readBefore.value(id));
        kept = true;
    }
    // New rows go last, still with id zero.
    for (const Cells &row : input.added) {
        tableWidget->addRow(row, 0);
        kept = true;
    }
    // The frame stays dirty only if some input was carried over; a reread with no input leaves it
    // clean.
    itemsDirty = kept;
    // Each column as wide as its title and what it shows, up to a limit; the last one stretches.
    FieldsHelper::resizeAllColumnsToContents(tableWidget->tableWidget(), true, 320);
    emit itemsChanged(this);
}

PartTableFrame::Input PartTableFrame::pendingInput()
{
    Input input;
    // A clean frame has no input, so reread skips the merge and storedRowChanges finds nothing.
    if (!itemsDirty)
        return input;
    // Commits an open editor so that the text being typed is compared too.
    commitFields();
    const QList<FieldInfo> columns = tableWidget->getFields();
    QSet<quint64> shown;
    for (int row = 0; row < tableWidget->rowCount(); ++row) {
        const quint64 id = tableWidget->rowId(row);
        ChangedRow kept;
        kept.number = row + 1;
        for (int column = 0; column < columns.size(); ++column)
            kept.cells.insert(columns.at(column).name,
                              qMakePair(tableWidget->value(row, column), tableWidget->text(row, column)));
        // A row with id zero is added, and all of its cells are kept.
        if (id == 0) {
            input.added << kept.cells;
            continue;
        }
        shown.insert(id);
        const auto read = readRows.constFind(id);
        for (const FieldInfo &f : columns) {
            if (isLinkedColumn(f))
                continue;
            const QVariant value = typedValue(f, kept.cells.value(f.name).first);
            // A field counts as changed when its typed value differs from the read one by
            // sameStoredValue for the field's type; a row with no read values counts every own
            // field as changed.
            if (read == readRows.constEnd()
                || !ObjectDataUnit::sameStoredValue(value, read->value(f.name), f.type.getName()))
                kept.fields << f.name;
        }
        // Rows with no changed field are left out, so only real edits reach the save.
        if (!kept.fields.isEmpty()) {
            input.changed.insert(id, kept);
            input.changedOrder << id;
        }
    }
    // For example, loadedIds 5, 7 and 9 with the table showing 5, 9 and a new row give removed {7}
    // and one added row.
    for (const quint64 id : qAsConst(loadedIds))
        if (!shown.contains(id))
            input.removed.insert(id);
    return input;
}

void PartTableFrame::onTableChanged()
{
    itemsDirty = true;
    // The card is the root widget, or the parent when there is no root; it is told only if it is a
    // BaseItemDialog with a changes checker.
    if (auto *card = qobject_cast<BaseItemDialog *>(rootWidget ? rootWidget.data() : parentObjectWidget.data()))
        if (card->getChecker())
            card->getChecker()->setChanged(true);
    emit itemsChanged(this);
}

#include "moc_parttableframe.cpp"
