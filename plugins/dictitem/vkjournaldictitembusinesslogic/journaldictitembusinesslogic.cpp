/*
 * Marks the failed rows of a load journal card. After the base has read the card, executeOperation
 * finds the card's dialog and passes it to updateCellsAfterRefresh, which ties each part-table
 * frame's itemsChanged signal to drawCell and draws once right away. drawCell acts only on the
 * frame of the loaded-entities part table. It finds the comment column by field name and lays a
 * tinted label over each cell whose text LoadJournalRemarks counts as a failure comment.
 * failureTexts hands out that same remark list.
 */
#include "journaldictitembusinesslogic.h"

#include <QDebug>
#include <QLabel>
#include <QTableWidget>

#include "fieldshelper.h"
#include "guihelper.h"
#include "loadjournalremarks.h"
#include "logicplugin.h"
#include "metabaseconstants.h"
#include "objectguihelper.h"
#include "objectwidgetconstants.h"
#include "parttableframe.h"
#include "systemutils.h"
#include "tablewidget.h"

using ObjectInfo = ObjectHelper::ObjectInfo;

namespace {

const char entitiesPartTable[] = "ИнформацияПоЗагруженнымСущностям";
// Compared exactly with each column's field name in drawCell; if the spelling differs, no column
// is found and no row is marked.
const QString commentField = QStringLiteral("Комметарий");

} // namespace

JournalDictItemBusinessLogic::JournalDictItemBusinessLogic(const ObjectInfo &objectInfo,
                                                           const ObjectInfo &parentObjectInfo)
    : DictItemBusinessLogic(objectInfo, parentObjectInfo)
{
    setObjectName(QStringLiteral("JournalDictItemBusinessLogic"));
}

const QStringList &JournalDictItemBusinessLogic::failureTexts()
{
    return LoadJournalRemarks::failureRemarks;
}

void JournalDictItemBusinessLogic::executeOperation(const QString &operation,
                                                    const QList<ObjectProperty *> &properties)
{
    DictItemBusinessLogic::executeOperation(operation, properties);
    // Only a read of the card redraws the marks; without the GUI helper no dialog can be looked
    // up.
    if (operation != MetabaseConstants::operationGET || !objectGuiHelper)
        return;
    ObjectWidget *journalDialog = objectGuiHelper->findObjectWidget(objectInfo, parentObjectInfo,
                                                                    ObjectWidgetConstants::baseItemDialog, QString());
    if (!journalDialog)
        return;
    if (logLevel > 2)
        qDebug().noquote() << logLinePrefix(3) << "journalDictObjectWidgetFirst" << journalDialog;
    updateCellsAfterRefresh(journalDialog);
}

void JournalDictItemBusinessLogic::updateCellsAfterRefresh(ObjectWidget *journalDialog)
{
    if (!journalDialog)
        return;
    for (ObjectWidget *child : journalDialog->getObjectWidgets()) {
        auto *frame = qobject_cast<PartTableFrame *>(child);
        if (!frame)
            continue;
        // One connection per frame, however often the card is read again.
        disconnect(frame, SIGNAL(itemsChanged(PartTableFrame*)), this, SLOT(drawCell(PartTableFrame*)));
        connect(frame, SIGNAL(itemsChanged(PartTableFrame*)), this, SLOT(drawCell(PartTableFrame*)));
        // Draws now for the rows already shown; later changes to the rows reach drawCell through
        // the signal.
        drawCell(frame);
    }
}

void JournalDictItemBusinessLogic::drawCell(PartTableFrame *tableFrame)
{
    if (!tableFrame || !objectHelper)
        return;
    const ObjectInfo entities = objectHelper->getObjectByAlias(LogicPlugin::text(entitiesPartTable),
                                                               ObjectInfo(MetabaseConstants::partTable, 0),
                                                               ObjectInfo(MetabaseConstants::partTables, 0));
    // An alias that resolves to nothing gives id 0, which must not match a frame whose own info
    // also has id 0.
    if (entities.id == 0 || tableFrame->getObjectInfo().id != entities.id)
        return;
    TableWidget *fieldsWidget = tableFrame->getFieldsWidget();
    QTableWidget *table = fieldsWidget ? fieldsWidget->tableWidget() : nullptr;
    if (!table)
        return;
    // A grid bound to a fields helper takes its columns from it; a part-table frame's grid
    // keeps the fields of its columns itself.
    const FieldsHelper *helper = fieldsWidget->getFieldsHelper();
    // Read once, before the loop, so the column lookup below does not fetch the field list again
    // for each column.
    const QList<FieldInfo> gridFields = fieldsWidget->getFields();
    auto columnField = [&](int column) {
        if (helper)
            return helper->getField(column);
        return column < gridFields.size() ? gridFields.at(column) : FieldInfo();
    };
    // When more than one column carries the comment field, the last such column is the one marked.
    int commentColumn = -1;
    for (int column = 0; column < table->columnCount(); ++column)
        if (columnField(column).name == commentField)
            commentColumn = column;
    if (commentColumn < 0)
        return;
    for (int row = 0; row < table->rowCount(); ++row) {
        const QTableWidgetItem *item = table->item(row, commentColumn);
        // Cells without an item, or whose comment is not a failure text, keep whatever they show.
        if (!item || !LoadJournalRemarks::isFailureComment(item->data(Qt::DisplayRole).toString()))
            continue;
        // setCellWidget gives the label to the table and deletes any widget already in that cell,
        // so a redraw replaces old marks instead of stacking them.
        auto *mark = new QLabel(table);
        if (guiHelper)
            guiHelper->setWidgetProperties(mark, true, true, true);
        // The common widget setup gives a minimum size fit for windows; the mark must keep to
        // its cell and leave the comment readable under a tint.
        mark->setMinimumSize(0, 0);
        mark->setStyleSheet(QStringLiteral("background-color: rgba(220, 40, 40, 70);"));
        table->setCellWidget(row, commentColumn, mark);
    }
}

#include "moc_journaldictitembusinesslogic.cpp"
