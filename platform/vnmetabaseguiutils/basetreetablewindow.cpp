#include "basetreetablewindow.h"

#include <algorithm>

#include <QAction>
#include <QDebug>
#include <QItemSelectionModel>
#include <QMainWindow>
#include <QMenu>
#include <QSplitter>
#include <QTableView>
#include <QToolBar>

#include "dbutils.h"
#include "fieldshelper.h"
#include "groupselectdialog.h"
#include "linkrules.h"
#include "metaobject.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "objectguihelper.h"
#include "objectqvariantproperty.h"
#include "objectwidgetconstants.h"
#include "objectwidgetnames.h"
#include "recordsetmodel.h"
#include "systemutils.h"
#include "writeunit.h"

namespace {
const QString moveCaption = QStringLiteral("Переместить в группу");
}

BaseTreeTableWindow::BaseTreeTableWindow(const ObjectHelper::ObjectInfo &object,
                                         const ObjectHelper::ObjectInfo &parentObject, const QString &name,
                                         const QList<ObjectProperty *> &props, QWidget *parent)
    : BaseTableWindow(object, parentObject, name, props, parent, ObjectWidgetNames::baseTreeTableWindow)
{
    // Several records may move at once.
    getTableView()->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The tree of groups to the left of the table.
    auto *window = qobject_cast<QMainWindow *>(getTableView()->parentWidget());
    groupTree = new GroupTreeWidget();
    if (window) {
        auto *splitter = new QSplitter(Qt::Horizontal, window);
        splitter->setObjectName(QStringLiteral("treeSplitter"));
        splitter->setChildrenCollapsible(false);
        window->takeCentralWidget();
        splitter->addWidget(groupTree);
        splitter->addWidget(getTableView());
        splitter->setStretchFactor(1, 1);
        splitter->setSizes({240, 660});
        window->setCentralWidget(splitter);
    } else {
        groupTree->setParent(getTableView());
        groupTree->hide();
    }
    connect(groupTree, &GroupTreeWidget::groupSelected, this, &BaseTreeTableWindow::onGroupSelected);
}

QString BaseTreeTableWindow::getTreeField() const
{
    const MetaObject *table = objectHelper ? objectHelper->metaObject(objectInfo) : nullptr;
    return table ? table->treeField : QString();
}

QList<quint64> BaseTreeTableWindow::selectedRecordIds() const
{
    QList<int> rows;
    if (QItemSelectionModel *selection = getTableView()->selectionModel())
        for (const QModelIndex &index : selection->selectedRows())
            rows << index.row();
    std::sort(rows.begin(), rows.end());
    QList<quint64> ids;
    for (int row : qAsConst(rows))
        if (const quint64 id = getModel()->recordId(row))
            ids << id;
    if (ids.isEmpty() && currentRecordId())
        ids << currentRecordId();
    return ids;
}

void BaseTreeTableWindow::build(const ObjectWidgetTemplate &t)
{
    BaseTableWindow::build(t);
    QList<QAction *> actions = getMainToolBar()->actions();
    actions << getFileMenu()->actions();
    for (QAction *action : qAsConst(actions))
        if (action->objectName() == ObjectWidgetNames::moveToGroupAction)
            connect(action, &QAction::triggered, this, &BaseTreeTableWindow::moveToGroup);
}

bool BaseTreeTableWindow::readGroups(QHash<quint64, quint64> &groups, QString &error) const
{
    QList<GroupTreeWidget::Group> all;
    if (!readGroupRecords(true, all, error))
        return false;
    for (const GroupTreeWidget::Group &g : qAsConst(all))
        groups.insert(g.id, g.parentId);
    return true;
}

QSet<quint64> BaseTreeTableWindow::withDescendants(const QList<quint64> &ids, const QHash<quint64, quint64> &groups)
{
    QSet<quint64> below(ids.cbegin(), ids.cend());
    // A record lies below the moved ones when its chain of groups meets one of them; a chain
    // already running in a circle in the stored data ends where it comes round.
    for (auto it = groups.cbegin(); it != groups.cend(); ++it) {
        QSet<quint64> chain{it.key()};
        quint64 up = it.value();
        while (up && !chain.contains(up)) {
            if (below.contains(up)) {
                below.unite(chain);
                break;
            }
            chain.insert(up);
            up = groups.value(up);
        }
    }
    return below;
}

