/*
 * Builds a left-to-right tree of records. setTaskInfos clears the scene and the walk state and
 * adds the current record as node 0. loadLevel then reads each level's records linked to the
 * parent record, appends them as nodes and recurses depth-first into the child levels; visited and
 * maxDepth keep the walk finite. draw sizes a box for each node, stacks the boxes in one column
 * per depth and joins each box to its parent's box with a line.
 */
#include "graphscene.h"

#include <QDebug>
#include <QFont>
#include <QGraphicsRectItem>
#include <QFontMetricsF>
#include <QGraphicsTextItem>
#include <QTextDocument>
#include <QTextOption>
#include <QPen>

#include "metabaseconstants.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "recordcaptionprovider.h"
#include "systemutils.h"

namespace {
// A counter that gives each data unit opened by loadLevel its own key; every scene shares it, and
// it only grows.
quint64 graphKeys = 0;
// Layout sizes in scene units: each depth is a column boxWidth + columnGap = 320 wide, and boxes
// are at least boxHeight tall with rowGap between them.
const qreal boxWidth = 260;
const qreal boxHeight = 44;
const qreal columnGap = 60;
const qreal rowGap = 12;
}

GraphScene::GraphScene(QObject *parent) : QGraphicsScene(parent)
{
}

QString GraphScene::caption(const ObjectHelper::ObjectInfo &table, quint64 id) const
{
    // Without a helper or a known table the caption is the bare id. Otherwise it is "table
    // caption: record caption", falling back to the id when the record has no caption.
    if (!objectHelper)
        return QString::number(id);
    const MetaObject *t = objectHelper->metaObject(table);
    if (!t)
        return QString::number(id);
    const QString text = RecordCaptionProvider::recordCaption(t->alias, id);
    return t->caption + QStringLiteral(": ") + (text.isEmpty() ? QString::number(id) : text);
}

void GraphScene::setTaskInfos(const TaskInfo &root, const TaskInfo &current)
{
    clear();
    nodeList.clear();
    visited.clear();
    ObjectHelper::ObjectInfo table = current.tableInfo;
    // The top node takes the root's table when the current record's table is empty or is
    // MetabaseConstants::dictItem.
    if (table.alias == MetabaseConstants::dictItem || table.isEmpty())
        table = root.tableInfo;
    Node top;
    top.tableInfo = table;
    top.id = current.recordInfo.id;
    // With no current record (id 0) the top node shows the root's name. loadLevel then returns at
    // once because parentId is 0, so that node is the only one drawn.
    top.text = top.id ? caption(table, top.id) : root.name;
    nodeList << top;
    // Marking the top record as visited stops a cycle that leads back to it from drawing it a
    // second time.
    visited.insert(qMakePair(table.id, top.id));
    // Levels linked by linkField and nested levels linked by nestedLinkField both start at depth
    // 1, under node 0.
    for (const TaskInfo &level : root.children)
        loadLevel(level, top.id, 0, 1, false);
    for (const TaskInfo &level : root.nestedChildren)
        loadLevel(level, top.id, 0, 1, true);
    draw();
}

void GraphScene::loadLevel(const TaskInfo &level, quint64 parentId, int parentNode, int depth, bool nested)
{
    // Depth counts from 1 for the levels under the top node, so records up to maxDepth (8) columns
    // away are read. The walk also stops when a helper is missing or the parent id is 0.
    if (depth > maxDepth || !objectHelper || !objectDataHelper || parentId == 0)
        return;
    const MetaObject *table = objectHelper->metaObject(level.tableInfo);
    const QString link = nested ? level.nestedLinkField : level.linkField;
    // A level whose table is unknown, or that lacks its link field, is skipped along with all its
    // child levels.
    if (!table || link.isEmpty() || !table->field(link))
        return;
    ObjectDataUnit *unit = objectDataHelper->getContentDataUnit(
        level.tableInfo, ObjectHelper::ObjectInfo(), ObjectHelper::ObjectInfo(QStringLiteral("graph"), ++graphKeys));
    if (!unit)
        return;
    QList<quint64> ids;
    // The filter selects the records whose link field equals the parent id; for example alias "t",
    // link "parent" and id 42 give "t.parent = 42". At most maxRowsPerLevel (200) ids are kept per
    // parent. A failed read is logged, and the level adds nothing.
    if (unit->refresh(QStringList() << QStringLiteral("%1.%2 = %3").arg(table->alias, link).arg(parentId))) {
        for (int row = 0; row < unit->getDataItemsCount() && row < maxRowsPerLevel; ++row)
            ids << unit->getObjectDataItem(row, 1).id;
    } else {
        qWarning() << logLinePrefix(1) << "GraphScene: cannot read" << table->alias << unit->lastError();
    }
    // The ids are collected and the unit deleted before recursing, so this walk has at most one
    // unit open at a time.
    objectDataHelper->deleteObjectDataUnit(unit);
    for (quint64 id : qAsConst(ids)) {
        // A record met twice (a cycle in the data) is drawn once.
        const auto key = qMakePair(quint64(table->id), id);
        if (visited.contains(key))
            continue;
        visited.insert(key);
        Node node;
        node.tableInfo = level.tableInfo;
        node.id = id;
        node.text = caption(level.tableInfo, id);
        node.depth = depth;
        node.parentNode = parentNode;
        nodeList << node;
        // The new node's index, taken before recursing, becomes the parentNode of every record
        // found below it.
        const int index = nodeList.size() - 1;
        for (const TaskInfo &child : level.children)
            loadLevel(child, id, index, depth + 1, false);
        for (const TaskInfo &child : level.nestedChildren)
            loadLevel(child, id, index, depth + 1, true);
    }
}