bool BaseTreeTableWindow::moveRecordsToGroup(const QList<quint64> &ids, quint64 groupId, QString &error)
{
    if (ids.isEmpty())
        return true;
    ObjectDataUnit *unit = getFieldsHelper()->getDataUnit();
    const MetaObject *table = objectHelper ? objectHelper->metaObject(objectInfo) : nullptr;
    if (!unit || !dbUtils || !table) {
        error = QStringLiteral("Нет набора записей таблицы");
        return false;
    }
    WriteUnit write;
    if (!write.isOpen()) {
        error = write.failure();
        return false;
    }
    // The moved records and every group above the target are held before the tree is judged:
    // a move another user makes at the same moment either waits for this one or is over before
    // it reads, so that no two moves close a circle together. A group that came into the chain
    // meanwhile is held too and the tree read again.
    QHash<quint64, quint64> groups;
    QSet<quint64> held;
    QList<quint64> toHold = ids;
    for (;;) {
        std::sort(toHold.begin(), toHold.end());
        for (quint64 id : qAsConst(toHold)) {
            if (held.contains(id))
                continue;
            if (!WriteUnit::holdRecord(table, id, &error))
                return false;
            held.insert(id);
        }
        groups.clear();
        if (!readGroups(groups, error))
            return false;
        toHold.clear();
        QSet<quint64> chain;
        for (quint64 up = groupId; up && !chain.contains(up); up = groups.value(up)) {
            chain.insert(up);
            if (!held.contains(up))
                toHold << up;
        }
        if (toHold.isEmpty())
            break;
    }
    for (quint64 id : ids) {
        if (!groups.contains(id)) {
            error = QStringLiteral("Запись %1 не найдена").arg(id);
            return false;
        }
    }
    if (groupId && !groups.contains(groupId)) {
        // Deleted meanwhile, or before the user chose it: said as any refused link is.
        const MetaField *treeField = table->field(getTreeField());
        const LinkRules::Link *link =
            treeField ? LinkRules::of(*objectHelper).byName(LinkRules::nameOf(*table, *treeField)) : nullptr;
        error = link ? LinkRules::missingText(*link, groupId) : QStringLiteral("Группа для перемещения не найдена");
        return false;
    }
    if (groupId && withDescendants(ids, groups).contains(groupId)) {
        error = QStringLiteral("Запись нельзя переместить в саму себя или в подчинённую ей запись");
        return false;
    }
    FieldInfo group = unit->getObjectField(getTreeField());
    group.value = groupId ? QVariant::fromValue<qulonglong>(groupId) : QVariant();
    for (quint64 id : ids) {
        const ObjectOperationResult result = objectDataHelper->updateObject(unit->getDataPurpose(), id, {group});
        if (!result.isSuccess()) {
            error = result.further().isEmpty() ? result.message()
                                               : QStringLiteral("%1: %2").arg(result.message(), result.further());
            return false;
        }
    }
    if (!write.commit()) {
        error = write.failure();
        return false;
    }
    return true;
}

bool BaseTreeTableWindow::readGroupRecords(bool pastAccessRules, QList<GroupTreeWidget::Group> &groups,
                                           QString &error) const
{
    const QString treeField = getTreeField();
    if (treeField.isEmpty() || !objectDataHelper || !objectGuiHelper || !objectHelper) {
        error = QStringLiteral("Таблица не хранит записи деревом");
        return false;
    }
    ObjectDataUnit *unit = objectDataHelper->getContentDataUnit(objectInfo, ObjectHelper::ObjectInfo(),
                                                                objectGuiHelper->newDataUnitKey(QStringLiteral("treeGroups")));
    if (!unit) {
        error = QStringLiteral("Нет набора записей таблицы");
        return false;
    }
    // Only what the tree shows is read.
    const MetaObject *table = objectHelper->metaObject(objectInfo);
    unit->setReadFields({treeField, table ? table->displayField : QString()});
    unit->setPrivilegeMode(pastAccessRules);
    const bool read = unit->refresh();
    unit->setPrivilegeMode(false);
    if (!read) {
        error = unit->lastError();
        objectDataHelper->deleteObjectDataUnit(unit);
        return false;
    }
    groups = groupsOf(unit);
    objectDataHelper->deleteObjectDataUnit(unit);
    return true;
}

QList<GroupTreeWidget::Group> BaseTreeTableWindow::groupsOf(const ObjectDataUnit *unit) const
{
    const QString treeField = getTreeField();
    const MetaObject *table = objectHelper ? objectHelper->metaObject(objectInfo) : nullptr;
    const QString displayField = table ? table->displayField : QString();
    QList<GroupTreeWidget::Group> groups;
    groups.reserve(unit->getDataItemsCount());
    for (int row = 0; row < unit->getDataItemsCount(); ++row) {
        GroupTreeWidget::Group g;
        g.id = unit->getItemId(row);
        g.parentId = unit->getObjectFieldValue(treeField, row).toULongLong();
        const ObjectDataField shown = unit->getObjectDataField(displayField, row);
        g.caption = shown.secondValue.toString().isEmpty() ? shown.value.toString() : shown.secondValue.toString();
        groups << g;
    }
    // In the order of the records, as a read of the table gives them.
    if (!std::is_sorted(groups.cbegin(), groups.cend(),
                        [](const GroupTreeWidget::Group &a, const GroupTreeWidget::Group &b) { return a.id < b.id; }))
        std::sort(groups.begin(), groups.end(),
                  [](const GroupTreeWidget::Group &a, const GroupTreeWidget::Group &b) { return a.id < b.id; });
    return groups;
}

void BaseTreeTableWindow::refreshTree()
{
    const quint64 chosen = groupTree->selectedGroup();
    QList<GroupTreeWidget::Group> groups;
    QString error;
    // A tree that cannot be read now (the connection lost) keeps the groups it shows: they are
    // chosen again once the records can be read.
    if (!readGroupRecords(false, groups, error)) {
        qWarning() << logLinePrefix(1) << "BaseTreeTableWindow: the tree of" << objectInfo.alias << objectInfo.id
                   << "is not read:" << error;
        return;
    }
    showGroups(groups, chosen);
}

void BaseTreeTableWindow::showGroups(const QList<GroupTreeWidget::Group> &groups, quint64 chosen)
{
    const MetaObject *table = objectHelper ? objectHelper->metaObject(objectInfo) : nullptr;
    const QString top = table && !table->caption.isEmpty() ? table->caption : QStringLiteral("Все записи");
    groupTree->setGroups(top, groups);
    // A group that is gone (deleted, moved out of sight) gives way to the whole table.
    const QSignalBlocker blocker(groupTree);
    groupTree->selectGroup(chosen);
}

void BaseTreeTableWindow::applyGroupScope()
{
    // The database finds what lies below the group, with the group's id bound: one statement
    // for every group, however many records lie below it.
    if (ObjectDataUnit *unit = getFieldsHelper()->getDataUnit())
        unit->setSubtreeScope(getTreeField().isEmpty() ? 0 : groupTree->selectedGroup());
}

void BaseTreeTableWindow::onGroupSelected()
{
    applyGroupScope();
    BaseTableWindow::initWidget();
}

void BaseTreeTableWindow::initWidget()
{
    // With the whole table in the table (the top of the tree chosen, nothing filtered), its
    // rows are the records of the tree: they are not read a second time.
    if (groupTree->selectedGroup() == 0) {
        applyGroupScope();
        if (getFieldsHelper()->conditionsForSelect().isEmpty()) {
            BaseTableWindow::initWidget();
            // A table that could not be read (the connection lost) leaves the tree as it was.
            if (!getFieldsHelper()->lastError().isEmpty())
                return;
            ObjectDataUnit *unit = getFieldsHelper()->getDataUnit();
            showGroups(unit ? groupsOf(unit) : QList<GroupTreeWidget::Group>(), 0);
            return;
        }
    }
    refreshTree();
    applyGroupScope();
    BaseTableWindow::initWidget();
}

bool BaseTreeTableWindow::selectGroup(quint64 id)
{
    if (!groupTree->containsGroup(id))
        return false;
    if (groupTree->selectedGroup() != id)
        groupTree->selectGroup(id);
    return true;
}

QList<ObjectProperty *> BaseTreeTableWindow::newRecordProperties(const QMap<QString, QVariant> &startValues) const
{
    QList<ObjectProperty *> properties = BaseTableWindow::newRecordProperties(startValues);
    const QString treeField = getTreeField();
    const quint64 parent = startValues.isEmpty() ? currentGroupId() : startValues.value(treeField).toULongLong();
    properties << new ObjectQVariantProperty(ObjectWidgetConstants::treeItemParentObjectId,
                                             QVariant::fromValue<qulonglong>(parent));
    return properties;
}

bool BaseTreeTableWindow::chooseGroup(const QList<quint64> &ids, quint64 &groupId)
{
    QString error;
    QHash<quint64, quint64> groups;
    QList<GroupTreeWidget::Group> visible;
    if (!readGroups(groups, error) || !readGroupRecords(false, visible, error)) {
        if (systemUtils)
            systemUtils->showErrorMessage(QStringLiteral("Группы не прочитаны."), QString(), error, moveCaption);
        return false;
    }
    const QSet<quint64> excluded = withDescendants(ids, groups);
    // Only the records the user may see are offered.
    QList<GroupSelectDialog::Group> offered;
    for (const GroupTreeWidget::Group &g : qAsConst(visible))
        if (!excluded.contains(g.id))
            offered << g;
    GroupSelectDialog dialog(moveCaption, offered, getWidget());
    dialog.selectGroup(groups.value(ids.first()));
    if (dialog.exec() != QDialog::Accepted)
        return false;
    groupId = dialog.selectedGroup();
    return true;
}

void BaseTreeTableWindow::moveToGroup()
{
    if (areRecordsReadOnly())
        return;
    const QList<quint64> ids = selectedRecordIds();
    if (ids.isEmpty()) {
        if (systemUtils)
            systemUtils->showInfoMessage(QStringLiteral("Выберите записи для перемещения."), QString(), QString(),
                                         moveCaption);
        return;
    }
    quint64 groupId = 0;
    if (!chooseGroup(ids, groupId))
        return;
    QString error;
    if (!moveRecordsToGroup(ids, groupId, error)) {
        if (systemUtils)
            systemUtils->showErrorMessage(QStringLiteral("Записи не перемещены."), error, QString(), moveCaption);
        return;
    }
    initWidget();
    selectRecord(ids.first());
}

#include "moc_basetreetablewindow.cpp"