void GraphScene::draw()
{
    // Each record's box is as tall as its text needs (the text wraps inside it, long words
    // included); a text longer than maxTextLines lines is cut with an ellipsis and shown whole
    // as the box's tool tip. Boxes of one depth stack in a column.
    const qreal padding = 4;
    const int maxTextLines = 4;
    QHash<int, qreal> nextY;
    QVector<QRectF> boxes(nodeList.size());
    QVector<QGraphicsTextItem *> texts(nodeList.size());
    for (int i = 0; i < nodeList.size(); ++i) {
        const Node &n = nodeList.at(i);
        auto *text = new QGraphicsTextItem;
        QTextOption option = text->document()->defaultTextOption();
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        text->document()->setDefaultTextOption(option);
        text->document()->setDocumentMargin(2);
        text->setTextWidth(boxWidth - 2 * padding);
        text->setPlainText(n.text);
        const qreal lineHeight = QFontMetricsF(text->font()).lineSpacing();
        // For example, a line spacing of 16 and a document margin of 2 give 4 * 16 + 4 + 1 = 69.
        const qreal maxTextHeight = maxTextLines * lineHeight + 2 * text->document()->documentMargin() + 1;
        QString shown = n.text;
        // Each pass chops a tenth of the remaining text (at least one character) and measures
        // again with an ellipsis added; 300 characters lose 30, then 27, and so on, until the text
        // fits or one character is left.
        while (text->boundingRect().height() > maxTextHeight && shown.size() > 1) {
            shown.chop(qMax(1, shown.size() / 10));
            text->setPlainText(shown.trimmed() + QStringLiteral("…"));
        }
        if (shown != n.text)
            text->setToolTip(n.text);
        // A box is never shorter than boxHeight (44). Its y is the running bottom of its depth's
        // column: boxes 44 and 60 tall at one depth sit at y 0 and 56, and the next box at 128.
        // Its x is depth * 320.
        const qreal height = qMax(boxHeight, text->boundingRect().height() + 2 * padding);
        const qreal y = nextY.value(n.depth);
        nextY.insert(n.depth, y + height + rowGap);
        boxes[i] = QRectF(QPointF(n.depth * (boxWidth + columnGap), y), QSizeF(boxWidth, height));
        texts[i] = text;
    }
    // All boxes are placed in the first pass so that a line can use its parent's box, whatever the
    // node order.
    for (int i = 0; i < nodeList.size(); ++i) {
        const Node &n = nodeList.at(i);
        // Node 0 has parentNode -1 and gets no line. Other lines run from the middle of the
        // parent's right edge to the middle of the child's left edge.
        if (n.parentNode >= 0) {
            const QRectF &from = boxes.at(n.parentNode);
            const QRectF &to = boxes.at(i);
            addLine(QLineF(QPointF(from.right(), from.center().y()), QPointF(to.left(), to.center().y())),
                    QPen(Qt::darkGray));
        }
        // Node 0, the current record, gets its own fill colour. Item data 0 holds the record id.
        auto *box = addRect(boxes.at(i), QPen(Qt::darkBlue),
                            i == 0 ? QBrush(QColor(255, 236, 179)) : QBrush(QColor(227, 238, 250)));
        box->setData(0, QVariant::fromValue<qulonglong>(n.id));
        box->setToolTip(n.text);
        // The text belongs to its box, so it moves and goes with it.
        texts.at(i)->setParentItem(box);
        // The rect item stays at position (0,0) with its rectangle given in scene coordinates, so
        // the box's coordinates equal the scene's and the text sits padding inside the box's
        // top-left corner.
        texts.at(i)->setPos(boxes.at(i).topLeft() + QPointF(padding, padding));
    }
}

#include "moc_graphscene.cpp"
